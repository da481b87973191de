// The API of `weight --serve` under attack on loopback: each attack is refused or contained while a
// well-behaved client keeps being served.
#include "QueryFixture.h"
#include "TestFolder.h"
#include "core/api/ApiTokens.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <csignal>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

/** A program folder with `copies` × 7 query records, served by a `weight --serve` of its own. */
struct Served
{
    explicit Served(int doublings = 0, const QList<std::pair<QString, QString>>& api = {})
    {
        QueryFixture::store(t);
        const QSqlDatabase db = t.dm().weightdatabase();
        const QString columns = u"车号, 品名, 皮重, 毛重, 净重, 毛重时间, 皮重时间"_s;
        for (int i = 0; i < doublings; ++i)
            Sql::exec(db, u"INSERT INTO weight (%1) SELECT %1 FROM weight"_s.arg(columns));
        token = ApiTokens::create(db, u"admin"_s, true);
        for (const auto& [key, value] : api)
            IniFile(t.dm().iniPath()).writeString(u"Api"_s, key, value);
        job.start(QStringLiteral(WEIGHT_EXE),
                  {u"--folder"_s, t.folder(), u"--serve"_s, u"--listen"_s, u"127.0.0.1:0"_s});
        if (!job.waitForReadyRead(30000))
            qFatal("weight --serve did not start: %s", job.readAllStandardError().constData());
        port = quint16(
            QString::fromUtf8(job.readLine()).trimmed().section(u':', -1).section(u'/', 0, 0).toUInt());
    }
    ~Served()
    {
        job.terminate();
        job.waitForFinished(10000);
    }

    /** Resident memory of the server in MiB. */
    double residentMiB() const
    {
        QFile status(u"/proc/%1/status"_s.arg(job.processId()));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        return 0;
    }

    QByteArray request(const QString& pathAndQuery, const QByteArray& method = "GET") const
    {
        return method + " /api/v1" + pathAndQuery.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
               "Authorization: Bearer " + token.toUtf8() + "\r\n\r\n";
    }

    TestFolder t;
    QString token;
    QProcess job;
    quint16 port = 0;
};

/** A connection from `from` (any 127.x address reaches the server); null when it did not open. */
std::unique_ptr<QTcpSocket> connectFrom(quint16 port, const QHostAddress& from = QHostAddress::LocalHost)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(from);
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

/** The status of one answer read from the socket; 0 when none came within the time. */
int readStatus(QTcpSocket& socket, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray head;
    while (!head.contains("\r\n\r\n") && timer.elapsed() < timeoutMs) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50) &&
            socket.state() != QAbstractSocket::ConnectedState)
            break;
        head += socket.readAll();
    }
    return head.startsWith("HTTP/1.1 ") ? head.mid(9, 3).toInt() : 0;
}

/** A well-behaved client: a new connection, one request, its status. */
int politeStatus(const Served& s, const QString& path = u"/live"_s, int timeoutMs = 5000)
{
    const std::unique_ptr<QTcpSocket> socket = connectFrom(s.port);
    if (!socket)
        return 0;
    socket->write(s.request(path));
    return readStatus(*socket, timeoutMs);
}

} // namespace

class TestApiServe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pipelinedAnswersWaitForTheReader();
    void idleConnectionsLockNobodyOut();
    void slowRequestsHoldNoOther();
    void headAndOrderListAndStreamTicket();
    void servingSendsTheWebhookQueue();
    void repeatedQueriesFollowChanges();
};

/**
 * A client pipelines many large pages and reads none: the server answers one at a time and stops, its
 * memory stays bounded, others are served, and SIGTERM still ends it at once.
 */
void TestApiServe::pipelinedAnswersWaitForTheReader()
{
    Served s(9, {{u"RateLimit"_s, u"1000"_s}}); // 3584 records, about 1 MB a page
    QCOMPARE(politeStatus(s), 200);
    const double before = s.residentMiB();
    const std::unique_ptr<QTcpSocket> greedy = connectFrom(s.port);
    QVERIFY(greedy);
    greedy->setReadBufferSize(1);
    QByteArray pipelined;
    for (int i = 0; i < 100; ++i)
        pipelined += s.request(u"/records?from=2026-01-01%2000:00:00&to=2027-01-01%2000:00:00&limit=10000"_s);
    greedy->write(pipelined);
    greedy->waitForBytesWritten(5000);
    QTest::qWait(3000);
    QCOMPARE(politeStatus(s), 200);
    const double grown = s.residentMiB() - before;
    QVERIFY2(grown < 120, qPrintable(u"grew by %1 MiB"_s.arg(grown)));

    greedy->abort();
    QTest::qWait(200);
    QCOMPARE(politeStatus(s), 200);
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(s.job.processId()), SIGTERM);
    QVERIFY(s.job.waitForFinished(5000));
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(s.job.exitCode(), 0);
}

