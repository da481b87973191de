// The program `weight`: runs the weighing-management program on a program folder, or makes a new one.
#include "core/api/ApiService.h"
#include "core/api/LiveReadings.h"
#include "core/app/StartUp.h"
#include "core/curves/BlackBoxJob.h"
#include "core/lane/LaneJob.h"
#include "core/data/DataModule.h"
#include "core/data/ProgramFolderSetup.h"
#include "core/data/ServerMigration.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalCommands.h"
#include "core/journal/SoftwareIdentity.h"
#include "core/maintenance/Maintenance.h"
#include "core/maintenance/RestoreJob.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Clock.h"
#include "core/platform/LibreOfficeSpreadsheet.h"
#include "core/platform/TerminationSignals.h"
#include "core/push/WebhookSender.h"
#include "core/records/ExportCommand.h"
#include "core/records/SummaryCommand.h"
#include "core/records/UniversalTicket.h"
#include "core/reports/ReportRenderer.h"
#include "core/reports/Tickets.h"
#include "gui/app/MainWindow.h"
#include "gui/platform/DesktopShell.h"
#include "gui/platform/QtPrompter.h"
#include "gui/platform/QtSound.h"
#include "gui/platform/QtTranslations.h"
#include "gui/reports/QuickTicketPrinter.h"
#include "gui/weighing/video/CameraCard.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<DatabaseSettings> serverOrExit(const QString& url)
{
    if (url.isEmpty())
        return std::nullopt;
    QString problem;
    const auto settings = DatabaseSettings::fromUrl(url, &problem);
    if (!settings) {
        QTextStream(stderr) << u"weight: "_s << problem << Qt::endl;
        std::exit(2);
    }
    return settings;
}

