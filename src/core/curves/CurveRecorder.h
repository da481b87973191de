#pragma once

#include "core/curves/WeightCurve.h"

#include <optional>

/**
 * Follows the readings as the black box does and collects the curve of each load: it starts with the
 * first reading above the lower limit and ends, handed back whole, with the first at or below it. A
 * load standing longer than MaxReadings readings keeps its first ones (and its marks).
 */
class CurveRecorder final
{
public:
    static constexpr qsizetype MaxReadings = 36000;

    void setMotionReported(bool reported) { m_motionReported = reported; }

    /** One reading; returns the finished curve when it ends a load. */
    std::optional<WeightCurve> add(const QDateTime& at, qint32 kg, bool motion, bool aboveLimit);
    /** Marks F1 or F2 on the load on the scale; nothing without one. */
    void mark(CurveMark::Kind kind, const QDateTime& at, qint32 kg);

    bool recording() const { return m_current.has_value(); }
    /** The load on the scale so far; check recording() first. */
    const WeightCurve& current() const { return *m_current; }

private:
    qint32 msSinceStart(const QDateTime& at) const;

    bool m_motionReported = false;
    std::optional<WeightCurve> m_current;
};
