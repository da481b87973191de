#include "gui/widgets/OffThread.h"

#include "core/platform/AppError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QThread>
#include <QWidget>

#include <memory>

namespace OffThread {

std::optional<QString> run(QWidget& window, QProgressBar& bar, const std::function<void(const Report&)>& job)
{
    auto failure = std::make_shared<std::optional<QString>>();
    QProgressBar* target = &bar;
    // The bar outlives the job: run() returns only after the thread has ended.
    const Report report = [target](int percent) {
        QMetaObject::invokeMethod(
            target, [target, percent] { target->setValue(percent); }, Qt::QueuedConnection);
    };
    QThread* worker = QThread::create([job, report, failure] {
        try {
            job(report);
        } catch (const AppError& e) {
            *failure = e.text();
        }
    });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    const bool wasEnabled = window.isEnabled();
    window.setEnabled(false);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    // The last values the job reported arrive before the window is used again.
    QCoreApplication::sendPostedEvents(&bar, QEvent::MetaCall);
    window.setEnabled(wasEnabled);
    return *failure;
}

} // namespace OffThread
