/*
 * Sends each plate reading to the listener as compact JSON in an HTTP POST and logs both the send
 * and the reply. In the reply handler, send either tries again after 250 ms when no HTTP status
 * came back, or logs the status with the reply body or the network error.
 */
#include "Camera.h"

#include "EventLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

SimCamera::SimCamera(const QUrl& listener, QObject* parent) : QObject(parent), m_listener(listener) {}

void SimCamera::post(const QString& camera, const QString& plate, const QString& color, double confidence,
                     const QByteArray& jpeg)
{
    QJsonObject json{
        {u"camera"_s, camera}, {u"plate"_s, plate}, {u"color"_s, color}, {u"confidence"_s, confidence}};
    if (!jpeg.isEmpty())
        json.insert(u"image"_s, QString::fromLatin1(jpeg.toBase64()));
    const QString what = u"%1 %2%3"_s.arg(camera, plate, jpeg.isEmpty() ? QString() : u" with picture"_s);
    logEvent(u"camera"_s, what + u" sent"_s);
    // 20 tries 250 ms apart give the listener about 5 s to come up.
    send(QJsonDocument(json).toJson(QJsonDocument::Compact), what, 20);
}

void SimCamera::send(const QByteArray& body, const QString& what, int triesLeft)
{
    QNetworkRequest request(m_listener);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    QNetworkReply* reply = m_network.post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, what, triesLeft] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 0 means no HTTP answer at all; any status, even an error, ends the tries, as does
        // the last try.
        if (status == 0 && triesLeft > 1) {
            // Nobody listens yet: the program may still be starting.
            QTimer::singleShot(250, this, [this, body, what, triesLeft] { send(body, what, triesLeft - 1); });
            return;
        }
        const QString answer =
            status ? QString::fromUtf8(reply->readAll()).simplified() : reply->errorString();
        logEvent(u"camera"_s, u"%1 -> %2 %3"_s.arg(what).arg(status).arg(answer));
    });
}
