/*
 * Paints prepared report pages, whose objects carry rectangles in millimetres, onto a QPainter
 * device: a printer or other paged device, a PDF file, or raster images. PageDrawer turns each
 * object's millimetre box into device dots through a single dots-per-mm factor and picks a drawing
 * routine by object kind. The entry points differ only in how they choose that factor and the
 * paper. Font family names from templates go through familyFor(), which asks fontconfig for a
 * substitute when a family is not installed and caches each answer for the rest of the run. Files
 * are written through AtomicFile and committed only after drawing succeeded.
 */
#include "core/reports/ReportRenderer.h"

#include "core/data/AtomicFile.h"
#include "core/reports/Barcode.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <fontconfig/fontconfig.h>

using namespace Qt::Literals::StringLiterals;

namespace {

/** Chinese families by style, with the installed faces of that style to look for before any other. */
QStringList chineseLookAlikes(const QString& wanted)
{
    static const QStringList song{u"宋体"_s,        u"新宋体"_s,      u"SimSun"_s,   u"NSimSun"_s,
                                  u"仿宋"_s,        u"仿宋_GB2312"_s, u"FangSong"_s, u"楷体"_s,
                                  u"楷体_GB2312"_s, u"KaiTi"_s,       u"华文宋体"_s, u"STSong"_s,
                                  u"华文仿宋"_s,    u"STFangsong"_s};
    static const QStringList hei{u"黑体"_s, u"SimHei"_s,   u"微软雅黑"_s, u"Microsoft YaHei"_s,
                                 u"等线"_s, u"DengXian"_s, u"华文黑体"_s, u"STHeiti"_s};
    // Matching ignores case. A name in neither list gets no extra candidates, and matchedFamily()
    // then relies on fontconfig's own rules alone.
    if (song.contains(wanted, Qt::CaseInsensitive))
        return {u"Noto Serif CJK SC"_s, u"Source Han Serif SC"_s, u"AR PL UMing CN"_s, u"AR PL SungtiL GB"_s,
                u"serif"_s};
    if (hei.contains(wanted, Qt::CaseInsensitive))
        return {u"Noto Sans CJK SC"_s, u"Source Han Sans SC"_s, u"WenQuanYi Zen Hei"_s,
                u"WenQuanYi Micro Hei"_s, u"sans-serif"_s};
    return {};
}

/**
 * The family fontconfig matches for a name that is not installed: the metric-compatible look-alike its
 * rules name (Arial: Liberation Sans, Courier New: Liberation Mono …), a song-style face for 宋体.
 */
QString matchedFamily(const QString& wanted)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return {};
    const QStringList alikes = chineseLookAlikes(wanted);
    // Families are added in order of preference: the wanted name first, then the look-alikes.
    // fontconfig copies each string, so the temporary UTF-8 buffer may go out of scope.
    for (const QString& family : QStringList{wanted} + alikes)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
    // A known Chinese name, or any character above ASCII in the name, makes the pattern ask for
    // zh-cn coverage, so the match favours faces that hold Chinese.
    const bool chinese = !alikes.isEmpty() || std::any_of(wanted.begin(), wanted.end(),
                                                          [](QChar c) { return c.unicode() > 0x7F; });
    if (chinese)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    // fontconfig requires configuration rules and then defaults to be applied before FcFontMatch.
    // Passing nullptr selects the current configuration.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    QString family;
    FcChar8* name = nullptr;
    // The string belongs to the match pattern, so it is copied into a QString before that pattern
    // is destroyed.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = QString::fromUtf8(reinterpret_cast<const char*>(name));
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return family;
}

/**
 * The family a template names when installed; else the look-alike fontconfig matches; else one that holds
 * Chinese, so no text draws as boxes. Glyphs a family lacks come from the others as usual.
 */
