/*
 * Exercises the weighing program's main window, login dialog and database server window through Qt
 * Test, each test building a fresh TestFolder whose context, data module and recorders (prompter,
 * shell, clock, spreadsheet) stand between the widgets and the outside world. Results are read
 * back from those recorders: prompter calls with kind, title and text, shell end and shutdown
 * counts, and the log table's actions. The expectedMenu table is the shared reference for menu
 * handlers, captions and gating rights, and alwaysVisibleHandlers is derived from it. Where a call
 * opens a modal dialog, the test queues a zero-delay QTimer before that call, so the lambda
 * answers the dialog from inside its event loop.
 */
#include "TestFolder.h"
#include "core/data/Catalogue.h"
#include "core/data/Errors.h"
#include "core/data/Gbk.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/site/StartUp.h"
#include "gui/app/DatabaseServerWindow.h"
#include "gui/app/MainWindow.h"
#include "gui/audit/LoginDialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace Qt::Literals::StringLiterals;

namespace {

/** Types into the login and presses Enter in the password box, as an operator does. */
void typeLogin(LoginDialog& login, const QString& name, const QString& password)
{
    // Precondition: the dialog has children named ComboBox1 and Edit1, because neither lookup is
    // checked before it is used.
    auto* users = login.findChild<QComboBox*>(u"ComboBox1"_s);
    users->setEditText(name);
    auto* edit = login.findChild<QLineEdit*>(u"Edit1"_s);
    // Clearing first keeps the helper usable on a second attempt, so the new password is not
    // appended to whatever the box still holds.
    edit->clear();
    QTest::keyClicks(edit, password);
    // Tests read the dialog's result right after this call returns, so they rely on Return in the
    // password box deciding the login at once.
    QTest::keyClick(edit, Qt::Key_Return);
}

// One row of the reference menu: handler is the object name given to MainWindow::action, caption
// is the exact action text, and right is the right that gates the item, empty when nothing hides
// it.
struct ExpectedItem
{
    QString handler, caption, right;
};

/** The menu items as the program shows them, separators left out. */
const QList<ExpectedItem>& expectedMenu()
{
    // Built once, on first call. It holds 41 items, 12 with an empty right, so 29 are gated, and
    // menuHasEveryItemAndRight expects the catalogue to list exactly 29 rights.
    static const QList<ExpectedItem> items{
        {u"N26"_s, u"用户管理..."_s, u"用户管理"_s},
        {u"N4"_s, u"查看日志..."_s, u"查看日志"_s},
        {u"N28"_s, u"查看数据黑匣子数据"_s, u"查看黑匣子"_s},
        {u"N2"_s, u"数据备份..."_s, u"数据备份"_s},
        {u"N3"_s, u"数据恢复..."_s, u"数据恢复"_s},
        {u"N6"_s, u"数据清除..."_s, u"数据清除"_s},
        {u"N7"_s, u"初始化系统..."_s, u"初始化系统"_s},
        {u"N9"_s, u"压缩修复数据库..."_s, u"压缩数据库"_s},
        {u"N27"_s, u"系统升级..."_s, u"系统升级"_s},
        {u"N50"_s, u"重新启动计算机"_s, {}},
        {u"N51"_s, u"关闭计算机"_s, {}},
        {u"N15"_s, u"切换用户..."_s, {}},
        {u"N53"_s, u"注销本用户..."_s, {}},
        {u"N18"_s, u"修改密码..."_s, u"修改密码"_s},
        {u"N17"_s, u"用户个性化设置..."_s, u"用户个性化设置"_s},
        {u"N19"_s, u"称重过磅"_s, u"称重过磅"_s},
        {u"N16"_s, u"固定存皮"_s, u"固定存皮"_s},
        {u"N21"_s, u"产品单价"_s, u"产品单价"_s},
        {u"N66"_s, u"无人值守监控"_s, u"无人值守监控"_s},
        {u"N67"_s, u"车辆登记"_s, u"车辆登记"_s},
        {u"N24"_s, u"查询与打印..."_s, u"查询打印"_s},
        {u"N25"_s, u"汇总与打印..."_s, u"汇总打印"_s},
        {u"N30"_s, u"查看回收站..."_s, u"查看回收站"_s},
        {u"N63"_s, u"派车单管理"_s, u"派车单管理"_s},
        {u"N64"_s, u"推送队列"_s, {}},
        {u"N65"_s, u"异常称重..."_s, u"异常称重"_s},
        {u"N22"_s, u"设置扣杂功能"_s, u"设置扣杂功能"_s},
        {u"N33"_s, u"1.设置称重项目..."_s, u"设置称重项目"_s},
        {u"N36"_s, u"2.设置通讯参数..."_s, u"设置通讯参数"_s},
        {u"N42"_s, u"连接远程数据库..."_s, {}},
        {u"N31"_s, u"3.设置打印机纸张..."_s, u"设置打印机纸张"_s},
        {u"N46"_s, u"4.自定义万能磅单格式"_s, u"自定义万能磅单格式"_s},
        {u"N20"_s, u"5.设置报表格式..."_s, u"设置报表格式"_s},
        {u"N61"_s, u"6.自定义快速磅单格式"_s, u"自定义快速磅单格式"_s},
        {u"N68"_s, u"无人值守设备设置..."_s, u"无人值守设备设置"_s},
        {u"N48"_s, u"科学计算器..."_s, {}},
        {u"N52"_s, u"记事本..."_s, {}},
        {u"N38"_s, u"关于我们"_s, {}},
        {u"N39"_s, u"重要说明"_s, {}},
        {u"N40"_s, u"帮助文件..."_s, {}},
        {u"N13"_s, u"视频帮助..."_s, {}},
    };
    return items;
}

// N5, the top-level exit menu, is not in the table, so it is added by hand. With the 12 ungated
// handlers the list holds 13 entries, and loops over expectedMenu never look up N5.
QStringList alwaysVisibleHandlers()
{
    QStringList handlers{u"N5"_s};
    for (const ExpectedItem& item : expectedMenu())
        if (item.right.isEmpty())
            handlers.append(item.handler);
    return handlers;
}

} // namespace

