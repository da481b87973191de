/*
 * Decides which public keys may vouch for journal entries. anchorOf picks where trust starts.
 * establish keeps only the stored keys whose KeyId is their fingerprint, seeds the trusted set
 * from the anchor, and then walks the 新密钥 entries, adding a key only when the entry naming it is
 * signed by a key already trusted. newKeyContent writes the content that introducedKey reads back,
 * so the two must agree on the field names.
 */
#include "core/journal/JournalTrust.h"

#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalFiles.h"
#include "core/journal/SiteKey.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace JournalTrust {

namespace {

const QString KeyIdField = u"KeyId"_s;
const QString PublicKeyField = u"PublicKey"_s;

/** The key a "新密钥" entry introduces, when its content names one that is its own fingerprint. */
std::optional<QPair<QString, QByteArray>> introducedKey(const JournalEntry& e)
{
    const RecordFields fields = JournalEncoding::decodeContent(e.content);
    const QString keyId = JournalEncoding::fieldOf(fields, KeyIdField);
    const QByteArray publicKey =
        QByteArray::fromHex(JournalEncoding::fieldOf(fields, PublicKeyField).toLatin1());
    // A KeyId field that is not the fingerprint of the PublicKey field introduces nothing, so the
    // content cannot name one key and carry another.
    if (keyId.isEmpty() || publicKey.isEmpty() || SiteKey::fingerprint(publicKey) != keyId)
        return std::nullopt;
    return qMakePair(keyId, publicKey);
}

/** The entry is as it was signed by the trusted key it names. */
bool signedByTrusted(const QSqlDatabase& db, JournalEntry e, const QMap<QString, QByteArray>& trusted)
{
    if (!trusted.contains(e.keyId))
        return false;
    // The check runs on a copy with the previous entry's signature filled in, so the hash covers
    // the chain as it now stands in the database; when no previous entry is found, the field stays
    // as read.
    if (const auto previous = Journal::entry(db, e.seq - 1))
        e.prevSignature = previous->signature;
    const QByteArray hash = e.computeHash();
    return hash == e.hash && SiteKey::verify(trusted.value(e.keyId), hash, e.signature);
}

} // namespace

Anchor anchorOf(const QString& folder, const QString& givenFingerprint)
{
    if (!givenFingerprint.isEmpty())
        return {SiteKey::normalisedFingerprint(givenFingerprint), {}, u"命令行给出的指纹"_s};
    if (const std::optional<QByteArray> publicKey = KeyAnchor::load(folder))
        return {SiteKey::fingerprint(*publicKey), *publicKey, KeyAnchor::FileName};
    return {};
}

Keys establish(const QSqlDatabase& db, const Anchor& anchor)
{
    Keys keys;
    for (const auto& [keyId, publicKey] : SiteKey::publicKeys(db).asKeyValueRange()) {
        if (SiteKey::fingerprint(publicKey) == keyId)
            keys.stored.insert(keyId, publicKey);
        else
            keys.problems.append(
                u"数据库中编号为 %1 的公钥不是这个编号的公钥（公钥在程序之外被替换）"_s.arg(keyId));
    }
    // A public key known from outside is trusted as given. A bare fingerprint trusts only the
    // stored key it names, and only if that key passed the fingerprint test above; otherwise
    // nothing is trusted yet.
    if (!anchor.publicKey.isEmpty())
        keys.trusted.insert(anchor.keyId, anchor.publicKey);
    else if (!anchor.keyId.isEmpty() && keys.stored.contains(anchor.keyId))
        keys.trusted.insert(anchor.keyId, keys.stored.value(anchor.keyId));
    QSqlQuery q =
        Sql::exec(db, u"SELECT %1 FROM Journal WHERE Event = ? ORDER BY Seq"_s.arg(Journal::entryColumns()),
                  {Journal::NewKey});
    // There is a single pass in Seq order, so a key can vouch only for 新密钥 entries that come after
    // the one that introduced it.
    while (q.next()) {
        const JournalEntry e = Journal::readEntry(q);
        const auto introduced = introducedKey(e);
        if (introduced && signedByTrusted(db, e, keys.trusted))
            keys.trusted.insert(introduced->first, introduced->second);
    }
    return keys;
}

QString newKeyContent(const QByteArray& publicKey)
{
    return JournalEncoding::encodeContent({{KeyIdField, SiteKey::fingerprint(publicKey)},
                                           {PublicKeyField, QString::fromLatin1(publicKey.toHex())}});
}

} // namespace JournalTrust
