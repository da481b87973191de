/*
 * Keeps a hash-chained, signed journal of weighing events in the Journal table. `append` numbers
 * each entry after the newest one, chains it to that entry's hash and signature, and signs it with
 * the site key. After commit it advances a head file in the folder, so a later `open` can tell
 * when the database was rolled back or swapped. `open` consumes the "just created" flag left by
 * `markCreated` to register a key and possibly seal existing records. Otherwise it trusts the key
 * file only when the database stores the same public half, then anchors the key and checks the
 * head. The record methods compare a record's current content with its newest entry and refuse
 * changes made outside the program.
 */
#include "core/journal/Journal.h"

#include "core/data/Catalogue.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/RecordReader.h"
#include "core/data/Sql.h"
#include "core/journal/JournalFiles.h"
#include "core/journal/JournalTrust.h"
#include "core/journal/PagedRead.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlRecord>
#include <QSysInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString PendingTable = u"JournalPending"_s;

QString nowText()
{
    return Dialect::dateTimeText(QDateTime::currentDateTime());
}

ColumnDef textColumn(const QString& name)
{
    return {name, ColumnKind::Text, 0, {}, false};
}

/** An entry about a weighing record, its figures taken from the record's content. */
JournalEntry recordEntry(const QString& event, const QString& operatorName, qlonglong record,
                         const QString& content, const QString& detail, const QByteArray& rawFrame)
{
    JournalEntry entry;
    entry.event = event;
    entry.operatorName = operatorName;
    entry.record = record;
    entry.content = content;
    entry.detail = detail;
    entry.rawFrame = rawFrame;
    // The plate, weights and times are taken from the content, so each record entry carries them
    // in their own columns.
    entry.takeFiguresFromContent();
    return entry;
}

} // namespace

QList<TableDef> Journal::tables()
{
    // Nineteen columns: Seq, four text columns, RecordNo, then thirteen text columns. This order
    // matches the INSERT in append, entryColumns and readEntry's indices 0 to 18.
    TableDef journal{Table, Store::Weighing, {{u"Seq"_s, ColumnKind::Integer, 0, {}, false}}};
    for (const QString& name : {u"Time"_s, u"Station"_s, u"Operator"_s, u"Event"_s})
        journal.columns.append(textColumn(name));
    journal.columns.append({u"RecordNo"_s, ColumnKind::Integer, 0, {}, false});
    for (const QString& name :
         {u"Plate"_s, u"Gross"_s, u"Tare"_s, u"Net"_s, u"TareTime"_s, u"GrossTime"_s, u"RawFrame"_s,
          u"Content"_s, u"Detail"_s, u"KeyId"_s, u"PrevHash"_s, u"Hash"_s, u"Signature"_s})
        journal.columns.append(textColumn(name));
    TableDef keys{u"JournalKey"_s, Store::Weighing, {}};
    for (const QString& name : {u"KeyId"_s, u"PublicKey"_s, u"Station"_s, u"Created"_s})
        keys.columns.append(textColumn(name));
    TableDef pending{PendingTable, Store::Weighing, {textColumn(u"Task"_s)}};
    return {journal, keys, pending};
}

QStringList Journal::indexSql()
{
    // The unique sequence is the last guard against a fork: a second entry with the same number fails.
    return {u"CREATE UNIQUE INDEX IF NOT EXISTS ix_journal_seq ON Journal (Seq)"_s,
            u"CREATE INDEX IF NOT EXISTS ix_journal_record ON Journal (RecordNo, Seq)"_s};
}

