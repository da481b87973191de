#pragma once

#include <QString>
#include <functional>

class DataModule;
class QTextStream;

/** What the command-line jobs of the records share: exit codes, refusals and the folder they open. */
class IndicatorReader;
class QTextStream;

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
void openFolder(DataModule& dm, const QString& folder);
/**
 * Opens the selected indicator of a headless job; throws Refusal (Failed) with the reader's cause. A
 * black-box row that cannot be written later is reported on `err` and the job goes on.
 */
void openIndicator(IndicatorReader& reader, QTextStream& err);

/**
 * Runs a job and returns its exit code: a Refusal or an AppError is written to `err` as "weight: …"
 * and ends the job with the refusal's code (Failed for an AppError).
 */
int run(const std::function<int()>& job, QTextStream& err);

} // namespace CommandJob
