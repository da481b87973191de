// The HTTP API on a site with BENCH_RECORDS records (default a million): GET /records of one plate over a
// month beside the query classes' own time for the same answer and the sqlite3 shell's for its
// statements; the delay from a parsed reading to its delivery on the WebSocket; and 50 clients polling
// /live five times a second each (BENCH_LOAD_SECONDS, default 10) against the API on its own thread, as
// the station program runs it, while the station reads ten frames a second: failed answers and how late
// the station's frames were handled.

#include "FakeSerialLine.h"
#include "Frames.h"
#include "GeneratedSite.h"
#include "TestFolder.h"
#include "core/api/ApiService.h"
#include "core/api/ApiTokens.h"
#include "core/api/LiveReadings.h"
#include "core/data/Sql.h"
#include "core/records/RecordQuery.h"
#include "core/site/BackgroundApi.h"
#include "core/site/Site.h"
#include "core/weighing/IndicatorReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int SecondsApart = 63;
const QDateTime FirstTime(QDate(2024, 1, 1), QTime(6, 0, 0));
const QString MonthFrom = u"2025-03-01 00:00:00"_s;
const QString MonthTo = u"2025-03-31 23:59:59"_s;
const QString Plate = u"苏A00042"_s;
/** Every tenth record carries it. */
const QString Product = u"石子"_s;

/** 20,000 plates in turn, one record every 63 seconds. */
TestFolder& site()
{
    return generatedSite(benchRecords(), [](TestFolder& t) {
        Sql::exec(
            t.dm().weightdatabase(),
            u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO weight (车号, 品名, 毛重, 皮重, 净重, 皮重时间, 毛重时间) "
            "SELECT printf('苏A%05d', i % 20000), CASE WHEN i % 10 = 0 THEN '石子' ELSE '黄沙' END, 32000 + "
            "i % 500, 15000, 17000 + i % 500, "
            "datetime(?, '+' || (i * ?) || ' seconds'), datetime(?, '+' || (i * ? + 600) || ' seconds') "
            "FROM n"_s,
            {benchRecords(), Dialect::dateTimeText(FirstTime), SecondsApart, Dialect::dateTimeText(FirstTime),
             SecondsApart});
    });
}

/** The API of the site on a free port, with a token per client. */
struct Served
{
    // Answered as `weight --serve` answers: on threads of their own, each with its own connection.
    Served() : api(site().dm(), clock, live, settings(), [] { return Site::openedModule(site().folder()); })
    {
        if (const auto problem = api.start())
            qFatal("%s", qPrintable(*problem));
    }
    static ApiServerSettings settings()
    {
        ApiServerSettings s;
        s.port = 0;
        // The timed loops ask faster than a token may.
        s.requestsPerSecond = 1e9;
        // Many stream clients come from this one address.
        s.maxConnections = 4096;
        return s;
    }
    QString token() { return ApiTokens::create(site().dm().weightdatabase(), u"admin"_s, false); }

    SystemClock clock;
    LiveReadings live;
    ApiService api;
};

Served& served()
{
    static Served* s = [] {
        qAddPostRoutine([] { delete s; });
        return new Served;
    }();
    return *s;
}

/** A keep-alive HTTP client that reads whole answers; the server answers in this thread's event loop. */
class Client
{
public:
    Client(quint16 port, QString token) : m_token(std::move(token))
    {
        m_socket.connectToHost(u"127.0.0.1"_s, port);
        m_socket.waitForConnected(5000);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { take(); });
    }

    /** Sends a GET; `done` gets the status when its answer is whole. */
    void get(const QString& pathAndQuery, std::function<void(int)> done)
    {
        m_done = std::move(done);
        m_buffer.clear();
        m_socket.write("GET /api/v1" + QUrl(pathAndQuery).toEncoded() +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Authorization: Bearer " +
                       m_token.toUtf8() + "\r\n\r\n");
    }
    bool busy() const { return bool(m_done); }

    /** The same, waiting for the answer. */
    int getNow(const QString& pathAndQuery)
    {
        int status = 0;
        QEventLoop loop;
        get(pathAndQuery, [&](int s) {
            status = s;
            loop.quit();
        });
        loop.exec();
        return status;
    }