namespace {

/** Connections on which this process's schema has just made the journal, and whether to adopt. */
QMutex createdMutex;
// Keyed by connection name. The value says whether open should seal the records already there.
QHash<QString, bool> createdOn;

// The entry is removed as it is read, so only the first open after creation sets the journal up.
// Later opens take the key-check path.
std::optional<bool> takeCreated(const QSqlDatabase& db)
{
    QMutexLocker lock(&createdMutex);
    const auto it = createdOn.constFind(db.connectionName());
    if (it == createdOn.constEnd())
        return std::nullopt;
    const bool adopt = *it;
    createdOn.erase(it);
    return adopt;
}

struct Newest
{
    qlonglong seq = 0;
    QByteArray hash;
};

// Hashes are stored as hex text and decoded back to bytes here. An empty journal gives nullopt.
std::optional<Newest> newestOf(const QSqlDatabase& db, const Dialect& dialect)
{
    QSqlQuery q = Sql::exec(db, dialect.limit(u"SELECT Seq, Hash FROM Journal ORDER BY Seq DESC"_s, 1));
    if (!q.next())
        return std::nullopt;
    return Newest{q.value(0).toLongLong(), QByteArray::fromHex(q.value(1).toString().toLatin1())};
}

} // namespace

void Journal::markCreated(const QSqlDatabase& db, bool adoptRecords)
{
    QMutexLocker lock(&createdMutex);
    createdOn.insert(db.connectionName(), adoptRecords);
}

