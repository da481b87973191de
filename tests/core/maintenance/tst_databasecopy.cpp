#include "ProgramRun.h"
#include "TestFolder.h"
#include "core/data/Catalogue.h"
#include "core/data/DatabaseCopy.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/jobs/BackupCommand.h"
#include "core/journal/Journal.h"
#include "core/maintenance/Maintenance.h"
#include "core/site/RestoreJob.h"
#include "core/site/Schema.h"
#include "core/site/Site.h"
#include "core/site/StartUp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

void addRecords(DataModule& dm, int count,
                const QDateTime& grossTime = QDateTime(QDate(2026, 1, 15), QTime(8, 0)))
{
    Sql::inTransaction(dm.weightdatabase(), [&] {
        for (int i = 0; i < count; ++i)
            Sql::exec(dm.weightdatabase(), u"INSERT INTO weight (车号, 毛重, 毛重时间) VALUES (?, ?, ?)"_s,
                      {u"苏A%1"_s.arg(i), 1000 + i, Dialect::dateTimeText(grossTime)});
    });
}

QByteArray contents(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/** Files of a folder other than the given ones: what a failed copy may have left behind. */
QStringList leftovers(const QString& folder, const QStringList& expected)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : expected)
        names.removeAll(name);
    return names;
}

/** Runs one statement on a file through a connection of its own. */
void execOn(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(file).constData(), &db);
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);
}

/**
 * What a program killed in the middle of a large deletion leaves: a database file holding pages of the
 * unfinished transaction and the hot journal that undoes them. The writer is a real `sqlite3` process
 * with a small page cache (so the deletion spills into the file) killed with SIGKILL.
 */
void leaveHotJournal(const QString& database)
{
    QProcess writer;
    writer.start(u"sqlite3"_s, {database});
    QVERIFY(writer.waitForStarted());
    writer.write("PRAGMA cache_size = 10;\nBEGIN;\nDELETE FROM weight;\nSELECT 'deleted';\n");
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += writer.readAllStandardOutput()).contains("deleted"), 60000);
    writer.kill();
    QVERIFY(writer.waitForFinished());
    QVERIFY(QFileInfo(database + u"-journal"_s).size() > 0);
}

/** A mode as `ls` shows it in octal. */
int modeOf(const QString& file)
{
    struct stat info
    {
    };
    ::stat(QFile::encodeName(file).constData(), &info);
    return int(info.st_mode & 07777);
}

/** A small tmpfs at `folder` for a real full disk; needs the right to mount (root). */
class SmallDisk final
{
public:
    SmallDisk(const QString& folder, qint64 bytes) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=%1"_s.arg(bytes),
                                                   u"tmpfs"_s, folder}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(u"umount"_s, {m_folder});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

using Run = ProgramRun;

/** Runs the program's command line. */
Run runWeight(const QStringList& arguments)
{
    return runProgram(QStringLiteral(WEIGHT_EXE), arguments);
}

/** Work files, journals, WAL and shared-memory files in a folder: what a copy must not leave behind. */
QStringList workFiles(const QString& folder)
{
    static const QRegularExpression pattern(u"^\\.|-(journal|wal|shm)$"_s);
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(pattern);
}

