#include "core/audit/UnrecordedLoads.h"

#include "core/data/DataModule.h"
#include "core/data/Sql.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 Day = 86400;

QDateTime fromMoment(Moment moment)
{
    const qint64 days = moment >= 0 ? moment / Day : (moment - Day + 1) / Day;
    return QDateTime(QDate::fromJulianDay(days), QTime(0, 0).addSecs(int(moment - days * Day)));
}

/** The stored text form "yyyy-MM-dd HH:mm:ss" read without building a date-time; -1 for another form. */
Moment storedMoment(const QString& text)
{
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' ||
        text[16] != u':')
        return -1;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!text[i].isDigit())
            return -1;
    auto number = [&](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i)
            value = value * 10 + text[i].digitValue();
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    if (!date.isValid())
        return -1;
    return date.toJulianDay() * Day + number(11, 2) * 3600 + number(14, 2) * 60 + number(17, 2);
}

} // namespace

Moment UnrecordedLoads::moment(const QDateTime& time)
{
    return time.date().toJulianDay() * Day + time.time().msecsSinceStartOfDay() / 1000;
}

Moment UnrecordedLoads::moment(const QVariant& stored)
{
    if (stored.isNull())
        return 0;
    if (stored.metaType().id() != QMetaType::QDateTime) {
        if (const Moment m = storedMoment(stored.toString()); m >= 0)
            return m;
    }
    const QDateTime time = Dialect::toDateTime(stored);
    return time.isValid() ? moment(time) : 0;
}

bool UnrecordedLoads::close(double load, double recorded) const
{
    return std::abs(load - recorded) <= m_tolerance * std::abs(load);
}

QList<bool> UnrecordedLoads::mark(const QList<BlackBoxLoad>& loads,
                                  const QList<RecordedWeighing>& weighings) const
{
    std::vector<qsizetype> byTime(weighings.size());
    std::iota(byTime.begin(), byTime.end(), 0);
    std::sort(byTime.begin(), byTime.end(),
              [&](qsizetype a, qsizetype b) { return weighings[a].time < weighings[b].time; });
    const qint64 window = qint64(m_minutes) * 60;
    // Every pair that could match, ranked: the record named by the curve first, then by time, then weight.
    struct Pair
    {
        bool sameRecord;
        qint64 seconds;
        double kg;
        qsizetype load;
        qsizetype weighing;
    };
    std::vector<Pair> pairs;
    for (qsizetype i = 0; i < loads.size(); ++i) {
        const BlackBoxLoad& load = loads[i];
        const Moment at = load.savedAt != 0 ? load.savedAt : load.time;
        auto it = std::lower_bound(byTime.cbegin(), byTime.cend(), load.time - window,
                                   [&](qsizetype w, Moment t) { return weighings[w].time < t; });
        for (; it != byTime.cend() && weighings[*it].time <= load.time + window; ++it) {
            const RecordedWeighing& w = weighings[*it];
            if (close(load.weight, w.weight))
                pairs.push_back({!load.record.isEmpty() && load.record == w.record, std::abs(w.time - at),
                                 std::abs(w.weight - load.weight), i, *it});
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return std::tuple(!a.sameRecord, a.seconds, a.kg) < std::tuple(!b.sameRecord, b.seconds, b.kg);
    });
    QList<bool> unrecorded(loads.size(), true);
    std::vector<bool> taken(weighings.size(), false);
    QSet<int> takenWeighings;
    for (const Pair& p : pairs) {
        const int shared = weighings[p.weighing].weighing;
        if (!unrecorded[p.load] || taken[p.weighing] || (shared >= 0 && takenWeighings.contains(shared)))
            continue;
        unrecorded[p.load] = false;
        taken[p.weighing] = true;
        if (shared >= 0)
            takenWeighings.insert(shared);
    }
    return unrecorded;
}

QList<RecordedWeighing> UnrecordedLoads::weighingsAround(DataModule& dm, Moment from, Moment to) const
{
    const qint64 window = qint64(m_minutes) * 60;
    const QString low = Dialect::dateTimeText(fromMoment(from - window));
    const QString high = Dialect::dateTimeText(fromMoment(to + window));
    QSqlQuery q = Sql::exec(dm.weightdatabase(),
                            u"SELECT 毛重, 毛重时间, 皮重, 皮重时间, 扣重数, 编号 FROM weight"
                            " WHERE (毛重时间 BETWEEN ? AND ?) OR (皮重时间 BETWEEN ? AND ?)"_s,
                            {low, high, low, high});
    QList<RecordedWeighing> result;
    while (q.next()) {
        const Moment grossTime = moment(q.value(1));
        const Moment tareTime = moment(q.value(3));
        const QString record = q.value(5).toString();
        if (grossTime != 0) {
            const double gross = q.value(0).toDouble();
            const int weighing = int(result.size());
            result.append({grossTime, gross, record, weighing});
            // A gross deduction stores the gross after its share; the scale showed the sum.
            const double deducted = q.value(4).toDouble();
            if (deducted != 0)
                result.append({grossTime, gross + deducted, record, weighing});
        }
        if (tareTime != 0)
            result.append({tareTime, q.value(2).toDouble(), record});
    }
    return result;
}

void UnrecordedLoads::nameRecords(DataModule& dm, QList<BlackBoxLoad>& loads, Moment from, Moment to)
{
    QSqlQuery q = Sql::exec(dm.weightdatabase(),
                            u"SELECT 时间, 重量, 记录编号 FROM 黑匣子数据 WHERE (时间 BETWEEN ? AND ?)"
                            " AND 记录编号 IS NOT NULL AND 记录编号 <> ''"_s,
                            {Dialect::dateTimeText(fromMoment(from)), Dialect::dateTimeText(fromMoment(to))});
    QHash<QPair<Moment, qint64>, QString> records;
    const auto key = [](Moment time, double weight) {
        return qMakePair(time, qint64(std::llround(weight * 100)));
    };
    while (q.next())
        records.insert(key(moment(q.value(0)), q.value(1).toDouble()), q.value(2).toString());
    for (BlackBoxLoad& load : loads)
        if (load.record.isEmpty())
            load.record = records.value(key(load.time, load.weight));
}

QList<bool> UnrecordedLoads::mark(DataModule& dm, const QList<BlackBoxLoad>& loads) const
{
    if (loads.isEmpty())
        return {};
    const auto [first, last] =
        std::minmax_element(loads.cbegin(), loads.cend(),
                            [](const BlackBoxLoad& a, const BlackBoxLoad& b) { return a.time < b.time; });
    QList<BlackBoxLoad> named = loads;
    nameRecords(dm, named, first->time, last->time);
    return mark(named, weighingsAround(dm, first->time, last->time));
}
