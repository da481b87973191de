#include "Sql.h"

#include "data/Errors.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>

using namespace Qt::Literals::StringLiterals;

namespace Sql {

namespace {

QString errorText(const QSqlError& error)
{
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
        throw DbError(DbError::ConnectionLostMessage + u"（"_s + errorText(error).trimmed() + u"）"_s,
                      error.nativeErrorCode(), true);
    throw DbError(errorText(error), error.nativeErrorCode());
}

} // namespace

void execOn(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    if (!query.prepare(sql))
        fail(query);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        fail(query);
}

QSqlQuery exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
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
    if (!conn.transaction()) {
        QSqlQuery probe(conn);
        if (!probe.exec(u"SELECT 1"_s) && isConnectionCode(probe.lastError().nativeErrorCode()))
            throw DbError(DbError::ConnectionLostMessage, probe.lastError().nativeErrorCode(), true);
        throw DbError(errorText(conn.lastError()));
    }
    try {
        work();
    } catch (...) {
        conn.rollback();
        throw;
    }
    if (!conn.commit()) {
        const QString text = errorText(conn.lastError());
        conn.rollback();
        throw DbError(text);
    }
}

} // namespace Sql
