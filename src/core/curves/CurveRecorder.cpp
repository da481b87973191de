/*
 * Turns a stream of readings into one curve per load: add starts a curve on the first reading
 * above the limit, appends at most MaxReadings readings timed from its start, and hands the curve
 * back on the first reading at or below the limit; mark attaches F1 or F2 to the curve in
 * progress.
 */
#include "core/curves/CurveRecorder.h"

#include <algorithm>
#include <limits>

qint32 CurveRecorder::msSinceStart(const QDateTime& at) const
{
    const qint64 ms = m_current->start.msecsTo(at);
    // Readings never go back in time, even when the clock is set back meanwhile.
    const qint32 last = m_current->readings.isEmpty() ? 0 : m_current->readings.last().ms;
    // Times never fall below the last reading's time, and they stop at the largest qint32, about
    // 24.8 days.
    return qint32(std::clamp<qint64>(ms, last, std::numeric_limits<qint32>::max()));
}

std::optional<WeightCurve> CurveRecorder::add(const QDateTime& at, qint32 kg, bool motion, bool aboveLimit)
{
    if (!aboveLimit) {
        std::optional<WeightCurve> finished = std::move(m_current);
        m_current.reset();
        return finished;
    }
    if (!m_current) {
        m_current = WeightCurve{at, m_motionReported, {}, {}};
    }
    if (m_current->readings.size() < MaxReadings)
        m_current->readings.append({msSinceStart(at), kg, motion && m_motionReported});
    return std::nullopt;
}

void CurveRecorder::mark(CurveMark::Kind kind, const QDateTime& at, qint32 kg)
{
    if (m_current)
        m_current->marks.append({kind, msSinceStart(at), kg});
}
