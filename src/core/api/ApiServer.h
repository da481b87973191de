#pragma once

#include "core/api/ApiWorkers.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <optional>

class ApiRoutes;
class LiveReadings;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;
struct StationReading;

/** How the API listens and what it tolerates from a client. */
struct ApiServerSettings
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8600;
    /** A body above this is refused with 413 before it is read. */
    qint64 bodyLimit = 1024 * 1024;
    qint64 headLimit = 64 * 1024;
    /** A request must arrive whole within this time after its first byte, else 408 and the connection ends.
     */
    int requestTimeoutMs = 10000;
    /** A connection without a request for this long is closed. */
    int idleTimeoutMs = 30000;
    /** Every connection, streams included. */
    int maxConnections = 1024;
    /**
     * Connections that have shown no valid token for unprovenGraceMs (idle and half-sent ones): of one
     * client address, and of all. Beyond them the address holding the most of them gives up its oldest,
     * so a flood of them locks out nobody but its sender; a burst of clients that ask at once is not one.
     */
    int maxUnprovenPerAddress = 64;
    int maxUnproven = 128;
    int unprovenGraceMs = 2000;
    /** Threads answering requests (each with its own database connections). */
    int workerThreads = 4;
    /** An answer not yet taken by the client above this: its next request waits. */
    qint64 writeBufferLimit = 64 * 1024;
    /** PEM files; both set: the API speaks HTTPS (and WSS) only. */
    QString certificate;
    QString key;
    /** Each token's requests per second; above it 429. */
    double requestsPerSecond = 10;
    /** Readings a stream client has not taken yet; a client further behind is dropped, never waited for. */
    qint64 streamBacklogLimit = 256 * 1024;
};

/**
 * The HTTP server of the API, in the program's own event loop: reads requests with the limits of its
 * settings, answers them through ApiRoutes (on the worker threads once answerOn() gave them their
 * routes), and hands the opening of /api/v1/live/stream to a WebSocket server that pushes every reading
 * of LiveReadings. A connection has one request answered at a time, and its next one is read only once
 * the client has taken the answer, so a client that does not read costs one answer, never the
 * station's time.
 */
class ApiServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApiServer)

public:
    /** The largest message (and frame) a stream client may send; the stream reads none it needs. */
    static constexpr quint64 StreamMessageLimit = 4096;

    ApiServer(ApiRoutes& routes, LiveReadings& live, ApiServerSettings settings, QObject* parent = nullptr);
    ~ApiServer() override;

    /**
     * Requests are answered on the settings' workerThreads threads, each with the answerer `make` gives on
     * it; without it they are answered on this thread. Before listen().
     */
    void answerOn(ApiWorkers::AnswererMaker make);
    /** Starts listening; the problem (a port in use, an unreadable certificate) when it cannot. */
    std::optional<QString> listen();
    quint16 port() const;
    bool secure() const;
    int openStreams() const { return int(m_streams.size()); }
    /** Connections holding one of the settings' maxConnections slots, streams included. */
    int openConnections() const { return int(m_slots.size()); }

private:
    struct Slot
    {
        QHostAddress address;
        QPointer<QTcpSocket> socket;
        /** Has shown a valid token: never closed to make room. */
        bool proven = false;
        qint64 openedMs = 0;
    };

    void accept();
    bool admit(const QHostAddress& address);
    /** Without a valid token after the grace time. */
    bool stale(const Slot& slot) const;
    /** Closes the connections without a token beyond their shares. */
    void shedStale();
    void closeOldest(const QHostAddress& address, bool staleOnly);
    void serve(QTcpSocket* socket);
    void answer(QObject* connection, QTcpSocket* socket, const HttpRequest& request,
                const std::function<void(const HttpResponse&)>& done);
    void admitStream(QWebSocket* stream);
    void push(const StationReading& reading);

    ApiRoutes& m_routes;
    LiveReadings& m_live;
    ApiServerSettings m_settings;
    QTcpServer* m_server = nullptr;
    QWebSocketServer* m_streamServer = nullptr;
    std::unique_ptr<ApiWorkers> m_workers;
    QHash<QTcpSocket*, Slot> m_slots;
    QElapsedTimer m_since;
    struct Stream
    {
        QPointer<QWebSocket> socket;
        QString station;
    };
    QList<Stream> m_streams;
};
