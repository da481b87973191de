/*
 * Reads and appends the deduction setting. Each save adds a row to Agio and one to AgioName, and
 * the rows with the highest ID are read back as the value and kind in force. Values are checked by
 * kind before they are stored, whether they come from the window's text or from a caller.
 */
#include "core/weighing/Deduction.h"

#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/Sql.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace Deduction {

const QStringList& kinds()
{
    static const QStringList all{u"毛重折扣"_s, u"毛重比例"_s, u"净重折扣"_s, u"净重比例"_s};
    return all;
}

QString newestValueOf(DataModule& dm, const QString& kind)
{
    // The dialect's one-row limit picks the highest ID, and the value comes back as stored text.
    return dm.QueryScalar(
        dm.dialect().limit(u"SELECT 折扣数值 FROM Agio WHERE 折扣项目 = ? ORDER BY ID DESC"_s, 1), {kind});
}

QString newestChosenKind(DataModule& dm)
{
    return dm.QueryScalar(dm.dialect().limit(u"SELECT 折扣项目 FROM AgioName ORDER BY ID DESC"_s, 1));
}

namespace {

bool isPercentage(const QString& kind)
{
    // The name alone decides the range: kinds ending in 比例 are percentages, every other kind is a
    // weight.
    return kind.endsWith(u"比例"_s);
}

/** Refuses a value that no weighing could use: infinite, not a number, or beyond the kind's range. */
void checkValue(const QString& kind, double value, const QString& shown)
{
    // 毛重比例 accepts 0 to 100, so 120 fails; 净重折扣 accepts -999999 to 999999, so -300 passes.
    const double low = isPercentage(kind) ? 0 : -MaxWeight;
    const double high = isPercentage(kind) ? 100 : MaxWeight;
    if (std::isfinite(value) && value >= low && value <= high)
        return;
    throw ConversionError(
        isPercentage(kind)
            ? u"%1的数值“%2”不正确：应为 0 到 100 之间的百分比"_s.arg(kind, shown)
            : u"%1的数值“%2”不正确：应为 -%3 到 %3 之间的重量"_s.arg(kind, shown).arg(MaxWeight));
}

} // namespace

double valueFromText(const QString& kind, const QString& text)
{
    bool ok = false;
    // Surrounding spaces are ignored, and empty text fails the conversion with the not-a-number
    // message.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        throw ConversionError(u"“%1”不是有效的数值"_s.arg(text));
    // The message shows the trimmed text as typed, not the parsed number.
    checkValue(kind, value, text.trimmed());
    return value;
}

void save(DataModule& dm, const QString& operatorName, const QString& kind, double value)
{
    // Checked again for callers that bypass valueFromText; the message then shows
    // QString::number's text.
    checkValue(kind, value, QString::number(value));
    Sql::inTransaction(dm.weightdatabase(), [&] {
        Sql::exec(dm.weightdatabase(), u"INSERT INTO Agio (折扣项目, 折扣数值) VALUES (?, ?)"_s,
                  {kind, value});
        Sql::exec(dm.weightdatabase(), u"INSERT INTO AgioName (折扣项目) VALUES (?)"_s, {kind});
        // Inside the transaction, so the setting and its log entry are kept or lost together.
        dm.WriteLog(operatorName, kind, QString());
    });
}

} // namespace Deduction
