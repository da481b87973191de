#pragma once

#include "core/data/DataModule.h"
#include "core/data/DatabaseSettings.h"
#include "core/platform/AppContext.h"
#include "core/platform/Clock.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class IndicatorReader;
class QTextStream;

/** What the command-line jobs share: exit codes, refusals, the folder they open and its indicator. */

namespace CommandJob {

constexpr int Failed = 1;
constexpr int WrongArgument = 2;

/** A job's refusal: its exit code and the message for standard error. */
struct Refusal
{
    int code;
    QString text;
};

/** Opens the job's program folder; throws Refusal (Failed) naming the folder and the cause. */
void openFolder(DataModule& dm, const QString& folder,
                DataModule::OpenMode mode = DataModule::OpenMode::Existing);
/**
 * A database server's address as typed (postgresql://USER@HOST:PORT/NAME); nullopt when empty. Throws
 * Refusal (WrongArgument) with the cause when it is not such an address.
 */
std::optional<DatabaseSettings> serverAddress(const QString& url);
/**
 * Opens the selected indicator of a headless job; throws Refusal (Failed) with the reader's cause. A
 * black-box row that cannot be written later is reported on `err` and the job goes on.
 */
void openIndicator(IndicatorReader& reader, QTextStream& err);

/**
 * The folder and the selected indicator of a headless job that reads the scale (the black box, the
 * lane), with `operatorName` on duty. Throws Refusal (Failed) when the folder or the indicator cannot be
 * opened; a black-box row that cannot be written later is reported on `err` and the job goes on.
 */
struct HeadlessScale
{
    HeadlessScale(const QString& folder, const QString& operatorName, QTextStream& err);
    ~HeadlessScale();

    DataModule dm;
    SystemClock clock;
    LoginState login;
    std::unique_ptr<IndicatorReader> reader;
};

/**
 * Runs the event loop until SIGTERM, SIGINT or SIGHUP, or for `seconds` when that is above 0: the
 * headless jobs that keep running.
 */
void runUntilStopped(double seconds);

/**
 * Runs a job and returns its exit code: a Refusal or an AppError is written to `err` as "weight: …"
 * and ends the job with the refusal's code (Failed for an AppError).
 */
int run(const std::function<int()>& job, QTextStream& err);

} // namespace CommandJob
