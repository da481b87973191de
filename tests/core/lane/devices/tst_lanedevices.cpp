/*
 * Each device driver of the lane is checked against a local counterpart run inside the test: an
 * HTTP client posting to the plate camera, a Modbus server over TCP or joined pseudo-terminals for
 * the relay board, pseudo-terminals or a fake serial line for the card reader and LED board, and
 * shell scripts that record their runs for the voice. The helpers in the anonymous namespace build
 * these counterparts and collect what the devices log through a DeviceLog callback. Most tests
 * start a device, drive its counterpart, and then watch signals through QSignalSpy, polling with
 * QTRY_* until the asynchronous reads arrive. The settings and factory tests check Option.ini
 * round trips and which devices makeLaneDevices builds.
 */
#include "FakeSerialLine.h"
#include "PseudoTerminal.h"
#include "TestFolder.h"

#include "core/data/Gbk.h"
#include "core/data/IniFile.h"
#include "core/lane/devices/EspeakVoice.h"
#include "core/lane/devices/HttpPlateCamera.h"
#include "core/lane/devices/LaneDeviceFactory.h"
#include "core/lane/devices/ModbusRelayBoard.h"
#include "core/lane/devices/SerialCardReader.h"
#include "core/lane/devices/SerialLedBoard.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QModbusRtuSerialServer>
#include <QModbusTcpServer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

using namespace Qt::Literals::StringLiterals;

// QVariant::value<>() on a spied signal argument needs these enums declared; initTestCase still
// registers them at run time.
Q_DECLARE_METATYPE(RelayBoard::Input)
Q_DECLARE_METATYPE(RelayBoard::Output)