private:
    void take()
    {
        m_buffer += m_socket.readAll();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0 || !m_done)
            return;
        const qsizetype length = m_buffer.indexOf("Content-Length: ");
        const qint64 body =
            m_buffer.mid(length + 16, m_buffer.indexOf("\r\n", length) - length - 16).toLongLong();
        if (m_buffer.size() < end + 4 + body)
            return;
        const int status = m_buffer.mid(9, 3).toInt();
        m_buffer.clear();
        std::exchange(m_done, nullptr)(status);
    }

    QString m_token;
    QTcpSocket m_socket;
    QByteArray m_buffer;
    std::function<void(int)> m_done;
};

QString monthOfPlate()
{
    return u"/records?from=%1&to=%2&plate=%3"_s.arg(MonthFrom, MonthTo, Plate);
}

/** GET /records of one plate over a month: the whole answer, totals and records, over the loopback. */
void getRecordsOnePlateMonth(benchmark::State& state)
{
    Client client(served().api.server().port(), served().token());
    for (auto _ : state)
        if (client.getNow(monthOfPlate()) != 200)
            state.SkipWithError("the request failed");
}
BENCHMARK(getRecordsOnePlateMonth)->Unit(benchmark::kMillisecond);

/** The same answer from the query classes directly, as the query window gets it. */
void queryClassesOnePlateMonth(benchmark::State& state)
{
    const DataModule& dm = site().dm();
    QueryConditions c;
    c.from = RecordQuery::parseTime(MonthFrom);
    c.to = RecordQuery::parseTime(MonthTo);
    c.fields = {{u"车号"_s, Plate}};
    for (auto _ : state) {
        const RecordStatement s = RecordQuery::build(
            c, dm.dialect().columns(dm.weightdatabase(), RecordQuery::Table), dm.dialect());
        benchmark::DoNotOptimize(RecordQuery::totals(dm.weightdatabase(), s));
        QSqlQuery q = Sql::exec(dm.weightdatabase(), s.select() + u" LIMIT 100"_s, s.values);
        while (q.next())
            benchmark::DoNotOptimize(q.value(0));
    }
}
BENCHMARK(queryClassesOnePlateMonth)->Unit(benchmark::kMillisecond);

/** A station reading frames through its (fake) line, followed by the live readings. */
struct Station
{
    explicit Station(LiveReadings& live)
        : reader(site().ctx().makeSerialLine(), site().dm(), site().clock, site().ctx().login)
    {
        if (!reader.LoadIndicatorSettings() || !reader.OpenPort())
            qFatal("the reader did not start");
        line = FakeSerialLine::latest();
        live.follow(reader, u"1号秤"_s);
    }
    IndicatorReader reader;
    FakeSerialLine* line = nullptr;
};

QWebSocket* openStream()
{
    auto* stream = new QWebSocket;
    QNetworkRequest request(
        QUrl(u"ws://127.0.0.1:%1/api/v1/live/stream"_s.arg(served().api.server().port())));
    request.setRawHeader("Authorization", "Bearer " + served().token().toUtf8());
    QEventLoop loop;
    QObject::connect(stream, &QWebSocket::connected, &loop, &QEventLoop::quit);
    stream->open(request);
    loop.exec();
    return stream;
}

