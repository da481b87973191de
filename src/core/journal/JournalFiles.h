#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

/**
 * The site's public key kept outside the database, in the public file `Journal.pub` beside the key
 * file: the key the verification trusts. Keys the database names vouch for nothing by themselves;
 * only this key, or a key it endorsed with a "新密钥" entry, makes an entry trustworthy.
 *
 *   weight journal public key v1
 *   <KeyId: 16 hex digits>
 *   <public key: 64 hex digits>
 */
namespace KeyAnchor {

inline const QString FileName = QStringLiteral("Journal.pub");

/** The anchored public key; nullopt when the file is missing or its KeyId is not its key's. */
std::optional<QByteArray> load(const QString& folder);
/** Writes the file (readable by everyone); throws FileError. */
void save(const QString& folder, const QByteArray& publicKey);

} // namespace KeyAnchor

/**
 * The newest journal entry this folder's programs committed, kept outside the database in `Journal.head`
 * beside the key, so that a database put back to an older state (entries deleted from the end, an older
 * backup copied over it) is seen: the database must still hold that entry with that hash.
 *
 *   weight journal head v1
 *   <Seq> <Hash as hex>
 *
 * Someone who replaces both the database and this file is not seen here; the Seq on printed tickets and
 * on pushes sent away stays ahead of such a database.
 */
namespace JournalHead {

inline const QString FileName = QStringLiteral("Journal.head");

struct Head
{
    qlonglong seq = 0;
    QByteArray hash;
};

std::optional<Head> load(const QString& folder);
/** Replaces the file atomically; throws FileError. */
void save(const QString& folder, const Head& head);
/** Saves `head` unless the file already names a later entry. Failures are ignored: the next start
 * brings the file up to date. */
void advance(const QString& folder, const Head& head);

} // namespace JournalHead
