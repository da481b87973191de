// lane-sim on its own: the scenario format, the settings block it writes, its picture, and the devices it
// serves as a program sees them (a Modbus client on its relay board, an HTTP listener for its camera, the
// card reader, LED board and indicator on their pseudo-terminals).
#include "LaneSimRun.h"
#include "OptionBlock.h"
#include "Picture.h"
#include "Scenario.h"

#include "core/data/IniFile.h"

#include <QFile>
#include <QHttpServer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

/** A program's side of the relay board. */
class BoardClient
{
public:
    // Sets the address, the port and a one-second timeout for each request before connecting;
    // returns false when the connection cannot be started or is not established within five
    // seconds.
    bool connectTo(int port)
    {
        m_client.setConnectionParameter(QModbusDevice::NetworkAddressParameter, u"127.0.0.1"_s);
        m_client.setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
        m_client.setTimeout(1000);
        if (!m_client.connectDevice())
            return false;
        // connectDevice only starts connecting. qWaitFor keeps the event loop running while it
        // polls the state, which lets the connection complete.
        return QTest::qWaitFor([this] { return m_client.state() == QModbusDevice::ConnectedState; }, 5000);
    }
    /** Connects and asks the board once, as a lane does when it starts. */
    bool connectAndAsk(int port) { return connectTo(port) && inputs().size() == 6; }
    /** The six discrete inputs; empty when the board did not answer. */
    QList<bool> inputs()
    {
        // Reads discrete inputs 0 to 5 from server address 1, in the order of the Input enum
        // below, so inputs()[EntryLoop] is input 2.
        QModbusReply* reply = m_client.sendReadRequest({QModbusDataUnit::DiscreteInputs, 0, 6}, 1);
        // A null reply, or one not finished within three seconds, yields an empty list;
        // connectAndAsk treats that as no answer.
        if (!reply || !QTest::qWaitFor([reply] { return reply->isFinished(); }, 3000))
            return {};
        // deleteLater waits for the event loop, so the reply's error and result can still be read
        // below.
        reply->deleteLater();
        QList<bool> out;
        if (reply->error() == QModbusDevice::NoError)
            // Coils and inputs come in whole bytes: the board pads them to eight.
            for (const quint16 v : reply->result().values().first(6))
                out.append(v != 0);
        return out;
    }
    // QList::value gives false for an index past the end, so when the board does not answer, the
    // input reads as off.
    bool input(int number) { return inputs().value(number); }
    bool setCoil(int number, bool on)
    {
        // Writes one coil at address number on server 1, 1 for on and 0 for off. The result is
        // true only when the reply finishes within three seconds and without error.
        QModbusReply* reply =
            m_client.sendWriteRequest({QModbusDataUnit::Coils, number, QList<quint16>{quint16(on)}}, 1);
        if (!reply || !QTest::qWaitFor([reply] { return reply->isFinished(); }, 3000))
            return false;
        reply->deleteLater();
        return reply->error() == QModbusDevice::NoError;
    }

private:
    // One client per BoardClient, reused for every request after connectTo.
    QModbusTcpClient m_client;
};

/** Whether the port receives bytes holding `text` within three seconds. */
bool receives(QSerialPort& port, const QByteArray& text)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    // Gathers whatever arrives in waits of 100 ms each. Only the last 4096 bytes are kept, which
    // bounds the buffer and still catches text split over several reads.
    while (!got.contains(text) && timer.elapsed() < 3000)
        if (port.waitForReadyRead(100))
            got = (got + port.readAll()).right(4096);
    return got.contains(text);
}

// Positions in the six discrete inputs: FrontBeam is input 0 and ExitUp is input 5.
enum Input { FrontBeam, BackBeam, EntryLoop, ExitLoop, EntryUp, ExitUp };
// Coil addresses: the entry barrier is coil 0 and the exit barrier is coil 1.
enum Coil { EntryBarrier, ExitBarrier };

} // namespace

class LaneSimTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsScenarios_data();
    void readsScenarios();
    void refusesBadScenarios_data();
    void refusesBadScenarios();
    void setsItsSettingsKeepingTheRest();
    void picturesAreJpegs();
    void drivesATruckThroughTheLane();
    void misbehavingTrucks_data();
    void misbehavingTrucks();
};

