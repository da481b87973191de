/*
 * Turns the command line into an Arguments value, or ends the process with a usage message. The
 * window system's options are stripped first. A QCommandLineParser then reads the rest against the
 * options declared in Options. --help prints the usage text and exits with 0. Otherwise jobOf
 * picks one job by a fixed priority and checkCombinations rejects options that do not fit
 * together. The values are then copied into the result: --init returns early with only its folder,
 * port and database, while every other job gets a folder and all remaining values, whether or not
 * that job uses them.
 */
#include "core/jobs/Arguments.h"

#include "core/site/ProgramFolderSetup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace {

/**
 * The options the window system takes for itself (as in `weight -platform offscreen`); the GUI
 * application removes them before the program's own options are read, this reading does it itself.
 */
QStringList withoutWindowSystemOptions(QStringList arguments)
{
    // These options consume the next argument as their value, so the pair is removed. Example:
    // ["weight", "-platform", "offscreen", "--verify"] becomes ["weight", "--verify"].
    static const QStringList withValue{u"platform"_s,        u"platformpluginpath"_s,
                                       u"platformtheme"_s,   u"plugin"_s,
                                       u"display"_s,         u"geometry"_s,
                                       u"qwindowgeometry"_s, u"qwindowtitle"_s,
                                       u"qwindowicon"_s,     u"style"_s,
                                       u"stylesheet"_s,      u"session"_s};
    // These options take no value, so only the option itself is removed.
    static const QStringList flags{u"reverse"_s, u"widgetcount"_s, u"nograb"_s, u"dograb"_s};
    // Index 0 is the program name and is kept. The index advances only when nothing was removed,
    // because a removal shifts the next argument into position i.
    for (qsizetype i = 1; i < arguments.size();) {
        QString name = arguments.at(i);
        // Everything after "--" is positional, so a later "-style" there is left alone.
        if (name == u"--"_s)
            break;
        // Strips one or two leading dashes, so "-platform" and "--platform" both match the lists.
        name.remove(QRegularExpression(u"^--?"_s));
        // The check on the original text keeps a bare word such as "style" (for example a TARGET)
        // from being removed. The bound check leaves a trailing "-platform" with no value in
        // place, where the parser then rejects it as unknown.
        if (withValue.contains(name) && arguments.at(i).startsWith(u'-') && i + 1 < arguments.size())
            arguments.remove(i, 2);
        else if (flags.contains(name) && arguments.at(i).startsWith(u'-'))
            arguments.remove(i);
        else
            ++i;
    }
    // The list was taken by value, so the caller's list is unchanged.
    return arguments;
}

