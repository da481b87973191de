/*
 * Drives the maintenance windows and the main window's backup timers on a scratch folder with a
 * fake clock, prompter and shell. Records are inserted straight into the weight table. The backup,
 * clear, initialise, compact, restore, about and upgrade windows are then clicked through, and
 * results are checked in the files left in the backup folder, in table counts and in the log.
 * recordsIn counts records in either a file copy of the database or a server dump read back
 * through pg_restore. The command-line restore runs the built program as a separate process.
 */
#include "GridDriver.h"
#include "TestFolder.h"
#include "core/data/Catalogue.h"
#include "core/data/DatabaseCopy.h"
#include "core/data/IniFile.h"
#include "core/data/ServerDump.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/maintenance/Maintenance.h"
#include "core/site/RestoreJob.h"
#include "core/site/Site.h"
#include "gui/app/AboutBox.h"
#include "gui/app/MainWindow.h"
#include "gui/app/UpgradeWindow.h"
#include "gui/maintenance/BackupWindow.h"
#include "gui/maintenance/ClearWindow.h"
#include "gui/maintenance/CompactWindow.h"
#include "gui/maintenance/FolderTreeDialog.h"
#include "gui/maintenance/InitialiseWindow.h"
#include "gui/maintenance/RestoreWindow.h"
#include "gui/platform/QtTranslations.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;
using GridDriver::click;

namespace {

/**
 * Records of `weight` in a backup: the full check of a file copy, or the rows of the weighing table in
 * a server dump (pg_restore writes them out as COPY data, one line each).
 */
qint64 recordsIn(const QString& backup)
{
    // For a file copy, DatabaseCopy::verify does the full check and its result is returned as the
    // record count.
    if (!ServerDump::isDump(backup))
        return DatabaseCopy::verify(backup);
    // The dump is verified first, but its result is not used; the count comes from the pg_restore
    // output below.
    ServerDump::verify(backup);
    QProcess restore;
    // --file=- sends the SQL to standard output, and --data-only with --table=weight limits it to
    // one COPY block of weight rows.
    restore.start(u"pg_restore"_s, {u"--data-only"_s, u"--table=weight"_s, u"--file=-"_s, backup});
    restore.waitForFinished(60000);
    const QStringList lines = QString::fromUtf8(restore.readAllStandardOutput()).split(u'\n');
    const auto copy =
        std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(u"COPY "_s); });
    // The block ends at a line holding only a backslash and a dot. The count is the lines from the
    // COPY header to that terminator, minus the header: a header, two rows and a terminator give
    // distance 3 and count 2. No COPY line gives -1.
    const auto end = std::find(copy, lines.end(), u"\\."_s);
    return copy == lines.end() ? -1 : qint64(std::distance(copy, end) - 1);
}

void addRecord(DataModule& dm, const QString& plate, const QDateTime& grossTime)
{
    // Only the plate, a gross weight of 1000 and the gross time are set; the time goes through
    // Dialect::dateTimeText to reach the database as text.
    Sql::exec(dm.weightdatabase(), u"INSERT INTO weight (车号, 毛重, 毛重时间) VALUES (?, 1000, ?)"_s,
              {plate, Dialect::dateTimeText(grossTime)});
}

/** Runs `answer` on the next modal dialog of type T once it is shown. */
template <typename T> void whenShown(const std::function<void(T&)>& answer)
{
    // The answer is queued on the event loop because the caller's click opens a modal dialog and
    // blocks; the timer fires inside that dialog's own loop.
    QTimer::singleShot(0, [answer] {
        // QTRY_VERIFY processes events until a modal widget of type T appears; if it fails, it
        // returns from this lambda rather than from the test.
        QTRY_VERIFY(qobject_cast<T*>(QApplication::activeModalWidget()));
        answer(*qobject_cast<T*>(QApplication::activeModalWidget()));
    });
}

} // namespace