// Each row pairs scenario text with the one-line summary that readsScenarios builds. Absent fields
// show their defaults, such as at 0 and away 10, and an empty plate or card leaves a double space.
void LaneSimTest::readsScenarios_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Fields are key=value pairs separated by spaces; weights is a comma list with one entry per
    // pass.
    QTest::newRow("two passes") << u"truck at=5 plate=鲁A12345 card=00A1 weights=32500,12500 away=3\n"_s
                                << u"5 鲁A12345 00A1 32500,12500 away3 well"_s;
    // A # starts a trailing comment, and a single weight means one pass.
    QTest::newRow("card only, one pass")
        << u"truck card=77 weights=30000  # fixed tare\n"_s << u"0  77 30000 away10 well"_s;
    // Tabs also separate fields. misbehave takes a comma list in which early:S and jump:KG@S carry
    // arguments.
    QTest::newRow("misbehaviours, tabs")
        << u"truck\tplate=鲁B1 weights=20000 misbehave=half,early:3,jump:250@1.5,unknown\n"_s
        << u"0 鲁B1  20000 away10 half early3 jump250@1.5 unknown"_s;
    // Timings may be spread over several set lines, each setting only what it names. They are
    // absent from the summary, so readsScenarios checks them on their own.
    QTest::newRow("timings") << u"set drive=2 open=0.5\nset patience=9\ntruck plate=A weights=1\n"_s
                             << u"0 A  1 away10 well"_s;
    // A tailgate belongs to its truck, while a push line goes to the scenario's separate list of
    // pushes.
    QTest::newRow("tailgater and a stray plate")
        << u"truck plate=A weights=1 tailgate=B tailgatestay=4\npush at=7 plate=C\n"_s
        << u"0 A  1 away10 well tailgate B 4 push C 7"_s;
}

// Builds the summary in the order the expected strings use: at, plate, card, weights, away, half
// or well, then only the misbehaviours that are set.
void LaneSimTest::readsScenarios()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const Scenario s = parseScenario(text);
    // Every row holds exactly one truck, so only the first is summarised.
    QCOMPARE(s.trucks.size(), 1);
    const Truck& t = s.trucks.first();
    QStringList weights;
    for (const double w : t.weights)
        weights.append(QString::number(w));
    // QString::number prints 32500.0 as 32500 and 1.5 as 1.5, which matches the text as written.
    QString got = u"%1 %2 %3 %4 away%5"_s.arg(t.at).arg(t.plate, t.card, weights.join(u","_s)).arg(t.away);
    got += t.halfOff ? u" half"_s : u" well"_s;
    // A negative leaveEarly means the truck does not leave early, and a zero jump means no jump.
    if (t.leaveEarly >= 0)
        got += u" early%1"_s.arg(t.leaveEarly);
    if (t.jump)
        got += u" jump%1@%2"_s.arg(t.jump).arg(t.jumpAfter);
    if (t.unknown)
        got += u" unknown"_s;
    if (!t.tailgate.isEmpty())
        got += u" tailgate %1 %2"_s.arg(t.tailgate).arg(t.tailgateStay);
    for (const Scenario::Push& push : s.pushes)
        got += u" push %1 %2"_s.arg(push.plate).arg(push.at);
    QCOMPARE(got, expected);
    // Only the timings row checks the set values; the other rows leave them to parseScenario's
    // defaults.
    if (QTest::currentDataTag() == u"timings"_s) {
        QCOMPARE(s.drive, 2.0);
        QCOMPARE(s.open, 0.5);
        QCOMPARE(s.patience, 9.0);
    }
}

void LaneSimTest::refusesBadScenarios_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no weights") << u"\ntruck plate=A\n"_s << u"line 2: a truck needs weights"_s;
    QTest::newRow("nobody to know it by")
        << u"truck weights=1000"_s << u"line 1: a truck needs a plate or a card"_s;
    QTest::newRow("negative weight") << u"truck plate=A weights=1000,-5"_s
                                     << u"line 1: weights wants kilograms"_s;
    QTest::newRow("unknown field") << u"truck plate=A weights=1 speed=3"_s
                                   << u"line 1: unknown truck field speed"_s;
    QTest::newRow("unknown misbehaviour")
        << u"truck plate=A weights=1 misbehave=fly"_s << u"line 1: unknown misbehaviour fly"_s;
    QTest::newRow("not key=value") << u"set drive"_s << u"line 1: \"drive\" is not KEY=VALUE"_s;
    QTest::newRow("negative time") << u"set open=-1"_s << u"line 1: open wants seconds"_s;
    QTest::newRow("unknown line") << u"# trucks\nlorry plate=A"_s << u"line 2: a line starts with"_s;
    QTest::newRow("stuck what") << u"set stuck=middle"_s << u"line 1: stuck wants entry or exit"_s;
    QTest::newRow("push without a plate") << u"push at=3"_s << u"line 1: a push needs plate=P"_s;
}