/** Every option of the program, with the jobs each belongs to in its description. */
struct Options
{
    // The folder to create is the value of --init itself, not of --folder.
    QCommandLineOption init{u"init"_s, u"Create a new program folder DIR and exit."_s, u"DIR"_s};
    QCommandLineOption folder{u"folder"_s, u"Run on the program folder DIR (every job but --init)."_s,
                              u"DIR"_s};
    QCommandLineOption port{u"port"_s, u"With --init: serial port of the selected indicator model."_s,
                            u"DEVICE"_s};
    QCommandLineOption database{
        u"database"_s,
        u"With --init: keep the data on a PostgreSQL server, "
        "postgresql://USER@HOST:PORT/NAME (the password from ~/.pgpass or PGPASSWORD)."_s,
        u"URL"_s};
    QCommandLineOption migrateTo{u"migrate-to"_s,
                                 u"Copy the folder's SQLite data into the empty PostgreSQL database at URL, "
                                 "point the folder at it and exit."_s,
                                 u"URL"_s};
    // --backup takes no value; its target comes from the positional TARGET argument.
    QCommandLineOption backup{u"backup"_s, u"Make the checked copy of the weighing database at TARGET "
                                           "(default: the month's file under backup/) and exit."_s};
    QCommandLineOption restore{
        u"restore"_s,
        u"Put the backup file BACKUP in place of the weighing database, after a safety "
        "copy of it; prints the safety copy and the record count and exits."_s,
        u"BACKUP"_s};
    QCommandLineOption exportTo{u"export"_s,
                                u"Write the records found by the conditions to OUT (.xlsx, .csv, .htm, .rtf, "
                                ".txt) and exit."_s,
                                u"OUT"_s};
    QCommandLineOption summary{
        u"summary"_s,
        u"Write the summary of the range grouped by --group to OUT (.xlsx, .csv, .pdf) "
        "and exit."_s,
        u"OUT"_s};
    QCommandLineOption group{u"group"_s, u"With --summary: FIELD[,FIELD…], as a combination."_s, u"FIELDS"_s};
    QCommandLineOption from{
        u"from"_s, u"With --export, --summary or --verify: start of the range, yyyy-MM-dd HH:mm:ss."_s,
        u"T"_s};
    QCommandLineOption to{
        u"to"_s, u"With --export, --summary or --verify: end of the range, yyyy-MM-dd HH:mm:ss."_s, u"T"_s};
    // The default value makes parser.value return 毛重时间 when --time is absent, while isSet stays
    // false.
    QCommandLineOption time{u"time"_s, u"With --export or --summary: 皮重时间 or 毛重时间 (default)."_s,
                            u"COLUMN"_s, u"毛重时间"_s};
    // --field may repeat; parse reads all occurrences with values(), not value().
    QCommandLineOption field{u"field"_s, u"With --export: NAME=V1,V2 (repeatable)."_s, u"NAME=VALUES"_s};
    QCommandLineOption anyField{u"or"_s, u"With --export: a record matches any field condition."_s};
    QCommandLineOption ticket{u"ticket"_s, u"Write record N's ticket as a PDF file (with --pdf) and exit."_s,
                              u"N"_s};
    QCommandLineOption pdf{u"pdf"_s, u"With --ticket: the PDF file to write."_s, u"OUT"_s};
    QCommandLineOption ticketTemplate{
        u"template"_s,
        u"With --ticket: a catalogue template name or a template file (default: the default ticket)."_s,
        u"NAME|PATH"_s};
    QCommandLineOption verify{u"verify"_s,
                              u"Verify the weighing journal and the records (--from/--to limit the "
                              "findings) and exit: 0 clean, 1 findings."_s};
    QCommandLineOption verifyTicket{u"verify-ticket"_s,
                                    u"Check a ticket's QR text and exit: 0 valid, 1 invalid."_s, u"TEXT"_s};
    QCommandLineOption key{u"key"_s,
                           u"With --verify or --verify-ticket: trust only the site key with this fingerprint "
                           "(16 hex digits) instead of the folder's Journal.pub."_s,
                           u"FINGERPRINT"_s};
    QCommandLineOption version{u"version"_s, u"Print the version and the SHA-256 of this program."_s};
    QCommandLineOption blackBox{
        u"black-box"_s,
        u"Record every load with its curve and cheat flags, one line per load, until SIGTERM."_s};
    QCommandLineOption lane{
        u"lane"_s, u"Run the unattended lane without a window, one line per vehicle, until SIGTERM."_s};
    QCommandLineOption forSeconds{u"for"_s, u"With --black-box or --lane: stop after SECONDS."_s,
                                  u"SECONDS"_s};
    QCommandLineOption serve{u"serve"_s, u"Serve the HTTP API without a window until SIGTERM."_s};
    QCommandLineOption listen{u"listen"_s,
                              u"With --serve: the address and port, ADDR:PORT "
                              "(default [Api] Listen, else 127.0.0.1:8600)."_s,
                              u"ADDR:PORT"_s};
    QCommandLineOption apiToken{u"api-token"_s, u"Print a new API token for USER and exit."_s, u"USER"_s};
    QCommandLineOption readOnly{u"read-only"_s, u"With --api-token: the token may only read."_s};
    QCommandLineOption openWindow{
        u"open"_s,
        u"With the window: open the window of this menu item (such as 无人值守监控) once logged in."_s,
        u"ITEM"_s};

