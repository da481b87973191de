#pragma once

#include <QByteArray>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

/**
 * Which keys may vouch for journal entries. Trust starts outside the database: at the fingerprint a
 * verifier was given, or at the folder's anchored public key (KeyAnchor). A further key is trusted only
 * through a "新密钥" entry signed by a key already trusted, naming the new key's fingerprint and public
 * key in its content. The keys the database stores are used only when their KeyId is their fingerprint,
 * and never vouch for themselves.
 */
namespace JournalTrust {

/** Where trust starts. */
struct Anchor
{
    /** The fingerprint (KeyId); empty: no anchor at all. */
    QString keyId;
    /** The public key when known from outside; empty when only the fingerprint was given. */
    QByteArray publicKey;
    /** How the verifier came by it, for the report. */
    QString source;
};

/** `--key` when given (a fingerprint as typed), else the folder's Journal.pub. */
Anchor anchorOf(const QString& folder, const QString& givenFingerprint = {});

struct Keys
{
    /** KeyId → public key of every trusted key. */
    QMap<QString, QByteArray> trusted;
    /** KeyId → public key of the stored keys whose KeyId is their fingerprint (trusted or not). */
    QMap<QString, QByteArray> stored;
    /** Faults of the stored keys themselves (a public key that is not its KeyId's). */
    QStringList problems;
};

Keys establish(const QSqlDatabase& db, const Anchor& anchor);

/** The content of a "新密钥" entry: the new key's fingerprint and public key. */
QString newKeyContent(const QByteArray& publicKey);

} // namespace JournalTrust
