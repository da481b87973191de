#pragma once

#include "core/api/ApiServer.h"

#include <QSemaphore>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>

class LiveReadings;

/**
 * The API of the station program: a thread of its own with its own connections to the folder's
 * databases, so that no request ever holds up the station's event loop; the station's readings reach
 * it queued. Stops (and waits for the thread) when destroyed.
 */
class BackgroundApi final
{
public:
    BackgroundApi(QString folder, LiveReadings& live, ApiServerSettings settings);
    ~BackgroundApi();
    BackgroundApi(const BackgroundApi&) = delete;
    BackgroundApi& operator=(const BackgroundApi&) = delete;

    /** Opens the folder and listens, and waits for both; the problem when either fails. */
    std::optional<QString> start();

private:
    void serve();

    QString m_folder;
    LiveReadings& m_live;
    ApiServerSettings m_settings;
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_ready;
    std::optional<QString> m_problem;
};
