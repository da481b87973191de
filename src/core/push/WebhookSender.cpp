#include "core/push/WebhookSender.h"

#include "core/data/DataModule.h"
#include "core/data/Sql.h"
#include "core/platform/AppError.h"
#include "core/push/PushQueue.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlQuery>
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
    qint64 id = 0;
    QString eventId;
    QByteArray body;
    int attempts = 0;
    try {
        QSqlQuery head = Sql::exec(
            db, m_dm.dialect().limit(u"SELECT 编号, 事件号, 内容, 尝试次数, 下次发送 FROM PushQueue "
                                     "WHERE 已发送 = ? ORDER BY 编号"_s,
                                     1),
            {false});
        if (!head.next())
            return;
        const double due = head.value(4).toDouble();
        // The oldest event waits out its delay before any newer one goes: the receiver sees them in order.
        if (due > double(nowMs()))
            return;
        id = head.value(0).toLongLong();
        eventId = head.value(1).toString();
        body = head.value(2).toString().toUtf8();
        attempts = head.value(3).toInt();
        head.finish();
        // Taking the event: of stations that read the same time only one moves it on.
        const double lease = double(nowMs() + m_delays.timeout + m_delays.poll);
        const QSqlQuery take = Sql::exec(
            db, u"UPDATE PushQueue SET 下次发送 = ? WHERE 编号 = ? AND 下次发送 = ? AND 已发送 = ?"_s,
            {lease, id, due, false});
        if (take.numRowsAffected() != 1)
            return;
    } catch (const AppError&) {
        // The database is away for now; the next look tries again.
        return;
    }
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json; charset=utf-8"_s);
    request.setRawHeader("X-Event-Id", eventId.toLatin1());
    request.setTransferTimeout(m_delays.timeout);
    m_busy = true;
    QNetworkReply* reply = m_network->post(request, body);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, id, eventId, attempts] { finished(reply, id, eventId, attempts); });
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
            Sql::exec(db, u"UPDATE PushQueue SET 已发送 = ?, 发送时间 = ?, 最后错误 = NULL WHERE 编号 = ?"_s,
                      {true, Dialect::dateTimeText(QDateTime::currentDateTime()), id});
        else
            Sql::exec(db, u"UPDATE PushQueue SET 尝试次数 = ?, 下次发送 = ?, 最后错误 = ? WHERE 编号 = ?"_s,
                      {attempts + 1, double(nowMs() + delayAfter(attempts + 1, m_delays)), error.trimmed(), id});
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