/** Commits one record after another on a connection of its own until stopped; counts the commits. */
class Writer
{
public:
    explicit Writer(const QString& file)
    {
        sqlite3_open(QFile::encodeName(file).constData(), &m_db);
        sqlite3_busy_timeout(m_db, 10000);
        m_thread = std::thread([this] {
            while (!m_stop) {
                if (sqlite3_exec(m_db, "INSERT INTO weight (车号, 毛重) VALUES ('写入', 1)", nullptr, nullptr,
                                 nullptr) == SQLITE_OK)
                    ++m_committed;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~Writer()
    {
        stop();
        sqlite3_close(m_db);
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int committed() const { return m_committed; }

private:
    sqlite3* m_db = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_committed{0};
    std::thread m_thread;
};

} // namespace

class TestDatabaseCopy final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backupWhileAnotherConnectionWrites();
    void failedBackupKeepsThePreviousFile_data();
    void failedBackupKeepsThePreviousFile();
    void commandLineBackup();
    void clearTakesTheFirstAndLastSecond();
    void initialiseTheLogAlone();
    void initialiseFailureLeavesEveryTable();
    void compactTwiceWithAnOldWorkFile();
    void compactRefusedWhileAnotherProgramHoldsTheFile();
    void restoreRoundTrip();
    void restoreRefusesAFileThatIsNoDatabase();
    void restoreRefusedWhileTheDatabaseIsInUse();
    void backupAfterAKilledWriter();
    void restoreAfterAKilledWriter();
    void commandLineAfterAKilledWriter();
    void restoreRefusesABackupOfANewerVersion();
    void safetyCopiesAreNeverOverwritten();
    void modesAreKept();
    void walDatabaseCopiesLeaveNoWalFiles();
    void fullDiskLeavesNothingBehind_data();
    void fullDiskLeavesNothingBehind();
    void startUpRemovesOnlyLeftWorkFiles();
    void clearReportsRealProgress();
};

void TestDatabaseCopy::backupWhileAnotherConnectionWrites()
{
    TestFolder f;
    addRecords(f.dm(), 30000);
    const QString source = f.path(Catalogue::WeighingFile);
    const QString target = f.path(u"backup/copy.mdb"_s);
    QList<int> progress;

    Writer writer(source);
    QTRY_VERIFY(writer.committed() > 20);
    const int before = writer.committed();
    const DatabaseCopy::Copied copied =
        DatabaseCopy::backup(source, target, [&](int percent) { progress.append(percent); });
    writer.stop();

    QCOMPARE(DatabaseCopy::verify(target), copied.records);
    QVERIFY(copied.records >= 30000 + before);
    QVERIFY(copied.records <= 30000 + writer.committed());
    // Every record up to the last one in the copy is there: a consistent cut, not a mix of pages.
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(target).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT max(编号), count(*) FROM weight", -1, &stmt, nullptr);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1));
    sqlite3_finalize(stmt);
    sqlite3_close(db);

    QVERIFY(progress.size() > 2);
    QCOMPARE(progress.last(), 100);
    QCOMPARE(leftovers(f.path(u"backup"_s), {u"copy.mdb"_s}), QStringList());
}

void TestDatabaseCopy::failedBackupKeepsThePreviousFile_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("cause");
    QTest::newRow("source is no database") << u"garbage.dll"_s << u"backup/2026-05.mdb"_s << u"无法备份"_s;
    QTest::newRow("source without the weighing tables")
        << u"Para.wdv"_s << u"backup/2026-05.mdb"_s << u"不是本系统的称重数据库"_s;
    QTest::newRow("missing target folder") << u"Pcomm.dll"_s << u"nowhere/2026-05.mdb"_s << u"不存在"_s;
    QTest::newRow("target is a folder") << u"Pcomm.dll"_s << u"backup"_s << u"是一个文件夹"_s;
    QTest::newRow("target is the database itself")
        << u"Pcomm.dll"_s << u"Pcomm.dll"_s << u"正在使用的数据库"_s;
    QTest::newRow("target is no regular file") << u"Pcomm.dll"_s << u"fifo"_s << u"不是普通文件"_s;
}

void TestDatabaseCopy::failedBackupKeepsThePreviousFile()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, cause);
    TestFolder f;
    QFile garbage(f.path(u"garbage.dll"_s));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    QCOMPARE(::mkfifo(QFile::encodeName(f.path(u"fifo"_s)).constData(), 0600), 0);
    const QByteArray database = contents(f.path(Catalogue::WeighingFile));
    const QString previous = f.path(u"backup/2026-05.mdb"_s);
    DatabaseCopy::backup(f.path(Catalogue::WeighingFile), previous);
    const QByteArray old = contents(previous);