QString familyFor(const QString& wanted)
{
    // Results, fallbacks included, are cached per wanted name, so fontconfig is queried at most
    // once per name.
    static QHash<QString, QString> chosen;
    auto found = chosen.find(wanted);
    if (found != chosen.end())
        return *found;
    QString family = wanted;
    if (!QFontDatabase::hasFamily(wanted)) {
        if (const QString matched = matchedFamily(wanted);
            !matched.isEmpty() && QFontDatabase::hasFamily(matched)) {
            family = matched;
        } else {
            const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
            // Falls back to the first family Qt lists for Simplified Chinese, preferring the named
            // ones when installed. With none listed, the wanted name is kept.
            family = chinese.value(0, wanted);
            for (const QString& preferred : {u"WenQuanYi Zen Hei"_s, u"Noto Sans CJK SC"_s, u"SimSun"_s})
                if (chinese.contains(preferred)) {
                    family = preferred;
                    break;
                }
        }
    }
    chosen.insert(wanted, family);
    return family;
}

class PageDrawer
{
public:
    PageDrawer(QPainter& painter, double dotsPerMm) : m_p(painter), m_dots(dotsPerMm) {}

    void draw(const PreparedObject& placed)
    {
        const ReportObject& o = placed.object;
        // Object rectangles arrive in millimetres and become dots here. For example, at 600 dpi
        // (about 23.62 dots per mm), a box 10 mm wide is about 236 dots.
        const QRectF box(placed.mm.x() * m_dots, placed.mm.y() * m_dots, placed.mm.width() * m_dots,
                         placed.mm.height() * m_dots);
        switch (o.kind) {
        case ObjectKind::Memo:
            // Fill first, then text, then frame, so the frame lines stay on top.
            fill(o, box);
            text(o, box);
            frame(o, box);
            break;
        case ObjectKind::Line:
            line(o, box);
            break;
        case ObjectKind::Shape:
            shape(o, box);
            break;
        case ObjectKind::Picture:
            picture(o, box);
            frame(o, box);
            break;
        case ObjectKind::Barcode:
        case ObjectKind::QrCode:
            barcode(o, box);
            break;
        case ObjectKind::Opaque:
            break;
        }
    }

private:
    // Converts file units to dots: divide by UnitsPerMm to get millimetres, then multiply by dots
    // per mm.
    double units(double fileUnits) const { return fileUnits / UnitsPerMm * m_dots; }

    QPen pen(const ReportObject& o) const
    {
        QPen pen(o.frameColor);
        // Frames are at least 0.1 mm wide, so a zero width still shows. Flat caps end lines
        // exactly at the box corners.
        pen.setWidthF(qMax(units(o.frameWidth), m_dots * 0.1));
        pen.setCapStyle(Qt::FlatCap);
        static const QHash<QString, Qt::PenStyle> styles{{u"fsDash"_s, Qt::DashLine},
                                                         {u"fsDot"_s, Qt::DotLine},
                                                         {u"fsDashDot"_s, Qt::DashDotLine},
                                                         {u"fsDashDotDot"_s, Qt::DashDotDotLine}};
        // Unknown or empty style names draw solid.
        pen.setStyle(styles.value(o.frameStyle, Qt::SolidLine));
        return pen;
    }

    QFont font(const ReportFont& f) const
    {
        QFont font(familyFor(f.name));
        const double pixels = units(f.pixelHeight);
        // The template's height converts to device dots; scaling by 72 over the device's dpi gives
        // points that render at that height, so 16 dots at 96 dpi become 12 pt. Without a device,
        // 96 dpi is assumed, and sizes stay at least 0.5 pt.
        const int dpi = m_p.device() ? m_p.device()->logicalDpiY() : 96;
        font.setPointSizeF(qMax(0.5, pixels * 72.0 / dpi));
        font.setBold(f.bold);
        font.setItalic(f.italic);
        font.setUnderline(f.underline);
        return font;
    }

    void fill(const ReportObject& o, const QRectF& box)
    {
        if (o.fill.isValid())
            m_p.fillRect(box, o.fill);
    }