// Each private slot is one test, and each _data slot supplies rows to the test of the same name.
class MainWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverConnectionIsShownTestedAndReopened();
    void startUpReportsDatabaseFiles_data();
    void startUpReportsDatabaseFiles();
    void loginOpensOnFirstUserWithFocusInPassword();
    void loginWrongThenRight();
    void loginMatchesNamesLiterally_data();
    void loginMatchesNamesLiterally();
    void shiftStart_data();
    void shiftStart();
    void menuHasEveryItemAndRight();
    void logOffHidesExactlyTheGatedItems();
    void userWithoutRightsSeesOnlyAlwaysVisibleItems();
    void exitAsksAndLogsOnlyOnOk();
    void endRequestedBySystemRunsTheExitWithoutQuestion();
    void loginQuitEndsProgramWithoutQuestion();
    void switchUserLogsAndAppliesNewRights();
    void restartPowerOffAndRestore();
    void restoreGoesOnAfterShowingWhyItCannotReturn();
    void captionFromGbkSettings();
    void lookOfTheProgram();
    void oneWeighingStationAtATime();
    void recordReportDesignBorrowsAQueryWindow();
};

void MainWindowTest::serverConnectionIsShownTestedAndReopened()
{
    // Runs only where stations share a database server, since it breaks and restores a server
    // connection.
    if (!TestFolder::onServer())
        QSKIP("stations on a database server");
    TestFolder t;
    MainWindow main(t.ctx());
    auto* pane = main.findChild<QLabel*>(u"DatabasePane"_s);
    QVERIFY(pane);
    // The pane shows the class's fixed prefix followed by the database settings' own description,
    // and the same text is expected again after reconnecting.
    const QString connected = MainWindow::DatabasePane + t.dm().databaseSettings().describe();
    QCOMPARE(pane->text(), connected);

    // The server ends the station's connection: the next action is told, the check opens it again.
    t.endServerConnection();
    // Once the server ends the session, the next database action must raise DbError.
    // checkDatabaseServer must then reconnect without changing the pane, and the same WriteLog
    // must succeed.
    QVERIFY_THROWS_EXCEPTION(DbError, t.dm().WriteLog(u"admin"_s, u"登录"_s, {}));
    main.checkDatabaseServer();
    QCOMPARE(pane->text(), connected);
    t.dm().WriteLog(u"admin"_s, u"登录"_s, {});

    DatabaseServerWindow window(t.dm(), &main);
    QCOMPARE(window.stateLabel()->text(), u"已连接"_s);
    window.testButton()->click();
    // The failing text is passed so that a run that fails shows what the label actually said.
    QVERIFY2(window.testLabel()->text().startsWith(u"连接成功，用时 "_s),
             qPrintable(window.testLabel()->text()));
    QVERIFY(window.testLabel()->text().contains(u"PostgreSQL 15"_s));

    // A station whose server does not answer: the window says so and why.
    DatabaseSettings wrong = t.dm().databaseSettings();
    // Port 1 is written to the ini, and a second DataModule opened on the same folder reads it.
    // That gives a station whose server does not answer, while t.dm() stays as it was.
    wrong.port = 1;
    wrong.write(t.dm().iniPath());
    DataModule unreachable(t.folder());
    DatabaseServerWindow failing(unreachable, &main);
    QCOMPARE(failing.stateLabel()->text(), u"数据库服务器无法连接"_s);
    failing.testButton()->click();
    QVERIFY2(failing.testLabel()->text().startsWith(u"连接失败："_s),
             qPrintable(failing.testLabel()->text()));
}