    try {
        DatabaseCopy::backup(f.path(source), f.path(target));
        QFAIL("the copy should have failed");
    } catch (const AppError& e) {
        QVERIFY2(e.text().contains(cause), qPrintable(e.text()));
    }
    QCOMPARE(contents(previous), old);
    QCOMPARE(contents(f.path(Catalogue::WeighingFile)), database);
    QCOMPARE(leftovers(f.path(u"backup"_s), {u"2026-05.mdb"_s}), QStringList());
    QCOMPARE(workFiles(f.folder()), QStringList());
}

void TestDatabaseCopy::commandLineBackup()
{
    TestFolder f;
    addRecords(f.dm(), 3);
    QString output, errors;
    QTextStream out(&output), err(&errors);
    QCOMPARE(BackupCommand::run(f.folder(), {}, QDate(2026, 12, 10), out, err), 0);
    const QString monthly = f.path(u"backup/2026-12.mdb"_s);
    QCOMPARE(output, QDir::toNativeSeparators(monthly) + u"\t3\n"_s);
    QCOMPARE(DatabaseCopy::verify(monthly), 3);

    output.clear();
    const QByteArray old = contents(monthly);
    QCOMPARE(BackupCommand::run(f.folder(), f.path(u"missing/x.mdb"_s), QDate(2026, 12, 10), out, err), 1);
    QVERIFY(errors.startsWith(u"weight: "_s));
    QVERIFY(output.isEmpty());
    QCOMPARE(contents(monthly), old);

    // The folder's databases and a file another program has open are never a backup's target.
    QProcess other;
    other.start(u"sqlite3"_s, {monthly});
    QVERIFY(other.waitForStarted());
    other.write("SELECT count(*) FROM weight;\n");
    QVERIFY(other.waitForReadyRead());
    for (const QString& target : {f.path(u"Pcomm.dll"_s), f.path(u"Para.wdv"_s), monthly}) {
        const QByteArray before = contents(target);
        errors.clear();
        QCOMPARE(BackupCommand::run(f.folder(), target, QDate(2026, 12, 10), out, err), 1);
        QVERIFY2(errors.contains(u"正在使用的数据库"_s), qPrintable(errors));
        QCOMPARE(contents(target), before);
    }
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished());
    QVERIFY(output.isEmpty());
}

void TestDatabaseCopy::clearTakesTheFirstAndLastSecond()
{
    TestFolder f;
    const QDate jan1(2026, 1, 1), jan31(2026, 1, 31);
    addRecords(f.dm(), 1, QDateTime(jan1.addDays(-1), QTime(23, 59, 59)));
    addRecords(f.dm(), 1, QDateTime(jan1, QTime(0, 0, 0)));
    addRecords(f.dm(), 1, QDateTime(jan31, QTime(23, 59, 59)));
    addRecords(f.dm(), 1, QDateTime(jan31.addDays(1), QTime(0, 0, 0)));
    Sql::exec(f.dm().weightdatabase(), u"INSERT INTO weight (车号, 皮重) VALUES ('待', 900)"_s);

    // From after to: nothing.
    Maintenance::clearRecords(f.dm(), QDateTime(jan31, QTime(23, 59, 59)), QDateTime(jan1, QTime(0, 0, 0)));
    QCOMPARE(f.count(u"weight"_s), 5);
    Maintenance::clearRecords(f.dm(), QDateTime(jan1, QTime(0, 0, 0)), QDateTime(jan31, QTime(23, 59, 59)));
    QCOMPARE(f.count(u"weight"_s), 3);
    QCOMPARE(f.count(u"weight"_s, u"毛重时间 BETWEEN '2026-01-01 00:00:00' AND '2026-01-31 23:59:59'"_s), 0);
    QCOMPARE(f.count(u"weight"_s, u"车号 = '待'"_s), 1);
}

