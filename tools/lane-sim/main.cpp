// lane-sim: the devices of an unattended lane and the trucks that use it, driven by a scenario file.
//
// It serves the relay board (Modbus TCP), the card reader, the LED board and the weighing indicator (each
// on a pseudo-terminal), posts plates to the program's camera listener, and prints first the addresses it
// serves, then one line per event. docs/lane-installer.md describes the scenario format.

#include "Camera.h"
#include "EventLog.h"
#include "OptionBlock.h"
#include "Pty.h"
#include "RelayBoard.h"
#include "Scenario.h"
#include "Simulator.h"
#include "Yard.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every usage or setup error ends the process with exit code 2, after a message on stderr that
// starts with "lane-sim".
[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "lane-sim: %s\n", text.toUtf8().constData());
    std::exit(2);
}

void announce(const QString& what, const QString& where)
{
    // Writes one TAB-separated line per device and flushes it at once, so a caller reading through
    // a pipe sees each address before any event line.
    std::printf("%s\t%s\n", what.toUtf8().constData(), where.toUtf8().constData());
    std::fflush(stdout);
}

int number(const QCommandLineParser& parser, const QString& option, int minimum, int maximum)
{
    bool ok = false;
    // Refuses anything that is not a whole number from minimum to maximum, both included, and
    // exits.
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < minimum || value > maximum)
        fail(u"--%1 wants a whole number from %2 to %3"_s.arg(option).arg(minimum).arg(maximum));
    return value;
}

/** A port nobody listens on, for --relay-port 0. */
int freePort(const QString& address)
{
    // Port 0 lets the system pick a free port. The probe closes it again on return, before the
    // relay board listens on it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress(address), 0))
        fail(u"no free port on %1: %2"_s.arg(address, probe.errorString()));
    return probe.serverPort();
}

Scenario readScenario(const QString& path)
{
    QFile file(path);
    // Both a read failure and a parse failure exit. A parse message, which already names the line,
    // gets the file's path in front.
    if (!file.open(QIODevice::ReadOnly))
        fail(u"cannot read %1: %2"_s.arg(path, file.errorString()));
    try {
        return parseScenario(QString::fromUtf8(file.readAll()));
    } catch (const std::invalid_argument& e) {
        fail(u"%1: %2"_s.arg(path, QString::fromUtf8(e.what())));
    }
}

struct RelayAddress
{
    QString host;
    int port;
    int unit;
};

/** Writes the [无人值守] device keys of DIR/Option.ini for the devices served; exits on failure. */
void configure(const QString& dir, const QUrl& camera, const RelayAddress& relay, const QString& cardPath,
               const QString& ledPath)
{
    const QString file = QDir(dir).filePath(u"Option.ini"_s);
    // setIniKeys returns an empty string on success, otherwise the reason. The camera names entry
    // and exit match what Yard and the pushes post, and the card reader and LED board both get
    // 9600,N,8,1.
    const QString why = setIniKeys(file, u"无人值守"_s,
                                   {{u"监听地址"_s, camera.host()},
                                    {u"监听端口"_s, QString::number(camera.port())},
                                    {u"推送路径"_s, camera.path()},
                                    {u"入口相机"_s, u"entry"_s},
                                    {u"出口相机"_s, u"exit"_s},
                                    {u"读卡器串口"_s, cardPath},
                                    {u"读卡器参数"_s, u"9600,N,8,1"_s},
                                    {u"继电器连接"_s, u"TCP"_s},
                                    {u"继电器地址"_s, relay.host},
                                    {u"继电器端口"_s, QString::number(relay.port)},
                                    {u"继电器站号"_s, QString::number(relay.unit)},
                                    {u"LED串口"_s, ledPath},
                                    {u"LED参数"_s, u"9600,N,8,1"_s}});
    if (!why.isEmpty())
        fail(u"cannot write %1: %2"_s.arg(file, why));
}

