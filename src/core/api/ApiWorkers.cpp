/*
 * Runs a pool of QThreads, each with a context QObject moved onto it so that invocations queued to
 * it run on that thread. start makes each thread's answerer on its own thread and stops at the
 * first failure. submit queues jobs, and next hands each idle worker the oldest job whose client
 * still wants it. The answer is posted back to this object's thread, where finished runs the job's
 * done and looks for more work.
 */
#include "core/api/ApiWorkers.h"

#include "core/platform/AppError.h"

#include <QThread>

struct ApiWorkers::Worker
{
    QThread thread;
    /** Lives on the thread: what the thread is asked to do is queued to it. */
    QObject context;
    Answerer answer;
    // Set while the worker is answering; holds the callback that receives the answer.
    std::optional<Done> current;

    /** Runs `work` on the thread and waits for it. */
    void onThread(const std::function<void()>& work)
    {
        // Blocks the caller until the thread's event loop has run the work, so the thread must
        // already be running.
        QMetaObject::invokeMethod(&context, work, Qt::BlockingQueuedConnection);
    }
};

ApiWorkers::ApiWorkers(int threads, AnswererMaker make, QObject* parent)
    : QObject(parent), m_make(std::move(make))
{
    // At least one thread, even when asked for zero or fewer.
    for (int i = 0; i < qMax(1, threads); ++i)
        m_workers.push_back(std::make_unique<Worker>());
}

ApiWorkers::~ApiWorkers()
{
    // Waiting jobs are dropped unanswered.
    m_queue.clear();
    for (const auto& worker : m_workers) {
        // A thread that was never started has no answerer to end and nothing to join.
        if (!worker->thread.isRunning())
            continue;
        // The answerer ends on its own thread, after the request it may be answering.
        worker->onThread([&w = *worker] { w.answer = nullptr; });
        // quit and wait come only after the answerer has been cleared on its own thread.
        worker->thread.quit();
        worker->thread.wait();
    }
}

std::optional<QString> ApiWorkers::start()
{
    std::optional<QString> problem;
    for (const auto& worker : m_workers) {
        worker->thread.setObjectName(QStringLiteral("api"));
        worker->context.moveToThread(&worker->thread);
        worker->thread.start();
        // The failure is captured by reference; once one thread fails, the later threads are not
        // started.
        worker->onThread([&] {
            try {
                worker->answer = m_make();
            } catch (const AppError& e) {
                problem = e.text();
            }
        });
        if (problem)
            return problem;
    }
    return std::nullopt;
}

void ApiWorkers::submit(const HttpRequest& request, Wanted wanted, Done done)
{
    m_queue.enqueue({request, std::move(wanted), std::move(done)});
    next();
}

void ApiWorkers::next()
{
    for (const auto& worker : m_workers) {
        // Busy workers get nothing, and so do workers without an answerer (start not run, or it
        // failed for them).
        if (worker->current || !worker->answer)
            continue;
        // Jobs whose client has gone are discarded before a worker takes one.
        while (!m_queue.isEmpty() && !m_queue.head().wanted())
            m_queue.dequeue();
        if (m_queue.isEmpty())
            return;
        Job job = m_queue.dequeue();
        worker->current = std::move(job.done);
        Worker* w = worker.get();
        // The request is moved into a call that runs on the worker's thread; any std::exception
        // becomes a 500 with its text.
        QMetaObject::invokeMethod(&w->context, [this, w, request = std::move(job.request)] {
            HttpResponse response;
            try {
                response = w->answer(request);
            } catch (const std::exception& e) {
                response = HttpResponse::error(500, QString::fromLocal8Bit(e.what()));
            }
            // Posted back, so that done and next run on this object's thread and never on the
            // worker.
            QMetaObject::invokeMethod(this, [this, w, response] { finished(w, response); });
        });
    }
}

void ApiWorkers::finished(Worker* worker, const HttpResponse& response)
{
    // current is cleared before done runs, so the next call to next can give this worker a new
    // job.
    const Done done = *std::exchange(worker->current, std::nullopt);
    done(response);
    next();
}