void TestDatabaseCopy::initialiseTheLogAlone()
{
    TestFolder f;
    addRecords(f.dm(), 2);
    f.dm().WriteLog(u"admin"_s, u"登录"_s, {});
    QList<int> progress;
    Maintenance::initialise(f.dm(), {false, true, false, false}, [&](int value) { progress.append(value); });
    QCOMPARE(progress, (QList<int>{25, 50, 75, 100}));
    QCOMPARE(f.count(u"LogTab"_s), 0);
    QCOMPARE(f.count(u"weight"_s), 2);
}

void TestDatabaseCopy::initialiseFailureLeavesEveryTable()
{
    TestFolder f;
    addRecords(f.dm(), 2);
    f.dm().WriteLog(u"admin"_s, u"登录"_s, {});
    Sql::exec(f.dm().weightdatabase(), u"DROP TABLE TareWeight"_s);
    QVERIFY_THROWS_EXCEPTION(DbError, Maintenance::initialise(f.dm(), {true, true, true, true}));
    QCOMPARE(f.count(u"weight"_s), 2);
    QCOMPARE(f.count(u"LogTab"_s), 1);
}

void TestDatabaseCopy::compactTwiceWithAnOldWorkFile()
{
    TestFolder f;
    addRecords(f.dm(), 5000);
    Sql::exec(f.dm().weightdatabase(), u"DELETE FROM weight WHERE 编号 > 10"_s);
    const QString database = f.path(Catalogue::WeighingFile);
    const qint64 before = QFileInfo(database).size();
    QFile stale(database + u'1');
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left by an earlier attempt");
    stale.close();

    for (int round = 0; round < 2; ++round) {
        const Maintenance::Compaction result = Maintenance::compact(f.dm());
        QCOMPARE(result.outcome, Maintenance::CompactOutcome::Compacted);
        QVERIFY(!QFileInfo::exists(database + u'1'));
        // The program's connection works on the compacted file.
        QCOMPARE(f.count(u"weight"_s), 10);
        f.dm().WriteLog(u"admin"_s, u"压缩数据"_s, {});
    }
    QVERIFY(QFileInfo(database).size() < before / 2);
    QCOMPARE(DatabaseCopy::verify(database), 10);
    QCOMPARE(Site::open(f.dm()), DataModule::OpenResult::Ok);
}

void TestDatabaseCopy::compactRefusedWhileAnotherProgramHoldsTheFile()
{
    TestFolder f;
    addRecords(f.dm(), 3);
    const QString database = f.path(Catalogue::WeighingFile);
    QProcess other;
    other.start(u"sqlite3"_s, {database});
    QVERIFY(other.waitForStarted());
    other.write("SELECT count(*) FROM weight;\n");
    QVERIFY(other.waitForReadyRead());
    const QByteArray before = contents(database);

    const Maintenance::Compaction result = Maintenance::compact(f.dm());
    QCOMPARE(result.outcome, Maintenance::CompactOutcome::Failed);
    QCOMPARE(contents(database), before);
    QVERIFY(!QFileInfo::exists(database + u'1'));
    QCOMPARE(f.count(u"weight"_s), 3);

    other.closeWriteChannel();
    QVERIFY(other.waitForFinished());
    QCOMPARE(Maintenance::compact(f.dm()).outcome, Maintenance::CompactOutcome::Compacted);
}

