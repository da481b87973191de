#pragma once

#include "core/curves/CheatSettings.h"
#include "core/curves/CurveRecorder.h"
#include "core/curves/Detectors.h"
#include "core/indicator/FrameRule.h"
#include "core/indicator/IndicatorModel.h"
#include "core/indicator/Protocols.h"
#include "core/weighing/BlackBox.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <array>
#include <memory>

class Clock;
class DataModule;
class SerialLine;
struct LoginState;

/**
 * The weighing station's indicator reading: the selected model's port (Comm1), the live weight its
 * protocol's decoder finds in the received bytes, the stable lamp and the black box. With a protocol that
 * reports motion the lamp follows the indicator's own flag; otherwise (the generic frame rule among them)
 * it lights after three equal readings. A polled protocol's request is sent at a pace set by the baud
 * rate. An overload or underload frame shows as such, never as a weight, and is not stable, so nothing is
 * weighed with it; a frame with no weight at all (a polled indicator's status-only reply) shows NoWeightText
 * the same way, never the weight of an earlier frame. Weights sent in tonnes, grams or pounds are converted.
 * The unit ([Unit] Value: kilograms or tonnes) and the black box's lower limit ([黑匣子] 下限值, in that
 * unit) are read from Option.ini when the reader is made. The live weight is a whole number of the unit.
 * Chunks that yield no weight are dropped silently: the live weight keeps its value and neither the lamp nor
 * the black box moves. A weight older than SilenceMs is no reading: the indicator has gone quiet (unplugged,
 * switched off, a broken line), and nothing may be weighed with what it said last.
 */
/** A load as the black box recorded it, with its curve's figures and the detectors' findings. */
struct RecordedLoad
{
    QDateTime leftAt;
    double peak = 0;
    qsizetype readings = 0;
    QList<Finding> findings;
    /** The record saved while the load stood on the scale; empty for none. */
    QString record;
};

class IndicatorReader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IndicatorReader)

public:
    inline static const QString NoModelMessage =
        QStringLiteral("没有选择称重仪表型号，请在“设置通讯参数”中选择一个仪表型号并保存参数。");
    inline static const QString NoModelTitle = QStringLiteral("提示");
    /** What the display shows while there is no reading. */
    inline static const QString NoReadingText = QStringLiteral("无信号");
    /** What the display shows while the indicator reports overload, and underload. */
    inline static const QString OverloadText = QStringLiteral("超载");
    inline static const QString UnderloadText = QStringLiteral("欠载");
    /** What the display shows while the indicator answers with its status alone (a polled indicator in
     * motion or below zero holds its weight back). */
    inline static const QString NoWeightText = QStringLiteral("----");
    static constexpr int SilenceMs = 2000;
    /** The log's action for a load the cheat detectors flagged. */
    inline static const QString CheatLogAction = QStringLiteral("异常称重");

    enum class Problem { NoModel, PortFailed, BlackBoxFailed };

    /** The reader owns the line; `clock` dates readings and `login` names the black box's operator. */
    IndicatorReader(std::unique_ptr<SerialLine> line, DataModule& dm, const Clock& clock,
                    const LoginState& login, QObject* parent = nullptr);
    ~IndicatorReader() override;

    /**
     * Reads the selected model and configures the port with it. Without a selected model `problem`
     * (NoModel) is emitted and false is returned; live readings then never arrive. Throws
     * ConversionError when the model's baud rate or read-interval time-out is not an integer, and DbError.
     */
    bool LoadIndicatorSettings();
    /**
     * Configures the port and the decoder with a given model; throws ConversionError as above and when
     * the model names a protocol this program does not know.
     */
    void useModel(const IndicatorModel& model);
    /** Reads with another protocol than the model names (after useModel); false for an unknown name. */
    bool useProtocol(const QString& name);
    const ProtocolInfo& protocol() const { return m_protocol; }
    /** Uses another port than the model names (before OpenPort). */
    void setPortName(const QString& port) { m_settings.portName = port; }

    /** Opens the port; on failure `problem` (PortFailed) carries the component's text and false is returned.
     */
    bool OpenPort();
    void ClosePort();
    SerialLine& Comm1() { return *m_Comm1; }

    /** Handles one received chunk: its frames, unit, live weight, lamp and black box step. */
    void Comm1ReceiveData(const QByteArray& chunk);
    /** Pushes a live weight into the last three readings and sets the lamp. */
    void UpdateStableLamp(double weight);

    /** A frame arrived within the last SilenceMs, and a weight since the port opened. */
    bool hasReading() const;
    /**
     * The live weight as shown (a whole number of the unit), OverloadText or UnderloadText while the
     * indicator says so, NoWeightText while its last frame held no weight, NoReadingText without a reading.
     */
    QString displayText() const;
    /** A reading whose last frame held a weight in range: liveWeight() is what the indicator shows now. */
    bool hasWeight() const { return hasReading() && !m_overload && !m_underload && !m_weightless; }
    /** The last weight as a whole number of the unit, and as a number; check hasReading() first. */
    QString liveWeightText() const { return m_liveText; }
    /** The bytes received with the last weight, as they came from the line. */
    QByteArray lastWeighedChunk() const { return m_lastWeighedChunk; }
    double liveWeight() const { return m_live; }
    /** The indicator's own motion flag is clear (or three equal readings in a row), in range, still reading.
     */
    bool isStable() const { return m_stable && hasWeight(); }
    /** The last frame said overload / underload / net. */
    bool isOverload() const { return m_overload; }
    bool isUnderload() const { return m_underload; }
    bool isNet() const { return m_net; }
    bool kilograms() const { return m_kilograms; }
    /** "kg" or "t". */
    QString unitLabel() const;
    double lowerLimit() const { return m_blackBox.lowerLimit(); }
    double peak() const { return m_blackBox.peak(); }
    /** Loads that left the scale while their black box row could not be written. */
    qsizetype unwrittenLoads() const { return m_blackBox.unwritten(); }

    /** The cheat detectors' thresholds ([防作弊] of Option.ini, read when the reader is made). */
    const CheatSettings& cheatSettings() const { return m_cheat; }
    /**
     * The detectors' stable range in kilograms for the load on the scale: the set one, or two of the
     * divisions its readings show when that is more.
     */
    double stableRangeKg() const;
    /** Marks F1 (the weight taken, in the station's unit) on the curve of the load on the scale. */
    void markTaken(double weight);
    /**
     * Marks F2 on the load on the scale: the record saved, its weight, and what the record's own
     * detectors found (they go with the load's findings).
     */
    void markSaved(const QString& record, double weight, const QList<Finding>& recordFindings);
    /** What the curve's detectors find in the load on the scale, were `weight` saved now. */
    QList<Finding> judgeSave(double weight) const;
    /** What the curve's detectors find in the load on the scale so far; nothing without one. */
    QList<Finding> judgeNow() const;