QString Journal::stationName(const QString& iniPath)
{
    const QString name = IniFile(iniPath).readString(u"Station"_s, u"Name"_s, QString()).trimmed();
    // A blank Station/Name setting falls back to the machine's host name.
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

Journal::Journal(QString folder, QString station, Dialect dialect)
    : m_folder(std::move(folder)), m_station(std::move(station)), m_dialect(dialect)
{}

QString Journal::keyFile() const
{
    return QDir(m_folder).filePath(SiteKey::FileName);
}

// Clears the key and problems from any earlier open before deciding afresh. The order is: choose
// the key, anchor it, then check the head.
void Journal::open(const QSqlDatabase& db)
{
    m_key.reset();
    m_startProblems.clear();
    std::optional<SiteKey> key = SiteKey::load(keyFile());
    if (const std::optional<bool> adopt = takeCreated(db)) {
        setUpCreatedJournal(db, key, *adopt);
    } else if (key) {
        // Only the key the database already stores signs: a key file of another site, an old one, or a
        // key whose stored public half was replaced signs nothing here.
        const SiteKey::PublicKeys known = SiteKey::publicKeys(db);
        // `value` gives an empty result for an unregistered key id, so a key unknown to the
        // database never matches and is dropped.
        if (known.value(key->keyId()) != key->publicKey())
            key.reset();
    }
    // With no key, append refuses every entry with MissingKeyMessage.
    m_key = key;
    if (m_key) {
        anchorKey(db);
        if (SiteKey::readableByOthers(keyFile()))
            m_startProblems.append(
                u"密钥文件 %1 其他用户也能读取，别人复制它就能以本站点的名义签名。请只让运行称重程序的用户读取它（权限 0600）。"_s
                    .arg(QDir::toNativeSeparators(keyFile())));
    }
    checkHead(db);
}

void Journal::setUpCreatedJournal(const QSqlDatabase& db, std::optional<SiteKey>& key, bool adoptRecords)
{
    // A key is generated only when no key file exists at all. A file that exists but does not load
    // is left alone, and then nothing is registered.
    if (!key && !QFileInfo::exists(keyFile())) {
        key = SiteKey::generate();
        key->save(keyFile());
    }
    if (!key)
        return;
    // Registering the key and sealing the existing records share one transaction, so either both
    // happen or neither does.
    Sql::inTransaction(db, [&] {
        key->registerIn(db, m_station, nowText());
        if (!adoptRecords)
            return;
        // Set here because sealAll appends entries, and append refuses without a key.
        m_key = key;
        m_dialect.lockTableForWriting(db, Table);
        sealAll(db, Adopted, QString(), u"启用称重日志时已有的记录"_s);
    });
    // An anchor already there stays: a key file put in its place is not trusted by being registered.
    if (!KeyAnchor::load(m_folder))
        KeyAnchor::save(m_folder, key->publicKey());
}

void Journal::anchorKey(const QSqlDatabase& db) const
{
    if (KeyAnchor::load(m_folder))
        return;
    // A folder from before the anchor file: its key file's public half is anchored only when it is the
    // key the journal began with, so a key made later never anchors itself.
    const QString first =
        Sql::scalar(db, m_dialect.limit(u"SELECT KeyId FROM Journal ORDER BY Seq"_s, 1)).toString();
    // An empty result means the journal has no entries yet, so the present key is the one the
    // journal begins with.
    if (first.isEmpty() || first == m_key->keyId())
        KeyAnchor::save(m_folder, m_key->publicKey());
}

QString Journal::headProblem(const QSqlDatabase& db, const QString& folder)
{
    const std::optional<JournalHead::Head> head = JournalHead::load(folder);
    // No head file means there is nothing to compare against, and no problem.
    if (!head)
        return {};
    // If the head's entry still exists, only its hash is compared. A different hash means the
    // database is another copy.
    QSqlQuery q = Sql::exec(db, u"SELECT Hash FROM Journal WHERE Seq = ?"_s, {head->seq});
    if (q.next())
        return QByteArray::fromHex(q.value(0).toString().toLatin1()) == head->hash
                   ? QString()
                   : u"称重日志的第 %1 条与上次记录的不同：数据库可能被换成了别的副本"_s.arg(head->seq);
    // If the head's entry is missing, the journal is shorter. Example: head at 120 and newest at
    // 100 reports 20 entries fewer.
    const qlonglong newest = Sql::scalar(db, u"SELECT COALESCE(MAX(Seq), 0) FROM Journal"_s).toLongLong();
    return u"日志比上次记录的少 %1 条（上次记录到第 %2 条，数据库中最后一条为第 %3 条）：数据库可能被回退或换成了旧的备份"_s
        .arg(head->seq - newest)
        .arg(head->seq)
        .arg(newest);
}

void Journal::checkHead(const QSqlDatabase& db)
{
    const QString problem = headProblem(db, m_folder);
    // While held, append leaves the head file alone, so the recorded head remains evidence until
    // acceptHead.
    m_headHeld = !problem.isEmpty();
    if (m_headHeld)
        m_startProblems.append(problem);
    else if (const std::optional<Newest> newest = newestOf(db, m_dialect))
        JournalHead::advance(m_folder, {newest->seq, newest->hash});
}

// Accepts the database as it now is. The head is saved from the newest entry, even when the
// recorded head was further ahead.
void Journal::acceptHead(const QSqlDatabase& db)
{
    m_headHeld = false;
    if (const std::optional<Newest> newest = newestOf(db, m_dialect))
        JournalHead::save(m_folder, {newest->seq, newest->hash});
}

QString Journal::anchoredFingerprint(const QString& folder)
{
    // The fingerprint of the anchored public key, not of the loaded key. It is empty when the
    // folder has no anchor.
    const std::optional<QByteArray> anchored = KeyAnchor::load(folder);
    return anchored ? SiteKey::shownFingerprint(SiteKey::fingerprint(*anchored)) : QString();
}

QString Journal::fingerprint() const
{
    return m_key ? SiteKey::shownFingerprint(m_key->keyId()) : QString();
}

void Journal::refuseChange(qlonglong record, const QStringList& fields) const
{
    // An empty field list is shown as "no journal", which is the case when the newest entry
    // removed the record.
    throw DbError(u"记录%1已在程序之外被改动（%2），请先在数据校验中处理"_s.arg(record).arg(
        fields.isEmpty() ? u"没有日志"_s : u"字段"_s + fields.join(u'、')));
}

void Journal::refuseIfChangedOutside(const QSqlDatabase& db, qlonglong record, const RecordFields& before,
                                     const QStringList& mayChange) const
{
    // Under the journal's lock: another station's completion is then seen whole, its row with its entry.
    m_dialect.lockTableForWriting(db, Table);
    const QString content = recordContent(db, record);
    if (content.isEmpty())
        return; // gone: the caller's own statement finds that out
    // A record without any entry (made before the journal, or inserted outside the program) is written
    // to: the verification names it by its first entry, which is not one that makes a record.
    const std::optional<JournalEntry> newest = newestEntryOf(db, m_dialect, record);
    if (!newest)
        return;
    // A record whose newest entry removes it should not exist, so its presence is refused.
    if (removesRecord(newest->event))
        refuseChange(record, {});
    RecordFields now = JournalEncoding::decodeContent(content);
    // The caller's own changes are put back to their old values, so only changes it did not
    // announce remain. Example: an edit of Gross from 10 to 12 passes Gross=10 in `before`. `now`
    // is compared with Gross 10, and only other differences refuse. Field names match regardless
    // of case.
    for (auto& [name, value] : now)
        for (const auto& [changedName, changedFrom] : before)
            if (changedName.compare(name, Qt::CaseInsensitive) == 0)
                value = changedFrom;
    QStringList changed =
        JournalEncoding::changedFields(JournalEncoding::decodeContent(newest->content), now);
    // Fields the event itself changes, such as the reprint count, are not counted.
    for (const QString& field : mayChange)
        changed.removeAll(field);
    if (!changed.isEmpty())
        refuseChange(record, changed);
}

void Journal::makeNewKey(const QSqlDatabase& db, const QString& operatorName,
                         const std::function<void()>& alsoWrite)
{
    // A key still at hand signs the new one in: the verification then trusts the new key. Without it
    // the new key introduces itself, and every later verification says so.
    const std::optional<SiteKey> endorser = m_key;
    // The old key file is moved aside under a time-stamped name, so it is kept rather than
    // overwritten.
    if (QFileInfo::exists(keyFile())) {
        const QString aside =
            keyFile() + u".old-"_s + QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s);
        if (!QFile::rename(keyFile(), aside))
            throw FileError(u"无法移走原来的密钥文件 %1"_s.arg(keyFile()));
    }
    const SiteKey key = SiteKey::generate();
    key.save(keyFile());
    // During the transaction the old key, if any, signs the NewKey entry. Without one, the new key
    // signs its own introduction.
    m_key = endorser ? endorser : key;
    try {
        Sql::inTransaction(db, [&] {
            key.registerIn(db, m_station, nowText());
            JournalEntry entry;
            entry.event = NewKey;
            entry.operatorName = operatorName;
            entry.content = JournalTrust::newKeyContent(key.publicKey());
            entry.detail =
                endorser
                    ? u"由密钥 %1 签署引入新的密钥 %2"_s.arg(endorser->keyId(), key.keyId())
                    : u"原来的密钥文件缺失或不符，建立了新的密钥 %1，它未经原来的密钥签署"_s.arg(key.keyId());
            append(db, entry);
            if (alsoWrite)
                alsoWrite();
        });
    } catch (...) {
        // On failure the journal goes back to signing with the old key, and the error is rethrown.
        m_key = endorser;
        throw;
    }
    // From here on, entries are signed by the new key.
    m_key = key;
}

