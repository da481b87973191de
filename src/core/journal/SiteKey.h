#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

class QSqlDatabase;
class Dialect;

/**
 * The site's signing key (Ed25519). The private key lives only in the file `Journal.key` beside the
 * weighing database, readable by the program's user alone (mode 0600); it never enters the database or
 * Option.ini. The public key is stored in the table `JournalKey` under its fingerprint (KeyId: the first
 * 8 bytes of SHA-256 of the public key, as 16 hex digits), so anyone can check a signature and print it.
 *
 * What the key protects against: someone who changes, inserts or deletes records or journal entries
 * with a database tool, who brings in a copied or edited database or backup, or who alters a printed
 * ticket's figures. Without the key file such a change cannot be signed, and the verification names it.
 * What it cannot protect against: someone who holds the key file and can run programs as the program's
 * user (or as administrator) can sign anything; so can anyone who copies the file. Keep the program
 * folder's permissions tight and the key file out of shared backups. A key replaced by an administrator
 * is journaled and shown by the verification, so a new key never passes unseen.
 */
class SiteKey final
{
public:
    inline static const QString FileName = QStringLiteral("Journal.key");

    /** The public keys a database knows, by KeyId. */
    using PublicKeys = QMap<QString, QByteArray>;

    static QString fingerprint(const QByteArray& publicKey);
    static SiteKey generate();
    /** The key stored in `path`; nullopt when the file is missing or holds no key. */
    static std::optional<SiteKey> load(const QString& path);
    /** The file may be read by others than its owner (it should be 0600). */
    static bool readableByOthers(const QString& path);
    /** A fingerprint as typed ("a1b2 c3d4 e5f6 0718", any case, spaces or colons): its 16 hex digits;
     * empty when the text is no fingerprint. */
    static QString normalisedFingerprint(const QString& text);
    /** A fingerprint in groups of four, for people to compare. */
    static QString shownFingerprint(const QString& keyId);
    /** Writes the key file (0600) without overwriting one; throws FileError. */
    void save(const QString& path) const;

    static PublicKeys publicKeys(const QSqlDatabase& db);
    /** Stores this key's public half (a known key is kept as it is). */
    void registerIn(const QSqlDatabase& db, const QString& station, const QString& time) const;

    QString keyId() const { return fingerprint(m_public); }
    QByteArray publicKey() const { return m_public; }
    QByteArray sign(const QByteArray& message) const;
    static bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

private:
    QByteArray m_public;
    QByteArray m_secret;
};
