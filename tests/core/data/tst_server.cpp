/*
 * Drives the weighing program and its data classes against a live PostgreSQL server, mostly by
 * running the built executable with command-line options and then opening the resulting program
 * folder through DataModule and Site::open. Each test creates its own server database through
 * TestFolder and drops it at the end. The helpers build a password-free connection address from
 * DatabaseSettings and seed an SQLite folder that the migration tests copy to the server. The
 * tests cover address parsing, the accepted server version, joining a second station, refusals,
 * migration, connection loss, and backup, compaction and restore on the server.
 */
#include "ProgramRun.h"
#include "TestFolder.h"
#include "core/data/Catalogue.h"
#include "core/data/DatabaseSettings.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/ServerDump.h"
#include "core/data/Sql.h"
#include "core/indicator/IndicatorModel.h"
#include "core/indicator/Protocols.h"
#include "core/maintenance/Maintenance.h"
#include "core/site/ProgramFolderSetup.h"
#include "core/site/RestoreJob.h"
#include "core/site/Site.h"

#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QString url(const DatabaseSettings& s)
{
    return u"postgresql://%1@%2:%3/%4"_s.arg(s.user, s.host).arg(s.port).arg(s.name);
}

using Run = ProgramRun;

Run weight(const QStringList& arguments)
{
    // Runs the executable at the build-time path WEIGHT_EXE; callers read exitCode, out and err
    // from the returned ProgramRun.
    return runProgram(QStringLiteral(WEIGHT_EXE), arguments);
}

/** A folder of the SQLite engine with a few records, made by the program's own set-up. */
void sqliteFolderWithRecords(const QString& folder, int records)
{
    // create reports a problem as a true value, so negating it asserts success; a failing QVERIFY
    // returns from this helper only, not from the calling test.
    QVERIFY(!ProgramFolderSetup::create(folder));
    DataModule dm(folder);
    QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
    // All seed rows and the log line go in one transaction on the weight database.
    Sql::inTransaction(dm.weightdatabase(), [&] {
        // Gross is 15000 + i over a tare of 15000, so net is i; for i = 3 the row is 苏A3 with
        // gross 15003 and net 3.
        for (int i = 1; i <= records; ++i)
            Sql::exec(dm.weightdatabase(),
                      u"INSERT INTO weight (车号, 皮重, 毛重, 净重, 皮重时间, 毛重时间, 二次过磅站点) "
                      "VALUES (?, 15000, ?, ?, '2026-05-01 07:00:00', '2026-05-01 08:00:00', '西门磅')"_s,
                      {u"苏A%1"_s.arg(i), 15000.0 + i, double(i)});
        // Even-numbered vehicles are fixed tares, so 苏B2 and 苏B4 give the two fixed rows the
        // migration test expects.
        for (int i = 1; i <= 4; ++i)
            Sql::exec(dm.weightdatabase(),
                      u"INSERT INTO TareWeight (车号, 皮重, 固定存皮) VALUES (?, 15000, ?)"_s,
                      {u"苏B%1"_s.arg(i), i % 2 == 0});
        // With 1200 records this leaves 1199 rows numbered 1, 3…1200; the migration must keep both
        // the hole and the top number.
        Sql::exec(dm.weightdatabase(), u"DELETE FROM weight WHERE 编号 = 2"_s); // a gap the numbers keep
        // The quote in the log text checks that copied text survives SQL quoting unchanged.
        dm.WriteLog(u"admin"_s, u"登录"_s, u"含'引号"_s);
    });
}

} // namespace

/** Program folders on a PostgreSQL server: joining, refusing, moving a folder there, maintenance. */
class ServerTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addresses_data();
    void addresses();
    void serverVersions();
    void secondStationJoinsWithoutTouchingData();
    void foreignOrUnreachableDatabasesAreRefused_data();
    void foreignOrUnreachableDatabasesAreRefused();
    void userWithoutCreateRightsIsTold();
    void migrateCopiesEverythingWithItsNumbers();
    void migrateRefusesADatabaseThatIsNotEmpty();
    void lostConnectionIsReportedAndReopened();
    void backupCompactAndRestore();
};