/** From the frame's arrival (the reader parses it at once) to the reading's delivery on the stream. */
void streamDelay(benchmark::State& state)
{
    Station station(served().live);
    std::unique_ptr<QWebSocket> stream(openStream());
    QList<double> delaysUs;
    qint64 sentAt = 0;
    bool received = false;
    QObject::connect(stream.get(), &QWebSocket::textMessageReceived, [&] {
        received = true;
        if (sentAt)
            delaysUs.append((LiveReadings::monotonicNs() - sentAt) / 1000.0);
    });
    int weight = 20000;
    for (auto _ : state) {
        received = false;
        sentAt = LiveReadings::monotonicNs();
        station.line->push(stxFrame(weight += 20));
        while (!received)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::sort(delaysUs.begin(), delaysUs.end());
    if (!delaysUs.isEmpty()) {
        state.counters["median_us"] = delaysUs[delaysUs.size() / 2];
        state.counters["max_us"] = delaysUs.last();
    }
}
BENCHMARK(streamDelay)->Unit(benchmark::kMicrosecond)->Iterations(500);

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

/**
 * 50 clients polling /live five times a second, each with its own token, on a thread of their own,
 * against the API as the station program runs it (its own thread and connections), while the station
 * takes a frame every 100 ms: answers, failures, and the largest gap between two of the station's
 * frames beyond the 100 ms (what the load costs the station).
 */
void loadOnLive(benchmark::State& state)
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("BENCH_LOAD_SECONDS", &ok);
    const int duration = ok && seconds > 0 ? seconds : 10;
    LiveReadings live;
    Station station(live);
    ApiServerSettings settings;
    settings.port = freePort();
    BackgroundApi api(site().folder(), live, settings);
    if (const auto problem = api.start())
        qFatal("%s", qPrintable(*problem));
    QStringList tokens;
    for (int i = 0; i < 50; ++i) {
        tokens.append(served().token());
        // A token's first use notes the time in the database; the measurement is of a running site.
        Client(settings.port, tokens.last()).getNow(u"/live"_s);
    }

    for (auto _ : state) {
        std::atomic<int> answered = 0, failed = 0, skipped = 0;
        std::unique_ptr<QThread> clients(QThread::create([&] {
            std::vector<std::unique_ptr<Client>> polling;
            std::vector<std::unique_ptr<QTimer>> timers;
            for (const QString& token : tokens) {
                polling.push_back(std::make_unique<Client>(settings.port, token));
                auto timer = std::make_unique<QTimer>();
                QObject::connect(timer.get(), &QTimer::timeout, [&, c = polling.back().get()] {
                    if (c->busy())
                        ++skipped;
                    else
                        c->get(u"/live"_s, [&](int status) { status == 200 ? ++answered : ++failed; });
                });
                timer->start(200);
                timers.push_back(std::move(timer));
            }
            QEventLoop loop;
            QTimer::singleShot(duration * 1000, &loop, &QEventLoop::quit);
            loop.exec();
        }));
        clients->start();

        QElapsedTimer sinceFrame;
        sinceFrame.start();
        qint64 worstGap = 0, frames = 0;
        QTimer frameTimer;
        frameTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&frameTimer, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, sinceFrame.restart());
            station.line->push(stxFrame(30000 + int(++frames % 7)));
        });
        frameTimer.start(100);
        QEventLoop loop;
        QObject::connect(clients.get(), &QThread::finished, &loop, &QEventLoop::quit);
        loop.exec();
        frameTimer.stop();
        state.counters["answers_per_s"] = double(answered) / duration;
        state.counters["failed"] = double(failed);
        state.counters["polls_skipped_busy"] = double(skipped);
        state.counters["station_frame_gap_over_100ms_max_ms"] = double(std::max<qint64>(0, worstGap - 100));
    }
}
BENCHMARK(loadOnLive)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int loadSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("BENCH_LOAD_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 10;
}

QString productPage()
{
    return u"/records?from=%1&to=%2&field.品名=%3&limit=100"_s.arg(MonthFrom, MonthTo, Product);
}

/**
 * 50 keep-alive clients on a thread of their own, each asking for `path` again as soon as it has its
 * answer: answers a second and the mean time of one.
 */
