#pragma once

#include <QList>
#include <QObject>
#include <QString>

class DataModule;
class QThread;
struct LoginState;

/**
 * The main window's unattended backups of the weighing database: the timed one copies on a thread of
 * its own, so the program stays usable while a large database is copied; the exit backup copies at
 * once. A failure shows no message: the log gets "备份失败 " and the target's file name, written on the
 * runner's thread for the operator on duty then, and the cause goes to standard error (so does the
 * log's own failure).
 */
class BackupRunner final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupRunner)

public:
    /** `dm` and `login` must outlive the runner. */
    BackupRunner(DataModule& dm, const LoginState& login, QObject* parent = nullptr);
    /** Waits for the backups still copying. */
    ~BackupRunner() override;

    /**
     * Starts the checked copy to `target` and returns at once; finished() follows in the event loop. A
     * database that cannot be copied at all is logged before this returns.
     */
    void start(const QString& target);
    /** The checked copy to `target`, done before this returns; false when it failed (and was logged). */
    bool backupNow(const QString& target);

    /** Backups started and not yet finished. */
    int running() const { return int(m_workers.size()); }
    /** Waits until every started backup has finished, been logged and reported by finished(). */
    void waitForAll();

Q_SIGNALS:
    /** A started backup has ended; `failure` is empty when the copy is in place. */
    void finished(const QString& target, const QString& failure);

private:
    void logFailure(const QString& target, const QString& cause);

    DataModule& m_dm;
    const LoginState& m_login;
    QList<QThread*> m_workers;
};
