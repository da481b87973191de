#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

class IndicatorReader;

/** One station's reading as the API shows it. */
struct StationReading
{
    QString station;
    /** The live weight in the station's unit; 0 while there is no reading. */
    double weight = 0;
    QString unit;
    bool stable = false;
    /** The indicator reads and the weight is not settled. */
    bool motion = false;
    /** "正常", or what the station's display shows instead of a weight: 无信号, 超载, 欠载. */
    QString state;
    QDateTime time;
    /** Monotonic nanoseconds (monotonicNs) when the reading was parsed, to measure the delivery. */
    qint64 parsedAtNs = 0;
};

/** A reading as the API writes it: weight with two decimals, time "yyyy-MM-dd HH:mm:ss". */
QJsonObject liveReadingJson(const StationReading& reading);

/**
 * The live readings of the stations of this process, for the API. A station hands over its indicator
 * reader; every parsed reading is kept as the station's current one and announced at once. Announcing
 * only queues text for clients: the station's reading never waits on a client. An API serving from
 * another thread receives the announcements queued and may read current() at any time.
 */
class LiveReadings final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveReadings)

public:
    inline static const QString NormalState = QStringLiteral("正常");

    explicit LiveReadings(QObject* parent = nullptr) : QObject(parent) {}

    /**
     * Follows the reader under the station's name until the reader is destroyed (the station then
     * shows as 无信号).
     */
    void follow(IndicatorReader& reader, const QString& station);
    /** Takes a reading as the station's current one and announces it. */
    void publish(const StationReading& reading);

    /** The current reading of every station, by station name. */
    QList<StationReading> current() const;
    /** The steady clock in nanoseconds, the time base of parsedAtNs. */
    static qint64 monotonicNs();

Q_SIGNALS:
    void reading(const StationReading& reading);

private:
    mutable QMutex m_lock;
    QMap<QString, StationReading> m_current;
};
