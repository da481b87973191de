/*
 * Tests the program's HTTP API against a live server on 127.0.0.1. Each slot builds a fresh
 * ApiFixture, a folder holding the query records and an admin token, and reaches it through
 * QNetworkAccessManager, raw QTcpSocket requests or QWebSocket streams. Answers are compared with
 * the results of the queries the desktop windows run (RecordQuery, Summary), so the API and the
 * windows must agree. Further slots cover token rights, the rate limit, slow or ambiguous clients,
 * the OpenAPI document, command-line jobs of the built executable, the station's threaded server
 * and TLS.
 */
#include "ApiFixture.h"
#include "FakeSerialLine.h"
#include "Frames.h"
#include "core/data/RecordLayout.h"
#include "core/data/Sql.h"
#include "core/orders/DispatchOrders.h"
#include "core/records/RecordQuery.h"
#include "core/records/Summary.h"
#include "core/site/BackgroundApi.h"
#include "core/weighing/IndicatorReader.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

using namespace Qt::Literals::StringLiterals;

// Registers QueryConditions so that QTest::addColumn and QFETCH can carry it as a column of the
// data-driven records test.
Q_DECLARE_METATYPE(QueryConditions)

namespace {

using Params = QList<std::pair<QString, QString>>;

// The same range as december() below, in the text form the API takes: from the first second to the
// last second of December 2026.
const Params December{{u"from"_s, u"2026-12-01 00:00:00"_s}, {u"to"_s, u"2026-12-31 23:59:59"_s}};

// Gives the totals the query window would show. The window's SQL is built from the conditions with
// the dialect and the columns of RecordQuery::Table, then summed on the same database the server
// reads.
QueryTotals expectedTotals(TestFolder& t, const QueryConditions& conditions)
{
    const QSqlDatabase db = t.dm().weightdatabase();
    return RecordQuery::totals(
        db,
        RecordQuery::build(conditions, t.dm().dialect().columns(db, RecordQuery::Table), t.dm().dialect()));
}

// The query window's conditions for all of December. The default time column is the gross time
// (毛重时间), and each pair in `fields` holds a column and the value typed for it.
QueryConditions december(QList<std::pair<QString, QString>> fields = {},
                         const QString& timeColumn = u"毛重时间"_s)
{
    QueryConditions c;
    c.from = QDateTime(QDate(2026, 12, 1), QTime(0, 0));
    c.to = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59));
    c.timeColumn = timeColumn;
    c.fields = std::move(fields);
    return c;
}

// Lists the 编号 of each record in the order the answer gives them. An answer without `records`
// yields an empty list.
QList<qint64> idsOf(const QJsonObject& answer)
{
    QList<qint64> ids;
    for (const QJsonValue& record : answer.value(u"records"_s).toArray())
        ids.append(record.toObject().value(u"编号"_s).toInteger());
    return ids;
}

/** The fields a documented answer must have: the schema's `required`, following one $ref. */
QStringList requiredFields(const QJsonObject& document, QJsonObject schema)
{
    // Only one local reference is followed. Its last path segment names a schema under
    // components/schemas, so "#/components/schemas/Record" looks up Record. A schema without
    // `required` yields no fields.
    const QString ref = schema.value(u"$ref"_s).toString();
    if (!ref.isEmpty())
        schema = document.value(u"components"_s)
                     .toObject()
                     .value(u"schemas"_s)
                     .toObject()
                     .value(ref.section(u'/', -1))
                     .toObject();
    QStringList fields;
    for (const QJsonValue& name : schema.value(u"required"_s).toArray())
        fields.append(name.toString());
    return fields;
}

} // namespace

// Each slot builds its own fixture, so no server, token, user or order carries over from one test
// case to the next.
class TestApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsMatchTheQueryWindow_data();
    void recordsMatchTheQueryWindow();
    void pagesAndWeights();
    void refusals_data();
    void refusals();
    void rateIsPerToken();
    void slowClientIsCutOff();
    void rawUtf8TargetAsCurlSendsIt();
    void ambiguousHeadsAreRefused_data();
    void ambiguousHeadsAreRefused();
    void recordWithJournal();
    void ticketPdf();
    void summaryMatchesTheSummaryWindow();
    void liveStreamDeliversParsedReadings();
    void closedStreamsFreeTheirSlots();
    void openApiDescribesRealAnswers();
    void tokensAreStoredAsHashesAndRevocable();
    void orders();
    void commandLineJobs();
    void stationApiServesFromItsOwnThread();
    void tlsWithCertificateAndKey();
};

