#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

class QSqlDatabase;

/** Statement helpers: every value is bound, every failure throws DbError with the database's text. */
namespace Sql {

/** Whether a query on this connection may be forward-only (Dialect::mayReadForwardOnly). */
bool mayReadForwardOnly(const QSqlDatabase& db);
/** Prepares, binds the values in order and executes; the query is positioned before the first row. */
QSqlQuery exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});
/** Like exec on an existing query object (it keeps its forward-only setting). */
void execOn(QSqlQuery& query, const QString& sql, const QVariantList& values = {});
/** First column of the first row; a null variant when there is no row. */
QVariant scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});
/** First column of every row as text, in the order of the rows; empty when there is no row. */
QStringList texts(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});
/** Runs the function in one transaction: committed when it returns, rolled back when it throws. */
void inTransaction(const QSqlDatabase& db, const std::function<void()>& work);
/**
 * Runs `work` once the transaction inTransaction() has open on this connection (in this thread) is
 * committed; forgets it when the transaction is rolled back. Outside such a transaction it is dropped.
 */
void afterCommit(const QSqlDatabase& db, std::function<void()> work);

} // namespace Sql
