// The office program as the operating system sees it: files checked before it starts, locks, and
// processes that end with the program.
#include "core/platform/LibreOfficeSpreadsheet.h"
#include "core/platform/WorkbookFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// A failed QVERIFY here only returns from this helper, so the caller carries on. Permissions are
// set after closing, and only when some are given.
void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

/** Processes whose command line names an office profile of the program with process id `pid`. */
QStringList officeProcessesOf(qint64 pid)
{
    // The marker is the prefix, the pid and a hyphen, so pid 12 never matches a profile made for
    // pid 123.
    const QByteArray marker = (WorkbookFile::ProfilePrefix + QString::number(pid) + u'-').toUtf8();
    QStringList found;
    // Only numeric /proc names are processes. A process that ends during the scan fails to open
    // its cmdline and is skipped.
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile cmdline(u"/proc/%1/cmdline"_s.arg(entry));
        if (entry.toLongLong() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker))
            found.append(entry);
    }
    return found;
}

/** A process id that has just ended. */
qint64 endedProcess()
{
    // Runs a short-lived process to obtain a pid that is no longer running, for the profile of a
    // killed office.
    QProcess process;
    process.start(u"true"_s, {});
    process.waitForFinished();
    return process.processId() ? process.processId() : 999999;
}

QString lockText(const QString& host, const QString& profile)
{
    // Lock-file text whose host-name and profile-URL fields decide whether the lock still counts.
    return u",操作员,weigher,%1,13.12.2026 08:00,%2;"_s.arg(host, profile);
}

bool officeInstalled()
{
    // Both the office program and its Python must be found for the real-office cases to run.
    return !LibreOfficeSpreadsheet::officeProgram().isEmpty() &&
           !LibreOfficeSpreadsheet::pythonProgram().isEmpty();
}

} // namespace

class OfficeTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filesAreCheckedBeforeTheOfficeStarts_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("lock");
        // An expected fragment of the error text; when empty, checkUsable must accept the file.
        QTest::addColumn<QString>("refusal"); // empty: usable

        // Eight header bytes padded with zeros to 512 bytes in all, used by every row that needs a
        // usable workbook.
        const QByteArray ole2 = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(504, '\0');
        const QString host = QSysInfo::machineHostName();
        // A profile owned by a process that has ended, and below one owned by this running test
        // process.
        const QString deadProfile =
            u"file:///tmp/%1%2-AbCdEf/profile"_s.arg(WorkbookFile::ProfilePrefix).arg(endedProcess());
        const QString liveProfile = u"file:///tmp/%1%2-AbCdEf/profile"_s.arg(WorkbookFile::ProfilePrefix)
                                        .arg(QCoreApplication::applicationPid());
        QTest::newRow("compound file") << ole2 << QString() << QString();
        QTest::newRow("zip archive") << QByteArray("PK\x03\x04rest", 8) << QString() << QString();
        // The contents decide, not the .xls name.
        QTest::newRow("text named .xls") << QByteArray("车号,毛重\n") << QString() << u"不是电子表格工作簿"_s;
        QTest::newRow("empty") << QByteArray() << QString() << u"不是电子表格工作簿"_s;
        // "-" means no file is written at all.
        QTest::newRow("missing") << QByteArray("-") << QString() << u"不存在"_s;
        QTest::newRow("open in another office")
            << ole2 << lockText(u"other-pc"_s, u"file:///home/other/.config/libreoffice/4"_s)
            << u"已被其他程序打开（用户weigher，计算机other-pc），请先关闭它"_s;
        QTest::newRow("our office, still running")
            << ole2 << lockText(host, liveProfile) << u"已被其他程序打开"_s;
        // A lock from this host whose owner has ended is stale and is expected to be removed.
        QTest::newRow("our killed office") << ole2 << lockText(host, deadProfile) << QString();
        // A dead pid counts only for this host; the same profile from another host still refuses
        // the workbook.
        QTest::newRow("killed office of another computer")
            << ole2 << lockText(u"other-pc"_s, deadProfile) << u"已被其他程序打开"_s;
    }

    void filesAreCheckedBeforeTheOfficeStarts()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, lock);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString book = dir.filePath(u"磅单 zdy.xls"_s);
        if (contents != "-")
            writeFile(book, contents);
        // The lock name comes from the workbook name alone, in the same folder.
        const QString lockFile = WorkbookFile::lockFileOf(book);
        QCOMPARE(QFileInfo(lockFile).fileName(), u".~lock.磅单 zdy.xls#"_s);
        if (!lock.isEmpty())
            writeFile(lockFile, lock.toUtf8());
        try {
            WorkbookFile::checkUsable(book);
            QVERIFY2(refusal.isEmpty(), "accepted");
            QVERIFY(!QFileInfo::exists(lockFile)); // a stale lock of ours is gone
        } catch (const SpreadsheetError& e) {
            // Any error must be an expected refusal that contains the fragment; otherwise the
            // message is printed.
            QVERIFY2(!refusal.isEmpty() && e.text().contains(refusal), qPrintable(e.text()));
            QVERIFY(e.text().contains(QDir::toNativeSeparators(book)));
            // A refusal leaves an existing lock in place and never creates one.
            QCOMPARE(QFileInfo::exists(lockFile), !lock.isEmpty());
        }
    }

    // The program is killed while the office holds the workbook: nothing of the office stays behind, and
    // the next start uses the workbook again. Without LibreOffice a stand-in office shows the same.
    void officeEndsWhenTheProgramIsKilled_data()
    {
        QTest::addColumn<bool>("realOffice");
        QTest::newRow("stand-in office") << false;
        QTest::newRow("LibreOffice") << true;
    }

    void officeEndsWhenTheProgramIsKilled()
    {
        QFETCH(bool, realOffice);
        // The LibreOffice row is skipped when LibreOffice or its Python module is missing; the
        // other row always runs.
        if (realOffice && !officeInstalled())
            QSKIP("LibreOffice Calc with Python's uno module is not installed");
        QTemporaryDir dir;
        const QString book = dir.filePath(u"zdy.xls"_s);
        QVERIFY(QFile::copy(QStringLiteral(WORKBOOK), book));
        QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!realOffice) {
            // An office that only waits, and a helper that answers every request.
            writeFile(dir.filePath(u"soffice"_s), "#!/bin/sh\nwhile :; do sleep 1; done\n",
                      QFile::ReadOwner | QFile::ExeOwner);
            // The python script prints one success line at start, then answers every line it reads
            // with success and two sheets.
            writeFile(dir.filePath(u"python"_s),
                      "#!/bin/sh\necho '{\"ok\":true}'\nwhile read -r line; do echo "
                      "'{\"ok\":true,\"sheets\":2}'; done\n",
                      QFile::ReadOwner | QFile::ExeOwner);
            // The scripts' folder goes first on PATH, ahead of any installed programs.
            env.insert(u"PATH"_s, dir.path() + u':' + env.value(u"PATH"_s));
        }
        QProcess holder;
        holder.setProcessEnvironment(env);
        holder.start(QStringLiteral(OFFICE_HOLDER), {book});
        QVERIFY(holder.waitForStarted());
        // Waits for a line or for the holder to exit. A holder that dies without printing "ready"
        // fails the next comparison.
        while (!holder.canReadLine() && holder.state() == QProcess::Running)
            holder.waitForReadyRead(1000);
        QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));
        const qint64 pid = holder.processId();
        // The holder must have started an office whose profile is named after the holder's pid.
        QVERIFY(!officeProcessesOf(pid).isEmpty());

        ::kill(pid_t(pid), SIGKILL);
        // SIGKILL runs no cleanup code in the holder, yet the office must still end with it.
        QVERIFY(holder.waitForFinished());
        // The office may take a moment to end, so this polls for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(officeProcessesOf(pid).isEmpty(), 10000);
        if (!realOffice)
            return;
        // The killed office's lock and profile are removed when the workbook is opened again.
        QVERIFY(QFileInfo::exists(WorkbookFile::lockFileOf(book)));
        // Constructing the spreadsheet object is expected to remove the killed office's profile
        // folders, which the next lines check.
        LibreOfficeSpreadsheet office({});
        QDirIterator leftovers(QDir::tempPath(),
                               {WorkbookFile::ProfilePrefix + QString::number(pid) + u"-*"_s}, QDir::Dirs);
        QVERIFY(!leftovers.hasNext());
        // The second open succeeds despite the lock left behind and reads the workbook's two
        // sheets.
        QCOMPARE(office.open(book)->sheetCount(), 2);
    }

    // Cancelled from another thread while the office starts: the open ends at once, with no office left.
    void cancellingEndsTheOffice()
    {
        if (!officeInstalled())
            QSKIP("LibreOffice Calc with Python's uno module is not installed");
        QTemporaryDir dir;
        const QString book = dir.filePath(u"zdy.xls"_s);
        QVERIFY(QFile::copy(QStringLiteral(WORKBOOK), book));
        LibreOfficeSpreadsheet office({});
        // Cancels from a second thread 300 ms after the open begins, while the office is still
        // starting.
        std::thread canceller([&office] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            office.cancel();
        });
        try {
            office.open(book);
            QFAIL("opened although cancelled");
        } catch (const SpreadsheetError& e) {
            QCOMPARE(e.text(), Spreadsheet::CancelledText);
        }
        canceller.join();
        // No office with a profile of this test process may remain after the cancelled open.
        QVERIFY(officeProcessesOf(QCoreApplication::applicationPid()).isEmpty());
        // resume is called before the next open, which then succeeds.
        office.resume();
        QCOMPARE(office.open(book)->sheetCount(), 2);
    }
};

QTEST_GUILESS_MAIN(OfficeTest)
#include "tst_office.moc"
