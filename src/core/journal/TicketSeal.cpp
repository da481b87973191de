/*
 * Turns a journal entry into the one-line seal a ticket carries, parses such a line back, and
 * checks it against the database. text and parse mirror each other over the twelve fields. textFor
 * first fills in the previous entry's signature, so the printed RestDigest matches the journal's
 * hash. verify runs in a fixed order: format, anchor, trusted key and signature, then the stored
 * entry, the record's current figures and any flagged entries, each step adding a line to the
 * report.
 */
#include "core/journal/TicketSeal.h"

#include "core/data/RecordReader.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalFiles.h"
#include "core/journal/SiteKey.h"

#include <QSqlRecord>

using namespace Qt::Literals::StringLiterals;

namespace TicketSeal {

namespace {

constexpr auto Base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QString escaped(QString text)
{
    // '%' is escaped before '|', so the '%' of a fresh "%7C" is not escaped again; for example,
    // "a|b%" becomes "a%7Cb%25".
    return text.replace(u'%', u"%25"_s).replace(u'|', u"%7C"_s);
}

QString unescaped(QString text)
{
    // Reverses escaped in the opposite order. A plate reading "%7C" was written as "%257C", which
    // holds no "%7C", so it comes back as "%7C" once "%25" is undone.
    return text.replace(u"%7C"_s, u"|"_s, Qt::CaseInsensitive).replace(u"%25"_s, u"%"_s);
}

std::optional<QByteArray> base64(const QString& text, qsizetype size)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), Base64Url | QByteArray::AbortOnBase64DecodingErrors);
    // An invalid character, or a decoded length other than `size`, rejects the field; parse asks
    // for 32 bytes for the digest and 64 for the signature.
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

QByteArray Fields::head() const
{
    // A bare entry carrying only the ticket's figures, so the head is built by the same code that
    // hashed the journal entry.
    JournalEntry e;
    e.seq = seq;
    e.record = record;
    e.plate = plate;
    e.gross = gross;
    e.tare = tare;
    e.net = net;
    e.tareTime = tareTime;
    e.grossTime = grossTime;
    return e.head();
}

QString text(const JournalEntry& e)
{
    const QStringList fields{u"WJ1"_s,
                             e.keyId,
                             QString::number(e.seq),
                             QString::number(e.record),
                             escaped(e.plate),
                             e.gross,
                             e.tare,
                             e.net,
                             e.tareTime,
                             e.grossTime,
                             QString::fromLatin1(e.restDigest().toBase64(Base64Url)),
                             QString::fromLatin1(e.signature.toBase64(Base64Url))};
    return fields.join(u'|');
}

std::optional<Fields> parse(const QString& text)
{
    const QStringList parts = text.trimmed().split(u'|');
    // The line must have exactly twelve fields and start with "WJ1"; a raw '|' in the plate would
    // break this, which is why text escapes it.
    if (parts.size() != 12 || parts[0] != u"WJ1"_s)
        return std::nullopt;
    Fields f;
    bool seqOk = false, recordOk = false;
    f.keyId = parts[1];
    f.seq = parts[2].toLongLong(&seqOk);
    f.record = parts[3].toLongLong(&recordOk);
    f.plate = unescaped(parts[4]);
    f.gross = parts[5];
    f.tare = parts[6];
    f.net = parts[7];
    f.tareTime = parts[8];
    f.grossTime = parts[9];
    const auto digest = base64(parts[10], 32);
    const auto signature = base64(parts[11], 64);
    if (!seqOk || !recordOk || !digest || !signature)
        return std::nullopt;
    f.restDigest = *digest;
    f.signature = *signature;
    return f;
}

QString textFor(const QSqlDatabase& db, const Dialect& dialect, qlonglong record)
{
    std::optional<JournalEntry> entry = Journal::newestEntryOf(db, dialect, record);
    // A record whose newest entry removes it gets no seal.
    if (!entry || Journal::removesRecord(entry->event))
        return {};
    // The rest's digest covers the previous entry's signature.
    if (const auto previous = Journal::entry(db, entry->seq - 1))
        entry->prevSignature = previous->signature;
    return text(*entry);
}