int initFolder(const QString& folder, const QString& port, const QString& database)
{
    QTextStream err(stderr);
    const auto problem = ProgramFolderSetup::create(folder, {port, serverOrExit(database)});
    if (problem) {
        err << u"weight: "_s << *problem << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << u"程序目录已建立："_s << QDir(folder).absolutePath() << Qt::endl;
    return 0;
}

/**
 * An installed program started without a folder (from the desktop) runs on the user's own folder: the
 * first start makes it. A folder given without a database is left to the start-up check, which names
 * what is missing.
 */
bool makeUsersFolder(const QString& folder, bool defaultFolder, Prompter& prompter)
{
    const bool usersFolder = defaultFolder && QDir(folder) == QDir(QDir::home().filePath(u"weight"_s));
    if (!usersFolder || QFileInfo::exists(folder + u"/Pcomm.dll"_s))
        return true;
    if (const auto problem = ProgramFolderSetup::create(folder)) {
        prompter.error(*problem);
        return false;
    }
    prompter.information(
        u"已建立程序目录：%1\n首次登录用户名 admin，密码 admin。"_s.arg(QDir::toNativeSeparators(folder)),
        u"提示"_s);
    return true;
}

/** weight --folder DIR --migrate-to postgresql://…: prints every table with its number of rows. */
int migrateFolder(const QString& folder, const QString& url)
{
    const std::optional<DatabaseSettings> target = serverOrExit(url);
    QTextStream out(stdout), err(stderr);
    try {
        for (const ServerMigration::TableCount& count : ServerMigration::migrate(folder, *target))
            out << count.table << u'\t' << count.rows << Qt::endl;
    } catch (const AppError& e) {
        err << u"weight: "_s << e.text() << Qt::endl;
        return 1;
    }
    out << u"程序目录已改用数据库服务器："_s << target->describe() << Qt::endl;
    return 0;
}

void warnWithoutChineseFont(Prompter& prompter)
{
    if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        prompter.warning(
            u"系统中没有安装中文字体，界面文字将无法正常显示。请安装中文字体（例如文泉驿正黑）。"_s,
            u"提示"_s);
}

/** The journal records which software starts; without the site key it says so at once. */
void announceStart(DataModule& dm, Prompter& prompter)
{
    if (!dm.journal().hasKey()) {
        prompter.warning(dm.journal().keyProblem(), u"提示"_s);
        return;
    }
    try {
        dm.journal().note(dm.weightdatabase(), Journal::Started, QString(), SoftwareIdentity::describe());
    } catch (const AppError& e) {
        prompter.warning(e.text(), u"提示"_s);
    }
}

struct Arguments
{
    bool init = false;
    bool backup = false;
    QString backupTarget;
    QString restoreBackup;
    QString folder;
    /** No --folder: an installed program then makes the user's folder at its first start. */
    bool defaultFolder = false;
    QString port;
    QString database;
    QString migrateTo;
    bool exportRecords = false;
    ExportCommandArguments exportArgs;
    bool summary = false;
    SummaryCommandArguments summaryArgs;
    QString ticket;
    QString pdf;
    QString ticketTemplate;
    // The journal's jobs.
    bool verify = false;
    QString verifyTicket;
    bool version = false;
    QString from;
    QString to;
    // The HTTP API's jobs.
    bool serve = false;
    QString listen;
    bool apiTokenJob = false;
    QString apiTokenUser;
    bool readOnly = false;
    /** --open: the menu item whose window opens once the operator has logged in. */
    QString openWindow;
};

/** weight --folder DIR --ticket N --pdf OUT [--template NAME|PATH]: one record's ticket as a PDF file. */
int ticketToPdf(const Arguments& args)
{
    QTextStream err(stderr);
    DataModule dm(args.folder);
    if (dm.open() != DataModule::OpenResult::Ok) {
        err << u"weight: "_s << dm.lastOpenError() << Qt::endl;
        return 1;
    }
    try {
        const QString file = args.ticketTemplate.isEmpty()
                                 ? Tickets::defaultTicketPath(dm)
                                 : Tickets::resolveTemplate(dm, args.ticketTemplate);
        const Tickets::Prepared ticket = Tickets::prepare(dm, args.ticket, file);
        if (!ticket.report) {
            err << u"weight: "_s << ticket.problem << Qt::endl;
            return 1;
        }
        for (const QString& warning : ticket.report->warnings)
            err << u"weight: "_s << warning << Qt::endl;
        if (const auto problem = ReportRenderer::writePdf(*ticket.report, args.pdf)) {
            err << u"weight: "_s << *problem << Qt::endl;
            return 1;
        }
    } catch (const AppError& e) {
        err << u"weight: "_s << e.text() << Qt::endl;
        return 1;
    }
    return 0;
}

/**
 * The options the window system takes for itself (as in `weight -platform offscreen`); the GUI
 * application removes them before the program's own options are read, the first check does it here.
 */
QStringList withoutWindowSystemOptions(QStringList arguments)
{
    static const QStringList withValue{u"platform"_s,        u"platformpluginpath"_s,
                                       u"platformtheme"_s,   u"plugin"_s,
                                       u"display"_s,         u"geometry"_s,
                                       u"qwindowgeometry"_s, u"qwindowtitle"_s,
                                       u"qwindowicon"_s,     u"style"_s,
                                       u"stylesheet"_s,      u"session"_s};
    static const QStringList flags{u"reverse"_s, u"widgetcount"_s, u"nograb"_s, u"dograb"_s};
    for (qsizetype i = 1; i < arguments.size();) {
        QString name = arguments.at(i);
        if (name == u"--"_s)
            break;
        name.remove(QRegularExpression(u"^--?"_s));
        if (withValue.contains(name) && arguments.at(i).startsWith(u'-') && i + 1 < arguments.size())
            arguments.remove(i, 2);
        else if (flags.contains(name) && arguments.at(i).startsWith(u'-'))
            arguments.remove(i);
        else
            ++i;
    }
    return arguments;
}

QCommandLineOption laneOption()
{
    return {u"lane"_s, u"Run the unattended lane without a window, one line per vehicle, until SIGTERM."_s};
}

/** A mistake on the command line: the cause and the usage text on standard error, exit code 2. */
[[noreturn]] void usageError(const QCommandLineParser& parser, const QString& cause)
{
    QTextStream(stderr) << u"weight: "_s << cause << Qt::endl << Qt::endl << parser.helpText();
    std::exit(2);
}

Arguments parseArguments(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"汽车衡称重管理系统"_s);
    parser.addHelpOption();
    const QCommandLineOption init(u"init"_s, u"Create a new program folder DIR and exit."_s, u"DIR"_s);
    const QCommandLineOption folder(u"folder"_s, u"Run on the program folder DIR."_s, u"DIR"_s);
    const QCommandLineOption port(u"port"_s, u"With --init: serial port of the selected indicator model."_s,
                                  u"DEVICE"_s);
    const QCommandLineOption database(
        u"database"_s,
        u"With --init: keep the data on a PostgreSQL server, "
        "postgresql://USER@HOST:PORT/NAME (the password from ~/.pgpass or PGPASSWORD)."_s,
        u"URL"_s);
    const QCommandLineOption migrateTo(
        u"migrate-to"_s,
        u"Copy the folder's SQLite data into the empty PostgreSQL database at URL, "
        "point the folder at it and exit."_s,
        u"URL"_s);
    const QCommandLineOption backup(u"backup"_s, u"Make the checked copy of the weighing database at TARGET "
                                                 "(default: the month's file under backup/) and exit."_s);
    const QCommandLineOption restore(
        u"restore"_s,
        u"Put the backup file BACKUP in place of the weighing database, after a safety "
        "copy of it; prints the safety copy and the record count and exits."_s,
        u"BACKUP"_s);
    const QCommandLineOption exportTo(
        u"export"_s,
        u"Write the records found by the conditions to OUT (.xlsx, .csv, .htm, .rtf, "
        ".txt) and exit."_s,
        u"OUT"_s);
    const QCommandLineOption summary(
        u"summary"_s,
        u"Write the summary of the range grouped by --group to OUT (.xlsx, .csv, .pdf) "
        "and exit."_s,
        u"OUT"_s);
    const QCommandLineOption group(u"group"_s, u"With --summary: FIELD[,FIELD…], as a combination."_s,
                                   u"FIELDS"_s);
    const QCommandLineOption from(u"from"_s, u"With --export: start of the range, yyyy-MM-dd HH:mm:ss."_s,
                                  u"T"_s);
    const QCommandLineOption to(u"to"_s, u"With --export: end of the range, yyyy-MM-dd HH:mm:ss."_s, u"T"_s);
    const QCommandLineOption time(u"time"_s, u"With --export: 皮重时间 or 毛重时间 (default)."_s, u"COLUMN"_s,
                                  u"毛重时间"_s);
    const QCommandLineOption field(u"field"_s, u"With --export: NAME=V1,V2 (repeatable)."_s,
                                   u"NAME=VALUES"_s);
    const QCommandLineOption anyField(u"or"_s, u"With --export: a record matches any field condition."_s);
    const QCommandLineOption ticket(
        u"ticket"_s, u"Write record N's ticket as a PDF file (with --pdf) and exit."_s, u"N"_s);
    const QCommandLineOption pdf(u"pdf"_s, u"With --ticket: the PDF file to write."_s, u"OUT"_s);
    const QCommandLineOption ticketTemplate(
        u"template"_s,
        u"With --ticket: a catalogue template name or a template file (default: the default ticket)."_s,
        u"NAME|PATH"_s);
    parser.addOptions({init, folder, port, database, migrateTo, backup, restore, exportTo, summary, group,
                       from, to, time, field, anyField, ticket, pdf, ticketTemplate});
    const QCommandLineOption verify(u"verify"_s, u"Verify the weighing journal and the records (--from/--to "
                                                 "limit the findings) and exit: 0 clean, 1 findings."_s);
    const QCommandLineOption verifyTicket(u"verify-ticket"_s,
                                          u"Check a ticket's QR text and exit: 0 valid, 1 invalid."_s, u"TEXT"_s);
    const QCommandLineOption version(u"version"_s, u"Print the version and the SHA-256 of this program."_s);
    parser.addOptions({verify, verifyTicket, version});
    const QCommandLineOption blackBox(
        u"black-box"_s, u"Record every load with its curve and cheat flags, one line per load, until SIGTERM."_s);
    const QCommandLineOption forSeconds(u"for"_s, u"With --black-box or --lane: stop after SECONDS."_s,
                                        u"SECONDS"_s);
    parser.addOptions({blackBox, forSeconds});
    const QCommandLineOption serve(u"serve"_s, u"Serve the HTTP API without a window until SIGTERM."_s);
    const QCommandLineOption listen(u"listen"_s, u"With --serve: the address and port, ADDR:PORT "
                                                 "(default [Api] Listen, else 127.0.0.1:8600)."_s,
                                    u"ADDR:PORT"_s);
    const QCommandLineOption apiToken(u"api-token"_s, u"Print a new API token for USER and exit."_s, u"USER"_s);
    const QCommandLineOption readOnly(u"read-only"_s, u"With --api-token: the token may only read."_s);
    parser.addOptions({serve, listen, apiToken, readOnly});
    parser.addOption(laneOption());
    const QCommandLineOption openWindow(
        u"open"_s, u"Open the window of this menu item (such as 无人值守监控) once logged in."_s, u"ITEM"_s);
    parser.addOption(openWindow);
    parser.addPositionalArgument(u"TARGET"_s, u"With --backup: the backup file."_s, u"[TARGET]"_s);
    if (!parser.parse(withoutWindowSystemOptions(app.arguments())))
        usageError(parser, parser.errorText());
    if (parser.isSet(u"help"_s) || parser.isSet(u"help-all"_s)) {
        QTextStream(stdout) << parser.helpText();
        std::exit(0);
    }
    if (!parser.positionalArguments().isEmpty() &&
        (!parser.isSet(backup) || parser.positionalArguments().size() > 1))
        usageError(parser, u"Unexpected argument '%1'."_s.arg(parser.positionalArguments().constLast()));
    Arguments args;
    args.openWindow = parser.value(openWindow);
    if (parser.isSet(init)) {
        args.init = true;
        args.folder = parser.value(init);
        args.port = parser.value(port);
        args.database = parser.value(database);
        return args;
    }
    if (parser.isSet(ticket) && !parser.isSet(pdf))
        usageError(parser, u"--ticket needs --pdf OUT"_s);
    if (parser.isSet(readOnly) && !parser.isSet(apiToken))
        usageError(parser, u"--read-only needs --api-token USER"_s);
    if (parser.isSet(listen) && !parser.isSet(serve))
        usageError(parser, u"--listen needs --serve"_s);
    args.defaultFolder = !parser.isSet(folder);
    args.folder =
        parser.isSet(folder)
            ? parser.value(folder)
            : ProgramFolderSetup::defaultFolder(QCoreApplication::applicationDirPath(), QDir::homePath());
    args.migrateTo = parser.value(migrateTo);
    args.backup = parser.isSet(backup);
    args.backupTarget = parser.positionalArguments().value(0);
    args.restoreBackup = parser.value(restore);
    args.exportRecords = parser.isSet(exportTo);
    args.exportArgs = {args.folder,        parser.value(exportTo), parser.value(from),    parser.value(to),
                       parser.value(time), parser.values(field),   parser.isSet(anyField)};
    args.summary = parser.isSet(summary);
    args.summaryArgs = {args.folder,      parser.value(summary), parser.value(from),
                        parser.value(to), parser.value(group),   parser.value(time)};
    args.ticket = parser.value(ticket);
    args.pdf = parser.value(pdf);
    args.ticketTemplate = parser.value(ticketTemplate);
    args.verify = parser.isSet(verify);
    args.verifyTicket = parser.value(verifyTicket);
    args.version = parser.isSet(version);
    args.from = parser.value(from);
    args.to = parser.value(to);
    args.serve = parser.isSet(serve);
    args.listen = parser.value(listen);
    args.apiTokenUser = parser.value(apiToken);
    args.apiTokenJob = parser.isSet(apiToken);
    args.readOnly = parser.isSet(readOnly);
    return args;
}

