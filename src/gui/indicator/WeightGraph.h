#pragma once

#include "core/indicator/ConsoleText.h"

#include <QWidget>

/** The test console's graph of the weights read in the last minute, newest on the right. */
class WeightGraph final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WeightGraph)

public:
    explicit WeightGraph(QWidget* parent = nullptr);

    /** Shows the readings up to `now`. */
    void setWeights(const RecentWeights& weights, const QDateTime& now);
    const QList<RecentWeights::Sample>& samples() const { return m_samples; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<RecentWeights::Sample> m_samples;
    QDateTime m_now;
};
