#pragma once

#include "core/data/Dialect.h"

#include <QList>
#include <QString>
#include <QStringList>

class QSqlDatabase;

/** The two database files of a program folder. */
enum class Store { Weighing, Parameters };

struct ColumnDef
{
    QString name;
    ColumnKind kind;
    int length = 0;
    /** SQL literal of the default ("0", "FALSE", "'x'"); empty for none. */
    QString defaultLiteral;
    bool defaultNow = false;
};

struct TableDef
{
    QString name;
    Store store;
    QList<ColumnDef> columns;
};

namespace Catalogue {

inline const QString WeighingFile = QStringLiteral("Pcomm.dll");
inline const QString ParametersFile = QStringLiteral("Para.wdv");

/** The right to change the weights of a completed weighing record in the query window. */
inline const QString WeightsRight = QStringLiteral("修改重量");
/** The `LogTab` column holding why a record was changed. */
inline const QString ReasonColumn = QStringLiteral("修改原因");

/** The right to the review window of flagged loads. */
inline const QString FlaggedLoadsRight = QStringLiteral("异常称重");

/** The right to open, add and cancel dispatch orders (in the window and through the API). */
inline const QString OrdersRight = QStringLiteral("派车单管理");
/** The rights that each show or hide one main menu item, in table order: 26, then the lane's. */
const QStringList& menuRights();
/** The menu rights of the unattended lane's windows (monitor, vehicle register, device set-up). */
const QStringList& laneMenuRights();
/** The operator's commands in the lane monitor: 抬杆, 放行, 拒绝, 人工称重. */
const QStringList& laneOperatorRights();
/**
 * The rights inside the query, recycle bin and summary windows: 查询, 打印, 删除, 修改, and 修改重量
 * (the weights of a completed record).
 */
const QStringList& recordRights();
/** The rights inside windows: recordRights, then the lane monitor's (laneOperatorRights). */
const QStringList& windowRights();

/** The indicator protocol of a model; models from before protocols read with the frame rule. */
ColumnDef protocolColumn();
/** The tables that belong to no subsystem (users, log, tares, prices, deductions, indicator models). */
QList<TableDef> baseTables();
/** Indexes of the base tables' searched columns. */
QStringList baseIndexSql(Store store, const Dialect& dialect);
QString createTableSql(const TableDef& table, const Dialect& dialect);
/** Indexes of the searched columns of a weighing table, only for the columns present. */
QStringList weightIndexSql(const QStringList& weightColumns, const Dialect& dialect, const QString& table);

/** The schema version the store holds; 0 when it holds none (a new or a foreign database). */
int storedVersion(const QSqlDatabase& db, Store store, const Dialect& dialect);
int schemaVersion(const QSqlDatabase& db, const Dialect& dialect);
/** Makes the store's (empty) version table. */
void createVersionTable(const QSqlDatabase& db, Store store, const Dialect& dialect);
/** Marks a store as being at `version`. */
void writeVersion(const QSqlDatabase& db, Store store, const Dialect& dialect, int version);
/**
 * Adds a column the table lacks (`rest` follows the type, as " DEFAULT FALSE"; `length` of a text);
 * false when it has it already.
 */
bool addColumn(const QSqlDatabase& db, const Dialect& dialect, const QString& table, const QString& column,
               ColumnKind kind, const QString& rest = {}, int length = 0);
/**
 * Throws DbError naming the file when it holds no schema version of this program (an empty file, or
 * another program's database); nothing is written.
 */
void checkOwnDatabase(const QSqlDatabase& db, Store store, const Dialect& dialect, const QString& file);
/** Throws DbError unless the server is the PostgreSQL major version the program is made for. */
void checkServer(const QSqlDatabase& db);
/** The reason a server of this version (`server_version_num`) is refused; empty when it is not. */
QString serverVersionProblem(int versionNumber);
/**
 * On a database server, before the catalogue is made: throws DbError when the database holds tables
 * but not this program's catalogue. A database with the catalogue is joined as it stands.
 */
void checkJoinable(const QSqlDatabase& db, const Dialect& dialect, const QString& where);

} // namespace Catalogue

/**
 * What the databases of a program folder must hold and how an older one is brought up to date. The data
 * module opens a store with it; the site's schema, which knows every subsystem's tables, implements it.
 */
class StoreSchema
{
public:
    virtual ~StoreSchema() = default;
    /** Creates what is missing up to the current version, in one transaction; throws DbError. */
    virtual void upgrade(const QSqlDatabase& db, Store store, const Dialect& dialect) const = 0;
    /** Throws DbError naming the first table of the store the database lacks. */
    virtual void checkTables(const QSqlDatabase& db, Store store, const Dialect& dialect,
                             const QString& file) const = 0;
    /** The version upgrade() brings a store to. */
    virtual int currentVersion() const = 0;
};