class TestMaintenanceWindows final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backupProposesTheMonthAndAsksBeforeOverwriting();
    void backupToAMissingFolderFails();
    void folderChooserProposesTheMonthInTheChosenFolder();
    void clearRemovesThePeriod();
    void initialiseTheLogAloneLeavesJustItsEntry();
    void compactTwice();
    void restoreWindowPutsTheChosenBackupInPlace();
    void restoreWindowBrowsesToABackupElsewhere();
    void clearWithoutASafetyCopyDeletesNothing();
    void commandLineRestore();
    void restoreProgramSpeaksChinese();
    void aboutBoxFadesInAndClosesOnClick();
    void upgradeOpensTheDownloadPage();
    void timedBackupAtItsSecond();
    void exitBackupUnlessTheExitIsCancelled();
    void failedTimedBackupIsLogged();
    void missingBackgroundPictureShowsOneError();
};

void TestMaintenanceWindows::backupProposesTheMonthAndAsksBeforeOverwriting()
{
    TestFolder f;
    // The clock fixes the month that names the proposed backup file.
    f.clock.current = QDateTime(QDate(2026, 12, 10), QTime(9, 0));
    addRecord(f.dm(), u"苏A1"_s, f.clock.current);
    BackupWindow window(f.ctx(), nullptr);
    window.show();
    const QString monthly = f.path(u"backup/2026-12.mdb"_s);
    // The proposed target is a year-month .mdb file in the backup folder, taken from the clock's
    // date.
    QCOMPARE(window.findChild<QLineEdit*>(u"LabeledEdit1"_s)->text(), monthly);

    click(window, u"BitBtn1"_s);
    // A successful backup gives one information prompt, a status message, a full progress bar and
    // one log entry.
    QCOMPARE(f.prompter.textsOf(u"information"_s), QStringList{u"备份成功！"_s});
    QCOMPARE(window.findChild<QStatusBar*>(u"StatusBar1"_s)->currentMessage(), u"数据库备份成功！"_s);
    QCOMPARE(window.findChild<QProgressBar*>(u"ProgressBar1"_s)->value(), 100);
    QCOMPARE(f.logActions(), QStringList{u"数据备份"_s});
    QCOMPARE(recordsIn(monthly), 1);

    // A second backup of the month asks; "No" keeps the first copy.
    addRecord(f.dm(), u"苏A2"_s, f.clock.current);
    // The queued No answers the overwrite question, so the copy keeps one record although the
    // table now has two.
    f.prompter.answers.enqueue(false);
    click(window, u"BitBtn1"_s);
    QCOMPARE(f.prompter.textsOf(u"yesno"_s), QStringList{BackupWindow::OverwriteQuestion});
    QCOMPARE(recordsIn(monthly), 1);
    // Yes overwrites, so the copy now counts both records and the log gets a second backup entry.
    f.prompter.answers.enqueue(true);
    click(window, u"BitBtn1"_s);
    QCOMPARE(recordsIn(monthly), 2);
    QCOMPARE(f.logActions(), (QStringList{u"数据备份"_s, u"数据备份"_s}));
}

void TestMaintenanceWindows::backupToAMissingFolderFails()
{
    TestFolder f;
    f.clock.current = QDateTime(QDate(2026, 12, 10), QTime(9, 0));
    // With the backup folder gone, the backup must fail and must not create the folder again.
    QDir(f.path(u"backup"_s)).removeRecursively();
    BackupWindow window(f.ctx(), nullptr);
    window.show();
    click(window, u"BitBtn1"_s);
    QCOMPARE(f.prompter.calls.size(), 1);
    // The failure text starts with a fixed line, followed by the error detail.
    QVERIFY(f.prompter.lastText().startsWith(u"没有备份成功！\n"_s));
    QCOMPARE(f.prompter.calls[0].title, u"提示"_s);
    QCOMPARE(window.findChild<QStatusBar*>(u"StatusBar1"_s)->currentMessage(), u"数据库没有备份成功！"_s);
    QCOMPARE(window.findChild<QProgressBar*>(u"ProgressBar1"_s)->value(), 0);
    QCOMPARE(f.logActions(), QStringList());
    QVERIFY(!QFileInfo::exists(f.path(u"backup"_s)));
}