// Each row pairs API parameters with the window conditions for the same search. `plate` becomes a
// condition on 车号, `field.X` becomes one on column X with the value unchanged (comma and all), and
// `time` picks the time column.
void TestApi::recordsMatchTheQueryWindow_data()
{
    QTest::addColumn<Params>("params");
    QTest::addColumn<QueryConditions>("conditions");

    QTest::newRow("month") << December << december();
    QTest::newRow("plate, letter case ignored")
        << December + Params{{u"plate"_s, u"o'brien"_s}} << december({{u"车号"_s, u"o'brien"_s}});
    QTest::newRow("field alternatives")
        << December + Params{{u"field.品名"_s, u"豆油,大米"_s}} << december({{u"品名"_s, u"豆油,大米"_s}});
    QTest::newRow("tare time") << December + Params{{u"time"_s, u"皮重时间"_s}}
                               << december({}, u"皮重时间"_s);
    // Values that look like SQL or like wildcards are only values.
    QTest::newRow("SQL-looking plate")
        << December + Params{{u"plate"_s, u"x' OR '1'='1"_s}} << december({{u"车号"_s, u"x' OR '1'='1"_s}});
    QTest::newRow("wildcards") << December + Params{{u"plate"_s, u"100%_x"_s}}
                               << december({{u"车号"_s, u"100%_x"_s}});
    QTest::newRow("statement in a field")
        << December + Params{{u"field.品名"_s, u"a'); DROP TABLE weight;--"_s}}
        << december({{u"品名"_s, u"a'); DROP TABLE weight;--"_s}});
}

// Besides the count and the three weight sums, the number of listed ids must equal the count, so
// the default page holds every match here. The weight table must still hold exactly the fixture's
// records.
void TestApi::recordsMatchTheQueryWindow()
{
    QFETCH(Params, params);
    QFETCH(QueryConditions, conditions);
    ApiFixture f;
    const Answer answer = f.get(u"/records?"_s + queryOf(params));
    QCOMPARE(answer.status, 200);
    const QJsonObject total = answer.json().value(u"total"_s).toObject();
    const QueryTotals expected = expectedTotals(f.t, conditions);
    QCOMPARE(total.value(u"count"_s).toInteger(), expected.count);
    QCOMPARE(total.value(u"gross"_s).toDouble(), expected.gross);
    QCOMPARE(total.value(u"tare"_s).toDouble(), expected.tare);
    QCOMPARE(total.value(u"net"_s).toDouble(), expected.net);
    QCOMPARE(idsOf(answer.json()).size(), expected.count);
    QCOMPARE(f.t.count(u"weight"_s), QueryFixture::records().size());
}

void TestApi::pagesAndWeights()
{
    ApiFixture f;
    // With limit 2 and offset 1, the page skips the first match in the answer's order and holds
    // the next two; the six matches are still counted in the total.
    const Answer page =
        f.get(u"/records?"_s + queryOf(December + Params{{u"limit"_s, u"2"_s}, {u"offset"_s, u"1"_s}}));
    QCOMPARE(page.status, 200);
    // Newest first, as the query window lists them; the total counts every match, not the page.
    QCOMPARE(idsOf(page.json()), (QList<qint64>{5, 4}));
    QCOMPARE(page.json().value(u"total"_s).toObject().value(u"count"_s).toInteger(), 6);
    // Weights carry two decimals on the wire, times the program's format.
    QVERIFY2(page.body.contains("\"净重\":999.75") && page.body.contains("\"皮重\":500.00"), page.body);
    QVERIFY2(page.body.contains("\"毛重时间\":\"2026-12-20 10:00:00\""), page.body);
}

