#include "core/data/Sql.h"

#include "core/data/Errors.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>

using namespace Qt::Literals::StringLiterals;

namespace Sql {

namespace {

/**
 * The server's primary message alone: libpq's "ERROR:  " before it and the statement position and
 * SQLSTATE lines after it mean nothing to an operator (the code stays in DbError::code()).
 */
QString serverMessage(QString text)
{
    for (const QString& severity : {u"ERROR:  "_s, u"FATAL:  "_s, u"PANIC:  "_s})
        if (text.startsWith(severity))
            text = text.mid(severity.size());
    const qsizetype lineEnd = text.indexOf(u'\n');
    return (lineEnd >= 0 ? text.left(lineEnd) : text).trimmed();
}

QString errorText(const QSqlError& error, bool server = false)
{
    if (server && !error.databaseText().isEmpty())
        return serverMessage(error.databaseText());
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return text.isEmpty() ? u"数据库操作失败"_s : text;
}

bool isServer(const QSqlQuery& query)
{
    return query.driver() && query.driver()->dbmsType() == QSqlDriver::PostgreSQL;
}

bool isConnectionCode(const QString& code)
{
    // libpq gives no SQLSTATE when the server did not answer at all.
    return code.isEmpty() || code.startsWith(u"08"_s) || code.startsWith(u"57P"_s);
}

/**
 * A server statement that failed without an answer of the server, or with a connection or shutdown
 * code, when a probe on the same connection fails in the same way. The data module opens the
 * connection again once the server answers.
 */
bool connectionLost(const QSqlQuery& failed, const QSqlError& error)
{
    if (!isConnectionCode(error.nativeErrorCode()))
        return false;
    QSqlQuery probe(failed.driver()->createResult());
    if (probe.exec(u"SELECT 1"_s))
        return false;
    return isConnectionCode(probe.lastError().nativeErrorCode());
}

[[noreturn]] void fail(const QSqlQuery& query)
{
    const QSqlError error = query.lastError();
    if (isServer(query) && connectionLost(query, error))
        throw DbError(DbError::ConnectionLostMessage + u"（"_s + errorText(error, true) + u"）"_s,
                      error.nativeErrorCode(), true);
    throw DbError(errorText(error, isServer(query)), error.nativeErrorCode());
}

} // namespace

void execOn(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    // The server prepares only queries and data changes, so a statement without values (DDL, SET,
    // VACUUM, …) runs as it stands.
    if (values.isEmpty()) {
        if (!query.exec(sql))
            fail(query);
        return;
    }
    if (!query.prepare(sql))
        fail(query);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        fail(query);
}

bool mayReadForwardOnly(const QSqlDatabase& db)
{
    return !db.driver() || db.driver()->dbmsType() != QSqlDriver::PostgreSQL;
}

QSqlQuery exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    query.setForwardOnly(mayReadForwardOnly(db));
    execOn(query, sql, values);
    return query;
}

QVariant scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query = exec(db, sql, values);
    return query.next() ? query.value(0) : QVariant();
}

void inTransaction(const QSqlDatabase& db, const std::function<void()>& work)
{
    QSqlDatabase conn = db;
    if (conn.driver() && conn.driver()->dbmsType() == QSqlDriver::SQLite) {
        // Two stations on one file that both read and then write would deadlock in SQLite's deferred
        // transactions ("database is locked" at once); taking the write lock first makes the second wait.
        QSqlQuery begin(conn);
        if (!begin.exec(u"BEGIN IMMEDIATE"_s))
            throw DbError(errorText(begin.lastError()));
    } else if (!conn.transaction()) {
        QSqlQuery probe(conn);
        if (!probe.exec(u"SELECT 1"_s) && isConnectionCode(probe.lastError().nativeErrorCode()))
            throw DbError(DbError::ConnectionLostMessage, probe.lastError().nativeErrorCode(), true);
        throw DbError(errorText(conn.lastError(), true));
    }
    try {
        work();
    } catch (...) {
        conn.rollback();
        throw;
    }
    if (!conn.commit()) {
        const QString text = errorText(conn.lastError(), conn.driver()->dbmsType() == QSqlDriver::PostgreSQL);
        conn.rollback();
        throw DbError(text);
    }
}

} // namespace Sql