void TestMaintenanceWindows::folderChooserProposesTheMonthInTheChosenFolder()
{
    TestFolder f;
    f.clock.current = QDateTime(QDate(2026, 12, 10), QTime(9, 0));
    QDir().mkpath(f.path(u"data"_s));
    BackupWindow window(f.ctx(), nullptr);
    window.show();
    bool stayedOpen = false;
    // The chooser is answered from the timer callback while the click on SpeedButton1 waits in its
    // modal loop.
    whenShown<FolderTreeDialog>([&](FolderTreeDialog& chooser) {
        QCOMPARE(chooser.windowTitle(), u"选择路径"_s);
        auto* tree = chooser.findChild<QTreeView*>(u"ShellTreeView1"_s);
        chooser.setFolder(f.path(u"data"_s));
        // A double click takes the folder and leaves the tree open.
        Q_EMIT tree->doubleClicked(tree->currentIndex());
        stayedOpen = chooser.isVisible();
        // BitBtn1 accepts, and the window puts the month's file name under the chosen folder.
        click(chooser, u"BitBtn1"_s);
    });
    click(window, u"SpeedButton1"_s);
    QVERIFY(stayedOpen);
    QCOMPARE(window.findChild<QLineEdit*>(u"LabeledEdit1"_s)->text(), f.path(u"data/2026-12.mdb"_s));

    whenShown<FolderTreeDialog>([&](FolderTreeDialog& chooser) {
        chooser.setFolder(f.folder());
        // BitBtn2 cancels, so the folder set in the chooser is dropped and the field keeps the
        // earlier path.
        click(chooser, u"BitBtn2"_s);
    });
    click(window, u"SpeedButton1"_s);
    QCOMPARE(window.findChild<QLineEdit*>(u"LabeledEdit1"_s)->text(), f.path(u"data/2026-12.mdb"_s));
}

void TestMaintenanceWindows::clearRemovesThePeriod()
{
    TestFolder f;
    f.clock.current = QDateTime(QDate(2026, 2, 3), QTime(10, 0));
    // One record is a second before the period, one is at its first second and one at its last, so
    // both ends of the period are shown to be inclusive.
    addRecord(f.dm(), u"前"_s, QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)));
    addRecord(f.dm(), u"首"_s, QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)));
    addRecord(f.dm(), u"末"_s, QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59)));
    ClearWindow window(f.ctx(), nullptr);
    // The start date defaults to the clock's day, and the times run from midnight to 23:59:59.
    QCOMPARE(window.findChild<QDateEdit*>(u"DateTimePicker1"_s)->date(), QDate(2026, 2, 3));
    QCOMPARE(window.findChild<QTimeEdit*>(u"DateTimePicker2"_s)->time(), QTime(0, 0, 0));
    QCOMPARE(window.findChild<QTimeEdit*>(u"DateTimePicker4"_s)->time(), QTime(23, 59, 59));
    window.findChild<QDateEdit*>(u"DateTimePicker1"_s)->setDate(QDate(2026, 1, 1));
    window.findChild<QDateEdit*>(u"DateTimePicker3"_s)->setDate(QDate(2026, 1, 31));

    // The first click is answered No and deletes nothing; the second click, with no queued answer,
    // goes ahead.
    f.prompter.answers.enqueue(false);
    click(window, u"BitBtn1"_s);
    QCOMPARE(f.count(u"weight"_s), 3);
    click(window, u"BitBtn1"_s);
    QCOMPARE(f.prompter.textsOf(u"confirm"_s),
             (QStringList{u"你确定要删除数据吗?"_s, u"你确定要删除数据吗?"_s}));
    QCOMPARE(f.prompter.calls.last().text, u"数据清理完毕!"_s);
    QCOMPARE(f.count(u"weight"_s), 1);
    QCOMPARE(f.count(u"weight"_s, u"车号 = '前'"_s), 1);
    QCOMPARE(f.logActions(), QStringList{u"清除数据"_s});
    QCOMPARE(window.findChild<QProgressBar*>(u"ProgressBar1"_s)->value(), 100);
    // The safety copy holds the records as they were, and the restore program lists it.
    const QStringList copies = QDir(f.path(u"backup"_s)).entryList({u"Clear*.MDB"_s}, QDir::Files);
    // The name is Clear followed by the clock as two-digit year, month, day, hour, minute and
    // second.
    QCOMPARE(copies, QStringList{u"Clear26_02_03_10_00_00.MDB"_s});
    QCOMPARE(recordsIn(f.path(u"backup/"_s + copies[0])), 3);
    QCOMPARE(RestoreJob::findBackups(f.folder()).size(), 1);
}

