// weight-indicator: reads the weighing indicator the way the weighing station does and prints, for every
// received chunk, the live weight and whether it stands still. Installers use it to check a line.
//
//   weight-indicator --folder DIR [--model NAME] [--protocol NAME] [--port DEVICE] [--count N]
//   weight-indicator --protocols
//
// The line settings, frame parameters and protocol are those of the folder's selected model, or of the
// named one; --protocol reads with another protocol's decoder and --port another port. Every received
// chunk prints one line, the display after it: the newest frame's weight ("-" while no frame has held
// one: none yet, overload, underload, a status-only reply, a silent indicator), "stable" or "unstable",
// then "overload", "underload" and "net" when that frame says so, and a last "-" when the chunk completed
// no frame. Loads that pass while it runs go into the black box, as at the station. It stops after N
// lines, when the device goes away, or on an interrupt.

#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/indicator/Protocols.h"
#include "core/platform/AppContext.h"
#include "core/platform/Clock.h"
#include "core/platform/SerialLine.h"
#include "core/site/Site.h"
#include "core/weighing/IndicatorReader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void printProblem(const QString& text)
{
    std::fprintf(stderr, "weight-indicator: %s\n", qPrintable(text));
}

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

/** Ends the event loop on SIGINT or SIGTERM, so the port is closed properly. */
void quitOnInterrupt(QObject* owner)
{
    if (::pipe(signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

[[noreturn]] void fail(const QString& text)
{
    printProblem(text);
    std::exit(2);
}

struct Arguments
{
    QString folder;
    QString model;
    QString port;
    QString protocol;
    qint64 count = 0; // 0: no limit
};

Arguments parseArguments(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Reads the weighing indicator and prints one line for every received chunk: the weight the "
        "newest frame held (\"-\" for none), \"stable\" or \"unstable\", \"overload\", \"underload\" and "
        "\"net\" when it says so, and a last \"-\" when the chunk completed no frame."_s);
    parser.addHelpOption();
    parser.addOptions({
        {u"folder"_s, u"Program folder (Para.wdv, Pcomm.dll, Option.ini)."_s, u"dir"_s},
        {u"model"_s, u"Indicator model to use instead of the selected one."_s, u"name"_s},
        {u"port"_s, u"Port or device to read instead of the model's."_s, u"device"_s},
        {u"protocol"_s, u"Protocol to decode with instead of the model's."_s, u"name"_s},
        {u"protocols"_s, u"List the protocol names and stop."_s},
        {u"count"_s, u"Stop after this many lines (chunks)."_s, u"n"_s},
    });
    parser.process(app);
    if (parser.isSet(u"protocols"_s)) {
        for (const QString& name : Protocols::names())
            std::printf("%s\n", qPrintable(name));
        std::exit(0);
    }
    Arguments a;
    a.folder = parser.value(u"folder"_s);
    if (a.folder.isEmpty())
        fail(u"--folder is required"_s);
    a.model = parser.value(u"model"_s);
    a.port = parser.value(u"port"_s);
    a.protocol = parser.value(u"protocol"_s);
    if (parser.isSet(u"protocol"_s) && !Protocols::find(a.protocol))
        fail(u"unknown protocol %1 (weight-indicator --protocols lists them)"_s.arg(a.protocol));
    if (parser.isSet(u"count"_s)) {
        bool ok = false;
        a.count = parser.value(u"count"_s).toLongLong(&ok);
        if (!ok || a.count < 1)
            fail(u"--count wants a whole number of at least 1"_s);
    }
    return a;
}

void useModel(IndicatorReader& reader, DataModule& dm, const Arguments& a)
{
    if (a.model.isEmpty()) {
        if (!reader.LoadIndicatorSettings())
            std::exit(2);
    } else {
        const std::optional<IndicatorModel> model = IndicatorModels::find(dm.Parameters(), a.model);
        if (!model)
            fail(u"no indicator model named %1"_s.arg(a.model));
        reader.useModel(*model);
    }
    if (!a.protocol.isEmpty())
        reader.useProtocol(a.protocol);
    if (!a.port.isEmpty())
        reader.setPortName(a.port);
}

QByteArray lineOf(const IndicatorReader& reader, bool completedFrame)
{
    QByteArray line = reader.hasWeight() ? reader.liveWeightText().toUtf8() : QByteArray("-");
    line += reader.isStable() ? " stable" : " unstable";
    if (reader.hasReading()) {
        if (reader.isOverload())
            line += " overload";
        if (reader.isUnderload())
            line += " underload";
        if (reader.isNet())
            line += " net";
    }
    if (!completedFrame)
        line += " -";
    return line;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const Arguments args = parseArguments(app);

    DataModule dm(args.folder);
    if (Site::open(dm) != DataModule::OpenResult::Ok)
        fail(u"cannot open the program folder %1: %2"_s.arg(args.folder, dm.lastOpenError()));
    SystemClock clock;
    LoginState login{u"weight-indicator"_s, {}};
    IndicatorReader reader(makeSystemSerialLine(), dm, clock, login);
    QObject::connect(&reader, &IndicatorReader::problem, &app,
                     [](IndicatorReader::Problem, const QString& text) { printProblem(text); });
    try {
        useModel(reader, dm, args);
    } catch (const AppError& e) {
        fail(e.text());
    }
    if (!reader.OpenPort())
        return 2;

    qint64 chunks = 0;
    QObject::connect(&reader, &IndicatorReader::chunkHandled, &app, [&](bool parsed) {
        // One line per chunk, so that scripts can pair them; a chunk that completed no frame says so.
        if (args.count > 0 && chunks >= args.count)
            return;
        std::printf("%s\n", lineOf(reader, parsed).constData());
        std::fflush(stdout);
        if (++chunks == args.count) {
            reader.ClosePort();
            QCoreApplication::quit();
        }
    });
    QObject::connect(&reader.Comm1(), &SerialLine::deviceLost, &app, &QCoreApplication::quit);
    quitOnInterrupt(&app);
    const int result = app.exec();
    reader.ClosePort();
    return result;
}
