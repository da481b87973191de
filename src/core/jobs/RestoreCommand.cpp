/*
 * Restores a backup without a window. It makes the folder path absolute, removes leftover work
 * files, checks that the backup is a file, and lets RestoreJob::restore do the work. It then
 * prints the safety copy's path and the record count, tab-separated. Errors thrown inside become
 * CommandJob::run's message on `err` and its exit code.
 */
#include "core/jobs/RestoreCommand.h"

#include "core/jobs/CommandJob.h"
#include "core/maintenance/Maintenance.h"
#include "core/platform/AppError.h"
#include "core/site/RestoreJob.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace RestoreCommand {

int run(const QString& folder, const QString& backup, const QDateTime& now, QTextStream& out,
        QTextStream& err)
{
    return CommandJob::run(
        [&] {
            const QString absolute = QDir(folder).absolutePath();
            // Leftovers are removed before the backup is checked, so even a refused restore leaves
            // the folder cleared of them.
            Maintenance::removeLeftovers(absolute);
            if (!QFileInfo(backup).isFile())
                throw FileError(u"备份文件 %1 不存在"_s.arg(QDir::toNativeSeparators(backup)));
            const RestoreJob::Restored restored =
                RestoreJob::restore(absolute, QFileInfo(backup).absoluteFilePath(), now);
            out << QDir::toNativeSeparators(restored.previous) << u'\t' << restored.records << Qt::endl;
            return 0;
        },
        err);
}

} // namespace RestoreCommand
