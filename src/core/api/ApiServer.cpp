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

/**
 * One client connection: reads requests one after the other, each within the time-out, and has one
 * answered at a time. The next request is read once the answer is sent and the client has taken all but
 * the settings' writeBufferLimit of it; a client that takes nothing for the idle time-out is cut off.
 */
class HttpConnection final : public QObject
{
public:
    /** Answers the request now or later, through answered(). */
    using Answer = std::function<void(HttpConnection*, const HttpRequest&)>;
    /** Takes over the connection of a stream's opening (to answer it or hand it on). */
    using Upgrade = std::function<void(const HttpHead&, QTcpSocket*)>;

    HttpConnection(QTcpSocket* socket, const ApiServerSettings& settings, Answer answer, Upgrade upgrade)
        : QObject(socket), m_socket(socket), m_settings(settings), m_answer(std::move(answer)),
          m_upgrade(std::move(upgrade))
    {
        // What the client sends beyond one request stays in the network until it is read.
        socket->setReadBufferSize(m_settings.headLimit + m_settings.bodyLimit + 4);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &HttpConnection::timedOut);
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readRequests);
        connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::answerTaken);
        // A new connection must bring its first request as quickly as any later one.
        m_timer.start(m_settings.requestTimeoutMs);
        readRequests();
    }

    void answered(const HttpResponse& response)
    {
        m_answering = false;
        reply(response, m_keepAlive);
        if (m_closing)
            return;
        m_timer.start(m_settings.idleTimeoutMs);
        if (!m_reading)
            readRequests();
    }

private:
    /** The client takes an answer: it is not idle, and its next request may be due. */
    void answerTaken()
    {
        if (!m_midRequest && !m_answering && !m_closing)
            m_timer.start(m_settings.idleTimeoutMs);
        readRequests();
    }

    void readRequests()
    {
        if (m_discarding > 0)
            return discard();
        m_reading = true;
        while (!m_closing && !m_answering && m_socket->bytesToWrite() <= m_settings.writeBufferLimit &&
               m_socket->bytesAvailable() > 0) {
            if (!m_midRequest) {
                m_midRequest = true;
                m_timer.start(m_settings.requestTimeoutMs);
            }
            if (!m_head && !readHead())
                break;
            if (m_socket->bytesAvailable() < m_head->contentLength)
                break;
            HttpRequest request = m_head->request;
            request.body = m_socket->read(m_head->contentLength);
            m_keepAlive = m_head->keepAlive;
            m_headOnly = request.method == "HEAD";
            m_head.reset();
            m_midRequest = false;
            m_answering = true;
            m_timer.stop();
            m_answer(this, request);
        }
        m_reading = false;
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
            m_socket->setReadBufferSize(0);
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
        m_socket->write(response.serialise(keepAlive, !m_headOnly));
        m_headOnly = false;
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
        // A client that leaves its answer untaken, or still sends a refused body, is cut off.
        if (m_discarding > 0 || m_socket->bytesToWrite() > 0) {
            m_closing = true;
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
    bool m_answering = false;
    bool m_reading = false;
    bool m_keepAlive = true;
    bool m_headOnly = false;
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
    m_since.start();
    m_streamServer = new QWebSocketServer(u"weight"_s, QWebSocketServer::NonSecureMode, this);
    // A browser shows its token as the subprotocols "bearer, TOKEN"; the answer names "bearer".
    m_streamServer->setSupportedSubprotocols({u"bearer"_s});
    connect(m_streamServer, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* stream = m_streamServer->nextPendingConnection())
            admitStream(stream);
    });
    connect(&m_live, &LiveReadings::reading, this, &ApiServer::push);
}

ApiServer::~ApiServer()
{
    // The threads first (a request they answer ends), then the sockets while the slots they free exist.
    m_workers.reset();
    delete m_streamServer;
    delete m_server;
}

