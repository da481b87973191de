#pragma once

#include "core/data/Catalogue.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

class DataModule;
class Dialect;

/** One token of the HTTP API as the user management window lists it; the token itself is never stored. */
struct ApiToken
{
    qint64 id = 0;
    QString user;
    bool readOnly = false;
    QDateTime created;
    /** Invalid: never used. */
    QDateTime lastUsed;
};

/**
 * The tokens of the HTTP API (table `ApiToken`): each belongs to a user and carries that user's rights,
 * or only the reading ones. Only the SHA-256 of a token is kept, so a copy of the database gives no
 * token away; a token is shown once, when it is made. Every statement throws DbError.
 */
namespace ApiTokens {

inline const QString Table = QStringLiteral("ApiToken");

/** The table, for the catalogue. */
TableDef table();

/**
 * Makes a new token for the user (name matched without regard to letter case) and returns it; throws
 * AppError naming the user when there is no such user.
 */
QString create(const QSqlDatabase& db, const QString& user, bool readOnly);

/**
 * The token's entry when the text is a stored token of an existing user (its last use set to `now`);
 * nothing for any other text, a revoked token or a token of another database among them. A token whose
 * user is gone (deleted or renamed) is revoked here, so that a later user of that name never inherits it.
 */
std::optional<ApiToken> check(const QSqlDatabase& db, const QString& token, const QDateTime& now);

/** The user's tokens (letter case ignored), or every user's for an empty name; by user, oldest first. */
QList<ApiToken> of(const QSqlDatabase& db, const Dialect& dialect, const QString& user);

/** Removes the tokens of users that no longer exist (letter case ignored); how many. */
int revokeWithoutUser(const QSqlDatabase& db);

/** Removes a token; false when there was none with that id. */
bool revoke(const QSqlDatabase& db, qint64 id);

inline const QString RevokeAction = QStringLiteral("撤销接口令牌");

/**
 * Removes a token and writes the 撤销接口令牌 entry of the operation log naming its user, in one
 * transaction; false, with nothing written, when there was no token with that id. Throws DbError.
 */
bool revoke(DataModule& dm, qint64 id, const QString& user, const QString& operatorName);

} // namespace ApiTokens