void TestApi::refusals_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QString month = u"?"_s + queryOf(December);
    QTest::newRow("no token") << QByteArray("GET") << u"/records"_s + month << u"none"_s << QByteArray()
                              << 401;
    QTest::newRow("unknown token") << QByteArray("GET") << u"/records"_s + month << u"garbage"_s
                                   << QByteArray() << 401;
    QTest::newRow("token of another folder")
        << QByteArray("GET") << u"/records"_s + month << u"other folder"_s << QByteArray() << 401;
    QTest::newRow("no query right") << QByteArray("GET") << u"/records"_s + month << u"clerk"_s
                                    << QByteArray() << 403;
    // viewer holds only the 查询 right, so it may query records but is refused the ticket PDF.
    QTest::newRow("no print right") << QByteArray("GET") << u"/records/1/ticket.pdf"_s << u"viewer"_s
                                    << QByteArray() << 403;
    // This token was made with readOnly set; its user is admin, yet any write is refused.
    QTest::newRow("read-only token writes")
        << QByteArray("POST") << u"/orders"_s << u"read-only"_s << QByteArray(R"({"plate":"鲁A1"})") << 403;
    QTest::newRow("bad time") << QByteArray("GET") << u"/records?from=yesterday&to=2026-12-31%2023:59:59"_s
                              << u"admin"_s << QByteArray() << 400;
    QTest::newRow("missing range") << QByteArray("GET") << u"/records"_s << u"admin"_s << QByteArray() << 400;
    QTest::newRow("unknown parameter")
        << QByteArray("GET") << u"/records"_s + month + u"&colour=red"_s << u"admin"_s << QByteArray() << 400;
    QTest::newRow("unknown field") << QByteArray("GET") << u"/records"_s + month + u"&field.nothing=1"_s
                                   << u"admin"_s << QByteArray() << 400;
    // The row's name says the field holds numbers; a text value for it is refused with 400 instead
    // of being compared.
    QTest::newRow("number field given text")
        << QByteArray("GET") << u"/records"_s + month + u"&field.%E6%AF%9B%E9%87%8D=heavy"_s << u"admin"_s
        << QByteArray() << 400;
    // The template name tries to climb out with ../ segments. It is refused as a bad request (400)
    // instead of being reported as an unknown template (404).
    QTest::newRow("template path") << QByteArray("GET")
                                   << u"/records/1/ticket.pdf?template=..%2F..%2FOption"_s << u"admin"_s
                                   << QByteArray() << 400;
    QTest::newRow("unknown template") << QByteArray("GET") << u"/records/1/ticket.pdf?template=nothing"_s
                                      << u"admin"_s << QByteArray() << 404;
    QTest::newRow("no such record") << QByteArray("GET") << u"/records/99999"_s << u"admin"_s << QByteArray()
                                    << 404;
    QTest::newRow("no such path") << QByteArray("GET") << u"/nothing"_s << u"admin"_s << QByteArray() << 404;
    QTest::newRow("malformed JSON") << QByteArray("POST") << u"/orders"_s << u"admin"_s
                                    << QByteArray(R"({"plate": "鲁A1",)") << 400;
    QTest::newRow("wrong type") << QByteArray("POST") << u"/orders"_s << u"admin"_s
                                << QByteArray(R"({"plate": "鲁A1", "plannedWeight": "much"})") << 400;
    QTest::newRow("unknown JSON field") << QByteArray("POST") << u"/orders"_s << u"admin"_s
                                        << QByteArray(R"({"plate": "鲁A1", "price": 3})") << 400;
    QTest::newRow("not an object") << QByteArray("POST") << u"/orders"_s << u"admin"_s << QByteArray("[1]")
                                   << 400;
    // The JSON escape puts a NUL control character inside the plate.
    QTest::newRow("control character in the plate") << QByteArray("POST") << u"/orders"_s << u"admin"_s
                                                    << QByteArray(R"({"plate": "鲁A\u00001"})") << 400;
    QTest::newRow("line break in a name") << QByteArray("POST") << u"/orders"_s << u"admin"_s
                                          << QByteArray(R"({"plate": "鲁A1", "sender": "甲\n乙"})") << 400;
    QTest::newRow("field twice") << QByteArray("POST") << u"/orders"_s << u"admin"_s
                                 << QByteArray(R"({"plate": "鲁A1", "pl\u0061te": "鲁B2"})") << 400;
    // The fixture's clock stands at noon on 31 December 2026, so a validity that ended the day
    // before is already over.
    QTest::newRow("already expired") << QByteArray("POST") << u"/orders"_s << u"admin"_s
                                     << QByteArray(
                                            R"({"plate": "鲁A1", "validUntil": "2026-12-30 23:59:59"})")
                                     << 400;
    // One byte over 1 MiB, and all spaces. As JSON such a body would be malformed (400), so the
    // 413 shows that the size is checked before the content is parsed.
    QTest::newRow("body above 1 MB") << QByteArray("POST") << u"/orders"_s << u"admin"_s
                                     << QByteArray(1024 * 1024 + 1, ' ') << 413;
}

void TestApi::refusals()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, who);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    ApiFixture f;
    const QSqlDatabase db = f.t.dm().weightdatabase();
    f.t.addUser(u"clerk"_s);
    f.t.addUser(u"viewer"_s, {u"查询"_s});
    TestFolder other;
    // `other` is a separate TestFolder, so its admin token is valid there but unknown to this
    // server's database. For `none`, the empty text makes send add no Authorization header.
    const QMap<QString, QString> tokens{
        {u"none"_s, QString()},
        {u"garbage"_s, u"wt_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"_s},
        {u"other folder"_s, ApiTokens::create(other.dm().weightdatabase(), u"admin"_s, false)},
        {u"clerk"_s, ApiTokens::create(db, u"clerk"_s, false)},
        {u"viewer"_s, ApiTokens::create(db, u"viewer"_s, false)},
        {u"read-only"_s, ApiTokens::create(db, u"admin"_s, true)},
        {u"admin"_s, f.admin}};
    const Answer answer = f.send(method, path, tokens.value(who), body);
    QCOMPARE(answer.status, status);
    // Every refusal says why, in Chinese, as {"error": …}.
    QVERIFY2(!answer.json().value(u"error"_s).toString().isEmpty(), answer.body);
    // The weight table and DispatchOrder are unchanged after every row, so no refused request
    // writes anything.
    QCOMPARE(f.t.count(u"weight"_s), QueryFixture::records().size());
    QCOMPARE(f.t.count(u"DispatchOrder"_s), 0);
}