void MainWindowTest::startUpReportsDatabaseFiles_data()
{
    // Each row names a database file, whether it is replaced by a damaged copy instead of deleted,
    // and the single error text expected from start-up.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QString>("message");
    // A missing file of either name gives the same message, while a file that exists but cannot be
    // used gives the shorter one.
    QTest::newRow("no Para.wdv") << u"Para.wdv"_s << false << u"数据配置文件没有找到,系统初始化失败！"_s;
    QTest::newRow("no Pcomm.dll") << u"Pcomm.dll"_s << false << u"数据配置文件没有找到,系统初始化失败！"_s;
    QTest::newRow("damaged Pcomm.dll") << u"Pcomm.dll"_s << true << u"系统初始化失败！"_s;
}

void MainWindowTest::startUpReportsDatabaseFiles()
{
    QFETCH(QString, file);
    QFETCH(bool, damaged);
    QFETCH(QString, message);
    if (TestFolder::onServer())
        QSKIP("the files of the embedded engine");
    TestFolder t;
    // The folder's data module is closed first, so the file is not in use while it is removed or
    // rewritten.
    t.dm().close();
    QFile::remove(t.path(file));
    if (damaged) {
        QFile f(t.path(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The content is only meant to be something the engine cannot open; no value in it is
        // read.
        f.write(QByteArray(2048, '\x7f'));
    }
    DataModule dm(t.folder());
    // Start-up must fail and report through the prompter exactly once, as an error with this
    // title.
    QVERIFY(!OpenDataModule(dm, t.prompter));
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].kind, u"error"_s);
    QCOMPARE(t.prompter.calls[0].text, message);
    QCOMPARE(t.prompter.calls[0].title, u"严重错误！"_s);
}

void MainWindowTest::loginOpensOnFirstUserWithFocusInPassword()
{
    TestFolder t;
    // A second user makes two names in the list, and the check shows that admin still comes first
    // and is selected.
    t.addUser(u"张三"_s);
    LoginDialog login(t.ctx());
    login.show();
    QVERIFY(QTest::qWaitForWindowActive(&login));
    auto* users = login.findChild<QComboBox*>(u"ComboBox1"_s);
    QCOMPARE(users->count(), 2);
    QCOMPARE(users->currentText(), u"admin"_s);
    QCOMPARE(QApplication::focusWidget(), login.findChild<QLineEdit*>(u"Edit1"_s));
    // RB2 is the option that keeps the shift's start marker (see shiftStart), and it is the
    // default.
    QVERIFY(login.findChild<QRadioButton*>(u"RB2"_s)->isChecked());
    QCOMPARE(login.windowTitle(), u"新用户登录"_s);
    // The hint must show the default password that users added by the folder log in with.
    QVERIFY(login.findChild<QLabel*>(u"HintLabel"_s)->text().contains(u"123456"_s));
}

