#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

/**
 * The plate cameras: each recognised plate goes to the lane's listener as an HTTP POST of JSON
 * {"camera","plate","color","confidence","image"} (image: base64 JPEG, left out when there is none).
 * While the listener is not up yet the post is tried again for a few seconds.
 */
class SimCamera final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimCamera)

public:
    explicit SimCamera(const QUrl& listener, QObject* parent = nullptr);

    void post(const QString& camera, const QString& plate, const QString& color, double confidence,
              const QByteArray& jpeg);

private:
    void send(const QByteArray& body, const QString& what, int triesLeft);

    QUrl m_listener;
    QNetworkAccessManager m_network;
};
