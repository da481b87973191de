#include "gui/curves/CurveView.h"

#include "core/curves/CurveDecimation.h"

#include <QAreaSeries>
#include <QChart>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

using namespace Qt::Literals::StringLiterals;

namespace {

QLineSeries* line(const QList<QPointF>& points)
{
    auto* series = new QLineSeries;
    series->replace(points);
    return series;
}

qsizetype indexAt(const WeightCurve& curve, qint32 ms)
{
    const auto it = std::lower_bound(curve.readings.cbegin(), curve.readings.cend(), ms,
                                     [](const CurveReading& r, qint32 t) { return r.ms < t; });
    return qMin(qsizetype(it - curve.readings.cbegin()), curve.readings.size() - 1);
}

} // namespace

CurveView::CurveView(QWidget* parent) : QChartView(new QChart, parent)
{
    setObjectName(u"CurveView"_s);
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::RectangleRubberBand);
    chart()->legend()->setAlignment(Qt::AlignBottom);
    setMinimumHeight(220);
}

void CurveView::clear(const QString& text)
{
    m_shown.reset();
    m_wholeLine.clear();
    m_wholeLineColumns = 0;
    showTitle(text);
}

void CurveView::showTitle(const QString& text)
{
    chart()->removeAllSeries();
    for (QAbstractAxis* axis : chart()->axes())
        chart()->removeAxis(axis);
    chart()->setTitle(text);
}

int CurveView::plotColumns() const
{
    // Before its first layout the chart has no plot area; the view's width is near enough.
    const qreal plot = chart()->plotArea().width();
    return qMax(100, int(plot > 50 ? plot : width()));
}

QList<QPointF> CurveView::points(qsizetype from, qsizetype to)
{
    const int columns = plotColumns();
    if (from == 0 && to == m_shown->curve.readings.size() - 1) {
        if (m_wholeLineColumns != columns) {
            m_wholeLine = CurveDecimation::points(m_shown->curve, from, to, columns);
            m_wholeLineColumns = columns;
        }
        return m_wholeLine;
    }
    return CurveDecimation::points(m_shown->curve, from, to, columns);
}

void CurveView::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    // A much wider view shows more columns than the line was thinned for: thin it again.
    if (m_shown && plotColumns() > m_wholeLineColumns * 5 / 4)
        draw();
}

void CurveView::showCurve(const WeightCurve& curve, const CheatSettings& settings,
                          const QList<Finding>& findings)
{
    m_shown = Shown{curve, settings, findings};
    m_wholeLineColumns = 0;
    draw();
}

void CurveView::draw()
{
    const WeightCurve& curve = m_shown->curve;
    const CheatSettings& settings = m_shown->settings;
    const QList<Finding>& findings = m_shown->findings;
    showTitle(curve.start.toString(u"yyyy-MM-dd HH:mm:ss"_s) +
              u"  峰值 %1 kg  %2 个读数"_s.arg(curve.peakKg()).arg(curve.readings.size()));
    if (curve.readings.isEmpty())
        return;
    auto* x = new QValueAxis;
    x->setTitleText(u"时间（秒）"_s);
    auto* y = new QValueAxis;
    y->setTitleText(u"重量（kg）"_s);
    chart()->addAxis(x, Qt::AlignBottom);
    chart()->addAxis(y, Qt::AlignLeft);
    const auto add = [&](QAbstractSeries* series) {
        chart()->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    };

    const QList<Plateau> plateaus = Detectors::plateaus(curve, settings);
    for (qsizetype i = 0; i < plateaus.size(); ++i) {
        auto* area = new QAreaSeries(line(points(plateaus[i].first, plateaus[i].last)));
        area->setName(i == 0 ? u"稳定"_s : QString());
        area->setColor(QColor(0, 160, 0, 60));
        area->setBorderColor(Qt::transparent);
        add(area);
    }
    QLineSeries* weight = line(points(0, curve.readings.size() - 1));
    weight->setName(u"重量"_s);
    weight->setColor(QColor(0, 70, 170));
    add(weight);
    bool namedRed = false;
    for (const Finding& f : findings) {
        if (f.fromMs < 0)
            continue;
        // A single moment is widened to its neighbours so that it shows.
        QLineSeries* red = line(points(qMax<qsizetype>(0, indexAt(curve, f.fromMs) - 1),
                                       qMin(curve.readings.size() - 1, indexAt(curve, f.toMs) + 1)));
        red->setName(namedRed ? QString() : u"异常"_s);
        namedRed = true;
        QPen pen(Qt::red);
        pen.setWidth(3);
        red->setPen(pen);
        add(red);
    }
    for (const CurveMark& m : curve.marks) {
        auto* mark = new QScatterSeries;
        mark->setName(m.kind == CurveMark::Kind::Taken ? u"F1 取重"_s : u"F2 保存"_s);
        mark->setColor(m.kind == CurveMark::Kind::Taken ? QColor(230, 140, 0) : QColor(120, 0, 160));
        mark->setMarkerSize(11);
        mark->append(m.ms / 1000.0, m.kg);
        // The saved weight is written beside its mark; F1 lies close by and the legend names it.
        mark->setPointLabelsVisible(m.kind == CurveMark::Kind::Saved);
        mark->setPointLabelsFormat(u"@yPoint kg"_s);
        add(mark);
    }
    // Every stretch after the first of a kind is a series of its own; the legend names each kind once.
    for (QAbstractSeries* series : chart()->series())
        if (series->name().isEmpty())
            for (QLegendMarker* marker : chart()->legend()->markers(series))
                marker->setVisible(false);
    x->setLabelFormat(u"%.0f"_s);
    y->setLabelFormat(u"%.0f"_s);
    x->setRange(0, qMax(1.0, curve.durationMs() / 1000.0));
    y->setRange(0, curve.peakKg() * 1.08 + 10);
    y->applyNiceNumbers();
}

bool CurveView::savePng(const QString& file)
{
    return grab().save(file, "PNG");
}

QImage CurveView::picture(const QSize& size) const
{
    CurveView copy;
    copy.setAttribute(Qt::WA_DontShowOnScreen);
    copy.resize(size);
    if (m_shown)
        copy.showCurve(m_shown->curve, m_shown->settings, m_shown->findings);
    else
        copy.showTitle(chart()->title());
    copy.show();
    // The chart lays itself out when it is shown; a second drawing thins the line for its real width.
    if (copy.m_shown)
        copy.draw();
    return copy.grab().toImage();
}
