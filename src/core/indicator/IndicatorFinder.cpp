#include "core/indicator/IndicatorFinder.h"

#include <algorithm>
#include <cmath>

namespace {

int bitsPerByte(const LineSettings& s)
{
    return 2 + s.dataBits + (s.parity == LineSettings::Parity::None ? 0 : 1) +
           (s.stopBits == LineSettings::StopBits::Two ? 1 : 0);
}

/** The requests of the polled protocols, each once. */
QList<QByteArray> pollRequestsOf(const QString& only = {})
{
    QList<QByteArray> requests;
    for (const ProtocolInfo& p : Protocols::all())
        if (!p.request.isEmpty() && !requests.contains(p.request) && (only.isEmpty() || p.name == only))
            requests.append(p.request);
    // A request that begins another ("W" of "W" CR) is asked with it: sent apart, the second would reach
    // the indicator behind the first and garble both.
    QList<QByteArray> sent;
    for (const QByteArray& r : requests)
        if (std::none_of(requests.begin(), requests.end(),
                         [&](const QByteArray& longer) { return longer != r && longer.startsWith(r); }))
            sent.append(r);
    return sent;
}

/** A's frames read the indicator better than B's: a run long enough, a check, then smaller weights. */
bool better(const IndicatorFinder::ProtocolMatch& a, const IndicatorFinder::ProtocolMatch& b)
{
    const bool aDecides = a.consecutive >= IndicatorFinder::DecidingFrames;
    const bool bDecides = b.consecutive >= IndicatorFinder::DecidingFrames;
    if (aDecides != bDecides)
        return aDecides;
    if (a.checked != b.checked)
        return a.checked;
    // The same digits read in another order give a far larger number (the "=" formats).
    if (a.largest != b.largest)
        return a.largest < b.largest;
    return a.consecutive > b.consecutive;
}

} // namespace

IndicatorFinder::IndicatorFinder(SerialLine& line, QList<LineSettings> candidates, QObject* parent)
    : QObject(parent), m_line(line), m_candidates(std::move(candidates))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &IndicatorFinder::listenEnded);
    connect(&m_pollTimer, &QTimer::timeout, this, &IndicatorFinder::pollRequests);
}

IndicatorFinder::~IndicatorFinder()
{
    if (m_running)
        m_line.close();
}

int IndicatorFinder::listenMs(const LineSettings& settings)
{
    return SettleMs + 100 +
           int(qint64(ListenBytes) * bitsPerByte(settings) * 1000 / qMax(1, settings.baudRate));
}

QList<LineSettings> IndicatorFinder::consoleCombinations(const QString& port, int readIntervalTimeout,
                                                         int typedBaud)
{
    using P = LineSettings::Parity;
    using S = LineSettings::StopBits;
    QList<int> rates{9600, 4800, 2400, 1200, 600, 19200, 38400, 57600, 115200};
    const auto combinations = [&](const QList<int>& bauds) {
        QList<LineSettings> all;
        for (const S stop : {S::One, S::Two})
            for (const int bits : {8, 7, 6})
                for (const P parity : {P::None, P::Odd, P::Even, P::Mark})
                    for (const int baud : bauds)
                        all.append({port, baud, parity, bits, stop, readIntervalTimeout});
        return all;
    };
    if (typedBaud <= 0)
        return combinations(rates);
    rates.removeAll(typedBaud);
    return combinations({typedBaud}) + combinations(rates);
}

int IndicatorFinder::proposedReadTimeout(const LineSettings& settings)
{
    const double characterMs = bitsPerByte(settings) * 1000.0 / qMax(1, settings.baudRate);
    return qMax(2, int(std::ceil(3 * characterMs)));
}

int IndicatorFinder::verifyMs(const LineSettings& settings, int frameLength)
{
    const qint64 frameMs =
        qint64(qMax(1, frameLength)) * bitsPerByte(settings) * 1000 / qMax(1, settings.baudRate);
    // Indicators send a few frames a second at least; polled ones answer at the reader's pace.
    return int(qMax<qint64>(1500, 3 * (VerifyReadings + 2) * frameMs) +
               (VerifyReadings + 2) * Protocols::pollIntervalMs(settings.baudRate));
}