JournalEntry Journal::append(const QSqlDatabase& db, JournalEntry entry) const
{
    if (!m_key)
        throw DbError(MissingKeyMessage);
    // The lock is taken before reading the newest entry, so two writers cannot take the same next
    // Seq. The unique index catches any that do.
    m_dialect.lockTableForWriting(db, Table);
    {
        QSqlQuery last = Sql::exec(
            db, m_dialect.limit(u"SELECT Seq, Hash, Signature FROM Journal ORDER BY Seq DESC"_s, 1));
        if (last.next()) {
            // Example: newest Seq 41 gives 42, chained to entry 41's hash and signature. An empty
            // journal starts at 1 with no previous hash.
            entry.seq = last.value(0).toLongLong() + 1;
            entry.prevHash = QByteArray::fromHex(last.value(1).toString().toLatin1());
            entry.prevSignature = QByteArray::fromHex(last.value(2).toString().toLatin1());
        } else {
            entry.seq = 1;
        }
    }
    // A time the caller set is kept. Otherwise the entry gets the current time.
    if (entry.time.isEmpty())
        entry.time = nowText();
    entry.station = m_station;
    entry.keyId = m_key->keyId();
    // Hashed after the Seq, chain links, station and key id are filled in, so the hash covers
    // them. The signature covers the hash.
    entry.hash = entry.computeHash();
    entry.signature = m_key->sign(entry.hash);
    Sql::exec(db,
              u"INSERT INTO Journal (Seq, Time, Station, Operator, Event, RecordNo, Plate, Gross, Tare, Net, "
              "TareTime, GrossTime, RawFrame, Content, Detail, KeyId, PrevHash, Hash, Signature) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
              {entry.seq, entry.time, entry.station, entry.operatorName, entry.event,
               entry.record ? QVariant(entry.record) : QVariant(QMetaType(QMetaType::LongLong)), entry.plate,
               entry.gross, entry.tare, entry.net, entry.tareTime, entry.grossTime,
               QString::fromLatin1(entry.rawFrame.toHex()), entry.content, entry.detail, entry.keyId,
               QString::fromLatin1(entry.prevHash.toHex()), QString::fromLatin1(entry.hash.toHex()),
               QString::fromLatin1(entry.signature.toHex())});
    if (m_entryHook)
        m_entryHook(db, entry);
    // The head file moves only after the commit, so a rolled-back append never advances it. It
    // does not move at all while the head is held.
    if (!m_headHeld)
        Sql::afterCommit(db, [folder = m_folder, head = JournalHead::Head{entry.seq, entry.hash}] {
            JournalHead::advance(folder, head);
        });
    return entry;
}

