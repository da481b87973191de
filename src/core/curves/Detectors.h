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

/**
 * The cheat detectors: pure functions over a load's curve (or a record's figures). Each returns no
 * finding when it is switched off or has too little to judge by.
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
 * The stretches where the weight settled: no motion, within the stable range, for at least the stable
 * time; overlapping stretches join, and the plateau's weight is their median reading.
 */
QList<Plateau> plateaus(const WeightCurve& curve, const CheatSettings& s);

/** A step above the set size within the set time, no motion reported, after the weight had settled. */
QList<Finding> jump(const WeightCurve& curve, const CheatSettings& s);
/** A load long enough to be weighed (or saved) that never settled. */
QList<Finding> unstable(const WeightCurve& curve, const CheatSettings& s);
/** The saved weight away from the settled weight around it; a small settled step made in motion. */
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
