#include "core/curves/Detectors.h"

#include <QHash>

#include <algorithm>
#include <deque>

using namespace Qt::Literals::StringLiterals;

namespace Detectors {
namespace {

qint32 msOf(double seconds)
{
    return qint32(std::llround(seconds * 1000));
}

QString seconds(qint32 ms)
{
    return QString::number(ms / 1000.0, 'f', 1);
}

template <typename T> T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/**
 * For each reading, the first reading of the longest run ending there without motion and within the
 * stable range (-1 for a reading in motion). Two deques keep the run's minimum and maximum.
 */
QList<qsizetype> runStarts(const WeightCurve& curve, const CheatSettings& s)
{
    const QList<CurveReading>& r = curve.readings;
    QList<qsizetype> starts(r.size(), -1);
    std::deque<qsizetype> lows, highs;
    qsizetype start = 0;
    for (qsizetype i = 0; i < r.size(); ++i) {
        if (r[i].motion) {
            lows.clear();
            highs.clear();
            start = i + 1;
            continue;
        }
        while (!lows.empty() && r[lows.back()].kg >= r[i].kg)
            lows.pop_back();
        while (!highs.empty() && r[highs.back()].kg <= r[i].kg)
            highs.pop_back();
        lows.push_back(i);
        highs.push_back(i);
        while (r[highs.front()].kg - r[lows.front()].kg > s.stableRangeKg) {
            ++start;
            while (lows.front() < start)
                lows.pop_front();
            while (highs.front() < start)
                highs.pop_front();
        }
        starts[i] = start;
    }
    return starts;
}

bool settledAt(const WeightCurve& curve, const QList<qsizetype>& starts, qsizetype i, qint32 stableMs)
{
    return starts[i] >= 0 && curve.readings[i].ms - curve.readings[starts[i]].ms >= stableMs;
}

bool motionBetween(const WeightCurve& curve, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i <= to; ++i)
        if (curve.readings[i].motion)
            return true;
    return false;
}

QString kg(double value)
{
    return QString::number(value, 'f', 0);
}

} // namespace

const QStringList& names()
{
    static const QStringList all{Jump, Unstable, OffPlateau, Tare, Fast};
    return all;
}

QList<Plateau> plateaus(const WeightCurve& curve, const CheatSettings& s)
{
    const QList<qsizetype> starts = runStarts(curve, s);
    const qint32 stableMs = msOf(s.stableSeconds);
    QList<Plateau> result;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        if (!settledAt(curve, starts, i, stableMs))
            continue;
        // Stretches that share readings are one plateau; a step starts a new one.
        if (!result.isEmpty() && starts[i] <= result.last().last)
            result.last().last = i;
        else
            result.append({starts[i], i, 0});
    }
    for (Plateau& p : result) {
        QList<qint32> weights;
        for (qsizetype i = p.first; i <= p.last; ++i)
            weights.append(curve.readings[i].kg);
        p.kg = median(weights);
    }
    return result;
}

QList<Finding> jump(const WeightCurve& curve, const CheatSettings& s)
{
    if (!s.jumpOn || !curve.motionReported)
        return {};
    const QList<CurveReading>& r = curve.readings;
    const QList<qsizetype> starts = runStarts(curve, s);
    const qint32 stableMs = msOf(s.stableSeconds);
    const qint32 withinMs = msOf(s.jumpSeconds);
    QList<Finding> found;
    for (qsizetype i = 0; i < r.size(); ++i) {
        if (!settledAt(curve, starts, i, stableMs))
            continue;
        for (qsizetype j = i + 1; j < r.size() && r[j].ms - r[i].ms <= withinMs && !r[j].motion; ++j) {
            const qint32 step = r[j].kg - r[i].kg;
            if (std::abs(step) > s.jumpKg) {
                found.append({Jump,
                              u"%1 秒处重量在 %2 秒内无晃动跳变 %3%4 kg（%5 → %6 kg）"_s.arg(
                                  seconds(r[i].ms), seconds(r[j].ms - r[i].ms), step > 0 ? u"+"_s : u""_s,
                                  kg(step), kg(r[i].kg), kg(r[j].kg)),
                              r[i].ms, r[j].ms});
                i = j;
                break;
            }
        }
    }
    return found;
}

QList<Finding> unstable(const WeightCurve& curve, const CheatSettings& s)
{
    if (!s.unstableOn || curve.readings.isEmpty())
        return {};
    // A truck that only crossed the scale was never meant to settle; one that stood or was weighed was.
    const bool weighed = !curve.marks.isEmpty() || curve.durationMs() >= 3 * msOf(s.stableSeconds);
    if (!weighed || !plateaus(curve, s).isEmpty())
        return {};
    return {
        {Unstable,
         u"重量在 %1 秒内始终未稳定 %2 秒"_s.arg(seconds(curve.durationMs()), seconds(msOf(s.stableSeconds))),
         0, curve.durationMs()}};
}

