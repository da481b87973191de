/*
 * Describes the tables and indexes a program folder's two stores must hold, and reads, checks and
 * records the schema version that tells this program's databases from others. The rights lists are
 * static and built once; their order fixes the order of the users table's right columns, window
 * rights first, then menu rights. The small column builders give each column kind its default,
 * which createTableSql renders through the Dialect. The version functions route each store to its
 * own version table. Store opening calls checkServer, checkOwnDatabase or checkJoinable before any
 * upgrade, and writeVersion after it.
 */
#include "core/data/Catalogue.h"

#include "core/data/Errors.h"
#include "core/data/Passwords.h"
#include "core/data/Sql.h"

#include <QSqlDatabase>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace Catalogue {

const QStringList& menuRights()
{
    // 24 literal rights plus FlaggedLoadsRight and OrdersRight give the 26 of the table order; the
    // lane's three follow them in withLane.
    static const QStringList rights{u"用户管理"_s,           u"查看日志"_s,     u"查看黑匣子"_s,
                                    u"数据备份"_s,           u"数据恢复"_s,     u"数据清除"_s,
                                    u"初始化系统"_s,         u"压缩数据库"_s,   u"系统升级"_s,
                                    u"用户个性化设置"_s,     u"修改密码"_s,     u"称重过磅"_s,
                                    u"固定存皮"_s,           u"产品单价"_s,     u"查询打印"_s,
                                    u"汇总打印"_s,           u"查看回收站"_s,   u"设置扣杂功能"_s,
                                    u"设置称重项目"_s,       u"设置通讯参数"_s, u"设置打印机纸张"_s,
                                    u"自定义万能磅单格式"_s, u"设置报表格式"_s, u"自定义快速磅单格式"_s,
                                    FlaggedLoadsRight,       OrdersRight};
    // A function-local static, so the combined list is built on the first call only, and every
    // caller gets a reference to the same list.
    static const QStringList withLane = rights + laneMenuRights();
    return withLane;
}

const QStringList& laneMenuRights()
{
    static const QStringList rights{u"无人值守监控"_s, u"车辆登记"_s, u"无人值守设备设置"_s};
    return rights;
}

const QStringList& laneOperatorRights()
{
    static const QStringList rights{u"抬杆"_s, u"放行"_s, u"拒绝"_s, u"人工称重"_s};
    return rights;
}

const QStringList& recordRights()
{
    static const QStringList rights{u"查询"_s, u"打印"_s, u"删除"_s, u"修改"_s, WeightsRight};
    return rights;
}

const QStringList& windowRights()
{
    // 5 record rights, then 4 lane operator rights: 9 entries that come before the menu rights in
    // the users table.
    static const QStringList rights = recordRights() + laneOperatorRights();
    return rights;
}

namespace {

// A length of 0 is passed to Dialect::typeWords as it stands, and the column gets no default.
ColumnDef text(const QString& name, int length = 0)
{
    return {name, ColumnKind::Text, length, {}, false};
}
ColumnDef integer(const QString& name)
{
    return {name, ColumnKind::Integer, 0, {}, false};
}
ColumnDef number(const QString& name)
{
    // Numbers default to 0 and booleans to FALSE, so rows inserted without them read as zero or no
    // rather than null.
    return {name, ColumnKind::Number, 0, u"0"_s, false};
}
ColumnDef yesNo(const QString& name)
{
    return {name, ColumnKind::Bool, 0, u"FALSE"_s, false};
}
// defaultNow, not a literal: createTableSql asks the dialect for its current-time default, so the
// text differs per engine.
ColumnDef now(const QString& name)
{
    return {name, ColumnKind::DateTime, 0, {}, true};
}
ColumnDef autoNumber(const QString& name)
{
    return {name, ColumnKind::AutoNumber, 0, {}, false};
}

} // namespace

