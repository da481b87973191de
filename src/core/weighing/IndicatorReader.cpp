/*
 * Drives the station's indicator. Received chunks go through the protocol decoder, and each frame
 * updates the range flags, the live whole-unit weight and the stable lamp. Every weighed frame
 * also steps the curve recorder and the black box. Timers watch for silence and, for polled
 * protocols, send the request. LoadIndicatorSettings or useModel must run before OpenPort, which
 * refuses without a model. When a load leaves, the black box's notes are built from the finished
 * curve, the record saved meanwhile and its findings, and loadLeft then loadRecorded are emitted.
 */
#include "core/weighing/IndicatorReader.h"

#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/indicator/Protocols.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Clock.h"
#include "core/platform/SerialLine.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

IndicatorReader::IndicatorReader(std::unique_ptr<SerialLine> line, DataModule& dm, const Clock& clock,
                                 const LoginState& login, QObject* parent)
    : QObject(parent), m_dm(dm), m_clock(clock), m_login(login), m_Comm1(std::move(line)),
      m_kilograms(IniFile(dm.iniPath()).read(Option::UnitKilograms)),
      m_blackBox(dm, IniFile(dm.iniPath()).read(Option::LowerLimit)),
      m_cheat(CheatSettings::read(IniFile(dm.iniPath())))
{
    connect(m_Comm1.get(), &SerialLine::chunkReceived, this, &IndicatorReader::Comm1ReceiveData);
    // Checked four times per SilenceMs, so a lost reading is reported at most about 500 ms late.
    m_silenceTimer.setInterval(SilenceMs / 4);
    connect(&m_silenceTimer, &QTimer::timeout, this, &IndicatorReader::watchSilence);
    connect(&m_pollTimer, &QTimer::timeout, this, &IndicatorReader::poll);
}

bool IndicatorReader::hasReading() const
{
    // Needs both a frame within SilenceMs and a weighed frame since the port opened, so
    // status-only frames never make a reading. A last frame at 10:00:00.000 keeps the reading
    // until 10:00:02.000 inclusive.
    return m_weighed && m_lastFrameAt.isValid() && m_lastFrameAt.msecsTo(m_clock.now()) <= SilenceMs;
}

QString IndicatorReader::displayText() const
{
    // No reading outranks overload, which outranks underload, which outranks a weightless frame.
    if (!hasReading())
        return NoReadingText;
    if (m_overload)
        return OverloadText;
    if (m_underload)
        return UnderloadText;
    if (m_weightless)
        return NoWeightText;
    return m_liveText;
}

void IndicatorReader::watchSilence()
{
    const bool reading = hasReading();
    // Emits only when the value differs from the one stored by the previous check.
    if (reading != std::exchange(m_reading, reading))
        Q_EMIT readingChanged(reading);
}

IndicatorReader::~IndicatorReader()
{
    m_Comm1->close();
}

QString IndicatorReader::unitLabel() const
{
    return m_kilograms ? u"kg"_s : u"t"_s;
}

bool IndicatorReader::LoadIndicatorSettings()
{
    const std::optional<IndicatorModel> model = IndicatorModels::selected(m_dm);
    if (!model) {
        Q_EMIT problem(Problem::NoModel, NoModelMessage);
        return false;
    }
    // A ConversionError thrown by useModel passes on to the caller.
    useModel(*model);
    return true;
}

void IndicatorReader::useModel(const IndicatorModel& model)
{
    const LineSettings settings = model.stationLineSettings();
    // An empty protocol name means the generic frame rule.
    const QString protocol = model.protocol.isEmpty() ? Protocols::Generic : model.protocol;
    // Checked before any member changes, so an unknown protocol leaves the previous model in
    // force.
    if (!Protocols::find(protocol))
        throw ConversionError(u"未知的仪表通讯协议“%1”"_s.arg(protocol));
    m_settings = settings;
    m_frame = model.frameParameters();
    m_hasModel = true;
    useProtocol(protocol);
}

bool IndicatorReader::useProtocol(const QString& name)
{
    const std::optional<ProtocolInfo> protocol = Protocols::find(name);
    if (!protocol)
        return false;
    m_protocol = *protocol;
    m_curves.setMotionReported(m_protocol.reportsMotion);
    // The decoder is built from the current frame parameters, so useModel sets m_frame before this
    // call, and a later useProtocol keeps the model's framing.
    m_decoder = Protocols::decoder(name, m_frame);
    return true;
}

