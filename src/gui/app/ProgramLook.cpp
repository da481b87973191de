#include "gui/app/ProgramLook.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QToolTip>

using namespace Qt::Literals::StringLiterals;

namespace ProgramLook {

namespace {

/** Words that name serif (Song, Ming, FangSong) faces among the Chinese families. */
bool looksSerif(const QString& family)
{
    static const QStringList words{u"仿宋"_s, u"宋"_s,   u"明"_s,   u"Fang"_s,
                                   u"Song"_s, u"Sung"_s, u"Ming"_s, u"Serif"_s};
    return std::any_of(words.begin(), words.end(), [&](const QString& word) {
        return family.contains(word, Qt::CaseInsensitive) && !family.contains(u"Sans"_s, Qt::CaseInsensitive);
    });
}

QString installedTitleFamily()
{
    for (const QString& family : preferredFamilies())
        if (QFontDatabase::hasFamily(family))
            return family;
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const QString& family : chinese)
        if (looksSerif(family))
            return family;
    // No Chinese serif at all: any face that draws Chinese beats boxes.
    return chinese.value(0);
}

} // namespace

const QStringList& preferredFamilies()
{
    static const QStringList families{u"仿宋_GB2312"_s,
                                      u"仿宋"_s,
                                      u"FangSong_GB2312"_s,
                                      u"FangSong"_s,
                                      u"STFangsong"_s,
                                      u"华文仿宋"_s,
                                      u"Noto Serif CJK SC"_s,
                                      u"Source Han Serif SC"_s,
                                      u"AR PL UMing CN"_s,
                                      u"AR PL SungtiL GB"_s,
                                      u"宋体"_s,
                                      u"SimSun"_s};
    return families;
}

QFont titleFont()
{
    QFont font;
    const QString family = installedTitleFamily();
    if (!family.isEmpty())
        font.setFamilies({family, u"serif"_s});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

QCursor programCursor()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 22);
    arrow.lineTo(6.5, 17);
    arrow.lineTo(10.5, 26);
    arrow.lineTo(14, 24.5);
    arrow.lineTo(10, 15.5);
    arrow.lineTo(17, 15.5);
    arrow.closeSubpath();
    QLinearGradient fill(0, 0, 16, 24);
    fill.setColorAt(0, QColor(255, 255, 255));
    fill.setColorAt(1, QColor(135, 206, 235));
    painter.setBrush(fill);
    painter.setPen(QPen(QColor(0, 0, 128), 1.2));
    painter.drawPath(arrow);
    painter.end();
    return QCursor(pixmap, 1, 1);
}

void useBalloonTooltips()
{
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, QColor(157, 249, 175));
    palette.setColor(QPalette::ToolTipText, QColor(0, 0, 128));
    palette.setColor(QPalette::Window, QColor(157, 249, 175));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    QToolTip::setPalette(palette);
    QFont font(u"Tahoma"_s);
    font.setStyleHint(QFont::SansSerif);
    QToolTip::setFont(font);
}

} // namespace ProgramLook
