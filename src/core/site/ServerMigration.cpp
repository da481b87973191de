/*
 * Copies the two file stores of a program folder into an empty PostgreSQL database and then points
 * the folder at it. `migrate` opens the source through the data module and builds every table on
 * the server at the current schema version, with a `weight` table shaped by the source's record
 * layout. It then copies each table in batches, checks the row counts, moves each identity
 * sequence past the copied numbers and rebuilds the derived word lists, all in one server
 * transaction. The folder's ini file names the server only after that transaction returns, so a
 * failed migration leaves the folder on its files.
 */
#include "core/site/ServerMigration.h"

#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/RecordLayout.h"
#include "core/data/Sql.h"
#include "core/data/WeightDerived.h"
#include "core/site/Schema.h"
#include "core/site/Site.h"

#include <QSqlError>
#include <QSqlRecord>

using namespace Qt::Literals::StringLiterals;

namespace ServerMigration {

namespace {

struct SourceTable
{
    QString name;
    Store store;
};

QList<SourceTable> tablesToCopy()
{
    // `weight` comes first and is added by hand because `Schema::tables()` leaves it out; its
    // columns come from the record layout.
    QList<SourceTable> result{{u"weight"_s, Store::Weighing}};
    for (const TableDef& table : Schema::tables())
        result.append({table.name, table.store});
    return result;
}

/** Opens the server connection of the target; throws DbError with the server's reason. */
QSqlDatabase openTarget(const DatabaseSettings& target, const QString& connection)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, connection);
    target.applyTo(db);
    if (!db.open())
        throw DbError(u"无法连接数据库服务器 %1：%2"_s.arg(target.describe(), db.lastError().text()));
    Catalogue::checkServer(db);
    const int tables = Sql::scalar(db, u"SELECT count(*) FROM information_schema.tables "
                                       "WHERE table_schema = current_schema()"_s)
                           .toInt();
    // Any table in the current schema, even one unrelated to this program, makes the target count
    // as not empty.
    if (tables > 0)
        throw DbError(u"数据库 %1 不是空的：迁移只写入一个空的数据库"_s.arg(target.describe()));
    return db;
}

QVariant serverValue(const QVariant& value, ColumnKind kind)
{
    if (value.isNull())
        return value;
    switch (kind) {
    case ColumnKind::Bool:
        // A number other than zero, or the text "true" in any letter case, becomes true; "yes" or
        // "1.0" text therefore becomes false.
        return value.toLongLong() != 0 || value.toString().compare(u"true"_s, Qt::CaseInsensitive) == 0;
    case ColumnKind::DateTime: {
        const QDateTime time = Dialect::toDateTime(value);
        // A time that cannot be parsed is written as NULL rather than failing the insert.
        return time.isValid() ? QVariant(Dialect::dateTimeText(time)) : QVariant();
    }
    default:
        return value;
    }
}

/** Copies the rows in batches of one multi-row INSERT each; returns the number copied. */
int copyRows(const QSqlDatabase& from, const QSqlDatabase& to, const QString& table)
{
    const QList<ColumnInfo> columns = Dialect(Dialect::Engine::SQLite).columns(from, table);
    QStringList names;
    for (const ColumnInfo& c : columns)
        names.append(c.name);
    // Keeps each INSERT at about 30000 bound values or fewer and at most 500 rows: 40 columns
    // gives 30000/40 = 750, capped to 500 rows; 100 columns gives 300 rows; the outer qMax keeps
    // at least one row for very wide tables.
    const int perBatch = qMax(1, qMin(500, 30000 / int(qMax<qsizetype>(1, columns.size()))));
    const QString rowMarks = u'(' + QStringList(columns.size(), u"?"_s).join(u',') + u')';
    const QString insert = u"INSERT INTO %1 (%2) VALUES "_s.arg(table, names.join(u','));

    QSqlQuery read = Sql::exec(from, u"SELECT %1 FROM %2"_s.arg(names.join(u','), table));
    QVariantList batch;
    int inBatch = 0;
    int copied = 0;
    const auto flush = [&] {
        if (inBatch == 0)
            return;
        // Builds one VALUES list of `inBatch` copies of the row placeholders, e.g. "(?,?),(?,?)"
        // for two rows of two columns, bound in order from `batch`.
        Sql::exec(to, insert + QStringList(inBatch, rowMarks).join(u','), batch);
        copied += inBatch;
        batch.clear();
        inBatch = 0;
    };
    while (read.next()) {
        for (qsizetype i = 0; i < columns.size(); ++i)
            batch.append(serverValue(read.value(int(i)), columns[i].kind));
        if (++inBatch == perBatch)
            flush();
    }
    // Sends the last, partial batch; on an empty table nothing is sent and 0 is returned.
    flush();
    return copied;
}

