#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class DataModule;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

/** The outcome of probeWebhook(): whether the address took the test event, and the text saying so. */
struct WebhookProbe
{
    bool accepted = false;
    QString text;
};
/**
 * Sends one test event ({"event":"test"}) to `url` and waits for the answer at most `timeoutMs`; the text
 * says that the address answered (2xx) or why not (not an http or https address, the HTTP status, the
 * network error). Runs a local event loop while it waits.
 */
WebhookProbe probeWebhook(const QString& url, int timeoutMs = 5000);

/**
 * Sends the push queue to the webhook, oldest event first and one at a time, so the receiver gets
 * them in order. An event is marked sent only on a 2xx answer; any other answer, a network error or a
 * time-out counts as a failed attempt, and the event is tried again after a delay that doubles with
 * each attempt (stored with the event, so it holds across restarts). Stations sharing a database take
 * an event by moving its next-try time forward first, so only one of them sends it. The receiver
 * deduplicates by the event id: an answer lost after the receiver stored the event makes a second
 * delivery of the same id.
 */
class WebhookSender final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebhookSender)

public:
    /** The first retry waits `base`, each further one twice as long, up to `most` (milliseconds). */
    struct Delays
    {
        int base = 5000;
        int most = 30 * 60 * 1000;
        /** How often the queue is looked at for new or due events. */
        int poll = 1000;
        /** How long a request may take. */
        int timeout = 15000;
    };

    WebhookSender(DataModule& dm, QUrl url, Delays delays, QObject* parent = nullptr);
    WebhookSender(DataModule& dm, QUrl url, QObject* parent = nullptr)
        : WebhookSender(dm, url, Delays{}, parent)
    {}
    ~WebhookSender() override;

    /** A started sender for the folder's `[Api] Webhook`; none when the folder pushes nothing. */
    static std::unique_ptr<WebhookSender> startFor(DataModule& dm);
    /** Starts looking at the queue; the first look is at once. */
    void start();
    /** The delay before attempt `attempts` + 1 after `attempts` failures. */
    static qint64 delayAfter(int attempts, const Delays& delays);

Q_SIGNALS:
    void delivered(const QString& eventId);
    void failed(const QString& eventId, const QString& error);

private:
    void sendNext();
    void finished(QNetworkReply* reply, qint64 id, const QString& eventId, int attempts);

    DataModule& m_dm;
    QUrl m_url;
    Delays m_delays;
    QNetworkAccessManager* m_network;
    QTimer* m_poll;
    bool m_busy = false;
};
