#pragma once

#include "core/data/Dialect.h"
#include "core/journal/JournalEntry.h"
#include "core/journal/SiteKey.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

struct TableDef;

/**
 * The weighing journal: an append-only chain of signed entries, one per event that makes, changes,
 * prints or removes weighing records (see JournalEntry for the encoding). Each entry is written in the
 * transaction of the change it records, so a change whose entry cannot be written is not made. On a
 * database server the table is locked for the append, so stations sharing one chain take turns and the
 * sequence has neither gaps nor forks.
 */
class Journal final
{
public:
    inline static const QString Table = QStringLiteral("Journal");

    // Events, as stored in the entries.
    inline static const QString FirstWeighing = QStringLiteral("一次称重");
    inline static const QString Completion = QStringLiteral("二次称重");
    inline static const QString OnePass = QStringLiteral("固定皮重称重");
    inline static const QString Edited = QStringLiteral("修改");
    inline static const QString Deleted = QStringLiteral("删除");
    inline static const QString Printed = QStringLiteral("打印磅单");
    inline static const QString Reprinted = QStringLiteral("补打磅单");
    inline static const QString BlackBoxLoad = QStringLiteral("黑匣子");
    inline static const QString Cleared = QStringLiteral("清除");
    inline static const QString Initialised = QStringLiteral("初始化");
    inline static const QString Restored = QStringLiteral("恢复数据");
    inline static const QString Rebuilt = QStringLiteral("重建称重表");
    inline static const QString Adopted = QStringLiteral("接管");
    inline static const QString Started = QStringLiteral("启动");
    inline static const QString NewKey = QStringLiteral("新密钥");
    inline static const QString RecordRestored = QStringLiteral("恢复记录");
    /** The cheat detectors flagged the weighing as it was saved; the detail names their findings. */
    inline static const QString Flagged = QStringLiteral("异常称重");

    inline static const QString MissingKeyMessage = QStringLiteral(
        "称重日志的站点密钥文件 Journal.key 缺失或与数据库不符，称重记录无法签名，保存和修改将被拒绝。"
        "请把原来的密钥文件放回程序目录，或由管理员在“数据管理”→“数据校验”中建立新的密钥。");

    /** The event takes the record out of the table. */
    static bool removesRecord(const QString& event)
    {
        return event == Deleted || event == Cleared || event == Initialised || event == Rebuilt;
    }

    /** The tables of the journal, for the catalogue. */
    static QList<TableDef> tables();
    static QStringList indexSql();
    /** An older folder: its records are sealed with one "adopted" entry each at the next start. */
    static void markAdoptionPending(const QSqlDatabase& db);
    /** `[Station] Name` of Option.ini; the host name when it is not set. */
    static QString stationName(const QString& iniPath);

    Journal(QString folder, QString station, Dialect dialect);

    /**
     * After the database opened: loads the key file. A database that knows no key yet (a new folder,
     * or the first start of an older one) gets a new key and key file. Seals the records of an older
     * folder. Throws DbError or FileError.
     */
    void open(const QSqlDatabase& db);
    bool hasKey() const { return m_key.has_value(); }
    /** Why no entry can be signed; empty when the key is ready. */
    QString keyProblem() const { return hasKey() ? QString() : MissingKeyMessage; }
    QString keyFile() const;
    QString station() const { return m_station; }
    const Dialect& dialect() const { return m_dialect; }
    /**
     * A new key replaces a missing one: a new key file, its public key, and a journal entry.
     * `alsoWrite` runs in the same transaction after the entry; when it throws, neither is stored.
     */
    void makeNewKey(const QSqlDatabase& db, const QString& operatorName,
                    const std::function<void()>& alsoWrite = {});

    /**
     * Appends the entry in the caller's transaction: number, time, station, key, links, hash and
     * signature are filled in. Throws DbError (no key, or the database's error).
     */
    JournalEntry append(const QSqlDatabase& db, JournalEntry entry) const;
    /** Called with every entry appended, in the same transaction (the push queue listens here). */
    using EntryHook = std::function<void(const QSqlDatabase&, const JournalEntry&)>;
    void setEntryHook(EntryHook hook) { m_entryHook = std::move(hook); }
    /** An entry holding the record's row as it is now. Throws DbError when the record does not exist. */
    JournalEntry recordChanged(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                               qlonglong record, const QString& detail = {},
                               const QByteArray& rawFrame = {}) const;
    /** An entry for a record that is gone; `content` holds its row as it was (recordContent). */
    JournalEntry recordGone(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                            qlonglong record, const QString& content, const QString& detail = {}) const;
    /**
     * One entry with its content for every record `where` selects (all when empty), before the caller
     * removes them.
     */
    void recordsGone(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                     const QString& where, const QVariantList& values, const QString& detail) const;
    /** One entry of `event` for every record, in record order; returns how many. */
    int sealAll(const QSqlDatabase& db, const QString& event, const QString& operatorName,
                const QString& detail = {}) const;
    /** One entry without a record, in a transaction of its own. */
    void note(const QSqlDatabase& db, const QString& event, const QString& operatorName,
              const QString& detail) const;

    /** The record's row as content; empty when the record does not exist. */
    QString recordContent(const QSqlDatabase& db, qlonglong record) const;
    /** The record's newest entry; nullopt when it has none. */
    static std::optional<JournalEntry> newestEntryOf(const QSqlDatabase& db, const Dialect& dialect,
                                                     qlonglong record);
    static std::optional<JournalEntry> entry(const QSqlDatabase& db, qlonglong seq);
    /** Every entry of the record, oldest first. */
    static QList<JournalEntry> entriesOf(const QSqlDatabase& db, qlonglong record);
    /** The columns of an entry as selected by readEntry(), in that order. */
    static QString entryColumns();
    static JournalEntry readEntry(const QSqlQuery& q, int first = 0);

private:
    QString m_folder;
    QString m_station;
    Dialect m_dialect;
    std::optional<SiteKey> m_key;
    EntryHook m_entryHook;
};

/** A record's row as content: the columns of `weight` in table order, values canonical. */
QString contentOf(const QList<ColumnInfo>& columns, const QSqlRecord& row);