    // An option reaches the command line only if it is listed here.
    void addTo(QCommandLineParser& parser) const
    {
        parser.addOptions({init,    folder,       port,     database, migrateTo,  backup,
                           restore, exportTo,     summary,  group,    from,       to,
                           time,    field,        anyField, ticket,   pdf,        ticketTemplate,
                           verify,  verifyTicket, version,  blackBox, lane,       forSeconds,
                           serve,   listen,       apiToken, readOnly, openWindow, key});
    }
};

/** A mistake on the command line: the cause and the usage text on standard error, exit code 2. */
[[noreturn]] void usageError(const QCommandLineParser& parser, const QString& cause)
{
    // The cause is followed by a blank line and then the full usage text.
    QTextStream(stderr) << u"weight: "_s << cause << Qt::endl << Qt::endl << parser.helpText();
    // Exit code 2 is the same value as CommandJob::WrongArgument used by the jobs.
    std::exit(2);
}

/** The job the options ask for; where several are given, the first of this order. */
Arguments::Job jobOf(const QCommandLineParser& parser, const Options& o)
{
    using Job = Arguments::Job;
    // The earliest entry wins. Example: --export and --verify together give Verify, and --lane
    // with --black-box gives Lane. --folder, --from and the other modifiers never select a job.
    const QList<std::pair<const QCommandLineOption*, Job>> order{
        {&o.lane, Job::Lane},         {&o.blackBox, Job::BlackBox}, {&o.init, Job::Init},
        {&o.version, Job::Version},   {&o.verify, Job::Verify},     {&o.verifyTicket, Job::VerifyTicket},
        {&o.apiToken, Job::ApiToken}, {&o.backup, Job::Backup},     {&o.restore, Job::Restore},
        {&o.exportTo, Job::Export},   {&o.migrateTo, Job::Migrate}, {&o.serve, Job::Serve},
        {&o.summary, Job::Summary},   {&o.ticket, Job::Ticket}};
    for (const auto& [option, job] : order)
        if (parser.isSet(*option))
            return job;
    // No job option at all means the program opens its window.
    return Job::Window;
}

// Checks options that depend on other options. It runs after the job is known because the
// positional rule depends on the job.
void checkCombinations(const QCommandLineParser& parser, const Options& o, Arguments::Job job)
{
    // Only --backup takes a positional argument, and at most one. "--backup a b" reports 'b' (the
    // last one). This check also applies to --init.
    if (!parser.positionalArguments().isEmpty() &&
        (job != Arguments::Job::Backup || parser.positionalArguments().size() > 1))
        usageError(parser, u"Unexpected argument '%1'."_s.arg(parser.positionalArguments().constLast()));
    // --init skips the remaining checks, so for example --init DIR --listen X is accepted without
    // --serve.
    if (job == Arguments::Job::Init)
        return;
    if (parser.isSet(o.ticket) && !parser.isSet(o.pdf))
        usageError(parser, u"--ticket needs --pdf OUT"_s);
    if (parser.isSet(o.readOnly) && !parser.isSet(o.apiToken))
        usageError(parser, u"--read-only needs --api-token USER"_s);
    if (parser.isSet(o.listen) && !parser.isSet(o.serve))
        usageError(parser, u"--listen needs --serve"_s);
}

/** --for of the headless recorders: seconds, 0 (until told to stop) when not given. */
double secondsOf(const QCommandLineParser& parser, const Options& o, const QString& job)
{
    // ok starts true so that an absent --for counts as a valid 0.
    bool ok = true;
    const double seconds = parser.isSet(o.forSeconds) ? parser.value(o.forSeconds).toDouble(&ok) : 0;
    // Unlike other jobs, the recorders do not fall back to the default folder; --folder must be
    // given.
    if (!parser.isSet(o.folder) || !ok || seconds < 0)
        usageError(parser, u"%1 needs --folder DIR and a number of seconds for --for"_s.arg(job));
    return seconds;
}

} // namespace

