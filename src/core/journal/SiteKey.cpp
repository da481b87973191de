/*
 * Creates, stores, loads and uses the site's Ed25519 key through libsodium. generate or load
 * yields a key pair, save writes its secret half once to a private file, registerIn puts the
 * public half into JournalKey, and sign and verify work on detached signatures. Fingerprints are
 * derived from the public key, normalised from typed text and grouped for display.
 */
#include "core/journal/SiteKey.h"

#include "core/data/Errors.h"
#include "core/data/Sql.h"
#include "core/journal/JournalEntry.h"

#include <QFile>
#include <QSqlDatabase>

#include <sodium.h>

#include <algorithm>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

void ensureSodium()
{
    // sodium_init runs only the first time any caller needs libsodium; a failure is remembered and
    // thrown again on every later call.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

auto* bytes(QByteArray& b)
{
    return reinterpret_cast<unsigned char*>(b.data());
}
const auto* bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

const QByteArray FileTag = "weight journal key v1\n";

} // namespace

QString SiteKey::fingerprint(const QByteArray& publicKey)
{
    // Takes the first 8 bytes of the SHA-256 as hex, giving 16 lowercase digits, the form a KeyId
    // takes in the database and on tickets.
    return QString::fromLatin1(JournalEncoding::sha256(publicKey).left(8).toHex());
}

SiteKey SiteKey::generate()
{
    ensureSodium();
    SiteKey key;
    key.m_public.resize(crypto_sign_PUBLICKEYBYTES);
    key.m_secret.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(bytes(key.m_public), bytes(key.m_secret));
    return key;
}

std::optional<SiteKey> SiteKey::load(const QString& path)
{
    ensureSodium();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    if (!text.startsWith(FileTag))
        return std::nullopt;
    const QByteArray secret = QByteArray::fromHex(text.mid(FileTag.size()).trimmed());
    // Unless the decoded secret is exactly crypto_sign_SECRETKEYBYTES long, the file counts as
    // holding no key.
    if (secret.size() != crypto_sign_SECRETKEYBYTES)
        return std::nullopt;
    // The file holds the seed and the public half: a key is only taken when the pair rebuilt from the
    // seed is the one stored, so a damaged file never signs entries that no one can check.
    QByteArray seed(crypto_sign_SEEDBYTES, Qt::Uninitialized);
    crypto_sign_ed25519_sk_to_seed(bytes(seed), bytes(secret));
    SiteKey key;
    key.m_public.resize(crypto_sign_PUBLICKEYBYTES);
    key.m_secret.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(bytes(key.m_public), bytes(key.m_secret), bytes(seed));
    if (key.m_secret != secret)
        return std::nullopt;
    return key;
}

bool SiteKey::readableByOthers(const QString& path)
{
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    // True when the group or the others read bit is set; the owner's bits do not count.
    return permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

QString SiteKey::normalisedFingerprint(const QString& text)
{
    QString digits;
    // Letters and digits are kept in lower case, and spaces, colons and dashes are dropped; any
    // other character means the text is no fingerprint. For example, "A1B2:C3D4 E5F6-0718" gives
    // "a1b2c3d4e5f60718", while a letter past 'f' fails the hex test below.
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            digits.append(c.toLower());
        else if (c != u' ' && c != u':' && c != u'-')
            return {};
    const bool hex = std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
    return hex && digits.size() == 16 ? digits : QString();
}

QString SiteKey::shownFingerprint(const QString& keyId)
{
    QStringList groups;
    // Splits the digits into runs of four, so 16 digits give "a1b2 c3d4 e5f6 0718".
    for (qsizetype i = 0; i < keyId.size(); i += 4)
        groups.append(keyId.mid(i, 4));
    return groups.join(u' ');
}

void SiteKey::save(const QString& path) const
{
    const QByteArray encoded = QFile::encodeName(path);
#ifdef Q_OS_UNIX
    // Made with mode 0600 from the start: the key is never readable by others, not even for a moment.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    // O_EXCL makes an existing file a failure, so a key file is never overwritten.
    if (fd < 0)
        throw FileError(u"无法建立密钥文件 %1"_s.arg(path));
    const QByteArray text = FileTag + m_secret.toHex() + '\n';
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // A file that was only partly written or not synced is removed before the error is thrown.
    if (!written || !synced) {
        QFile::remove(path);
        throw FileError(u"无法写入密钥文件 %1"_s.arg(path));
    }
#else
    QFile file(path);
    if (file.exists() || !file.open(QIODevice::WriteOnly))
        throw FileError(u"无法建立密钥文件 %1"_s.arg(path));
    file.write(FileTag + m_secret.toHex() + '\n');
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

SiteKey::PublicKeys SiteKey::publicKeys(const QSqlDatabase& db)
{
    PublicKeys keys;
    QSqlQuery q = Sql::exec(db, u"SELECT KeyId, PublicKey FROM JournalKey"_s);
    while (q.next())
        keys.insert(q.value(0).toString(), QByteArray::fromHex(q.value(1).toString().toLatin1()));
    return keys;
}

void SiteKey::registerIn(const QSqlDatabase& db, const QString& station, const QString& time) const
{
    // Inserts only when the KeyId is absent, so an existing row keeps its public key, station and
    // time.
    if (!Sql::scalar(db, u"SELECT count(*) FROM JournalKey WHERE KeyId = ?"_s, {keyId()}).toInt())
        Sql::exec(db, u"INSERT INTO JournalKey (KeyId, PublicKey, Station, Created) VALUES (?, ?, ?, ?)"_s,
                  {keyId(), QString::fromLatin1(m_public.toHex()), station, time});
}

QByteArray SiteKey::sign(const QByteArray& message) const
{
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(bytes(signature), nullptr, bytes(message),
                         static_cast<unsigned long long>(message.size()), bytes(m_secret));
    return signature;
}

bool SiteKey::verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    ensureSodium();
    // Buffers of the wrong size are refused before libsodium reads them at its fixed lengths.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(bytes(signature), bytes(message),
                                       static_cast<unsigned long long>(message.size()),
                                       bytes(publicKey)) == 0;
}
