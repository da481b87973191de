/*
 * Holds the cheat detectors' shared analysis and their findings. analyse derives each curve's
 * thresholds, a motion flag per reading and, for every reading, the longest still run ending
 * there; settled and level read those runs. changesOf walks the settled readings up to lastJudged
 * (the save mark, or the end) and groups moves of the settled weight into Changes, which jumps and
 * offPlateaus turn into findings, while unstableOf looks for swings or a missing stillness.
 * onCurve analyses once and feeds all three; tare and fast judge a record's figures against
 * medians, and flagText and detailText flatten findings for storage.
 */
#include "core/curves/Detectors.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace Detectors {
namespace {

qint32 msOf(double seconds)
{
    // Rounds to the nearest millisecond: 1.5 s gives 1500.
    return qint32(std::llround(seconds * 1000));
}

QString seconds(qint32 ms)
{
    return QString::number(ms / 1000.0, 'f', 1);
}

// Works on its own copy, so the caller's list stays unsorted. An even count averages the two
// middle values, which truncates for integers: {10, 15} gives 12. Callers pass at least three
// tares, five times, or one plateau reading.
template <typename T> T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/** Per reading: the first reading of the longest still run ending there (-1 in motion), its lowest
 * and highest weight. */
struct Runs
{
    QList<qsizetype> start;
    QList<qint32> low;
    QList<qint32> high;
};

/** Two deques keep the run's lowest and highest reading as it grows and shrinks. */
Runs runsOf(const WeightCurve& curve, const QList<bool>& motion, qint32 range)
{
    const QList<CurveReading>& r = curve.readings;
    // start -1 marks readings in motion, and settled() treats these as never settled.
    Runs runs{QList<qsizetype>(r.size(), -1), QList<qint32>(r.size(), 0), QList<qint32>(r.size(), 0)};
    // Front of lows is the run's lightest reading and front of highs its heaviest. Each index
    // enters and leaves each deque at most once, so the pass is linear.
    std::deque<qsizetype> lows, highs;
    qsizetype start = 0;
    for (qsizetype i = 0; i < r.size(); ++i) {
        // A reading in motion breaks any run; the next run starts after it.
        if (motion[i]) {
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
        // Shrinks the run from the left until its spread fits the range. With range 40 and
        // readings 1000, 1020, 1060, reaching 1060 gives a spread of 60, so start moves past 1000
        // and leaves 1020..1060. The loop ends because i stays in both deques.
        while (r[highs.front()].kg - r[lows.front()].kg > range) {
            ++start;
            while (lows.front() < start)
                lows.pop_front();
            while (highs.front() < start)
                highs.pop_front();
        }
        runs.start[i] = start;
        runs.low[i] = r[lows.front()].kg;
        runs.high[i] = r[highs.front()].kg;
    }
    return runs;
}

/** One curve as the detectors see it: its thresholds, motion and still runs. */
struct Analysis
{
    const WeightCurve& curve;
    Thresholds t;
    QList<bool> motion;
    Runs runs;

    // A reading is settled when its still run began at least forMs before it.
    bool settled(qsizetype i, qint32 forMs) const
    {
        const qsizetype from = runs.start[i];
        return from >= 0 && curve.readings[i].ms - curve.readings[from].ms >= forMs;
    }
    bool settled(qsizetype i) const { return settled(i, t.stableMs); }
    /** The settled weight at a settled reading: the middle of its run. */
    double level(qsizetype i) const { return (runs.low[i] + runs.high[i]) / 2.0; }
    bool motionBetween(qsizetype from, qsizetype to) const
    {
        for (qsizetype i = from; i <= to; ++i)
            if (motion[i])
                return true;
        return false;
    }
    qsizetype firstSettled(qsizetype from, qsizetype to) const
    {
        for (qsizetype i = from; i <= to; ++i)
            if (settled(i))
                return i;
        return -1;
    }
};

Analysis analyse(const WeightCurve& curve, const CheatSettings& s)
{
    Analysis a{curve, thresholds(curve, s), motionOf(curve), {}};
    a.runs = runsOf(curve, a.motion, a.t.stableRangeKg);
    return a;
}

/** A change of the settled weight: from the last reading at the old weight to the first of the new. */
struct Change
{
    qsizetype from = 0;
    qsizetype to = 0;
    double before = 0;
    double after = 0;
    bool atOnce = false;
};

/** The last reading the curve's judgement covers: the last before the save, or the last of all. */
qsizetype lastJudged(const WeightCurve& curve)
{
    const auto saved = curve.mark(CurveMark::Kind::Saved);
    if (!saved)
        return curve.readings.size() - 1;
    qsizetype last = -1;
    while (last + 1 < curve.readings.size() && curve.readings[last + 1].ms <= saved->ms)
        ++last;
    return last;
}

/**
 * The changes of the settled weight after the first stillness, up to `last`. Slow changes in one
 * direction, one after the other, are one change.
 */
QList<Change> changesOf(const Analysis& a, qsizetype last)
{
    const QList<CurveReading>& r = a.curve.readings;
    QList<Change> changes;
    // Steps before the first stillness are the axles coming on, so they are never changes.
    const qsizetype first = a.firstSettled(0, last);
    if (first < 0)
        return changes;
    double weight = a.level(first);
    qsizetype lastAtWeight = first;
    for (qsizetype i = first + 1; i <= last; ++i) {
        if (!a.settled(i))
            continue;
        const double now = a.level(i);
        // Within the stable range of the current weight, the level has not changed; only the last
        // reading at that weight moves on.
        if (std::abs(now - weight) <= a.t.stableRangeKg) {
            lastAtWeight = i;
            continue;
        }
        // from is the last reading at the old weight and to is the first of the new still run.
        // When the runs overlap, to can be at or before from, hence std::max below.
        const qsizetype from = lastAtWeight, to = a.runs.start[i];
        // A change is at once only when the new run starts after the old weight's last reading,
        // within jumpMs, with no motion between them and a step beyond jumpKg.
        const bool atOnce = to > from && r[to].ms - r[from].ms <= a.t.jumpMs &&
                            !a.motionBetween(from + 1, to) && std::abs(now - weight) > a.t.jumpKg;
        // Slow changes in one direction merge, but a jump never merges or absorbs one: slow steps
        // 10000 → 10060 → 10120 give one change, 10000 → 10120.
        const bool sameWay = !changes.isEmpty() && !changes.last().atOnce && !atOnce &&
                             (changes.last().after - changes.last().before > 0) == (now - weight > 0);
        if (sameWay) {
            changes.last().to = std::max(to, from);
            changes.last().after = now;
        } else {
            changes.append({from, std::max(to, from), weight, now, atOnce});
        }
        weight = now;
        lastAtWeight = i;
    }
    return changes;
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

qint32 divisionOf(const WeightCurve& curve)
{
    QHash<qint32, int> changes;
    for (qsizetype i = 1; i < curve.readings.size(); ++i)
        if (const qint32 d = std::abs(curve.readings[i].kg - curve.readings[i - 1].kg); d > 0)
            ++changes[d];
    qint32 common = 0;
    // Only differences seen at least three times count. Differences of 20 and 30 give gcd 10, so
    // the division is 10; 40 and 60 give 20; a gcd of 3 falls through to 1.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        if (it.value() >= 3)
            common = std::gcd(common, it.key());
    if (common == 0)
        return 0;
    for (const qint32 division : {50, 20, 10, 5, 2})
        if (common % division == 0)
            return division;
    return 1;
}

Thresholds thresholds(const WeightCurve& curve, const CheatSettings& s)
{
    Thresholds t;
    // A set division wins over the inferred one. An inferred 0 leaves the stable range at its
    // setting.
    t.divisionKg = s.divisionKg > 0 ? qint32(std::lround(s.divisionKg)) : divisionOf(curve);
    // With a stable range set to 10 kg and a division of 20 kg, the range becomes 40 kg.
    t.stableRangeKg = std::max(qint32(std::lround(s.stableRangeKg)), 2 * t.divisionKg);
    t.jumpKg = qint32(std::lround(s.jumpKg));
    t.offPlateauKg = std::max(qint32(std::lround(s.offPlateauKg)), t.stableRangeKg);
    t.stableMs = msOf(s.stableSeconds);
    t.jumpMs = msOf(s.jumpSeconds);
    return t;
}

QList<bool> motionOf(const WeightCurve& curve)
{
    const QList<CurveReading>& r = curve.readings;
    QList<bool> motion(r.size(), false);
    if (curve.motionReported) {
        for (qsizetype i = 0; i < r.size(); ++i)
            motion[i] = r[i].motion;
        return motion;
    }
    // The station's lamp lights after three equal readings; a weight whose lamp hardly lights moves.
    constexpr qint32 WindowMs = 500;
    constexpr qsizetype FewestReadings = 8;
    const auto lit = [&](qsizetype i) { return i >= 2 && r[i].kg == r[i - 1].kg && r[i].kg == r[i - 2].kg; };
    qsizetype from = 0, litCount = 0;
    for (qsizetype i = 0; i < r.size(); ++i) {
        litCount += lit(i);
        // Keeps the window to readings at most 500 ms older than i, taking each dropped reading's
        // lamp out of the count first.
        while (r[i].ms - r[from].ms > WindowMs)
            litCount -= lit(from++);
        const qsizetype count = i - from + 1;
        // At least 8 readings in the window are needed to call motion. With 10 readings, 2 lit is
        // motion (8 < 10) and 3 lit is still (12 ≥ 10).
        motion[i] = count >= FewestReadings && litCount * 4 < count;
    }
    return motion;
}

QList<Plateau> plateaus(const WeightCurve& curve, const CheatSettings& s)
{
    const Analysis a = analyse(curve, s);
    QList<Plateau> result;
    for (qsizetype i = 0; i < curve.readings.size(); ++i) {
        if (!a.settled(i))
            continue;
        // Stretches that share readings are one plateau; a step starts a new one.
        if (!result.isEmpty() && a.runs.start[i] <= result.last().last)
            result.last().last = i;
        else
            result.append({a.runs.start[i], i, 0});
    }
    for (Plateau& p : result) {
        QList<qint32> weights;
        for (qsizetype i = p.first; i <= p.last; ++i)
            weights.append(curve.readings[i].kg);
        // The median takes every reading from the plateau's first to its last.
        p.kg = median(weights);
    }
    return result;
}

namespace {

QList<Finding> jumps(const Analysis& a, const QList<Change>& changes)
{
    const QList<CurveReading>& r = a.curve.readings;
    QList<Finding> found;
    for (const Change& c : changes) {
        if (!c.atOnce)
            continue;
        const double step = c.after - c.before;
        found.append({Jump,
                      u"%1 秒处重量在 %2 秒内无晃动跳变 %3%4 kg（%5 → %6 kg）"_s.arg(
                          seconds(r[c.from].ms), seconds(r[c.to].ms - r[c.from].ms),
                          step > 0 ? u"+"_s : u""_s, kg(step), kg(c.before), kg(c.after)),
                      r[c.from].ms, r[c.to].ms});
    }
    return found;
}

/**
 * After the truck first stood still (up to `last`), the longest time the weight swung around its settled
 * weight without settling again; a weight that left for good (the truck driving off) ends a swing.
 */
qint32 longestSwingMs(const Analysis& a, qsizetype last)
{
    const QList<CurveReading>& r = a.curve.readings;
    const qsizetype first = a.firstSettled(0, last);
    if (first < 0)
        return 0;
    double weight = a.level(first);
    qint32 longest = 0;
    qsizetype from = -1;
    // A swing goes back and forth across the settled weight; a creep or a step goes one way (and is a
    // change of the settled weight).
    int side = 0, crossings = 0;
    for (qsizetype i = first; i <= last; ++i) {
        // The band is 5% of the weight or ten stable ranges, whichever is larger: 30000 kg with a
        // 40 kg range gives 1500 kg. A reading beyond it ends the swing as the truck leaving.
        const double band = std::max(0.05 * std::abs(weight), 10.0 * a.t.stableRangeKg);
        if (a.settled(i) || std::abs(r[i].kg - weight) > band) {
            if (a.settled(i))
                weight = a.level(i);
            from = -1;
            continue;
        }
        if (from < 0) {
            from = i;
            side = crossings = 0;
        }
        const double margin = a.t.stableRangeKg / 4.0;
        // Readings within a quarter of the stable range of the weight keep the previous side, so
        // noise near the weight counts no crossing.
        const int now = r[i].kg > weight + margin ? 1 : r[i].kg < weight - margin ? -1 : 0;
        if (now != 0 && side != 0 && now != side)
            ++crossings;
        side = now != 0 ? now : side;
        // A stretch counts only after four crossings, measured from the swing's first reading.
        if (crossings >= 4)
            longest = std::max(longest, r[i].ms - r[from].ms);
    }
    return longest;
}

QList<Finding> unstableOf(const Analysis& a)
{
    const WeightCurve& curve = a.curve;
    if (curve.readings.isEmpty())
        return {};
    const qint32 swingMs = longestSwingMs(a, lastJudged(curve));
    // With a 3 s stable time, 12 s of swinging is a finding.
    if (swingMs >= 4 * a.t.stableMs)
        return {{Unstable,
                 u"重量稳定后又持续晃动 %1 秒（稳定范围 %2 kg）"_s.arg(seconds(swingMs),
                                                                       QString::number(a.t.stableRangeKg)),
                 0, curve.durationMs()}};
    // A truck that only crossed the scale was never meant to settle; one that stood or was weighed was,
    // long enough to be weighed: twice the time that makes it stand still.
    const qint32 weighMs = 2 * a.t.stableMs;
    // Any mark, or a duration of at least three times max(weighMs, 3 s), means the truck was
    // weighed: with a 3 s stable time this is 6 s times three, 18 s.
    const bool weighed = !curve.marks.isEmpty() || curve.durationMs() >= 3 * std::max(weighMs, 3000);
    if (!weighed)
        return {};
    for (qsizetype i = 0; i < curve.readings.size(); ++i)
        if (a.settled(i, weighMs))
            return {};
    return {{Unstable,
             u"重量在 %1 秒内始终未稳定 %2 秒（稳定范围 %3 kg）"_s.arg(
                 seconds(curve.durationMs()), seconds(weighMs), QString::number(a.t.stableRangeKg)),
             0, curve.durationMs()}};
}

/** The saved weight against the settled weight before it (or, saved before any, the first after it). */
QList<Finding> savedOffPlateau(const Analysis& a, qsizetype last)
{
    const auto saved = a.curve.mark(CurveMark::Kind::Saved);
    if (!saved)
        return {};
    qsizetype settled = -1;
    // Searches back from the last judged reading. A save made before any stillness is held against
    // the first settled reading after it.
    for (qsizetype i = last; i >= 0 && settled < 0; --i)
        if (a.settled(i))
            settled = i;
    if (settled < 0)
        settled = a.firstSettled(last + 1, a.curve.readings.size() - 1);
    if (settled < 0)
        return {};
    const double weight = a.level(settled);
    const double off = std::abs(saved->kg - weight);
    // offPlateauKg is never below the stable range, so saves within it pass.
    if (off <= a.t.offPlateauKg)
        return {};
    return {{OffPlateau,
             u"保存重量 %1 kg 与稳定重量 %2 kg 相差 %3 kg"_s.arg(kg(saved->kg), kg(weight), kg(off)),
             saved->ms, saved->ms}};
}

QList<Finding> offPlateaus(const Analysis& a, const QList<Change>& changes, qsizetype last)
{
    const QList<CurveReading>& r = a.curve.readings;
    QList<Finding> found;
    for (const Change& c : changes) {
        if (c.atOnce)
            continue;
        found.append({OffPlateau,
                      u"%1 秒处稳定重量由 %2 kg 变为 %3 kg，超出稳定范围 %4 kg"_s.arg(
                          seconds(r[c.to].ms), kg(c.before), kg(c.after), QString::number(a.t.stableRangeKg)),
                      r[c.from].ms, r[c.to].ms});
    }
    // Jumps are left to jumps(); the check of the saved weight is appended after the slow changes.
    return found + savedOffPlateau(a, last);
}

} // namespace

QList<Finding> jump(const WeightCurve& curve, const CheatSettings& s)
{
    if (!s.jumpOn)
        return {};
    const Analysis a = analyse(curve, s);
    return jumps(a, changesOf(a, lastJudged(curve)));
}

QList<Finding> unstable(const WeightCurve& curve, const CheatSettings& s)
{
    if (!s.unstableOn)
        return {};
    return unstableOf(analyse(curve, s));
}

QList<Finding> offPlateau(const WeightCurve& curve, const CheatSettings& s)
{
    if (!s.offPlateauOn)
        return {};
    const Analysis a = analyse(curve, s);
    const qsizetype last = lastJudged(curve);
    return offPlateaus(a, changesOf(a, last), last);
}

QList<Finding> tare(double tareKg, const QList<double>& recentTares, const CheatSettings& s)
{
    if (!s.tareOn || recentTares.size() < 3 || tareKg <= 0)
        return {};
    const double usual = median(recentTares);
    // With a usual tare of 10000 kg and 5%, tares within 500 kg pass; 10600 kg is reported as
    // 6.0%.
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
    // With a usual gap of 3600 s and 50%, gaps under 1800 s are reported.
    if (usual <= 0 || seconds >= usual * s.fastPercent / 100)
        return {};
    return {{Fast, u"两次过磅相隔 %1 分钟，该货品通常相隔 %2 分钟"_s.arg(
                       QString::number(seconds / 60.0, 'f', 1), QString::number(usual / 60.0, 'f', 1))}};
}

QList<Finding> onCurve(const WeightCurve& curve, const CheatSettings& s)
{
    // With all three curve detectors off, the analysis is skipped.
    if (!s.jumpOn && !s.unstableOn && !s.offPlateauOn)
        return {};
    const Analysis a = analyse(curve, s);
    const qsizetype last = lastJudged(curve);
    const QList<Change> changes = changesOf(a, last);
    QList<Finding> found;
    if (s.jumpOn)
        found += jumps(a, changes);
    if (s.unstableOn)
        found += unstableOf(a);
    if (s.offPlateauOn)
        found += offPlateaus(a, changes, last);
    return found;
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
    // Names are split on commas and trimmed, so "jump, tare" reads "跳变、皮重异常".
    for (const QString& name : flagText.split(u',', Qt::SkipEmptyParts))
        words.append(label(name.trimmed()));
    return words.join(u"、"_s);
}

QString flagText(const QList<Finding>& findings)
{
    QStringList flags;
    // The order follows names(), not the findings, and each name appears once however often it was
    // found.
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
