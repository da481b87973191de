// The program as scripts and the system see it: mistakes on the command line, no display, and the end
// asked for by a signal.
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

// Path of the program under test, taken from the WEIGHT_EXE macro when the test is built; every
// case starts this executable as a child process.
const QString Weight = QStringLiteral(WEIGHT_EXE);

/** True once the process handles SIGTERM itself (its caught-signal mask in /proc). */
bool catchesTerm(qint64 pid)
{
    // Reads the Linux /proc status file; if the process is gone or the file cannot be opened the
    // answer is false, so a polling caller simply tries again.
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // SigCgt is a hex mask in which bit n-1 stands for signal n; mid(7) skips the seven characters
    // of "SigCgt:". A signal sent before this bit is set gets the default action, which kills the
    // process instead of running its own exit.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1));
    return false;
}

// Returns the action column of LogTab in record-number order, or an empty list if the file cannot
// be opened. The connection lives in an inner scope so that the QSqlDatabase handle is destroyed
// before removeDatabase drops the named "log" connection.
QStringList logActions(const QString& database)
{
    QStringList actions;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"log"_s);
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery query(u"SELECT 操作类型 FROM LogTab ORDER BY 编号"_s, db);
            while (query.next())
                actions.append(query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(u"log"_s);
    return actions;
}

} // namespace

class ProgramExitsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a bad command line with the text expected straight after "weight: " on
    // stderr.
    void mistakesOnTheCommandLineGetTheUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("cause");
        QTest::newRow("unknown option") << QStringList{u"--folder"_s, u"/nowhere"_s, u"--no-such-job"_s}
                                        << u"Unknown option 'no-such-job'"_s;
        QTest::newRow("missing value") << QStringList{u"--folder"_s} << u"Missing value after '--folder'"_s;
        QTest::newRow("stray argument")
            << QStringList{u"--folder"_s, u"/nowhere"_s, u"extra"_s} << u"Unexpected argument 'extra'"_s;
        QTest::newRow("ticket without pdf")
            << QStringList{u"--folder"_s, u"/nowhere"_s, u"--ticket"_s, u"1"_s}
            << u"--ticket needs --pdf OUT"_s;
        QTest::newRow("job option, unknown one")
            << QStringList{u"--backup"_s, u"--bakup-to"_s, u"x"_s} << u"Unknown option 'bakup-to'"_s;
    }

    // Read before any display or folder is touched: the same without a display.
    void mistakesOnTheCommandLineGetTheUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, cause);
        QProcess process;
        // Without any display variables, a program that reached for a display would fail with a
        // different message and exit code, so these rows also prove parsing comes first.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            env.remove(name);
        process.setProcessEnvironment(env);
        process.start(Weight, arguments);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // Code 2 marks a usage mistake; a runtime failure such as a missing display exits with 1.
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.startsWith(u"weight: "_s + cause), qPrintable(err));
        // After the cause, the full usage text follows on stderr, and nothing goes to stdout.
        QVERIFY2(err.contains(u"Usage: "_s) && err.contains(u"--restore <BACKUP>"_s), qPrintable(err));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

    // Asking for help is not a mistake: exit 0, nothing on stderr, and every job option named on
    // stdout.
    void helpListsEveryJob()
    {
        const ProgramRun run = runProgram(Weight, {u"--help"_s});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        for (const QString& job : {u"--init"_s, u"--folder"_s, u"--ticket"_s, u"--export"_s, u"--backup"_s,
                                   u"--migrate-to"_s, u"--restore"_s, u"--summary"_s})
            QVERIFY2(run.out.contains(job), qPrintable(job));
    }

    void withoutADisplayTheWindowSaysSo()
    {
        QTemporaryDir dir;
        // The folder is created first so that the only thing the run lacks is a display.
        QCOMPARE(runProgram(Weight, {u"--init"_s, dir.path()}).exitCode, 0);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            env.remove(name);
        process.setProcessEnvironment(env);
        process.start(Weight, {u"--folder"_s, dir.path()});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // A single newline means the missing display is reported in exactly one line.
        QCOMPARE(err.count(u'\n'), 1);
        QVERIFY2(err.startsWith(u"weight: "_s) && err.contains(u"DISPLAY"_s), qPrintable(err));
    }

    // The power-off, a logout or `kill -TERM` while the login is up: the exit is logged and the program
    // ends normally.
    void terminationRunsTheOrderlyExit()
    {
        QTemporaryDir dir;
        QCOMPARE(runProgram(Weight, {u"--init"_s, dir.path()}).exitCode, 0);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window come up with no real display, so the login stays
        // open until the signal arrives.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process.setProcessEnvironment(env);
        process.start(Weight, {u"--folder"_s, dir.path()});
        QVERIFY(process.waitForStarted());
        // Polls for up to 30 seconds until the program has installed its own SIGTERM handler.
        QTRY_VERIFY_WITH_TIMEOUT(catchesTerm(process.processId()), 30000);
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The exit action must be in the LogTab of the folder's Pcomm.dll database, which shows
        // the orderly exit ran before the normal exit code 0.
        QVERIFY(logActions(dir.filePath(u"Pcomm.dll"_s)).contains(u"退出"_s));
    }
};

QTEST_GUILESS_MAIN(ProgramExitsTest)
#include "tst_programexits.moc"