void ServerTest::addresses_data()
{
    QTest::addColumn<QString>("url");
    // An empty expected description means fromUrl must refuse the address and fill in the problem
    // text.
    QTest::addColumn<QString>("described"); // empty: refused
    QTest::newRow("full") << u"postgresql://station@db.local:5433/weigh"_s
                          << u"station@db.local:5433/weigh"_s;
    QTest::newRow("default port") << u"postgres://station@10.0.0.5/weigh"_s
                                  << u"station@10.0.0.5:5432/weigh"_s;
    // A missing user is described with nothing before @, and the port defaults to 5432.
    QTest::newRow("no user: libpq's default") << u"postgresql://db/weigh"_s << u"@db:5432/weigh"_s;
    // Passwords are refused in the address; the test then requires the problem text to point to
    // PGPASSWORD.
    QTest::newRow("password in the address") << u"postgresql://station:secret@db/weigh"_s << QString();
    QTest::newRow("no database") << u"postgresql://station@db"_s << QString();
    QTest::newRow("another scheme") << u"mysql://station@db/weigh"_s << QString();
    QTest::newRow("not an address") << u"weigh"_s << QString();
}

void ServerTest::addresses()
{
    QFETCH(QString, url);
    QFETCH(QString, described);
    QString problem;
    const auto settings = DatabaseSettings::fromUrl(url, &problem);
    QCOMPARE(settings ? settings->describe() : QString(), described);
    // A problem is reported exactly when the address is refused.
    QCOMPARE(problem.isEmpty(), !described.isEmpty());
    if (url.contains(u"secret"_s))
        QVERIFY(problem.contains(u"PGPASSWORD"_s));
}

void ServerTest::serverVersions()
{
    // Versions use libpq's integer form, major × 10000 + minor. 150018 is 15 and passes, while 14
    // and 16 are both refused, so only major version 15 is accepted.
    QCOMPARE(Catalogue::serverVersionProblem(150018), QString());
    QCOMPARE(Catalogue::serverVersionProblem(140011),
             u"数据库服务器是 PostgreSQL 14，本程序需要 PostgreSQL 15"_s);
    QCOMPARE(Catalogue::serverVersionProblem(160002),
             u"数据库服务器是 PostgreSQL 16，本程序需要 PostgreSQL 15"_s);
}

void ServerTest::secondStationJoinsWithoutTouchingData()
{
    const QString database = TestFolder::newServerDatabase();
    const DatabaseSettings server = TestFolder::serverDatabase(database);
    QTemporaryDir first, second;
    // The first --init on the empty database creates the tables and seeds the admin user, one Agio
    // row and the indicator models.
    const Run made = weight({u"--init"_s, first.path(), u"--database"_s, url(server)});
    QCOMPARE(made.exitCode, 0);
    {
        DataModule dm(first.path());
        QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
        QCOMPARE(dm.QueryScalar(u"SELECT count(*) FROM users WHERE 用户名称 = 'admin'"_s), u"1"_s);
        QCOMPARE(dm.QueryScalar(u"SELECT count(*) FROM Agio"_s), u"1"_s);
        // Today's generic model and one per protocol.
        QCOMPARE(Sql::scalar(dm.Parameters(), u"SELECT count(*) FROM Com_parameter"_s).toInt(),
                 Protocols::names().size());
        // This row, written through the first folder, must still be there when the second station
        // joins.
        dm.InsertRow(u"weight"_s, u"车号,皮重"_s, {u"苏A1"_s, u"15000"_s});
        // No password goes to the settings file.
        QVERIFY(!IniFile(dm.iniPath())
                     .keys(DatabaseSettings::Section)
                     .contains(u"Password"_s, Qt::CaseInsensitive));
    }
    // The second --init joins the existing tables and gives this station its own serial port.
    QCOMPARE(
        weight({u"--init"_s, second.path(), u"--database"_s, url(server), u"--port"_s, u"/dev/ttyUSB1"_s})
            .exitCode,
        0);
    DataModule dm(second.path());
    QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
    // The second init left the first station's weighing row and its single user untouched.
    QCOMPARE(dm.QueryScalar(u"SELECT 车号 FROM weight"_s), u"苏A1"_s);
    QCOMPARE(dm.QueryScalar(u"SELECT count(*) FROM users"_s), u"1"_s);
    QCOMPARE(Sql::scalar(dm.Parameters(), u"SELECT count(*) FROM Com_parameter"_s).toInt(),
             Protocols::names().size());

    // The models are shared; each station reads its indicator on its own port, also after it saved.
    DataModule firstStation(first.path());
    QCOMPARE(Site::open(firstStation), DataModule::OpenResult::Ok);
    // The port is kept per station, while other model fields are shared. After the second station
    // saves port ttyUSB2 and baud rate 4800, the first station still reads its own port but sees
    // 4800.
    const QString firstPort = IndicatorModels::selected(firstStation)->Commname;
    QCOMPARE(IndicatorModels::selected(dm)->Commname, u"/dev/ttyUSB1"_s);
    IndicatorModel changed = *IndicatorModels::selected(dm);
    changed.Commname = u"/dev/ttyUSB2"_s;
    changed.Baudrate = u"4800"_s;
    IndicatorModels::save(dm, changed);
    QCOMPARE(IndicatorModels::selected(dm)->Commname, u"/dev/ttyUSB2"_s);
    QCOMPARE(IndicatorModels::selected(firstStation)->Commname, firstPort);
    QCOMPARE(IndicatorModels::selected(firstStation)->Baudrate, u"4800"_s);
    firstStation.close();
    dm.close();
    TestFolder::dropServerDatabase(database);
}

