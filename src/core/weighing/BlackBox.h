#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class DataModule;

/**
 * The black box: follows the displayed weight and writes one `黑匣子数据` row with the peak of every load
 * that rose above the lower limit, when the weight falls back to or below it, whether or not anybody
 * saved a weighing. A row that cannot be written (database unreachable, table locked) is kept with the
 * time its load left and written, with that time, before the next one; loads are never merged.
 */
class BlackBox final
{
public:
    /** How long a kept load waits before a reading at or below the limit tries to write it again. */
    static constexpr qint64 RetryMs = 5000;

    struct Step
    {
        /** The peak of the load that has just left the scale, written or kept. */
        std::optional<double> left;
        /** Why the rows could not be written; empty when nothing is kept. */
        QString failure;
    };

    /** What the row of a load carries beside its peak: its curve and what the detectors found. */
    struct Notes
    {
        /** The stored curve (CurveCodec text). */
        QString curve;
        /** The detectors' names, comma-separated; and their figures. */
        QString flags;
        QString details;
        /** The weighing record saved while the load stood on the scale. */
        QString record;
    };

    BlackBox(DataModule& dm, double lowerLimit) : m_dm(dm), m_lowerLimit(lowerLimit) {}

    /**
     * One step with a displayed weight at `now`; `notes` go with the load when this step ends it. Never
     * throws: a failure is kept and reported.
     */
    Step step(double weight, const QString& operatorName, const QDateTime& now, const Notes& notes = {});

    double peak() const { return m_peak; }
    double lowerLimit() const { return m_lowerLimit; }
    /** Loads that left the scale and are not written yet. */
    qsizetype unwritten() const { return m_unwritten.size(); }

private:
    struct Load
    {
        double peak;
        QString operatorName;
        QDateTime leftAt;
        Notes notes;
    };
    /** Writes the kept loads, oldest first; throws AppError at the first that fails. */
    void writeUnwritten(const QDateTime& now);

    DataModule& m_dm;
    double m_lowerLimit;
    double m_peak = 0;
    QList<Load> m_unwritten;
    QDateTime m_lastTry;
};