void TestMaintenanceWindows::clearWithoutASafetyCopyDeletesNothing()
{
    TestFolder f;
    addRecord(f.dm(), u"首"_s, f.clock.current);
    QDir(f.path(u"backup"_s)).removeRecursively();
    // A plain file where the backup folder should be makes the safety copy impossible to write.
    QFile blocker(f.path(u"backup"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ClearWindow window(f.ctx(), nullptr);
    // Moving the start a day back puts the record inside the period, so only the missing safety
    // copy stops the delete.
    window.findChild<QDateEdit*>(u"DateTimePicker1"_s)->setDate(f.clock.current.date().addDays(-1));
    click(window, u"BitBtn1"_s);
    QCOMPARE(f.prompter.textsOf(u"error"_s).size(), 1);
    QVERIFY(f.prompter.textsOf(u"error"_s)[0].startsWith(u"没有做成操作前的安全备份，数据没有改动"_s));
    QCOMPARE(f.count(u"weight"_s), 1);
    QCOMPARE(f.logActions(), QStringList());
    QCOMPARE(window.findChild<QProgressBar*>(u"ProgressBar1"_s)->value(), 0);
    // The window is enabled again after the failure, so the operator can try again.
    QVERIFY(window.isEnabled());
}

void TestMaintenanceWindows::initialiseTheLogAloneLeavesJustItsEntry()
{
    TestFolder f;
    addRecord(f.dm(), u"苏A1"_s, f.clock.current);
    // The log gets an entry before the run, so the test can see it cleared.
    f.dm().WriteLog(u"admin"_s, u"登录"_s, {});
    InitialiseWindow window(f.ctx(), nullptr);
    window.show();
    for (const QString& name : {u"CheckBox1"_s, u"CheckBox2"_s, u"CheckBox3"_s, u"CheckBox4"_s})
        QVERIFY(!window.findChild<QCheckBox*>(name)->isChecked());
    // Only CheckBox2 is ticked: the weight table keeps its record, and the log is left with just
    // the initialise entry.
    window.findChild<QCheckBox*>(u"CheckBox2"_s)->setChecked(true);
    click(window, u"BitBtn1"_s);
    QCOMPARE(f.prompter.textsOf(u"confirm"_s),
             QStringList{u"初始化数据后数据将被清空,你确定要初始化这些表格数据吗?"_s});
    QCOMPARE(f.prompter.textsOf(u"information"_s), QStringList{u"数据初始化完毕!"_s});
    QCOMPARE(f.logActions(), QStringList{u"初始化"_s});
    QCOMPARE(f.count(u"weight"_s), 1);
    QCOMPARE(window.findChild<QProgressBar*>(u"ProgressBar1"_s)->value(), 100);
    QCOMPARE(window.result(), int(QDialog::Accepted));
    // An Init safety copy is written first and holds the one weight record.
    const QStringList copies = QDir(f.path(u"backup"_s)).entryList({u"Init*.MDB"_s}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(recordsIn(f.path(u"backup/"_s + copies[0])), 1);
}

void TestMaintenanceWindows::compactTwice()
{
    TestFolder f;
    // Two rounds on one folder check that compaction still works on a database already compacted.
    for (int round = 0; round < 2; ++round) {
        CompactWindow window(f.ctx(), nullptr);
        window.show();
        click(window, u"BitBtn1"_s);
        QCOMPARE(f.prompter.lastText(), u"恭喜你本次减肥成功！"_s);
        QCOMPARE(window.result(), int(QDialog::Accepted));
    }
    QCOMPARE(f.logActions(), (QStringList{u"压缩数据"_s, u"压缩数据"_s}));
    // No file by this name may be left in the folder after compacting.
    QVERIFY(!QFileInfo::exists(f.path(u"Pcomm.dll1"_s)));
    QCOMPARE(f.count(u"LogTab"_s), 2); // the connection works after the compaction
}

void TestMaintenanceWindows::restoreWindowPutsTheChosenBackupInPlace()
{
    TestFolder f;
    addRecord(f.dm(), u"苏A1"_s, f.clock.current);
    // The monthly backup holds one record and the Auto backup two, and a third record is added
    // after both.
    Maintenance::backupWeighing(f.dm(), f.path(u"backup/2026-04.mdb"_s));
    addRecord(f.dm(), u"苏A2"_s, f.clock.current);
    Maintenance::backupWeighing(f.dm(), f.path(u"backup/Auto26_05_01_12_00_00.MDB"_s));
    addRecord(f.dm(), u"苏A3"_s, f.clock.current);
    // The data module is closed before the restore window opens, since that window works on the
    // folder alone.
    f.dm().close();

    RestoreWindow window(f.folder(), f.prompter, f.clock);
    window.show();
    auto* list = window.findChild<QTreeWidget*>(u"ListView1"_s);
    QCOMPARE(list->topLevelItemCount(), 2);
    QVERIFY(window.select(f.path(u"backup/2026-04.mdb"_s)));
    // Column 3 shows the record count for a file copy, or a fixed label when the backup is a
    // server dump.
    QCOMPARE(list->currentItem()->text(3), TestFolder::onServer() ? u"数据库服务器备份"_s : u"1"_s);
    bool restarted = false;
    connect(&window, &RestoreWindow::restartRequested, this, [&] { restarted = true; });
    f.prompter.answers.enqueue(true);  // restore with this backup?
    f.prompter.answers.enqueue(false); // start the program again?
    click(window, u"BitBtn1"_s);
    QVERIFY(!restarted);
    // After the restore the site reopens holding only the monthly backup's one record, and the
    // list gains the safety copy of the data replaced.
    QCOMPARE(Site::open(f.dm()), DataModule::OpenResult::Ok);
    QCOMPARE(f.count(u"weight"_s), 1);
    QCOMPARE(list->topLevelItemCount(), 3);
    QVERIFY(f.prompter.calls.last().text.startsWith(u"数据恢复成功！"_s));
}

void TestMaintenanceWindows::restoreWindowBrowsesToABackupElsewhere()
{
    TestFolder f;
    addRecord(f.dm(), u"苏A1"_s, f.clock.current);
    QDir().mkpath(f.path(u"stick"_s));
    const QString stick = f.path(u"stick/from-the-office.mdb"_s);
    Maintenance::backupWeighing(f.dm(), stick);
    addRecord(f.dm(), u"苏A2"_s, f.clock.current);
    f.dm().close();

    RestoreWindow window(f.folder(), f.prompter, f.clock);
    auto* list = window.findChild<QTreeWidget*>(u"ListView1"_s);
    QCOMPARE(list->topLevelItemCount(), 0);
    // An empty answer to the file prompt is a cancelled browse and adds nothing to the list.
    f.prompter.texts.enqueue(std::nullopt);
    click(window, u"BitBtn3"_s);
    QCOMPARE(list->topLevelItemCount(), 0);
    f.prompter.texts.enqueue(stick);
    click(window, u"BitBtn3"_s);
    QCOMPARE(list->topLevelItemCount(), 1);
    // The item's tooltip is its full path in native separators.
    QCOMPARE(list->currentItem()->toolTip(0), QDir::toNativeSeparators(stick));
    f.prompter.answers.enqueue(true);
    f.prompter.answers.enqueue(false);
    click(window, u"BitBtn1"_s);
    QVERIFY(f.prompter.calls.last().text.startsWith(u"数据恢复成功！"_s));
    // The chosen backup stays listed beside the safety copy.
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(Site::open(f.dm()), DataModule::OpenResult::Ok);
    QCOMPARE(f.count(u"weight"_s), 1);
}

void TestMaintenanceWindows::commandLineRestore()
{
    TestFolder f;
    addRecord(f.dm(), u"苏A1"_s, f.clock.current);
    // target is the path the backup was written to, used below as the file to restore.
    const QString backup = Maintenance::backupWeighing(f.dm(), f.path(u"backup/2026-04.mdb"_s)).target;
    // A backup made by a newer version of the program.
    Sql::exec(f.dm().weightdatabase(), u"UPDATE SchemaVersion SET version = version + 1"_s);
    const QString newer = Maintenance::backupWeighing(f.dm(), f.path(u"backup/newer.mdb"_s)).target;
    // The version goes back down, so only the newer backup carries the higher number.
    Sql::exec(f.dm().weightdatabase(), u"UPDATE SchemaVersion SET version = version - 1"_s);
    addRecord(f.dm(), u"苏A2"_s, f.clock.current);
    const auto restore = [&](const QString& file) {
        QProcess weight;
        // WEIGHT_EXE names the built program; --folder gives the site folder and --restore the
        // backup to put in place.
        weight.start(QStringLiteral(WEIGHT_EXE), {u"--folder"_s, f.folder(), u"--restore"_s, file});
        // Each run may take up to two minutes.
        weight.waitForFinished(120000);
        return std::tuple{weight.exitCode(), QString::fromUtf8(weight.readAllStandardOutput()),
                          QString::fromUtf8(weight.readAllStandardError())};
    };
    const auto backupFiles = [&] { return QDir(f.path(u"backup"_s)).entryList(QDir::Files | QDir::Hidden); };
    const QStringList before = backupFiles();

    // While this program has the database open, nothing happens.
    auto [code, out, err] = restore(backup);
    // The refusal exits with code 1 and a message prefixed with the program name on standard
    // error, and the table still has both records.
    QCOMPARE(code, 1);
    QVERIFY(out.isEmpty());
    QVERIFY2(err.startsWith(u"weight: "_s), qPrintable(err));
    QCOMPARE(f.count(u"weight"_s), 2);
    // Closing the connection here lets the later runs take the database.
    f.dm().close();

    // A backup from a newer schema and a missing file are both refused, and neither leaves a new
    // file in the backup folder, hidden files included.
    for (const QString& refused : {newer, f.path(u"backup/missing.mdb"_s)}) {
        std::tie(code, out, err) = restore(refused);
        QCOMPARE(code, 1);
        QVERIFY(out.isEmpty());
        QVERIFY(err.startsWith(u"weight: "_s));
        QCOMPARE(backupFiles(), before);
    }
    // The newer backup's refusal has this exact error line; a second run supplies the text shown
    // if the check fails.
    QVERIFY2(restore(newer) ==
                 std::tuple(1, QString(), u"weight: 该备份由更新版本的程序创建，不能恢复。\n"_s),
             qPrintable(std::get<2>(restore(newer))));

    std::tie(code, out, err) = restore(backup);
    QVERIFY2(code == 0, qPrintable(err));
    // Success prints two tab-separated fields: a path under the backup folder starting with
    // Restore, which holds the two records replaced, and a second field, 1 here.
    const QStringList printed = out.trimmed().split(u'\t');
    QCOMPARE(printed.size(), 2);
    QCOMPARE(printed[1], u"1"_s);
    QVERIFY(printed[0].startsWith(QDir::toNativeSeparators(f.path(u"backup/Restore"_s))));
    QCOMPARE(recordsIn(printed[0]), 2);
    QCOMPARE(Site::open(f.dm()), DataModule::OpenResult::Ok);
    // The live table now holds the one record of the restored backup.
    QCOMPARE(f.count(u"weight"_s), 1);
}

void TestMaintenanceWindows::restoreProgramSpeaksChinese()
{
    QTranslator translator;
    // loadQtChinese must find Qt's own translations, checked through two standard button texts.
    QVERIFY(loadQtChinese(translator));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), u"确定"_s);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"取消"_s);
}

