#pragma once

#include "core/curves/WeightCurve.h"

#include <QVariant>
#include <optional>

class DataModule;

/** What a black box row keeps of its load beside the peak. */
struct StoredLoad
{
    WeightCurve curve;
    QString flags;
    QString details;
    QString record;
};

namespace CurveStore {

/**
 * The load of the black box row written at `time` with `weight` (as the viewer lists it); no value
 * when no such row keeps a curve. Throws DbError.
 */
std::optional<StoredLoad> loadAt(DataModule& dm, const QVariant& time, double weight);

} // namespace CurveStore