bool IndicatorReader::OpenPort()
{
    // Without a model, m_settings were never filled.
    if (!m_hasModel)
        return false;
    try {
        m_Comm1->open(m_settings);
    } catch (const SerialError& e) {
        Q_EMIT problem(Problem::PortFailed, e.text());
        return false;
    }
    m_silenceTimer.start();
    // Only protocols with a request are polled, and the first request goes out at once rather than
    // after one interval.
    if (!m_protocol.request.isEmpty()) {
        m_pollTimer.start(Protocols::pollIntervalMs(m_settings.baudRate));
        poll();
    }
    return true;
}

void IndicatorReader::ClosePort()
{
    m_Comm1->close();
    m_silenceTimer.stop();
    m_pollTimer.stop();
    // Clearing both makes hasReading false at once, and watchSilence then emits
    // readingChanged(false) if a reading was shown.
    m_lastFrameAt = {};
    m_weighed = false;
    watchSilence();
}

void IndicatorReader::poll()
{
    m_Comm1->send(m_protocol.request);
}

void IndicatorReader::Comm1ReceiveData(const QByteArray& chunk)
{
    // Chunks are dropped while no model or decoder is in place.
    if (!m_hasModel || !m_decoder)
        return;
    // A chunk may complete none, one or several frames.
    const QList<IndicatorFrame> frames = m_decoder->feed(chunk);
    for (const IndicatorFrame& frame : frames)
        if (takeFrame(frame))
            m_lastWeighedChunk = chunk;
    watchSilence();
    Q_EMIT chunkHandled(!frames.isEmpty());
}

bool IndicatorReader::takeFrame(const IndicatorFrame& frame)
{
    // Any frame, even an overload, refreshes the silence clock, but only a weighed frame sets
    // m_weighed.
    m_lastFrameAt = m_clock.now();
    m_overload = frame.overload;
    m_underload = frame.underload;
    m_net = frame.net;
    // Out of range the digits are the indicator's limit or a placeholder, never the load.
    const bool weighed = frame.weight && !frame.overload && !frame.underload;
    // Weightless only when there is no weight and no range flag, so an overload frame without
    // digits shows 超载.
    m_weightless = !frame.weight && !frame.overload && !frame.underload;
    if (!weighed)
        m_stable = false;
    double exact = 0;
    if (weighed) {
        m_weighed = true;
        exact = stationWeight(frame);
        showWeight(exact);
    }
    // When the protocol reports motion, the lamp is the indicator's flag on a weighed frame.
    // Otherwise three equal shown readings light it. An unweighed frame clears the lamp and leaves
    // the three-reading window unchanged.
    if (m_protocol.reportsMotion)
        m_stable = weighed && !frame.motion;
    else if (weighed)
        UpdateStableLamp(m_live);
    // The curve and black box get whole kilograms whatever the station's unit.
    if (weighed)
        blackBoxStep(kilogramsOf(exact), frame.motion);
    return weighed;
}

qint32 IndicatorReader::kilogramsOf(double stationWeight) const
{
    // Rounded to whole kilograms: 12.3456 t gives 12346 kg.
    return qint32(std::llround(m_kilograms ? stationWeight : stationWeight * 1000));
}

double IndicatorReader::stationWeight(const IndicatorFrame& frame) const
{
    // Called only for weighed frames, so the weight holds a value. A frame without a recognised
    // unit is taken as kilograms. For example, 2.5 t becomes 2500 kg, and 2.5 at a tonne station.
    double kg = *frame.weight;
    if (frame.unit == u"t"_s)
        kg *= 1000;
    else if (frame.unit == u"g"_s)
        kg /= 1000;
    else if (frame.unit == u"lb"_s)
        kg *= 0.45359237;
    return kg / (m_kilograms ? 1.0 : 1000.0);
}

void IndicatorReader::showWeight(double weight)
{
    // The display shows whole units, and everything else reads the weight back from the display.
    double shown = std::round(weight);
    if (shown == 0)
        shown = 0; // no "-0"
    m_live = shown;
    m_liveText = QString::number(shown, 'f', 0);
}

void IndicatorReader::UpdateStableLamp(double weight)
{
    m_readings[0] = m_readings[1];
    m_readings[1] = m_readings[2];
    m_readings[2] = weight;
    // Exact equality of whole-unit values: 120, 120, 120 lights the lamp, while 120, 121, 121 does
    // not.
    m_stable = m_readings[0] == m_readings[1] && m_readings[1] == m_readings[2];
}