/** Identity columns continue after the highest copied number. */
void continueNumbers(const QSqlDatabase& to, const QString& table, const Dialect& server)
{
    for (const ColumnInfo& c : server.columns(to, table)) {
        const QVariant sequence =
            Sql::scalar(to, u"SELECT pg_get_serial_sequence(?, ?)"_s, {table.toLower(), c.name});
        // Only columns backed by a serial sequence have one; the others return NULL and are
        // skipped.
        if (sequence.isNull() || sequence.toString().isEmpty())
            continue;
        // With the third argument false, the next value drawn is exactly max + 1: a copied maximum
        // of 120 gives 121 for the next new row, and an empty table gives 1.
        Sql::exec(to,
                  u"SELECT setval(?, coalesce((SELECT max(%1) FROM %2), 0) + 1, false)"_s.arg(c.name, table),
                  {sequence.toString()});
    }
}

} // namespace

QList<TableCount> migrate(const QString& folder, const DatabaseSettings& target)
{
    DataModule source(folder);
    if (!source.dialect().storesInFiles())
        throw DbError(
            u"程序目录 %1 已经使用数据库服务器 %2"_s.arg(folder, source.databaseSettings().describe()));
    switch (Site::open(source)) {
    case DataModule::OpenResult::Ok:
        break;
    case DataModule::OpenResult::MissingFile:
        throw DbError(DataModule::MissingFileMessage);
    case DataModule::OpenResult::CannotOpen:
        throw DbError(source.lastOpenError());
    }

    const QString connection = u"migration-target"_s;
    QList<TableCount> counts;
    {
        // The braces end `to` before `removeDatabase`, which Qt needs once no QSqlDatabase object
        // still uses the connection.
        QSqlDatabase to = openTarget(target, connection);
        const Dialect server(Dialect::Engine::PostgreSQL);
        Sql::inTransaction(to, [&] {
            for (const Store store : {Store::Parameters, Store::Weighing}) {
                Schema::createTables(to, store, server);
                Catalogue::writeVersion(to, store, server, Schema::Version);
            }
            const QList<StructureRow> layout = RecordLayout::read(source.weightdatabase());
            Sql::exec(to, RecordLayout::createTableSql(layout, server, u"weight"_s));
            QStringList names;
            for (const StructureRow& row : layout)
                names.append(row.name.trimmed());
            for (const QString& sql : Catalogue::weightIndexSql(names, server, u"weight"_s))
                Sql::exec(to, sql);
            for (const SourceTable& table : tablesToCopy()) {
                const QSqlDatabase from =
                    table.store == Store::Weighing ? source.weightdatabase() : source.Parameters();
                const int copied = copyRows(from, to, table.name);
                const int there = Sql::scalar(to, u"SELECT count(*) FROM %1"_s.arg(table.name)).toInt();
                const int expected = Sql::scalar(from, u"SELECT count(*) FROM %1"_s.arg(table.name)).toInt();
                // Both the rows sent and the rows the server now holds must equal the source
                // count, otherwise the whole transaction is undone.
                if (copied != expected || there != expected)
                    throw DbError(u"数据表 %1 迁移后数目不符：原有 %2 条，服务器上 %3 条"_s.arg(table.name)
                                      .arg(expected)
                                      .arg(there));
                continueNumbers(to, table.name, server);
                counts.append({table.name, there});
            }
            WeightDerived::rebuild(to, server);
        });
        to.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // Written after the connection is closed and removed, so the folder switches to the server
    // only when every table was copied and checked.
    target.write(source.iniPath());
    return counts;
}

} // namespace ServerMigration
