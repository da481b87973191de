/*
 * Builds the canonical bytes of journal entries and of record contents. Every text is written as a
 * length-prefixed UTF-8 netstring, canonicalValue turns stored column values into one
 * engine-independent spelling, and encodeContent and decodeContent turn a record's (name, value)
 * pairs into one Content text and back. JournalEntry::head and restDigest build the two parts of
 * an entry in a fixed field order, and computeHash joins them through hashOf, so any change to
 * that order or to a value's spelling changes every hash.
 */
#include "core/journal/JournalEntry.h"

#include <algorithm>

#include <QDateTime>
#include <QLocale>

#include <charconv>

#include <sodium.h>

using namespace Qt::Literals::StringLiterals;

namespace JournalEncoding {

namespace {

void appendNetstring(QByteArray& out, QByteArrayView bytes)
{
    // 24 chars hold the decimal form of any 64-bit size; to_chars writes no terminator, so only
    // the chars up to its end pointer are appended, e.g. the 3 bytes "abc" give "3:abc,".
    char length[24];
    const char* end = std::to_chars(length, length + sizeof length, bytes.size()).ptr;
    out.append(length, end - length).append(':').append(bytes.data(), bytes.size()).append(',');
}

void appendNetstring(QByteArray& out, const QString& text)
{
    // The length counts UTF-8 bytes, not QString characters: a two-character Chinese text has a
    // 6-byte body.
    appendNetstring(out, QByteArrayView(text.toUtf8()));
}

} // namespace

QByteArray netstring(const QByteArray& bytes)
{
    QByteArray out;
    appendNetstring(out, QByteArrayView(bytes));
    return out;
}

QByteArray sha256(const QByteArray& bytes)
{
    QByteArray out(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                       reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    return out;
}

QByteArray hashOf(const QByteArray& head, const QByteArray& restDigest)
{
    return sha256(head + restDigest);
}

QString canonicalValue(ColumnKind kind, const QVariant& value)
{
    if (value.isNull())
        return {};
    switch (kind) {
    case ColumnKind::Number: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            return value.toString();
        // The shortest text that reads back to the same double, so a stored 12.50 and 12.5 both
        // give "12.5"; text that is not a number is kept as it is.
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case ColumnKind::Integer:
    case ColumnKind::AutoNumber: {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        return ok ? QString::number(n) : value.toString();
    }
    case ColumnKind::Bool:
        // Only the text "true" in any case, or "1", counts as yes; any other text, such as "yes",
        // gives "0".
        if (value.typeId() == QMetaType::QString)
            return value.toString().compare(u"true"_s, Qt::CaseInsensitive) == 0 || value.toString() == u"1"_s
                       ? u"1"_s
                       : u"0"_s;
        return value.toBool() ? u"1"_s : u"0"_s;
    case ColumnKind::DateTime: {
        // Stored text is taken as it is: another spelling of the same time ("2026/12/13 14:31:15", the
        // ISO 'T', a leading space) is another value, since the queries compare the stored text.
        if (value.typeId() == QMetaType::QString)
            return value.toString();
        const QDateTime dt = Dialect::toDateTime(value);
        return dt.isValid() ? Dialect::dateTimeText(dt) : value.toString();
    }
    case ColumnKind::Text:
        break;
    }
    return value.toString();
}

QString encodeContent(const RecordFields& fields)
{
    QByteArray out;
    // Fields are written in the order given, so the same row with its columns in another order is
    // a different content.
    for (const auto& [name, value] : fields) {
        appendNetstring(out, name);
        appendNetstring(out, value);
    }
    return QString::fromUtf8(out);
}

namespace {

/** Reads one netstring at `pos`; false when the bytes are no netstring. */
bool readNetstring(const QByteArray& bytes, qsizetype& pos, QByteArray& out)
{
    const qsizetype colon = bytes.indexOf(':', pos);
    if (colon <= pos)
        return false;
    bool ok = false;
    const qsizetype length = bytes.mid(pos, colon - pos).toLongLong(&ok);
    // The comma must lie inside the bytes, right after the length bytes; a negative or unparsable
    // length fails, and a colon at pos (empty length) or no colon was rejected above.
    if (!ok || length < 0 || colon + 1 + length >= bytes.size() || bytes[colon + 1 + length] != ',')
        return false;
    out = bytes.mid(colon + 1, length);
    // Moves past the comma: for "3:abc," at 0 the colon is at 1 and pos becomes 6.
    pos = colon + 2 + length;
    return true;
}

} // namespace

RecordFields decodeContent(const QString& content)
{
    const QByteArray bytes = content.toUtf8();
    RecordFields fields;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        QByteArray name, value;
        // A malformed netstring, or a name with no value after it, rejects the whole content
        // instead of returning the fields read so far.
        if (!readNetstring(bytes, pos, name) || !readNetstring(bytes, pos, value))
            return {};
        fields.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    }
    return fields;
}

QString fieldOf(const RecordFields& fields, const QString& name)
{
    // The first field of that name wins; a missing name gives an empty text, the same as an empty
    // value.
    for (const auto& [n, v] : fields)
        if (n == name)
            return v;
    return {};
}

QStringList changedFields(const RecordFields& before, const RecordFields& after)
{
    QStringList changed;
    for (const auto& [name, value] : after)
        if (fieldOf(before, name) != value)
            changed.append(name);
    // A field found only in before counts as changed only when its value was non-empty, since a
    // missing field reads as ""; names from after come first, then these.
    for (const auto& [name, value] : before)
        if (!value.isEmpty() && !changed.contains(name) &&
            std::none_of(after.begin(), after.end(), [&](const auto& f) { return f.first == name; }))
            changed.append(name);
    return changed;
}

} // namespace JournalEncoding

