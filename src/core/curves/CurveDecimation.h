#pragma once

#include "core/curves/WeightCurve.h"

#include <QList>
#include <QPointF>

namespace CurveDecimation {

/**
 * The readings [from, to] of `curve` as points (seconds, kg) for a drawing `columns` pixels wide over the
 * whole curve's duration. When the stretch holds more than two readings a column, each column keeps its
 * lowest and highest reading in time order, and the stretch its first and last: the line keeps its
 * shape and every spike, at two points a column. Shorter stretches come back whole.
 */
QList<QPointF> points(const WeightCurve& curve, qsizetype from, qsizetype to, int columns);

} // namespace CurveDecimation
