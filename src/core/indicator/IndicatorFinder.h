#pragma once

#include "core/indicator/FrameAnalysis.h"
#include "core/indicator/Protocols.h"
#include "core/platform/SerialLine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

/**
 * The search that decides: tries line settings one after another on a serial line and listens a short
 * while at each, with a zero read time-out so that what arrived can be judged on the joined stream. At
 * each setting every protocol of the library reads the stream first: one whose frames follow each other
 * with their checks holding decides at once. Failing all of them, what arrived is scored and, at the best
 * setting, the frame parameters of the generic cut are proposed. Whatever is proposed is then read once
 * more exactly as the station will read it, with the read time-out proposed for the baud rate, before the
 * search reports it. The line is closed when the search ends.
 */
class IndicatorFinder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IndicatorFinder)

public:
    struct Result
    {
        /** The line settings, read time-out included; empty when nothing was found or it was stopped. */
        std::optional<LineSettings> settings;
        /** The protocol that reads the indicator; `generic` with a proposal for the frame rule. */
        QString protocol;
        std::optional<FrameProposal> proposal;
        /** The weight last read while the proposal was checked. */
        double weight = 0;
        /** The text of a failed open; the search stops at the first, since the port is the same for all. */
        QString failure;
        /** The user stopped the search. */
        bool stopped = false;
        qint64 elapsedMs = 0;
    };

    /** A protocol that read a stream: its name, and what its frames showed. */
    struct ProtocolMatch
    {
        QString name;
        /** Frames in a row, with nothing between them, at best. */
        int consecutive = 0;
        bool checked = false;
        /** The largest weight any frame showed, and the last. */
        double largest = 0;
        double last = 0;
        /** Bytes of the longest frame. */
        int frameLength = 0;
    };

    /** Bytes that tell a setting apart, and how long the analysis at the chosen setting listens. */
    static constexpr int ListenBytes = 64;
    static constexpr int AnalysisMs = 1500;
    /** What arrives just after opening still belongs to the previous setting. */
    static constexpr int SettleMs = 30;
    /** Frames in a row that let a protocol decide. */
    static constexpr int DecidingFrames = 3;
    /** Readings that the station's own chunking must give before the search reports success. */
    static constexpr int VerifyReadings = 4;
    /** Times the proposed read time-out is doubled when the check reads too little. */
    static constexpr int VerifyAttempts = 3;

    IndicatorFinder(SerialLine& line, QList<LineSettings> candidates, QObject* parent = nullptr);
    ~IndicatorFinder() override;

    void start();
    /** Stops and closes the line; finished() reports no settings. */
    void stop();
    bool isRunning() const { return m_running; }

    /** The time one setting is listened to at most: the listening bytes at its rate, and a margin. */
    static int listenMs(const LineSettings& settings);
    /**
     * The settings of the console's boxes on one port: every parity, data bits and stop bits at the
     * typed baud rate first (when it is a rate at all), then at 9600, 4800, 2400, 1200, 600, 19200, 38400,
     * 57600 and 115200 baud, the rate changing fastest.
     */
    static QList<LineSettings> consoleCombinations(const QString& port, int readIntervalTimeout,
                                                   int typedBaud = 0);
    /**
     * The read time-out for the station: a chunk must not end inside a frame, so the silence that ends
     * it lasts at least three character times at the rate (and 2 ms, what the system's timers resolve).
     */
    static int proposedReadTimeout(const LineSettings& settings);
    /** How long the check with the station's chunking listens: frames of this length, several times. */
    static int verifyMs(const LineSettings& settings, int frameLength);
    /** The protocol whose frames follow each other in the stream, checks holding; see ProtocolMatch. */
    static std::optional<ProtocolMatch> decideProtocol(QByteArrayView stream);

Q_SIGNALS:
    /** Listening at candidate `index` of `count`. */
    void trying(const LineSettings& settings, int index, int count);
    void finished(const IndicatorFinder::Result& result);

private:
    enum class Phase { Listening, Confirming, Analysing, Verifying };

    void tryNext();
    bool openAt(const LineSettings& settings);
    void received(const QByteArray& chunk);
    void listenEnded();
    void judgeListening();
    void analyse(const LineSettings& settings);
    void verify();
    void verifyChunk(const QByteArray& chunk);
    void verifyEnded();
    void pollRequests();
    void finish(Result result);
    double throughput() const;
    QByteArray joined() const;

    SerialLine& m_line;
    QList<LineSettings> m_candidates;
    qsizetype m_index = -1;
    bool m_running = false;
    Phase m_phase = Phase::Listening;
    QList<QByteArray> m_chunks;
    qsizetype m_bytes = 0;
    QElapsedTimer m_sinceOpen;
    /** From the first byte heard at a setting, for the throughput. */
    QElapsedTimer m_sinceFirst;
    qsizetype m_firstBytes = 0;
    QElapsedTimer m_total;
    QTimer m_timer;
    QTimer m_pollTimer;
    qsizetype m_best = -1;
    double m_bestScore = 0;
    QMetaObject::Connection m_connection;

    /** What is being checked with the station's chunking. */
    Result m_proposal;
    int m_frameLength = 0;
    int m_attempt = 0;
    std::unique_ptr<FrameDecoder> m_decoder;
    int m_readings = 0;
    int m_chunksRead = 0;
};
