#include "core/maintenance/BackupRunner.h"

#include "core/data/DataModule.h"
#include "core/maintenance/Maintenance.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <memory>

using namespace Qt::Literals::StringLiterals;

BackupRunner::BackupRunner(DataModule& dm, const LoginState& login, QObject* parent)
    : QObject(parent), m_dm(dm), m_login(login)
{}

BackupRunner::~BackupRunner()
{
    waitForAll();
}

void BackupRunner::start(const QString& target)
{
    Maintenance::BackupSource source;
    try {
        source = Maintenance::backupSource(m_dm);
    } catch (const AppError& e) {
        logFailure(target, e.text());
        return;
    }
    auto failure = std::make_shared<QString>();
    QThread* worker = QThread::create([source, target, failure] {
        try {
            Maintenance::backup(source, target);
        } catch (const AppError& e) {
            *failure = e.text();
        }
    });
    m_workers.append(worker);
    // The data module's connection belongs to this thread, so the log is written here, not by the worker.
    connect(worker, &QThread::finished, this, [this, worker, target, failure] {
        m_workers.removeOne(worker);
        worker->deleteLater();
        if (!failure->isEmpty())
            logFailure(target, *failure);
        Q_EMIT finished(target, *failure);
    });
    worker->start();
}

bool BackupRunner::backupNow(const QString& target)
{
    try {
        Maintenance::backupWeighing(m_dm, target);
        return true;
    } catch (const AppError& e) {
        logFailure(target, e.text());
    }
    return false;
}

void BackupRunner::waitForAll()
{
    for (QThread* worker : std::as_const(m_workers))
        worker->wait();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void BackupRunner::logFailure(const QString& target, const QString& cause)
{
    qWarning("%s", qPrintable(cause));
    try {
        m_dm.WriteLog(m_login.CurrentOperator, (u"备份失败 "_s + QFileInfo(target).fileName()).left(50),
                      QString());
    } catch (const AppError& e) {
        // Nobody watches an unattended backup; the console is all that is left to tell.
        qWarning("%s", qPrintable(e.text()));
    }
}