QList<Finding> offPlateau(const WeightCurve& curve, const CheatSettings& s)
{
    if (!s.offPlateauOn)
        return {};
    const QList<Plateau> settled = plateaus(curve, s);
    QList<Finding> found;
    if (const auto saved = curve.mark(CurveMark::Kind::Saved); saved && !settled.isEmpty()) {
        const auto distance = [&](const Plateau& p) {
            const qint32 from = curve.readings[p.first].ms, to = curve.readings[p.last].ms;
            return saved->ms < from ? from - saved->ms : saved->ms > to ? saved->ms - to : 0;
        };
        const Plateau nearest =
            *std::min_element(settled.begin(), settled.end(),
                              [&](const Plateau& a, const Plateau& b) { return distance(a) < distance(b); });
        if (std::abs(saved->kg - nearest.kg) > s.offPlateauKg)
            found.append({OffPlateau,
                          u"保存重量 %1 kg 与稳定重量 %2 kg 相差 %3 kg"_s.arg(
                              kg(saved->kg), kg(nearest.kg), kg(std::abs(saved->kg - nearest.kg))),
                          saved->ms, saved->ms});
    }
    for (qsizetype i = 1; i < settled.size(); ++i) {
        const Plateau& before = settled[i - 1];
        const Plateau& after = settled[i];
        const qint32 step = std::abs(after.kg - before.kg);
        // A step without motion is the jump detector's; an axle leaving is far larger.
        const bool inMotion = !curve.motionReported || motionBetween(curve, before.last + 1, after.first);
        if (step > s.offPlateauKg && step <= s.smallStepKg && inMotion)
            found.append({OffPlateau,
                          u"%1 秒处稳定重量由 %2 kg 变为 %3 kg"_s.arg(seconds(curve.readings[after.first].ms),
                                                                      kg(before.kg), kg(after.kg)),
                          curve.readings[before.last].ms, curve.readings[after.first].ms});
    }
    return found;
}

QList<Finding> tare(double tareKg, const QList<double>& recentTares, const CheatSettings& s)
{
    if (!s.tareOn || recentTares.size() < 3 || tareKg <= 0)
        return {};
    const double usual = median(recentTares);
    if (usual <= 0 || std::abs(tareKg - usual) <= usual * s.tarePercent / 100)
        return {};
    return {{Tare, u"皮重 %1 kg，近 %2 次皮重中位数 %3 kg，相差 %4%"_s.arg(
                       kg(tareKg), QString::number(recentTares.size()), kg(usual),
                       QString::number((tareKg - usual) / usual * 100, 'f', 1))}};
}

QList<Finding> fast(qint64 seconds, const QList<qint64>& usualSeconds, const CheatSettings& s)
{
    if (!s.fastOn || usualSeconds.size() < 5 || seconds < 0)
        return {};
    const qint64 usual = median(usualSeconds);
    if (usual <= 0 || seconds >= usual * s.fastPercent / 100)
        return {};
    return {{Fast, u"两次过磅相隔 %1 分钟，该货品通常相隔 %2 分钟"_s.arg(
                       QString::number(seconds / 60.0, 'f', 1), QString::number(usual / 60.0, 'f', 1))}};
}

QList<Finding> onCurve(const WeightCurve& curve, const CheatSettings& s)
{
    return jump(curve, s) + unstable(curve, s) + offPlateau(curve, s);
}

QString label(const QString& name)
{
    static const QHash<QString, QString> words{{Jump, u"跳变"_s},
                                               {Unstable, u"不稳定"_s},
                                               {OffPlateau, u"偏离稳定值"_s},
                                               {Tare, u"皮重异常"_s},
                                               {Fast, u"回磅过快"_s}};
    return words.value(name, name);
}

QString labels(const QString& flagText)
{
    QStringList words;
    for (const QString& name : flagText.split(u',', Qt::SkipEmptyParts))
        words.append(label(name.trimmed()));
    return words.join(u"、"_s);
}

QString flagText(const QList<Finding>& findings)
{
    QStringList flags;
    for (const QString& name : names())
        if (std::any_of(findings.begin(), findings.end(),
                        [&](const Finding& f) { return f.detector == name; }))
            flags.append(name);
    return flags.join(u',');
}

QString detailText(const QList<Finding>& findings)
{
    QStringList details;
    for (const Finding& f : findings)
        details.append(f.detail);
    return details.join(u"；"_s);
}

} // namespace Detectors
