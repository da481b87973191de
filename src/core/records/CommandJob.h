#pragma once

#include <QString>
#include <functional>

class DataModule;
class QTextStream;

/** What the command-line jobs of the records share: exit codes, refusals and the folder they open. */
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
 * Runs a job and returns its exit code: a Refusal or an AppError is written to `err` as "weight: …"
 * and ends the job with the refusal's code (Failed for an AppError).
 */
int run(const std::function<int()>& job, QTextStream& err);

} // namespace CommandJob