/**
 * Idle and half-sent connections, from one address far more than its share and from many addresses
 * more than the server has room for, and one address reconnecting without end: a client with a token
 * keeps its connection and a new one is still answered.
 */
void TestApiServe::idleConnectionsLockNobodyOut()
{
    Served s;
    const std::unique_ptr<QTcpSocket> known = connectFrom(s.port);
    QVERIFY(known);
    known->write(s.request(u"/live"_s));
    QCOMPARE(readStatus(*known), 200);

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int address = 2; address < 8; ++address)
        for (int i = 0; i < 80; ++i)
            if (auto socket = connectFrom(s.port, QHostAddress(u"127.0.0.%1"_s.arg(address)))) {
                socket->write(i % 2 ? QByteArray("GET /api/v1/live HTTP/1.1\r\nHost:") : QByteArray());
                idle.push_back(std::move(socket));
            }
    // Once they are seen to be idle, the next client's arrival sheds them down to the room for them.
    QTest::qWait(2500);
    QCOMPARE(politeStatus(s), 200);
    QTest::qWait(500);
    int open = 0;
    for (const auto& socket : idle) {
        socket->waitForReadyRead(0);
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    QVERIFY2(open <= 128, qPrintable(QString::number(open)));

    // More connections than the server has slots, opened faster than they could be seen to be idle.
    for (int address = 10; address < 28; ++address)
        for (int i = 0; i < 60; ++i)
            if (auto socket = connectFrom(s.port, QHostAddress(u"127.0.0.%1"_s.arg(address))))
                idle.push_back(std::move(socket));
    QCOMPARE(politeStatus(s), 200);
    known->write(s.request(u"/live"_s));
    QCOMPARE(readStatus(*known), 200);
    for (int i = 0; i < 5; ++i) {
        // The flood reconnects meanwhile.
        for (int j = 0; j < 40; ++j)
            if (auto socket = connectFrom(s.port, QHostAddress(u"127.0.0.9"_s)))
                idle.push_back(std::move(socket));
        QCOMPARE(politeStatus(s), 200);
    }
}

/** A few heavy pages take threads of their own: a small request asked after them is answered first. */
void TestApiServe::slowRequestsHoldNoOther()
{
    Served s(11, {{u"RateLimit"_s, u"1000"_s}}); // 14336 records
    std::vector<std::unique_ptr<QTcpSocket>> heavy;
    for (int i = 0; i < 2; ++i) {
        heavy.push_back(connectFrom(s.port));
        QVERIFY(heavy.back());
        heavy.back()->write(s.request(
            u"/records?from=2026-01-01%2000:00:00&to=2027-01-01%2000:00:00&limit=10000&offset=%1"_s.arg(i)));
        heavy.back()->flush();
    }
    QTest::qWait(20);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(politeStatus(s), 200);
    const qint64 small = timer.elapsed();
    for (const auto& socket : heavy)
        QCOMPARE(readStatus(*socket, 30000), 200);
    const qint64 large = timer.elapsed();
    QVERIFY2(small * 2 < large, qPrintable(u"%1 ms, heavy %2 ms"_s.arg(small).arg(large)));
}

/**
 * HEAD answers GET's head alone; the orders list by state, plate and time; a stream opens with a
 * one-time ticket or with the token as subprotocol, never with a used or made-up ticket.
 */