ColumnDef protocolColumn()
{
    // The default is already quoted, because defaultLiteral is pasted into SQL as written.
    return {u"Protocol"_s, ColumnKind::Text, 50, u"'generic'"_s, false};
}

namespace {

TableDef usersTable()
{
    TableDef t{u"users"_s, Store::Weighing, {text(u"用户名称"_s, 50)}};
    ColumnDef password = text(u"用户密码"_s, 255);
    // Wrapped in single quotes so that the new-user hash becomes an SQL string literal and each
    // new user row starts with it. It is computed anew on each call of usersTable.
    password.defaultLiteral = u'\'' + Passwords::newUserHash() + u'\'';
    t.columns.append(password);
    // One yes/no column per right, defaulting to FALSE: a new user row holds none of the 38 rights
    // until they are set.
    for (const QString& right : windowRights() + menuRights())
        t.columns.append(yesNo(right));
    return t;
}

} // namespace

QList<TableDef> baseTables()
{
    return {
        {u"structure"_s,
         Store::Weighing,
         {integer(u"编号"_s), text(u"项目名称"_s, 16), text(u"项目类型"_s, 16), text(u"项目宽度"_s, 50),
          text(u"小数位"_s, 50), yesNo(u"是否为空"_s), text(u"计算公式"_s, 30), yesNo(u"是否可见"_s),
          yesNo(u"是否汉字输入"_s)}},
        usersTable(),
        {u"LogTab"_s,
         Store::Weighing,
         {autoNumber(u"编号"_s), text(u"操作人"_s, 50), text(u"操作类型"_s, 50), text(u"操作内容"_s),
          now(u"操作时间"_s), text(ReasonColumn)}},
        {u"TotalTab"_s, Store::Weighing, {integer(u"编号"_s), text(u"汇总项目"_s, 255)}},
        {u"TareWeight"_s,
         Store::Weighing,
         {autoNumber(u"ID"_s), text(u"车号"_s, 15), number(u"皮重"_s), yesNo(u"固定存皮"_s),
          text(u"存皮人"_s, 10), now(u"时间"_s)}},
        {u"UnitPrice"_s,
         Store::Weighing,
         {autoNumber(u"编号"_s), text(u"品名"_s, 50), number(u"单价"_s), yesNo(u"是否执行"_s)}},
        {u"Agio"_s,
         Store::Weighing,
         {autoNumber(u"ID"_s), text(u"折扣项目"_s, 50), number(u"折扣数值"_s), now(u"折扣日期"_s)}},
        {u"AgioName"_s, Store::Weighing, {autoNumber(u"ID"_s), text(u"折扣项目"_s, 50)}},
        {u"Com_parameter"_s,
         Store::Parameters,
         {text(u"仪表型号"_s, 50),       text(u"接线方式说明"_s, 255),
          yesNo(u"是否选择"_s),          text(u"Commname"_s, 255),
          integer(u"Baudrate"_s),        text(u"Parity"_s, 50),
          yesNo(u"ParityCheck"_s),       text(u"Bytesize"_s, 50),
          text(u"Stopbits"_s, 50),       yesNo(u"Direction"_s),
          text(u"CountChar"_s, 50),      text(u"StarChar"_s, 50),
          text(u"StarWeightChar"_s, 50), text(u"WeightCharCount"_s, 50),
          text(u"StarOrderChar"_s, 50),  text(u"OrderCharCount"_s, 50),
          text(u"OrderChar1"_s, 50),     text(u"OrderChar2"_s, 50),
          text(u"OrderChar3"_s, 50),     protocolColumn()}},
    };
}

