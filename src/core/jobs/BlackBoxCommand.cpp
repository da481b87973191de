#include "core/jobs/BlackBoxCommand.h"

#include "core/curves/Detectors.h"
#include "core/data/DataModule.h"
#include "core/platform/AppContext.h"
#include "core/platform/Clock.h"
#include "core/platform/SerialLine.h"
#include "core/jobs/CommandJob.h"
#include "core/weighing/IndicatorReader.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace BlackBoxCommand {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int)
{
    stopRequested = 1;
}

QString lineOf(const RecordedLoad& load)
{
    const QString flags = Detectors::flagText(load.findings);
    return load.leftAt.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u'\t' + QString::number(load.peak) + u'\t' +
           QString::number(load.readings) + u'\t' + (flags.isEmpty() ? u"-"_s : flags);
}

} // namespace

int run(const QString& folder, double seconds, QTextStream& out, QTextStream& err)
{
    return CommandJob::run(
        [&] {
            DataModule dm(folder);
            CommandJob::openFolder(dm, folder);
            SystemClock clock;
            // Nobody is on duty at a cabinet PC; the rows say so as the station does after log-off.
            const LoginState login{u"无"_s, {}};
            IndicatorReader reader(makeSystemSerialLine(), dm, clock, login);
            CommandJob::openIndicator(reader, err);
            QObject::connect(&reader, &IndicatorReader::loadRecorded,
                             [&](const RecordedLoad& load) { out << lineOf(load) << Qt::endl; });

            stopRequested = 0;
            std::signal(SIGTERM, requestStop);
            std::signal(SIGINT, requestStop);
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [] {
                if (stopRequested)
                    QCoreApplication::quit();
            });
            watch.start(100);
            if (seconds > 0)
                QTimer::singleShot(int(std::min(seconds * 1000, 2e9)), [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
            std::signal(SIGTERM, SIG_DFL);
            std::signal(SIGINT, SIG_DFL);
            return 0;
        },
        err);
}

} // namespace BlackBoxCommand
