#include "core/journal/JournalCheck.h"

#include "core/data/Errors.h"
#include "core/data/RecordReader.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/journal/SiteKey.h"

#include <QSqlRecord>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

QString JournalReport::summary() const
{
    return u"校验完成：%1 条日志，%2 条记录，%3 处问题"_s.arg(entries).arg(records).arg(findings.size());
}

namespace JournalCheck {

namespace {

using Digest = std::array<unsigned char, 32>;

/**
 * A digest (BLAKE2b-256, a third of SHA-256's time here) over the fields of a record that hold a value,
 * each as ns(name) ns(value) in table order. A column added to the table after an entry was written
 * holds no value in the older records, so it changes nothing; a value changed, added or removed does.
 */
class ContentDigest
{
public:
    ContentDigest() { crypto_generichash_init(&m_state, nullptr, 0, Digest().size()); }

    void field(QByteArrayView name, QByteArrayView value)
    {
        if (value.isEmpty())
            return;
        netstring(name);
        netstring(value);
    }

    Digest result()
    {
        Digest digest;
        crypto_generichash_final(&m_state, digest.data(), digest.size());
        return digest;
    }

private:
    void update(QByteArrayView bytes)
    {
        crypto_generichash_update(&m_state, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<unsigned long long>(bytes.size()));
    }

    void netstring(QByteArrayView bytes)
    {
        char length[24];
        char* end = std::to_chars(length, length + sizeof length - 1, bytes.size()).ptr;
        *end++ = ':';
        update(QByteArrayView(length, end - length));
        update(bytes);
        update(",");
    }

    crypto_generichash_state m_state;
};

/** Reads the netstring at `pos` without copying it; false when the bytes are no netstring. */
bool nextNetstring(QByteArrayView bytes, qsizetype& pos, QByteArrayView& out)
{
    qsizetype length = 0;
    qsizetype i = pos;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - pos < 12; ++i)
        length = length * 10 + (bytes[i] - '0');
    if (i == pos || i >= bytes.size() || bytes[i] != ':' || i + 1 + length >= bytes.size() ||
        bytes[i + 1 + length] != ',')
        return false;
    out = bytes.sliced(i + 1, length);
    pos = i + 2 + length;
    return true;
}

/** The digest of an entry's Content; nullopt when the text is no content. */
std::optional<Digest> contentDigest(const QByteArray& content)
{
    ContentDigest digest;
    qsizetype pos = 0;
    while (pos < content.size()) {
        QByteArrayView name, value;
        if (!nextNetstring(content, pos, name) || !nextNetstring(content, pos, value))
            return std::nullopt;
        digest.field(name, value);
    }
    return digest.result();
}

/** A record's state after its newest entry. */
struct RecordState
{
    qlonglong seq = 0;
    QString time;
    std::optional<Digest> digest;
    bool gone = false;
    /** The record is in `weight`. */
    bool seen = false;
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

/**
 * Checks signatures on every core while the chain is still being read: the reader hands over batches,
 * worker threads check them, and finish() lets the reader help with the rest and returns those that
 * fail, in chain order.
 *
 * A batch is a run of entries of one key whose links and contents the reader found intact. Each entry's
 * hash covers the hash and the signature of the entry before it, so a valid signature on the run's last
 * entry vouches for every entry of the run: nobody without the key could have changed one of them. Only
 * when that signature fails is every entry of the run checked on its own, to name the ones that fail.
 */
class SignatureChecker
{
public:
    SignatureChecker()
    {
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned t = 0; t < threads; ++t)
            m_workers.emplace_back([this] { work(); });
    }

    ~SignatureChecker() { stop(); }

    /** `continuesRun`: the entry links intact to the one added before it and has the same key. */
    void add(PendingSignature signature, bool continuesRun)
    {
        if (!continuesRun)
            handOver();
        m_batch.push_back(std::move(signature));
        if (m_batch.size() >= BatchSize)
            handOver();
    }

    std::vector<PendingSignature> finish()
    {
        handOver();
        stop();
        std::sort(m_bad.begin(), m_bad.end(),
                  [](const PendingSignature& a, const PendingSignature& b) { return a.seq < b.seq; });
        return std::move(m_bad);
    }

private:
    static constexpr size_t BatchSize = 2048;
    // Batches waiting at most: the reader stops ahead of the checks at that, so memory stays bounded.
    static constexpr size_t MaxWaiting = 64;

