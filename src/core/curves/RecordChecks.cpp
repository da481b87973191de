/*
 * Checks a completed weighing record in the weight table against the site's history. It reads the
 * record's plate, product, weights and times, then hands its tare to Detectors::tare along with
 * the plate's recent tares. It hands its turnaround to Detectors::fast along with the product's
 * usual turnarounds. The checks need certain columns to exist, and the optional 扣杂方式 column only
 * narrows which records count as two-pass.
 */
#include "core/curves/RecordChecks.h"

#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/Sql.h"

using namespace Qt::Literals::StringLiterals;

namespace RecordChecks {
namespace {

// Column names are compared case-insensitively. Every wanted name must be present, or the result
// is false.
bool hasColumns(DataModule& dm, const QStringList& wanted)
{
    QStringList names;
    for (const ColumnInfo& c : dm.dialect().columns(dm.weightdatabase(), u"weight"_s))
        names.append(c.name);
    for (const QString& name : wanted)
        if (!names.contains(name, Qt::CaseInsensitive))
            return false;
    return true;
}

qint64 secondsBetween(const QVariant& a, const QVariant& b)
{
    const QDateTime from = Dialect::toDateTime(a), to = Dialect::toDateTime(b);
    // The result is the absolute gap, so the argument order does not matter; -1 means either time
    // is unreadable.
    return from.isValid() && to.isValid() ? std::abs(from.secsTo(to)) : -1;
}

QList<Finding> checkTare(DataModule& dm, qint64 number, const QString& plate, double tare,
                         const CheatSettings& s)
{
    if (!s.tareOn || plate.isEmpty())
        return {};
    // Only the plate's other records with a positive tare count, newest tare time first, capped at
    // s.tareCount.
    QSqlQuery q = Sql::exec(dm.weightdatabase(),
                            u"SELECT 皮重 FROM weight WHERE 车号 = ? AND 编号 <> ? AND 皮重 > 0"
                            " ORDER BY 皮重时间 DESC LIMIT ?"_s,
                            {plate, number, s.tareCount});
    QList<double> tares;
    while (q.next())
        tares.append(q.value(0).toDouble());
    return Detectors::tare(tare, tares, s);
}

/** The mark a one-pass weighing (against a fixed tare) leaves in 扣杂方式. */
const QString OnePassTag = u"[固]"_s;

/** Records of one pass have no turnaround: the condition that leaves them out, where the layout says. */
QString twoPassCondition(bool hasOrderColumn)
{
    // Without the column, the condition is empty and every record counts.
    return hasOrderColumn ? u" AND (扣杂方式 IS NULL OR 扣杂方式 NOT LIKE '%[固]%')"_s : QString();
}

QList<Finding> checkTurnaround(DataModule& dm, qint64 number, const QString& product, qint64 seconds,
                               bool hasOrderColumn, const CheatSettings& s)
{
    // A negative gap means the record's times were unreadable, so there is nothing to compare.
    if (!s.fastOn || seconds < 0)
        return {};
    QSqlQuery q =
        Sql::exec(dm.weightdatabase(),
                  u"SELECT 毛重时间, 皮重时间 FROM weight WHERE 品名 = ? AND 编号 <> ? AND 毛重 > 0"
                  " AND 皮重 > 0%1 ORDER BY 编号 DESC LIMIT ?"_s.arg(twoPassCondition(hasOrderColumn)),
                  {product, number, TurnaroundHistory});
    QList<qint64> usual;
    while (q.next())
        if (const qint64 t = secondsBetween(q.value(0), q.value(1)); t >= 0)
            usual.append(t);
    return Detectors::fast(seconds, usual, s);
}

} // namespace

QList<Finding> check(DataModule& dm, const QString& number, const CheatSettings& s)
{
    if ((!s.tareOn && !s.fastOn) ||
        !hasColumns(dm, {u"车号"_s, u"品名"_s, u"毛重"_s, u"皮重"_s, u"毛重时间"_s, u"皮重时间"_s}))
        return {};
    bool ok = false;
    const qint64 key = number.toLongLong(&ok);
    // A non-numeric number yields no findings.
    if (!ok)
        return {};
    // Without the column, NULL is selected in its place, so index 6 reads empty and the turnaround
    // check always runs.
    const bool hasOrderColumn = hasColumns(dm, {u"扣杂方式"_s});
    QSqlQuery q =
        Sql::exec(dm.weightdatabase(),
                  u"SELECT 车号, 品名, 毛重, 皮重, 毛重时间, 皮重时间, %1 FROM weight WHERE 编号 = ?"_s.arg(
                      hasOrderColumn ? u"扣杂方式"_s : u"NULL"_s),
                  {key});
    // A missing row or a zero weight means the record does not yet hold both weighings.
    if (!q.next() || q.value(2).toDouble() <= 0 || q.value(3).toDouble() <= 0)
        return {};
    QList<Finding> found = checkTare(dm, key, q.value(0).toString(), q.value(3).toDouble(), s);
    // The time rule is about the time between two passes; a weighing against a fixed tare had one.
    if (!q.value(6).toString().contains(OnePassTag))
        found += checkTurnaround(dm, key, q.value(1).toString(), secondsBetween(q.value(4), q.value(5)),
                                 hasOrderColumn, s);
    return found;
}

} // namespace RecordChecks