namespace {

/** Collects what the devices log. */
struct LogLines
{
    // Each entry is "device: text", for example "LED屏: 串口 ttyUSB0 已断开".
    QStringList lines;
    DeviceLog log()
    {
        // The callback captures this, so the LogLines must outlive every device it was handed to,
        // which is why each test declares it before the device.
        return [this](const QString& device, const QString& text) { lines << device + u": "_s + text; };
    }
};

// Yields a local port that was free a moment ago; the probe closes when it goes out of scope, so
// the caller can bind it. serverPort() is 0 if the listen failed.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// status stays 0 when no HTTP reply arrived, for example when the server dropped the connection.
struct HttpAnswer
{
    int status = 0;
    QJsonObject body;
};

// GET ignores body. Waits at most ten seconds for the reply, then reads the status and the JSON
// object; a body that is not a JSON object yields an empty object.
HttpAnswer send(QNetworkAccessManager& net, const QString& method, quint16 port, const QString& path,
                const QByteArray& body)
{
    QNetworkRequest request(QUrl(u"http://127.0.0.1:%1%2"_s.arg(port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = method == u"GET"_s ? net.get(request) : net.post(request, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(10000);
    HttpAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      QJsonDocument::fromJson(reply->readAll()).object()};
    reply->deleteLater();
    return answer;
}

/** A good push with the fields changed and the named ones left out. */
QByteArray push(const QJsonObject& fields, const QString& without = {})
{
    QJsonObject body{{u"camera"_s, u"entry"_s}, {u"plate"_s, u"鲁A12345"_s}, {u"confidence"_s, 0.97}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        body.insert(it.key(), it.value());
    // With the default empty name nothing is removed, since the body never has an empty key.
    body.remove(without);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Used as the image of a good push: its base64 goes into the request and the camera's decoded
// image must equal these bytes.
const QByteArray Jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\xFF\xD9", 14);

// Port 0 makes the listener take any free port; the tests then ask the camera for port().
CameraSettings localCamera()
{
    CameraSettings s;
    s.port = 0;
    return s;
}

/** A Modbus TCP board in the test: ten coils and ten discrete inputs, unit 1. */
class BoardServer final
{
public:
    // The board listens on a port found just before, so several tests can each run their own
    // board.
    BoardServer() : port(freePort())
    {
        QModbusDataUnitMap map;
        map.insert(QModbusDataUnit::Coils, {QModbusDataUnit::Coils, 0, 10});
        map.insert(QModbusDataUnit::DiscreteInputs, {QModbusDataUnit::DiscreteInputs, 0, 10});
        server.setMap(map);
        server.setServerAddress(1);
        server.setConnectionParameter(QModbusDevice::NetworkAddressParameter, u"127.0.0.1"_s);
        server.setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
        up();
    }
    // Called again after disconnectDevice() to bring the board back on the same port; qFatal ends
    // the whole test run if it cannot bind.
    void up()
    {
        if (!server.connectDevice())
            qFatal("Modbus server did not start");
    }
    // Reads the coil straight from the server's map, so it reflects what the relay driver wrote
    // over Modbus.
    bool coil(int n) const
    {
        quint16 value = 0;
        server.data(QModbusDataUnit::Coils, quint16(n), &value);
        return value != 0;
    }
    // Sets a discrete input, which the driver sees on its next poll.
    void setInput(int n, bool on) { server.setData(QModbusDataUnit::DiscreteInputs, quint16(n), on); }

    quint16 port;
    QModbusTcpServer server;
};

// Short poll, timeout and reconnect times let disconnect and reconnect tests finish in a few
// hundred milliseconds; with a 20 ms poll, 200 ms is about ten polls.
RelaySettings boardSettings(quint16 port)
{
    RelaySettings s;
    s.port = port;
    s.pollMs = 20;
    s.timeoutMs = 1000;
    s.reconnectMs = 100;
    return s;
}

/** A stand-in for a speech or playing program: records its arguments, input and process id, then waits. */
QString standIn(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    // n counts the .args files already in runs, so runs are numbered 0, 1, 2 in start order. cat
    // reads standard input until it is closed, so the pid file appears only after the program
    // closes the script's input, and exec keeps the same process id for the sleep.
    script.write(u"#!/bin/sh\nn=$(ls %1 | grep -c args)\necho \"$@\" > %1/$n.args\ncat > %1/$n.input\n"
                 "echo $$ > %1/$n.pid\nexec sleep 30\n"_s.arg(dir.filePath(u"runs"_s))
                     .toUtf8());
    script.close();
    // Owner-executable so the voice can launch the script by its path.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The runs folder must exist before the first run writes into it.
    QDir(dir.path()).mkdir(u"runs"_s);
    return path;
}

QString runFile(const QTemporaryDir& dir, int run, const QString& what)
{
    // Returns empty while the run has not written that file yet, so callers poll with QTRY_VERIFY.
    QFile f(dir.filePath(u"runs/%1.%2"_s.arg(run).arg(what)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

bool processAlive(const QString& pid)
{
    // Signal 0 only tests that the process exists. The empty check matters: "".toInt() is 0, and
    // kill(0, 0) would test the whole process group and report it alive.
    return !pid.isEmpty() && ::kill(pid.toInt(), 0) == 0;
}

} // namespace

class LaneDevicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QSignalSpy can only store signal arguments of registered types; without this the spies
        // on inputChanged, outputChanged and plateRead would not record these arguments.
        qRegisterMetaType<RelayBoard::Input>();
        qRegisterMetaType<RelayBoard::Output>();
        qRegisterMetaType<PlateReading>();
    }

    // The _data slot builds rows, and QtTest runs cameraAnswersEveryPush once per row with its
    // columns fetched.
    void cameraAnswersEveryPush_data();
    void cameraAnswersEveryPush();
    void cameraListensWhereConfigured();
    void cardReaderAssemblesLines();
    void relayBoardFollowsTheBoard();
    void relayBoardComesBackByItself();
    void relayBoardThatNeverAnswersIsNotConnected();
    void relayBoardOverRtu();
    void ledBoardSendsGbkLines();
    void serialDeviceComesBack();
    void voiceSpeaksOneAtATime();
    void voiceWithoutSpeechProgram();
    void settingsRoundTrip();
    void factoryLeavesOutUnfittedDevices();
    void refusalsGoToTheOperationLog();
};

void LaneDevicesTest::cameraAnswersEveryPush_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    // 0 stands for no HTTP answer at all, as for a dropped connection.
    QTest::addColumn<int>("status");

    const QString path = u"/lane/plate"_s;
    const QString image = QString::fromLatin1(Jpeg.toBase64());
    QTest::newRow("full push") << u"POST"_s << path
                               << push({{u"color"_s, u"蓝"_s}, {u"image"_s, image}, {u"camera"_s, u"exit"_s}})
                               << 200;
    QTest::newRow("plate only") << u"POST"_s << path << push({}) << 200;
    QTest::newRow("malformed JSON") << u"POST"_s << path << QByteArray(R"({"camera":"entry","plate":)")
                                    << 400;
    QTest::newRow("not an object") << u"POST"_s << path << QByteArray(R"(["entry","鲁A12345"])") << 400;
    // The image alone is 2 MiB of text, so the body is just over the limit and gets a 413 answer.
    QTest::newRow("over 2 MB") << u"POST"_s << path << push({{u"image"_s, QString(2 * 1024 * 1024, u'A')}})
                               << 413;
    // Far over the limit: the connection is dropped before the whole body is held in memory.
    QTest::newRow("runaway body") << u"POST"_s << path << QByteArray(9 * 1024 * 1024, ' ') << 0;
    QTest::newRow("unknown camera") << u"POST"_s << path << push({{u"camera"_s, u"side"_s}}) << 404;
    QTest::newRow("no camera") << u"POST"_s << path << push({}, u"camera"_s) << 400;
    QTest::newRow("empty plate") << u"POST"_s << path << push({{u"plate"_s, u"  "_s}}) << 400;
    QTest::newRow("control characters")
        << u"POST"_s << path << push({{u"plate"_s, u"\u0007\u0008"_s}}) << 400;
    QTest::newRow("line break in plate") << u"POST"_s << path << push({{u"plate"_s, u"鲁A1\n2345"_s}}) << 400;
    QTest::newRow("plate as number") << u"POST"_s << path << push({{u"plate"_s, 12345}}) << 400;
    QTest::newRow("confidence above 1") << u"POST"_s << path << push({{u"confidence"_s, 1.5}}) << 400;
    QTest::newRow("confidence below 0") << u"POST"_s << path << push({{u"confidence"_s, -0.1}}) << 400;
    QTest::newRow("confidence as text") << u"POST"_s << path << push({{u"confidence"_s, u"0.9"_s}}) << 400;
    QTest::newRow("no confidence") << u"POST"_s << path << push({}, u"confidence"_s) << 400;
    QTest::newRow("bad base64") << u"POST"_s << path << push({{u"image"_s, u"!!notbase64!!"_s}}) << 400;
    QTest::newRow("image not a JPEG")
        << u"POST"_s << path << push({{u"image"_s, QString::fromLatin1(QByteArray("GIF89a").toBase64())}})
        << 400;
    QTest::newRow("other path") << u"POST"_s << u"/lane/other"_s << push({}) << 404;
    // Only POST is accepted on the plate path; a GET gets 405.
    QTest::newRow("GET") << u"GET"_s << path << QByteArray() << 405;
}

void LaneDevicesTest::cameraAnswersEveryPush()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    LogLines log;
    HttpPlateCamera camera(localCamera(), log.log());
    QSignalSpy reads(&camera, &PlateCamera::plateRead);
    QSignalSpy connection(&camera, &LaneDevice::connectionChanged);
    QVERIFY(camera.start());
    // start() reports the connection once, when the listener is up.
    QCOMPARE(connection.size(), 1);
    QNetworkAccessManager net;

    const HttpAnswer answer = send(net, method, camera.port(), path, body);
    QCOMPARE(answer.status, status);
    if (status != 200) {
        // Every refused push gets a JSON error text; only a dropped connection (status 0) has
        // none.
        QCOMPARE(answer.body.value(u"error"_s).toString().isEmpty(), status == 0);
        // The client may try a dropped request once more; each try is logged.
        QVERIFY2(status == 0 ? !log.lines.isEmpty() : log.lines.size() == 1,
                 qPrintable(log.lines.join(u"\n"_s)));
        // Gives a wrongly emitted plateRead time to arrive before counting none.
        QTest::qWait(50);
        QCOMPARE(reads.size(), 0);
        // The listener goes on taking good pushes after a bad one.
        QCOMPARE(send(net, u"POST"_s, camera.port(), u"/lane/plate"_s, push({})).status, 200);
        QTRY_COMPARE(reads.size(), 1);
        return;
    }
    // A good push is answered with {"ok":true} and emits exactly one reading.
    QCOMPARE(answer.body, (QJsonObject{{u"ok"_s, true}}));
    QTRY_COMPARE(reads.size(), 1);
    const auto reading = reads.first().first().value<PlateReading>();
    const QJsonObject sent = QJsonDocument::fromJson(body).object();
    QCOMPARE(reading.camera, sent.value(u"camera"_s).toString());
    QCOMPARE(reading.plate, u"鲁A12345"_s);
    // 0.97 and the plate come from push()'s defaults, which no accepted row overrides.
    QCOMPARE(reading.confidence, 0.97);
    // When the push has no color, value() is undefined and toString() is empty, so the reading's
    // color must be empty too.
    QCOMPARE(reading.color, sent.value(u"color"_s).toString());
    QCOMPARE(reading.image, sent.contains(u"image"_s) ? Jpeg : QByteArray());
    // An accepted push is not logged; only refusals are.
    QVERIFY(log.lines.isEmpty());
}

void LaneDevicesTest::cameraListensWhereConfigured()
{
    HttpPlateCamera first(localCamera(), {});
    QVERIFY(first.start());
    QCOMPARE(first.listenAddress(), QHostAddress(QHostAddress::LocalHost));
    // testCamera returns a text for the operator; on a free port it reports the listening address.
    QVERIFY(testCamera(localCamera()).startsWith(u"正在监听 http://127.0.0.1:"_s));

    CameraSettings taken = localCamera();
    taken.port = first.port();
    HttpPlateCamera second(taken, {});
    // The second camera asks for the port the first holds, so its start fails and its error says
    // the port is taken.
    QVERIFY(!second.start());
    QVERIFY(!second.isConnected());
    QVERIFY2(second.lastError().contains(u"端口已被占用"_s), qPrintable(second.lastError()));
    QVERIFY(testCamera(taken).contains(u"端口已被占用"_s));

    CameraSettings wrong = localCamera();
    // 300 is out of range for an IPv4 byte, so the address cannot be parsed and start fails with
    // that message.
    wrong.listenAddress = u"127.0.0.300"_s;
    HttpPlateCamera third(wrong, {});
    QVERIFY(!third.start());
    QCOMPARE(third.lastError(), u"监听地址 127.0.0.300 无效"_s);

    QSignalSpy connection(&first, &LaneDevice::connectionChanged);
    // Stopping emits one connectionChanged and frees the port, so the second camera can now start
    // on it.
    first.stop();
    QCOMPARE(connection.size(), 1);
    QVERIFY(second.start());
}

void LaneDevicesTest::cardReaderAssemblesLines()
{
    PseudoTerminal pty;
    CardReaderSettings settings;
    settings.line.portName = pty.slave;
    // A minute-long repeat window means the held card's second line is certainly swallowed during
    // the test.
    settings.repeatMs = 60000;
    LogLines log;
    SerialCardReader reader(settings, makeSystemSerialLine, log.log());
    QSignalSpy cards(&reader, &CardReader::cardRead);
    QSignalSpy connection(&reader, &LaneDevice::connectionChanged);
    QVERIFY(reader.start());
    QVERIFY(reader.isConnected());

    // Split across writes, both line ends, a held card, a bad line, a runaway line, another card.
    for (const QByteArray& piece :
         {QByteArray("00A1"), QByteArray("B2c3\r"), QByteArray("\n00A1B2c3\n12345678\n"),
          QByteArray("12AB-X\r\n"), QByteArray(50, '7'), QByteArray(50, '7'), QByteArray("\r\n"),
          QByteArray("99\r\n")}) {
        // Trace: "00A1" plus "B2c3\r" gives card 00A1B2c3; the same card again is held and not
        // repeated; 12345678 is a card; 12AB-X is logged as bad; 100 sevens before a line end are
        // logged as having no line end; 99 is the third card.
        pty.write(piece);
        // The pause makes each piece a separate read, so the reader must join pieces across reads.
        QTest::qWait(30);
    }
    QTRY_COMPARE(cards.size(), 3);
    QCOMPARE(cards[0].first().toString(), u"00A1B2c3"_s);
    QCOMPARE(cards[1].first().toString(), u"12345678"_s);
    QCOMPARE(cards[2].first().toString(), u"99"_s);
    QCOMPARE(log.lines.size(), 2);
    QVERIFY(log.lines[0].contains(u"12AB-X"_s));
    QVERIFY(log.lines[1].contains(u"没有行尾"_s));

    // Hanging up the master end makes the reader lose the port and report disconnected with an
    // error.
    pty.hangUp();
    QTRY_VERIFY(!connection.last().first().toBool());
    QVERIFY(!reader.isConnected());
    QVERIFY(!reader.lastError().isEmpty());
}

void LaneDevicesTest::relayBoardFollowsTheBoard()
{
    BoardServer board;
    // Input 0 is already on before start, so the first poll reports BeamFront as one change.
    board.setInput(0, true);
    RelaySettings settings = boardSettings(board.port);
    // -1 marks the exit-barrier input as not fitted, which hasInput() then reports as absent.
    settings.inputs[int(RelayBoard::Input::ExitBarrierUp)] = -1;
    ModbusRelayBoard relays(settings, {});
    QSignalSpy connection(&relays, &LaneDevice::connectionChanged);
    QSignalSpy inputs(&relays, &RelayBoard::inputChanged);
    QSignalSpy outputs(&relays, &RelayBoard::outputChanged);
    QVERIFY(relays.start());
    QVERIFY(connection.wait(3000));
    QVERIFY(relays.isConnected());
    QCOMPARE(inputs.size(), 1);
    QCOMPARE(inputs[0][0].value<RelayBoard::Input>(), RelayBoard::Input::BeamFront);
    QVERIFY(relays.input(RelayBoard::Input::BeamFront));
    QVERIFY(!relays.hasInput(RelayBoard::Input::ExitBarrierUp));
    QVERIFY(relays.hasInput(RelayBoard::Input::EntryBarrierUp));

    relays.setOutput(RelayBoard::Output::EntryBarrier, true);
    relays.setOutput(RelayBoard::Output::RedLight, true);
    // EntryBarrier and RedLight land on coils 0 and 2 with the default coil numbers.
    QTRY_VERIFY(board.coil(0) && board.coil(2));
    QTRY_COMPARE(outputs.size(), 2);
    // Input 3 is ExitLoop, as checked below.
    board.setInput(3, true);
    // Somebody switches the green light on the board itself: the read-back sees it.
    board.server.setData(QModbusDataUnit::Coils, 3, true);
    QTRY_COMPARE(inputs.size(), 2);
    QTRY_COMPARE(outputs.size(), 3);
    // After the changes have been reported, further polls of an unchanged board must emit nothing.
    QTest::qWait(200); // ten polls: still no repeats
    QCOMPARE(inputs.size(), 2);
    QCOMPARE(outputs.size(), 3);
    QCOMPARE(inputs[1][0].value<RelayBoard::Input>(), RelayBoard::Input::ExitLoop);
    QCOMPARE(outputs[2][0].value<RelayBoard::Output>(), RelayBoard::Output::GreenLight);
    QVERIFY(relays.output(RelayBoard::Output::EntryBarrier) &&
            !relays.output(RelayBoard::Output::ExitBarrier));

    // testRelayBoard connects on its own with the same settings and describes the inputs it reads;
    // here front beam blocked and exit loop occupied match inputs 0 and 3.
    const QString tested = testRelayBoard(settings);
    QVERIFY2(tested.startsWith(
                 u"继电器板已连接（站号1）：前红外 遮挡，后红外 畅通，入口地感 无车，出口地感 有车"_s),
             qPrintable(tested));
}

void LaneDevicesTest::relayBoardComesBackByItself()
{
    BoardServer board;
    LogLines log;
    ModbusRelayBoard relays(boardSettings(board.port), log.log());
    QSignalSpy connection(&relays, &LaneDevice::connectionChanged);
    QSignalSpy inputs(&relays, &RelayBoard::inputChanged);
    QVERIFY(relays.start());
    QTRY_VERIFY(relays.isConnected());

    // Taking the server down makes the driver's polls fail and report disconnected.
    board.server.disconnectDevice();
    QTRY_VERIFY(!relays.isConnected());
    QCOMPARE(connection.last().first().toBool(), false);
    QVERIFY(!relays.lastError().isEmpty());
    QTest::qWait(400);
    const qsizetype logged = log.lines.size();
    // Reconnects go on failing every 100 ms, yet the repeated failure adds no log line.
    QTest::qWait(400); // more failed reconnects, the same failure not logged again
    QCOMPARE(log.lines.size(), logged);
    // Setting an output while disconnected cannot reach the board and is logged once.
    relays.setOutput(RelayBoard::Output::ExitBarrier, true);
    QCOMPARE(log.lines.size(), logged + 1);

    board.setInput(2, true);
    // The board comes back on the same port, which the driver finds by itself through its
    // reconnect timer.
    board.up();
    QTRY_VERIFY_WITH_TIMEOUT(relays.isConnected(), 5000);
    QTRY_COMPARE(inputs.size(), 1);
    QCOMPARE(inputs[0][0].value<RelayBoard::Input>(), RelayBoard::Input::EntryLoop);
    // The exit barrier set while disconnected is not applied after the reconnect: coil 1 stays
    // off.
    QVERIFY(!board.coil(1));
    // Three changes: connected, disconnected, connected again.
    QCOMPARE(connection.size(), 3);
}

void LaneDevicesTest::relayBoardThatNeverAnswersIsNotConnected()
{
    // Accepts TCP connections but never answers Modbus, so each request runs into the one-second
    // timeout.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    LogLines log;
    ModbusRelayBoard relays(boardSettings(silent.serverPort()), log.log());
    QSignalSpy connection(&relays, &LaneDevice::connectionChanged);
    QVERIFY(relays.start());
    QTRY_VERIFY(!log.lines.isEmpty());
    QVERIFY(!relays.isConnected());
    // A board that never answered was never connected, so no connectionChanged is emitted; the
    // failure only shows in the log and lastError().
    QCOMPARE(connection.size(), 0);
    QVERIFY(relays.lastError().startsWith(u"继电器板 127.0.0.1:%1 断开"_s.arg(silent.serverPort())));

    // The probe has closed again, so nothing listens on this port and testRelayBoard cannot
    // connect.
    RelaySettings closed = boardSettings(freePort());
    QVERIFY(testRelayBoard(closed).startsWith(u"继电器板 127.0.0.1:%1 断开"_s.arg(closed.port)));
}

void LaneDevicesTest::relayBoardOverRtu()
{
    // Two pseudo-terminals joined by the test make the cable between the program and the board.
    PseudoTerminal programEnd;
    PseudoTerminal boardEnd;
    QTimer cable;
    // Every millisecond bytes are copied both ways between the two pseudo-terminals, acting as the
    // serial cable.
    QObject::connect(&cable, &QTimer::timeout, [&] {
        if (const QByteArray out = programEnd.readNow(); !out.isEmpty())
            boardEnd.write(out);
        if (const QByteArray back = boardEnd.readNow(); !back.isEmpty())
            programEnd.write(back);
    });
    cable.start(1);

    QModbusRtuSerialServer server;
    QModbusDataUnitMap map;
    map.insert(QModbusDataUnit::Coils, {QModbusDataUnit::Coils, 0, 10});
    map.insert(QModbusDataUnit::DiscreteInputs, {QModbusDataUnit::DiscreteInputs, 0, 10});
    server.setMap(map);
    // Unit 5 must match settings.unitId below, or the server would ignore the driver's requests.
    server.setServerAddress(5);
    server.setConnectionParameter(QModbusDevice::SerialPortNameParameter, boardEnd.slave);
    server.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 9600);
    QVERIFY(server.connectDevice());
    server.setData(QModbusDataUnit::DiscreteInputs, 2, true);

    RelaySettings settings = boardSettings(0);
    settings.transport = RelayTransport::Rtu;
    // The line text sets speed, parity, data bits and stop bits; it matches the server's 9600
    // baud.
    settings.line = lineSettingsFromText(programEnd.slave, u"9600,N,8,1"_s);
    settings.unitId = 5;
    ModbusRelayBoard relays(settings, {});
    QVERIFY(relays.start());
    QTRY_VERIFY_WITH_TIMEOUT(relays.isConnected(), 5000);
    // Discrete input 2 set on the server reads as EntryLoop.
    QVERIFY(relays.input(RelayBoard::Input::EntryLoop));
    relays.setOutput(RelayBoard::Output::ExitBarrier, true);
    QTRY_VERIFY(relays.output(RelayBoard::Output::ExitBarrier));
    quint16 coil = 0;
    // ExitBarrier writes coil 1, read straight from the RTU server.
    QVERIFY(server.data(QModbusDataUnit::Coils, 1, &coil));
    QVERIFY(coil != 0);
}

void LaneDevicesTest::ledBoardSendsGbkLines()
{
    PseudoTerminal pty;
    LedSettings settings;
    settings.line.portName = pty.slave;
    SerialLedBoard board(settings, makeSystemSerialLine, {});
    QVERIFY(board.start());

    board.show(u"大 鲁A12345"_s, u"称重完成，请下磅\r\n0123456789ABCDEF"_s);
    const QByteArray expected = QByteArray("\xB4\xF3 \xC2\xB3"
                                           "A12345\r\n") +
                                toGbk(u"称重完成，请下磅  012345"_s) + "\r\n";
    QCOMPARE(pty.readAtLeast(expected.size()), expected);

    LedSettings onPty;
    onPty.line.portName = pty.slave;
    // The board must release the pseudo-terminal before testLedBoard opens the same port on its
    // own.
    board.stop();
    QCOMPARE(testLedBoard(onPty, u"12:00:00"_s), u"LED屏已显示“测试”和 12:00:00"_s);
    const QByteArray test = toGbk(u"测试"_s) + "\r\n12:00:00\r\n";
    QCOMPARE(pty.readAtLeast(test.size()), test);
    onPty.line.portName = u"/dev/no-such-port"_s;
    QVERIFY(testLedBoard(onPty, u"12:00:00"_s).startsWith(u"LED屏：串口 /dev/no-such-port 打不开"_s));
}

void LaneDevicesTest::serialDeviceComesBack()
{
    LedSettings settings;
    settings.line.portName = u"ttyUSB0"_s;
    // A 50 ms reopen interval makes the retries after a failed open quick.
    settings.reopenMs = 50;
    LogLines log;
    SerialLedBoard board(
        settings, [] { return std::make_unique<FakeSerialLine>(); }, log.log());
    QSignalSpy connection(&board, &LaneDevice::connectionChanged);

    // The static openError makes every new FakeSerialLine fail to open, as an unplugged adapter
    // would; start() still succeeds, unlike an unset port name.
    FakeSerialLine::openError = SerialLine::CannotOpenText;
    QVERIFY(board.start());
    QVERIFY(!board.isConnected());
    QCOMPARE(board.lastError(), u"串口 ttyUSB0 打不开："_s + SerialLine::CannotOpenText);
    // Shown while the port cannot open; the text is kept for later.
    board.show(u"鲁A12345"_s, u"请上磅"_s);

    // Plugged in: what the lane showed meanwhile appears.
    FakeSerialLine::openError.clear();
    QTRY_VERIFY(board.isConnected());
    const QByteArray shown = SerialLedBoard::frame(u"鲁A12345"_s, u"请上磅"_s);
    // latest() is the line object made by the successful reopen, and the kept text was sent on it
    // exactly once.
    QCOMPARE(FakeSerialLine::latest()->sent, QList<QByteArray>{shown});

    // Pulled out and back: once logged, shown again.
    FakeSerialLine::openError = SerialLine::CannotOpenText;
    // Emitting deviceLost on the open line acts as the adapter being pulled out.
    Q_EMIT FakeSerialLine::latest()->deviceLost();
    QTRY_COMPARE(connection.size(), 2);
    QVERIFY(!connection.last().first().toBool());
    QTest::qWait(200);
    // Despite many failed reopens in 200 ms only the loss is logged; the failed open at start left
    // no log line either.
    QCOMPARE(log.lines, QStringList{u"LED屏: 串口 ttyUSB0 已断开"_s});
    FakeSerialLine::openError.clear();
    QTRY_COMPARE(connection.size(), 3);
    // On the newest line after reconnecting, the last shown text is sent again once.
    QCOMPARE(FakeSerialLine::latest()->sent, QList<QByteArray>{shown});
}

void LaneDevicesTest::voiceSpeaksOneAtATime()
{
    QTemporaryDir dir;
    VoicePrograms programs{standIn(dir, u"speak"_s), standIn(dir, u"play"_s)};
    LogLines log;
    EspeakVoice voice(programs, log.log());
    QVERIFY(voice.start());
    QVERIFY(voice.isConnected());

    // The text goes to the speech program on standard input, not on its command line, so a text
    // that looks like an option stays plain text.
    voice.say(u"-w /tmp/x 请上磅"_s);
    QTRY_VERIFY(!runFile(dir, 0, u"pid"_s).isEmpty());
    QCOMPARE(runFile(dir, 0, u"args"_s), u"-v cmn --stdin"_s);
    QCOMPARE(runFile(dir, 0, u"input"_s), u"-w /tmp/x 请上磅"_s);
    const QString first = runFile(dir, 0, u"pid"_s);
    QVERIFY(processAlive(first));

    const QString wav = dir.filePath(u"完成.wav"_s);
    QFile(wav).open(QIODevice::WriteOnly);
    voice.say(wav);
    QTRY_VERIFY(!runFile(dir, 1, u"pid"_s).isEmpty());
    // Starting the second prompt ended the first process: one prompt at a time.
    QVERIFY(!processAlive(first));
    // An existing file path is played by the play program after "--" instead of being spoken.
    QCOMPARE(runFile(dir, 1, u"args"_s), u"-q -- "_s + wav);

    // A .wav path that does not exist is logged and nothing is run.
    voice.say(dir.filePath(u"missing.wav"_s));
    QCOMPARE(log.lines.size(), 1);
    QVERIFY(log.lines[0].contains(u"missing.wav"_s));
    voice.stop();
    // stop() ends the prompt that is still playing.
    QVERIFY(!processAlive(runFile(dir, 1, u"pid"_s)));
}

void LaneDevicesTest::voiceWithoutSpeechProgram()
{
    LogLines log;
    EspeakVoice voice(VoicePrograms{u"no-such-espeak"_s, u"no-such-player"_s}, log.log());
    // start() succeeds without the speech program, but the voice is not connected and lastError
    // says what to install.
    QVERIFY(voice.start());
    QVERIFY(!voice.isConnected());
    QCOMPARE(voice.lastError(),
             u"找不到语音程序 no-such-espeak，请安装 espeak-ng（或为每个提示指定.wav文件）"_s);
    voice.say(u"请上磅"_s);
    QCOMPARE(log.lines.size(), 1);
    // testVoice gives the same text as the started voice when the speech program is missing.
    QCOMPARE(testVoice(VoicePrograms{u"no-such-espeak"_s, {}}), voice.lastError());
}

void LaneDevicesTest::settingsRoundTrip()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(u"Option.ini"_s));
    // Reading an empty Option.ini gives the defaults.
    const LaneDeviceSettings defaults = LaneDeviceSettings::read(ini);
    QCOMPARE(defaults.camera.port, 8700);
    QCOMPARE(defaults.camera.names(), (QStringList{u"entry"_s, u"exit"_s}));
    // The six inputs default to board inputs 0 to 5 in order.
    QCOMPARE(defaults.relays.inputs, (QList<int>{0, 1, 2, 3, 4, 5}));

    LaneDeviceSettings s;
    s.camera.listenAddress = u"0.0.0.0"_s;
    s.camera.exitCamera = u"出口"_s;
    s.cardReader.line = lineSettingsFromText(u"/dev/ttyUSB1"_s, u"19200,E,7,2"_s);
    s.relays.transport = RelayTransport::Rtu;
    s.relays.line.portName = u"/dev/ttyS3"_s;
    s.relays.unitId = 7;
    s.relays.inputs[5] = -1;
    s.relays.coils[2] = 12;
    s.led.line.portName = u"/dev/ttyS4"_s;
    s.prompts[2].voice = u"/opt/wav/上磅.wav"_s;
    s.write(ini);
    // A fresh IniFile on the same path makes the read come from the written file.
    const LaneDeviceSettings back = LaneDeviceSettings::read(IniFile(ini.path()));
    QCOMPARE(back.camera.names(), (QStringList{u"entry"_s, u"出口"_s}));
    QCOMPARE(back.camera.listenAddress, u"0.0.0.0"_s);
    QCOMPARE(back.cardReader.line, s.cardReader.line);
    QCOMPARE(lineSettingsText(back.cardReader.line), u"19200,E,7,2"_s);
    QCOMPARE(back.relays.transport, RelayTransport::Rtu);
    QCOMPARE(back.relays.line.portName, u"/dev/ttyS3"_s);
    QCOMPARE(back.relays.unitId, 7);
    QCOMPARE(back.relays.inputs, s.relays.inputs);
    QCOMPARE(back.relays.coils, s.relays.coils);
    QCOMPARE(back.led.line.portName, u"/dev/ttyS4"_s);
    QCOMPARE(back.prompt(u"请上磅"_s).voice, u"/opt/wav/上磅.wav"_s);
    // The refusal prompt's second line is filled with the reason, not the plate.
    QCOMPARE(fillPrompt(back.prompt(u"拒绝"_s).line2, u"鲁A1"_s, u"未登记车辆"_s), u"未登记车辆"_s);

    // Numbers a board cannot have fall back to the defaults rather than switching the wrong relay.
    ini.writeInteger(u"无人值守"_s, u"红灯线圈"_s, -1);
    ini.writeInteger(u"无人值守"_s, u"继电器站号"_s, 300);
    ini.writeInteger(u"无人值守"_s, u"轮询间隔"_s, 0);
    ini.writeString(u"无人值守"_s, u"读卡器参数"_s, u"fast,Q,9,3"_s);
    const LaneDeviceSettings odd = LaneDeviceSettings::read(ini);
    QCOMPARE(odd.relays.coil(RelayBoard::Output::RedLight), 2);
    QCOMPARE(odd.relays.unitId, 1);
    QCOMPARE(odd.relays.pollMs, 50);
    QCOMPARE(lineSettingsText(odd.cardReader.line), u"9600,N,8,1"_s);
}

void LaneDevicesTest::factoryLeavesOutUnfittedDevices()
{
    QObject owner;
    LaneDeviceSettings s;
    // With default settings the card reader and LED board have no port name and are left out;
    // camera, relays and voice are always built.
    LaneDeviceSet bare = makeLaneDevices(s, &owner);
    QVERIFY(bare.camera && bare.relays && bare.voice);
    QVERIFY(!bare.cardReader && !bare.led);

    s.cardReader.line.portName = u"/dev/no-such-tty1"_s;
    s.led.line.portName = u"/dev/no-such-tty2"_s;
    LaneDeviceSet full = makeLaneDevices(s, &owner);
    QVERIFY(full.cardReader && full.led);
    // The devices are children of the given owner, so they go with it.
    QCOMPARE(full.led->parent(), &owner);
    // A missing tty still lets start() succeed; the device stays disconnected and names the port
    // in its error.
    QVERIFY(full.cardReader->start());
    QVERIFY(!full.cardReader->isConnected());
    QVERIFY(full.cardReader->lastError().contains(u"/dev/no-such-tty1"_s));
    full.cardReader->stop();
    LaneDeviceSettings none;
    none.cardReader.line.portName.clear();
    SerialCardReader unset(none.cardReader, makeSystemSerialLine, {});
    // With no port name at all start() fails with "未设置串口".
    QVERIFY(!unset.start());
    QCOMPARE(unset.lastError(), u"未设置串口"_s);
}

void LaneDevicesTest::refusalsGoToTheOperationLog()
{
    TestFolder t;
    QObject owner;
    LaneDeviceSettings s;
    s.camera.port = 0;
    // The third argument routes device logs into the folder's operation log.
    const LaneDeviceSet devices = makeLaneDevices(s, &owner, operationLog(t.dm()));
    QVERIFY(devices.camera->start());
    // The factory's camera is an HttpPlateCamera, so the cast gives the port it picked from port
    // 0.
    const quint16 port = static_cast<HttpPlateCamera*>(devices.camera)->port();
    QNetworkAccessManager net;

    QCOMPARE(send(net, u"POST"_s, port, s.camera.path, push({{u"camera"_s, u"side"_s}})).status, 404);
    QCOMPARE(t.logActions().last(), u"车牌相机"_s);
    // The log row holds the client address, the status and the reason for the refusal.
    QVERIFY(t.joined(u"SELECT 操作人 || 操作内容 FROM LogTab WHERE 操作类型 = '车牌相机'"_s, u""_s)
                .startsWith(u"无人值守拒绝来自 127.0.0.1 的推送（404）：未知相机"_s));

    // A log that cannot be written does not stop the listener answering.
    t.refuse(u"INSERT"_s, u"LogTab"_s, u"disk full"_s);
    QCOMPARE(send(net, u"POST"_s, port, s.camera.path, QByteArray("{")).status, 400);
    QCOMPARE(send(net, u"POST"_s, port, s.camera.path, push({})).status, 200);
}

// QTEST_GUILESS_MAIN provides a QCoreApplication, whose event loop the spies and QTRY waits run
// on.
QTEST_GUILESS_MAIN(LaneDevicesTest)
#include "tst_lanedevices.moc"