using namespace JournalEncoding;

// Written into one buffer each: the verification rebuilds these bytes for every entry of the journal.
QByteArray JournalEntry::head() const
{
    QByteArray out;
    out.reserve(128 + plate.size() * 3);
    out.append("WJ1");
    appendNetstring(out, QByteArrayView(QByteArray::number(seq)));
    // Record 0 is written as the empty netstring "0:,", not as "1:0,".
    appendNetstring(out, QByteArrayView(record ? QByteArray::number(record) : QByteArray()));
    for (const QString* text : {&plate, &gross, &tare, &net, &tareTime, &grossTime})
        appendNetstring(out, *text);
    return out;
}

QByteArray JournalEntry::restDigest() const
{
    QByteArray rest;
    rest.reserve(512 + (content.size() + detail.size()) * 3 + rawFrame.size() * 2);
    for (const QString* text : {&time, &station, &operatorName, &event})
        appendNetstring(rest, *text);
    appendNetstring(rest, QByteArrayView(rawFrame.toHex()));
    appendNetstring(rest, content);
    appendNetstring(rest, detail);
    appendNetstring(rest, keyId);
    appendNetstring(rest, QByteArrayView(prevHash.toHex()));
    appendNetstring(rest, QByteArrayView(prevSignature.toHex()));
    // Only the digest of the rest is returned, so a ticket can carry these 32 bytes in place of
    // the whole rest and hashOf can still rebuild the entry hash.
    return sha256(rest);
}

QByteArray JournalEntry::computeHash() const
{
    return hashOf(head(), restDigest());
}

void JournalEntry::takeFiguresFromContent()
{
    // Content that cannot be decoded gives no fields, so every figure becomes empty; so does any
    // of the six fields that the content lacks.
    const RecordFields fields = decodeContent(content);
    plate = fieldOf(fields, u"车号"_s);
    gross = fieldOf(fields, u"毛重"_s);
    tare = fieldOf(fields, u"皮重"_s);
    net = fieldOf(fields, u"净重"_s);
    tareTime = fieldOf(fields, u"皮重时间"_s);
    grossTime = fieldOf(fields, u"毛重时间"_s);
}
