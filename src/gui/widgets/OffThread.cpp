#include "gui/widgets/OffThread.h"

#include "core/platform/AppError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <utility>

namespace OffThread {

namespace {

/** Runs `job` on a new thread while this thread handles its events; the text of the AppError it threw. */
std::optional<QString> runWhileHandlingEvents(const std::function<void()>& job)
{
    auto failure = std::make_shared<std::optional<QString>>();
    QThread* worker = QThread::create([job, failure] {
        try {
            job();
        } catch (const AppError& e) {
            *failure = e.text();
        }
    });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    return *failure;
}

} // namespace

std::optional<QString> runCancellable(QWidget& window, const QString& label, const std::function<void()>& job,
                                      const std::function<void()>& cancel)
{
    QProgressDialog dialog(label, QStringLiteral("取消"), 0, 0, &window);
    dialog.setObjectName(DialogName);
    dialog.setWindowTitle(QStringLiteral("请稍候"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(0);
    bool cancelled = false;
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        if (std::exchange(cancelled, true))
            return;
        dialog.setLabelText(QStringLiteral("正在取消…"));
        cancel();
    });
    // A quick job shows no dialog at all.
    QTimer showLater;
    showLater.setSingleShot(true);
    QObject::connect(&showLater, &QTimer::timeout, &dialog, &QProgressDialog::show);
    showLater.start(400);
    const std::optional<QString> failure = runWhileHandlingEvents(job);
    showLater.stop();
    dialog.hide();
    return failure;
}

std::optional<QString> run(QWidget& window, QProgressBar& bar, const std::function<void(const Report&)>& job)
{
    QProgressBar* target = &bar;
    // The bar outlives the job: run() returns only after the thread has ended.
    const Report report = [target](int percent) {
        QMetaObject::invokeMethod(
            target, [target, percent] { target->setValue(percent); }, Qt::QueuedConnection);
    };
    const bool wasEnabled = window.isEnabled();
    window.setEnabled(false);
    const std::optional<QString> failure = runWhileHandlingEvents([&job, &report] { job(report); });
    // The last values the job reported arrive before the window is used again.
    QCoreApplication::sendPostedEvents(&bar, QEvent::MetaCall);
    window.setEnabled(wasEnabled);
    return failure;
}

} // namespace OffThread
