#include "core/data/Sql.h"

#include "core/data/Dialect.h"
#include "core/data/Errors.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>

using namespace Qt::Literals::StringLiterals;

namespace Sql {

namespace {

/**
 * A failed statement's connection failed (the dialect says so from the error code) when a probe on the
 * same connection fails in the same way. The data module opens the connection again once the server
 * answers.
 */
bool connectionLost(const QSqlQuery& failed, const QSqlError& error, const Dialect& dialect)
{
    if (!dialect.isConnectionFailure(error.nativeErrorCode()))
        return false;
    QSqlQuery probe(failed.driver()->createResult());
    if (probe.exec(u"SELECT 1"_s))
        return false;
    return dialect.isConnectionFailure(probe.lastError().nativeErrorCode());
}

[[noreturn]] void fail(const QSqlQuery& query)
{
    const QSqlError error = query.lastError();
    const Dialect dialect = Dialect::of(query.driver());
    if (connectionLost(query, error, dialect))
        throw DbError(DbError::ConnectionLostMessage + u"（"_s + dialect.errorText(error) + u"）"_s,
                      error.nativeErrorCode(), true);
    throw DbError(dialect.errorText(error), error.nativeErrorCode());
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
    return Dialect::of(db).mayReadForwardOnly();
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

QStringList texts(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QStringList result;
    QSqlQuery query = exec(db, sql, values);
    while (query.next())
        result.append(query.value(0).toString());
    return result;
}

namespace {

/** Work waiting for the commit of each connection's open transaction. */
thread_local QHash<QString, QList<std::function<void()>>> waitingForCommit;

} // namespace

void afterCommit(const QSqlDatabase& db, std::function<void()> work)
{
    const auto waiting = waitingForCommit.find(db.connectionName());
    if (waiting != waitingForCommit.end())
        waiting->append(std::move(work));
}

void inTransaction(const QSqlDatabase& db, const std::function<void()>& work)
{
    QSqlDatabase conn = db;
    const Dialect dialect = Dialect::of(conn);
    if (const QString begin = dialect.beginWriteTransaction(); !begin.isEmpty()) {
        QSqlQuery beginning(conn);
        if (!beginning.exec(begin))
            throw DbError(dialect.errorText(beginning.lastError()));
    } else if (!conn.transaction()) {
        QSqlQuery probe(conn);
        if (!probe.exec(u"SELECT 1"_s) && dialect.isConnectionFailure(probe.lastError().nativeErrorCode()))
            throw DbError(DbError::ConnectionLostMessage, probe.lastError().nativeErrorCode(), true);
        throw DbError(dialect.errorText(conn.lastError()));
    }
    const QString name = conn.connectionName();
    waitingForCommit.insert(name, {});
    try {
        work();
    } catch (...) {
        waitingForCommit.remove(name);
        conn.rollback();
        throw;
    }
    if (!conn.commit()) {
        waitingForCommit.remove(name);
        const QString text = dialect.errorText(conn.lastError());
        conn.rollback();
        throw DbError(text);
    }
    for (const std::function<void()>& committed : waitingForCommit.take(name))
        committed();
}

} // namespace Sql
