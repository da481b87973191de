#include "core/weighing/WeighingFigures.h"

#include "core/data/Errors.h"
#include "core/data/FigureText.h"
#include "core/weighing/RecordFigures.h"

#include <QStringList>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

int DeductionSetting::kindOf(const QString& name)
{
    static const QStringList names{u"毛重折扣"_s, u"毛重比例"_s, u"净重折扣"_s, u"净重比例"_s};
    return int(names.indexOf(name)) + 1;
}

QString DeductionSetting::description() const
{
    QString x;
    if (kind == 1 || kind == 3)
        x = Figures::plain(value);
    else if (kind == 2 || kind == 4)
        x = u"×"_s + Figures::plain(value) + u'%';
    return name + u'[' + x + u']';
}

QString DeductionSetting::explanation(const QString& unit) const
{
    const QString amount = Figures::plain(std::abs(value));
    const QString way = value < 0 ? u"减去"_s : u"加上"_s;
    switch (kind) {
    case 1:
        return u"%1 %2（毛重%3 %4 %5）"_s.arg(name, Figures::plain(value), way, amount, unit);
    case 2:
        return u"%1 %2%（毛重按 %2% 计）"_s.arg(name, Figures::plain(value));
    case 3:
        return u"%1 %2（净重%3 %4 %5）"_s.arg(name, Figures::plain(value), way, amount, unit);
    case 4:
        return u"%1 %2%（净重按 %2% 计）"_s.arg(name, Figures::plain(value));
    default:
        return u"不扣杂"_s;
    }
}

DeductionSetting DeductionSetting::fromDescription(const QString& text)
{
    DeductionSetting d;
    const qsizetype open = text.indexOf(u'[');
    d.name = (open < 0 ? text : text.left(open)).trimmed();
    d.kind = kindOf(d.name);
    if (d.kind == 0)
        return d;
    const qsizetype close = open < 0 ? -1 : text.indexOf(u']', open);
    QString inside = close < 0 ? QString() : text.mid(open + 1, close - open - 1).trimmed();
    inside.remove(u'×').remove(u'%');
    bool ok = false;
    d.value = inside.toDouble(&ok);
    if (!ok)
        throw ConversionError(u"扣杂方式“%1”中没有有效的扣杂数值"_s.arg(text));
    return d;
}

namespace OrderTag {

QString readable(const QString& stored)
{
    const QString text = stored.trimmed();
    if (!text.contains(u'['))
        return stored;
    DeductionSetting d;
    try {
        d = DeductionSetting::fromDescription(text);
    } catch (const ConversionError&) {
        return stored;
    }
    QStringList parts;
    if (d.kind == 1 || d.kind == 3)
        parts.append(d.name + u' ' + Figures::plain(d.value));
    else if (d.kind == 2 || d.kind == 4)
        parts.append(d.name + u' ' + Figures::plain(d.value) + u'%');
    else
        parts.append(u"不扣杂"_s);
    if (text.contains(u"[固]"_s))
        parts.append(u"固定皮重一次过磅"_s);
    else if (text.contains(LoadedFirst))
        parts.append(u"先毛后皮"_s);
    else if (text.contains(EmptyFirst))
        parts.append(u"先皮后毛"_s);
    return parts.join(u"，"_s);
}

} // namespace OrderTag

namespace Figures {

SettledFigures settle(WeighFigures figures, const QString& liveWeight, const DeductionSetting& deduction)
{
    SettledFigures result;
    if (number(figures.net, u"净重"_s) < 0) {
        figures.gross = figures.firstPass;
        figures.firstPass = liveWeight;
        result.loadedFirst = true;
    }
    double gross = number(figures.gross, u"毛重"_s);
    const double tare = number(figures.firstPass, u"毛皮重"_s);
    const double v = deduction.value;
    // A gross deduction changes the gross the record keeps; the rest follows from the stored figures.
    std::optional<double> grossDeducted;
    if (deduction.kind == 1) {
        gross = rounded(gross + v);
        figures.gross = twoDecimals(gross);
    } else if (deduction.kind == 2) {
        grossDeducted = rounded(gross * (100 - v) / 100);
        gross = rounded(gross * v / 100);
        figures.gross = twoDecimals(gross);
    }
    const RecordFigures stored = RecordFigures::of(gross, tare, deduction, 0);
    figures.net = twoDecimals(stored.net);
    result.figures = figures;
    result.amount = grossDeducted.value_or(stored.deducted.value_or(0));
    return result;
}

} // namespace Figures
