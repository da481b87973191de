/*
 * Stores and reads the lane event log in table LaneEvent of the weighing database. table() and
 * indexSql() describe the table and its time index for the catalogue, write() appends one row per
 * event, and recent() reads rows back newest first.
 */
#include "core/lane/LaneEvents.h"

#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/Sql.h"

#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

namespace LaneEvents {

TableDef table()
{
    return {Table,
            Store::Weighing,
            {{u"ID"_s, ColumnKind::AutoNumber, 0, {}, false},
             {u"时间"_s, ColumnKind::DateTime, 0, {}, false},
             {u"车道"_s, ColumnKind::Text, 50, {}, false},
             {u"状态"_s, ColumnKind::Text, 20, {}, false},
             {u"车号"_s, ColumnKind::Text, 15, {}, false},
             {u"原因"_s, ColumnKind::Text, 255, {}, false}}};
}

QStringList indexSql()
{
    return {u"CREATE INDEX IF NOT EXISTS ix_laneevent_time ON LaneEvent (时间)"_s};
}

void write(DataModule& dm, const LaneEvent& event)
{
    Sql::exec(dm.weightdatabase(),
              u"INSERT INTO LaneEvent (时间, 车道, 状态, 车号, 原因) VALUES (?, ?, ?, ?, ?)"_s,
              {Dialect::dateTimeText(event.time), event.lane, event.state, event.plate, event.reason});
}

QList<LaneEvent> recent(DataModule& dm, int count, const QString& lane)
{
    // An empty lane means every lane, so the filter and its bound value are both left out; the
    // placeholders must match the bound list.
    const QString where = lane.isEmpty() ? QString() : u" WHERE 车道 = ?"_s;
    // Ordering by the auto-numbered ID follows insertion order, even when two events carry the
    // same time.
    const QString select =
        u"SELECT 时间, 车道, 状态, 车号, 原因 FROM LaneEvent%1 ORDER BY ID DESC"_s.arg(where);
    // The dialect wraps the select in its own row-limit syntax for count.
    QSqlQuery q = Sql::exec(dm.weightdatabase(), dm.dialect().limit(select, count),
                            lane.isEmpty() ? QVariantList{} : QVariantList{lane});
    QList<LaneEvent> events;
    while (q.next())
        events.append({Dialect::toDateTime(q.value(0)), q.value(1).toString(), q.value(2).toString(),
                       q.value(3).toString(), q.value(4).toString()});
    return events;
}

} // namespace LaneEvents