void MainWindowTest::loginWrongThenRight()
{
    TestFolder t;
    LoginDialog login(t.ctx());
    login.show();
    QVERIFY(QTest::qWaitForWindowActive(&login));
    typeLogin(login, u"admin"_s, u"wrong"_s);
    // A wrong password gives one warning naming the user. The dialog stays open, the password box
    // is emptied and nothing is logged.
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].kind, u"warning"_s);
    QCOMPARE(t.prompter.calls[0].title, u"警告"_s);
    QVERIFY(t.prompter.calls[0].text.startsWith(u"您输入的用户名或密码不正确,请重新输入!\n"_s));
    QVERIFY(t.prompter.calls[0].text.contains(u"admin"_s));
    QVERIFY(login.isVisible());
    QVERIFY(login.findChild<QLineEdit*>(u"Edit1"_s)->text().isEmpty());
    QCOMPARE(t.logActions(), QStringList());

    // The second attempt succeeds: the dialog accepts, the operator and input method are set in
    // the shared context, and a single login row is written under admin.
    typeLogin(login, u"admin"_s, u"admin"_s);
    QCOMPARE(login.result(), int(QDialog::Accepted));
    QCOMPARE(t.ctx().login.CurrentOperator, u"admin"_s);
    QCOMPARE(t.ctx().login.CurrentImeName, u"中文 (简体) - 智能 ABC"_s);
    QCOMPARE(t.logActions(), QStringList{u"登录"_s});
    QCOMPARE(t.dm().QueryScalar(u"SELECT 操作人 FROM LogTab"_s), u"admin"_s);
    // rights() maps right names to flags, and admin has the user-management right.
    QVERIFY(login.rights().value(u"用户管理"_s));
}

void MainWindowTest::loginMatchesNamesLiterally_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    // Names are matched without regard to case and passwords with it. A quote in a name or
    // password is taken literally, so only the stored user with the default password is accepted,
    // and text made of quotes and OR clauses matches no one.
    QTest::newRow("quote in name, typed") << u"o'brien"_s << u"123456"_s << true;
    QTest::newRow("quote in password") << u"o'brien"_s << u"12'3456"_s << false;
    QTest::newRow("injection attempt") << u"x' or '1'='1"_s << u"' or '1'='1"_s << false;
    QTest::newRow("name in other case") << u"ADMIN"_s << u"admin"_s << true;
    QTest::newRow("password in other case") << u"admin"_s << u"ADMIN"_s << false;
}

void MainWindowTest::loginMatchesNamesLiterally()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    TestFolder t;
    t.addUser(u"o'brien"_s);
    LoginDialog login(t.ctx());
    login.show();
    typeLogin(login, name, password);
    // Acceptance and a login log entry go together: a rejected row must log nothing.
    QCOMPARE(login.result() == QDialog::Accepted, accepted);
    QCOMPARE(t.logActions().contains(u"登录"_s), accepted);
    if (accepted)
        QCOMPARE(t.ctx().login.CurrentOperator, name);
}

void MainWindowTest::shiftStart_data()
{
    // Each row gives how many weight records exist, which shift option is clicked, and the StarRec
    // value expected afterwards.
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("startShift");
    QTest::addColumn<QString>("starRec");
    // Starting a shift sets StarRec to one past the records present, so 0 records give 1 and 3
    // give 4. Continuing leaves the preset 77 and writes no start time.
    QTest::newRow("上班, empty weight") << 0 << true << u"1"_s;
    QTest::newRow("上班, records up to 3") << 3 << true << u"4"_s;
    QTest::newRow("继续 keeps the marker") << 3 << false << u"77"_s;
}

void MainWindowTest::shiftStart()
{
    QFETCH(int, records);
    QFETCH(bool, startShift);
    QFETCH(QString, starRec);
    TestFolder t;
    for (int i = 0; i < records; ++i)
        Sql::exec(t.dm().weightdatabase(), u"INSERT INTO weight (车号) VALUES (?)"_s,
                  {u"苏A0000%1"_s.arg(i)});
    // The preset is written through Option::ShiftStartRecord and read back as Weight/StarRec, so
    // the test relies on that option naming this key.
    IniFile(t.dm().iniPath()).write(Option::ShiftStartRecord, u"77"_s);
    // A fixed clock makes the stored start time predictable: it is this value formatted as
    // yyyy-MM-dd HH:mm:ss.
    t.clock.current = QDateTime(QDate(2026, 12, 11), QTime(7, 5, 9));
    LoginDialog login(t.ctx());
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    auto* radio = login.findChild<QRadioButton*>(startShift ? u"RB1"_s : u"RB2"_s);
    // The click lands 8 pixels from the left at mid-height, where the radio's indicator sits, so
    // the option is chosen through the button's own click handling.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
    QVERIFY(radio->isChecked());
    typeLogin(login, u"admin"_s, u"admin"_s);
    QCOMPARE(login.result(), int(QDialog::Accepted));
    const IniFile ini(t.dm().iniPath());
    QCOMPARE(ini.readString(u"Weight"_s, u"StarRec"_s, {}), starRec);
    // When the shift is continued, the start time option must stay empty.
    QCOMPARE(ini.read(Option::ShiftStartTime), startShift ? u"2026-12-11 07:05:09"_s : QString());
}