void TestMaintenanceWindows::aboutBoxFadesInAndClosesOnClick()
{
    TestFolder f;
    // 2048 MB is shown in kilobytes with thousands separators: 2048 × 1024 = 2,097,152.
    QCOMPARE(AboutBox::memoryLine(2048LL * 1024 * 1024), u"可用内存为:2,097,152 KB"_s);
    QCOMPARE(AboutBox::resourceLine(50), u"系统资源为:50 %可用"_s);
    AboutBox box(f.ctx(), nullptr);
    box.show();
    QCOMPARE(box.alphaBlendValue(), 0);
    QCOMPARE(box.Timer1.interval(), 66);
    int ticks = 0;
    // The ticks are driven by hand and capped at 100 so a timer that never stops cannot loop
    // forever; 50 ticks reaching 250 means 5 per tick.
    for (; box.Timer1.isActive() && ticks < 100; ++ticks)
        box.Timer1Timer();
    QCOMPARE(ticks, 50);
    QCOMPARE(box.alphaBlendValue(), 250);

    AboutBox fading(f.ctx(), nullptr);
    fading.show();
    fading.Timer1Timer();
    QVERIFY(fading.Timer1.isActive());
    // A click on the label during the fade stops the timer, hides the box and accepts it.
    QTest::mouseClick(fading.findChild<QLabel*>(u"Label1"_s), Qt::LeftButton);
    QVERIFY(!fading.isVisible());
    QVERIFY(!fading.Timer1.isActive());
    QCOMPARE(fading.result(), int(QDialog::Accepted));
}

