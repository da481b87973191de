#include "core/curves/RecordChecks.h"

#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/Sql.h"

using namespace Qt::Literals::StringLiterals;

namespace RecordChecks {
namespace {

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
    return from.isValid() && to.isValid() ? std::abs(from.secsTo(to)) : -1;
}

QList<Finding> checkTare(DataModule& dm, qint64 number, const QString& plate, double tare,
                         const CheatSettings& s)
{
    if (!s.tareOn || plate.isEmpty())
        return {};
    QSqlQuery q = Sql::exec(dm.weightdatabase(),
                            u"SELECT 皮重 FROM weight WHERE 车号 = ? AND 编号 <> ? AND 皮重 > 0"
                            " ORDER BY 皮重时间 DESC LIMIT ?"_s,
                            {plate, number, s.tareCount});
    QList<double> tares;
    while (q.next())
        tares.append(q.value(0).toDouble());
    return Detectors::tare(tare, tares, s);
}

QList<Finding> checkTurnaround(DataModule& dm, qint64 number, const QString& product, qint64 seconds,
                               const CheatSettings& s)
{
    if (!s.fastOn || seconds < 0)
        return {};
    QSqlQuery q = Sql::exec(dm.weightdatabase(),
                            u"SELECT 毛重时间, 皮重时间 FROM weight WHERE 品名 = ? AND 编号 <> ? AND 毛重 > 0"
                            " AND 皮重 > 0 ORDER BY 编号 DESC LIMIT ?"_s,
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
    if (!ok)
        return {};
    QSqlQuery q =
        Sql::exec(dm.weightdatabase(),
                  u"SELECT 车号, 品名, 毛重, 皮重, 毛重时间, 皮重时间 FROM weight WHERE 编号 = ?"_s, {key});
    if (!q.next() || q.value(2).toDouble() <= 0 || q.value(3).toDouble() <= 0)
        return {};
    return checkTare(dm, key, q.value(0).toString(), q.value(3).toDouble(), s) +
           checkTurnaround(dm, key, q.value(1).toString(), secondsBetween(q.value(4), q.value(5)), s);
}

} // namespace RecordChecks