QString createTableSql(const TableDef& table, const Dialect& dialect)
{
    QStringList columns;
    for (const ColumnDef& c : table.columns) {
        // For example, number(u"单价"_s) gives the name, the dialect's words for Number, and "
        // DEFAULT 0".
        QString line = c.name + u' ' + dialect.typeWords(c.kind, c.length);
        // defaultNow wins over any literal; a column with neither gets no DEFAULT clause.
        if (c.defaultNow)
            line += u' ' + dialect.defaultNow();
        else if (!c.defaultLiteral.isEmpty())
            line += u" DEFAULT "_s + c.defaultLiteral;
        columns.append(line);
    }
    // IF NOT EXISTS leaves an existing table as it is, even when it lacks columns listed here;
    // adding them is addColumn's work.
    return u"CREATE TABLE IF NOT EXISTS %1 (%2)"_s.arg(table.name, columns.join(u", "_s));
}

QStringList weightIndexSql(const QStringList& weightColumns, const Dialect& dialect, const QString& table)
{
    QStringList result;
    // The plate index leads with the plate without letter case and carries what the pending search
    // filters on, so that search reads only the plate's pending records.
    if (weightColumns.contains(u"车号"_s)) {
        QStringList columns{dialect.caselessIndexColumn(dialect.quote(u"车号"_s))};
        for (const QString& c : {u"毛重"_s, u"皮重时间"_s})
            if (weightColumns.contains(c))
                columns.append(dialect.quote(c));
        result.append(
            u"CREATE INDEX IF NOT EXISTS ix_%1_plate ON %1 (%2)"_s.arg(table, columns.join(u", "_s)));
        // A plate's records in number order: its newest record is the index's last entry for the plate,
        // however long its history.
        if (weightColumns.contains(u"编号"_s))
            result.append(u"CREATE INDEX IF NOT EXISTS ix_%1_plate_number ON %1 (%2, %3)"_s.arg(
                table, dialect.caselessIndexColumn(dialect.quote(u"车号"_s)), dialect.quote(u"编号"_s)));
    }
    // One plate's or one product's records over a time range (the query window, the API, exports) read
    // only that range, however long the history.
    if (weightColumns.contains(u"毛重时间"_s))
        for (const auto& [column, name] :
             {std::pair{u"车号"_s, u"plate_time"_s}, {u"品名"_s, u"product_time"_s}})
            if (weightColumns.contains(column))
                result.append(u"CREATE INDEX IF NOT EXISTS ix_%1_%2 ON %1 (%3, %4)"_s.arg(
                    table, name, dialect.caselessIndexColumn(dialect.quote(column)),
                    dialect.quote(u"毛重时间"_s)));
    // n starts at 1 and is raised before each test, so the names stay tied to the column: 毛重 is
    // always ix_T_2, 皮重时间 ix_T_3 and 毛重时间 ix_T_4. With only 毛重 and 毛重时间 present, ix_T_2 and ix_T_4
    // are made and 3 is skipped.
    int n = 1;
    for (const QString& column : {u"毛重"_s, u"皮重时间"_s, u"毛重时间"_s}) {
        ++n;
        if (weightColumns.contains(column))
            result.append(u"CREATE INDEX IF NOT EXISTS ix_%1_%2 ON %1 (%3)"_s.arg(table).arg(n).arg(
                dialect.quote(column)));
    }
    return result;
}

QStringList baseIndexSql(Store store, const Dialect& dialect)
{
    // The Parameters store holds only Com_parameter, which gets no index.
    if (store == Store::Parameters)
        return {};
    return {u"CREATE INDEX IF NOT EXISTS ix_logtab_time ON LogTab (操作时间)"_s,
            u"CREATE INDEX IF NOT EXISTS ix_tare_plate_nocase ON TareWeight (%1)"_s.arg(
                dialect.caselessIndexColumn(u"车号"_s)),
            u"CREATE INDEX IF NOT EXISTS ix_price_product_nocase ON UnitPrice (%1)"_s.arg(
                dialect.caselessIndexColumn(u"品名"_s))};
}

namespace {

// On a server both catalogues share one database, so each keeps its version in a table of its own.
QString versionTable(Store store, const Dialect& dialect)
{
    if (store == Store::Parameters && dialect.sharesOneDatabase())
        return u"ParaSchemaVersion"_s;
    return u"SchemaVersion"_s;
}

} // namespace

