#pragma once

#include "core/data/Dialect.h"

#include <QList>
#include <QString>
#include <QStringList>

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

/** The `黑匣子数据` columns of a load's weight curve, the detectors' flags and figures, and its record. */
inline const QString CurveColumn = QStringLiteral("曲线");
inline const QString FlagsColumn = QStringLiteral("异常");
inline const QString FlagDetailsColumn = QStringLiteral("异常说明");
inline const QString LoadRecordColumn = QStringLiteral("记录编号");
/** The `黑匣子数据` columns of the review of a flagged load: who, when, and the reviewer's note. */
inline const QString ReviewerColumn = QStringLiteral("复核人");
inline const QString ReviewedAtColumn = QStringLiteral("复核时间");
inline const QString ReviewNoteColumn = QStringLiteral("复核说明");
/** The right to the review window of flagged loads. */
inline const QString FlaggedLoadsRight = QStringLiteral("异常称重");
inline const QString LoadRecordIndexSql =
    QStringLiteral("CREATE INDEX IF NOT EXISTS ix_blackbox_record ON 黑匣子数据 (记录编号)");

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

/** Every table except `weight`, whose columns come from `structure`. */
const QList<TableDef>& tables();
QString createTableSql(const TableDef& table, const Dialect& dialect);
/** Indexes of the searched columns; `weight` indexes only for the columns present. */
QStringList indexSql(Store store, const Dialect& dialect);
QStringList weightIndexSql(const QStringList& weightColumns, const Dialect& dialect, const QString& table);

/** Current schema version of each database; opening an older one upgrades it step by step. */
constexpr int SchemaVersion = 13;
/** The catalogue tables of a store, its indexes and its (empty) version table, in the caller's transaction.
 */
void createTables(const QSqlDatabase& db, Store store, const Dialect& dialect);
/** Marks a store as being at the current schema version. */
void writeVersion(const QSqlDatabase& db, Store store, const Dialect& dialect);
/** Creates what is missing up to the current version, in one transaction; throws DbError. */
void upgrade(const QSqlDatabase& db, Store store, const Dialect& dialect);
int schemaVersion(const QSqlDatabase& db, const Dialect& dialect);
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
/** Throws DbError naming the first catalogue table of the store the database lacks. */
void checkTables(const QSqlDatabase& db, Store store, const Dialect& dialect, const QString& file);

} // namespace Catalogue