void MainWindowTest::menuHasEveryItemAndRight()
{
    TestFolder t;
    MainWindow w(t.ctx());
    // The seven top-level menus must appear in exactly this order.
    const QStringList menus{u"【系统管理】"_s,     u"【用户管理】"_s, u"【称重过磅】"_s, u"【数据管理】"_s,
                            u"【系统参数设置】"_s, u"【帮助说明】"_s, u"【退出系统】"_s};
    QStringList shownMenus;
    for (QAction* top : w.menuBar()->actions())
        shownMenus.append(top->text());
    QCOMPARE(shownMenus, menus);
    // Counts the gated items. Together with the contains check, equality with the catalogue's size
    // means a right listed in the catalogue but gating no item fails the test.
    int gated = 0;
    for (const ExpectedItem& item : expectedMenu()) {
        QAction* action = w.action(item.handler);
        QVERIFY2(action, qPrintable(item.handler));
        QCOMPARE(action->text(), item.caption);
        if (!item.right.isEmpty()) {
            ++gated;
            QVERIFY2(Catalogue::menuRights().contains(item.right), qPrintable(item.right));
        }
    }
    QCOMPARE(gated, Catalogue::menuRights().size());
    // N5 is the exit entry on the menu bar itself, outside expectedMenu.
    QCOMPARE(w.action(u"N5"_s)->text(), u"【退出系统】"_s);
    QCOMPARE(w.windowTitle(), Option::DefaultCaption);
    // Before any login, the marquee carries the class's first message and the operator pane is
    // empty.
    QCOMPARE(w.findChild<QWidget*>(u"RzMarqueeStatus1"_s)->toolTip(), MainWindow::FirstMarquee);
    QCOMPARE(w.findChild<QLabel*>(u"RzFieldStatus2"_s)->text(), QString());
}

void MainWindowTest::logOffHidesExactlyTheGatedItems()
{
    TestFolder t;
    MainWindow w(t.ctx());
    QMap<QString, bool> all;
    for (const QString& right : Catalogue::menuRights())
        all.insert(right, true);
    // All rights are granted first, so that logging off visibly hides something. qWait(0) lets
    // events queued by applyLogin run before the log-off.
    w.applyLogin(all);
    QTest::qWait(0);
    w.action(u"N53"_s)->trigger();
    const QStringList always = alwaysVisibleHandlers();
    int hidden = 0;
    for (const ExpectedItem& item : expectedMenu()) {
        const bool visible = w.action(item.handler)->isVisible();
        // After logging off, exactly the ungated handlers stay visible, and the 29 gated items are
        // hidden.
        QCOMPARE(visible, always.contains(item.handler));
        hidden += visible ? 0 : 1;
    }
    QCOMPARE(hidden, Catalogue::menuRights().size());
    QCOMPARE(w.findChild<QLabel*>(u"RzFieldStatus2"_s)->text(), u"当前值班员:无"_s);
    QCOMPARE(t.ctx().login.CurrentOperator, u"无"_s);
    // Logging off records the operator as 无 together with the log-off action.
    QCOMPARE(t.dm().QueryScalar(u"SELECT 操作人 || '/' || 操作类型 FROM LogTab"_s), u"无/注销用户"_s);
}

void MainWindowTest::userWithoutRightsSeesOnlyAlwaysVisibleItems()
{
    TestFolder t;
    // A user added without a rights list gets no rights, so after login only the always-visible
    // items may show.
    t.addUser(u"过磅员"_s);
    MainWindow w(t.ctx());
    LoginDialog login(t.ctx(), &w);
    login.show();
    typeLogin(login, u"过磅员"_s, u"123456"_s);
    QCOMPARE(login.result(), int(QDialog::Accepted));
    // The window takes its rights from the dialog's map; the dialog itself does not change the
    // menu.
    w.applyLogin(login.rights());
    const QStringList always = alwaysVisibleHandlers();
    for (const ExpectedItem& item : expectedMenu())
        QCOMPARE(w.action(item.handler)->isVisible(), always.contains(item.handler));
    QCOMPARE(w.findChild<QLabel*>(u"RzFieldStatus2"_s)->text(), u"当前值班员:过磅员"_s);
}