Check verify(const QSqlDatabase& db, const JournalTrust::Anchor& anchor, const QString& ticketText)
{
    Check check;
    const std::optional<Fields> f = parse(ticketText);
    if (!f) {
        check.lines.append(u"磅单校验码格式不正确"_s);
        return check;
    }
    if (anchor.keyId.isEmpty()) {
        check.lines.append(u"没有站点公钥指纹（程序目录中的 %1 或 --key），无法确认签名出自本站点"_s.arg(
            KeyAnchor::FileName));
        return check;
    }
    // The trusted set is rebuilt from the anchor on every check, so a key that is merely stored in
    // the database is not enough.
    const QMap<QString, QByteArray> keys = JournalTrust::establish(db, anchor).trusted;
    if (!keys.contains(f->keyId)) {
        check.lines.append(u"密钥 %1 不是本站点可信的密钥"_s.arg(f->keyId));
        return check;
    }
    // The signature is checked against a hash rebuilt from the ticket alone, before the database
    // is read, so a good seal still proves what was signed after the database has changed.
    const QByteArray hash = JournalEncoding::hashOf(f->head(), f->restDigest);
    if (!SiteKey::verify(keys.value(f->keyId), hash, f->signature)) {
        check.lines.append(u"签名无效：磅单上的数据不是本站点签发的"_s);
        return check;
    }
    check.lines.append(u"签名有效（密钥 %1，第 %2 条日志）"_s.arg(f->keyId).arg(f->seq));
    bool holds = true;
    const std::optional<JournalEntry> entry = Journal::entry(db, f->seq);
    // A missing entry, or one whose stored hash differs from the ticket's, is reported, and the
    // figures are still compared.
    if (!entry || entry->hash != hash) {
        check.lines.append(u"数据库中的第 %1 条日志与磅单不符或已不存在"_s.arg(f->seq));
        holds = false;
    }
    const std::optional<QSqlRecord> row = RecordReader::byNumber(db, f->record);
    if (!row) {
        check.lines.append(u"数据库中已没有记录 %1"_s.arg(f->record));
        holds = false;
    } else {
        JournalEntry now;
        // Derives today's figures the same way the journal does, then compares them with the
        // ticket's as exact strings.
        now.content = contentOf(Dialect::of(db).columns(db, u"weight"_s), *row);
        now.takeFiguresFromContent();
        const QList<std::pair<QString, std::pair<QString, QString>>> figures{
            {u"车号"_s, {f->plate, now.plate}},
            {u"毛重"_s, {f->gross, now.gross}},
            {u"皮重"_s, {f->tare, now.tare}},
            {u"净重"_s, {f->net, now.net}},
            {u"皮重时间"_s, {f->tareTime, now.tareTime}},
            {u"毛重时间"_s, {f->grossTime, now.grossTime}}};
        for (const auto& [name, values] : figures)
            if (values.first != values.second) {
                check.lines.append(u"记录 %1 的“%2”磅单上为 %3，数据库中为 %4"_s.arg(f->record).arg(
                    name, values.first, values.second));
                holds = false;
            }
    }
    if (holds)
        check.lines.append(u"数据库中的记录 %1 与磅单一致"_s.arg(f->record));
    // A flagged weighing is told whatever else holds: a clean-looking ticket does not make it clean.
    for (const JournalEntry& e : Journal::entriesOf(db, f->record))
        if (e.event == Journal::Flagged)
            check.lines.append(
                u"记录 %1 保存时被标记为异常称重（第 %2 条日志）：%3"_s.arg(f->record).arg(e.seq).arg(
                    e.detail));
    // valid means the signature held and the database agrees. Flagged entries add lines but leave
    // it unchanged, and every early return leaves it false.
    check.valid = holds;
    return check;
}

} // namespace TicketSeal
