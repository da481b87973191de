#include "core/data/FigureText.h"

#include "core/data/Errors.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace Figures {

double rounded(double value)
{
    const double r = std::round(value * 100.0) / 100.0;
    return r == 0 ? 0.0 : r;
}

QString plain(double value)
{
    QString text = QString::number(rounded(value), 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString twoDecimals(double value)
{
    return QString::number(rounded(value), 'f', 2);
}

QString price(double value)
{
    QString text = QString::number(value, 'f', PriceDecimals);
    const qsizetype point = text.indexOf(u'.');
    while (text.size() > point + 3 && text.endsWith(u'0'))
        text.chop(1);
    return text == u"-0.00"_s ? u"0.00"_s : text;
}

QVariant gridValue(const QVariant& value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float)
        return price(value.toDouble());
    return value;
}

double number(const QString& text, const QString& box)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        throw ConversionError(u"“%1”不是有效的数值（%2）"_s.arg(text, box));
    return value;
}

QString withoutZeroDecimals(const QString& text)
{
    return text.endsWith(u".00"_s) ? text.chopped(3) : text;
}

} // namespace Figures
