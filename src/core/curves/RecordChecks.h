#pragma once

#include "core/curves/Detectors.h"

class DataModule;

/** The detectors that judge a completed record against the site's history: its tare and its turnaround. */
namespace RecordChecks {

/** How many earlier records of the product give its usual turnaround. */
constexpr int TurnaroundHistory = 50;

/**
 * What the tare and fast detectors find in record `number` once it holds both weighings; nothing for a
 * record with one weighing, or a layout without the columns. Throws DbError.
 */
QList<Finding> check(DataModule& dm, const QString& number, const CheatSettings& s);

} // namespace RecordChecks