bool wantsNoDisplay(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--init") || QByteArray(argv[i]) == "--backup" ||
            QByteArray(argv[i]).startsWith("--restore") || QByteArray(argv[i]).startsWith("--export") ||
            QByteArray(argv[i]).startsWith("--migrate-to") || QByteArray(argv[i]).startsWith("--verify") ||
            QByteArray(argv[i]) == "--version" || QByteArray(argv[i]).startsWith("--api-token"))
            return true;
    return false;
}

bool hasOption(int argc, char* argv[], const char* option)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith(option))
            return true;
    return false;
}

/**
 * Reads the command line before any job or window starts, so that every mistake gets the usage text
 * and exit code 2 (and --help its text), also where no display could be opened.
 */
void checkCommandLine(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    parseArguments(app);
}

/**
 * Triggers the menu item named `item` as soon as the operator may use it: after the login, when no
 * dialog is open and the item is shown and enabled (the operator has the right). Gives up after a minute.
 */
void openOnceLoggedIn(QWidget& window, const QString& item)
{
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, item, poll, ticks = 0]() mutable {
        if (++ticks > 300) {
            QTextStream(stderr) << u"weight: no menu item %1 to open"_s.arg(item) << Qt::endl;
        } else {
            if (QApplication::activeModalWidget())
                return;
            const QList<QAction*> actions = window.findChildren<QAction*>();
            const auto found = std::find_if(actions.begin(), actions.end(), [&item](const QAction* a) {
                return QString(a->text()).remove(u'&') == item && a->isVisible() && a->isEnabled();
            });
            if (found == actions.end())
                return;
            (*found)->trigger();
        }
        poll->stop();
        poll->deleteLater();
    });
    poll->start(200);
}