// At 10 requests per second, 15 quick requests on the admin token must meet at least one 429 while
// at least 10 pass. A second token of the same user is still served right after, so the limit
// counts per token, not per user.
void TestApi::rateIsPerToken()
{
    ApiServerSettings settings = ApiFixture::shortTimeouts();
    settings.requestsPerSecond = 10;
    ApiFixture f(settings);
    const QString other = ApiTokens::create(f.t.dm().weightdatabase(), u"admin"_s, true);
    QList<int> statuses;
    for (int i = 0; i < 15; ++i)
        statuses.append(f.get(u"/live"_s).status);
    QVERIFY2(statuses.count(429) >= 1 && statuses.count(200) >= 10,
             qPrintable(QString::number(statuses.count(429))));
    QCOMPARE(f.get(u"/live"_s, other).status, 200);
}

void TestApi::slowClientIsCutOff()
{
    ApiFixture f;
    QTcpSocket slow;
    slow.connectToHost(u"127.0.0.1"_s, f.api.server().port());
    QVERIFY(slow.waitForConnected(5000));
    // The head stops inside the Authorization line and never ends, so the request can only end by
    // the fixture's 500 ms request time-out.
    slow.write("GET /api/v1/live HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ");
    QVERIFY(slow.waitForBytesWritten(5000));
    // Others are served while the slow client dawdles; then it is told and cut off.
    QCOMPARE(f.get(u"/live"_s).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::UnconnectedState, 5000);
    // Data received before the disconnect can still be read, and it must begin with the server's
    // 408 status line.
    QVERIFY(slow.readAll().startsWith("HTTP/1.1 408"));
}

// The target carries the plate as raw UTF-8 bytes, not percent-encoded, and writes one space as
// %20 and another as +; the server must accept all of these in a single request line.
void TestApi::rawUtf8TargetAsCurlSendsIt()
{
    ApiFixture f;
    QTcpSocket curl;
    curl.connectToHost(u"127.0.0.1"_s, f.api.server().port());
    QVERIFY(curl.waitForConnected(5000));
    // Connection: close makes the server end the connection after its answer, so the wait for
    // UnconnectedState marks a complete answer.
    curl.write("GET /api/v1/records?from=2026-12-01%2000:00:00&to=2026-12-31+23:59:59&plate=" +
               u"鲁f12345"_s.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
               f.admin.toUtf8() + "\r\nConnection: close\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(curl.state(), QAbstractSocket::UnconnectedState, 5000);
    const QByteArray answer = curl.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    // The plate is typed with a lower-case f; a count of 2 relies on letter case being ignored, as
    // in the plate row of the records test.
    QVERIFY2(answer.contains("\"count\":2"), answer.constData());
}

void TestApi::ambiguousHeadsAreRefused_data()
{
    // In each head, LEN is replaced with the body's byte count. `orders` is the number of
    // DispatchOrder rows expected afterwards: 0 for a refused head, 1 for the well-formed one.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("orders");

    const QByteArray post = "POST /api/v1/orders HTTP/1.1\r\nContent-Type: application/json\r\n";
    QTest::newRow("two lengths") << post + "Host: x\r\nContent-Length: 3\r\nContent-Length: LEN\r\n"
                                 << QByteArray("400") << 0;
    QTest::newRow("two hosts") << post + "Host: x\r\nHost: y\r\nContent-Length: LEN\r\n"
                               << QByteArray("400") << 0;
    QTest::newRow("no host") << post + "Content-Length: LEN\r\n" << QByteArray("400") << 0;
    QTest::newRow("well formed") << post + "Host: x\r\nContent-Length: LEN\r\n" << QByteArray("201") << 1;
}

/** A request whose length or host is ambiguous is refused before anything is made. */
void TestApi::ambiguousHeadsAreRefused()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, status);
    QFETCH(int, orders);

    ApiFixture f;
    QTcpSocket client;
    client.connectToHost(u"127.0.0.1"_s, f.api.server().port());
    QVERIFY(client.waitForConnected(5000));
    const QByteArray body = R"({"plate":"鲁A1"})";
    // The Authorization line, the blank line that ends the head, and then the body are appended
    // after the row's header lines.
    client.write(QByteArray(head).replace("LEN", QByteArray::number(body.size())) + "Authorization: Bearer " +
                 f.admin.toUtf8() + "\r\nConnection: close\r\n\r\n" + body);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 5000);
    const QByteArray answer = client.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status), answer.constData());
    QCOMPARE(f.t.count(u"DispatchOrder"_s), orders);
}