void TestDatabaseCopy::restoreRoundTrip()
{
    TestFolder f;
    addRecords(f.dm(), 4);
    const QString monthly = f.path(u"backup/2026-05.mdb"_s);
    Maintenance::backupWeighing(f.dm(), monthly);
    addRecords(f.dm(), 6);
    f.dm().close();

    const QList<RestoreJob::Backup> listed = RestoreJob::findBackups(f.folder());
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed[0].file, monthly);
    QCOMPARE(listed[0].records, 4);

    const RestoreJob::Restored restored =
        RestoreJob::restore(f.folder(), monthly, QDateTime(QDate(2026, 5, 2), QTime(9, 30, 5)));
    QCOMPARE(restored.records, 4);
    QCOMPARE(restored.previous, f.path(u"backup/Restore26_05_02_09_30_05.MDB"_s));
    QCOMPARE(DatabaseCopy::verify(f.path(Catalogue::WeighingFile)), 4);
    QCOMPARE(DatabaseCopy::verify(restored.previous), 10);
    QCOMPARE(RestoreJob::findBackups(f.folder()).size(), 2);
    QCOMPARE(Site::open(f.dm()), DataModule::OpenResult::Ok);
    QCOMPARE(f.count(u"weight"_s), 4);
}

void TestDatabaseCopy::restoreRefusesAFileThatIsNoDatabase()
{
    TestFolder f;
    const QString database = f.path(Catalogue::WeighingFile);
    f.dm().close();
    const QByteArray before = contents(database);
    const QString foreign = f.path(u"backup/foreign.mdb"_s);
    QFile::copy(f.path(Catalogue::ParametersFile), foreign);

    const QList<RestoreJob::Backup> listed = RestoreJob::findBackups(f.folder());
    QCOMPARE(listed.size(), 1);
    QVERIFY(!listed[0].records);
    QVERIFY_THROWS_EXCEPTION(DbError, RestoreJob::restore(f.folder(), foreign, QDateTime::currentDateTime()));
    QCOMPARE(contents(database), before);
    QCOMPARE(leftovers(f.path(u"backup"_s), {u"foreign.mdb"_s}), QStringList());
}

void TestDatabaseCopy::restoreRefusedWhileTheDatabaseIsInUse()
{
    TestFolder f;
    const QString monthly = f.path(u"backup/2026-05.mdb"_s);
    Maintenance::backupWeighing(f.dm(), monthly);
    addRecords(f.dm(), 2);
    f.dm().close();
    QProcess station;
    station.start(u"sqlite3"_s, {f.path(Catalogue::WeighingFile)});
    QVERIFY(station.waitForStarted());
    station.write("SELECT count(*) FROM weight;\n");
    QVERIFY(station.waitForReadyRead());

    QVERIFY_THROWS_EXCEPTION(FileError,
                             RestoreJob::restore(f.folder(), monthly, QDateTime::currentDateTime()));
    QCOMPARE(DatabaseCopy::verify(f.path(Catalogue::WeighingFile)), 2);
    station.closeWriteChannel();
    QVERIFY(station.waitForFinished());
}

void TestDatabaseCopy::backupAfterAKilledWriter()
{
    TestFolder f;
    addRecords(f.dm(), 20000);
    f.dm().close();
    const QString database = f.path(Catalogue::WeighingFile);
    leaveHotJournal(database);

    const DatabaseCopy::Copied copied = DatabaseCopy::backup(database, f.path(u"backup/2026-05.mdb"_s));
    QCOMPARE(copied.records, 20000);
    QCOMPARE(DatabaseCopy::verify(copied.target), 20000);
    QVERIFY(!QFileInfo::exists(database + u"-journal"_s));
    QCOMPARE(DatabaseCopy::verify(database), 20000);
}

void TestDatabaseCopy::restoreAfterAKilledWriter()
{
    TestFolder f;
    addRecords(f.dm(), 4);
    const QString good = Maintenance::backupWeighing(f.dm(), f.path(u"backup/2026-04.mdb"_s)).target;
    addRecords(f.dm(), 20000);
    f.dm().close();
    const QString database = f.path(Catalogue::WeighingFile);
    leaveHotJournal(database);

    const RestoreJob::Restored restored =
        RestoreJob::restore(f.folder(), good, QDateTime(QDate(2026, 5, 2), QTime(9, 30)));
    QCOMPARE(restored.records, 4);
    // The safety copy holds the database as it was before the killed deletion, whole.
    QCOMPARE(DatabaseCopy::verify(restored.previous), 20004);
    QCOMPARE(workFiles(f.folder()), QStringList());
    QCOMPARE(DatabaseCopy::verify(database), 4);
    QCOMPARE(Site::open(f.dm()), DataModule::OpenResult::Ok);
    QCOMPARE(f.count(u"weight"_s), 4);
}

