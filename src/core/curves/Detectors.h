#pragma once

#include "core/curves/CheatSettings.h"
#include "core/curves/WeightCurve.h"

#include <QList>
#include <QString>
#include <QStringList>

/** What one detector found: its fixed name and the figures, for the log and the operator. */
struct Finding
{
    QString detector;
    QString detail;
    /** The stretch of the curve it concerns, in milliseconds; -1 for none (a record's figures). */
    qint32 fromMs = -1;
    qint32 toMs = -1;

    bool operator==(const Finding&) const = default;
};

/** A run of readings where the weight stood still: first and last reading, and its weight. */
struct Plateau
{
    qsizetype first = 0;
    qsizetype last = 0;
    qint32 kg = 0;
};

/** The weights and times the curve's detectors use on one curve: the settings, following its division. */
struct Thresholds
{
    /** The display division the readings show (set, or read from them); 0 when they tell none. */
    qint32 divisionKg = 0;
    /** The stable range: at least two divisions. */
    qint32 stableRangeKg = 0;
    qint32 jumpKg = 0;
    /** The saved weight's distance from the settled one: at least the stable range. */
    qint32 offPlateauKg = 0;
    qint32 stableMs = 0;
    qint32 jumpMs = 0;
};

/**
 * The cheat detectors: pure functions over a load's curve (or a record's figures). Each returns no
 * finding when it is switched off or has too little to judge by.
 *
 * Stillness: a stretch of readings within the stable range for the stable time, none in motion. With an
 * indicator that reports motion its flag says so; without, the readings do, by the station's lamp rule
 * (three equal readings): a reading is in motion while the lamp lit for less than a quarter of the
 * readings of the last half second.
 *
 * Once the truck has stood still, until the weight is saved (or, when nothing was saved, until it drives
 * off), every change of the settled weight beyond the stable range is a finding, whatever its speed and
 * size: a jump when it came at once without motion, otherwise off-plateau. Steps before the first
 * stillness are the axles coming on.
 */
namespace Detectors {

inline const QString Jump = QStringLiteral("jump");
inline const QString Unstable = QStringLiteral("unstable");
inline const QString OffPlateau = QStringLiteral("offplateau");
inline const QString Tare = QStringLiteral("tare");
inline const QString Fast = QStringLiteral("fast");
/** The fixed names in the order flags are listed. */
const QStringList& names();
/** What the operator reads for a fixed name ("跳变" for "jump"); the name itself when it is unknown. */
QString label(const QString& name);
/** A stored flag list ("jump,tare") in the operator's words, joined by "、". */
QString labels(const QString& flagText);

/**
 * The division the readings show: the largest of 1, 2, 5, 10, 20 and 50 kg dividing every change
 * between readings that occurs at least three times (a garbled reading does not count); 0 for none.
 */
qint32 divisionOf(const WeightCurve& curve);
/** The settings' thresholds on this curve (its division unless one is set). */
Thresholds thresholds(const WeightCurve& curve, const CheatSettings& s);
/** Which readings are in motion: the indicator's flag, or the lamp rule without one. */
QList<bool> motionOf(const WeightCurve& curve);

/**
 * The stretches where the weight settled: no motion, within the stable range, for at least the stable
 * time; overlapping stretches join, and the plateau's weight is their median reading.
 */
QList<Plateau> plateaus(const WeightCurve& curve, const CheatSettings& s);

/** A change of the settled weight made at once, without motion, after the truck had stood still. */
QList<Finding> jump(const WeightCurve& curve, const CheatSettings& s);
/**
 * A load long enough to be weighed (or saved) that never stood still for twice the stable time; or one
 * whose weight, once it had stood still, swung around it for four times the stable time without
 * settling again.
 */
QList<Finding> unstable(const WeightCurve& curve, const CheatSettings& s);
/**
 * Any other change of the settled weight after the truck had stood still (in motion, slowly); the saved
 * weight away from the settled weight.
 */
QList<Finding> offPlateau(const WeightCurve& curve, const CheatSettings& s);
/** A tare away from the median of the truck's recent tares (at least three of them). */
QList<Finding> tare(double tareKg, const QList<double>& recentTares, const CheatSettings& s);
/** A turnaround far shorter than the usual ones of the product (at least five of them). */
QList<Finding> fast(qint64 seconds, const QList<qint64>& usualSeconds, const CheatSettings& s);

/** The curve's detectors together. */
QList<Finding> onCurve(const WeightCurve& curve, const CheatSettings& s);

/** The detectors' names, each once, in the fixed order, joined by commas; empty for none. */
QString flagText(const QList<Finding>& findings);
/** The details, joined by "；". */
QString detailText(const QList<Finding>& findings);

} // namespace Detectors
