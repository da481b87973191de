#include "core/api/ApiServer.h"

#include "core/api/ApiRoutes.h"
#include "core/api/HttpMessage.h"
#include "core/api/JsonText.h"
#include "core/api/LiveReadings.h"

#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace Qt::Literals::StringLiterals;

namespace {

/** One client connection: reads requests one after the other, each within the time-out. */
class HttpConnection final : public QObject
{
public:
    using Answer = std::function<HttpResponse(const HttpRequest&)>;
    /** Takes over the connection of a stream's opening (to answer it or hand it on). */
    using Upgrade = std::function<void(const HttpHead&, QTcpSocket*)>;

    HttpConnection(QTcpSocket* socket, const ApiServerSettings& settings, Answer answer, Upgrade upgrade)
        : QObject(socket), m_socket(socket), m_settings(settings), m_answer(std::move(answer)),
          m_upgrade(std::move(upgrade))
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &HttpConnection::timedOut);
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readRequests);
        m_timer.start(m_settings.idleTimeoutMs);
        readRequests();
    }

private:
    void readRequests()
    {
        if (m_discarding > 0)
            return discard();
        while (!m_closing && m_socket->bytesAvailable() > 0) {
            if (!m_midRequest) {
                m_midRequest = true;
                m_timer.start(m_settings.requestTimeoutMs);
            }
            if (!m_head && !readHead())
                return;
            if (m_socket->bytesAvailable() < m_head->contentLength)
                return;
            HttpRequest request = m_head->request;
            request.body = m_socket->read(m_head->contentLength);
            const bool keepAlive = m_head->keepAlive;
            m_head.reset();
            m_midRequest = false;
            reply(m_answer(request), keepAlive);
            if (keepAlive)
                m_timer.start(m_settings.idleTimeoutMs);
        }
    }

    /** False while the head has not arrived whole, or when the connection has been answered or handed on. */
    bool readHead()
    {
        const QByteArray peeked = m_socket->peek(m_settings.headLimit + 4);
        const qsizetype end = HttpMessage::headEnd(peeked);
        if (end < 0) {
            if (peeked.size() > m_settings.headLimit)
                reply(HttpResponse::error(431, u"请求头过大"_s), false);
            return false;
        }
        HttpHead head = HttpMessage::parseHead(peeked.left(end));
        if (head.refusal == 0 && head.webSocket &&
            head.request.path == ApiRoutes::Prefix + u"/live/stream"_s) {
            // The socket is no longer this connection's: the stream's server reads it from here on.
            m_closing = true;
            m_timer.stop();
            disconnect(m_socket, nullptr, this, nullptr);
            m_upgrade(head, m_socket);
            deleteLater();
            return false;
        }
        m_socket->read(end);
        if (head.refusal != 0) {
            reply(HttpResponse::error(head.refusal, head.problem), false);
            return false;
        }
        if (head.contentLength > m_settings.bodyLimit) {
            refuseBody(head.contentLength);
            return false;
        }
        m_head = head;
        return true;
    }

    void reply(const HttpResponse& response, bool keepAlive)
    {
        if (m_closing)
            return;
        m_socket->write(response.serialise(keepAlive));
        if (!keepAlive) {
            m_closing = true;
            m_timer.stop();
            m_socket->disconnectFromHost();
        }
    }

    /**
     * 413 for a body above the limit. A client still sending it would see the connection reset before it
     * reads the answer, so a body of moderate size is read and dropped first; a larger one is cut off.
     */
    void refuseBody(qint64 length)
    {
        m_socket->write(HttpResponse::error(413, u"请求正文超过 %1 字节的上限"_s.arg(m_settings.bodyLimit))
                            .serialise(false));
        m_closing = true;
        m_discarding = length <= 16 * m_settings.bodyLimit ? length : 0;
        discard();
    }

    void discard()
    {
        m_discarding -= m_socket->skip(qMin(m_discarding, m_socket->bytesAvailable()));
        if (m_discarding <= 0) {
            m_timer.stop();
            m_socket->disconnectFromHost();
        }
    }

    void timedOut()
    {
        if (m_discarding > 0) {
            m_socket->abort();
            return;
        }
        if (m_midRequest)
            reply(HttpResponse::error(408, u"请求未在规定时间内发完"_s), false);
        else {
            m_closing = true;
            m_socket->disconnectFromHost();
        }
    }

    QTcpSocket* m_socket;
    const ApiServerSettings& m_settings;
    Answer m_answer;
    Upgrade m_upgrade;
    QTimer m_timer;
    std::optional<HttpHead> m_head;
    bool m_midRequest = false;
    bool m_closing = false;
    qint64 m_discarding = 0;
};

