/*
 * Reads and writes two small text files in the program folder: the key anchor (tag, fingerprint,
 * hex public key) and the journal head (tag, then the newest sequence number and hash on one
 * line). Both loads return nullopt for a missing, unreadable or malformed file instead of
 * throwing, and both saves replace the whole file through write, which throws FileError.
 */
#include "core/journal/JournalFiles.h"

#include "core/data/Errors.h"
#include "core/journal/SiteKey.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray AnchorTag = "weight journal public key v1";
const QByteArray HeadTag = "weight journal head v1";

QList<QByteArray> linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first 4096 bytes are read; a file that cannot be opened gives no lines.
    return file.read(4096).split('\n');
}

void write(const QString& path, const QByteArray& text, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file as it
    // was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw FileError(u"无法写入文件 %1"_s.arg(QDir::toNativeSeparators(path)));
    QFile::setPermissions(path, permissions);
}

} // namespace

namespace KeyAnchor {

std::optional<QByteArray> load(const QString& folder)
{
    const QList<QByteArray> lines = linesOf(QDir(folder).filePath(FileName));
    if (lines.size() < 3 || lines[0].trimmed() != AnchorTag)
        return std::nullopt;
    const QByteArray publicKey = QByteArray::fromHex(lines[2].trimmed());
    // The stored fingerprint must equal the one recomputed from the key, so an edited key or
    // fingerprint line makes the anchor count as absent.
    if (publicKey.isEmpty() || SiteKey::fingerprint(publicKey) != QString::fromLatin1(lines[1].trimmed()))
        return std::nullopt;
    return publicKey;
}

void save(const QString& folder, const QByteArray& publicKey)
{
    write(QDir(folder).filePath(FileName),
          AnchorTag + '\n' + SiteKey::fingerprint(publicKey).toLatin1() + '\n' + publicKey.toHex() + '\n',
          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

} // namespace KeyAnchor

namespace JournalHead {

std::optional<Head> load(const QString& folder)
{
    const QList<QByteArray> lines = linesOf(QDir(folder).filePath(FileName));
    if (lines.size() < 2 || lines[0].trimmed() != HeadTag)
        return std::nullopt;
    const QList<QByteArray> fields = lines[1].trimmed().split(' ');
    bool ok = false;
    Head head{fields.value(0).toLongLong(&ok), QByteArray::fromHex(fields.value(1))};
    // A missing or unparsable number, a seq of zero or less, or a hash that is not 32 bytes
    // rejects the head.
    if (!ok || head.seq <= 0 || head.hash.size() != 32)
        return std::nullopt;
    return head;
}

void save(const QString& folder, const Head& head)
{
    write(QDir(folder).filePath(FileName),
          HeadTag + '\n' + QByteArray::number(head.seq) + ' ' + head.hash.toHex() + '\n',
          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

void advance(const QString& folder, const Head& head)
{
    // The head only moves forward: a stored seq equal to or above the new one is kept, and a
    // failed write is swallowed.
    if (const std::optional<Head> stored = load(folder); stored && stored->seq >= head.seq)
        return;
    try {
        save(folder, head);
    } catch (const FileError&) {
    }
}

} // namespace JournalHead
