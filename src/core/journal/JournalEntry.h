#pragma once

#include "core/data/Dialect.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

/**
 * One entry of the weighing journal and its canonical encoding.
 *
 * Every text is UTF-8 and written as a netstring: the decimal byte length, ':', the bytes, ','
 * ("3:abc,"). Netstrings need no escaping and cannot be read two ways, so anyone can rebuild the
 * bytes from the stored columns.
 *
 *   head   = "WJ1" ns(Seq) ns(RecordNo or "") ns(Plate) ns(Gross) ns(Tare) ns(Net) ns(TareTime) ns(GrossTime)
 *   rest   = ns(Time) ns(Station) ns(Operator) ns(Event) ns(RawFrame as hex) ns(Content) ns(Detail)
 *            ns(KeyId) ns(previous entry's Hash) ns(previous entry's Signature)
 *   Hash   = SHA-256(head || SHA-256(rest))                       (32 bytes, stored as hex)
 *   Signature = Ed25519 over the 32 bytes of Hash with the key KeyId (64 bytes, stored as hex)
 *
 * The first entry's previous hash and signature are empty texts. Because each entry covers the previous
 * entry's hash and signature, a changed, removed or reordered entry breaks every link after it. The head
 * holds what a ticket prints, so a ticket carrying the head's fields, SHA-256(rest) and the signature
 * can be checked against the public key alone (TicketSeal).
 *
 * Content is a record's whole row: for each column of `weight` in table order ns(name) ns(value), with
 * values in canonical text (canonicalValue).
 */
struct JournalEntry
{
    qlonglong seq = 0;
    QString time;
    QString station;
    QString operatorName;
    QString event;
    /** 0: the entry concerns no single record. */
    qlonglong record = 0;
    QString plate;
    QString gross;
    QString tare;
    QString net;
    QString tareTime;
    QString grossTime;
    QByteArray rawFrame;
    QString content;
    QString detail;
    QString keyId;
    QByteArray prevHash;
    QByteArray prevSignature;
    QByteArray hash;
    QByteArray signature;

    QByteArray head() const;
    QByteArray restDigest() const;
    /** SHA-256 of head() and restDigest(). */
    QByteArray computeHash() const;
    /** Takes plate, weights and times from `content` (the columns 车号, 毛重, 皮重, 净重, 皮重时间,
     * 毛重时间). */
    void takeFiguresFromContent();
};

using RecordFields = QList<QPair<QString, QString>>;

namespace JournalEncoding {

QByteArray netstring(const QByteArray& bytes);
QByteArray sha256(const QByteArray& bytes);
/** head || restDigest hashed: the entry hash from a ticket's fields. */
QByteArray hashOf(const QByteArray& head, const QByteArray& restDigest);

/**
 * A stored value as canonical text: NULL and empty text are "", numbers in their shortest exact
 * decimal form ("12.5", "-3", "1e+21"), date-times "yyyy-MM-dd HH:mm:ss", yes/no "1" or "0", text as it is.
 * Both engines give the same text for the same value.
 */
QString canonicalValue(ColumnKind kind, const QVariant& value);
/** A record's fields (name, canonical value) as Content text. */
QString encodeContent(const RecordFields& fields);
/** The fields of a Content text; empty when the text is no content. */
RecordFields decodeContent(const QString& content);
/** A field's value in a content ("" when it has none). */
QString fieldOf(const RecordFields& fields, const QString& name);
/** The names of the fields whose values differ between two contents (a field missing counts as ""). */
QStringList changedFields(const RecordFields& before, const RecordFields& after);

} // namespace JournalEncoding
