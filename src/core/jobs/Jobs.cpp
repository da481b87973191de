/*
 * Routes a parsed command line to the command for its job, passing only the fields that command
 * needs, and returns that command's exit code. The current date or time for backup and restore is
 * read here, so those commands receive it as a parameter. The lane job also receives the caller's
 * printer factory. The window is not handled here: Job::Window falls through and returns
 * WrongArgument, so the caller must open the window itself before calling this.
 */
#include "core/jobs/Jobs.h"

#include "core/jobs/BackupCommand.h"
#include "core/jobs/BlackBoxCommand.h"
#include "core/jobs/CommandJob.h"
#include "core/jobs/InitCommand.h"
#include "core/jobs/MigrateCommand.h"
#include "core/jobs/RestoreCommand.h"
#include "core/jobs/ServeCommand.h"
#include "core/jobs/TicketCommand.h"
#include "core/jobs/VerifyCommand.h"
#include "core/jobs/VersionCommand.h"

#include <QDateTime>
#include <QTextStream>

namespace Jobs {

int run(const Arguments& args, const LaneCommand::PrinterMaker& makePrinter, QTextStream& out,
        QTextStream& err)
{
    using Job = Arguments::Job;
    switch (args.job) {
    case Job::Init:
        return InitCommand::run(args.folder, args.port, args.database, out, err);
    case Job::Migrate:
        return MigrateCommand::run(args.folder, args.migrateTo, out, err);
    case Job::Backup:
        // Today's date chooses the month's backup file when no TARGET was given.
        return BackupCommand::run(args.folder, args.backupTarget, QDate::currentDate(), out, err);
    case Job::Restore:
        return RestoreCommand::run(args.folder, args.restoreBackup, QDateTime::currentDateTime(), out, err);
    case Job::Export:
        return runExportCommand(args.exportArgs, out, err);
    case Job::Summary:
        return runSummaryCommand(args.summaryArgs, out, err);
    case Job::Ticket:
        // The ticket job writes only a PDF file, so it receives no output stream.
        return TicketCommand::run(args.folder, args.ticket, args.pdf, args.ticketTemplate, err);
    case Job::Verify:
        return VerifyCommand::verify(args.folder, args.from, args.to, args.verifyKey, out, err);
    case Job::VerifyTicket:
        return VerifyCommand::verifyTicket(args.folder, args.verifyTicket, args.verifyKey, out, err);
    case Job::Version:
        return VersionCommand::run(out);
    case Job::Serve:
        return ServeCommand::serve(args.folder, args.listen, out, err);
    case Job::ApiToken:
        return ServeCommand::newToken(args.folder, args.apiTokenUser, args.readOnly, out, err);
    case Job::BlackBox:
        return BlackBoxCommand::run(args.folder, args.seconds, out, err);
    case Job::Lane:
        return LaneCommand::run(args.folder, args.seconds, makePrinter, out, err);
    case Job::Window:
        break;
    }
    // Reached only for Job::Window, since every other enumerator returns inside the switch.
    return CommandJob::WrongArgument; // the window is no job of this dispatch
}

} // namespace Jobs