// Record 4 of the fixture has the plate O'Brien. Its single journal entry is the second weighing,
// and its stills include one under `first`; only that key is checked, not the image.
void TestApi::recordWithJournal()
{
    ApiFixture f;
    const Answer answer = f.get(u"/records/4"_s);
    QCOMPARE(answer.status, 200);
    const QJsonObject json = answer.json();
    QCOMPARE(json.value(u"record"_s).toObject().value(u"车号"_s).toString(), u"O'Brien"_s);
    const QJsonArray journal = json.value(u"journal"_s).toArray();
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().toObject().value(u"event"_s).toString(), u"二次称重"_s);
    QVERIFY(json.value(u"stills"_s).toObject().contains(u"first"_s));
}

// The default template and the one named H标准磅单 both produce a PDF, recognized by its %PDF header.
// The name travels percent-encoded as a query value.
void TestApi::ticketPdf()
{
    ApiFixture f;
    const Answer standard = f.get(u"/records/1/ticket.pdf"_s);
    QCOMPARE(standard.status, 200);
    QVERIFY(standard.body.startsWith("%PDF"));
    const Answer named =
        f.get(u"/records/1/ticket.pdf?template="_s + QUrl::toPercentEncoding(u"H标准磅单"_s));
    QCOMPARE(named.status, 200);
    QVERIFY(named.body.startsWith("%PDF"));
}

// The expected rows come from Summary::run on the statement the summary window builds when
// grouping by 品名. Its last row is the total, so the API lists one group fewer than there are rows.
void TestApi::summaryMatchesTheSummaryWindow()
{
    ApiFixture f;
    const Answer answer = f.get(u"/summary?"_s + queryOf(December + Params{{u"group"_s, u"品名"_s}}));
    QCOMPARE(answer.status, 200);
    const QSqlDatabase db = f.t.dm().weightdatabase();
    const SummaryResult expected =
        Summary::run(db, Summary::statement({u"品名"_s}, Summary::amountField(RecordLayout::read(db)),
                                            december().from, december().to, f.t.dm().dialect()));
    const QJsonObject json = answer.json();
    QCOMPARE(json.value(u"groups"_s).toArray().size(), expected.rows.size() - 1);
    const QVariantList totalRow = expected.rows.last();
    const QJsonObject total = json.value(u"total"_s).toObject();
    // Column 0 holds the group's name, so totals are compared from column 1 on, each amount found
    // in the answer's total under its column name.
    for (qsizetype c = 1; c < expected.columns.size(); ++c)
        QCOMPARE(total.value(expected.columns[c]).toDouble(), totalRow[c].toDouble());
}