void MainWindowTest::exitAsksAndLogsOnlyOnOk()
{
    TestFolder t;
    MainWindow w(t.ctx());
    // The window is never put on screen, yet close() still goes through the window's exit
    // handling.
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.Timer1.stop();
    // The prompter answers confirms from this queue: false refuses the close, so the window stays
    // and nothing is logged.
    t.prompter.answers.enqueue(false);
    QVERIFY(!w.close());
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].kind, u"confirm"_s);
    QCOMPARE(t.prompter.calls[0].text, u"您确实要退出本系统吗？"_s);
    QCOMPARE(t.prompter.calls[0].title, u"提示！"_s);
    QCOMPARE(t.logActions(), QStringList());

    t.prompter.answers.enqueue(true);
    // The exit menu with a yes answer logs the exit.
    w.action(u"N5"_s)->trigger();
    QCOMPARE(t.logActions(), QStringList{u"退出"_s});
}

// endOrderly is the exit without a question. It must log the exit, write the close-time backup
// named by the clock, release the held ticket workbook, stop Timer1 and end the program once.
void MainWindowTest::endRequestedBySystemRunsTheExitWithoutQuestion()
{
    TestFolder t;
    MainWindow w(t.ctx());
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.Timer1.start();
    // Turns on the backup at close, so the file check below has something to find.
    w.schedule.closeBackupEnabled = true;
    // The ticket workbook is held open so the test can check that the exit releases it.
    t.spreadsheet.holdTicketWorkbook(t.spreadsheet.open(t.path(u"zdy.xls"_s)));
    w.endOrderly();
    QCOMPARE(t.prompter.calls.size(), 0);
    QCOMPARE(t.logActions(), QStringList{u"退出"_s});
    QVERIFY(QFileInfo::exists(w.schedule.closeBackupFile(t.clock.now())));
    QVERIFY(!t.spreadsheet.ticketWorkbook());
    QVERIFY(!w.Timer1.isActive());
    QCOMPARE(t.shell.endCount, 1);
    // A second request, and the window closing as the program ends, add nothing.
    w.endOrderly();
    QVERIFY(w.close());
    QCOMPARE(t.logActions(), QStringList{u"退出"_s});
    QCOMPARE(t.shell.endCount, 1);
}

void MainWindowTest::loginQuitEndsProgramWithoutQuestion()
{
    TestFolder t;
    MainWindow w(t.ctx());
    // Queued before FormShow, which shows the login modally. The lambda clicks RzBitBtn2, the
    // dialog's quit button.
    QTimer::singleShot(0, &w, [] {
        auto* login = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
        QVERIFY(login);
        QTest::mouseClick(login->findChild<QPushButton*>(u"RzBitBtn2"_s), Qt::LeftButton);
    });
    w.FormShow();
    // Quitting from the login ends the program without starting Timer1, and the later close
    // neither asks nor logs.
    QCOMPARE(t.shell.endCount, 1);
    QVERIFY(!w.Timer1.isActive());
    w.close();
    QCOMPARE(t.prompter.calls.size(), 0);
    QCOMPARE(t.logActions(), QStringList());
}

void MainWindowTest::switchUserLogsAndAppliesNewRights()
{
    TestFolder t;
    // 李四 holds only the weighing right, so switching to this user must hide user management (N26)
    // and show weighing (N19).
    t.addUser(u"李四"_s, {u"称重过磅"_s});
    MainWindow w(t.ctx());
    QTimer::singleShot(0, &w, [] {
        auto* login = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
        QVERIFY(login);
        typeLogin(*login, u"admin"_s, u"admin"_s);
    });
    w.FormShow();
    QVERIFY(w.Timer1.isActive());
    QVERIFY(w.action(u"N26"_s)->isVisible());

    QTimer::singleShot(0, &w, [] {
        auto* login = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
        QVERIFY(login);
        typeLogin(*login, u"李四"_s, u"123456"_s);
    });
    // Switching user logs the switch between the two logins and opens the login again. The second
    // queued lambda answers that login, and the program is not ended.
    w.action(u"N15"_s)->trigger();
    QCOMPARE(t.logActions(), (QStringList{u"登录"_s, u"切换用户"_s, u"登录"_s}));
    QCOMPARE(t.ctx().login.CurrentOperator, u"李四"_s);
    QVERIFY(!w.action(u"N26"_s)->isVisible());
    QVERIFY(w.action(u"N19"_s)->isVisible());
    QCOMPARE(t.shell.endCount, 0);
    w.Timer1.stop();
}

