/*
 * Tests the webhook path. Weighing saves, edits and deletes queue events in PushQueue within their
 * own transactions, but only once a webhook URL is set in the folder's ini file. WebhookSender
 * then posts the events one by one. A local Receiver plays the remote side: it refuses a set
 * number of requests first and keeps each request, so the tests can check ids, order, bodies and
 * retries. A sender can be destroyed and recreated while the queued events and their attempt
 * counts stay in the database. The retry delay is checked on its own through delayAfter.
 */
#include "TestFolder.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/push/PushQueue.h"
#include "core/push/WebhookSender.h"
#include "core/records/RecordEditing.h"
#include "core/records/RecordQuery.h"
#include "core/weighing/WeighingSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

/**
 * A webhook receiver on 127.0.0.1: answers the first `failures` requests with 503, then 200, and keeps
 * every request's event id and body in arrival order.
 */
class Receiver final : public QObject
{
public:
    // One received request: its X-Event-Id header, its body, and the status the receiver answered.
    struct Request
    {
        QString eventId;
        QByteArray body;
        int status = 0;
    };

    // Listens on a free local port, which url() reports.
    explicit Receiver(int failures) : m_failuresLeft(failures)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Each socket gets its own buffer, deleted when the socket is destroyed, so
                // partial reads from different connections never mix.
                auto* buffer = new QByteArray;
                connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket, buffer] { read(socket, *buffer); });
            }
        });
    }
    QString url() const { return u"http://127.0.0.1:%1/hook"_s.arg(m_server.serverPort()); }
    QList<Request> requests;

private:
    // Gathers bytes until the header block and the whole body have arrived, then answers and
    // closes. An incomplete request waits for the next readyRead.
    void read(QTcpSocket* socket, QByteArray& buffer)
    {
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Lines are split on LF only; trimming removes the CR left at the end of each line.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        qsizetype length = 0;
        Request request;
        for (const QByteArray& line : lines) {
            const QByteArray lower = line.trimmed().toLower();
            // 15 is the length of "content-length:", so what follows it is the number.
            if (lower.startsWith("content-length:"))
                length = lower.mid(15).trimmed().toLongLong();
            // 11 skips "x-event-id:". The id comes from the untouched line, so its letter case is
            // kept.
            if (lower.startsWith("x-event-id:"))
                request.eventId = QString::fromLatin1(line.trimmed().mid(11).trimmed());
        }
        // Waits for the whole body. For example, headers ending at offset 100 with a length of 40
        // need at least 100 + 4 + 40 = 144 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // The post-decrement gives 503 while failures remain: with 3, requests one to three get
        // 503 and every later one gets 200.
        request.status = m_failuresLeft-- > 0 ? 503 : 200;
        requests.append(request);
        const QByteArray reason = request.status == 200 ? "OK" : "Service Unavailable";
        socket->write("HTTP/1.1 " + QByteArray::number(request.status) + ' ' + reason +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // The reply has an empty body, and the connection is closed after every reply.
        socket->disconnectFromHost();
        buffer.clear();
    }

    QTcpServer m_server;
    int m_failuresLeft;
};

// Delays passed to both senders in this test in place of the defaults.
constexpr WebhookSender::Delays FastDelays{50, 400, 20, 3000};

/** F1 and F2 of the plate at `weight`, every box filled. */
void weigh(TestFolder& t, WeighingSession& session, const QString& plate, double weight)
{
    // Every box gets a value so the save is not refused for an empty box.
    for (int i = 0; i < session.boxes().count(); ++i)
        session.boxes().setText(i, u"甲"_s);
    session.boxes().SetBoxText(u"车号"_s, plate);
    const LiveReading reading{true, true, QString::number(weight, 'f', 0), weight, 1000};
    session.takeWeight(reading);
    session.save(reading, u"admin"_s, IniFile(t.dm().iniPath()));
}