void ServerTest::foreignOrUnreachableDatabasesAreRefused_data()
{
    // The sentinel value port means no statement is run and the settings point to port 1 instead.
    QTest::addColumn<QString>("prepare"); // statement on the new database; "port" for a port nobody serves
    QTest::addColumn<QString>("message");
    QTest::newRow("other tables") << u"CREATE TABLE orders (id INTEGER)"_s << u"已有其他数据表"_s;
    QTest::newRow("no server on the port") << u"port"_s << u"无法连接数据库服务器"_s;
}

void ServerTest::foreignOrUnreachableDatabasesAreRefused()
{
    QFETCH(QString, prepare);
    QFETCH(QString, message);
    const QString database = TestFolder::newServerDatabase();
    DatabaseSettings server = TestFolder::serverDatabase(database);
    if (prepare == u"port"_s) {
        server.port = 1;
    } else {
        // A separate named connection creates the foreign table before the program sees the
        // database.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"prepare"_s);
        server.applyTo(db);
        QVERIFY(db.open());
        Sql::exec(db, prepare);
        db.close();
    }
    QSqlDatabase::removeDatabase(u"prepare"_s);
    QTemporaryDir folder;
    const Run made = weight({u"--init"_s, folder.path(), u"--database"_s, url(server)});
    // Exit code 1 means the init was refused; the reason must appear on standard error.
    QCOMPARE(made.exitCode, 1);
    QVERIFY2(made.err.contains(message), qPrintable(made.err));
    // The program itself ends as with a missing database file, the reason on standard error.
    if (prepare == u"port"_s) {
        // Writing the settings into Option.ini lets the folder be opened directly, so the same
        // unreachable server is reported by Site::open as CannotOpen, naming user, host and port.
        server.write(folder.path() + u"/Option.ini"_s);
        DataModule dm(folder.path());
        QCOMPARE(Site::open(dm), DataModule::OpenResult::CannotOpen);
        QVERIFY2(dm.lastOpenError().contains(u"无法连接数据库服务器 postgres@127.0.0.1:1/"_s),
                 qPrintable(dm.lastOpenError()));
    }
    TestFolder::dropServerDatabase(database);
}

