// The push contract is this program's own (see docs/lane-installer.md, "车牌相机推送"): a camera, or a small
// adapter in front of it, posts each recognition result as JSON over HTTP/1.1 (RFC 9110, RFC 8259).

#include "core/lane/devices/HttpPlateCamera.h"

#include "core/data/PlateText.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString DeviceName = u"车牌相机"_s;
/** Chinese plates are 7 or 8 characters; the room above is for a site's own markings. */
constexpr int MaxPlate = 16;

PushRefusal refuse(const QString& error, int status = 400)
{
    return {status, error};
}

std::variant<QString, PushRefusal> optionalText(const QJsonObject& push, const QString& field)
{
    const QJsonValue value = push.value(field);
    if (value.isUndefined() || value.isNull())
        return QString();
    if (!value.isString())
        return refuse(u"%1 不是文本"_s.arg(field));
    return value.toString();
}

std::variant<QByteArray, PushRefusal> readImage(const QString& base64)
{
    if (base64.isEmpty())
        return QByteArray();
    // Line breaks as MIME wraps base64 are tolerated; anything else outside the alphabet is not.
    QByteArray text = base64.toLatin1();
    text.replace('\r', QByteArray()).replace('\n', QByteArray());
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return refuse(u"image 不是有效的base64"_s);
    // Every JPEG starts with the SOI marker FF D8 and a further marker (ITU-T T.81, B.1.1.3).
    if (!decoded.decoded.startsWith("\xFF\xD8\xFF"))
        return refuse(u"image 不是JPEG图片"_s);
    return decoded.decoded;
}

/**
 * The listening socket of the push listener. The HTTP server keeps a whole request in memory before it
 * is answered; this caps what one connection may send before an answer, so that a runaway client
 * cannot fill the memory. Requests a little over the limit still get their 413.
 */
class CappedServer final : public QTcpServer
{
public:
    static constexpr qint64 MaxUnanswered = 4 * HttpPlateCamera::MaxBody;

    explicit CappedServer(std::function<void(const QString&)> refused) : m_refused(std::move(refused)) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Connected before the HTTP server's own handler, so this sees each arrival before it is read.
        auto received = std::make_shared<qint64>(0);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            *received += socket->bytesAvailable();
            if (*received <= MaxUnanswered)
                return;
            m_refused(u"%1 发送超过%2字节仍未完成请求，已断开"_s.arg(socket->peerAddress().toString())
                          .arg(MaxUnanswered));
            socket->abort();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [received] { *received = 0; });
        addPendingConnection(socket);
    }

private:
    std::function<void(const QString&)> m_refused;
};

QByteArray errorBody(const QString& error)
{
    return QJsonDocument(QJsonObject{{u"error"_s, error}}).toJson(QJsonDocument::Compact);
}

} // namespace

std::variant<PlateReading, PushRefusal> readPlatePush(const QByteArray& body, const QStringList& cameras)
{
    if (body.size() > HttpPlateCamera::MaxBody)
        return refuse(u"请求超过2MB"_s, 413);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(u"不是有效的JSON对象"_s);
    const QJsonObject push = doc.object();

    PlateReading reading;
    const QJsonValue camera = push.value(u"camera"_s);
    if (!camera.isString())
        return refuse(u"缺少 camera"_s);
    reading.camera = camera.toString();
    if (!cameras.contains(reading.camera))
        return refuse(u"未知相机"_s, 404);

    const QJsonValue plate = push.value(u"plate"_s);
    reading.plate = plate.toString().trimmed();
    if (!plate.isString() || reading.plate.isEmpty())
        return refuse(u"缺少车牌"_s);
    if (PlateText::hasControl(reading.plate) || reading.plate.size() > MaxPlate)
        return refuse(u"车牌无效"_s);

    const auto color = optionalText(push, u"color"_s);
    if (const auto* r = std::get_if<PushRefusal>(&color))
        return *r;
    reading.color = std::get<QString>(color).trimmed();
    if (PlateText::hasControl(reading.color) || reading.color.size() > MaxPlate)
        return refuse(u"车牌颜色无效"_s);

    const QJsonValue confidence = push.value(u"confidence"_s);
    reading.confidence = confidence.toDouble(-1);
    if (!confidence.isDouble() || reading.confidence < 0 || reading.confidence > 1)
        return refuse(u"confidence 应在0到1之间"_s);

    const auto image = optionalText(push, u"image"_s);
    if (const auto* r = std::get_if<PushRefusal>(&image))
        return *r;
    const auto jpeg = readImage(std::get<QString>(image));
    if (const auto* r = std::get_if<PushRefusal>(&jpeg))
        return *r;
    reading.image = std::get<QByteArray>(jpeg);
    return reading;
}