// parseScenario must throw std::invalid_argument. Returning normally fails with "accepted", and an
// exception of another type is not caught here.
void LaneSimTest::refusesBadScenarios()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    try {
        parseScenario(text);
        QFAIL("accepted");
    } catch (const std::invalid_argument& e) {
        // QVERIFY2 shows the whole message when the prefix does not match.
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(reason), e.what());
    }
}

// Writes a GBK-encoded INI with CRLF line ends and a blank line before the third section. It then
// checks that setIniKeys changes one key, adds another, creates a missing section and leaves every
// other key and section as they were.
void LaneSimTest::setsItsSettingsKeepingTheRest()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"Option.ini"_s);
    QFile ini(file);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The text goes through a GBK encoder, so the non-ASCII section and key names are stored as
    // GBK bytes that setIniKeys and IniFile both have to read.
    QStringEncoder gbk("GBK");
    ini.write(gbk(
        u"[Video]\r\nVideo=1\r\n[无人值守]\r\n双重识别=1\r\n监听端口=80\r\n\r\n[其他]\r\n名称=大磅\r\n"_s));
    ini.close();

    // An empty returned string means success. The existing port 80 becomes 8700, and the LED key
    // is new to that section.
    QCOMPARE(setIniKeys(file, u"无人值守"_s, {{u"监听端口"_s, u"8700"_s}, {u"LED串口"_s, u"/dev/pts/9"_s}}),
             QString());
    // A section that does not exist yet is created.
    QCOMPARE(setIniKeys(file, u"新节"_s, {{u"键"_s, u"值"_s}}), QString());

    IniFile read(file);
    QCOMPARE(read.readInteger(u"无人值守"_s, u"监听端口"_s, 0), 8700);
    QCOMPARE(read.readString(u"无人值守"_s, u"LED串口"_s, {}), u"/dev/pts/9"_s);
    QCOMPARE(read.readInteger(u"无人值守"_s, u"双重识别"_s, 0), 1);
    QCOMPARE(read.readString(u"其他"_s, u"名称"_s, {}), u"大磅"_s);
    QCOMPARE(read.readString(u"新节"_s, u"键"_s, {}), u"值"_s);
    // Rereads the raw bytes to check placement, which IniFile cannot show: the added key must sit
    // right after the section's last key and before the blank line that precedes [其他].
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // Tests the lane's vehicle register over a fresh test folder. Rows are inserted straight into
    // 车辆登记 with a fixed product, sender and receiver. They are then looked up by plate and by
    // card, checked as typed rows through rowProblem, and finally a folder set back to version 7
    // is reopened to see the table and the lane rights restored. A lookup ignores case and
    // surrounding spaces, and an empty plate or card finds nothing.
    const QByteArray bytes = ini.readAll();
    const QByteArray expected = gbk(u"LED串口=/dev/pts/9\r\n\r\n[其他]"_s);
    QVERIFY2(bytes.contains(expected), "the new key ends its own section");
}

// Two different plates must give different 128 by 32 JPEG pictures made of flat shaded blocks.
void LaneSimTest::picturesAreJpegs()
{
    const QImage a = QImage::fromData(platePicture(u"鲁A12345"_s), "JPEG");
    const QImage b = QImage::fromData(platePicture(u"苏E00001"_s), "JPEG");
    QCOMPARE(a.size(), QSize(128, 32));
    QVERIFY(a != b);
    // Flat blocks: every pixel of one block has the block's shade.
    QCOMPARE(qGray(a.pixel(8, 8)), qGray(a.pixel(15, 15)));
    // The top-left pixel is compared with gray 40 within 2, since JPEG compression can shift a
    // shade slightly.
    QVERIFY(qAbs(qGray(a.pixel(0, 0)) - 40) <= 2);
}

