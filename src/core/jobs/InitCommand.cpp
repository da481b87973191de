/*
 * Implements --init inside CommandJob::run. A malformed --database address is refused with code 2
 * before the folder is created, and a creation problem is refused with code 1. On success it
 * prints the folder's absolute path and, when one exists, the site key fingerprint.
 */
#include "core/jobs/InitCommand.h"

#include "core/jobs/CommandJob.h"
#include "core/journal/Journal.h"
#include "core/site/ProgramFolderSetup.h"

#include <QDir>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace InitCommand {

int run(const QString& folder, const QString& port, const QString& database, QTextStream& out,
        QTextStream& err)
{
    return CommandJob::run(
        [&] {
            const auto problem =
                ProgramFolderSetup::create(folder, {port, CommandJob::serverAddress(database)});
            if (problem)
                throw CommandJob::Refusal{CommandJob::Failed, *problem};
            out << u"程序目录已建立："_s << QDir(folder).absolutePath() << Qt::endl;
            // Written down apart from the folder, it lets anyone verify the journal later.
            if (const QString fingerprint = Journal::anchoredFingerprint(folder); !fingerprint.isEmpty())
                out << u"站点密钥指纹："_s << fingerprint << Qt::endl;
            return 0;
        },
        err);
}

} // namespace InitCommand