// Pairs columns with row values by position, stopping at the shorter of the two. Each value is put
// in canonical form before encoding.
QString contentOf(const QList<ColumnInfo>& columns, const QSqlRecord& row)
{
    RecordFields fields;
    fields.reserve(columns.size());
    for (int i = 0; i < columns.size() && i < row.count(); ++i)
        fields.append({columns[i].name, JournalEncoding::canonicalValue(columns[i].kind, row.value(i))});
    return JournalEncoding::encodeContent(fields);
}

QString Journal::recordContent(const QSqlDatabase& db, qlonglong record) const
{
    const QList<ColumnInfo> columns = m_dialect.columns(db, u"weight"_s);
    const std::optional<QSqlRecord> row = RecordReader::byNumber(db, record);
    // Empty when no record has this number. Callers treat that as the record being gone.
    return row ? contentOf(columns, *row) : QString();
}

JournalEntry Journal::recordChanged(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                                    qlonglong record, const QString& detail, const QByteArray& rawFrame) const
{
    const QString content = recordContent(db, record);
    if (content.isEmpty())
        throw DbError(u"没有找到编号为 %1 的称重记录，称重日志无法记录"_s.arg(record));
    // What the event may have changed since the record's newest entry; anything else was changed outside.
    if (event == Edited)
        refuseIfChangedOutside(db, record, JournalEncoding::decodeContent(detail));
    else if (event == Reprinted)
        refuseIfChangedOutside(db, record, {}, {ReprintCountField});
    else if (event != FirstWeighing && event != OnePass && event != Completion && event != RecordRestored)
        refuseIfChangedOutside(db, record);
    return append(db, recordEntry(event, operatorName, record, content, detail, rawFrame));
}

JournalEntry Journal::recordGone(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                                 qlonglong record, const QString& content, const QString& detail) const
{
    // A record with no entry is journaled as gone without comparison. Otherwise a prior removal,
    // or content that differs from the newest entry, refuses.
    const std::optional<JournalEntry> newest = newestEntryOf(db, m_dialect, record);
    if (!newest)
        return append(db, recordEntry(event, operatorName, record, content, detail, {}));
    if (removesRecord(newest->event))
        refuseChange(record, {});
    if (const QStringList changed = JournalEncoding::changedFields(
            JournalEncoding::decodeContent(newest->content), JournalEncoding::decodeContent(content));
        !changed.isEmpty())
        refuseChange(record, changed);
    return append(db, recordEntry(event, operatorName, record, content, detail, {}));
}

void Journal::recordsGone(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                          const QString& where, const QVariantList& values, const QString& detail) const
{
    const QList<ColumnInfo> columns = m_dialect.columns(db, u"weight"_s);
    QSqlQuery doomed(db);
    // `where` is inserted into the statement as text, and `values` are bound to it. An empty
    // `where` selects every record.
    Sql::execOn(
        doomed,
        u"SELECT * FROM weight %1 ORDER BY 编号"_s.arg(where.isEmpty() ? QString() : u"WHERE "_s + where),
        values);
    // One gone entry per matching record, in order of 编号.
    while (doomed.next())
        recordGone(db, event, operatorName, doomed.value(u"编号"_s).toLongLong(),
                   contentOf(columns, doomed.record()), detail);
}

