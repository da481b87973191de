#include "core/api/LiveReadings.h"

#include "core/api/JsonText.h"
#include "core/data/Dialect.h"
#include "core/weighing/IndicatorReader.h"

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace {

StationReading readingOf(const IndicatorReader& reader, const QString& station)
{
    StationReading r;
    r.station = station;
    r.unit = reader.unitLabel();
    r.time = QDateTime::currentDateTime();
    r.parsedAtNs = LiveReadings::monotonicNs();
    const QString shown = reader.displayText();
    const bool weight = reader.hasWeight();
    r.state = weight ? LiveReadings::NormalState : shown;
    r.weight = weight ? reader.liveWeight() : 0;
    r.stable = reader.isStable();
    r.motion = weight && !r.stable;
    return r;
}

} // namespace

void LiveReadings::follow(IndicatorReader& reader, const QString& station)
{
    connect(&reader, &IndicatorReader::chunkHandled, this, [this, &reader, station](bool parsed) {
        if (parsed)
            publish(readingOf(reader, station));
    });
    connect(&reader, &IndicatorReader::readingChanged, this,
            [this, &reader, station] { publish(readingOf(reader, station)); });
    connect(&reader, &QObject::destroyed, this, [this, station] {
        StationReading gone;
        gone.station = station;
        gone.state = IndicatorReader::NoReadingText;
        gone.time = QDateTime::currentDateTime();
        publish(gone);
    });
}

QList<StationReading> LiveReadings::current() const
{
    const QMutexLocker locked(&m_lock);
    return m_current.values();
}

void LiveReadings::publish(const StationReading& reading)
{
    {
        const QMutexLocker locked(&m_lock);
        m_current.insert(reading.station, reading);
    }
    Q_EMIT this->reading(reading);
}

qint64 LiveReadings::monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QJsonObject liveReadingJson(const StationReading& r)
{
    return {{u"station"_s, r.station},
            {u"weight"_s, JsonText::weight(r.weight)},
            {u"unit"_s, r.unit},
            {u"stable"_s, r.stable},
            {u"motion"_s, r.motion},
            {u"state"_s, r.state},
            {u"time"_s, r.time.isValid() ? QJsonValue(Dialect::dateTimeText(r.time)) : QJsonValue()}};
}