// The fake serial line feeds an IndicatorReader, and LiveReadings follows it as station 1号秤. Two
// streams open, one for that station and one for a different station name, which must receive
// nothing.
void TestApi::liveStreamDeliversParsedReadings()
{
    ApiFixture f;
    IndicatorReader reader(f.t.ctx().makeSerialLine(), f.t.dm(), f.t.clock, f.t.ctx().login);
    QVERIFY(reader.LoadIndicatorSettings() && reader.OpenPort());
    f.live.follow(reader, u"1号秤"_s);

    QWebSocket other, stream;
    QSignalSpy otherMessages(&other, &QWebSocket::textMessageReceived);
    QSignalSpy messages(&stream, &QWebSocket::textMessageReceived);
    QNetworkRequest request(QUrl(f.url(u"/live/stream?station=%E4%B8%80"_s).replace(u"http"_s, u"ws"_s)));
    request.setRawHeader("Authorization", "Bearer " + f.admin.toUtf8());
    other.open(request);
    request.setUrl(QUrl(
        f.url(u"/live/stream?station="_s + QUrl::toPercentEncoding(u"1号秤"_s)).replace(u"http"_s, u"ws"_s)));
    stream.open(request);
    QTRY_COMPARE_WITH_TIMEOUT(stream.state(), QAbstractSocket::ConnectedState, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(other.state(), QAbstractSocket::ConnectedState, 5000);

    // Three frames of 23450 are pushed. The test waits until three messages have arrived and
    // inspects only the last.
    for (int i = 0; i < 3; ++i)
        FakeSerialLine::latest()->push(stxFrame(23450));
    QTRY_VERIFY_WITH_TIMEOUT(messages.size() >= 3, 5000);
    const QJsonObject last = QJsonDocument::fromJson(messages.last().first().toString().toUtf8()).object();
    QCOMPARE(last.value(u"station"_s).toString(), u"1号秤"_s);
    QCOMPARE(last.value(u"weight"_s).toDouble(), 23450.0);
    QCOMPARE(last.value(u"state"_s).toString(), u"正常"_s);
    QVERIFY(last.value(u"stable"_s).toBool());
    // A stream of another station gets none of them.
    QCOMPARE(otherMessages.size(), 0);

    const QJsonArray stations = f.get(u"/live"_s).json().value(u"stations"_s).toArray();
    QCOMPARE(stations.size(), 1);
    QCOMPARE(stations.first().toObject().value(u"weight"_s).toDouble(), 23450.0);

    // Without a token the stream does not open.
    QWebSocket stranger;
    stranger.open(QUrl(f.url(u"/live/stream"_s).replace(u"http"_s, u"ws"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(stranger.state() == QAbstractSocket::UnconnectedState, 5000);
    // The stranger without a token never counts: only the two streams with tokens stay open.
    QCOMPARE(f.api.server().openStreams(), 2);
}

/**
 * Streams that open and close, many more than the server has slots, leave every slot free again: the
 * next client is answered. A client's oversized stream message closes its stream instead of being held.
 */
void TestApi::closedStreamsFreeTheirSlots()
{
    // Only 3 connection slots are allowed. If a closed stream kept its slot, the 10 streams opened
    // and closed in turn would use them all up, and the GET afterwards would not be answered.
    ApiServerSettings settings = ApiFixture::shortTimeouts();
    settings.maxConnections = 3;
    ApiFixture f(settings);
    QNetworkRequest request(QUrl(f.url(u"/live/stream"_s).replace(u"http"_s, u"ws"_s)));
    request.setRawHeader("Authorization", "Bearer " + f.admin.toUtf8());
    for (int i = 0; i < 10; ++i) {
        QWebSocket stream;
        stream.open(request);
        QTRY_COMPARE_WITH_TIMEOUT(stream.state(), QAbstractSocket::ConnectedState, 5000);
        stream.close();
        QTRY_COMPARE_WITH_TIMEOUT(stream.state(), QAbstractSocket::UnconnectedState, 5000);
    }
    // The count is polled because it drops only as the server handles each disconnect.
    QTRY_COMPARE_WITH_TIMEOUT(f.api.server().openConnections(), 0, 5000);
    QCOMPARE(f.get(u"/live"_s).status, 200);

    // The client's keep-alive connection holds its slot meanwhile.
    const int before = f.api.server().openConnections();
    QWebSocket talker;
    talker.open(request);
    QTRY_COMPARE_WITH_TIMEOUT(talker.state(), QAbstractSocket::ConnectedState, 5000);
    // Four times StreamMessageLimit characters is far above the limit. The server must close the
    // stream, and the connection count must return to what it was before talker opened.
    talker.sendTextMessage(QString(int(ApiServer::StreamMessageLimit) * 4, u'x'));
    QTRY_COMPARE_WITH_TIMEOUT(talker.state(), QAbstractSocket::UnconnectedState, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(f.api.server().openConnections(), before, 5000);
}

// Each path whose 200 answer is documented as JSON is fetched with parameters that make it
// succeed, and the answer must carry every field its schema requires.
void TestApi::openApiDescribesRealAnswers()
{
    ApiFixture f;
    const QJsonObject document = f.get(u"/openapi.json"_s).json();
    QCOMPARE(document.value(u"openapi"_s).toString().left(2), u"3."_s);
    const QJsonObject paths = document.value(u"paths"_s).toObject();
    // Eleven paths are documented, so adding or removing an endpoint changes this count.
    QCOMPARE(paths.size(), 11);
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        const QJsonObject get = it.value().toObject().value(u"get"_s).toObject();
        const QJsonObject ok = get.value(u"responses"_s).toObject().value(u"200"_s).toObject();
        const QJsonObject content = ok.value(u"content"_s).toObject().value(u"application/json"_s).toObject();
        if (content.isEmpty())
            continue; // the PDF, the stream and the write-only paths
        QString path = it.key();
        // {id} becomes 1, a record the fixture stores. /records and /verify need the December
        // range, and /summary also needs a grouping.
        path.replace(u"{id}"_s, u"1"_s);
        if (path == u"/records"_s || path == u"/verify"_s)
            path += u'?' + queryOf(December);
        if (path == u"/summary"_s)
            path += u'?' + queryOf(December + Params{{u"group"_s, u"品名,车号"_s}});
        if (path.startsWith(u"/orders/"_s))
            continue; // orders(): no order exists yet here
        const Answer answer = f.get(path);
        QVERIFY2(answer.status == 200, qPrintable(path + u' ' + QString::fromUtf8(answer.body)));
        for (const QString& field : requiredFields(document, content.value(u"schema"_s).toObject()))
            QVERIFY2(answer.json().contains(field), qPrintable(path + u" lacks "_s + field));
    }
    // The records carry the fields the record schema names.
    const QJsonObject record = f.get(u"/records/1"_s).json().value(u"record"_s).toObject();
    // The record schema is reached through a $ref, the same way the document's answers refer to
    // it.
    for (const QString& field :
         requiredFields(document, QJsonObject{{u"$ref"_s, u"#/components/schemas/Record"_s}}))
        QVERIFY2(record.contains(field), qPrintable(field));
}

void TestApi::tokensAreStoredAsHashesAndRevocable()
{
    ApiFixture f;
    const QSqlDatabase db = f.t.dm().weightdatabase();
    // The token is made for ADMIN in capitals and must belong to admin. No row stores the token
    // text as it was handed out, only a digest of it.
    const QString readOnly = ApiTokens::create(db, u"ADMIN"_s, true);
    QCOMPARE(f.t.count(u"ApiToken"_s, u"令牌摘要 = '%1'"_s.arg(readOnly)), 0);
    QCOMPARE(f.get(u"/live"_s, readOnly).status, 200);
    const QList<ApiToken> tokens = ApiTokens::of(db, f.t.dm().dialect(), u"admin"_s);
    QCOMPARE(tokens.size(), 2);
    QCOMPARE(tokens.last().user, u"admin"_s);
    QVERIFY(tokens.last().readOnly);
    // The request just made stamps lastUsed with the fixture clock's time.
    QCOMPARE(tokens.last().lastUsed, f.t.clock.current);
    QVERIFY(ApiTokens::revoke(db, tokens.last().id));
    QCOMPARE(f.get(u"/live"_s, readOnly).status, 401);
    // A token for a user that does not exist is refused with an AppError.
    QVERIFY_THROWS_EXCEPTION(AppError, ApiTokens::create(db, u"nobody"_s, false));

    // A user deleted behind the window's back: the token ends, and a new user of that name (in any
    // letter case) does not inherit it.
    f.t.addUser(u"clerk"_s, {u"查询"_s});
    const QString clerks = ApiTokens::create(db, u"clerk"_s, false);
    QCOMPARE(f.get(u"/openapi.json"_s, clerks).status, 200);
    Sql::exec(db, u"DELETE FROM users WHERE 用户名称 = 'clerk'"_s);
    QCOMPARE(f.get(u"/openapi.json"_s, clerks).status, 401);
    f.t.addUser(u"CLERK"_s, {u"查询"_s});
    QCOMPARE(f.get(u"/openapi.json"_s, clerks).status, 401);
    // No token row is left under any spelling of clerk.
    QCOMPARE(f.t.count(u"ApiToken"_s, u"lower(用户名称) = 'clerk'"_s), 0);
}

// A POST creates an order (201 with its id) that /orders/{id} shows with OpenStatus. DELETE
// cancels it once; a second DELETE conflicts (409), and an unknown id gives 404.
void TestApi::orders()
{
    ApiFixture f;
    const Answer made = f.send(
        "POST", u"/orders"_s, f.admin,
        R"({"plate":"鲁F12345","product":"豆油","plannedWeight":30000,"validUntil":"2027-01-31 18:00:00"})");
    QCOMPARE(made.status, 201);
    const qint64 id = made.json().value(u"id"_s).toInteger();
    const Answer shown = f.get(u"/orders/%1"_s.arg(id));
    QCOMPARE(shown.status, 200);
    QCOMPARE(shown.json().value(u"plate"_s).toString(), u"鲁F12345"_s);
    QCOMPARE(shown.json().value(u"plannedWeight"_s).toDouble(), 30000.0);
    QCOMPARE(shown.json().value(u"status"_s).toString(), DispatchOrder::OpenStatus);
    QVERIFY(shown.json().value(u"weighings"_s).isArray());

    QCOMPARE(f.send("DELETE", u"/orders/%1"_s.arg(id), f.admin).json().value(u"status"_s).toString(),
             DispatchOrder::CancelledStatus);
    QCOMPARE(f.send("DELETE", u"/orders/%1"_s.arg(id), f.admin).status, 409);
    QCOMPARE(f.send("DELETE", u"/orders/99999"_s, f.admin).status, 404);
    // Each write is in the log with the token's user.
    QCOMPARE(f.t.count(u"LogTab"_s, u"操作人 = 'admin' AND 操作类型 IN ('新增派车单', '撤销派车单')"_s), 2);
}

// Runs the built executable, WEIGHT_EXE, as a child process. --api-token prints a new token on
// stdout and exits 0, and an unknown user exits 1. Each of the three argument lists in the loop
// must exit 2.
void TestApi::commandLineJobs()
{
    TestFolder t;
    QProcess job;
    job.start(QStringLiteral(WEIGHT_EXE),
              {u"--folder"_s, t.folder(), u"--api-token"_s, u"admin"_s, u"--read-only"_s});
    QVERIFY(job.waitForFinished(30000));
    QCOMPARE(job.exitCode(), 0);
    const QString token = QString::fromUtf8(job.readAllStandardOutput()).trimmed();
    QVERIFY(ApiTokens::check(t.dm().weightdatabase(), token, QDateTime::currentDateTime()));

    job.start(QStringLiteral(WEIGHT_EXE), {u"--folder"_s, t.folder(), u"--api-token"_s, u"nobody"_s});
    QVERIFY(job.waitForFinished(30000));
    QCOMPARE(job.exitCode(), 1);
    for (const QStringList& wrong :
         {QStringList{u"--serve"_s, u"--listen"_s, u"nowhere"_s}, QStringList{u"--read-only"_s},
          QStringList{u"--listen"_s, u"127.0.0.1:8600"_s}}) {
        job.start(QStringLiteral(WEIGHT_EXE), QStringList{u"--folder"_s, t.folder()} + wrong);
        QVERIFY(job.waitForFinished(30000));
        QCOMPARE(job.exitCode(), 2);
    }

    // Served without a window until SIGTERM.
    job.start(QStringLiteral(WEIGHT_EXE),
              {u"--folder"_s, t.folder(), u"--serve"_s, u"--listen"_s, u"127.0.0.1:0"_s});
    // Port 0 lets the system pick a free port, so the URL is read from the first line on stdout,
    // after the full-width colon.
    QVERIFY(job.waitForReadyRead(30000));
    const QString line = QString::fromUtf8(job.readLine()).trimmed();
    QVERIFY2(line.startsWith(u"接口服务已启动：http://127.0.0.1:"_s), qPrintable(line));
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(line.section(u'：', 1) + u"/live"_s));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = nam.get(request);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // On Unix, terminate sends SIGTERM; the job must then end normally with exit code 0.
    job.terminate();
    QVERIFY(job.waitForFinished(10000));
    QCOMPARE(job.exitStatus(), QProcess::NormalExit);
    QCOMPARE(job.exitCode(), 0);
}

// BackgroundApi opens the folder and serves it from its own thread. A reading published on the
// shared LiveReadings from the test's thread must reach the stream.
void TestApi::stationApiServesFromItsOwnThread()
{
    TestFolder t;
    const QString token = ApiTokens::create(t.dm().weightdatabase(), u"admin"_s, false);
    LiveReadings live;
    ApiServerSettings settings;
    settings.port = 0;
    // The port is known only inside the thread; a fixed free one is taken for the test.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    settings.port = probe.serverPort();
    // The probe is closed so that the server can bind the port just found.
    probe.close();
    BackgroundApi api(t.folder(), live, settings);
    QCOMPARE(api.start(), std::nullopt);

    QWebSocket stream;
    QSignalSpy messages(&stream, &QWebSocket::textMessageReceived);
    QNetworkRequest request(QUrl(u"ws://127.0.0.1:%1/api/v1/live/stream"_s.arg(settings.port)));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    stream.open(request);
    QTRY_COMPARE_WITH_TIMEOUT(stream.state(), QAbstractSocket::ConnectedState, 5000);
    StationReading reading;
    reading.station = u"2号秤"_s;
    reading.weight = 15020;
    reading.state = LiveReadings::NormalState;
    live.publish(reading);
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 5000);
    // The weight goes out with two decimals, as it does on the records.
    QVERIFY(messages.first().first().toString().contains(u"\"weight\":15020.00"_s));

    QNetworkAccessManager nam;
    QNetworkRequest get(QUrl(u"http://127.0.0.1:%1/api/v1/live"_s.arg(settings.port)));
    get.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = nam.get(get);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QVERIFY(reply->readAll().contains("2号秤"));
    reply->deleteLater();

    // A folder that does not open is said at the start, not later.
    BackgroundApi nowhere(t.path(u"nothing"_s), live, settings);
    QVERIFY(nowhere.start().has_value());
}

void TestApi::tlsWithCertificateAndKey()
{
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s,
                                 u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-keyout"_s,
                                 dir.filePath(u"key.pem"_s), u"-out"_s, dir.filePath(u"cert.pem"_s)});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        QSKIP("openssl could not make a certificate");
    ApiServerSettings settings = ApiFixture::shortTimeouts();
    settings.certificate = dir.filePath(u"cert.pem"_s);
    settings.key = dir.filePath(u"key.pem"_s);
    ApiFixture f(settings);
    QVERIFY(f.api.server().secure());
    QVERIFY(f.api.baseUrl().startsWith(u"https://"_s));
    QNetworkRequest request(QUrl(f.api.baseUrl() + u"/live"_s));
    request.setRawHeader("Authorization", "Bearer " + f.admin.toUtf8());
    QNetworkReply* reply = f.nam.get(request);
    // Accepts the self-signed certificate, which no authority has signed.
    reply->ignoreSslErrors();
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();

    // Plain HTTP gets no answer on the TLS port.
    QCOMPARE(f.get(u"/live"_s).status, 0);

    // With a key file that does not exist, start must return a problem.
    settings.key = dir.filePath(u"missing.pem"_s);
    TestFolder t;
    LiveReadings live;
    ApiService broken(t.dm(), t.clock, live, settings);
    QVERIFY(broken.start().has_value());
}

// QTEST_MAIN provides the application object whose event loop the sockets, the server and the QTRY
// waits depend on.
QTEST_MAIN(TestApi)
#include "tst_api.moc"
