#pragma once

#include "core/api/HttpMessage.h"

#include <QList>
#include <QObject>
#include <QQueue>
#include <functional>
#include <memory>

class QThread;

/**
 * The threads that answer the API's requests, each with what it answers with (its own database
 * connections), made on that thread when it starts and ended there when it stops. A request waits in a
 * queue while every thread is busy; a request whose client has gone is dropped there unanswered. The
 * answers come back to the thread that owns this object.
 */
class ApiWorkers final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApiWorkers)

public:
    /** Answers requests on one thread; made on that thread. */
    using Answerer = std::function<HttpResponse(const HttpRequest&)>;
    /** Makes a thread's answerer on that thread; throws AppError when it cannot. */
    using AnswererMaker = std::function<Answerer()>;
    /** Whether the client of a waiting request is still there. */
    using Wanted = std::function<bool()>;
    using Done = std::function<void(const HttpResponse&)>;

    ApiWorkers(int threads, AnswererMaker make, QObject* parent = nullptr);
    /** Drops the waiting requests and waits for the threads' current ones. */
    ~ApiWorkers() override;

    /** The problem of the first thread that could not make its answerer; nothing when all could. */
    std::optional<QString> start();
    /** Queues a request; `done` runs on this object's thread, never when `wanted` says no first. */
    void submit(const HttpRequest& request, Wanted wanted, Done done);
    int waiting() const { return int(m_queue.size()); }

private:
    struct Job
    {
        HttpRequest request;
        Wanted wanted;
        Done done;
    };
    struct Worker;
    void next();
    void finished(Worker* worker, const HttpResponse& response);

    AnswererMaker m_make;
    std::vector<std::unique_ptr<Worker>> m_workers;
    QQueue<Job> m_queue;
};