void TestApiServe::headAndOrderListAndStreamTicket()
{
    Served s(0, {{u"RateLimit"_s, u"1000"_s}});
    const QSqlDatabase db = s.t.dm().weightdatabase();
    const QString writer = ApiTokens::create(db, u"admin"_s, false);
    const auto exchange = [&](const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        const std::unique_ptr<QTcpSocket> socket = connectFrom(s.port);
        socket->write(method + " /api/v1" + path.toUtf8() +
                      " HTTP/1.1\r\nHost: h\r\nConnection: close\r\nAuthorization: Bearer " +
                      writer.toUtf8() + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\n\r\n" + body);
        while (socket->waitForReadyRead(5000)) {
        }
        const QByteArray answer = socket->readAll();
        return std::pair{answer.left(answer.indexOf("\r\n\r\n")), answer.mid(answer.indexOf("\r\n\r\n") + 4)};
    };
    const auto [getHead, getBody] = exchange("GET", u"/live"_s);
    const auto [head, body] = exchange("HEAD", u"/live"_s);
    QVERIFY(head.startsWith("HTTP/1.1 200"));
    QVERIFY(head.contains("Content-Length: " + QByteArray::number(getBody.size())));
    QVERIFY(body.isEmpty());

    for (const QByteArray plate : {"鲁F12345", "苏A00001", "鲁F12345"})
        QVERIFY(exchange("POST", u"/orders"_s, R"({"plate":")" + plate + R"("})")
                    .first.startsWith("HTTP/1.1 201"));
    const auto listed = [&](const QString& query) {
        return QJsonDocument::fromJson(exchange("GET", u"/orders?"_s + query).second).object();
    };
    QCOMPARE(listed(u"plate=%E9%B2%81f12345"_s).value(u"total"_s).toInteger(), 2);
    QCOMPARE(listed(u"limit=1&offset=1"_s).value(u"orders"_s).toArray().first()[u"plate"_s].toString(),
             u"苏A00001"_s);
    QCOMPARE(listed(u"status=%E5%B7%B2%E6%92%A4%E9%94%80"_s).value(u"total"_s).toInteger(), 0);
    QCOMPARE(listed(u"from=2099-01-01%2000:00:00"_s).value(u"total"_s).toInteger(), 0);
    QVERIFY(exchange("GET", u"/orders?status=x"_s).first.startsWith("HTTP/1.1 400"));

    const auto [ticketHead, ticketBody] = exchange("POST", u"/live/ticket"_s);
    const QString ticket = QJsonDocument::fromJson(ticketBody).object().value(u"ticket"_s).toString();
    QVERIFY2(!ticket.isEmpty(), ticketHead + ticketBody);
    const auto opens = [&](const QString& query, const QByteArray& protocols = {}) {
        const std::unique_ptr<QTcpSocket> socket = connectFrom(s.port);
        socket->write("GET /api/v1/live/stream" + query.toUtf8() +
                      " HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                      (protocols.isEmpty() ? QByteArray() : "Sec-WebSocket-Protocol: " + protocols + "\r\n") +
                      "\r\n");
        return readStatus(*socket);
    };
    QCOMPARE(opens(u"?ticket="_s + ticket), 101);
    QCOMPARE(opens(u"?ticket="_s + ticket), 401);
    QCOMPARE(opens(u"?ticket=made-up"_s), 401);
    QCOMPARE(opens({}, "bearer, " + s.token.toUtf8()), 101);
    QCOMPARE(opens({}), 401);
    // Without the WebSocket opening the stream's address says so.
    QVERIFY(exchange("GET", u"/live/stream"_s).first.startsWith("HTTP/1.1 426"));
}

/** `weight --serve` alone delivers what is queued for the webhook, as the station program does. */
void TestApiServe::servingSendsTheWebhookQueue()
{
    QTcpServer receiver;
    QVERIFY(receiver.listen(QHostAddress::LocalHost));
    Served s(0, {{u"Webhook"_s, u"http://127.0.0.1:%1/hook"_s.arg(receiver.serverPort())}});
    Sql::exec(s.t.dm().weightdatabase(),
              u"INSERT INTO PushQueue (事件号, 事件, 记录编号, 内容) VALUES ('e-1', 'completed', 1, '{}')"_s);
    QVERIFY(receiver.waitForNewConnection(20000));
    QTcpSocket* hook = receiver.nextPendingConnection();
    QByteArray request;
    while (!request.contains("\r\n\r\n") && hook->waitForReadyRead(5000))
        request += hook->readAll();
    QVERIFY2(request.startsWith("POST /hook "), request.constData());
    QVERIFY(request.contains("X-Event-Id: e-1"));
    hook->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    hook->flush();
    QTRY_COMPARE_WITH_TIMEOUT(s.t.count(u"PushQueue"_s, u"已发送 = TRUE"_s), 1, 10000);
}

/** The same query asked again (as many clients do) sees a record another station stored meanwhile. */
void TestApiServe::repeatedQueriesFollowChanges()
{
    Served s(0, {{u"RateLimit"_s, u"1000"_s}});
    const QString december = u"/records?from=2026-12-01%2000:00:00&to=2026-12-31%2023:59:59&plate=x1"_s;
    const auto count = [&] {
        const std::unique_ptr<QTcpSocket> socket = connectFrom(s.port);
        socket->write(s.request(december).replace("\r\n\r\n", "\r\nConnection: close\r\n\r\n"));
        while (socket->waitForReadyRead(5000)) {
        }
        const QByteArray answer = socket->readAll();
        return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4))
            .object()
            .value(u"total"_s)
            .toObject()
            .value(u"count"_s)
            .toInt(-1);
    };
    // Each of the threads has answered it once.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(count(), 0);
    Sql::exec(s.t.dm().weightdatabase(),
              u"INSERT INTO weight (车号, 毛重时间) VALUES ('X1', '2026-12-02 08:00:00')"_s);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(count(), 1);
}

QTEST_MAIN(TestApiServe)
#include "tst_apiserve.moc"
