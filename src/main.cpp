// The program `weight`: runs the weighing-management program on a program folder, or makes a new one.
#include "core/api/ApiService.h"
#include "core/api/LiveReadings.h"
#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/jobs/Arguments.h"
#include "core/jobs/Jobs.h"
#include "core/journal/Journal.h"
#include "core/journal/SoftwareIdentity.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Clock.h"
#include "core/platform/LibreOfficeSpreadsheet.h"
#include "core/platform/TerminationSignals.h"
#include "core/push/WebhookSender.h"
#include "core/records/UniversalTicket.h"
#include "core/site/BackgroundApi.h"
#include "core/site/ProgramFolderSetup.h"
#include "core/site/StartUp.h"
#include "gui/app/MainWindow.h"
#include "gui/platform/DesktopShell.h"
#include "gui/platform/QtPrompter.h"
#include "gui/platform/QtSound.h"
#include "gui/platform/QtTranslations.h"
#include "gui/reports/QuickTicketPrinter.h"
#include "gui/weighing/video/CameraCard.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPrinterInfo>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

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
    for (const QString& problem : dm.journal().startProblems())
        prompter.warning(problem, u"提示"_s);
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

/** Reads the command line before any job or window starts, so that every mistake gets exit code 2. */
Arguments readCommandLine(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    return Arguments::parse(app.arguments(), QCoreApplication::applicationDirPath());
}

/** A job without a window; painting jobs get the offscreen platform where no display is at hand. */
int runJob(int argc, char* argv[], const Arguments& args)
{
    QTextStream out(stdout), err(stderr);
    if (args.needs() == Arguments::Needs::Console) {
        QCoreApplication app(argc, argv);
        return Jobs::run(args, {}, out, err);
    }
    if (!displayAvailable(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The lane's tickets print as the station's quick ticket does: on the printer the template or
    // [Print] Printer names, else the default printer, else as PDF files into 磅单输出 of the folder.
    const auto quickTicket = [](DataModule& dm) { return std::make_unique<QuickTicketPrinter>(dm); };
    return Jobs::run(args, quickTicket, out, err);
}

} // namespace

int main(int argc, char* argv[])
{
    // Without TZ the C library looks at /etc/localtime again for every local time it converts (once per
    // date-time of an export); named once, the zone is read once.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    const Arguments args = readCommandLine(argc, argv);
    if (args.needs() != Arguments::Needs::Window)
        return runJob(argc, argv, args);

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
    prompter.setCaption(IniFile(dm.iniPath()).read(Option::ApplicationCaption));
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
