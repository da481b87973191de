#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class DataModule;

/**
 * The black box: follows the displayed weight and writes one `黑匣子数据` row with the peak of every load
 * that rose above the lower limit, when the weight falls back to or below it, whether or not anybody
 * saved a weighing. A load is at least MinLoadReadings readings above the limit over at least
 * MinLoadMs; anything shorter (the platform swinging back over the limit after a heavy truck left) is
 * no load and leaves no row. A row that cannot be written (database unreachable, table locked) is kept
 * with the time its load left and written, with that time, before the next one; loads are never merged.
 */
class BlackBox final
{
public:
    /** How long a kept load waits before a reading at or below the limit tries to write it again. */
    static constexpr qint64 RetryMs = 5000;
    /** The least a load stays above the lower limit: its first to its last reading there, and readings. */
    static constexpr qint64 MinLoadMs = 2000;
    static constexpr int MinLoadReadings = 5;

    struct Step
    {
        /** The peak of the load that has just left the scale, written or kept. */
        std::optional<double> left;
        /** Why the rows could not be written; empty when nothing is kept. */
        QString failure;
        /** Something rose above the limit and fell back too soon to be a load. */
        bool tooShort = false;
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
     * One step with a displayed weight at `now`; when this step ends a load, `notesOf` gives what goes
     * with it (called only then). Never throws: a failure is kept and reported.
     */
    Step step(double weight, const QString& operatorName, const QDateTime& now,
              const std::function<Notes()>& notesOf = {});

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
    QDateTime m_firstAbove;
    QDateTime m_lastAbove;
    int m_readingsAbove = 0;
    QList<Load> m_unwritten;
    QDateTime m_lastTry;
};