void fiftyClients(benchmark::State& state, const QString& path)
{
    const quint16 port = served().api.server().port();
    QStringList tokens;
    for (int i = 0; i < 50; ++i) {
        tokens.append(served().token());
        // A token's first use notes the time in the database; the measurement is of a running site.
        Client(port, tokens.last()).getNow(u"/live"_s);
    }
    const int duration = loadSeconds();
    for (auto _ : state) {
        std::atomic<int> answered = 0, failed = 0;
        std::atomic<qint64> busyUs = 0;
        std::unique_ptr<QThread> clients(QThread::create([&] {
            std::vector<std::unique_ptr<Client>> asking;
            QElapsedTimer clock;
            clock.start();
            int asked = 0;
            std::function<void(Client*)> ask = [&](Client* c) {
                const qint64 at = clock.nsecsElapsed();
                const QString next = path.contains(u"%1"_s) ? path.arg(100 * (asked++ % 200)) : path;
                c->get(next, [&, c, at](int status) {
                    status == 200 ? ++answered : ++failed;
                    busyUs += (clock.nsecsElapsed() - at) / 1000;
                    if (clock.elapsed() < duration * 1000)
                        ask(c);
                });
            };
            for (const QString& token : tokens) {
                asking.push_back(std::make_unique<Client>(port, token));
                ask(asking.back().get());
            }
            QEventLoop loop;
            QTimer::singleShot(duration * 1000 + 2000, &loop, &QEventLoop::quit);
            loop.exec();
        }));
        clients->start();
        QEventLoop loop;
        QObject::connect(clients.get(), &QThread::finished, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["requests_per_s"] = double(answered) / duration;
        state.counters["mean_ms"] = answered ? busyUs / 1000.0 / answered : 0;
        state.counters["failed"] = double(failed);
    }
}

/** A page of 100 records of one product over a month, 50 clients at once. */
void productPageFiftyClients(benchmark::State& state)
{
    fiftyClients(state, productPage());
}
BENCHMARK(productPageFiftyClients)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

/** The same page for one client alone, asked again as it is: what a thread keeps. */
void productPageOneClient(benchmark::State& state)
{
    Client client(served().api.server().port(), served().token());
    for (auto _ : state)
        if (client.getNow(productPage()) != 200)
            state.SkipWithError("the request failed");
}
BENCHMARK(productPageOneClient)->Unit(benchmark::kMillisecond);

/** One client asking for a new page each time (offsets in turn): the statements run every time. */
void productPageOneClientUnkept(benchmark::State& state)
{
    Client client(served().api.server().port(), served().token());
    int page = 0;
    for (auto _ : state)
        if (client.getNow(productPage() + u"&offset=%1"_s.arg(100 * (page++ % 200))) != 200)
            state.SkipWithError("the request failed");
}
BENCHMARK(productPageOneClientUnkept)->Unit(benchmark::kMillisecond);

/** 50 clients, each asking for its own pages in turn: nothing kept helps. */
void productPageFiftyClientsUnkept(benchmark::State& state)
{
    fiftyClients(state, productPage() + u"&offset=%1"_s);
}
BENCHMARK(productPageFiftyClientsUnkept)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

double residentMiB()
{
    QFile status(u"/proc/self/status"_s);
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

/**
 * BENCH_STREAMS (default 500) WebSocket clients on /live/stream for BENCH_LOAD_SECONDS while a station
 * publishes ten readings a second: the share of readings delivered within 100 ms to every client, the
 * slowest delivery, and the growth of the process's memory (clients and server are both in it).
 */
void manyStreams(benchmark::State& state)
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("BENCH_STREAMS", &ok);
    const int count = ok && wanted > 0 ? wanted : 500;
    const int duration = loadSeconds();
    const quint16 port = served().api.server().port();
    const QString token = served().token();
    for (auto _ : state) {
        const double before = residentMiB();
        std::vector<std::atomic<qint64>> publishedNs(duration * 10 + 20);
        std::atomic<int> open = 0;
        std::atomic<qint64> delivered = 0, late = 0, worstUs = 0;
        std::atomic<bool> stop = false;
        std::unique_ptr<QThread> clients(QThread::create([&] {
            std::vector<std::unique_ptr<QWebSocket>> streams;
            QNetworkRequest request(QUrl(u"ws://127.0.0.1:%1/api/v1/live/stream"_s.arg(port)));
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            for (int i = 0; i < count; ++i) {
                auto stream = std::make_unique<QWebSocket>();
                QObject::connect(stream.get(), &QWebSocket::connected, [&] { ++open; });
                QObject::connect(stream.get(), &QWebSocket::textMessageReceived, [&](const QString& text) {
                    const qint64 now = LiveReadings::monotonicNs();
                    const int seq =
                        int(QJsonDocument::fromJson(text.toUtf8()).object().value(u"weight"_s).toDouble()) -
                        10000;
                    if (seq < 0 || seq >= int(publishedNs.size()) || publishedNs[seq] == 0)
                        return;
                    const qint64 us = (now - publishedNs[seq]) / 1000;
                    ++delivered;
                    late += us > 100000 ? 1 : 0;
                    qint64 worst = worstUs;
                    while (us > worst && !worstUs.compare_exchange_weak(worst, us)) {
                    }
                });
                stream->open(request);
                streams.push_back(std::move(stream));
            }
            while (!stop)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }));
        clients->start();
        QElapsedTimer waiting;
        waiting.start();
        while (open < count && waiting.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        int seq = 0;
        QTimer publisher;
        QObject::connect(&publisher, &QTimer::timeout, [&] {
            if (seq >= int(publishedNs.size()))
                return;
            StationReading reading;
            reading.station = u"1号秤"_s;
            reading.weight = 10000 + seq;
            reading.state = LiveReadings::NormalState;
            publishedNs[seq] = LiveReadings::monotonicNs();
            ++seq;
            served().live.publish(reading);
        });
        publisher.start(100);
        QEventLoop loop;
        QTimer::singleShot(duration * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        publisher.stop();
        const double during = residentMiB();
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        stop = true;
        clients->wait();
        const qint64 expected = qint64(seq) * open;
        state.counters["streams_open"] = double(open);
        state.counters["readings_expected"] = double(expected);
        state.counters["delivered_within_100ms"] = double(delivered - late);
        state.counters["not_delivered"] = double(expected - delivered);
        state.counters["slowest_ms"] = worstUs / 1000.0;
        state.counters["rss_growth_MiB"] = during - before;
    }
}
BENCHMARK(manyStreams)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

/** A statement of the query classes as text for the shell, its values written in. */
QString shellText(const QString& sql, const QVariantList& values)
{
    QString text;
    qsizetype next = 0;
    for (const QChar c : sql) {
        if (c == u'?' && next < values.size()) {
            const QVariant& v = values[next++];
            text += v.typeId() == QMetaType::QString ? u'\'' + v.toString().replace(u"'"_s, u"''"_s) + u'\''
                                                     : v.toString();
        } else {
            text += c;
        }
    }
    return text;
}

/** The statements GET /records runs for `conditions`, as the server builds them. */
QStringList recordsStatements(const QueryConditions& conditions)
{
    const DataModule& dm = site().dm();
    const RecordStatement s = RecordQuery::build(
        conditions, dm.dialect().columns(dm.weightdatabase(), RecordQuery::Table), dm.dialect());
    return {shellText(u"SELECT count(*), sum(\"皮重\"), sum(\"毛重\"), sum(\"净重\") FROM weight WHERE "_s +
                          s.where,
                      s.values),
            shellText(s.select() + u" LIMIT 100 OFFSET 0"_s, s.values)};
}

/** The statements behind GET /records through the sqlite3 shell on the same file, with their plans. */
void compareWithShell()
{
    QueryConditions plate, product;
    plate.from = product.from = RecordQuery::parseTime(MonthFrom);
    plate.to = product.to = RecordQuery::parseTime(MonthTo);
    plate.fields = {{u"车号"_s, Plate}};
    product.fields = {{u"品名"_s, Product}};
    for (const auto& [title, conditions] : {std::pair{"one plate over a month", plate},
                                            std::pair{"a page of one product over a month", product}}) {
        std::fprintf(stderr, "sqlite3, %s:\n", title);
        for (const QString& sql : recordsStatements(conditions)) {
            QProcess shell;
            shell.start(u"sqlite3"_s, {site().path(u"Pcomm.dll"_s)});
            shell.write(
                (u"EXPLAIN QUERY PLAN "_s + sql + u";\n.timer on\n.output /dev/null\n"_s + sql + u";\n"_s)
                    .toUtf8());
            shell.closeWriteChannel();
            shell.waitForFinished(120000);
            std::fprintf(stderr, "  %s\n%s", qPrintable(sql), shell.readAllStandardOutput().constData());
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!TestFolder::onServer())
        compareWithShell();
    benchmark::Shutdown();
    keepForShell(site());
    return 0;
}
