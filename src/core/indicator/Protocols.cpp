/*
 * Lists the supported indicator protocols and makes a decoder for any of them by name. Each table
 * entry pairs a protocol's description with a scanner, and `stateless` lets scanners that ignore
 * ScanState share the common Scanner signature. ScanningDecoder keeps unfinished bytes and runs
 * its scanner over them repeatedly, handing out frames and counting skipped bytes and failed
 * checks. The generic protocol is kept out of the table: it has its own info and decoder and is
 * always listed first. Two helpers work out a poll interval from the baud rate and parse weight
 * fields.
 */
#include "core/indicator/Protocols.h"

#include "core/indicator/ProtocolFormats.h"

#include <charconv>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Entry
{
    ProtocolInfo info;
    ProtocolFormats::Scanner scanner;
};

/** A scanner that needs nothing from the frames before. */
template <ProtocolFormats::Step (*Scan)(QByteArrayView)>
ProtocolFormats::Step stateless(QByteArrayView buffer, ProtocolFormats::ScanState&)
{
    return Scan(buffer);
}

// Built once on the first call; its order is the order names() and all() use after generic.
const QList<Entry>& entries()
{
    using namespace ProtocolFormats;
    static const QList<Entry> all{
        {{u"toledo-continuous"_s, u"托利多连续输出"_s, true, {}}, toledoContinuous},
        {{u"yaohua-tf0"_s, u"耀华 XK3190 tf0"_s, false, {}}, stateless<yaohuaTf0>},
        {{u"yaohua-equals"_s, u"耀华 XK3190 “=”反序输出"_s, false, {}}, stateless<yaohuaEquals>},
        {{u"yaohua-equals-forward"_s, u"耀华 XK3190 “=”正序输出"_s, false, {}},
         stateless<yaohuaEqualsForward>},
        {{u"yaohua-wg"_s, u"耀华 XK3190-A12 W格式"_s, false, {}}, stateless<yaohuaWg>},
        {{u"and-st-gs"_s, u"A&D ST,GS 格式"_s, true, {}}, stateless<andStGs>},
        {{u"cas-22"_s, u"凯士 CAS 22字节"_s, true, {}}, stateless<cas22>},
        {{u"dini-standard"_s, u"迪尼 DINI 标准格式"_s, true, {}}, stateless<diniStandard>},
        {{u"rinstrum-auto"_s, u"Rinstrum 自动输出"_s, true, {}}, stateless<rinstrumAuto>},
        {{u"sartorius-sbi"_s, u"赛多利斯 SBI"_s, true, {}}, stateless<sartoriusSbi>},
        {{u"sma"_s, u"SMA 标准协议"_s, true, {}}, stateless<sma>},
        {{u"cardinal-sb400"_s, u"Cardinal SB400"_s, true, {}}, stateless<cardinalSb400>},
        {{u"nci-ecr"_s, u"NCI ECR 问答式"_s, true, QByteArrayLiteral("W\r")}, stateless<nciEcr>},
        {{u"toledo-8217"_s, u"托利多 8217 问答式"_s, true, QByteArrayLiteral("W")}, stateless<toledo8217>},
    };
    return all;
}

/** Keeps the bytes of an unfinished frame and runs one protocol's scanner over them. */
class ScanningDecoder final : public FrameDecoder
{
public:
    explicit ScanningDecoder(ProtocolFormats::Scanner scanner) : m_scanner(scanner) {}

    QList<IndicatorFrame> feed(QByteArrayView bytes) override
    {
        using ProtocolFormats::Verdict;
        m_pending.append(bytes);
        QList<IndicatorFrame> frames;
        qsizetype at = 0;
        while (at < m_pending.size()) {
            // The scanner sees only the unconsumed tail starting at `at`, while m_state carries
            // what earlier frames showed across calls and feeds.
            ProtocolFormats::Step step = m_scanner(QByteArrayView(m_pending).sliced(at), m_state);
            // The unfinished tail from `at` stays in m_pending and is scanned again with the next
            // bytes.
            if (step.verdict == Verdict::NeedMore)
                break;
            if (step.verdict == Verdict::Frame) {
                // The frame's bytes are copied out here because the consumed prefix is removed
                // from m_pending below.
                step.frame.bytes = m_pending.sliced(at, step.consumed);
                // Skipped bytes build up across feeds until a frame arrives, then the count moves
                // to that frame and restarts at zero.
                step.frame.skippedBefore = std::exchange(m_skipped, 0);
                frames.append(std::move(step.frame));
            } else {
                m_skipped += step.consumed;
                if (step.verdict == Verdict::Failed)
                    ++m_failedChecks;
            }
            at += step.consumed;
        }
        m_pending.remove(0, at);
        // Bytes that never end a frame (a wrong protocol, a broken line) must not pile up.
        if (m_pending.size() > MaxPending) {
            m_skipped += m_pending.size() - MaxPending;
            m_pending.remove(0, m_pending.size() - MaxPending);
        }
        return frames;
    }

private:
    static constexpr qsizetype MaxPending = 256;
    ProtocolFormats::Scanner m_scanner;
    ProtocolFormats::ScanState m_state;
    QByteArray m_pending;
    qsizetype m_skipped = 0;
};

