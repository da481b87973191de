/*
 * Runs the --backup job inside CommandJob::run, so a Refusal or AppError from
 * Maintenance::backupFolder becomes "weight: …" on err and a nonzero code. On success it prints
 * the copy's native path and its record count, separated by a tab.
 */
#include "core/jobs/BackupCommand.h"

#include "core/jobs/CommandJob.h"
#include "core/maintenance/Maintenance.h"

#include <QDir>
#include <QTextStream>

namespace BackupCommand {

int run(const QString& folder, const QString& target, const QDate& today, QTextStream& out, QTextStream& err)
{
    return CommandJob::run(
        [&] {
            const DatabaseCopy::Copied copied = Maintenance::backupFolder(folder, target, today);
            out << QDir::toNativeSeparators(copied.target) << u'\t' << copied.records << Qt::endl;
            return 0;
        },
        err);
}

} // namespace BackupCommand
