#include "core/site/Schema.h"

#include "core/api/ApiTokens.h"
#include "core/curves/BlackBoxTable.h"
#include "core/data/Errors.h"
#include "core/data/RecordLayout.h"
#include "core/data/Sql.h"
#include "core/data/WeightDerived.h"
#include "core/journal/Journal.h"
#include "core/lane/LaneEvents.h"
#include "core/lane/VehicleRegister.h"
#include "core/orders/DispatchOrders.h"
#include "core/push/PushQueue.h"

using namespace Qt::Literals::StringLiterals;

namespace {

void createAll(const QSqlDatabase& db, const Dialect& dialect, const QList<TableDef>& tables,
               const QStringList& indexes)
{
    for (const TableDef& table : tables)
        Sql::exec(db, Catalogue::createTableSql(table, dialect));
    for (const QString& sql : indexes)
        Sql::exec(db, sql);
}

QStringList weightColumnNames(const QSqlDatabase& db, const Dialect& dialect)
{
    QStringList names;
    for (const ColumnInfo& c : dialect.columns(db, u"weight"_s))
        names.append(c.name);
    return names;
}

/** A right that only the administrator gains unasked, as on a new folder. */
void addAdministratorRight(const QSqlDatabase& db, const Dialect& dialect, const QString& right)
{
    if (Catalogue::addColumn(db, dialect, u"users"_s, right, ColumnKind::Bool, u" DEFAULT FALSE"_s))
        Sql::exec(db, u"UPDATE users SET %1 = TRUE WHERE lower(用户名称) = 'admin'"_s.arg(right));
}

// Version 2: text lookups without letter case, served by indexes of that collation.
void caselessLookups(const QSqlDatabase& db, const Dialect& dialect, int)
{
    Sql::exec(db, u"DROP INDEX IF EXISTS ix_weight_1"_s);
    Sql::exec(db, u"DROP INDEX IF EXISTS ix_tare_plate"_s);
    // Only the base tables' indexes: the tables of later steps do not exist yet.
    for (const QString& sql : Catalogue::baseIndexSql(Store::Weighing, dialect))
        Sql::exec(db, sql);
    for (const QString& sql : Catalogue::weightIndexSql(weightColumnNames(db, dialect), dialect, u"weight"_s))
        Sql::exec(db, sql);
}

// Version 4 of the indicator models: every model names its protocol; the models a folder had keep the
// frame rule.
void protocolColumn(const QSqlDatabase& db, const Dialect& dialect, int)
{
    const ColumnDef column = Catalogue::protocolColumn();
    if (Catalogue::addColumn(db, dialect, u"Com_parameter"_s, column.name, column.kind,
                             u" DEFAULT "_s + column.defaultLiteral, column.length))
        Sql::exec(db, u"UPDATE Com_parameter SET Protocol = 'generic' WHERE Protocol IS NULL"_s);
}

// Version 4: the right to change the weights of a completed record (the administrator's only: nobody
// gains it unasked), and the reason logged with a change.
void weightsRightAndReason(const QSqlDatabase& db, const Dialect& dialect, int)
{
    addAdministratorRight(db, dialect, Catalogue::WeightsRight);
    Catalogue::addColumn(db, dialect, u"LogTab"_s, Catalogue::ReasonColumn, ColumnKind::Text);
}

// Version 5: the index that finds a plate's newest record; word lists that keep each word's pinyin code,
// and on a database server word lists and block totals at all.
void newestOfPlate(const QSqlDatabase& db, const Dialect& dialect, int from)
{
    for (const QString& sql : Catalogue::weightIndexSql(weightColumnNames(db, dialect), dialect, u"weight"_s))
        Sql::exec(db, sql);
    // A folder older than version 3 has just been given them in this form.
    if (from >= 3)
        WeightDerived::rebuild(db, dialect);
}

// Version 14: indexes for one plate's and one product's records over a time range.
void rangeIndexes(const QSqlDatabase& db, const Dialect& dialect, int)
{
    for (const QString& sql : Catalogue::weightIndexSql(weightColumnNames(db, dialect), dialect, u"weight"_s))
        Sql::exec(db, sql);
}

// Version 6: the weighing journal. The records the folder holds are sealed into it as soon as the
// upgrade is done and the site key at hand, by the same open.
void journal(const QSqlDatabase& db, const Dialect& dialect, int)
{
    createAll(db, dialect, Journal::tables(), Journal::indexSql());
    Journal::markCreated(db, true);
}

// Version 7: each black box load keeps its weight curve, what the cheat detectors found in it, and the
// record saved while it stood on the scale.
void loadCurves(const QSqlDatabase& db, const Dialect& dialect, int)
{
    for (const QString& column : {BlackBoxTable::CurveColumn, BlackBoxTable::FlagsColumn,
                                  BlackBoxTable::FlagDetailsColumn, BlackBoxTable::LoadRecordColumn})
        Catalogue::addColumn(db, dialect, BlackBoxTable::Name, column, ColumnKind::Text);
    Sql::exec(db, BlackBoxTable::LoadRecordIndexSql);
}

// Version 8: every record names the stations of its two passes. The records made before stay without.
void stationColumns(const QSqlDatabase& db, const Dialect& dialect, int)
{
    if (!dialect.tableExists(db, u"weight"_s))
        return;
    bool added = false;
    QList<StructureRow> rows = RecordLayout::read(db);
    for (const QString& field : {RecordLayout::FirstStationField, RecordLayout::SecondStationField}) {
        if (!std::any_of(rows.begin(), rows.end(),
                         [&](const StructureRow& r) { return r.name.trimmed() == field; })) {
            StructureRow row;
            row.number = rows.isEmpty() ? 1 : rows.last().number + 1;
            row.name = field;
            row.type = u"String"_s;
            row.width = QString::number(RecordLayout::StationWidth);
            row.decimals = u"0"_s;
            row.visible = false;
            rows.append(row);
            RecordLayout::insert(db, row);
        }
        added |= Catalogue::addColumn(db, dialect, u"weight"_s, field, ColumnKind::Text, u" NULL"_s,
                                      RecordLayout::StationWidth);
    }
    // The word lists cover every text column.
    if (added)
        WeightDerived::rebuild(db, dialect);
}

// Version 9: the tokens of the HTTP API.
void apiTokens(const QSqlDatabase& db, const Dialect& dialect, int)
{
    createAll(db, dialect, {ApiTokens::table()}, {});
}

// Version 10: dispatch orders and the records weighed for them, and the queue of pushes to another
// system; the administrator alone gains the right to manage the orders.
void ordersAndPushes(const QSqlDatabase& db, const Dialect& dialect, int)
{
    addAdministratorRight(db, dialect, Catalogue::OrdersRight);
    createAll(db, dialect, DispatchOrders::tables(), DispatchOrders::indexSql(dialect));
    createAll(db, dialect, PushQueue::tables(), PushQueue::indexSql());
}

// Version 11: the unattended lane's events.
void laneEvents(const QSqlDatabase& db, const Dialect& dialect, int)
{
    createAll(db, dialect, {LaneEvents::table()}, LaneEvents::indexSql());
}

// Version 12: the register of vehicles for the unattended lane, and the rights of its windows and of the
// operator's commands at the lane (the administrator's, as a new folder's).
void vehicleRegister(const QSqlDatabase& db, const Dialect& dialect, int)
{
    createAll(db, dialect, VehicleRegister::tables(), VehicleRegister::indexSql(dialect));
    for (const QString& right : Catalogue::laneMenuRights() + Catalogue::laneOperatorRights())
        addAdministratorRight(db, dialect, right);
}

// Version 13: the review of a flagged load (who, when, what was found), and the right to the review
// window, which only the administrator gains unasked.
void loadReview(const QSqlDatabase& db, const Dialect& dialect, int)
{
    Catalogue::addColumn(db, dialect, BlackBoxTable::Name, BlackBoxTable::ReviewerColumn, ColumnKind::Text);
    Catalogue::addColumn(db, dialect, BlackBoxTable::Name, BlackBoxTable::ReviewedAtColumn,
                         ColumnKind::DateTime);
    Catalogue::addColumn(db, dialect, BlackBoxTable::Name, BlackBoxTable::ReviewNoteColumn, ColumnKind::Text);
    addAdministratorRight(db, dialect, Catalogue::FlaggedLoadsRight);
}

} // namespace