void TestMaintenanceWindows::upgradeOpensTheDownloadPage()
{
    TestFolder f;
    {
        // A new folder names no address: the window says how to get a new version and offers no download.
        UpgradeWindow none(f.ctx(), nullptr);
        none.show();
        QVERIFY(!none.findChild<QPushButton*>(u"BitBtn1"_s)->isVisible());
        QVERIFY(!none.findChild<QLabel*>(u"Label2"_s)->isVisible());
        QVERIFY(none.findChild<QLabel*>(u"Label3"_s)->text().startsWith(UpgradeWindow::NoAddressText));
    }
    const QString address = u"https://example.com/weight/setup.exe"_s;
    // Once the ini names an address, the label shows it and the download button appears.
    IniFile(f.dm().iniPath()).write(Option::UpgradeAddress, address);
    UpgradeWindow window(f.ctx(), nullptr);
    window.show();
    QCOMPARE(window.findChild<QLabel*>(u"Label2"_s)->text(), address);
    QVERIFY(window.findChild<QPushButton*>(u"BitBtn1"_s)->isVisible());
    click(window, u"BitBtn1"_s);
    // The address goes to the fake shell with no prompt; when the shell reports failure, the
    // window shows an information message instead.
    QCOMPARE(f.shell.opened, QStringList{address});
    QCOMPARE(f.prompter.calls.size(), 0);
    f.shell.openSucceeds = false;
    click(window, u"BitBtn1"_s);
    QCOMPARE(f.prompter.textsOf(u"information"_s), QStringList{u"缺少文件！"_s});
}