/** The window needs a display; the offscreen platform, or one named otherwise, is trusted to have one. */
bool displayAvailable(int argc, char* argv[])
{
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "-platform" || QByteArray(argv[i]) == "--platform")
            platform = QString::fromLocal8Bit(argv[i + 1]);
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform.startsWith(u"xcb"_s))
        return x11;
    if (platform.startsWith(u"wayland"_s))
        return wayland;
    return !platform.isEmpty() || x11 || wayland;
}

/**
 * weight --folder DIR --lane [--for SECONDS]: the unattended lane without a window. Tickets print as the
 * station's quick ticket does: on the printer the template or [Print] Printer names, else the default
 * printer, else as PDF files into 磅单输出 of the program folder.
 */
int laneJob(const QGuiApplication& app)
{
    QCommandLineParser parser;
    const QCommandLineOption folder(u"folder"_s, u"Run on the program folder DIR."_s, u"DIR"_s);
    const QCommandLineOption forSeconds(u"for"_s, u"With --lane: stop after SECONDS."_s, u"SECONDS"_s);
    parser.addOptions({folder, laneOption(), forSeconds});
    parser.process(app);
    bool ok = true;
    const double seconds = parser.isSet(forSeconds) ? parser.value(forSeconds).toDouble(&ok) : 0;
    QTextStream out(stdout), err(stderr);
    if (!parser.isSet(folder) || !ok || seconds < 0) {
        err << u"weight: --lane needs --folder DIR and a number of seconds for --for"_s << Qt::endl;
        return 2;
    }
    const auto quickTicket = [](DataModule& dm) { return std::make_unique<QuickTicketPrinter>(dm); };
    return LaneJob::run(parser.value(folder), seconds, quickTicket, out, err);
}