void LaneSimTest::drivesATruckThroughTheLane()
{
    // Receives the simulator's camera posts; each body is parsed as JSON and kept in posts in
    // arrival order.
    QHttpServer listener;
    QList<QJsonObject> posts;
    listener.route(u"/lane/plate"_s, [&posts](const QHttpServerRequest& request) {
        posts.append(QJsonDocument::fromJson(request.body()).object());
        return QHttpServerResponse(QJsonObject{{u"ok"_s, true}});
    });
    // Port 0 asks for any free port. listen returns the port it chose, or 0 on failure, hence the
    // check.
    const int httpPort = listener.listen(QHostAddress::LocalHost, 0);
    QVERIFY(httpPort > 0);

    LaneSimRun sim;
    // Relay port 0 lets the simulator pick its Modbus port, which relayPort then reports; camera
    // posts go to the listener above.
    QVERIFY(sim.start(
        "set drive=1 open=0.4 close=0.2 patience=30\n"
        "truck plate=鲁A12345 card=00A1B2C3 weights=32500 picture=1\n",
        {u"--relay-port"_s, u"0"_s, u"--camera-url"_s, u"http://127.0.0.1:%1/lane/plate"_s.arg(httpPort)}));
    // announced gives the pseudo-terminal path the simulator reported for each device. As a
    // program would, the test reads the card reader and the indicator and writes to the LED board.
    QSerialPort card(sim.announced(u"card"_s));
    QVERIFY(card.open(QIODevice::ReadOnly));
    QSerialPort led(sim.announced(u"led"_s));
    QVERIFY(led.open(QIODevice::WriteOnly));
    QSerialPort indicator(sim.announced(u"indicator"_s));
    QVERIFY(indicator.open(QIODevice::ReadOnly));

    // Nothing comes until the program asks the board.
    QVERIFY(!sim.waitFor(u"arrives"_s, 800).size());
    BoardClient board;
    QVERIFY(board.connectTo(sim.relayPort()));
    // This first read lets the truck arrive, after which the entry loop input reads on.
    QCOMPARE(board.inputs().size(), 6);
    // waitFor matches a regular expression against the simulator's tab-separated log lines and
    // returns the matching line, or an empty string when none comes.
    QVERIFY(!sim.waitFor(u"^truck 鲁A12345\tarrives"_s).isEmpty());
    QVERIFY(board.input(EntryLoop));

    // The camera post arrives asynchronously, so its count is retried for up to ten seconds before
    // its fields are checked and its base64 image is decoded.
    QTRY_COMPARE_WITH_TIMEOUT(posts.size(), 1, 10000);
    QCOMPARE(posts[0].value(u"camera"_s).toString(), u"entry"_s);
    QCOMPARE(posts[0].value(u"plate"_s).toString(), u"鲁A12345"_s);
    QCOMPARE(posts[0].value(u"color"_s).toString(), u"蓝"_s);
    QCOMPARE(posts[0].value(u"confidence"_s).toDouble(), 0.97);
    QVERIFY(
        !QImage::fromData(QByteArray::fromBase64(posts[0].value(u"image"_s).toString().toLatin1())).isNull());
    // The card reader sends the card number followed by CRLF.
    QVERIFY(receives(card, "00A1B2C3\r\n"));

    QStringEncoder gbk("GBK");
    // The LED board takes GBK text in lines ended by CRLF; the check below wants a log line
    // holding exactly the second line.
    led.write(gbk(u"鲁A12345\r\n请上磅\r\n"_s));
    QVERIFY(led.waitForBytesWritten(1000));
    QVERIFY(!sim.waitFor(u"^led\t请上磅$"_s).isEmpty());

    // The truck drives on only once the barrier is fully up, breaking the back beam as it passes.
    QVERIFY(board.setCoil(EntryBarrier, true));
    // Right after the coil is set the barrier is still rising, so the up input reads off; it reads
    // on by the time the truck drives on.
    QVERIFY(!board.input(EntryUp));
    QVERIFY(!sim.waitFor(u"^truck 鲁A12345\tdrives on"_s).isEmpty());
    QVERIFY(board.input(EntryUp));
    QVERIFY(board.input(BackBeam));
    // The barrier is lowered only after the entry loop clears; lowering it while the truck is
    // under it is a fault, as misbehavingTrucks shows.
    QVERIFY(!sim.waitFor(u"^board\tentry loop off"_s).isEmpty());
    QVERIFY(board.setCoil(EntryBarrier, false));
    QVERIFY(!sim.waitFor(u"^truck 鲁A12345\tstands on the scale, 32500 kg"_s).isEmpty());
    const QList<bool> standing = board.inputs();
    // Standing fully on the scale clears both beams, both loops and the entry-up input. Exit up,
    // the sixth input, is left out here.
    QCOMPARE(standing.mid(0, 5), (QList<bool>{false, false, false, false, false}));
    // The indicator stream carries the weight as six zero-padded digits, so 32500 kg appears as
    // 032500.
    QVERIFY(receives(indicator, "032500"));

    // Raising the entry barrier now is the lane's fault; the simulator says so.
    QVERIFY(board.setCoil(EntryBarrier, true));
    QVERIFY(!sim.waitFor(u"^fault\tentry barrier raised while 鲁A12345 is on the scale"_s).isEmpty());
    QVERIFY(board.setCoil(EntryBarrier, false));

    // Raising the exit barrier lets the truck drive off, breaking the front beam on its way.
    QVERIFY(board.setCoil(ExitBarrier, true));
    QVERIFY(!sim.waitFor(u"^truck 鲁A12345\tdrives off"_s).isEmpty());
    QVERIFY(board.input(FrontBeam));
    QVERIFY(!sim.waitFor(u"^truck 鲁A12345\tgone through the exit"_s).isEmpty());
    QVERIFY(!sim.waitFor(u"^sim\tdone"_s).isEmpty());
    // Afterwards only exit up stays on, because the exit barrier is never lowered.
    QCOMPARE(board.inputs(), (QList<bool>{false, false, false, false, false, true}));
    // The single fault is the entry barrier raised while the truck stood on the scale.
    QCOMPARE(sim.faults().size(), 1);
}

