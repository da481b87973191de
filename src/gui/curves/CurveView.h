#pragma once

#include "core/curves/CheatSettings.h"
#include "core/curves/Detectors.h"
#include "core/curves/WeightCurve.h"

#include <QChartView>
#include <optional>

/**
 * The weight of one load over time: the readings as a line, the stretches where the weight settled
 * shaded green, F1 and F2 marked, and what the detectors flagged drawn in red. Drag a rectangle to
 * enlarge, right-click to go back; the picture can be saved as PNG. Long loads are drawn thinned to the
 * plot's pixel columns, keeping each column's lowest and highest reading.
 */
class CurveView final : public QChartView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CurveView)

public:
    /** The background of a flagged load or record in every list that shows one. */
    inline static const QColor FlaggedColour{255, 226, 140};

    explicit CurveView(QWidget* parent = nullptr);

    /** Shows a curve; the settings find its settled stretches, `findings` its red stretches. */
    void showCurve(const WeightCurve& curve, const CheatSettings& settings, const QList<Finding>& findings);
    /** Shows nothing but `text` (no curve stored for the load). */
    void clear(const QString& text = QString());
    /** Writes the picture as it is on screen; false when the file cannot be written. */
    bool savePng(const QString& file);
    /** The same curve drawn at `size` (for printing); the title alone when no curve is shown. */
    QImage picture(const QSize& size) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Shown
    {
        WeightCurve curve;
        CheatSettings settings;
        QList<Finding> findings;
    };

    void draw();
    void showTitle(const QString& text);
    int plotColumns() const;
    /**
     * Readings [from, to] thinned to the plot's pixel columns; the whole line is kept for its width, so
     * drawing the same curve again does not thin it again.
     */
    QList<QPointF> points(qsizetype from, qsizetype to);

    std::optional<Shown> m_shown;
    QList<QPointF> m_wholeLine;
    int m_wholeLineColumns = 0;
};
