// The main window's unattended backups: the timed one on a thread of its own, the exit one at once.

#include "TestFolder.h"
#include "core/data/DatabaseCopy.h"
#include "core/data/Sql.h"
#include "core/maintenance/BackupRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class BackupRunnerTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backupIsCopiedOrLogged_data();
    void backupIsCopiedOrLogged();
};

void BackupRunnerTest::backupIsCopiedOrLogged_data()
{
    QTest::addColumn<bool>("onThread");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("timed") << true << u"backup"_s << true;
    QTest::newRow("timed, folder missing") << true << u"missing"_s << false;
    QTest::newRow("exit") << false << u"backup"_s << true;
    QTest::newRow("exit, folder missing") << false << u"missing"_s << false;
}

void BackupRunnerTest::backupIsCopiedOrLogged()
{
    QFETCH(bool, onThread);
    QFETCH(QString, folder);
    QFETCH(bool, succeeds);
    TestFolder t;
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO weight (车号, 毛重) VALUES ('苏A12345', 30000)"_s);
    BackupRunner runner(t.dm(), t.ctx().login);
    QSignalSpy finished(&runner, &BackupRunner::finished);
    const QString target = t.path(folder + u"/Auto13_05_01_12_00_00.MDB"_s);

    if (onThread) {
        runner.start(target);
        runner.waitForAll();
        QCOMPARE(runner.running(), 0);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toString(), target);
        QCOMPARE(finished.first().at(1).toString().isEmpty(), succeeds);
    } else {
        QCOMPARE(runner.backupNow(target), succeeds);
        QCOMPARE(finished.size(), 0);
    }

    if (succeeds) {
        QCOMPARE(DatabaseCopy::verify(target), 1);
        QCOMPARE(t.logActions(), QStringList());
    } else {
        // No message and no folder made: the log keeps the failure.
        QCOMPARE(t.logActions(), QStringList{u"备份失败 Auto13_05_01_12_00_00.MDB"_s});
        QCOMPARE(t.prompter.calls.size(), 0);
        QVERIFY(!QFileInfo::exists(t.path(folder)));
    }
}

QTEST_GUILESS_MAIN(BackupRunnerTest)
#include "tst_backuprunner.moc"