void TestDatabaseCopy::commandLineAfterAKilledWriter()
{
    TestFolder f;
    addRecords(f.dm(), 4);
    const QString good = Maintenance::backupWeighing(f.dm(), f.path(u"backup/2026-04.mdb"_s)).target;
    addRecords(f.dm(), 20000);
    f.dm().close();
    const QString database = f.path(Catalogue::WeighingFile);

    // The nightly backup after a power cut.
    leaveHotJournal(database);
    const QString nightly = f.path(u"backup/nightly.mdb"_s);
    Run run = runWeight({u"--folder"_s, f.folder(), u"--backup"_s, nightly});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, nightly + u"\t20004\n"_s);
    QCOMPARE(DatabaseCopy::verify(nightly), 20004);

    leaveHotJournal(database);
    run = runWeight({u"--folder"_s, f.folder(), u"--restore"_s, good});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QStringList printed = run.out.trimmed().split(u'\t');
    QCOMPARE(printed.size(), 2);
    QCOMPARE(printed[1], u"4"_s);
    QVERIFY(printed[0].startsWith(f.path(u"backup/Restore"_s)));
    QCOMPARE(DatabaseCopy::verify(printed[0]), 20004);
    QCOMPARE(DatabaseCopy::verify(database), 4);
    QCOMPARE(workFiles(f.folder()), QStringList());
    QCOMPARE(Site::open(f.dm()), DataModule::OpenResult::Ok);
    QCOMPARE(f.count(u"weight"_s), 4);
}

void TestDatabaseCopy::restoreRefusesABackupOfANewerVersion()
{
    TestFolder f;
    const QString newer = Maintenance::backupWeighing(f.dm(), f.path(u"backup/newer.mdb"_s)).target;
    execOn(newer, QByteArray("UPDATE SchemaVersion SET version = " + QByteArray::number(Schema::Version + 1))
                      .constData());
    addRecords(f.dm(), 2);
    f.dm().close();
    const QByteArray before = contents(f.path(Catalogue::WeighingFile));

    try {
        RestoreJob::restore(f.folder(), newer, QDateTime::currentDateTime());
        QFAIL("a backup of a newer version was restored");
    } catch (const DbError& e) {
        QCOMPARE(e.text(), u"该备份由更新版本的程序创建，不能恢复。"_s);
    }
    QCOMPARE(contents(f.path(Catalogue::WeighingFile)), before);
    QCOMPARE(leftovers(f.path(u"backup"_s), {u"newer.mdb"_s}), QStringList());
}

void TestDatabaseCopy::safetyCopiesAreNeverOverwritten()
{
    TestFolder f;
    const QString backup = Maintenance::backupWeighing(f.dm(), f.path(u"backup/2026-05.mdb"_s)).target;
    addRecords(f.dm(), 7);
    f.dm().close();
    const QDateTime second(QDate(2026, 5, 2), QTime(9, 30, 5));
    QStringList previous;
    for (int round = 0; round < 3; ++round)
        previous.append(RestoreJob::restore(f.folder(), backup, second).previous);
    QCOMPARE(previous, (QStringList{f.path(u"backup/Restore26_05_02_09_30_05.MDB"_s),
                                    f.path(u"backup/Restore26_05_02_09_30_05_2.MDB"_s),
                                    f.path(u"backup/Restore26_05_02_09_30_05_3.MDB"_s)}));
    // The first one is the only copy of the records added after the backup.
    QCOMPARE(DatabaseCopy::verify(previous[0]), 7);
    QCOMPARE(DatabaseCopy::verify(previous[2]), 0);
}

