#pragma once

#include "core/curves/CheatSettings.h"
#include "core/curves/Detectors.h"
#include "core/curves/WeightCurve.h"

#include <QChartView>

/**
 * The weight of one load over time: the readings as a line, the stretches where the weight settled
 * shaded green, F1 and F2 marked, and what the detectors flagged drawn in red. Drag a rectangle to
 * enlarge, right-click to go back; the picture can be saved as PNG.
 */
class CurveView final : public QChartView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CurveView)

public:
    explicit CurveView(QWidget* parent = nullptr);

    /** Shows a curve; the settings find its settled stretches, `findings` its red stretches. */
    void showCurve(const WeightCurve& curve, const CheatSettings& settings, const QList<Finding>& findings);
    /** Shows nothing but `text` (no curve stored for the load). */
    void clear(const QString& text = QString());
    /** Writes the picture as it is on screen; false when the file cannot be written. */
    bool savePng(const QString& file);
};