Q_SIGNALS:
    /** After every chunk; `parsed` is false when the chunk completed no frame. */
    void chunkHandled(bool parsed);
    /**
     * A load has left the scale; its black box row is written or kept for a later try. The place for
     * the automatic snapshots of the load (when the video option is on).
     */
    void loadLeft(double peak);
    /** The same load with its curve's figures and findings (after loadLeft). */
    void loadRecorded(const RecordedLoad& load);
    /** The reading has been lost (no weight for SilenceMs) or has come back. */
    void readingChanged(bool reading);
    /** Something the user must be told; the text is what the user sees. */
    void problem(IndicatorReader::Problem kind, const QString& text);

private:
    /** True when the frame gave a weight. */
    bool takeFrame(const IndicatorFrame& frame);
    /** The frame's weight in the station's unit, as sent when it names no unit. */
    double stationWeight(const IndicatorFrame& frame) const;
    void showWeight(double weight);
    void blackBoxStep(double kg, bool motion);
    /** The notes of a load that has just left: its curve, findings and record. */
    BlackBox::Notes finishLoad(const WeightCurve& curve, RecordedLoad& load);
    qint32 kilogramsOf(double stationWeight) const;
    void watchSilence();
    void poll();

    DataModule& m_dm;
    const Clock& m_clock;
    const LoginState& m_login;
    std::unique_ptr<SerialLine> m_Comm1;
    bool m_kilograms = true;
    BlackBox m_blackBox;
    bool m_hasModel = false;
    LineSettings m_settings;
    FrameParameters m_frame;
    ProtocolInfo m_protocol;
    std::unique_ptr<FrameDecoder> m_decoder;
    QTimer m_pollTimer;
    double m_live = 0;
    QString m_liveText = QStringLiteral("0");
    std::array<double, 3> m_readings{}; // oldest, middle, newest
    bool m_stable = false;
    bool m_overload = false;
    bool m_underload = false;
    /** The last frame held no weight and said nothing of the range (a status-only reply). */
    bool m_weightless = false;
    bool m_net = false;
    QDateTime m_lastFrameAt;
    QByteArray m_lastWeighedChunk;
    bool m_weighed = false;
    bool m_reading = false;
    QTimer m_silenceTimer;
    /** The failed black box insert of the current load has been shown; retries stay quiet. */
    bool m_insertFailureShown = false;
    CheatSettings m_cheat;
    CurveRecorder m_curves;
    /** The division of the load on the scale, as of a number of its readings. */
    struct DivisionSeen
    {
        QDateTime start;
        qsizetype readings = 0;
        qint32 kg = 0;
    };
    mutable DivisionSeen m_division;
    QString m_savedRecord;
    QList<Finding> m_recordFindings;
};
