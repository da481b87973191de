#include "core/journal/JournalCheck.h"

#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/journal/SiteKey.h"

#include <QSet>
#include <QSqlRecord>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

QString JournalReport::summary() const
{
    return u"校验完成：%1 条日志，%2 条记录，%3 处问题"_s.arg(entries).arg(records).arg(findings.size());
}

namespace JournalCheck {

namespace {

/** A record's state after its newest entry. */
struct RecordState
{
    qlonglong seq = 0;
    QString time;
    QByteArray digest;
    bool gone = false;
};

struct PendingSignature
{
    qlonglong seq;
    qlonglong record;
    QString time;
    QByteArray publicKey;
    QByteArray hash;
    QByteArray signature;
};

/** Checks the signatures on every core; returns the positions of those that fail. */
QList<size_t> badSignatures(const std::vector<PendingSignature>& batch)
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<char> bad(batch.size(), 0);
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < batch.size(); i = next++)
            bad[i] = !SiteKey::verify(batch[i].publicKey, batch[i].hash, batch[i].signature);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    QList<size_t> result;
    for (size_t i = 0; i < batch.size(); ++i)
        if (bad[i])
            result.append(i);
    return result;
}

QString shown(const QString& value)
{
    return value.isEmpty() ? u"（空）"_s : value;
}

/** The fields whose values differ between the entry's content and the row now. */
QStringList differences(const QString& recorded, const QString& now)
{
    const RecordFields before = JournalEncoding::decodeContent(recorded);
    const RecordFields after = JournalEncoding::decodeContent(now);
    QStringList result;
    for (const auto& [name, value] : after) {
        bool known = false;
        for (const auto& [n, v] : before)
            if (n == name) {
                known = true;
                if (v != value)
                    result.append(u"“%1”日志中为 %2，数据库中为 %3"_s.arg(name, shown(v), shown(value)));
            }
        if (!known && !value.isEmpty())
            result.append(u"“%1”日志中没有，数据库中为 %2"_s.arg(name, value));
    }
    return result;
}

class Walk
{
public:
    Walk(const QSqlDatabase& db, const Dialect& dialect, const Range& range)
        : m_db(db), m_dialect(dialect), m_range(range), m_keys(SiteKey::publicKeys(db))
    {}

    JournalReport run()
    {
        walkChain();
        compareRecords();
        return std::move(m_report);
    }

private:
    void find(const QString& time, qlonglong record, const QString& text)
    {
        if (m_range.contains(time))
            m_report.findings.append({record, text});
    }

