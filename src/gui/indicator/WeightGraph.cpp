/*
 * Draws the last minute of weights as a red line on black. setWeights copies the samples and the
 * time they are aged against, then schedules a repaint. paintEvent maps each sample's age over
 * RecentWeights::WindowMs to x, with now at the right edge, and maps the padded weight range to y.
 */
#include "gui/indicator/WeightGraph.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::Literals::StringLiterals;

WeightGraph::WeightGraph(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"WeightGraph"_s);
    setMinimumSize(240, 80);
    setToolTip(u"最近 60 秒的重量读数"_s);
}

void WeightGraph::setWeights(const RecentWeights& weights, const QDateTime& now)
{
    m_samples = weights.samples();
    m_now = now;
    update();
}

void WeightGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRect plot = rect().adjusted(6, 16, -6, -16);
    painter.setPen(QColor(70, 70, 70));
    painter.drawRect(plot);
    painter.setPen(QColor(160, 160, 160));
    painter.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignBottom, u"−60 秒"_s);
    painter.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignRight | Qt::AlignBottom, u"现在"_s);
    if (m_samples.isEmpty())
        return;

    double low = m_samples.first().weight;
    double high = low;
    for (const RecentWeights::Sample& s : m_samples) {
        low = qMin(low, s.weight);
        high = qMax(high, s.weight);
    }
    // A steady weight sits in the middle instead of on an edge.
    const double margin = high > low ? (high - low) * 0.1 : qMax(1.0, std::abs(high) * 0.05);
    low -= margin;
    high += margin;
    const auto pointOf = [&](const RecentWeights::Sample& s) {
        const double age = double(s.at.msecsTo(m_now));
        // Samples older than WindowMs, or newer than m_now, are clamped to the plot's edges in x
        // only.
        const double x = plot.right() - age / RecentWeights::WindowMs * plot.width();
        const double y = plot.bottom() - (s.weight - low) / (high - low) * plot.height();
        return QPointF(qBound<double>(plot.left(), x, plot.right()), y);
    };
    QPainterPath path(pointOf(m_samples.first()));
    for (const RecentWeights::Sample& s : m_samples)
        path.lineTo(pointOf(s));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xff, 0x30, 0x30), 2));
    painter.drawPath(path);
    painter.setPen(QColor(200, 200, 200));
    const auto figure = [](double v) { return QString::number(v, 'f', 0); };
    painter.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignRight | Qt::AlignTop,
                     u"%1 – %2"_s.arg(figure(low + margin), figure(high - margin)));
}