void ServerTest::userWithoutCreateRightsIsTold()
{
    const QString database = TestFolder::newServerDatabase();
    // Dropping the role first keeps CREATE ROLE from failing on one left by an earlier run. The
    // new role can log in but has no right to create tables in the test database.
    Sql::exec(TestFolder::serverAdmin(), u"DROP ROLE IF EXISTS clerk"_s);
    Sql::exec(TestFolder::serverAdmin(), u"CREATE ROLE clerk LOGIN"_s);
    DatabaseSettings server = TestFolder::serverDatabase(database);
    server.user = u"clerk"_s;
    QTemporaryDir folder;
    const Run made = weight({u"--init"_s, folder.path(), u"--database"_s, url(server)});
    QCOMPARE(made.exitCode, 1);
    QVERIFY2(made.err.contains(u"数据库用户 clerk 没有在数据库 %1 中建立数据表的权限"_s.arg(database)),
             qPrintable(made.err));
    TestFolder::dropServerDatabase(database);
    // The role is dropped after the database so nothing that belongs to it remains.
    Sql::exec(TestFolder::serverAdmin(), u"DROP ROLE clerk"_s);
}

void ServerTest::migrateCopiesEverythingWithItsNumbers()
{
    QTemporaryDir folder;
    // With 1200 seeded records and number 2 deleted, 1199 weight rows are copied. Migration prints
    // one name-tab-count line per table.
    sqliteFolderWithRecords(folder.path(), 1200);
    const QString database = TestFolder::newServerDatabase();
    const Run moved =
        weight({u"--folder"_s, folder.path(), u"--migrate-to"_s, url(TestFolder::serverDatabase(database))});
    QCOMPARE(moved.exitCode, 0);
    QVERIFY2(moved.out.contains(u"weight\t1199\n"_s), qPrintable(moved.out + moved.err));
    QVERIFY(moved.out.contains(u"LogTab\t1\n"_s));
    QVERIFY(moved.out.contains(u"Com_parameter\t%1\n"_s.arg(Protocols::names().size())));

    DataModule dm(folder.path());
    // After migration the folder's own settings point to the server.
    QVERIFY(dm.databaseSettings().isPostgreSql());
    QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
    QCOMPARE(dm.QueryScalar(u"SELECT count(*) FROM weight WHERE 编号 = 2"_s), u"0"_s);
    QCOMPARE(dm.QueryScalar(u"SELECT 车号 FROM weight WHERE 编号 = 1200"_s), u"苏A1200"_s);
    QCOMPARE(dm.QueryScalar(u"SELECT count(*) FROM TareWeight WHERE 固定存皮"_s), u"2"_s);
    QCOMPARE(dm.QueryScalar(u"SELECT 毛重时间 FROM weight WHERE 编号 = 1"_s), u"2026-05-01 08:00:00"_s);
    QCOMPARE(dm.QueryScalar(u"SELECT 二次过磅站点 FROM weight WHERE 编号 = 1"_s), u"西门磅"_s);
    QCOMPARE(dm.QueryScalar(u"SELECT 操作内容 FROM LogTab"_s), u"含'引号"_s);
    // New numbers continue after the copied ones.
    dm.InsertRow(u"weight"_s, u"车号"_s, {u"新"_s});
    // Numbering continues past the largest copied number, 1200, so the new row gets 1201; the log
    // has one copied row, so the next log number is 2.
    QCOMPARE(dm.QueryScalar(u"SELECT 编号 FROM weight WHERE 车号 = '新'"_s), u"1201"_s);
    dm.WriteLog(u"admin"_s, u"登录"_s, {});
    QCOMPARE(dm.QueryScalar(u"SELECT max(编号) FROM LogTab"_s), u"2"_s);
    dm.close();
    TestFolder::dropServerDatabase(database);
}

void ServerTest::migrateRefusesADatabaseThatIsNotEmpty()
{
    QTemporaryDir folder;
    sqliteFolderWithRecords(folder.path(), 3);
    const QString database = TestFolder::newServerDatabase();
    const DatabaseSettings server = TestFolder::serverDatabase(database);
    // The first migration fills the database. A second folder is then refused with exit code 1 and
    // keeps its SQLite settings.
    QCOMPARE(weight({u"--folder"_s, folder.path(), u"--migrate-to"_s, url(server)}).exitCode, 0);
    QTemporaryDir other;
    sqliteFolderWithRecords(other.path(), 3);
    const Run again = weight({u"--folder"_s, other.path(), u"--migrate-to"_s, url(server)});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(u"不是空的"_s), qPrintable(again.err));
    QVERIFY(!DataModule(other.path()).databaseSettings().isPostgreSql());
    // An address carrying a password is rejected before any work with exit code 2, distinct from
    // the refusal code 1.
    QCOMPARE(weight({u"--folder"_s, other.path(), u"--migrate-to"_s, u"postgresql://a:b@h/d"_s}).exitCode, 2);
    TestFolder::dropServerDatabase(database);
}