/** Logs the LED board's lines as the program sends them: GBK text, each line ended by CR LF. */
class LedLog final : public QObject
{
public:
    explicit LedLog(Pty& pty)
    {
        // Bytes may arrive in pieces, so m_pending keeps any tail until its CR LF arrives. Each
        // complete line is decoded from GBK and logged without the CR LF: "AB\r\nC" logs AB and
        // keeps C.
        connect(&pty, &Pty::received, this, [this](const QByteArray& bytes) {
            m_pending.append(bytes);
            for (qsizetype end; (end = m_pending.indexOf("\r\n")) >= 0;) {
                QStringDecoder gbk("GBK");
                logEvent(u"led"_s, gbk(m_pending.first(end)));
                m_pending.remove(0, end + 2);
            }
        });
    }

private:
    QByteArray m_pending;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"An unattended weighing lane with trucks, for demos and tests. Serves a Modbus TCP relay board,\n"
        "a card reader, an LED board and the weighing indicator (on pseudo-terminals), posts plates to the\n"
        "program's camera listener. Prints the addresses it serves (camera, relay, card, led, indicator),\n"
        "then one line per event: seconds, TAB, who, TAB, what. Trucks start coming when the program first\n"
        "asks the relay board (or at once with --start-now)."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"scenario"_s, u"The scenario file (see docs/lane-installer.md)."_s);
    parser.addOptions({
        {u"camera-url"_s, u"The program's camera listener."_s, u"url"_s,
         u"http://127.0.0.1:8700/lane/plate"_s},
        {u"relay-address"_s, u"Address the relay board listens on."_s, u"address"_s, u"127.0.0.1"_s},
        {u"relay-port"_s, u"Port of the relay board; 0: any free port."_s, u"port"_s, u"1502"_s},
        {u"unit"_s, u"Modbus unit id of the relay board."_s, u"id"_s, u"1"_s},
        {u"indicator-format"_s, u"The indicator's frame format (as indicator-sim's --format)."_s, u"name"_s,
         u"stx"_s},
        {u"indicator-interval"_s, u"Milliseconds between the indicator's frames."_s, u"ms"_s, u"100"_s},
        {u"configure"_s, u"Write the [无人值守] settings for these devices into DIR/Option.ini."_s, u"dir"_s},
        {u"start-now"_s, u"Start the trucks at once instead of waiting for the program."_s},
        {u"quit-when-done"_s, u"Quit two seconds after the last truck has gone."_s},
    });
    parser.process(app);
    // Exactly one scenario file is required.
    if (parser.positionalArguments().size() != 1)
        fail(u"give one scenario file"_s);
    // The scenario is read before any device starts, so a bad file fails before anything listens.
    const Scenario scenario = readScenario(parser.positionalArguments().first());

    const QUrl cameraUrl(parser.value(u"camera-url"_s), QUrl::StrictMode);
    // port() is -1 when the URL names no port, so an explicit port is required.
    if (!cameraUrl.isValid() || cameraUrl.scheme() != u"http"_s || cameraUrl.port() < 0)
        fail(u"--camera-url wants http://ADDRESS:PORT/PATH"_s);
    const QString relayAddress = parser.value(u"relay-address"_s);
    int relayPort = number(parser, u"relay-port"_s, 0, 65535);
    // 0 is resolved to a real port here, so the announced and configured port is the one the board
    // listens on.
    if (relayPort == 0)
        relayPort = freePort(relayAddress);
    // The Modbus unit id must be from 0 to 247.
    const int unit = number(parser, u"unit"_s, 0, 247);
    const auto format = frameFormatNamed(parser.value(u"indicator-format"_s));
    if (!format)
        fail(u"unknown indicator format %1"_s.arg(parser.value(u"indicator-format"_s)));

    logClock();
    SimRelayBoard board(scenario.open, scenario.close);
    // parseScenario accepts only entry or exit here, so any other non-empty value means exit.
    if (!scenario.stuck.isEmpty())
        board.setStuck(scenario.stuck == u"entry"_s ? SimRelayBoard::Barrier::Entry
                                                    : SimRelayBoard::Barrier::Exit);
    QString error;
    if (!board.listen(relayAddress, relayPort, unit, error))
        fail(u"the relay board cannot listen on %1:%2: %3"_s.arg(relayAddress).arg(relayPort).arg(error));
    Pty cardReader;
    Pty ledBoard;
    Simulator::Options indicatorOptions;
    indicatorOptions.format = *format;
    // The indicator's interval must be from 0 to 10000 ms.
    indicatorOptions.interval = number(parser, u"indicator-interval"_s, 0, 10000);
    Simulator indicator(indicatorOptions);
    QString cardPath, ledPath, indicatorPath;
    // If any pseudo-terminal fails to open, the program exits with that error.
    try {
        cardPath = cardReader.open();
        ledPath = ledBoard.open();
        indicatorPath = indicator.open();
    } catch (const std::runtime_error& e) {
        fail(QString::fromUtf8(e.what()));
    }
    // Runs only after the relay port is resolved and all three device paths are known, since they
    // are written into the file.
    if (parser.isSet(u"configure"_s))
        configure(parser.value(u"configure"_s), cameraUrl, {relayAddress, relayPort, unit}, cardPath,
                  ledPath);

    // Announced once the settings are written, so a caller that read the addresses may start the program.
    announce(u"camera"_s, cameraUrl.toString());
    announce(u"relay"_s, u"%1:%2 unit %3"_s.arg(relayAddress).arg(relayPort).arg(unit));
    announce(u"card"_s, cardPath);
    announce(u"led"_s, ledPath);
    announce(u"indicator"_s, indicatorPath);

    SimCamera camera(cameraUrl);
    LedLog led(ledBoard);
    // Yard keeps its own copy of the scenario and only references to the devices, which live until
    // main returns.
    Yard yard(scenario, board, camera, cardReader, indicator);
    indicator.start();
    // With --quit-when-done, the application quits two seconds after the last truck has gone.
    if (parser.isSet(u"quit-when-done"_s))
        QObject::connect(&yard, &Yard::finished, &app,
                         [&app] { QTimer::singleShot(2000, &app, &QCoreApplication::quit); });
    if (parser.isSet(u"start-now"_s)) {
        yard.start();
    } else {
        logEvent(u"sim"_s, u"waiting for the program to ask the relay board"_s);
        // Connected once, so the trucks start at the program's first relay request and never
        // again.
        QObject::connect(&board, &SimRelayBoard::clientArrived, &yard, &Yard::start,
                         Qt::SingleShotConnection);
    }
    return app.exec();
}