    void walkChain()
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(Sql::mayReadForwardOnly(m_db));
        Sql::execOn(q, u"SELECT %1 FROM Journal ORDER BY Seq"_s.arg(Journal::entryColumns()));
        qlonglong expected = 1;
        QByteArray prevHash, prevSignature;
        QString prevKey;
        bool adoptionNoted = false;
        while (q.next()) {
            JournalEntry e = Journal::readEntry(q);
            ++m_report.entries;
            if (e.seq > expected)
                find(e.time, 0,
                     e.seq == expected + 1 ? u"缺少第 %1 条日志"_s.arg(expected)
                                           : u"缺少第 %1 至 %2 条日志"_s.arg(expected).arg(e.seq - 1));
            if (e.seq != expected || e.prevHash != prevHash)
                find(e.time, e.record, u"第 %1 条日志与前一条的链接断开"_s.arg(e.seq));
            e.prevSignature = prevSignature;
            const QByteArray computed = e.computeHash();
            if (computed != e.hash)
                find(e.time, e.record, u"第 %1 条日志（%2）的内容被改动"_s.arg(e.seq).arg(e.event));
            checkSignature(e, computed);
            if (e.keyId != prevKey && !prevKey.isEmpty())
                m_report.notes.append(u"说明：自第 %1 条日志起使用密钥 %2（%3）"_s.arg(e.seq).arg(e.keyId, e.event));
            if (e.event == Journal::Adopted && !adoptionNoted) {
                adoptionNoted = true;
                m_report.notes.append(
                    u"说明：第 %1 条日志起接管了启用称重日志前已有的记录，这些记录此前的修改历史无法得知"_s.arg(e.seq));
            }
            follow(e);
            expected = e.seq + 1;
            prevHash = e.hash;
            prevSignature = e.signature;
            prevKey = e.keyId;
        }
        flushSignatures();
        if (m_report.entries > 0)
            m_report.notes.prepend(u"说明：日志共 %1 条，最后一条为第 %2 条，哈希 %3"_s.arg(m_report.entries)
                                       .arg(expected - 1)
                                       .arg(QString::fromLatin1(prevHash.toHex().left(16))));
    }

    void checkSignature(const JournalEntry& e, const QByteArray& computed)
    {
        const auto key = m_keys.constFind(e.keyId);
        if (key == m_keys.constEnd()) {
            find(e.time, e.record, u"第 %1 条日志的签名密钥 %2 不在数据库中"_s.arg(e.seq).arg(e.keyId));
            return;
        }
        m_pending.push_back({e.seq, e.record, e.time, *key, computed, e.signature});
        if (m_pending.size() >= 50000)
            flushSignatures();
    }

    void flushSignatures()
    {
        for (const size_t i : badSignatures(m_pending))
            find(m_pending[i].time, m_pending[i].record, u"第 %1 条日志的签名无效"_s.arg(m_pending[i].seq));
        m_pending.clear();
    }

    void follow(const JournalEntry& e)
    {
        if (!e.record)
            return;
        RecordState& state = m_states[e.record];
        state.seq = e.seq;
        state.time = e.time;
        state.gone = Journal::removesRecord(e.event);
        state.digest = state.gone ? QByteArray() : JournalEncoding::sha256(e.content.toUtf8());
    }

    void compareRecords()
    {
        const QList<ColumnInfo> columns = m_dialect.columns(m_db, u"weight"_s);
        QSqlQuery q(m_db);
        q.setForwardOnly(Sql::mayReadForwardOnly(m_db));
        Sql::execOn(q, u"SELECT * FROM weight ORDER BY 编号"_s);
        const int keyField = q.record().indexOf(u"编号"_s);
        const int tareTimeField = q.record().indexOf(u"皮重时间"_s);
        QSet<qlonglong> seen;
        while (q.next()) {
            ++m_report.records;
            const qlonglong number = q.value(keyField).toLongLong();
            seen.insert(number);
            const QString content = contentOf(columns, q.record());
            const auto state = m_states.constFind(number);
            if (state == m_states.constEnd()) {
                const QString time =
                    tareTimeField >= 0 ? JournalEncoding::canonicalValue(ColumnKind::DateTime, q.value(tareTimeField))
                                       : QString();
                find(time, number, u"记录 %1 没有任何日志（在程序之外插入）"_s.arg(number));
            } else if (state->gone) {
                find(state->time, number,
                     u"记录 %1 已于第 %2 条日志删除，却仍在数据库中（在程序之外插入）"_s.arg(number).arg(state->seq));
            } else if (JournalEncoding::sha256(content.toUtf8()) != state->digest) {
                const auto entry = Journal::entry(m_db, state->seq);
                const QStringList changed = entry ? differences(entry->content, content) : QStringList();
                for (const QString& change : changed)
                    find(state->time, number, u"记录 %1 在程序之外被修改：%2"_s.arg(number).arg(change));
                if (changed.isEmpty())
                    find(state->time, number, u"记录 %1 在程序之外被修改"_s.arg(number));
            }
        }
        for (auto it = m_states.constBegin(); it != m_states.constEnd(); ++it)
            if (!it->gone && !seen.contains(it.key()))
                find(it->time, it.key(), u"记录 %1 在程序之外被删除（最后一条日志为第 %2 条）"_s.arg(it.key()).arg(it->seq));
    }

    const QSqlDatabase& m_db;
    const Dialect& m_dialect;
    Range m_range;
    SiteKey::PublicKeys m_keys;
    JournalReport m_report;
    QHash<qlonglong, RecordState> m_states;
    std::vector<PendingSignature> m_pending;
};

} // namespace

JournalReport verify(const QSqlDatabase& db, const Dialect& dialect, const Range& range)
{
    return Walk(db, dialect, range).run();
}

QHash<qlonglong, QString> recordProblems(const QSqlDatabase& db, const Dialect& dialect,
                                         const QList<qlonglong>& records)
{
    const SiteKey::PublicKeys keys = SiteKey::publicKeys(db);
    const QList<ColumnInfo> columns = dialect.columns(db, u"weight"_s);
    QHash<qlonglong, QString> problems;
    for (const qlonglong number : records) {
        QSqlQuery row = Sql::exec(db, u"SELECT * FROM weight WHERE 编号 = ?"_s, {number});
        if (!row.next())
            continue;
        const auto entry = Journal::newestEntryOf(db, dialect, number);
        if (!entry) {
            problems.insert(number, u"没有任何日志（在程序之外插入）"_s);
            continue;
        }
        JournalEntry e = *entry;
        if (Journal::removesRecord(e.event)) {
            problems.insert(number, u"已于第 %1 条日志删除，却仍在数据库中"_s.arg(e.seq));
            continue;
        }
        if (const auto previous = Journal::entry(db, e.seq - 1))
            e.prevSignature = previous->signature;
        const QByteArray hash = e.computeHash();
        if (hash != e.hash || !SiteKey::verify(keys.value(e.keyId), hash, e.signature)) {
            problems.insert(number, u"第 %1 条日志被改动或签名无效"_s.arg(e.seq));
            continue;
        }
        const QStringList changed = differences(e.content, contentOf(columns, row.record()));
        if (!changed.isEmpty())
            problems.insert(number, u"在程序之外被修改：\n"_s + changed.join(u'\n'));
    }
    return problems;
}

} // namespace JournalCheck