bool addColumn(const QSqlDatabase& db, const Dialect& dialect, const QString& table, const QString& column,
               ColumnKind kind, const QString& rest, int length)
{
    // Names compare without letter case, so asking for "protocol" on a table holding "Protocol"
    // returns false and changes nothing.
    for (const ColumnInfo& c : dialect.columns(db, table))
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return false;
    // `rest` follows the type words directly, so it must begin with its own space, as in " DEFAULT
    // FALSE".
    Sql::exec(db, u"ALTER TABLE %1 ADD COLUMN %2 %3%4"_s.arg(table, dialect.quote(column),
                                                             dialect.typeWords(kind, length), rest));
    return true;
}

int storedVersion(const QSqlDatabase& db, Store store, const Dialect& dialect)
{
    const QString table = versionTable(store, dialect);
    if (!dialect.tableExists(db, table))
        return 0;
    // max() keeps the result a single value whatever rows the table holds; an empty table gives
    // null, which toInt turns into 0, as for a missing table.
    return Sql::scalar(db, u"SELECT max(version) FROM %1"_s.arg(table)).toInt();
}

int schemaVersion(const QSqlDatabase& db, const Dialect& dialect)
{
    return storedVersion(db, Store::Weighing, dialect);
}

void checkOwnDatabase(const QSqlDatabase& db, Store store, const Dialect& dialect, const QString& file)
{
    // Any nonzero version is accepted here; whether it matches the program's is checked later by
    // the caller.
    if (storedVersion(db, store, dialect) != 0)
        return;
    // A server database gets the message pointing at --init, a file gets the
    // not-this-program's-file message.
    if (!dialect.storesInFiles())
        throw DbError(
            u"数据库 %1 中没有本程序的数据（没有结构版本）；新的数据库请先用 --init 建立"_s.arg(file));
    throw DbError(u"%1 不是本程序的数据库文件（没有结构版本）"_s.arg(file));
}

QString serverVersionProblem(int versionNumber)
{
    // server_version_num packs the major version times 10000: 150004 gives 15 and passes, 160002
    // gives 16 and is refused.
    const int major = versionNumber / 10000;
    if (major == 15)
        return {};
    return u"数据库服务器是 PostgreSQL %1，本程序需要 PostgreSQL 15"_s.arg(major);
}

void checkServer(const QSqlDatabase& db)
{
    const QString problem = serverVersionProblem(Sql::scalar(db, u"SHOW server_version_num"_s).toInt());
    if (!problem.isEmpty())
        throw DbError(problem);
}

void checkJoinable(const QSqlDatabase& db, const Dialect& dialect, const QString& where)
{
    // A database that already has this program's version is joined without looking at its other
    // tables.
    if (storedVersion(db, Store::Weighing, dialect) != 0)
        return;
    // Only tables in the connection's current schema count; zero means an empty database the
    // catalogue may be created in.
    const int tables = Sql::scalar(db, u"SELECT count(*) FROM information_schema.tables "
                                       "WHERE table_schema = current_schema()"_s)
                           .toInt();
    if (tables > 0)
        throw DbError(u"数据库 %1 中已有其他数据表，但不是本程序的数据库；请使用一个空的数据库"_s.arg(where));
}

void createVersionTable(const QSqlDatabase& db, Store store, const Dialect& dialect)
{
    Sql::exec(
        db, u"CREATE TABLE IF NOT EXISTS %1 (version INTEGER NOT NULL)"_s.arg(versionTable(store, dialect)));
}

void writeVersion(const QSqlDatabase& db, Store store, const Dialect& dialect, int version)
{
    const QString table = versionTable(store, dialect);
    // Deleting first keeps the table at one row, the version just written.
    Sql::exec(db, u"DELETE FROM %1"_s.arg(table));
    Sql::exec(db, u"INSERT INTO %1 (version) VALUES (?)"_s.arg(table), {version});
}

} // namespace Catalogue
