#include "core/journal/JournalCheck.h"

#include "core/data/Errors.h"
#include "core/data/RecordReader.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalFiles.h"
#include "core/journal/JournalTrust.h"
#include "core/journal/PagedRead.h"
#include "core/journal/SiteKey.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <functional>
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

/** What the verification keeps of an entry's Content. */
struct ContentFacts
{
    Digest digest;
    /** The digest without the reprint count, which a reprint alone changes. */
    Digest withoutReprints;
    bool pending = false;
    /** Plate, first weight and its time of a pending record, as stored. */
    QString firstPass;
    /** The same as a completion keeps them: the first pass was the loaded or the empty truck. */
    QString asLoadedFirst;
    QString asEmptyFirst;
};

/** The facts of an entry's Content; nullopt when the text is no content. */
std::optional<ContentFacts> contentFacts(const QByteArray& content)
{
    static const QByteArray ReprintCount = Journal::ReprintCountField.toUtf8();
    ContentDigest digest, withoutReprints;
    QByteArrayView plate, gross, tare, tareTime, grossTime;
    qsizetype pos = 0;
    while (pos < content.size()) {
        QByteArrayView name, value;
        if (!nextNetstring(content, pos, name) || !nextNetstring(content, pos, value))
            return std::nullopt;
        digest.field(name, value);
        if (name != ReprintCount)
            withoutReprints.field(name, value);
        if (name == "车号")
            plate = value;
        else if (name == "毛重")
            gross = value;
        else if (name == "皮重")
            tare = value;
        else if (name == "皮重时间")
            tareTime = value;
        else if (name == "毛重时间")
            grossTime = value;
    }
    ContentFacts facts{digest.result(), withoutReprints.result()};
    auto joined = [&](QByteArrayView weight, QByteArrayView time) {
        return QString::fromUtf8(plate) + u'|' + QString::fromUtf8(weight) + u'|' + QString::fromUtf8(time);
    };
    facts.pending = gross.isEmpty() || QString::fromUtf8(gross).toDouble() < 1;
    if (facts.pending)
        facts.firstPass = joined(tare, tareTime);
    else {
        facts.asLoadedFirst = joined(gross, grossTime);
        facts.asEmptyFirst = joined(tare, tareTime);
    }
    return facts;
}

/** The digest of a content whose fields named in `before` are given those values. */
std::optional<Digest> digestWith(const QString& content, const RecordFields& before)
{
    RecordFields fields = JournalEncoding::decodeContent(content);
    if (fields.isEmpty())
        return std::nullopt;
    ContentDigest digest;
    for (auto& [name, value] : fields) {
        for (const auto& [changed, was] : before)
            if (changed.compare(name, Qt::CaseInsensitive) == 0)
                value = was;
        digest.field(name.toUtf8(), value.toUtf8());
    }
    return digest.result();
}

/** The events that make a new record; a record's first entry is one of them. */
bool makesRecord(const QString& event)
{
    return event == Journal::FirstWeighing || event == Journal::OnePass || event == Journal::Adopted;
}

/** A record's state after its newest entry. */
struct RecordState
{
    qlonglong seq = 0;
    QString time;
    std::optional<ContentFacts> facts;
    bool gone = false;
    /** The record is in `weight`. */
    bool seen = false;
};

/** A key the site does not trust that signed entries. */
struct UntrustedUse
{
    qlonglong first = 0;
    QString firstEvent;
    qlonglong count = 0;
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
    Walk(const QSqlDatabase& db, const Dialect& dialect, const Scope& scope)
        : m_db(db), m_dialect(dialect), m_scope(scope), m_range(scope.range),
          m_anchor(JournalTrust::anchorOf(scope.folder, scope.key)),
          m_trust(JournalTrust::establish(db, m_anchor))
    {}

    JournalReport run()
    {
        // Picks the fastest code for this processor before the first digest.
        if (sodium_init() < 0)
            throw DbError(u"libsodium 无法初始化，无法校验称重日志"_s);
        checkKeys();
        walkChain();
        reportUntrustedKeys();
        checkOutsideTheChain();
        compareRecords();
        return std::move(m_report);
    }

private:
    void find(const QString& time, qlonglong record, const QString& text)
    {
        if (m_range.contains(time))
            m_report.findings.append({record, text});
    }

    void stopIfAsked() const
    {
        if (m_scope.stop && m_scope.stop->load(std::memory_order_relaxed))
            throw Stopped{};
    }