    void frame(const ReportObject& o, const QRectF& box)
    {
        // frameSides is a set of flags; each edge present draws one line along the box.
        if (!o.frameSides)
            return;
        m_p.setPen(pen(o));
        if (o.frameSides & FrameSide::Left)
            m_p.drawLine(box.topLeft(), box.bottomLeft());
        if (o.frameSides & FrameSide::Right)
            m_p.drawLine(box.topRight(), box.bottomRight());
        if (o.frameSides & FrameSide::Top)
            m_p.drawLine(box.topLeft(), box.topRight());
        if (o.frameSides & FrameSide::Bottom)
            m_p.drawLine(box.bottomLeft(), box.bottomRight());
    }

    void text(const ReportObject& o, const QRectF& box)
    {
        if (o.text.isEmpty())
            return;
        int flags = o.hAlign == HAlign::Center  ? Qt::AlignHCenter
                    : o.hAlign == HAlign::Right ? Qt::AlignRight
                    : o.hAlign == HAlign::Block ? Qt::AlignJustify
                                                : Qt::AlignLeft;
        flags |= o.vAlign == VAlign::Center   ? Qt::AlignVCenter
                 : o.vAlign == VAlign::Bottom ? Qt::AlignBottom
                                              : Qt::AlignTop;
        if (o.wordWrap)
            flags |= Qt::TextWordWrap;
        QString shown = o.text;
        // CRLF pairs become single line feeds, so each line break is taken once.
        shown.replace(u"\r\n"_s, u"\n"_s);
        m_p.setFont(font(o.font));
        m_p.setPen(o.font.color);
        // The engine's gaps: 2 units across, 1 down.
        QRectF area = box.adjusted(units(2), units(1), -units(2), -units(1));
        // Normalises any rotation to the range 0 to 359, so -90 becomes 270.
        const int turn = ((o.rotation % 360) + 360) % 360;
        if (turn == 0) {
            m_p.drawText(area, flags, shown);
            return;
        }
        // Turned counter-clockwise about the box's centre; a quarter turn lays the text along the height.
        m_p.save();
        m_p.translate(box.center());
        // Qt's y axis points down, so a negative angle turns the text counter-clockwise on the
        // page.
        m_p.rotate(-turn);
        if (turn == 90 || turn == 270)
            area.setSize(area.size().transposed());
        // The area is centred on the origin, which translate() placed at the box centre, so the
        // rotation pivots there.
        area.moveCenter(QPointF(0, 0));
        m_p.drawText(area, flags, shown);
        m_p.restore();
    }

    void line(const ReportObject& o, const QRectF& box)
    {
        m_p.setPen(pen(o));
        // Diagonal lines run from top-left to bottom-right. Otherwise, a box under 0.01 dots tall,
        // or more than 20 times wider than tall (such as 150 by 5), draws a horizontal line; any
        // other box draws a vertical line along the left edge.
        if (o.diagonal)
            m_p.drawLine(box.topLeft(), box.bottomRight());
        else if (box.height() <= 0.01 || box.width() > box.height() * 20)
            m_p.drawLine(box.topLeft(), box.topRight());
        else
            m_p.drawLine(box.topLeft(), box.bottomLeft());
    }

    void shape(const ReportObject& o, const QRectF& box)
    {
        m_p.save();
        // Antialiasing is on only for ellipses and rounded rectangles. save() and restore() undo
        // this hint and the brush for later objects.
        m_p.setRenderHint(QPainter::Antialiasing, o.shape != ShapeKind::Rectangle);
        m_p.setPen(pen(o));
        m_p.setBrush(o.fill.isValid() ? QBrush(o.fill) : QBrush());
        if (o.shape == ShapeKind::Ellipse)
            m_p.drawEllipse(box);
        else if (o.shape == ShapeKind::RoundRectangle)
            m_p.drawRoundedRect(box, units(8), units(8));
        else
            m_p.drawRect(box);
        m_p.restore();
    }