void setWebhook(TestFolder& t, const QString& url)
{
    IniFile(t.dm().iniPath()).writeString(PushQueue::Section, PushQueue::WebhookKey, url);
}

} // namespace

class WebhookTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyEventArrivesOnceInOrderAfterFailures();
    void aChangeRolledBackQueuesNothing();
    void delaysGrowAndStop_data();
    void delaysGrowAndStop();
};

/**
 * A completion, a one-pass weighing, an edit and a delete reach a receiver that refuses three times:
 * each event once, in the order of the changes, across a restart of the sender; a first weighing and a
 * folder without a webhook push nothing.
 */
void WebhookTest::everyEventArrivesOnceInOrderAfterFailures()
{
    TestFolder t;
    WeighingSession session(t.dm(), t.clock, StationSettings::read(t.dm().iniPath()));
    session.open();
    weigh(t, session, u"NONE1"_s, 15000); // before the webhook: nothing queued
    QCOMPARE(t.count(PushQueue::Table), 0);

    Receiver receiver(3);
    setWebhook(t, receiver.url());
    weigh(t, session, u"苏A1"_s, 15000);
    QCOMPARE(t.count(PushQueue::Table), 0); // a first weighing is no completed one
    // Completes 苏A1, the first event queued.
    weigh(t, session, u"苏A1"_s, 32500);
    // A fixed tare makes 苏B2 a one-pass completion, the second event.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO TareWeight (车号, 皮重, 固定存皮, 存皮人) VALUES ('苏B2', 10000, TRUE, 'a')"_s);
    weigh(t, session, u"苏B2"_s, 30000);
    const QSqlDatabase db = t.dm().weightdatabase();
    // The edit and its journal entry make the third event. The remark contains quotes to test JSON
    // escaping.
    Sql::inTransaction(db, [&] {
        Sql::exec(db, u"UPDATE weight SET 备注 = '改 \"引号\"' WHERE 车号 = '苏A1'"_s);
        t.dm().journal().recordChanged(db, Journal::Edited, u"admin"_s, 2,
                                       JournalEncoding::encodeContent({{u"备注"_s, QString()}}));
    });
    // Deleting 苏B2 is the fourth event.
    RecordEditing(t.dm(), t.ctx().login).deleteSet({u"车号 = ?"_s, {u"苏B2"_s}, {}});
    const QList<PendingPush> queued = PushQueue::pending(db);
    QCOMPARE(queued.size(), 4);

    auto sender = std::make_unique<WebhookSender>(t.dm(), QUrl(receiver.url()), FastDelays);
    QSignalSpy failures(sender.get(), &WebhookSender::failed);
    sender->start();
    // Waits for the first refused attempt, which has made exactly one request.
    QTRY_COMPARE(failures.size(), 1);
    QCOMPARE(receiver.requests.size(), 1);
    // The station program restarts: the attempt counted so far stays with the event.
    sender.reset();
    // After the sender is gone, the attempt count and the 503 in the last error are read back from
    // the queue in the database.
    QCOMPARE(PushQueue::pending(db).first().attempts, 1);
    QVERIFY(PushQueue::pending(db).first().lastError.contains(u"503"_s));
    sender = std::make_unique<WebhookSender>(t.dm(), QUrl(receiver.url()), FastDelays);
    sender->start();
    // The new sender resumes at the same first event and must empty the queue within ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(PushQueue::pending(db).size(), 0, 10000);
    // A short wait catches any extra request that a duplicate send would bring.
    QTest::qWait(100);

    // Four events plus three refused attempts.
    QCOMPARE(receiver.requests.size(), 4 + 3);
    QStringList accepted;
    for (const Receiver::Request& r : std::as_const(receiver.requests))
        if (r.status == 200)
            accepted.append(r.eventId);
    QStringList expected;
    for (const PendingPush& p : queued)
        expected.append(p.eventId);
    // Accepted requests carry the event ids in the queue's order, each exactly once.
    QCOMPARE(accepted, expected);
    // All three refused requests were for the first event, so no later event went out before it
    // was accepted.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(receiver.requests[i].eventId, expected.first());

    QStringList events;
    const QList<Receiver::Request> delivered = receiver.requests.mid(3);
    for (const Receiver::Request& r : delivered) {
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(o.value(u"eventId"_s).toString(), r.eventId);
        events.append(o.value(u"event"_s).toString() + u':' + o.value(u"record"_s)[u"车号"_s].toString());
    }
    QCOMPARE(events,
             (QStringList{u"completed:苏A1"_s, u"completed:苏B2"_s, u"edited:苏A1"_s, u"deleted:苏B2"_s}));
    const QString completion = QString::fromUtf8(receiver.requests[3].body);
    // Weights are written with two decimals; the net is 32500 - 15000 = 17500.
    QVERIFY2(completion.contains(u"\"毛重\": 32500.00, \"皮重\": 15000.00, \"净重\": 17500.00"_s),
             qPrintable(completion));
    // A weighing that has no dispatch order sends null as its orderId.
    QVERIFY(completion.contains(u"\"orderId\": null"_s));
    const QJsonObject edited = QJsonDocument::fromJson(receiver.requests[5].body).object();
    QCOMPARE(edited.value(u"record"_s)[u"备注"_s].toString(), u"改 \"引号\""_s);
    QVERIFY(QDateTime::fromString(edited.value(u"time"_s).toString(), u"yyyy-MM-dd HH:mm:ss"_s).isValid());
    // The net for 苏B2 is 30000 - 10000 = 20000.
    QVERIFY(QString::fromUtf8(receiver.requests[4].body).contains(u"\"净重\": 20000.00"_s));
}