/** weight --folder DIR --black-box [--for SECONDS]: the black box without a window. */
int blackBoxJob(const QCoreApplication& app)
{
    QCommandLineParser parser;
    const QCommandLineOption folder(u"folder"_s, u"Run on the program folder DIR."_s, u"DIR"_s);
    const QCommandLineOption blackBox(
        u"black-box"_s, u"Record every load with its curve and cheat flags, one line per load, until SIGTERM."_s);
    const QCommandLineOption forSeconds(u"for"_s, u"With --black-box: stop after SECONDS."_s, u"SECONDS"_s);
    parser.addOptions({folder, blackBox, forSeconds});
    parser.process(app);
    bool ok = true;
    const double seconds = parser.isSet(forSeconds) ? parser.value(forSeconds).toDouble(&ok) : 0;
    QTextStream out(stdout), err(stderr);
    if (!parser.isSet(folder) || !ok || seconds < 0) {
        err << u"weight: --black-box needs --folder DIR and a number of seconds for --for"_s << Qt::endl;
        return 2;
    }
    return BlackBoxJob::run(parser.value(folder), seconds, out, err);
}

} // namespace

int main(int argc, char* argv[])
{
    checkCommandLine(argc, argv);
    if (hasOption(argc, argv, "--lane")) {
        // Tickets are painted, which needs the GUI application, though no window opens.
        if (!displayAvailable(argc, argv))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return laneJob(app);
    }
    if (hasOption(argc, argv, "--black-box")) {
        QCoreApplication app(argc, argv);
        return blackBoxJob(app);
    }

    // Making a program folder, the backup and the export need no display, so they run without the widget
    // application.
    if (wantsNoDisplay(argc, argv)) {
        QCoreApplication app(argc, argv);
        const Arguments args = parseArguments(app);
        if (args.version || args.verify || !args.verifyTicket.isEmpty()) {
            QTextStream out(stdout), err(stderr);
            if (args.version)
                return JournalCommands::version(out);
            if (args.verify)
                return JournalCommands::verify(args.folder, args.from, args.to, out, err);
            return JournalCommands::verifyTicket(args.folder, args.verifyTicket, out, err);
        }
        if (args.apiTokenJob) {
            QTextStream out(stdout), err(stderr);
            return ApiCommands::newToken(args.folder, args.apiTokenUser, args.readOnly, out, err);
        }
        if (args.backup) {
            QTextStream out(stdout), err(stderr);
            return Maintenance::backupCommand(args.folder, args.backupTarget, QDate::currentDate(), out, err);
        }
        if (!args.restoreBackup.isEmpty()) {
            QTextStream out(stdout), err(stderr);
            return RestoreJob::restoreCommand(args.folder, args.restoreBackup, QDateTime::currentDateTime(),
                                              out, err);
        }
        if (args.exportRecords) {
            QTextStream out(stdout), err(stderr);
            return runExportCommand(args.exportArgs, out, err);
        }
        if (!args.migrateTo.isEmpty())
            return migrateFolder(args.folder, args.migrateTo);
        return initFolder(args.folder, args.port, args.database);
    }

    // A ticket file, a summary and the API (which writes tickets) need fonts but no display.
    if (hasOption(argc, argv, "--ticket") || hasOption(argc, argv, "--summary") ||
        hasOption(argc, argv, "--serve")) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const Arguments args = parseArguments(app);
        if (args.serve) {
            QTextStream out(stdout), err(stderr);
            return ApiCommands::serve(args.folder, args.listen, out, err);
        }
        if (args.summary) {
            QTextStream out(stdout), err(stderr);
            return runSummaryCommand(args.summaryArgs, out, err);
        }
        return ticketToPdf(args);
    }

    if (!displayAvailable(argc, argv)) {
        QTextStream(stderr)
            << u"weight: 没有可用的图形显示（DISPLAY和WAYLAND_DISPLAY均未设置），无法打开程序窗口"_s
            << Qt::endl;
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Weight"_s);
    QTranslator qtChinese;
    loadQtChinese(qtChinese);
    const Arguments args = parseArguments(app);

    QtPrompter prompter;
    if (!makeUsersFolder(args.folder, args.defaultFolder, prompter))
        return 1;
    SystemClock clock;
    DesktopShell shell;
    DataModule dm(args.folder);
    if (!OpenDataModule(dm, prompter)) {
        if (!dm.lastOpenError().isEmpty())
            QTextStream(stderr) << u"weight: "_s << dm.lastOpenError() << Qt::endl;
        return 1;
    }
    warnWithoutChineseFont(prompter);
    announceStart(dm, prompter);

    QtSound sound;
    LibreOfficeSpreadsheet spreadsheet([] { return QPrinterInfo::defaultPrinterName(); });
    QuickTicketPrinter quickTicket(dm);
    UniversalTicketPrinter universalTicket(dm, spreadsheet);
    TicketKindPrinter ticketPrinter(dm.iniPath(), quickTicket, universalTicket);
    AppContext ctx{dm, prompter, clock, shell, sound, ticketPrinter, spreadsheet, {}};
    ctx.makeCaptureCard = [&] { return makeCaptureCard(dm.iniPath(), clock); };
    // The station serves the API too when the site asks for it; its readings go to the live stream.
    LiveReadings liveReadings;
    std::unique_ptr<BackgroundApi> api;
    if (const ApiConfig config = ApiService::readConfig(dm.iniPath()); config.enabled) {
        api = std::make_unique<BackgroundApi>(args.folder, liveReadings, config.server);
        if (const std::optional<QString> problem = api->start())
            prompter.warning(u"数据接口无法启动："_s + *problem, u"提示"_s);
        const QString station = Journal::stationName(dm.iniPath());
        ctx.publishReadings = [&liveReadings, station](IndicatorReader& reader) {
            liveReadings.follow(reader, station);
        };
    }
    MainWindow window(ctx);
    const std::unique_ptr<WebhookSender> pushes = WebhookSender::startFor(dm);
    TerminationSignals endRequests;
    QObject::connect(&endRequests, &TerminationSignals::received, &window, &MainWindow::endOrderly);
    // Without a window manager "maximised" means nothing; start at the screen's size either way.
    window.resize(window.screen()->availableGeometry().size());
    window.showMaximized();
    if (!args.openWindow.isEmpty())
        openOnceLoggedIn(window, args.openWindow);
    return app.exec();
}
