#include "core/push/WebhookSender.h"

#include "core/data/DataModule.h"
#include "core/platform/AppError.h"
#include "core/push/PushQueue.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

WebhookSender::WebhookSender(DataModule& dm, QUrl url, Delays delays, QObject* parent)
    : QObject(parent), m_dm(dm), m_url(std::move(url)), m_delays(delays),
      m_network(new QNetworkAccessManager(this)), m_poll(new QTimer(this))
{
    m_poll->setInterval(m_delays.poll);
    connect(m_poll, &QTimer::timeout, this, &WebhookSender::sendNext);
}

WebhookSender::~WebhookSender() = default;

std::unique_ptr<WebhookSender> WebhookSender::startFor(DataModule& dm)
{
    const QString url = PushQueue::webhook(dm.iniPath());
    if (url.isEmpty())
        return nullptr;
    auto sender = std::make_unique<WebhookSender>(dm, QUrl(url));
    sender->start();
    return sender;
}

void WebhookSender::start()
{
    m_poll->start();
    QTimer::singleShot(0, this, &WebhookSender::sendNext);
}

qint64 WebhookSender::delayAfter(int attempts, const Delays& delays)
{
    qint64 delay = delays.base;
    for (int i = 1; i < attempts && delay < delays.most; ++i)
        delay *= 2;
    return qMin<qint64>(delay, delays.most);
}

void WebhookSender::sendNext()
{
    if (m_busy)
        return;
    const QSqlDatabase db = m_dm.weightdatabase();
    std::optional<DuePush> push;
    try {
        push = PushQueue::oldest(db, m_dm.dialect());
        // The oldest event waits out its delay before any newer one goes: the receiver sees them in order.
        if (!push || push->due > double(nowMs()))
            return;
        // Taking the event: of stations that read the same time only one moves it on.
        if (!PushQueue::take(db, *push, double(nowMs() + m_delays.timeout + m_delays.poll)))
            return;
    } catch (const AppError&) {
        // The database is away for now; the next look tries again.
        return;
    }
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json; charset=utf-8"_s);
    request.setRawHeader("X-Event-Id", push->eventId.toLatin1());
    request.setTransferTimeout(m_delays.timeout);
    m_busy = true;
    QNetworkReply* reply = m_network->post(request, push->body);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, id = push->id, eventId = push->eventId, attempts = push->attempts] {
                finished(reply, id, eventId, attempts);
            });
}

void WebhookSender::finished(QNetworkReply* reply, qint64 id, const QString& eventId, int attempts)
{
    reply->deleteLater();
    m_busy = false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool accepted = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    const QSqlDatabase db = m_dm.weightdatabase();
    QString error;
    if (!accepted)
        error = status > 0 ? u"HTTP %1 %2"_s.arg(status).arg(
                                 reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                           : reply->errorString();
    try {
        if (accepted)
            PushQueue::markDelivered(db, id, QDateTime::currentDateTime());
        else
            PushQueue::reschedule(db, id, attempts + 1, double(nowMs() + delayAfter(attempts + 1, m_delays)),
                                  error.trimmed());
    } catch (const AppError&) {
        // Not marked: the lease runs out and the event goes again; the receiver knows its id.
        return;
    }
    if (accepted) {
        Q_EMIT delivered(eventId);
        QTimer::singleShot(0, this, &WebhookSender::sendNext);
    } else {
        Q_EMIT failed(eventId, error.trimmed());
    }
}

WebhookProbe probeWebhook(const QString& address, int timeoutMs)
{
    if (address.trimmed().isEmpty() || !PushQueue::isWebhookAddress(address))
        return {false, PushQueue::badWebhookMessage(address)};
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json; charset=utf-8"_s);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = network.post(request, QByteArrayLiteral("{\"event\":\"test\"}"));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300)
        return {true, u"推送地址可以使用（HTTP %1）。"_s.arg(status)};
    const QString cause = status > 0
                              ? u"HTTP %1 %2"_s.arg(status).arg(
                                    reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                              : reply->errorString();
    return {false, u"推送地址没有接受测试推送：%1"_s.arg(cause)};
}
