#pragma once

#include <QObject>
#include <QPointer>
#include <QSqlDriver>
#include <QString>

class DataModule;
class Dialect;
class QSqlDatabase;
class QTimer;
struct JournalEntry;

/**
 * Stations sharing a database server tell each other of every change of a weighing record: the
 * change's transaction announces it on a channel (the server delivers it when the transaction commits,
 * so a change rolled back is never announced), and each station listens on its own connection. With
 * database files there is no one to tell, and nothing is sent or heard.
 */
class RecordNotices final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordNotices)

public:
    inline static const QString Channel = QStringLiteral("weight_records");

    /** In the transaction of a journal entry on `db`: announces the change of its record, if any. */
    static void announce(const QSqlDatabase& db, const Dialect& dialect, const JournalEntry& entry);

    /** Listens on the module's weighing connection, and again after the connection was opened anew. */
    explicit RecordNotices(DataModule& dm, QObject* parent = nullptr);
    ~RecordNotices() override;

    /** Whether changes of other stations are heard (a database server that took the subscription). */
    bool listening() const;

Q_SIGNALS:
    /** Another station changed the record (`event` is the journal's event name). */
    void recordChanged(qint64 record, const QString& event, const QString& station);

private:
    void subscribe();
    void heard(const QString& name, QSqlDriver::NotificationSource source, const QVariant& payload);

    DataModule& m_dm;
    QTimer* m_resubscribe;
    QPointer<QSqlDriver> m_driver;
};