void MainWindowTest::restartPowerOffAndRestore()
{
    TestFolder t;
    MainWindow w(t.ctx());
    w.action(u"N50"_s)->trigger();
    w.action(u"N51"_s)->trigger();
    // Restart and power-off go to the shell in trigger order, and each writes its own log entry.
    QCOMPARE(t.shell.shutdowns, (QStringList{u"reboot"_s, u"poweroff"_s}));
    QCOMPARE(t.logActions(), (QStringList{u"重新启动"_s, u"关机"_s}));

    // With program launches failing, restore reports the missing program and still ends. The close
    // afterwards asks nothing and logs nothing, leaving two entries.
    t.shell.openSucceeds = false;
    w.action(u"N3"_s)->trigger();
    QCOMPARE(t.prompter.lastText(), u"缺少配置文件“Restore.exe”！"_s);
    QCOMPARE(t.shell.endCount, 1);
    QVERIFY(w.close());
    QCOMPARE(t.prompter.textsOf(u"confirm"_s), QStringList());
    QCOMPARE(t.logActions().size(), 2);
}

void MainWindowTest::restoreGoesOnAfterShowingWhyItCannotReturn()
{
    TestFolder t;
    // A folder where the restore program's settings file belongs: the note of the program to start
    // again cannot be written.
    QVERIFY(QDir().mkpath(t.path(u"Restore/Restore.ini"_s)));
    MainWindow w(t.ctx());
    w.action(u"N3"_s)->trigger();
    // The failure gives one error naming Restore.ini, yet restore still launches the program once
    // and ends.
    QCOMPARE(t.prompter.textsOf(u"error"_s).size(), 1);
    QVERIFY2(t.prompter.textsOf(u"error"_s).first().contains(u"Restore.ini"_s),
             qPrintable(t.prompter.lastText()));
    QCOMPARE(t.shell.opened.size(), 1);
    QVERIFY(t.shell.opened.first().endsWith(u"Restore/Restore"_s));
    QCOMPARE(t.shell.endCount, 1);
}

void MainWindowTest::lookOfTheProgram()
{
    TestFolder t;
    MainWindow w(t.ctx());
    // The window's own texts: 16 pixels, bold, red, in 仿宋_GB2312 or the nearest installed serif.
    const QFont font = w.statusBar()->font();
    QCOMPARE(font.pixelSize(), 16);
    QVERIFY(font.bold());
    // The first family must be installed and support Simplified Chinese, which holds when the
    // preferred font is missing and a fallback was picked.
    QVERIFY(QFontDatabase::hasFamily(font.families().value(0)));
    QVERIFY(QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(font.families().value(0)));
    auto* operatorPane = w.findChild<QLabel*>(u"RzFieldStatus2"_s);
    QCOMPARE(operatorPane->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(operatorPane->font().pixelSize(), 16);
    // The menu and the windows it opens keep the standard font.
    QCOMPARE(w.menuBar()->font().pixelSize(), QApplication::font().pixelSize());
    // The larger bold font belongs to the status bar only: the menu and the central area keep the
    // application's size.
    QCOMPARE(w.centralWidget()->font().pixelSize(), QApplication::font().pixelSize());

    // The program's own cursor, not the system arrow.
    QCOMPARE(w.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(w.cursor().pixmap().size(), QSize(32, 32));

    // Menu items show their balloon; every tooltip is light green with navy text.
    for (QMenu* menu : w.menuBar()->findChildren<QMenu*>())
        QVERIFY(menu->toolTipsVisible());
    QCOMPARE(w.action(u"N26"_s)->toolTip(), u"用户管理"_s);
    QCOMPARE(w.action(u"N33"_s)->toolTip(), u"设置称重项目"_s);
    // QToolTip's palette is application-wide, so these colours apply to every tooltip, not only to
    // this window's.
    QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), QColor(157, 249, 175));
    QCOMPARE(QToolTip::palette().color(QPalette::ToolTipText), QColor(0, 0, 128));
}