void TestDatabaseCopy::modesAreKept()
{
    const mode_t umaskBefore = ::umask(022);
    TestFolder f;
    const QString database = f.path(Catalogue::WeighingFile);
    const QString monthly = f.path(u"backup/2026-05.mdb"_s);
    Maintenance::backupWeighing(f.dm(), monthly);
    QCOMPARE(modeOf(monthly), 0644); // a new file: the process's default
    QFile::setPermissions(monthly, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    Maintenance::backupWeighing(f.dm(), monthly);
    QCOMPARE(modeOf(monthly), 0640); // a replaced file keeps its mode

    f.dm().close();
    QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::WriteGroup | QFile::ReadOther);
    const RestoreJob::Restored restored =
        RestoreJob::restore(f.folder(), monthly, QDateTime::currentDateTime());
    QCOMPARE(modeOf(database), 0664);
    QCOMPARE(modeOf(restored.previous), 0644);
    QCOMPARE(Site::open(f.dm()), DataModule::OpenResult::Ok);
    QCOMPARE(Maintenance::compact(f.dm()).outcome, Maintenance::CompactOutcome::Compacted);
    QCOMPARE(modeOf(database), 0664);
    ::umask(umaskBefore);
}

void TestDatabaseCopy::walDatabaseCopiesLeaveNoWalFiles()
{
    TestFolder f;
    addRecords(f.dm(), 3);
    f.dm().close();
    const QString database = f.path(Catalogue::WeighingFile);
    execOn(database, "PRAGMA journal_mode = WAL");
    const QString monthly = f.path(u"backup/2026-05.mdb"_s);
    QCOMPARE(DatabaseCopy::backup(database, monthly).records, 3);
    QCOMPARE(RestoreJob::findBackups(f.folder()).value(0).records, 3);
    QCOMPARE(RestoreJob::restore(f.folder(), monthly, QDateTime::currentDateTime()).records, 3);
    QCOMPARE(workFiles(f.path(u"backup"_s)), QStringList());
    QCOMPARE(workFiles(f.folder()), QStringList());
}

void TestDatabaseCopy::fullDiskLeavesNothingBehind_data()
{
    QTest::addColumn<qint64>("diskSize");
    // The current database fits, its safety copy does not.
    QTest::newRow("no room for the safety copy") << qint64(1);
    // The safety copy fits, the backup to be restored does not.
    QTest::newRow("no room for the restored backup") << qint64(3);
}

void TestDatabaseCopy::fullDiskLeavesNothingBehind()
{
    QFETCH(qint64, diskSize);
    TestFolder f;
    const QString big = f.path(u"big.mdb"_s);
    addRecords(f.dm(), 40000);
    Maintenance::backupWeighing(f.dm(), big);
    Sql::exec(f.dm().weightdatabase(), u"DELETE FROM weight"_s);
    Sql::exec(f.dm().weightdatabase(), u"VACUUM"_s);
    f.dm().close();
    const qint64 small = QFileInfo(f.path(Catalogue::WeighingFile)).size();
    QVERIFY(QFileInfo(big).size() > 4 * small);

    // A program folder on a disk with room for `diskSize` copies of the current database.
    const QString folder = f.path(u"disk"_s);
    SmallDisk disk(folder, diskSize * small + small / 2);
    if (!disk.mounted())
        QSKIP("a small tmpfs needs the right to mount");
    for (const QString& file :
         {Catalogue::WeighingFile, Catalogue::ParametersFile, u"Option.ini"_s, u"Journal.key"_s})
        QVERIFY(QFile::copy(f.path(file), folder + u'/' + file));
    IniFile(folder + u"/Option.ini"_s).write(Option::BackupFolder(folder), folder + u"/backup"_s);
    const QByteArray before = contents(folder + u'/' + Catalogue::WeighingFile);

    QVERIFY_THROWS_EXCEPTION(AppError, RestoreJob::restore(folder, big, QDateTime::currentDateTime()));
    QCOMPARE(contents(folder + u'/' + Catalogue::WeighingFile), before);
    QCOMPARE(workFiles(folder), QStringList());
    QCOMPARE(leftovers(folder + u"/backup"_s, {}), QStringList());

    // A backup onto the full disk keeps the previous file of its name.
    const QString monthly = folder + u"/backup/2026-05.mdb"_s;
    QFile previous(monthly);
    QVERIFY(previous.open(QIODevice::WriteOnly));
    previous.write("the previous backup");
    previous.close();
    QVERIFY_THROWS_EXCEPTION(AppError, DatabaseCopy::backup(big, monthly));
    QCOMPARE(contents(monthly), QByteArray("the previous backup"));
    QCOMPARE(leftovers(folder + u"/backup"_s, {u"2026-05.mdb"_s}), QStringList());
}

