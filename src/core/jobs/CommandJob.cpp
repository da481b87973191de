/*
 * Shared plumbing for the command-line jobs. Failures are thrown as Refusal with an exit code, and
 * run turns each Refusal or AppError into a "weight: …" line on err and that code. openFolder,
 * serverAddress and openIndicator convert their own failures into Refusal. HeadlessScale opens the
 * folder before building and opening the indicator reader on it. runUntilStopped then keeps the
 * event loop going for jobs that run until a signal or a timeout.
 */
#include "core/jobs/CommandJob.h"

#include "core/data/DataModule.h"
#include "core/platform/AppError.h"
#include "core/platform/SerialLine.h"
#include "core/platform/TerminationSignals.h"
#include "core/site/Site.h"
#include "core/weighing/IndicatorReader.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace CommandJob {

void openFolder(DataModule& dm, const QString& folder, DataModule::OpenMode mode)
{
    // An empty problem text means the folder opened.
    if (const QString problem = Site::openOrExplain(dm, folder, mode); !problem.isEmpty())
        throw Refusal{Failed, problem};
}

std::optional<DatabaseSettings> serverAddress(const QString& url)
{
    // An empty URL means no server was asked for, which is not an error.
    if (url.isEmpty())
        return std::nullopt;
    QString problem;
    const auto settings = DatabaseSettings::fromUrl(url, &problem);
    if (!settings)
        throw Refusal{WrongArgument, problem};
    return settings;
}

// dm is built from the folder but opened only in the body. The reader is created after openFolder
// succeeds because it works on dm, clock and login.
HeadlessScale::HeadlessScale(const QString& folder, const QString& operatorName, QTextStream& err)
    : dm(folder), login{operatorName, {}}
{
    openFolder(dm, folder);
    reader = std::make_unique<IndicatorReader>(makeSystemSerialLine(), dm, clock, login);
    openIndicator(*reader, err);
}

HeadlessScale::~HeadlessScale() = default;

void runUntilStopped(double seconds)
{
    TerminationSignals endRequests;
    QObject::connect(&endRequests, &TerminationSignals::received, [] { QCoreApplication::quit(); });
    if (seconds > 0)
        QTimer::singleShot(int(std::min(seconds * 1000, 2e9)), [] { QCoreApplication::quit(); });
    // Blocks until either of the quit lambdas runs.
    QCoreApplication::exec();
}

int run(const std::function<int()>& job, QTextStream& err)
{
    try {
        // Any exception other than Refusal or AppError propagates to the caller.
        return job();
    } catch (const Refusal& refusal) {
        err << u"weight: "_s << refusal.text << Qt::endl;
        return refusal.code;
    } catch (const AppError& e) {
        err << u"weight: "_s << e.text() << Qt::endl;
        // An AppError has no code of its own, so it always ends with Failed (1).
        return Failed;
    }
}

void openIndicator(IndicatorReader& reader, QTextStream& err)
{
    // Shared ownership because the lambda stays connected after this function returns, and must
    // still have a valid string.
    auto refusal = std::make_shared<QString>();
    QObject::connect(&reader, &IndicatorReader::problem,
                     [&err, refusal](IndicatorReader::Problem kind, const QString& text) {
                         // A black-box write failure is reported at once and never becomes the
                         // refusal; every other problem only replaces the stored text.
                         if (kind == IndicatorReader::Problem::BlackBoxFailed)
                             err << u"weight: "_s << text << Qt::endl;
                         else
                             *refusal = text;
                     });
    // The refusal's text is the last non-black-box problem the reader emitted before the failed
    // step.
    if (!reader.LoadIndicatorSettings() || !reader.OpenPort())
        throw Refusal{Failed, *refusal};
}

} // namespace CommandJob
