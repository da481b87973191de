#pragma once

#include "core/api/ApiTokens.h"
#include "core/api/HttpMessage.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <optional>
#include <variant>

class Clock;
class DataModule;
class LiveReadings;

/** Who asks: the token's user, the user's rights and whether the token may write. */
struct ApiCaller
{
    ApiToken token;
    QMap<QString, bool> rights;
};

/**
 * The requests of the API under /api/v1: the token (401), its rate (429), the path (404, 405), the
 * user's right (403) and the input (400), then the answer from the same core classes the windows use.
 * Database failures answer 500 with the database's text.
 */
class ApiRoutes final
{
public:
    inline static const QString Prefix = QStringLiteral("/api/v1");

    /** `requestsPerSecond`: each token's rate; a token may spend a second's worth at once. */
    ApiRoutes(DataModule& dm, const Clock& clock, LiveReadings& live, double requestsPerSecond = 10);

    HttpResponse handle(const HttpRequest& request);
    /**
     * The opening of /live/stream (a WebSocket): nothing when the caller may follow the readings, else
     * the refusal to answer instead.
     */
    std::optional<HttpResponse> admitStream(const HttpRequest& request);

private:
    /** The caller, or the refusal (401, 429). */
    std::variant<ApiCaller, HttpResponse> caller(const HttpRequest& request);
    bool withinRate(qint64 token);
    HttpResponse route(const HttpRequest& request, const ApiCaller& caller);

    DataModule& m_dm;
    const Clock& m_clock;
    LiveReadings& m_live;
    double m_rate;
    struct Bucket
    {
        double tokens = 0;
        qint64 atMs = 0;
    };
    QHash<qint64, Bucket> m_buckets;
    QElapsedTimer m_since;
};