HttpPlateCamera::HttpPlateCamera(CameraSettings settings, DeviceLog log, QObject* parent)
    : PlateCamera(parent), m_settings(std::move(settings)), m_log(std::move(log))
{}

HttpPlateCamera::~HttpPlateCamera() = default;

bool HttpPlateCamera::start()
{
    if (m_server)
        return true;
    const QHostAddress address(m_settings.listenAddress);
    if (address.isNull()) {
        m_error = u"监听地址 %1 无效"_s.arg(m_settings.listenAddress);
        return false;
    }
    auto server = std::make_unique<QHttpServer>();
    // Every request comes through here, so that a wrong path or method is answered like any refusal.
    server->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        int status = 200;
        const QByteArray body = answer(request, status);
        responder.write(body, "application/json", QHttpServerResponder::StatusCode(status));
    });
    auto* tcp = new CappedServer([this](const QString& text) { report(m_log, DeviceName, text); });
    if (!tcp->listen(address, quint16(m_settings.port))) {
        m_error = u"无法在 %1:%2 监听：%3"_s.arg(m_settings.listenAddress)
                      .arg(m_settings.port)
                      .arg(tcp->serverError() == QAbstractSocket::AddressInUseError ? u"端口已被占用"_s
                                                                                    : tcp->errorString());
        delete tcp;
        return false;
    }
    const quint16 port = tcp->serverPort();
    server->bind(tcp);
    m_server = std::move(server);
    m_port = port;
    m_error.clear();
    Q_EMIT connectionChanged(true);
    return true;
}

void HttpPlateCamera::stop()
{
    if (!m_server)
        return;
    m_server.reset();
    m_port = 0;
    m_error = u"已停止"_s;
    Q_EMIT connectionChanged(false);
}

QHostAddress HttpPlateCamera::listenAddress() const
{
    return m_server && !m_server->servers().isEmpty() ? m_server->servers().first()->serverAddress()
                                                      : QHostAddress();
}

QByteArray HttpPlateCamera::answer(const QHttpServerRequest& request, int& status)
{
    std::variant<PlateReading, PushRefusal> result = refuse(u"路径不存在"_s, 404);
    if (request.url().path() == m_settings.path)
        result = request.method() == QHttpServerRequest::Method::Post
                     ? readPlatePush(request.body(), m_settings.names())
                     : refuse(u"只接受POST"_s, 405);
    if (const auto* refusal = std::get_if<PushRefusal>(&result)) {
        status = refusal->status;
        report(m_log, DeviceName,
               u"拒绝来自 %1 的推送（%2）：%3"_s.arg(request.remoteAddress().toString())
                   .arg(status)
                   .arg(refusal->error));
        return errorBody(refusal->error);
    }
    status = 200;
    // Reported from the event loop, not from inside the server's handler: a receiver that stops the
    // listener must not delete the server under its own feet.
    QMetaObject::invokeMethod(
        this, [this, reading = std::get<PlateReading>(result)] { Q_EMIT plateRead(reading); },
        Qt::QueuedConnection);
    return QJsonDocument(QJsonObject{{u"ok"_s, true}}).toJson(QJsonDocument::Compact);
}