// Maps the job to how much of the application it needs. Only Window needs windows; jobs not listed
// as Painting get a console-only application.
Arguments::Needs Arguments::needs() const
{
    switch (job) {
    case Job::Window:
        return Needs::Window;
    // Tickets and summaries are painted; the API and the lane write tickets.
    case Job::Ticket:
    case Job::Summary:
    case Job::Serve:
    case Job::Lane:
        return Needs::Painting;
    default:
        return Needs::Console;
    }
}

// Any error ends the process from inside this function through usageError or the help exit, so a
// returned value has already passed every check.
Arguments Arguments::parse(const QStringList& arguments, const QString& applicationFolder)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"汽车衡称重管理系统"_s);
    parser.addHelpOption();
    const Options o;
    o.addTo(parser);
    // Declares TARGET for the usage text only; checkCombinations enforces where it is allowed.
    parser.addPositionalArgument(u"TARGET"_s, u"With --backup: the backup file."_s, u"[TARGET]"_s);
    // parse() is used instead of process(), so errors go through usageError with code 2 and the
    // usage text.
    if (!parser.parse(withoutWindowSystemOptions(arguments)))
        usageError(parser, parser.errorText());
    // Help is honoured only when the rest of the command line parsed without error.
    if (parser.isSet(u"help"_s) || parser.isSet(u"help-all"_s)) {
        QTextStream(stdout) << parser.helpText();
        std::exit(0);
    }
    Arguments args;
    // The job must be known before checkCombinations, whose checks depend on it.
    args.job = jobOf(parser, o);
    checkCombinations(parser, o, args.job);
    // --open is kept for every job, including --init.
    args.openWindow = parser.value(o.openWindow);
    // --init returns here, so defaultFolder, seconds and the other fields keep their defaults.
    if (args.job == Job::Init) {
        args.folder = parser.value(o.init);
        args.port = parser.value(o.port);
        args.database = parser.value(o.database);
        return args;
    }
    // --for is read only for the two recorders; secondsOf may exit with code 2.
    if (args.job == Job::Lane)
        args.seconds = secondsOf(parser, o, u"--lane"_s);
    else if (args.job == Job::BlackBox)
        args.seconds = secondsOf(parser, o, u"--black-box"_s);
    // Set when --folder is absent, in which case the folder comes from ProgramFolderSetup below.
    args.defaultFolder = !parser.isSet(o.folder);
    // The default folder is derived from the executable's folder and the user's home directory.
    args.folder = parser.isSet(o.folder)
                      ? parser.value(o.folder)
                      : ProgramFolderSetup::defaultFolder(applicationFolder, QDir::homePath());
    args.migrateTo = parser.value(o.migrateTo);
    // value(0) yields an empty string when there is no TARGET, which BackupCommand takes as the
    // month's file.
    args.backupTarget = parser.positionalArguments().value(0);
    args.restoreBackup = parser.value(o.restore);
    // Both export and summary copies are filled for every job; they share --from, --to and --time
    // with each other.
    args.exportArgs = {
        args.folder,          parser.value(o.exportTo), parser.value(o.from),    parser.value(o.to),
        parser.value(o.time), parser.values(o.field),   parser.isSet(o.anyField)};
    args.summaryArgs = {args.folder,        parser.value(o.summary), parser.value(o.from),
                        parser.value(o.to), parser.value(o.group),   parser.value(o.time)};
    args.ticket = parser.value(o.ticket);
    args.pdf = parser.value(o.pdf);
    args.ticketTemplate = parser.value(o.ticketTemplate);
    args.verifyTicket = parser.value(o.verifyTicket);
    args.verifyKey = parser.value(o.key);
    // --from and --to are also kept on their own for --verify.
    args.from = parser.value(o.from);
    args.to = parser.value(o.to);
    args.listen = parser.value(o.listen);
    args.apiTokenUser = parser.value(o.apiToken);
    args.readOnly = parser.isSet(o.readOnly);
    return args;
}