// backBeamWhileStanding says whether a truck standing on the scale still breaks the back beam;
// only the half-off truck does.
void LaneSimTest::misbehavingTrucks_data()
{
    QTest::addColumn<QString>("misbehaviour");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("backBeamWhileStanding");
    QTest::newRow("half off") << u"half"_s << u"stands half off the scale"_s << true;
    QTest::newRow("leaves early") << u"early:0.5"_s << u"leaves before the green light, backs off"_s << false;
    QTest::newRow("remote jump") << u"jump:400@1"_s << u"remote-control jump of 400 kg"_s << false;
}

void LaneSimTest::misbehavingTrucks()
{
    QFETCH(QString, misbehaviour);
    QFETCH(QString, event);
    QFETCH(bool, backBeamWhileStanding);
    LaneSimRun sim;
    QVERIFY(sim.start(u"set drive=0.6 open=0.2 close=0.2 patience=3\n"
                      "truck plate=鲁B2 weights=20000 misbehave=%1\n"_s.arg(misbehaviour)
                          .toUtf8(),
                      {u"--relay-port"_s, u"0"_s, u"--camera-url"_s, u"http://127.0.0.1:9/lane/plate"_s}));
    BoardClient board;
    // connectAndAsk makes the first read, which lets the truck arrive.
    QVERIFY(board.connectAndAsk(sim.relayPort()));
    QVERIFY(!sim.waitFor(u"arrives"_s).isEmpty());
    QVERIFY(board.setCoil(EntryBarrier, true));
    QVERIFY(!sim.waitFor(u"^truck 鲁B2\tdrives on"_s).isEmpty());
    // Lowered while the truck is still under it: the simulator reports the lane's fault.
    QVERIFY(board.setCoil(EntryBarrier, false));
    QVERIFY(!sim.waitFor(u"^fault\tentry barrier lowered onto 鲁B2"_s).isEmpty());
    // The stands line may already end with the event, as it does for the half-off truck. Otherwise
    // the event is awaited as its own line, escaped so that its punctuation matches literally.
    const QString stands = sim.waitFor(u"^truck 鲁B2\tstands"_s);
    QVERIFY(!stands.isEmpty());
    QCOMPARE(board.input(BackBeam), backBeamWhileStanding);
    QVERIFY(stands.endsWith(event) ||
            !sim.waitFor(u"^truck 鲁B2\t"_s + QRegularExpression::escape(event)).isEmpty());
    // A lane that lets it out anyway is at fault.
    if (misbehaviour != u"early:0.5"_s) {
        QVERIFY(board.setCoil(ExitBarrier, true));
        QVERIFY(!sim.waitFor(u"^fault\texit barrier raised for 鲁B2, which misbehaves"_s).isEmpty());
    }
    // Every row ends with the truck gone, however it leaves.
    QVERIFY(!sim.waitFor(u"^truck 鲁B2\tgone"_s).isEmpty());
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, which gives the Modbus, HTTP and
// serial waits their event loop without a GUI.
QTEST_GUILESS_MAIN(LaneSimTest)
#include "tst_lanesim.moc"