    void picture(const ReportObject& o, const QRectF& box)
    {
        if (o.picture.isNull())
            return;
        QRectF target = box;
        const QSizeF natural(units(o.picture.width()), units(o.picture.height()));
        // Not stretched: the image is drawn at its natural size from the top-left, cut down to the
        // box. Stretched with the aspect ratio kept: it is scaled to fit and centred, so a 200 by
        // 100 image in a square box fills the width and half the height. Otherwise it is stretched
        // over the whole box.
        if (!o.stretched) {
            target.setSize(natural.boundedTo(box.size()));
        } else if (o.keepAspectRatio) {
            const QSizeF fitted = QSizeF(o.picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
            target = QRectF(box.x() + (box.width() - fitted.width()) / 2,
                            box.y() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        }
        m_p.save();
        m_p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        m_p.drawImage(target, o.picture);
        m_p.restore();
    }

    void barcode(const ReportObject& o, const QRectF& box)
    {
        QRectF bars = box;
        const bool withText = o.showText && o.kind == ObjectKind::Barcode && !o.text.isEmpty();
        // A linear barcode with text gives 1.3 font heights at the bottom to the caption. QR codes
        // never show text.
        if (withText)
            bars.setBottom(box.bottom() - units(o.font.pixelHeight) * 1.3);
        Barcode::draw(m_p, bars, o.barType, o.text);
        if (withText) {
            m_p.setFont(font(o.font));
            m_p.setPen(Qt::black);
            m_p.drawText(QRectF(box.left(), bars.bottom(), box.width(), box.bottom() - bars.bottom()),
                         Qt::AlignHCenter | Qt::AlignVCenter, o.text);
        }
    }

    QPainter& m_p;
    double m_dots;
};

QPageSize pageSizeOf(const PreparedPage& page, const QString& name)
{
    const QPageSize standard(page.sizeMm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    if (name.isEmpty() && standard.id() != QPageSize::Custom)
        return standard;
    return QPageSize(page.sizeMm, QPageSize::Millimeter, name, QPageSize::ExactMatch);
}

} // namespace

void ReportRenderer::drawPage(QPainter& painter, const PreparedPage& page, double dotsPerMm)
{
    PageDrawer drawer(painter, dotsPerMm);
    for (const PreparedObject& placed : page.objects)
        drawer.draw(placed);
}

std::optional<QString> ReportRenderer::render(QPagedPaintDevice& device, const PreparedReport& report)
{
    // With no pages, a blank 210 by 297 mm page is printed, so the device still receives one page.
    const QList<PreparedPage> blank{PreparedPage{{210, 297}, {}}};
    const QList<PreparedPage>& pages = report.pages.isEmpty() ? blank : report.pages;
    const auto setPaper = [&](const PreparedPage& page) {
        const bool landscape = page.sizeMm.width() > page.sizeMm.height();
        // QPageLayout takes the size in portrait form plus an orientation, so a page wider than it
        // is tall is transposed and marked landscape.
        const PreparedPage portrait{landscape ? page.sizeMm.transposed() : page.sizeMm, {}};
        device.setPageLayout(QPageLayout(pageSizeOf(portrait, report.paperName),
                                         landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                         QMarginsF()));
    };
    // The first page's paper is set before begin(); each later page sets its paper just before
    // newPage() starts it.
    setPaper(pages.first());
    QPainter painter;
    if (!painter.begin(&device))
        return u"无法开始打印"_s;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            setPaper(pages[i]);
            device.newPage();
        }
        const QRectF paper = device.pageLayout().fullRectPixels(device.logicalDpiX());
        // Dots per mm is the device page width in pixels over the page width in mm, so the
        // prepared page fills the paper exactly.
        drawPage(painter, pages[i], paper.width() / pages[i].sizeMm.width());
    }
    if (!painter.end())
        return u"打印没有完成"_s;
    return std::nullopt;
}

