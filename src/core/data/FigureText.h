#pragma once

#include <QString>
#include <QVariant>

/** Weights, prices and amounts as texts, the way the program stores and shows them. */
namespace Figures {

/** Rounds to the two decimals a figure is stored with, without a negative zero. */
double rounded(double value);
/** A number as a plain text: 15000, 12.5, 0.01, -300 (at most two decimals, no trailing zeros). */
QString plain(double value);
/** A number with two decimals ("0.00"), never in exponent form whatever its size. */
QString twoDecimals(double value);
/**
 * A unit price as the price table holds it: at least two decimals, and every further decimal it has, up
 * to PriceDecimals (0.45 → "0.45", 0.123 → "0.123", 12 → "12.00"); never in exponent form.
 */
QString price(double value);
/** The decimals a unit price keeps. */
constexpr int PriceDecimals = 6;
/**
 * What a grid shows for a stored value: a floating-point value (a weight, a price, an amount) with two
 * decimals, or with the further decimals it has (a unit price such as 0.123), anything else as it is.
 */
QVariant gridValue(const QVariant& value);
/** The number a box holds; throws ConversionError naming the box when the text is not a number. */
double number(const QString& text, const QString& box);
/** A text ending in ".00" loses those three characters (the weight boxes show 98.00 as 98). */
QString withoutZeroDecimals(const QString& text);

} // namespace Figures