const QList<TableDef>& Schema::tables()
{
    static const QList<TableDef> all = Catalogue::baseTables() + QList<TableDef>{BlackBoxTable::table()} +
                                       Journal::tables() + QList<TableDef>{ApiTokens::table()} +
                                       DispatchOrders::tables() + QList<TableDef>{LaneEvents::table()} +
                                       VehicleRegister::tables() + PushQueue::tables();
    return all;
}

QStringList Schema::indexSql(Store store, const Dialect& dialect)
{
    QStringList indexes = Catalogue::baseIndexSql(store, dialect);
    if (store == Store::Weighing)
        indexes += BlackBoxTable::indexSql() + Journal::indexSql() + DispatchOrders::indexSql(dialect) +
                   LaneEvents::indexSql() + VehicleRegister::indexSql(dialect) + PushQueue::indexSql();
    return indexes;
}

const QList<Schema::Step>& Schema::steps()
{
    static const QList<Step> all{
        {2, Store::Weighing, caselessLookups},
        // Version 3: word lists and block totals kept by triggers.
        {3, Store::Weighing,
         [](const QSqlDatabase& db, const Dialect& d, int) { WeightDerived::rebuild(db, d); }},
        {4, Store::Parameters, protocolColumn},
        {4, Store::Weighing, weightsRightAndReason},
        {5, Store::Weighing, newestOfPlate},
        {6, Store::Weighing, journal},
        {7, Store::Weighing, loadCurves},
        {8, Store::Weighing, stationColumns},
        {9, Store::Weighing, apiTokens},
        {10, Store::Weighing, ordersAndPushes},
        {11, Store::Weighing, laneEvents},
        {12, Store::Weighing, vehicleRegister},
        {13, Store::Weighing, loadReview},
        {14, Store::Weighing, rangeIndexes},
    };
    return all;
}

