#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class DataModule;
class Dialect;
class QSqlDatabase;
struct JournalEntry;
struct TableDef;

/** One push waiting in the queue. */
struct PendingPush
{
    qint64 id = 0;
    QString eventId;
    QString event;
    qint64 record = 0;
    QDateTime created;
    int attempts = 0;
    /** When the sender tries it next; invalid: at once. */
    QDateTime nextTry;
    QString lastError;
};

/** The oldest push not yet delivered, as the sender reads it. */
struct DuePush
{
    qint64 id = 0;
    QString eventId;
    QByteArray body;
    int attempts = 0;
    /** When it may go, in milliseconds since the epoch; 0: at once. */
    double due = 0;
};

/**
 * The queue of pushes to another system (`[Api] Webhook` of Option.ini). Each completed weighing, each
 * edit and each delete of a record becomes one event with an id of its own, written in the transaction
 * of the change itself, so that no committed change misses its event and no rolled-back one has one.
 * Every method throws DbError.
 */
namespace PushQueue {

inline const QString Table = QStringLiteral("PushQueue");
inline const QString Section = QStringLiteral("Api");
inline const QString WebhookKey = QStringLiteral("Webhook");

/** The event names of the pushed JSON. */
inline const QString Completed = QStringLiteral("completed");
inline const QString Edited = QStringLiteral("edited");
inline const QString Deleted = QStringLiteral("deleted");

QList<TableDef> tables();
QStringList indexSql();

/** The webhook address of the folder; empty when nothing is pushed. */
QString webhook(const QString& iniPath);
/** Whether `address` can be the webhook: empty (no pushes), or an http or https address with a host. */
bool isWebhookAddress(const QString& address);
/** What the operator is told of an address isWebhookAddress() refuses. */
QString badWebhookMessage(const QString& address);

/**
 * A journal entry was appended in the caller's transaction on `db`: a completion, one-pass weighing,
 * edit or delete of a record is queued when the folder pushes at all. `dm` gives the settings and the
 * dialect.
 */
void journalEntry(const DataModule& dm, const QSqlDatabase& db, const JournalEntry& entry);

/** The pushes not yet delivered, oldest first. */
QList<PendingPush> pending(const QSqlDatabase& db);
/** Every push not yet delivered is due at once. */
void retryNow(const QSqlDatabase& db);

/** The oldest push not yet delivered; nothing when every push is delivered. */
std::optional<DuePush> oldest(const QSqlDatabase& db, const Dialect& dialect);
/**
 * Takes the push read by oldest() until `leaseMs` (milliseconds since the epoch). False when another
 * station took it or it was delivered since it was read: of stations that read it at the same time,
 * only one takes it.
 */
bool take(const QSqlDatabase& db, const DuePush& push, double leaseMs);
/** The push was delivered at `at`. */
void markDelivered(const QSqlDatabase& db, qint64 id, const QDateTime& at);
/** The push failed for the `attempts`-th time with `error`; it goes again at `nextMs`. */
void reschedule(const QSqlDatabase& db, qint64 id, int attempts, double nextMs, const QString& error);

} // namespace PushQueue
