#pragma once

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
    int maxConnections = 256;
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
 * settings, answers them through ApiRoutes, and hands the opening of /api/v1/live/stream to a WebSocket
 * server that pushes every reading of LiveReadings. Nothing here blocks: answers and pushes are queued
 * on the sockets, so a slow client costs memory up to the limits, never the station's time.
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

    /** Starts listening; the problem (a port in use, an unreadable certificate) when it cannot. */
    std::optional<QString> listen();
    quint16 port() const;
    bool secure() const;
    int openStreams() const { return int(m_streams.size()); }
    /** Connections holding one of the settings' maxConnections slots, streams included. */
    int openConnections() const { return m_connections; }

private:
    void accept();
    void serve(QTcpSocket* socket);
    void admitStream(QWebSocket* stream);
    void push(const StationReading& reading);

    ApiRoutes& m_routes;
    LiveReadings& m_live;
    ApiServerSettings m_settings;
    QTcpServer* m_server = nullptr;
    QWebSocketServer* m_streamServer = nullptr;
    int m_connections = 0;
    struct Stream
    {
        QPointer<QWebSocket> socket;
        QString station;
    };
    QList<Stream> m_streams;
};