    /** Findings that concern the journal as a whole: reported whatever the range. */
    void findAlways(const QString& text) { m_report.findings.append({0, text}); }

    void checkKeys()
    {
        for (const QString& problem : std::as_const(m_trust.problems))
            findAlways(problem);
        if (m_anchor.keyId.isEmpty()) {
            findAlways(
                m_scope.key.isEmpty()
                    ? u"没有站点公钥文件 %1（也没有用 --key 给出指纹）：日志的签名无法对照站点的密钥"_s.arg(
                          KeyAnchor::FileName)
                    : u"--key 给出的“%1”不是密钥指纹"_s.arg(m_scope.key));
            return;
        }
        if (!m_trust.trusted.contains(m_anchor.keyId))
            findAlways(u"数据库中没有指纹为 %1 的公钥"_s.arg(SiteKey::shownFingerprint(m_anchor.keyId)));
        m_report.notes.append(u"说明：信任的站点密钥指纹 %1（来自 %2）"_s.arg(
            SiteKey::shownFingerprint(m_anchor.keyId), m_anchor.source));
    }

    void reportUntrustedKeys()
    {
        for (const auto& [keyId, use] : m_untrusted.asKeyValueRange()) {
            if (use.firstEvent == Journal::NewKey)
                findAlways(
                    u"第 %1 条日志起使用的密钥 %2 是在没有原来的密钥时新建的，没有经可信的密钥签署：此后它签署的 %3 条日志无法证明未被改动，请说明原因"_s
                        .arg(use.first)
                        .arg(keyId)
                        .arg(use.count));
            else
                findAlways(
                    u"第 %1 条日志起使用的密钥 %2 不是站点可信的密钥，也没有经可信的密钥以“新密钥”日志引入：它签署的 %3 条日志无法证明出自本站点"_s
                        .arg(use.first)
                        .arg(keyId)
                        .arg(use.count));
        }
        for (const QString& keyId : m_trust.stored.keys())
            if (!m_trust.trusted.contains(keyId) && !m_untrusted.contains(keyId))
                findAlways(
                    u"数据库中的密钥 %1 不是站点可信的密钥，也没有经可信的密钥以“新密钥”日志引入（在程序之外加入）"_s
                        .arg(keyId));
    }

    /** What the chain itself cannot show: tasks left for the program, a database behind its head file. */
    void checkOutsideTheChain()
    {
        if (const int tasks = Sql::scalar(m_db, u"SELECT count(*) FROM JournalPending"_s).toInt())
            findAlways(
                u"JournalPending 中有 %1 个待办任务：程序不会在这里留下任务，它们是在程序之外加入的，不会被执行"_s
                    .arg(tasks));
        if (m_scope.folder.isEmpty())
            return;
        if (const QString keyFile = QDir(m_scope.folder).filePath(SiteKey::FileName);
            QFileInfo::exists(keyFile) && SiteKey::readableByOthers(keyFile))
            findAlways(
                u"密钥文件 %1 其他用户也能读取：复制它的人能以本站点的名义签名，请改为只有运行称重程序的用户能读取（权限 0600）"_s
                    .arg(SiteKey::FileName));
        if (const QString problem = Journal::headProblem(m_db, m_scope.folder); !problem.isEmpty())
            findAlways(problem);
        else if (!JournalHead::load(m_scope.folder))
            m_report.notes.append(
                u"说明：程序目录中没有 %1，无法检查数据库是否被回退"_s.arg(JournalHead::FileName));
    }

    void walkChain()
    {
        qlonglong expected = 1;
        QByteArray prevHash, prevSignature;
        QString prevKey;
        bool adoptionNoted = false;
        bool prevIntact = false;
        PagedRead::readInPages(
            m_db, u"SELECT %1 FROM Journal %2"_s.arg(Journal::entryColumns(), u"%1"_s), u"Seq"_s,
            [&](const QSqlQuery& q) {
                stopIfAsked();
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
            });
        m_lastSeq = expected - 1;
        reportBadSignatures();
        if (m_report.entries > 0)
            m_report.notes.prepend(u"说明：日志共 %1 条，最后一条为第 %2 条，哈希 %3"_s.arg(m_report.entries)
                                       .arg(expected - 1)
                                       .arg(QString::fromLatin1(prevHash.toHex().left(16))));
    }