std::optional<QString> ReportRenderer::renderFitted(QPagedPaintDevice& device, const PreparedReport& report)
{
    QPainter painter;
    if (!painter.begin(&device))
        return u"无法开始打印"_s;
    // The device keeps its own paper, and each page is scaled by the smaller ratio so it fits
    // whole. For example, 2000 by 2800 dots for a 210 by 297 mm page gives ratios of 9.52 and
    // 9.43, so 9.43 is used.
    const QRectF paper = device.pageLayout().fullRectPixels(device.logicalDpiX());
    for (qsizetype i = 0; i < report.pages.size(); ++i) {
        if (i > 0)
            device.newPage();
        const QSizeF size = report.pages[i].sizeMm;
        drawPage(painter, report.pages[i],
                 qMin(paper.width() / size.width(), paper.height() / size.height()));
    }
    if (!painter.end())
        return u"打印没有完成"_s;
    return std::nullopt;
}

std::optional<QString> ReportRenderer::writePdf(const PreparedReport& report, const QString& file)
{
    AtomicFile out(file);
    if (!out.open())
        return u"无法写入PDF文件%1：%2"_s.arg(file, out.errorString());
    std::optional<QString> problem;
    {
        // The writer lives in an inner scope so that it is destroyed, which finishes the PDF,
        // before the file is committed.
        QPdfWriter writer(&out.device());
        writer.setResolution(600);
        writer.setCreator(u"Weight"_s);
        writer.setTitle(report.title);
        problem = render(writer, report);
    }
    // The commit runs only after drawing succeeded. Either failure is returned with the file name
    // prefixed.
    if (!problem)
        problem = out.commit();
    if (problem)
        return u"无法写入PDF文件%1：%2"_s.arg(file, *problem);
    return std::nullopt;
}

QImage ReportRenderer::pageImage(const PreparedPage& page, double dpi)
{
    double dotsPerMm = dpi / 25.4;
    // The largest paper at a fine resolution would take gigabytes: such a page is drawn coarser.
    constexpr double MaxPixels = 64.0 * 1024 * 1024;
    // A page over 64 Mi pixels is scaled down by the square root of the ratio, so its area lands
    // on the cap. A4 at 1200 dpi is about 139 million pixels, giving a factor of about 0.69.
    const double pixels = page.sizeMm.width() * page.sizeMm.height() * dotsPerMm * dotsPerMm;
    if (pixels > MaxPixels)
        dotsPerMm *= std::sqrt(MaxPixels / pixels);
    QImage image(qMax(1, qRound(page.sizeMm.width() * dotsPerMm)),
                 qMax(1, qRound(page.sizeMm.height() * dotsPerMm)), QImage::Format_RGB32);
    // Records the resolution actually used, in dots per metre, which may be lower than requested
    // after the cap.
    image.setDotsPerMeterX(qRound(dotsPerMm * 1000));
    image.setDotsPerMeterY(qRound(dotsPerMm * 1000));
    // The image starts uninitialised, so it is painted white before drawing.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawPage(painter, page, dotsPerMm);
    return image;
}

std::optional<QString> ReportRenderer::writeImages(const PreparedReport& report, const QString& file,
                                                   double dpi)
{
    const QFileInfo info(file);
    const QString suffix = info.suffix().isEmpty() ? u"png"_s : info.suffix();
    // With no pages, nothing is written and success is returned.
    for (qsizetype i = 0; i < report.pages.size(); ++i) {
        // The first page keeps the given name. Later pages go beside it as base_N.suffix, for
        // example out.png, out_2.png and out_3.png.
        const QString name =
            i == 0
                ? file
                : u"%1/%2_%3.%4"_s.arg(info.absolutePath(), info.completeBaseName()).arg(i + 1).arg(suffix);
        AtomicFile out(name);
        if (!out.open())
            return u"无法写入图片文件%1：%2"_s.arg(name, out.errorString());
        // The format comes from the suffix in upper case. A failed save with no device error is
        // reported as an unsupported format. Pages written before a failure stay on disk.
        if (!pageImage(report.pages[i], dpi).save(&out.device(), suffix.toLatin1().toUpper().constData()))
            return u"无法写入图片文件%1：%2"_s.arg(name, out.errorString().isEmpty() ? u"不支持的图片格式"_s
                                                                                     : out.errorString());
        if (const std::optional<QString> problem = out.commit())
            return u"无法写入图片文件%1：%2"_s.arg(name, *problem);
    }
    return std::nullopt;
}
