#pragma once

#include "core/api/ApiTokens.h"
#include "core/api/HttpMessage.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <functional>
#include <memory>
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
    /** The token as the caller showed it, for a stream ticket. */
    QString text;
};

/**
 * What the routes of every answering thread share: each token's rate, the stream tickets, and the one
 * journal verification that may run at a time. Thread-safe.
 */
class ApiShared final
{
public:
    /** How long a stream ticket opens a stream. */
    static constexpr qint64 TicketLifeMs = 30000;

    explicit ApiShared(double requestsPerSecond);

    /** Whether the token may make one more request now; a token may spend a second's worth at once. */
    bool withinRate(qint64 token);
    /** A new ticket that opens one stream, for TicketLifeMs, as the holder of `token`. */
    QString newTicket(const QString& token);
    /** The token a ticket stands for, once; nothing when it is unknown, used or too old. */
    std::optional<QString> takeTicket(const QString& ticket);
    /** Held while a verification runs. */
    QMutex verifying;

private:
    struct Bucket
    {
        double tokens = 0;
        qint64 atMs = 0;
    };
    struct Ticket
    {
        QString token;
        qint64 untilMs = 0;
    };
    QMutex m_lock;
    double m_rate;
    QHash<qint64, Bucket> m_buckets;
    QHash<QString, Ticket> m_tickets;
    QElapsedTimer m_since;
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
    ApiRoutes(DataModule& dm, const Clock& clock, LiveReadings& live, double requestsPerSecond = 10)
        : ApiRoutes(dm, clock, live, std::make_shared<ApiShared>(requestsPerSecond))
    {}
    /**
     * Routes of one of several answering threads, sharing `shared` with the others. `ownConnection`: the
     * module's connections are the routes' alone (nothing else in the process writes through them), so
     * an answer may be given again while the database reports no change by another connection.
     */
    ApiRoutes(DataModule& dm, const Clock& clock, LiveReadings& live, std::shared_ptr<ApiShared> shared,
              bool ownConnection = false);

    HttpResponse handle(const HttpRequest& request);
    /**
     * The opening of /live/stream (a WebSocket): nothing when the caller may follow the readings, else
     * the refusal to answer instead. The caller shows its token in Authorization, as a stream ticket
     * (?ticket=) or as the second of the WebSocket subprotocols "bearer, TOKEN".
     */
    std::optional<HttpResponse> admitStream(const HttpRequest& request);

private:
    /** The caller of a token, or the refusal (401, 429). */
    std::variant<ApiCaller, HttpResponse> caller(const QString& token);
    /** The token a stream's opening shows: from its ticket, its subprotocols or its Authorization. */
    QString streamToken(const HttpRequest& request);
    static bool mayFollow(const ApiCaller& caller);
    HttpResponse streamTicket(const ApiCaller& caller);
    HttpResponse routeOrRefuse(const HttpRequest& request, const ApiCaller& caller);
    /**
     * The answer of a request that only reads the records, again while the database is unchanged: the
     * same query asked by many clients at once runs once per thread and change.
     */
    HttpResponse readAgain(const HttpRequest& request, const ApiCaller& caller,
                           const std::function<HttpResponse()>& answer);
    HttpResponse route(const HttpRequest& request, const ApiCaller& caller);

    DataModule& m_dm;
    const Clock& m_clock;
    LiveReadings& m_live;
    std::shared_ptr<ApiShared> m_shared;
    /** readAgain()'s answers, all of one state of the database; a few megabytes at most. */
    QHash<QString, HttpResponse> m_answers;
    bool m_ownConnection;
    qint64 m_answersVersion = -1;
    qint64 m_answersBytes = 0;
};