QString readingMessage(const StationReading& reading)
{
    return QString::fromUtf8(JsonText::write(liveReadingJson(reading)));
}

} // namespace

ApiServer::ApiServer(ApiRoutes& routes, LiveReadings& live, ApiServerSettings settings, QObject* parent)
    : QObject(parent), m_routes(routes), m_live(live), m_settings(std::move(settings))
{
    m_streamServer = new QWebSocketServer(u"weight"_s, QWebSocketServer::NonSecureMode, this);
    connect(m_streamServer, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* stream = m_streamServer->nextPendingConnection())
            admitStream(stream);
    });
    connect(&m_live, &LiveReadings::reading, this, &ApiServer::push);
}

ApiServer::~ApiServer() = default;

std::optional<QString> ApiServer::listen()
{
    if (!m_settings.certificate.isEmpty() || !m_settings.key.isEmpty()) {
        QFile certificate(m_settings.certificate), key(m_settings.key);
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return u"无法读取证书或私钥文件：%1，%2"_s.arg(m_settings.certificate, m_settings.key);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(&certificate, QSsl::Pem));
        tls.setPrivateKey(QSslKey(&key, QSsl::Rsa, QSsl::Pem));
        if (tls.localCertificate().isNull() || tls.privateKey().isNull()) {
            // An elliptic-curve key reads only as such.
            key.seek(0);
            tls.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
        }
        if (tls.localCertificate().isNull() || tls.privateKey().isNull())
            return u"证书或私钥文件不是 PEM 格式：%1，%2"_s.arg(m_settings.certificate, m_settings.key);
        auto* server = new QSslServer(this);
        server->setSslConfiguration(tls);
        server->setHandshakeTimeout(m_settings.requestTimeoutMs);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &ApiServer::accept);
    if (!m_server->listen(m_settings.address, m_settings.port))
        return u"无法在 %1:%2 上监听：%3"_s.arg(m_settings.address.toString())
            .arg(m_settings.port)
            .arg(m_server->errorString());
    return std::nullopt;
}

quint16 ApiServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

bool ApiServer::secure() const
{
    return qobject_cast<QSslServer*>(m_server) != nullptr;
}

void ApiServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections >= m_settings.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void ApiServer::serve(QTcpSocket* socket)
{
    ++m_connections;
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The slot is freed by a child of the socket, not by the socket's own signal: a socket handed to the
    // stream server has every connection it sends cut when its stream ends.
    auto* slot = new QObject(socket);
    connect(slot, &QObject::destroyed, this, [this] { --m_connections; });
    const auto upgrade = [this](const HttpHead& head, QTcpSocket* s) {
        if (const std::optional<HttpResponse> refusal = m_routes.admitStream(head.request)) {
            s->read(HttpMessage::headEnd(s->peek(m_settings.headLimit + 4)));
            s->write(refusal->serialise(false));
            s->disconnectFromHost();
        } else {
            m_streamServer->handleConnection(s);
        }
    };
    new HttpConnection(
        socket, m_settings, [this](const HttpRequest& request) { return m_routes.handle(request); }, upgrade);
}

void ApiServer::admitStream(QWebSocket* stream)
{
    const QString station = QUrlQuery(stream->requestUrl()).queryItemValue(u"station"_s, QUrl::FullyDecoded);
    m_streams.append({stream, station});
    // The stream only sends: a client's message is read to its end, so keep it small.
    stream->setMaxAllowedIncomingFrameSize(StreamMessageLimit);
    stream->setMaxAllowedIncomingMessageSize(StreamMessageLimit);
    connect(stream, &QWebSocket::disconnected, stream, &QObject::deleteLater);
    connect(stream, &QObject::destroyed, this,
            [this] { m_streams.removeIf([](const Stream& s) { return s.socket.isNull(); }); });
    // The station's current reading first, so a client sees the scale before it next moves.
    for (const StationReading& reading : m_live.current())
        if (station.isEmpty() || reading.station == station)
            stream->sendTextMessage(readingMessage(reading));
}

void ApiServer::push(const StationReading& reading)
{
    QString message;
    for (const Stream& stream : std::as_const(m_streams)) {
        if (stream.socket.isNull() || (!stream.station.isEmpty() && stream.station != reading.station))
            continue;
        if (message.isEmpty())
            message = readingMessage(reading);
        // A client that does not take its readings is dropped rather than buffered without end.
        if (stream.socket->bytesToWrite() > m_settings.streamBacklogLimit)
            stream.socket->abort();
        else
            stream.socket->sendTextMessage(message);
    }
}
