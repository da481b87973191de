#include "core/curves/CurveDecimation.h"

namespace CurveDecimation {

QList<QPointF> points(const WeightCurve& curve, qsizetype from, qsizetype to, int columns)
{
    const QList<CurveReading>& r = curve.readings;
    QList<QPointF> result;
    from = qMax<qsizetype>(0, from);
    to = qMin(r.size() - 1, to);
    if (from > to)
        return result;
    const auto point = [&r](qsizetype i) { return QPointF(r[i].ms / 1000.0, double(r[i].kg)); };
    columns = qMax(1, columns);
    if (to - from + 1 <= 2 * qsizetype(columns)) {
        result.reserve(to - from + 1);
        for (qsizetype i = from; i <= to; ++i)
            result.append(point(i));
        return result;
    }
    const double msPerColumn = qMax(1, curve.durationMs()) / double(columns);
    const auto columnOf = [&](qsizetype i) { return qint64(r[i].ms / msPerColumn); };
    result.reserve(2 * columns + 2);
    result.append(point(from));
    qsizetype i = from + 1;
    while (i < to) {
        const qint64 column = columnOf(i);
        qsizetype low = i, high = i, last = i;
        for (qsizetype j = i + 1; j < to && columnOf(j) == column; ++j) {
            if (r[j].kg < r[low].kg)
                low = j;
            if (r[j].kg > r[high].kg)
                high = j;
            last = j;
        }
        result.append(point(qMin(low, high)));
        if (low != high)
            result.append(point(qMax(low, high)));
        i = last + 1;
    }
    result.append(point(to));
    return result;
}

} // namespace CurveDecimation