std::optional<IndicatorFinder::ProtocolMatch> IndicatorFinder::decideProtocol(QByteArrayView stream)
{
    std::optional<ProtocolMatch> best;
    for (const ProtocolInfo& info : Protocols::all()) {
        if (info.name == Protocols::Generic)
            continue;
        const std::unique_ptr<FrameDecoder> decoder = Protocols::decoder(info.name);
        ProtocolMatch match{info.name};
        int run = 0;
        for (const IndicatorFrame& f : decoder->feed(stream)) {
            run = run > 0 && f.skippedBefore == 0 ? run + 1 : 1;
            match.consecutive = qMax(match.consecutive, run);
            match.checked = match.checked || f.checked;
            match.frameLength = qMax(match.frameLength, int(f.bytes.size()));
            if (f.weight) {
                match.largest = qMax(match.largest, std::abs(*f.weight));
                match.last = *f.weight;
            }
        }
        if (match.consecutive > 0 && (!best || better(match, *best)))
            best = match;
    }
    return best;
}

void IndicatorFinder::start()
{
    m_running = true;
    m_phase = Phase::Listening;
    m_index = -1;
    m_best = -1;
    m_bestScore = 0;
    m_total.start();
    m_connection = connect(&m_line, &SerialLine::chunkReceived, this, &IndicatorFinder::received);
    tryNext();
}

void IndicatorFinder::stop()
{
    if (!m_running)
        return;
    Result result;
    result.stopped = true;
    finish(result);
}

bool IndicatorFinder::openAt(const LineSettings& settings)
{
    m_line.close();
    m_chunks.clear();
    m_bytes = 0;
    try {
        m_line.open(settings);
    } catch (const SerialError& e) {
        Result result;
        result.failure = e.text();
        finish(result);
        return false;
    }
    m_sinceOpen.start();
    return true;
}

void IndicatorFinder::tryNext()
{
    ++m_index;
    m_phase = Phase::Listening;
    if (m_index >= m_candidates.size()) {
        if (m_best < 0)
            finish({});
        else
            analyse(m_candidates[m_best]);
        return;
    }
    const LineSettings& settings = m_candidates[m_index];
    Q_EMIT trying(settings, int(m_index), int(m_candidates.size()));
    // Chunks as they come: the listening is judged on the joined stream, never on how it was cut.
    LineSettings listening = settings;
    listening.readIntervalTimeout = 0;
    if (!openAt(listening))
        return;
    m_timer.start(listenMs(settings));
    pollRequests();
    m_pollTimer.start(Protocols::pollIntervalMs(settings.baudRate));
}

void IndicatorFinder::pollRequests()
{
    if (!m_running || !m_line.isOpen())
        return;
    const QString only = m_phase == Phase::Verifying ? m_proposal.protocol : QString();
    if (m_phase == Phase::Verifying && only == Protocols::Generic)
        return;
    for (const QByteArray& request : pollRequestsOf(only))
        m_line.send(request);
}

void IndicatorFinder::received(const QByteArray& chunk)
{
    if (!m_running || m_sinceOpen.elapsed() < SettleMs)
        return;
    if (m_phase == Phase::Verifying) {
        verifyChunk(chunk);
        return;
    }
    if (m_chunks.isEmpty()) {
        m_sinceFirst.start();
        m_firstBytes = chunk.size();
    }
    m_chunks.append(chunk);
    m_bytes += chunk.size();
    const bool heardEnough = m_phase == Phase::Listening && m_bytes >= ListenBytes;
    const bool decided = m_phase == Phase::Confirming &&
                         decideProtocol(joined()).value_or(ProtocolMatch{}).consecutive >= DecidingFrames;
    if ((heardEnough || decided) && m_timer.isActive()) {
        m_timer.stop();
        // Leave the signal's delivery before the line is closed and opened again.
        QTimer::singleShot(0, this, &IndicatorFinder::listenEnded);
    }
}

QByteArray IndicatorFinder::joined() const
{
    QByteArray stream;
    for (const QByteArray& chunk : m_chunks)
        stream.append(chunk);
    return stream;
}

