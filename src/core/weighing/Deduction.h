#pragma once

#include <QString>
#include <QStringList>

class DataModule;

/**
 * The deduction setting as the deduction window keeps it: `Agio` holds every value ever saved (the newest
 * row is the one in force), `AgioName` every kind ever chosen.
 */
namespace Deduction {

/** The four kinds in window order: 毛重折扣, 毛重比例, 净重折扣, 净重比例. */
const QStringList& kinds();
/** The choice of no deduction: saved with the value 0, the net is the gross less the tare. */
inline const QString None = QStringLiteral("不扣杂");

/** The value last saved for a kind, as text ("98", "-300"); empty when the kind was never saved. */
QString newestValueOf(DataModule& dm, const QString& kind);
/** The kind chosen last; empty when none was ever chosen. */
QString newestChosenKind(DataModule& dm);

/** The largest weight, in the unit, a fixed kind may add or take off: what a six-digit indicator shows. */
inline constexpr double MaxWeight = 999999;

/**
 * The value field's text as the value of `kind`: a finite number, a percentage from 0 to 100 for the
 * 比例 kinds, a weight from -MaxWeight to MaxWeight for the 折扣 kinds. Throws ConversionError naming
 * the kind when it is empty, not a number or out of its range.
 */
double valueFromText(const QString& kind, const QString& text);

/**
 * Appends the setting to `Agio` and `AgioName` and writes the log entry (the kind as action), all in
 * one transaction: a failure leaves neither table changed. Throws DbError, and ConversionError (writing
 * nothing) for a value valueFromText would refuse.
 */
void save(DataModule& dm, const QString& operatorName, const QString& kind, double value);

} // namespace Deduction
