#pragma once

#include "core/api/ApiServer.h"

#include <QSemaphore>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>

class ApiRoutes;
class Clock;
class DataModule;
class LiveReadings;
class QTextStream;

/** `[Api]` of Option.ini: whether the station program serves the API, and how. */
struct ApiConfig
{
    bool enabled = false;
    ApiServerSettings server;
};

/** The API of a program folder: its routes and its server, serving while it lives. */
class ApiService final
{
public:
    ApiService(DataModule& dm, const Clock& clock, LiveReadings& live, const ApiServerSettings& settings);
    ~ApiService();
    ApiService(const ApiService&) = delete;
    ApiService& operator=(const ApiService&) = delete;

    /** Starts listening; the problem when it cannot. */
    std::optional<QString> start() { return m_server->listen(); }
    ApiServer& server() const { return *m_server; }
    /** "http://127.0.0.1:8600/api/v1" (https with TLS). */
    QString baseUrl() const;

    /** Enabled, Listen (ADDR:PORT), Certificate, Key and RateLimit of `[Api]`; defaults where unset or wrong. */
    static ApiConfig readConfig(const QString& iniPath);
    /** Takes "ADDR:PORT" ("[::1]:8600" for IPv6) into the settings; false when it is not that. */
    static bool parseListen(const QString& text, ApiServerSettings& settings);

private:
    ApiServerSettings m_settings;
    std::unique_ptr<ApiRoutes> m_routes;
    std::unique_ptr<ApiServer> m_server;
};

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

/** The API's command-line jobs. Exit codes: 0 done, 1 the folder or the server fails, 2 wrong arguments. */
namespace ApiCommands {

/**
 * weight --folder DIR --serve [--listen ADDR:PORT]: serves the API without a window until SIGTERM (or
 * SIGINT, SIGHUP); prints the address it serves at.
 */
int serve(const QString& folder, const QString& listen, QTextStream& out, QTextStream& err);
/** weight --folder DIR --api-token USER [--read-only]: prints a new token for the user, once. */
int newToken(const QString& folder, const QString& user, bool readOnly, QTextStream& out, QTextStream& err);

} // namespace ApiCommands