void ServerTest::lostConnectionIsReportedAndReopened()
{
    TestFolder t;
    // The station's server connection is ended from outside, so the next statement must fail.
    t.endServerConnection();
    try {
        t.dm().WriteLog(u"admin"_s, u"登录"_s, {});
        QFAIL("a statement on a terminated connection succeeded");
    } catch (const DbError& e) {
        QVERIFY(e.connectionLost());
        // The thrown DbError is flagged as a lost connection, and its text starts with the fixed
        // lost-connection message.
        QVERIFY2(e.text().startsWith(DbError::ConnectionLostMessage), qPrintable(e.text()));
    }
    QVERIFY(t.dm().reconnect());
    QVERIFY(t.dm().isReachable());
    t.dm().WriteLog(u"admin"_s, u"登录"_s, {});
    // After reconnect one write succeeds, and the count of 1 shows the failed write left nothing
    // behind.
    QCOMPARE(t.count(u"LogTab"_s), 1);
}

void ServerTest::backupCompactAndRestore()
{
    TestFolder t;
    t.dm().InsertRow(u"weight"_s, u"车号,皮重"_s, {u"苏A1"_s, u"15000"_s});
    // On a server folder the backup is a server dump even under an .mdb name.
    const QString target = t.path(u"backup/2026-05.mdb"_s);
    const DatabaseCopy::Copied copied = Maintenance::backupWeighing(t.dm(), target);
    QCOMPARE(copied.records, 1);
    QVERIFY(ServerDump::isDump(target));

    Run command = weight({u"--folder"_s, t.folder(), u"--backup"_s, t.path(u"backup/again.mdb"_s)});
    QVERIFY2(command.exitCode == 0, qPrintable(command.err));
    // The command prints the backup path, a tab and the number of weighing records.
    QCOMPARE(command.out, t.path(u"backup/again.mdb"_s) + u"\t1\n"_s);

    t.dm().InsertRow(u"weight"_s, u"车号,皮重"_s, {u"苏A2"_s, u"16000"_s});
    // Compaction on the server reports Compacted and keeps both rows.
    QCOMPARE(int(Maintenance::compact(t.dm()).outcome), int(Maintenance::CompactOutcome::Compacted));
    QCOMPARE(t.count(u"weight"_s), 2);

    // While the station is connected the restore refuses; after it has ended the backup comes back
    // and the state before the restore is kept as a dump of its own.
    const QDateTime now(QDate(2026, 5, 2), QTime(9, 0, 0));
    // Restore throws FileError while this station's DataModule is still open.
    QVERIFY_THROWS_EXCEPTION(FileError, RestoreJob::restore(t.folder(), target, now));
    t.dm().close();
    // The backup held only 苏A1, so one record comes back. The state before the restore is saved as
    // its own dump.
    const RestoreJob::Restored restored = RestoreJob::restore(t.folder(), target, now);
    QCOMPARE(restored.records, 1);
    QVERIFY(ServerDump::isDump(restored.previous));
    const QList<RestoreJob::Backup> found = RestoreJob::findBackups(t.folder());
    QVERIFY(
        std::all_of(found.begin(), found.end(), [](const RestoreJob::Backup& b) { return b.serverDump; }));
    // Three backups are found, namely the first target, again.mdb and the pre-restore dump, and
    // all of them are server dumps.
    QCOMPARE(found.size(), 3);
    QCOMPARE(Site::open(t.dm()), DataModule::OpenResult::Ok);
    QCOMPARE(t.dm().QueryScalar(u"SELECT string_agg(车号, ',') FROM weight"_s), u"苏A1"_s);
}

// Runs the tests under a console application with no GUI.
QTEST_GUILESS_MAIN(ServerTest)
#include "tst_server.moc"
