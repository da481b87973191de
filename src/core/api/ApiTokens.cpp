/*
 * Keeps API tokens in the ApiToken table as hex SHA-256 digests of the token text. create draws 32
 * random bytes, puts wt_ before their URL-safe base64, stores the digest and returns the text only
 * once. check digests the offered text and looks it up, deletes the token when its user no longer
 * exists, and refreshes its last use at most once a minute. Columns and read are kept in step, so
 * rows from check and of are read by position.
 */
#include "core/api/ApiTokens.h"

#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/Errors.h"
#include "core/data/Sql.h"
#include "core/journal/JournalEntry.h"

#include <QRandomGenerator>
#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Prefix = u"wt_"_s;

QString digestOf(const QString& token)
{
    // Lowercase hex of a 32-byte hash is 64 characters, the width of the digest column.
    return QString::fromLatin1(JournalEncoding::sha256(token.toUtf8()).toHex());
}

ApiToken read(const QSqlQuery& q)
{
    ApiToken token;
    token.id = q.value(0).toLongLong();
    token.user = q.value(1).toString();
    // The flag counts as set when the value reads as true, or when it is the text 1.
    token.readOnly = q.value(2).toBool() || q.value(2).toString() == u"1"_s;
    token.created = Dialect::toDateTime(q.value(3));
    token.lastUsed = Dialect::toDateTime(q.value(4));
    return token;
}

// The order must match read's indices 0 to 4.
const QString Columns = u"编号, 用户名称, 只读, 创建时间, 最后使用"_s;

} // namespace

namespace ApiTokens {

TableDef table()
{
    return {Table,
            Store::Weighing,
            {{u"编号"_s, ColumnKind::AutoNumber, 0, {}, false},
             {u"用户名称"_s, ColumnKind::Text, 50, {}, false},
             {u"令牌摘要"_s, ColumnKind::Text, 64, {}, false},
             {u"只读"_s, ColumnKind::Bool, 0, u"FALSE"_s, false},
             {u"创建时间"_s, ColumnKind::DateTime, 0, {}, true},
             {u"最后使用"_s, ColumnKind::DateTime, 0, {}, false}}};
}

QString create(const QSqlDatabase& db, const QString& user, bool readOnly)
{
    const QVariant stored = Sql::scalar(
        db, u"SELECT 用户名称 FROM users WHERE "_s + Dialect::of(db).textEquals(u"用户名称"_s), {user});
    if (stored.isNull())
        throw AppError(u"没有用户“%1”"_s.arg(user));
    QByteArray secret(32, '\0');
    // fillRange writes 32 / 4 = 8 words of 32 bits, covering every byte of the secret.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secret.data()), secret.size() / 4);
    // 32 bytes give 43 base64 characters without padding, so a token is 46 characters with its
    // prefix.
    const QString token = Prefix + QString::fromLatin1(secret.toBase64(QByteArray::Base64UrlEncoding |
                                                                       QByteArray::OmitTrailingEquals));
    Sql::exec(db, u"INSERT INTO ApiToken (用户名称, 令牌摘要, 只读) VALUES (?, ?, ?)"_s,
              {stored.toString(), digestOf(token), readOnly});
    return token;
}

std::optional<ApiToken> check(const QSqlDatabase& db, const QString& token, const QDateTime& now)
{
    // Text without the prefix is refused before any hashing or query.
    if (!token.startsWith(Prefix))
        return std::nullopt;
    const QString digest = digestOf(token);
    QSqlQuery q = Sql::exec(db, u"SELECT %1 FROM ApiToken WHERE 令牌摘要 = ?"_s.arg(Columns), {digest});
    if (!q.next())
        return std::nullopt;
    ApiToken found = read(q);
    // The result is released before further statements run on the same connection.
    q.finish();
    if (Sql::scalar(db, u"SELECT count(*) FROM users WHERE "_s + Dialect::of(db).textEquals(u"用户名称"_s),
                    {found.user})
            .toInt() == 0) {
        // A token whose user lookup finds no row is deleted at once and refused.
        revoke(db, found.id);
        return std::nullopt;
    }
    // A busy client would otherwise write once per request; the minute is what the window shows.
    if (!found.lastUsed.isValid() || found.lastUsed.secsTo(now) >= 60 || now < found.lastUsed) {
        Sql::exec(db, u"UPDATE ApiToken SET 最后使用 = ? WHERE 编号 = ?"_s,
                  {Dialect::dateTimeText(now), found.id});
        found.lastUsed = now;
    }
    return found;
}

QList<ApiToken> of(const QSqlDatabase& db, const Dialect& dialect, const QString& user)
{
    // An empty name lists every token; otherwise the name is bound as a parameter to the dialect's
    // comparison.
    QSqlQuery q = user.isEmpty()
                      ? Sql::exec(db, u"SELECT %1 FROM ApiToken ORDER BY 用户名称, 编号"_s.arg(Columns))
                      : Sql::exec(db,
                                  u"SELECT %1 FROM ApiToken WHERE %2 ORDER BY 用户名称, 编号"_s.arg(
                                      Columns, dialect.textEquals(u"用户名称"_s)),
                                  {user});
    QList<ApiToken> tokens;
    while (q.next())
        tokens.append(read(q));
    return tokens;
}

int revokeWithoutUser(const QSqlDatabase& db)
{
    // The number of deleted rows is the count returned.
    return Sql::exec(
               db,
               u"DELETE FROM ApiToken WHERE NOT EXISTS (SELECT 1 FROM users WHERE lower(users.用户名称) = "
               "lower(ApiToken.用户名称))"_s)
        .numRowsAffected();
}

bool revoke(const QSqlDatabase& db, qint64 id)
{
    // True only when a row with that id was actually deleted.
    return Sql::exec(db, u"DELETE FROM ApiToken WHERE 编号 = ?"_s, {id}).numRowsAffected() > 0;
}

bool revoke(DataModule& dm, qint64 id, const QString& user, const QString& operatorName)
{
    bool revoked = false;
    // The delete and the log entry run in one transaction on the weight database; the log entry is
    // written only when a row was removed.
    Sql::inTransaction(dm.weightdatabase(), [&] {
        revoked = revoke(dm.weightdatabase(), id);
        if (revoked)
            dm.WriteLog(operatorName, RevokeAction, user);
    });
    return revoked;
}

} // namespace ApiTokens