void IndicatorReader::blackBoxStep(double kg, bool motion)
{
    const QDateTime now = m_clock.now();
    // A new load on the scale may report its own failure again.
    if (m_live > lowerLimit())
        m_insertFailureShown = false;
    RecordedLoad load;
    // The recorder gets whole kilograms and whether the shown weight is above the limit; curve
    // holds a value only when the recorder returns one for this reading.
    const std::optional<WeightCurve> curve = m_curves.add(now, qint32(kg), motion, m_live > lowerLimit());
    // The black box is stepped with the shown weight in the station's unit and asks for notes only
    // when this step ends a load. Without a curve, the row carries no notes.
    const BlackBox::Step step = m_blackBox.step(m_live, m_login.CurrentOperator, now, [&] {
        return curve ? finishLoad(*curve, load) : BlackBox::Notes{};
    });
    if (step.tooShort) {
        // No load stood on the scale: nothing saved belongs to it.
        m_savedRecord.clear();
        m_recordFindings.clear();
    }
    // One message per load, not one per chunk; the kept loads wait for the next try.
    if (!step.failure.isEmpty() && !std::exchange(m_insertFailureShown, true))
        Q_EMIT problem(Problem::BlackBoxFailed, step.failure);
    // Every ended load gives a peak here, whether its row was written or kept.
    if (!step.left)
        return;
    Q_EMIT loadLeft(*step.left);
    // The lambda has already filled readings, findings and record of this same load; the time and
    // peak are added here.
    load.leftAt = now;
    load.peak = *step.left;
    if (!load.findings.isEmpty()) {
        try {
            m_dm.WriteLog(m_login.CurrentOperator, CheatLogAction,
                          Detectors::flagText(load.findings) + u"："_s +
                              Detectors::detailText(load.findings));
        } catch (const AppError&) {
            // The load's row carries the findings; a log that cannot be written loses only its copy.
        }
    }
    Q_EMIT loadRecorded(load);
}

BlackBox::Notes IndicatorReader::finishLoad(const WeightCurve& curve, RecordedLoad& load)
{
    // The saved record and its findings are taken once: exchange empties them, so the next load
    // starts clean.
    load.readings = curve.readings.size();
    load.findings = Detectors::onCurve(curve, m_cheat) + std::exchange(m_recordFindings, {});
    load.record = std::exchange(m_savedRecord, {});
    return {CurveCodec::toText(curve), Detectors::flagText(load.findings),
            Detectors::detailText(load.findings), load.record};
}

void IndicatorReader::markTaken(double weight)
{
    // The mark's weight is in kilograms, like the curve's readings.
    m_curves.mark(CurveMark::Kind::Taken, m_clock.now(), kilogramsOf(weight));
}

void IndicatorReader::markSaved(const QString& record, double weight, const QList<Finding>& recordFindings)
{
    // Without a recording there is no load the save could belong to, so the record and findings
    // are not kept.
    if (!m_curves.recording())
        return;
    m_curves.mark(CurveMark::Kind::Saved, m_clock.now(), kilogramsOf(weight));
    m_savedRecord = record;
    m_recordFindings = recordFindings;
}

QList<Finding> IndicatorReader::judgeSave(double weight) const
{
    if (!m_curves.recording())
        return {};
    WeightCurve curve = m_curves.current();
    // A copy of the curve gets a Saved mark at its current end; the recorder itself is left
    // unchanged.
    curve.marks.append({CurveMark::Kind::Saved, curve.durationMs(), kilogramsOf(weight)});
    return Detectors::onCurve(curve, m_cheat);
}

QList<Finding> IndicatorReader::judgeNow() const
{
    return m_curves.recording() ? Detectors::onCurve(m_curves.current(), m_cheat) : QList<Finding>{};
}

double IndicatorReader::stableRangeKg() const
{
    if (!m_curves.recording())
        return m_cheat.stableRangeKg;
    // The division hardly changes within a load; reading it again as the load doubles is enough.
    const WeightCurve& curve = m_curves.current();
    // Recomputed for a new load (another start) or once the readings reach twice the count last
    // used, for example at 50 readings, then 100, then 200. The cache is mutable for this const
    // method.
    if (curve.readings.size() >= 2 * m_division.readings || curve.start != m_division.start)
        m_division = {curve.start, curve.readings.size(), Detectors::thresholds(curve, m_cheat).divisionKg};
    // Never below the set range: a set 5 kg with a 20 kg division gives 40 kg.
    return std::max(m_cheat.stableRangeKg, 2.0 * m_division.kg);
}