void WebhookTest::aChangeRolledBackQueuesNothing()
{
    TestFolder t;
    // The URL only turns queueing on; this test starts no sender.
    setWebhook(t, u"http://127.0.0.1:9/hook"_s);
    // A fixed tare makes the weighing complete in one pass, so it queues an event.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO TareWeight (车号, 皮重, 固定存皮, 存皮人) VALUES ('A1', 10000, TRUE, 'a')"_s);
    WeighingSession session(t.dm(), t.clock, StationSettings::read(t.dm().iniPath()));
    session.open();
    // The journal refuses the entry after the record and its event were written: all of it goes.
    t.refuse(u"INSERT"_s, Journal::Table, u"磁盘已满"_s);
    try {
        weigh(t, session, u"A1"_s, 30000);
        QFAIL("saved although the journal refused");
    } catch (const AppError&) {
    }
    // The refusal undoes the record and its queued event together.
    QCOMPARE(t.count(u"weight"_s), 0);
    QCOMPARE(t.count(PushQueue::Table), 0);
    t.allow(Journal::Table);
    weigh(t, session, u"A1"_s, 30000);
    // Once the journal accepts again, the same weighing saves and queues exactly one event.
    QCOMPARE(t.count(PushQueue::Table), 1);
}

void WebhookTest::delaysGrowAndStop_data()
{
    QTest::addColumn<int>("attempts");
    QTest::addColumn<qint64>("delay");
    // Starting from 5000 after the first failure, the delay doubles each time: 5000, 10000, and
    // 5000 × 2⁴ = 80000 after the fifth.
    QTest::newRow("first failure") << 1 << qint64(5000);
    QTest::newRow("second") << 2 << qint64(10000);
    QTest::newRow("fifth") << 5 << qint64(80000);
    // Forty failures would double far past the limit, so the delay stops at thirty minutes.
    QTest::newRow("capped") << 40 << qint64(30 * 60 * 1000);
}

void WebhookTest::delaysGrowAndStop()
{
    QFETCH(int, attempts);
    QFETCH(qint64, delay);
    // These figures come from the default Delays.
    QCOMPARE(WebhookSender::delayAfter(attempts, WebhookSender::Delays{}), delay);
}

QTEST_GUILESS_MAIN(WebhookTest)
#include "tst_webhook.moc"