    void handOver()
    {
        if (m_batch.empty())
            return;
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_queue.size() < MaxWaiting; });
        m_queue.push_back(std::move(m_batch));
        m_batch = {};
        m_ready.notify_one();
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ready.notify_all();
        work();
        for (std::thread& t : m_workers)
            t.join();
        m_workers.clear();
    }

    void work()
    {
        for (;;) {
            std::vector<PendingSignature> batch;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_done || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                batch = std::move(m_queue.front());
                m_queue.pop_front();
                m_room.notify_one();
            }
            const PendingSignature& last = batch.back();
            if (batch.size() > 1 && SiteKey::verify(last.publicKey, last.hash, last.signature))
                continue;
            std::vector<PendingSignature> bad;
            for (PendingSignature& s : batch)
                if (!SiteKey::verify(s.publicKey, s.hash, s.signature))
                    bad.push_back(std::move(s));
            if (!bad.empty()) {
                std::lock_guard lock(m_mutex);
                std::move(bad.begin(), bad.end(), std::back_inserter(m_bad));
            }
        }
    }

    std::vector<PendingSignature> m_batch;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::vector<PendingSignature>> m_queue;
    std::vector<PendingSignature> m_bad;
    bool m_done = false;
    std::vector<std::thread> m_workers;
};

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
    for (const auto& [name, value] : before)
        if (!value.isEmpty() &&
            std::none_of(after.begin(), after.end(), [&](const auto& f) { return f.first == name; }))
            result.append(u"“%1”日志中为 %2，数据库中没有这一项"_s.arg(name, value));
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
        // Picks the fastest code for this processor before the first digest.
        if (sodium_init() < 0)
            throw DbError(u"libsodium 无法初始化，无法校验称重日志"_s);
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
        bool prevIntact = false;
        while (q.next()) {
            JournalEntry e = Journal::readEntry(q);
            ++m_report.entries;
            if (e.seq > expected)
                find(e.time, 0,
                     e.seq == expected + 1 ? u"缺少第 %1 条日志"_s.arg(expected)
                                           : u"缺少第 %1 至 %2 条日志"_s.arg(expected).arg(e.seq - 1));
            const bool linked = e.seq == expected && e.prevHash == prevHash;
            if (!linked)
                find(e.time, e.record, u"第 %1 条日志与前一条的链接断开"_s.arg(e.seq));
            e.prevSignature = prevSignature;
            const QByteArray computed = e.computeHash();
            if (computed != e.hash)
                find(e.time, e.record, u"第 %1 条日志（%2）的内容被改动"_s.arg(e.seq).arg(e.event));
            checkSignature(e, computed, linked && prevIntact && e.keyId == prevKey);
            prevIntact = computed == e.hash;
            if (e.keyId != prevKey && !prevKey.isEmpty())
                m_report.notes.append(
                    u"说明：自第 %1 条日志起使用密钥 %2（%3）"_s.arg(e.seq).arg(e.keyId, e.event));
            if (e.event == Journal::Adopted && !adoptionNoted) {
                adoptionNoted = true;
                m_report.notes.append(
                    u"说明：第 %1 条日志起接管了启用称重日志前已有的记录，这些记录此前的修改历史无法得知"_s
                        .arg(e.seq));
            }
            follow(e);
            expected = e.seq + 1;
            prevHash = e.hash;
            prevSignature = e.signature;
            prevKey = e.keyId;
        }
        reportBadSignatures();
        if (m_report.entries > 0)
            m_report.notes.prepend(u"说明：日志共 %1 条，最后一条为第 %2 条，哈希 %3"_s.arg(m_report.entries)
                                       .arg(expected - 1)
                                       .arg(QString::fromLatin1(prevHash.toHex().left(16))));
    }

    /** `intactRun`: the entry links intact to the one before, whose content is intact, with the same key. */
    void checkSignature(const JournalEntry& e, const QByteArray& computed, bool intactRun)
    {
        const auto key = m_keys.constFind(e.keyId);
        if (key == m_keys.constEnd()) {
            find(e.time, e.record, u"第 %1 条日志的签名密钥 %2 不在数据库中"_s.arg(e.seq).arg(e.keyId));
            m_previousSigned = false;
            return;
        }
        m_signatures.add({e.seq, e.record, e.time, *key, computed, e.signature},
                         intactRun && m_previousSigned);
        m_previousSigned = true;
    }

    void reportBadSignatures()
    {
        for (const PendingSignature& bad : m_signatures.finish())
            find(bad.time, bad.record, u"第 %1 条日志的签名无效"_s.arg(bad.seq));
    }

    void follow(const JournalEntry& e)
    {
        if (!e.record)
            return;
        RecordState& state = m_states[e.record];
        state.seq = e.seq;
        state.time = e.time;
        state.gone = Journal::removesRecord(e.event);
        state.digest = state.gone ? std::nullopt : contentDigest(e.content.toUtf8());
    }

    void compareRecords()
    {
        const QList<ColumnInfo> columns = m_dialect.columns(m_db, u"weight"_s);
        std::vector<QByteArray> names;
        for (const ColumnInfo& c : columns)
            names.push_back(c.name.toUtf8());
        QSqlQuery q(m_db);
        q.setForwardOnly(Sql::mayReadForwardOnly(m_db));
        Sql::execOn(q, u"SELECT * FROM weight ORDER BY 编号"_s);
        const int fields = std::min<int>(int(columns.size()), q.record().count());
        const int keyField = q.record().indexOf(u"编号"_s);
        const int tareTimeField = q.record().indexOf(u"皮重时间"_s);
        while (q.next()) {
            ++m_report.records;
            const qlonglong number = q.value(keyField).toLongLong();
            const auto state = m_states.find(number);
            if (state == m_states.end()) {
                const QString time =
                    tareTimeField >= 0
                        ? JournalEncoding::canonicalValue(ColumnKind::DateTime, q.value(tareTimeField))
                        : QString();
                find(time, number, u"记录 %1 没有任何日志（在程序之外插入）"_s.arg(number));
                continue;
            }
            state->seen = true;
            if (state->gone)
                find(state->time, number,
                     u"记录 %1 已于第 %2 条日志删除，却仍在数据库中（在程序之外插入）"_s.arg(number).arg(
                         state->seq));
            else if (rowDigest(q, columns, names, fields) != state->digest)
                reportChange(number, *state, contentOf(columns, q.record()));
        }
        for (auto it = m_states.constBegin(); it != m_states.constEnd(); ++it)
            if (!it->gone && !it->seen)
                find(it->time, it.key(),
                     u"记录 %1 在程序之外被删除（最后一条日志为第 %2 条）"_s.arg(it.key()).arg(it->seq));
    }

    /** The digest of the current row, made as contentDigest() makes it from the row's content. */
    static Digest rowDigest(const QSqlQuery& q, const QList<ColumnInfo>& columns,
                            const std::vector<QByteArray>& names, int fields)
    {
        ContentDigest digest;
        for (int i = 0; i < fields; ++i)
            digest.field(names[i], JournalEncoding::canonicalValue(columns[i].kind, q.value(i)).toUtf8());
        return digest.result();
    }

    void reportChange(qlonglong number, const RecordState& state, const QString& content)
    {
        const auto entry = Journal::entry(m_db, state.seq);
        const QStringList changed = entry ? differences(entry->content, content) : QStringList();
        for (const QString& change : changed)
            find(state.time, number, u"记录 %1 在程序之外被修改：%2"_s.arg(number).arg(change));
        if (changed.isEmpty())
            find(state.time, number, u"记录 %1 在程序之外被修改"_s.arg(number));
    }

    const QSqlDatabase& m_db;
    const Dialect& m_dialect;
    Range m_range;
    SiteKey::PublicKeys m_keys;
    JournalReport m_report;
    QHash<qlonglong, RecordState> m_states;
    SignatureChecker m_signatures;
    /** The entry before was handed to m_signatures (its key is known). */
    bool m_previousSigned = false;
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
        const std::optional<QSqlRecord> row = RecordReader::byNumber(db, number);
        if (!row)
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
        const QStringList changed = differences(e.content, contentOf(columns, *row));
        if (!changed.isEmpty())
            problems.insert(number, u"在程序之外被修改：\n"_s + changed.join(u'\n'));
    }
    return problems;
}

} // namespace JournalCheck