void TestMaintenanceWindows::timedBackupAtItsSecond()
{
    TestFolder f;
    {
        IniFile ini(f.dm().iniPath());
        ini.write(Option::AutoBackupEnabled, true);
        ini.write(Option::AutoBackupTime, QTime(12, 0, 0));
    }
    MainWindow main(f.ctx());
    // A tick one second before the set time must not start a backup.
    f.clock.current = QDateTime(QDate(2013, 5, 1), QTime(11, 59, 59));
    main.Timer1Timer();
    // waitForBackups lets any running backup finish before the folder is checked.
    main.waitForBackups();
    QCOMPARE(QDir(f.path(u"backup"_s)).entryList(QDir::Files), QStringList());

    // Two ticks within the noon second copy twice to the one name.
    f.clock.current = QDateTime(QDate(2013, 5, 1), QTime(12, 0, 0));
    main.Timer1Timer();
    main.Timer1Timer();
    // Both ticks may still be running, so at most two backups are counted here.
    QCOMPARE(main.runningBackups() <= 2, true);
    main.waitForBackups();
    QCOMPARE(main.runningBackups(), 0);
    QCOMPARE(QDir(f.path(u"backup"_s)).entryList(QDir::Files), QStringList{u"Auto13_05_01_12_00_00.MDB"_s});
    // No records were added, so the copy counts 0, and a timed backup writes no log entry.
    QCOMPARE(recordsIn(f.path(u"backup/Auto13_05_01_12_00_00.MDB"_s)), 0);
    QCOMPARE(f.logActions(), QStringList());
}

