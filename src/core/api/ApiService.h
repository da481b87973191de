#pragma once

#include "core/api/ApiServer.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ApiRoutes;
class ApiShared;
class Clock;
class DataModule;
class LiveReadings;

/** `[Api]` of Option.ini: whether the station program serves the API, and how. */
struct ApiConfig
{
    bool enabled = false;
    ApiServerSettings server;
};

/**
 * The API of a program folder: its routes and its server, serving while it lives. Given an opener, the
 * requests are answered on the settings' workerThreads threads, each with a module the opener opens on
 * it; without one, on the thread of `dm`.
 */
class ApiService final
{
public:
    /** Opens the folder's databases once more, on the calling thread; throws AppError when it cannot. */
    using Opener = std::function<std::unique_ptr<DataModule>()>;

    ApiService(DataModule& dm, const Clock& clock, LiveReadings& live, const ApiServerSettings& settings,
               const Opener& opener = {});
    ~ApiService();
    ApiService(const ApiService&) = delete;
    ApiService& operator=(const ApiService&) = delete;

    /** Starts listening; the problem when it cannot. */
    std::optional<QString> start() { return m_server->listen(); }
    ApiServer& server() const { return *m_server; }
    /** "http://127.0.0.1:8600/api/v1" (https with TLS). */
    QString baseUrl() const;

    /** Enabled, Listen (ADDR:PORT), Certificate, Key and RateLimit of `[Api]`; defaults where unset or wrong.
     */
    static ApiConfig readConfig(const QString& iniPath);
    /** Takes "ADDR:PORT" ("[::1]:8600" for IPv6) into the settings; false when it is not that. */
    static bool parseListen(const QString& text, ApiServerSettings& settings);

private:
    ApiServerSettings m_settings;
    std::shared_ptr<ApiShared> m_shared;
    std::unique_ptr<ApiRoutes> m_routes;
    std::unique_ptr<ApiServer> m_server;
};