void MainWindowTest::captionFromGbkSettings()
{
    TestFolder t;
    QFile ini(t.dm().iniPath());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // A WriteOnly QFile truncates, so the ini holds only this GBK-encoded section with CRLF line
    // ends. The caption must come out decoded correctly.
    ini.write(toGbk(u"[Application]\r\nCaption=东风磅房称重系统\r\n"_s));
    ini.close();
    MainWindow w(t.ctx());
    QCOMPARE(w.windowTitle(), u"东风磅房称重系统"_s);
}

void MainWindowTest::oneWeighingStationAtATime()
{
    TestFolder t;
    MainWindow w(t.ctx());
    // Showing the main window opens the login; it is answered as an operator would.
    w.show();
    QTimer::singleShot(0, &w, [] {
        auto* login = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
        QVERIFY(login);
        typeLogin(*login, u"admin"_s, u"admin"_s);
    });
    // Waits until the login has been answered and the window has started Timer1.
    QTRY_VERIFY(w.Timer1.isActive());
    QAction* item = w.action(u"N19"_s);
    item->trigger();
    QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
    QMdiSubWindow* frame = w.mdiArea()->subWindowList().first();
    QCOMPARE(frame->widget()->objectName(), u"Tweighfrm"_s);
    QVERIFY(frame->isMaximized());
    // An open weighing window disables its menu item, so a second one cannot be opened.
    QVERIFY(!item->isEnabled());

    // Refusing the confirm keeps the frame open and the item disabled.
    t.prompter.answers.enqueue(false);
    frame->close();
    QCOMPARE(t.prompter.lastText(), u"您确实要退出称重吗？"_s);
    QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
    QVERIFY(!item->isEnabled());

    t.prompter.answers.enqueue(true);
    QTest::mouseClick(frame->widget()->findChild<QPushButton*>(u"RzBitBtn1"_s), Qt::LeftButton);
    // The frame is removed after the click returns, so the count and the item are polled rather
    // than checked at once.
    QTRY_COMPARE(w.mdiArea()->subWindowList().size(), 0);
    QTRY_VERIFY(item->isEnabled());
    // Exactly two confirms were asked: the refused close and the accepted one.
    QCOMPARE(t.prompter.textsOf(u"confirm"_s).size(), 2);

    // The lane monitor's 关闭(C) takes its frame along: no empty frame stays, and its item comes back.
    QAction* lane = w.action(u"N66"_s);
    lane->trigger();
    QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
    QVERIFY(!lane->isEnabled());
    QTest::mouseClick(
        w.mdiArea()->subWindowList().first()->widget()->findChild<QPushButton*>(u"CloseButton"_s),
        Qt::LeftButton);
    // The lane monitor closes without a confirm, its frame goes with it, and the weighing item
    // stays enabled.
    QTRY_COMPARE(w.mdiArea()->subWindowList().size(), 0);
    QTRY_VERIFY(lane->isEnabled());
    QVERIFY(item->isEnabled());
}

void MainWindowTest::recordReportDesignBorrowsAQueryWindow()
{
    TestFolder t;
    // One weight row gives the report designer a dataset to list fields from.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO weight (车号, 品名, 皮重) VALUES ('苏A1', '黄沙', 15000)"_s);
    MainWindow w(t.ctx());
    QString designed;
    QStringList fields;
    // The lambda captures locals by reference. This holds because trigger() below blocks in the
    // designer's modal loop until the lambda rejects it.
    QTimer::singleShot(0, &w, [&] {
        auto* designer = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (designer && designer->objectName() == u"TfrxDesignerForm"_s) {
            designed = designer->windowTitle();
            auto* list = designer->findChild<QListWidget*>(u"FieldList"_s);
            for (int i = 0; list && i < list->count(); ++i)
                fields.append(list->item(i)->text());
        }
        // Any modal dialog is rejected, even one that is not the designer, so trigger() always
        // returns.
        if (designer)
            designer->reject();
    });
    w.action(u"N20"_s)->trigger();
    // The designer edits the weight ticket template and lists the dataset's fields. The change is
    // logged, and the query window it borrowed stays open as the only sub-window.
    QVERIFY2(designed.endsWith(u"磅单/weight.fr3"_s), qPrintable(designed));
    QVERIFY(fields.contains(u"[frxDBDataset1.\"车号\"]"_s));
    QCOMPARE(t.logActions().last(), u"修改报表"_s);
    QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
    QCOMPARE(w.mdiArea()->subWindowList().first()->widget()->objectName(), u"Tmanagerdatafrm"_s);
}

// Creates the application and runs every test slot. The moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