void TestMaintenanceWindows::exitBackupUnlessTheExitIsCancelled()
{
    TestFolder f;
    IniFile(f.dm().iniPath()).write(Option::CloseBackupEnabled, true);
    MainWindow main(f.ctx());
    f.clock.current = QDateTime(QDate(2026, 12, 10), QTime(17, 30, 5));
    // The No answer cancels the exit, and no backup is made.
    f.prompter.answers.enqueue(false);
    QVERIFY(!main.close());
    QCOMPARE(QDir(f.path(u"backup"_s)).entryList(QDir::Files), QStringList());
    // The second close, with no queued answer, exits; the backup is named Close with the clock's
    // time, and the exit is logged.
    QVERIFY(main.close());
    QCOMPARE(QDir(f.path(u"backup"_s)).entryList(QDir::Files), QStringList{u"Close26_12_10_17_30_05.MDB"_s});
    QCOMPARE(f.logActions(), QStringList{u"退出"_s});
}

void TestMaintenanceWindows::failedTimedBackupIsLogged()
{
    TestFolder f;
    {
        IniFile ini(f.dm().iniPath());
        ini.write(Option::AutoBackupEnabled, true);
        // The backup folder option is keyed by the site folder and points at a folder that does
        // not exist.
        ini.write(Option::BackupFolder(f.folder()), f.path(u"missing"_s));
    }
    MainWindow main(f.ctx());
    f.clock.current = QDateTime(QDate(2013, 5, 1), QTime(12, 0, 0));
    main.Timer1Timer();
    QTRY_COMPARE(main.runningBackups(), 0);
    // A failed timed backup is logged with its file name and shows no prompt, and the missing
    // folder is not created.
    QTRY_COMPARE(f.logActions(), QStringList{u"备份失败 Auto13_05_01_12_00_00.MDB"_s});
    QCOMPARE(f.prompter.calls.size(), 0);
    QVERIFY(!QFileInfo::exists(f.path(u"missing"_s)));
}

void TestMaintenanceWindows::missingBackgroundPictureShowsOneError()
{
    TestFolder f;
    // With the background picture removed, the main window reports it once at start.
    QFile::remove(f.path(u"Picture/Image1280-1024-1.jpg"_s));
    MainWindow main(f.ctx());
    QCOMPARE(f.prompter.textsOf(u"error"_s).size(), 1);
    QVERIFY(f.prompter.textsOf(u"error"_s)[0].contains(u"Image1280-1024-1.jpg"_s));
    QResizeEvent resize(QSize(900, 700), QSize(800, 600));
    // A resize of the MDI viewport must not add a second error for the same picture.
    QApplication::sendEvent(main.mdiArea()->viewport(), &resize);
    QCOMPARE(f.prompter.textsOf(u"error"_s).size(), 1);
}

QTEST_MAIN(TestMaintenanceWindows)
#include "tst_maintenancewindows.moc"