void IndicatorFinder::listenEnded()
{
    if (!m_running)
        return;
    switch (m_phase) {
    case Phase::Listening:
    case Phase::Confirming:
        judgeListening();
        return;
    case Phase::Analysing: {
        const std::optional<FrameProposal> proposal = FrameAnalysis::propose(m_chunks);
        if (!proposal) {
            finish({});
            return;
        }
        m_proposal = Result{};
        m_proposal.settings = m_candidates[m_best];
        m_proposal.protocol = Protocols::Generic;
        m_proposal.proposal = proposal;
        const QList<FrameAnalysis::Framing> framings = FrameAnalysis::framings(joined());
        m_frameLength = framings.isEmpty() ? ListenBytes : framings.first().length;
        m_attempt = 0;
        verify();
        return;
    }
    case Phase::Verifying:
        verifyEnded();
        return;
    }
}

void IndicatorFinder::judgeListening()
{
    const LineSettings& settings = m_candidates[m_index];
    if (const auto match = decideProtocol(joined())) {
        if (match->consecutive >= DecidingFrames) {
            m_proposal = Result{};
            m_proposal.settings = settings;
            m_proposal.protocol = match->name;
            m_proposal.weight = match->last;
            m_frameLength = match->frameLength;
            m_attempt = 0;
            verify();
            return;
        }
        if (m_phase == Phase::Listening) {
            // A frame or two of a protocol: listen on until enough follow to decide.
            m_phase = Phase::Confirming;
            m_timer.start(2 * listenMs(settings) + 4 * Protocols::pollIntervalMs(settings.baudRate));
            return;
        }
    }
    ReceptionScore score = FrameAnalysis::score(m_chunks);
    score.throughput = throughput();
    if (score.value() > m_bestScore) {
        m_bestScore = score.value();
        m_best = m_index;
    }
    if (score.decisive())
        analyse(settings);
    else
        tryNext();
}

void IndicatorFinder::analyse(const LineSettings& settings)
{
    m_pollTimer.stop();
    if (m_index != m_best || !m_line.isOpen()) {
        m_index = m_best;
        LineSettings listening = settings;
        listening.readIntervalTimeout = 0;
        if (!openAt(listening))
            return;
    }
    m_phase = Phase::Analysing;
    // The frames already heard count too; the longer listening shows which digits move.
    m_timer.start(AnalysisMs);
}

void IndicatorFinder::verify()
{
    LineSettings station = *m_proposal.settings;
    station.readIntervalTimeout = proposedReadTimeout(station) << m_attempt;
    m_proposal.settings = station;
    m_decoder = Protocols::decoder(
        m_proposal.protocol, m_proposal.proposal ? m_proposal.proposal->parameters() : FrameParameters{});
    m_readings = 0;
    m_phase = Phase::Verifying;
    if (!openAt(station))
        return;
    m_timer.start(verifyMs(station, m_frameLength));
    m_pollTimer.start(Protocols::pollIntervalMs(station.baudRate));
}

void IndicatorFinder::verifyChunk(const QByteArray& chunk)
{
    // Chunk by chunk, as the station's reader gets them from a line with the proposed time-out.
    for (const IndicatorFrame& frame : m_decoder->feed(chunk)) {
        if (!frame.weight)
            continue;
        m_proposal.weight = *frame.weight;
        ++m_readings;
    }
    if (m_readings >= VerifyReadings && m_timer.isActive()) {
        m_timer.stop();
        QTimer::singleShot(0, this, [this] {
            if (m_running)
                finish(m_proposal);
        });
    }
}

void IndicatorFinder::verifyEnded()
{
    // Too few readings with this chunking: a longer silence keeps the frames whole.
    if (++m_attempt < VerifyAttempts)
        verify();
    else
        finish({});
}

double IndicatorFinder::throughput() const
{
    const LineSettings& s = m_candidates[m_index];
    const qint64 ms = m_chunks.isEmpty() ? 0 : m_sinceFirst.elapsed();
    if (ms <= 0)
        return 0;
    const double capacity = double(ms) * s.baudRate / (1000.0 * bitsPerByte(s));
    return double(m_bytes - m_firstBytes) / capacity;
}

void IndicatorFinder::finish(Result result)
{
    m_running = false;
    m_timer.stop();
    m_pollTimer.stop();
    disconnect(m_connection);
    m_line.close();
    result.elapsedMs = m_total.elapsed();
    Q_EMIT finished(result);
}
