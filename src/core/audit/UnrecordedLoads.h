#pragma once

#include <QDateTime>
#include <QList>
#include <QVariant>

class DataModule;

/**
 * A moment of local civil time in seconds (days × 86400 + seconds of the day): comparing and shifting
 * local date-times converts them through the time zone every time, far too slow for a month of loads.
 */
using Moment = qint64;

/** One weighing a record holds: when it happened and what the scale showed. */
struct RecordedWeighing
{
    Moment time = 0;
    double weight = 0;
    /** The record's 编号; empty when unknown. */
    QString record;
    /**
     * Entries with the same number ≥ 0 are one weighing read two ways (a gross before and after its
     * deduction) and account for one load together; -1: an entry of its own.
     */
    int weighing = -1;
};

/** One load of the black box: the peak weight and when the truck left the scale. */
struct BlackBoxLoad
{
    Moment time = 0;
    double weight = 0;
    /** When F2 saved a weighing during the load (from its curve); 0 for none. */
    Moment savedAt = 0;
    /** The record saved during the load; empty for none. */
    QString record;
};

/**
 * Finds the black-box loads that no weighing record accounts for: a load is recorded when a record's
 * gross or tare weighing lies within `minutes` of it and its weight is within `tolerance` (a share of
 * the load's weight) of the load's peak. The station saves while the truck stands on the scale and the
 * black box writes when it has left, so minutes, not seconds, separate the two; the peak may lie a
 * little above the settled weight. Each weighing accounts for one load at most: a load whose curve
 * names the record saved on it takes that record's weighing first; the others pair off nearest in time
 * (the moment F2 marked where the curve has one, else when the load left), then nearest in weight.
 */
class UnrecordedLoads final
{
public:
    static constexpr int DefaultMinutes = 5;
    static constexpr double DefaultTolerance = 0.03;

    explicit UnrecordedLoads(int minutes = DefaultMinutes, double tolerance = DefaultTolerance)
        : m_minutes(minutes), m_tolerance(tolerance)
    {}

    int minutes() const { return m_minutes; }

    static Moment moment(const QDateTime& time);
    /** A stored date-time (text or date-time); 0 for a null or a text that is no date-time. */
    static Moment moment(const QVariant& stored);

    /** For each load in order: true when no recorded weighing is left for it. */
    QList<bool> mark(const QList<BlackBoxLoad>& loads, const QList<RecordedWeighing>& weighings) const;

    /**
     * The weighings that records of `weight` hold between `from` and `to` (widened by the minutes):
     * the gross with its time (also as weighed before a gross deduction took its share) and the tare
     * with its time. Throws DbError.
     */
    QList<RecordedWeighing> weighingsAround(DataModule& dm, Moment from, Moment to) const;

    /**
     * Fills in the record saved during each load, as its black box row names it, for the loads left
     * between `from` and `to` (matched by time and weight). Throws DbError.
     */
    static void nameRecords(DataModule& dm, QList<BlackBoxLoad>& loads, Moment from, Moment to);

    /** Convenience: marks the loads against the records around them. Throws DbError. */
    QList<bool> mark(DataModule& dm, const QList<BlackBoxLoad>& loads) const;

private:
    bool close(double load, double recorded) const;

    int m_minutes;
    double m_tolerance;
};