int Journal::sealAll(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                     const QString& detail) const
{
    // A folder without a weight table has nothing to seal, and 0 is returned.
    if (!m_dialect.tableExists(db, u"weight"_s))
        return 0;
    const QList<ColumnInfo> columns = m_dialect.columns(db, u"weight"_s);
    int count = 0;
    // Page by page: an older folder of millions of records is sealed in the memory of one page.
    PagedRead::readInPages(db, u"SELECT * FROM weight %1"_s, u"编号"_s, [&](const QSqlQuery& rows) {
        JournalEntry entry;
        entry.event = event;
        entry.operatorName = operatorName;
        entry.record = rows.value(u"编号"_s).toLongLong();
        entry.content = contentOf(columns, rows.record());
        entry.detail = detail;
        entry.takeFiguresFromContent();
        append(db, entry);
        ++count;
    });
    return count;
}

void Journal::note(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                   const QString& detail) const
{
    JournalEntry entry;
    entry.event = event;
    entry.operatorName = operatorName;
    entry.detail = detail;
    // The note is appended in its own transaction.
    Sql::inTransaction(db, [&] { append(db, entry); });
}

QString Journal::entryColumns()
{
    return u"Seq, Time, Station, Operator, Event, RecordNo, Plate, Gross, Tare, Net, TareTime, GrossTime, "
           "RawFrame, Content, Detail, KeyId, PrevHash, Hash, Signature"_s;
}

// `first` is the column where the entry's fields start in the query. The offsets follow
// entryColumns. A NULL RecordNo reads as 0.
JournalEntry Journal::readEntry(const QSqlQuery& q, int first)
{
    auto text = [&](int i) { return q.value(first + i).toString(); };
    auto hex = [&](int i) { return QByteArray::fromHex(q.value(first + i).toString().toLatin1()); };
    JournalEntry e;
    e.seq = q.value(first).toLongLong();
    e.time = text(1);
    e.station = text(2);
    e.operatorName = text(3);
    e.event = text(4);
    e.record = q.value(first + 5).toLongLong();
    e.plate = text(6);
    e.gross = text(7);
    e.tare = text(8);
    e.net = text(9);
    e.tareTime = text(10);
    e.grossTime = text(11);
    e.rawFrame = hex(12);
    e.content = text(13);
    e.detail = text(14);
    e.keyId = text(15);
    e.prevHash = hex(16);
    e.hash = hex(17);
    e.signature = hex(18);
    return e;
}

std::optional<JournalEntry> Journal::newestEntryOf(const QSqlDatabase& db, const Dialect& dialect,
                                                   qlonglong record)
{
    // The highest Seq for the record is its newest entry.
    QSqlQuery q = Sql::exec(
        db,
        dialect.limit(u"SELECT %1 FROM Journal WHERE RecordNo = ? ORDER BY Seq DESC"_s.arg(entryColumns()),
                      1),
        {record});
    if (!q.next())
        return std::nullopt;
    return readEntry(q);
}

QList<JournalEntry> Journal::entriesOf(const QSqlDatabase& db, qlonglong record)
{
    // All of the record's entries, oldest first.
    QSqlQuery q = Sql::exec(
        db, u"SELECT %1 FROM Journal WHERE RecordNo = ? ORDER BY Seq"_s.arg(entryColumns()), {record});
    QList<JournalEntry> entries;
    while (q.next())
        entries.append(readEntry(q));
    return entries;
}

std::optional<JournalEntry> Journal::entry(const QSqlDatabase& db, qlonglong seq)
{
    QSqlQuery q = Sql::exec(db, u"SELECT %1 FROM Journal WHERE Seq = ?"_s.arg(entryColumns()), {seq});
    if (!q.next())
        return std::nullopt;
    return readEntry(q);
}