void Schema::createTables(const QSqlDatabase& db, Store store, const Dialect& dialect)
{
    Catalogue::createVersionTable(db, store, dialect);
    QList<TableDef> ofStore;
    for (const TableDef& table : tables())
        if (table.store == store)
            ofStore.append(table);
    createAll(db, dialect, ofStore, indexSql(store, dialect));
}

void Schema::upgrade(const QSqlDatabase& db, Store store, const Dialect& dialect) const
{
    const int from = Catalogue::storedVersion(db, store, dialect);
    if (from > Version)
        throw DbError(u"数据库由更新版本的程序创建（结构版本 %1），本程序无法使用"_s.arg(from));
    if (from == Version)
        return;
    Sql::inTransaction(db, [&] {
        if (from < 1) {
            createTables(db, store, dialect);
            // A new folder's word lists and block totals, once its weighing table exists.
            if (store == Store::Weighing) {
                WeightDerived::rebuild(db, dialect);
                Journal::markCreated(db, false);
            }
        } else {
            for (const Step& step : steps())
                if (step.store == store && from < step.version)
                    step.apply(db, dialect, from);
        }
        Catalogue::writeVersion(db, store, dialect, Version);
    });
}

void Schema::checkTables(const QSqlDatabase& db, Store store, const Dialect& dialect,
                         const QString& file) const
{
    QStringList wanted;
    if (store == Store::Weighing)
        wanted.append(u"weight"_s);
    for (const TableDef& table : tables())
        if (table.store == store)
            wanted.append(table.name);
    for (const QString& table : std::as_const(wanted))
        if (!dialect.tableExists(db, table))
            throw DbError(u"数据库文件 %1 中缺少数据表“%2”"_s.arg(file, table));
}
