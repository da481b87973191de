#include "core/weighing/RecordNotices.h"

#include "core/data/DataModule.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalEntry.h"

#include <QSqlDriver>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

void RecordNotices::announce(const QSqlDatabase& db, const Dialect& dialect, const JournalEntry& entry)
{
    // The events that change what a station's grid lists; prints and seals do not.
    static const QStringList listed{Journal::FirstWeighing, Journal::Completion, Journal::OnePass,
                                    Journal::Edited,        Journal::Deleted,    Journal::RecordRestored};
    if (!dialect.canNotify() || entry.record == 0 || !listed.contains(entry.event))
        return;
    const QString payload = u"%1\t%2\t%3"_s.arg(entry.record).arg(entry.event, entry.station);
    Sql::exec(db, dialect.notifySql(), {Channel, payload});
}

RecordNotices::RecordNotices(DataModule& dm, QObject* parent)
    : QObject(parent), m_dm(dm), m_resubscribe(new QTimer(this))
{
    if (!m_dm.dialect().canNotify())
        return;
    subscribe();
    // A connection opened anew after a lost one has forgotten the subscription.
    m_resubscribe->setInterval(2000);
    connect(m_resubscribe, &QTimer::timeout, this, &RecordNotices::subscribe);
    m_resubscribe->start();
}

RecordNotices::~RecordNotices()
{
    // The driver, not the module: a window may go after the module closed its connections.
    if (m_driver && m_driver->subscribedToNotifications().contains(Channel))
        m_driver->unsubscribeFromNotification(Channel);
}

bool RecordNotices::listening() const
{
    const QSqlDriver* driver = m_dm.weightdatabase().driver();
    return driver && driver->subscribedToNotifications().contains(Channel);
}

void RecordNotices::subscribe()
{
    const QSqlDatabase db = m_dm.weightdatabase();
    QSqlDriver* driver = db.driver();
    if (!driver || !db.isOpen() || listening())
        return;
    if (!driver->subscribeToNotification(Channel))
        return;
    m_driver = driver;
    connect(driver, &QSqlDriver::notification, this, &RecordNotices::heard, Qt::UniqueConnection);
}

void RecordNotices::heard(const QString& name, QSqlDriver::NotificationSource source, const QVariant& payload)
{
    if (name != Channel || source == QSqlDriver::SelfSource)
        return;
    const QStringList parts = payload.toString().split(u'\t');
    if (parts.size() >= 3)
        Q_EMIT recordChanged(parts[0].toLongLong(), parts[1], parts.mid(2).join(u'\t'));
}