std::optional<QString> ApiServer::listen()
{
    // The threads open their connections first: a folder they cannot open is said before serving.
    if (m_workers)
        if (const std::optional<QString> problem = m_workers->start())
            return problem;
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

void ApiServer::answerOn(ApiWorkers::AnswererMaker make)
{
    m_workers = std::make_unique<ApiWorkers>(m_settings.workerThreads, std::move(make));
}

void ApiServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!admit(socket->peerAddress())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

bool ApiServer::stale(const Slot& slot) const
{
    return !slot.proven && m_since.elapsed() - slot.openedMs >= m_settings.unprovenGraceMs;
}

void ApiServer::closeOldest(const QHostAddress& address, bool staleOnly)
{
    auto oldest = m_slots.end();
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it)
        if (!it->proven && it->address == address && (!staleOnly || stale(*it)) &&
            (oldest == m_slots.end() || it->openedMs < oldest->openedMs))
            oldest = it;
    if (oldest == m_slots.end())
        return;
    QTcpSocket* closed = oldest.key();
    m_slots.erase(oldest);
    closed->abort();
}

namespace {

/** The address with the highest count. */
std::pair<QHostAddress, int> most(const QHash<QHostAddress, int>& counts)
{
    std::pair<QHostAddress, int> top{QHostAddress(), 0};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > top.second)
            top = {it.key(), it.value()};
    return top;
}

} // namespace

void ApiServer::shedStale()
{
    for (;;) {
        QHash<QHostAddress, int> staleOf;
        int total = 0;
        for (const Slot& slot : std::as_const(m_slots))
            if (stale(slot)) {
                ++staleOf[slot.address];
                ++total;
            }
        const auto [address, count] = most(staleOf);
        if (count <= m_settings.maxUnprovenPerAddress && total <= m_settings.maxUnproven)
            return;
        closeOldest(address, true);
    }
}

/**
 * Whether a new connection from `address` gets a slot. Connections that have shown no valid token for
 * a while (idle or half-sent) are held up to a share per address and a share of all, the address
 * holding the most of them giving up its oldest first; an address at its share gets no more. When
 * every slot is taken, the address holding the most connections without a token gives up its oldest,
 * unless that would leave the newcomer's address holding more.
 */
bool ApiServer::admit(const QHostAddress& address)
{
    shedStale();
    int staleHere = 0;
    QHash<QHostAddress, int> unprovenOf;
    for (const Slot& slot : std::as_const(m_slots)) {
        staleHere += slot.address == address && stale(slot) ? 1 : 0;
        if (!slot.proven)
            ++unprovenOf[slot.address];
    }
    if (staleHere >= m_settings.maxUnprovenPerAddress)
        return false;
    if (m_slots.size() < m_settings.maxConnections)
        return true;
    const auto [top, count] = most(unprovenOf);
    if (count <= unprovenOf.value(address) + 1)
        return false;
    closeOldest(top, false);
    return true;
}

void ApiServer::serve(QTcpSocket* socket)
{
    m_slots.insert(socket, {socket->peerAddress(), socket, false, m_since.elapsed()});
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The slot is freed by a child of the socket, not by the socket's own signal: a socket handed to the
    // stream server has every connection it sends cut when its stream ends.
    auto* slot = new QObject(socket);
    connect(slot, &QObject::destroyed, this, [this, socket] { m_slots.remove(socket); });
    const auto upgrade = [this](const HttpHead& head, QTcpSocket* s) {
        if (const std::optional<HttpResponse> refusal = m_routes.admitStream(head.request)) {
            s->read(HttpMessage::headEnd(s->peek(m_settings.headLimit + 4)));
            s->write(refusal->serialise(false));
            s->disconnectFromHost();
        } else {
            if (m_slots.contains(s))
                m_slots[s].proven = true;
            m_streamServer->handleConnection(s);
        }
    };
    new HttpConnection(
        socket, m_settings,
        [this, socket](HttpConnection* connection, const HttpRequest& request) {
            answer(connection, socket, request,
                   [connection](const HttpResponse& response) { connection->answered(response); });
        },
        upgrade);
}

void ApiServer::answer(QObject* connection, QTcpSocket* socket, const HttpRequest& request,
                       const std::function<void(const HttpResponse&)>& done)
{
    const auto answered = [this, socket, done](const HttpResponse& response) {
        if (response.fromCaller && m_slots.contains(socket))
            m_slots[socket].proven = true;
        done(response);
    };
    if (!m_workers)
        return answered(m_routes.handle(request));
    // Dropped unanswered when the client has gone before a thread takes it.
    QPointer<QObject> alive(connection);
    m_workers->submit(
        request, [alive] { return !alive.isNull(); },
        [alive, answered](const HttpResponse& response) {
            if (alive)
                answered(response);
        });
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
