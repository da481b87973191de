#pragma once

#include "core/jobs/ExportCommand.h"
#include "core/jobs/SummaryCommand.h"

#include <QString>
#include <QStringList>

/** The command line of `weight`: which job, on which folder, with which options. */
struct Arguments
{
    enum class Job {
        Window,
        Init,
        Migrate,
        Backup,
        Restore,
        Export,
        Summary,
        Ticket,
        Verify,
        VerifyTicket,
        Version,
        Serve,
        ApiToken,
        BlackBox,
        Lane
    };
    /** What a job needs of the application: nothing of a display, fonts and painting, or windows. */
    enum class Needs { Console, Painting, Window };

    Job job = Job::Window;
    QString folder;
    /** No --folder: an installed program then makes the user's folder at its first start. */
    bool defaultFolder = false;
    // --init
    QString port;
    QString database;
    // --migrate-to
    QString migrateTo;
    // --backup, --restore
    QString backupTarget;
    QString restoreBackup;
    ExportCommandArguments exportArgs;
    SummaryCommandArguments summaryArgs;
    // --ticket
    QString ticket;
    QString pdf;
    QString ticketTemplate;
    // --verify, --verify-ticket
    QString from;
    QString to;
    QString verifyTicket;
    /** --key: the fingerprint the verification trusts. */
    QString verifyKey;
    // --serve, --api-token
    QString listen;
    QString apiTokenUser;
    bool readOnly = false;
    // --black-box, --lane
    double seconds = 0;
    /** --open: the menu item whose window opens once the operator has logged in. */
    QString openWindow;

    Needs needs() const;

    /**
     * Reads the command line (the program's name first; the window system's own options, as in
     * `weight -platform offscreen`, are passed over). A mistake prints the cause and the usage text to
     * standard error and exits with code 2; --help prints the usage text and exits with 0.
     * `applicationFolder` is the executable's folder, the default program folder.
     */
    static Arguments parse(const QStringList& arguments, const QString& applicationFolder);
};
