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
    /** The field a reprint counts up: the only one a reprint changes. */
    inline static const QString ReprintCountField = QStringLiteral("补打次数");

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
    /**
     * The schema has just made the journal's tables on this connection: the next open() on it makes or
     * registers the site key and, for an older folder (`adoptRecords`), seals the records it holds with
     * one "adopted" entry each. Only this process's own upgrade can ask for that; nothing stored in the
     * database can.
     */
    static void markCreated(const QSqlDatabase& db, bool adoptRecords);
    /** `[Station] Name` of Option.ini; the host name when it is not set. */
    static QString stationName(const QString& iniPath);

    Journal(QString folder, QString station, Dialect dialect);

    /**
     * After the database opened: loads the key file, which signs only when it is intact and its public
     * key is the one the database stores. A journal the schema has just made (markCreated) gets a new
     * key and key file, its public key anchored in Journal.pub, and an older folder's records sealed.
     * Compares the database with the head file: a database behind it is reported (startProblems) and
     * the head file is then left as it is. Throws DbError or FileError.
     */
    void open(const QSqlDatabase& db);
    bool hasKey() const { return m_key.has_value(); }
    /** What the station should say at start: a key file readable by others, a database rolled back. */
    QStringList startProblems() const { return m_startProblems; }
    /** The fingerprint of the signing key in groups of four; empty without a key. */
    QString fingerprint() const;
    /** The fingerprint of the site key anchored in the folder's Journal.pub, in groups of four; empty
     * when the folder has none. */
    static QString anchoredFingerprint(const QString& folder);
    /**
     * Why the database is behind the head file this folder's programs wrote (`Journal.head`): fewer
     * entries, or another entry under the same number. Empty when it is not (or there is no head file).
     */
    static QString headProblem(const QSqlDatabase& db, const QString& folder);
    /** After a restore, which puts the database back on purpose: the head file follows the database. */
    void acceptHead(const QSqlDatabase& db);
    /**
     * Refuses (DbError) a journaled write to a record whose row is no longer what its newest entry holds,
     * so that a change made outside the program is never sealed by the program. `before` are values
     * the caller has just changed (an edit), taken as the row held them.
     */
    void refuseIfChangedOutside(const QSqlDatabase& db, qlonglong record, const RecordFields& before = {},
                                const QStringList& mayChange = {}) const;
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
    void setUpCreatedJournal(const QSqlDatabase& db, std::optional<SiteKey>& key, bool adoptRecords);
    void anchorKey(const QSqlDatabase& db) const;
    void checkHead(const QSqlDatabase& db);
    void refuseChange(qlonglong record, const QStringList& fields) const;

    QString m_folder;
    QString m_station;
    Dialect m_dialect;
    std::optional<SiteKey> m_key;
    EntryHook m_entryHook;
    QStringList m_startProblems;
    /** The database is behind the head file: the file keeps what it knew. */
    bool m_headHeld = false;
};

/** A record's row as content: the columns of `weight` in table order, values canonical. */
QString contentOf(const QList<ColumnInfo>& columns, const QSqlRecord& row);
