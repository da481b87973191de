#include "core/journal/Journal.h"

#include "core/data/Catalogue.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/RecordReader.h"
#include "core/data/Sql.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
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
    entry.takeFiguresFromContent();
    return entry;
}

} // namespace

QList<TableDef> Journal::tables()
{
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

void Journal::markAdoptionPending(const QSqlDatabase& db)
{
    Sql::exec(db, u"INSERT INTO JournalPending (Task) VALUES (?)"_s, {Adopted});
}

QString Journal::stationName(const QString& iniPath)
{
    const QString name = IniFile(iniPath).readString(u"Station"_s, u"Name"_s, QString()).trimmed();
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

Journal::Journal(QString folder, QString station, Dialect dialect)
    : m_folder(std::move(folder)), m_station(std::move(station)), m_dialect(dialect)
{}

QString Journal::keyFile() const
{
    return QDir(m_folder).filePath(SiteKey::FileName);
}

void Journal::open(const QSqlDatabase& db)
{
    m_key.reset();
    const SiteKey::PublicKeys known = SiteKey::publicKeys(db);
    std::optional<SiteKey> key = SiteKey::load(keyFile());
    // Only a database without any entry gets a key of its own: one whose keys were removed keeps
    // failing its verification instead of being signed anew.
    const bool fresh = known.isEmpty() && Sql::scalar(db, u"SELECT count(*) FROM Journal"_s).toInt() == 0;
    if (!key && fresh && !QFileInfo::exists(keyFile())) {
        key = SiteKey::generate();
        key->save(keyFile());
        Sql::inTransaction(db, [&] { key->registerIn(db, m_station, nowText()); });
    } else if (key && known.isEmpty()) {
        Sql::inTransaction(db, [&] { key->registerIn(db, m_station, nowText()); });
    } else if (key && !known.contains(key->keyId())) {
        // A key file of another site (or an old one) signs nothing here.
        key.reset();
    }
    m_key = key;
    if (m_key && Sql::scalar(db, u"SELECT count(*) FROM JournalPending"_s).toInt() > 0) {
        Sql::inTransaction(db, [&] {
            m_dialect.lockTableForWriting(db, Table);
            // Another station may have sealed them meanwhile.
            if (Sql::exec(db, u"DELETE FROM JournalPending"_s).numRowsAffected() > 0)
                sealAll(db, Adopted, QString(), u"启用称重日志时已有的记录"_s);
        });
    }
}

void Journal::makeNewKey(const QSqlDatabase& db, const QString& operatorName,
                         const std::function<void()>& alsoWrite)
{
    if (QFileInfo::exists(keyFile())) {
        const QString aside =
            keyFile() + u".old-"_s + QDateTime::currentDateTime().toString(u"yyyyMMddHHmmss"_s);
        if (!QFile::rename(keyFile(), aside))
            throw FileError(u"无法移走原来的密钥文件 %1"_s.arg(keyFile()));
    }
    const SiteKey key = SiteKey::generate();
    key.save(keyFile());
    m_key = key;
    Sql::inTransaction(db, [&] {
        key.registerIn(db, m_station, nowText());
        JournalEntry entry;
        entry.event = NewKey;
        entry.operatorName = operatorName;
        entry.detail = u"原来的密钥文件缺失或不符，建立了新的密钥 %1"_s.arg(key.keyId());
        append(db, entry);
        if (alsoWrite)
            alsoWrite();
    });
}

JournalEntry Journal::append(const QSqlDatabase& db, JournalEntry entry) const
{
    if (!m_key)
        throw DbError(MissingKeyMessage);
    m_dialect.lockTableForWriting(db, Table);
    {
        QSqlQuery last = Sql::exec(
            db, m_dialect.limit(u"SELECT Seq, Hash, Signature FROM Journal ORDER BY Seq DESC"_s, 1));
        if (last.next()) {
            entry.seq = last.value(0).toLongLong() + 1;
            entry.prevHash = QByteArray::fromHex(last.value(1).toString().toLatin1());
            entry.prevSignature = QByteArray::fromHex(last.value(2).toString().toLatin1());
        } else {
            entry.seq = 1;
        }
    }
    if (entry.time.isEmpty())
        entry.time = nowText();
    entry.station = m_station;
    entry.keyId = m_key->keyId();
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
    return entry;
}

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
    return row ? contentOf(columns, *row) : QString();
}

JournalEntry Journal::recordChanged(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                                    qlonglong record, const QString& detail, const QByteArray& rawFrame) const
{
    const QString content = recordContent(db, record);
    if (content.isEmpty())
        throw DbError(u"没有找到编号为 %1 的称重记录，称重日志无法记录"_s.arg(record));
    return append(db, recordEntry(event, operatorName, record, content, detail, rawFrame));
}

JournalEntry Journal::recordGone(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                                 qlonglong record, const QString& content, const QString& detail) const
{
    return append(db, recordEntry(event, operatorName, record, content, detail, {}));
}

void Journal::recordsGone(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                          const QString& where, const QVariantList& values, const QString& detail) const
{
    const QList<ColumnInfo> columns = m_dialect.columns(db, u"weight"_s);
    QSqlQuery doomed(db);
    Sql::execOn(
        doomed,
        u"SELECT * FROM weight %1 ORDER BY 编号"_s.arg(where.isEmpty() ? QString() : u"WHERE "_s + where),
        values);
    while (doomed.next())
        recordGone(db, event, operatorName, doomed.value(u"编号"_s).toLongLong(),
                   contentOf(columns, doomed.record()), detail);
}

int Journal::sealAll(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                     const QString& detail) const
{
    if (!m_dialect.tableExists(db, u"weight"_s))
        return 0;
    const QList<ColumnInfo> columns = m_dialect.columns(db, u"weight"_s);
    QSqlQuery rows(db);
    Sql::execOn(rows, u"SELECT * FROM weight ORDER BY 编号"_s);
    int count = 0;
    while (rows.next()) {
        JournalEntry entry;
        entry.event = event;
        entry.operatorName = operatorName;
        entry.record = rows.value(u"编号"_s).toLongLong();
        entry.content = contentOf(columns, rows.record());
        entry.detail = detail;
        entry.takeFiguresFromContent();
        append(db, entry);
        ++count;
    }
    return count;
}

void Journal::note(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                   const QString& detail) const
{
    JournalEntry entry;
    entry.event = event;
    entry.operatorName = operatorName;
    entry.detail = detail;
    Sql::inTransaction(db, [&] { append(db, entry); });
}

QString Journal::entryColumns()
{
    return u"Seq, Time, Station, Operator, Event, RecordNo, Plate, Gross, Tare, Net, TareTime, GrossTime, "
           "RawFrame, Content, Detail, KeyId, PrevHash, Hash, Signature"_s;
}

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