    /** `intactRun`: the entry links intact to the one before, whose content is intact, with the same key. */
    void checkSignature(const JournalEntry& e, const QByteArray& computed, bool intactRun)
    {
        auto key = m_trust.trusted.constFind(e.keyId);
        if (key == m_trust.trusted.constEnd()) {
            UntrustedUse& use = m_untrusted[e.keyId];
            if (use.count++ == 0) {
                use.first = e.seq;
                use.firstEvent = e.event;
            }
            key = m_trust.stored.constFind(e.keyId);
        }
        if (key == m_trust.stored.constEnd()) {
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
        if (!e.record) {
            m_beyondAdoption = m_beyondAdoption || e.event != Journal::Adopted;
            return;
        }
        const std::optional<ContentFacts> facts = contentFacts(e.content.toUtf8());
        const auto previous = m_states.constFind(e.record);
        checkTransition(e, facts, previous == m_states.constEnd() ? nullptr : &*previous);
        m_beyondAdoption = m_beyondAdoption || e.event != Journal::Adopted;
        RecordState& state = m_states[e.record];
        state.seq = e.seq;
        state.time = e.time;
        state.gone = Journal::removesRecord(e.event);
        state.facts = facts;
    }

    /** Whether the entry changes its record only as its event may, from the record's entry before. */
    void checkTransition(const JournalEntry& e, const std::optional<ContentFacts>& facts,
                         const RecordState* before)
    {
        const QString& event = e.event;
        if (event == Journal::Adopted && (m_beyondAdoption || before)) {
            find(
                e.time, e.record,
                u"第 %1 条日志在称重日志启用之后“接管”了记录 %2：接管只在启用日志时进行，这样盖章的内容此前可能已被改动"_s
                    .arg(e.seq)
                    .arg(e.record));
            return;
        }
        if (!before) {
            if (!makesRecord(event) && event != Journal::RecordRestored)
                find(e.time, e.record,
                     u"记录 %1 在第 %2 条日志（%3）之前没有任何日志（在程序之外插入）"_s.arg(e.record)
                         .arg(e.seq)
                         .arg(event));
            return;
        }
        if (!facts || !before->facts)
            return; // a content that is none is reported as the entry's own fault
        if (before->gone) {
            // A record put back from the recycle bin holds the values the operation log kept of it.
            if (event != Journal::RecordRestored)
                find(e.time, e.record,
                     u"第 %1 条日志（%2）涉及已于第 %3 条日志删除的记录 %4"_s.arg(e.seq)
                         .arg(event)
                         .arg(before->seq)
                         .arg(e.record));
            return;
        }
        if (makesRecord(event) || event == Journal::RecordRestored) {
            find(e.time, e.record,
                 u"第 %1 条日志（%2）把已有日志的记录 %3 当作新记录"_s.arg(e.seq).arg(event).arg(e.record));
        } else if (event == Journal::Completion) {
            if (!before->facts->pending)
                find(e.time, e.record,
                     u"第 %1 条日志（二次称重）之前记录 %2 已不是待二次过磅"_s.arg(e.seq).arg(e.record));
            else if (before->facts->firstPass != facts->asLoadedFirst &&
                     before->facts->firstPass != facts->asEmptyFirst)
                find(e.time, e.record,
                     u"第 %1 条日志（二次称重）改动了记录 %2 的车号或第一次称重（%3）"_s.arg(e.seq)
                         .arg(e.record)
                         .arg(before->facts->firstPass));
        } else if (event == Journal::Reprinted) {
            if (facts->withoutReprints != before->facts->withoutReprints)
                reportTransition(e, *before, {});
        } else if (event == Journal::Edited) {
            const RecordFields detail = JournalEncoding::decodeContent(e.detail);
            if (digestWith(e.content, detail) != before->facts->digest)
                reportTransition(e, *before, detail);
        } else if (facts->digest != before->facts->digest) {
            reportTransition(e, *before, {});
        }
    }

    void reportTransition(const JournalEntry& e, const RecordState& before, const RecordFields& substituted)
    {
        QStringList fields;
        if (const auto previous = Journal::entry(m_db, before.seq)) {
            RecordFields now = JournalEncoding::decodeContent(e.content);
            for (auto& [name, value] : now)
                for (const auto& [changed, was] : substituted)
                    if (changed.compare(name, Qt::CaseInsensitive) == 0)
                        value = was;
            fields = JournalEncoding::changedFields(JournalEncoding::decodeContent(previous->content), now);
            if (e.event == Journal::Reprinted)
                fields.removeAll(Journal::ReprintCountField);
        }
        find(e.time, e.record,
             u"第 %1 条日志（%2）改动了记录 %3 的%4，这类日志不能改动它们（改动可能是在程序之外先做的）"_s
                 .arg(e.seq)
                 .arg(e.event)
                 .arg(e.record)
                 .arg(fields.isEmpty() ? u"内容"_s : u"“%1”"_s.arg(fields.join(u"”“"_s))));
    }

    void compareRecords()
    {
        const QList<ColumnInfo> columns = m_dialect.columns(m_db, u"weight"_s);
        std::vector<QByteArray> names;
        for (const ColumnInfo& c : columns)
            names.push_back(c.name.toUtf8());
        int fields = -1, keyField = -1, tareTimeField = -1;
        PagedRead::readInPages(m_db, u"SELECT * FROM weight %1"_s, u"编号"_s, [&](const QSqlQuery& q) {
            stopIfAsked();
            if (fields < 0) {
                const QSqlRecord shape = q.record();
                fields = std::min<int>(int(columns.size()), shape.count());
                keyField = shape.indexOf(u"编号"_s);
                tareTimeField = shape.indexOf(u"皮重时间"_s);
            }
            ++m_report.records;
            const qlonglong number = q.value(keyField).toLongLong();
            const auto state = m_states.find(number);
            const bool known = state != m_states.end();
            if (known && !state->gone && state->facts &&
                rowDigest(q, columns, names, fields) == state->facts->digest) {
                state->seen = true;
                return;
            }
            if (known)
                state->seen = true;
            if (changedSinceTheChainWasRead(number))
                return;
            if (!known) {
                const QString time =
                    tareTimeField >= 0
                        ? JournalEncoding::canonicalValue(ColumnKind::DateTime, q.value(tareTimeField))
                        : QString();
                // Whatever the range: a record without any entry has no time to trust.
                m_report.findings.append(
                    {number, u"记录 %1 没有任何日志（在程序之外插入）%2"_s.arg(number).arg(
                                 time.isEmpty() ? QString() : u"，皮重时间 "_s + time)});
            } else if (state->gone) {
                find(state->time, number,
                     u"记录 %1 已于第 %2 条日志删除，却仍在数据库中（在程序之外插入）"_s.arg(number).arg(
                         state->seq));
            } else {
                reportChange(number, *state, contentOf(columns, q.record()));
            }
        });
        for (auto it = m_states.constBegin(); it != m_states.constEnd(); ++it)
            if (!it->gone && !it->seen && !changedSinceTheChainWasRead(it.key()))
                find(it->time, it.key(),
                     u"记录 %1 在程序之外被删除（最后一条日志为第 %2 条）"_s.arg(it.key()).arg(it->seq));
    }

    /**
     * The program wrote the record after the walk read the chain (a station weighing on while the check
     * runs): its row and its entry are of one transaction, so the row read now is that entry's, which
     * a later check covers. Not a finding.
     */
    bool changedSinceTheChainWasRead(qlonglong number) const
    {
        const std::optional<JournalEntry> newest = Journal::newestEntryOf(m_db, m_dialect, number);
        return newest && newest->seq > m_lastSeq;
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
    const Scope& m_scope;
    Range m_range;
    JournalTrust::Anchor m_anchor;
    JournalTrust::Keys m_trust;
    QMap<QString, UntrustedUse> m_untrusted;
    /** An entry other than an adoption has been seen: adoptions after it are not the journal's start. */
    bool m_beyondAdoption = false;
    /** The newest entry the walk read; entries after it were written while the check ran. */
    qlonglong m_lastSeq = 0;
    JournalReport m_report;
    QHash<qlonglong, RecordState> m_states;
    SignatureChecker m_signatures;
    /** The entry before was handed to m_signatures (its key is known). */
    bool m_previousSigned = false;
};

} // namespace

JournalReport verify(const QSqlDatabase& db, const Dialect& dialect, const Scope& scope)
{
    return Walk(db, dialect, scope).run();
}

QHash<qlonglong, QString> recordProblems(const QSqlDatabase& db, const Dialect& dialect,
                                         const QString& folder, const QList<qlonglong>& records)
{
    const QMap<QString, QByteArray> keys =
        JournalTrust::establish(db, JournalTrust::anchorOf(folder)).trusted;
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
        if (!keys.contains(e.keyId)) {
            problems.insert(number,
                            u"第 %1 条日志的签名密钥 %2 不是站点可信的密钥"_s.arg(e.seq).arg(e.keyId));
            continue;
        }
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