/** The frame rule with the model's parameters, chunk by chunk, as the station always read. */
class GenericDecoder final : public FrameDecoder
{
public:
    explicit GenericDecoder(const FrameParameters& parameters) : m_parameters(parameters) {}

    QList<IndicatorFrame> feed(QByteArrayView bytes) override
    {
        const QByteArray window = m_history.push(bytes);
        const std::optional<FrameFields> fields = FrameRule::cut(window, m_parameters);
        const std::optional<double> number = fields ? FrameRule::toNumber(fields->weight) : std::nullopt;
        // No frame when the rule finds no fields or the weight text does not parse as a number.
        if (!number)
            return {};
        IndicatorFrame frame;
        frame.weight = fields->negative ? -*number : *number;
        frame.bytes = window;
        using Part = FrameSpan::Part;
        // A negative position means the rule did not place that field, so no span is added; the
        // sign also needs text.
        if (fields->weightAt >= 0)
            frame.spans.append({Part::Weight, fields->weightAt, fields->weight.size()});
        if (fields->signAt >= 0 && !fields->sign.isEmpty())
            frame.spans.append({Part::Sign, fields->signAt, fields->sign.size()});
        return {frame};
    }

private:
    FrameParameters m_parameters;
    FrameHistory m_history;
};

// reportsMotion is false and the request is empty, so generic counts as continuous output with
// stability judged from readings.
ProtocolInfo genericInfo()
{
    return {Protocols::Generic, u"通用连续输出（按帧参数截取）"_s, false, {}};
}

} // namespace

namespace Protocols {

QStringList names()
{
    QStringList result{Generic};
    for (const Entry& e : entries())
        result.append(e.info.name);
    return result;
}

QList<ProtocolInfo> all()
{
    QList<ProtocolInfo> result{genericInfo()};
    for (const Entry& e : entries())
        result.append(e.info);
    return result;
}

std::optional<ProtocolInfo> find(const QString& name)
{
    if (name == Generic)
        return genericInfo();
    for (const Entry& e : entries())
        if (e.info.name == name)
            return e.info;
    return std::nullopt;
}

// Every call makes a fresh decoder with empty pending bytes and state; GenericDecoder keeps its
// own copy of the parameters.
std::unique_ptr<FrameDecoder> decoder(const QString& name, const FrameParameters& generic)
{
    if (name == Generic)
        return std::make_unique<GenericDecoder>(generic);
    for (const Entry& e : entries())
        if (e.info.name == name)
            return std::make_unique<ScanningDecoder>(e.scanner);
    return nullptr;
}

int pollIntervalMs(int baudRate)
{
    constexpr int ReplyBits = 20 * 10;
    // qMax guards a zero or negative baud rate. Example: at 9600 baud 400000 / 9600 = 41, so 100
    // is returned; at 1200 baud the interval is 333 ms.
    const qint64 twice = 2LL * ReplyBits * 1000 / qMax(1, baudRate);
    return int(qMax<qint64>(100, twice));
}

std::optional<std::pair<double, int>> weightOf(QByteArrayView field)
{
    // Example: " - 12.50 " trims to "- 12.50", sets negative, leaves "12.50" and yields (-12.5,
    // 2).
    field = field.trimmed();
    bool negative = false;
    if (!field.isEmpty() && (field[0] == '+' || field[0] == '-')) {
        negative = field[0] == '-';
        field = field.sliced(1).trimmed();
    }
    int digits = 0, decimals = 0, points = 0;
    for (const char c : field) {
        if (c >= '0' && c <= '9') {
            ++digits;
            // `points` is 0 before the point and 1 after it, so this counts only the digits after
            // the point; a second point is rejected below.
            decimals += points;
        } else if (c == '.') {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(field.data(), field.data() + field.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        return std::nullopt;
    return std::pair{negative ? -value : value, decimals};
}

} // namespace Protocols