void TestDatabaseCopy::startUpRemovesOnlyLeftWorkFiles()
{
    TestFolder f;
    const QStringList work{u".2026-05.mdb.AbC123.part"_s,   u".2026-05.mdb.AbC123.part-journal"_s,
                           u".Pcomm.dll.Xy9876.part"_s,     u".Pcomm.dll.Xy9876.part-wal"_s,
                           u".Pcomm.dll.Xy9876.part-shm"_s, u".weight-dump-Qq1234"_s};
    const QStringList compaction{u"Pcomm.dll1"_s, u"Pcomm.dll1-journal"_s};
    const QStringList others{u"2026-05.mdb"_s,
                             u".Pcomm.dll.toolong7.part"_s,
                             u"notes.part"_s,
                             u".part"_s,
                             u"Restore26_01_01_00_00_00.MDB"_s,
                             u"Pcomm.dll2"_s,
                             u".2026-05.mdb.AbC123.part.txt"_s};
    // The compaction's work file belongs to the program folder only.
    const QList<std::pair<QString, QStringList>> expected{{f.folder(), others},
                                                          {f.path(u"backup"_s), others + compaction}};
    for (const QString& folder : {f.folder(), f.path(u"backup"_s)})
        for (const QString& name : work + compaction + others) {
            QFile file(folder + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    // The work file of a copy another program is making right now stays.
    const QString running = f.path(u"backup/.2026-06.mdb.Run123.part"_s);
    QProcess copier;
    copier.start(u"sqlite3"_s, {running});
    QVERIFY(copier.waitForStarted());
    copier.write("CREATE TABLE t (x);\nSELECT 'open';\n");
    QVERIFY(copier.waitForReadyRead());

    FakePrompter prompter;
    QVERIFY(OpenDataModule(f.dm(), prompter));
    for (const auto& [folder, kept] : expected)
        for (const QString& name : work + compaction + others)
            QVERIFY2(QFileInfo::exists(folder + u'/' + name) == kept.contains(name),
                     qPrintable(folder + u'/' + name));
    QVERIFY(QFileInfo::exists(running));
    copier.closeWriteChannel();
    QVERIFY(copier.waitForFinished());
}

void TestDatabaseCopy::clearReportsRealProgress()
{
    TestFolder f;
    addRecords(f.dm(), 6000);
    addRecords(f.dm(), 1, QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    QList<int> progress;
    const qint64 removed = Maintenance::clearRecords(
        f.dm().weightdatabase(), f.dm().journal(), u"admin"_s, QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
        QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)), [&](int percent) { progress.append(percent); });
    QCOMPARE(removed, 6000);
    QCOMPARE(f.count(u"weight"_s), 1);
    QVERIFY(progress.size() > 3);
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QVERIFY(progress.first() < 50);
    QCOMPARE(progress.last(), 100);
}

QTEST_GUILESS_MAIN(TestDatabaseCopy)
#include "tst_databasecopy.moc"
