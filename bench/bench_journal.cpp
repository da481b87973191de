// The journal's verification on a site of BENCH_RECORDS records (default a million) with BENCH_ENTRIES
// entries each (default 11, as a lane writes them: the record's own entry and ten lane and black-box
// notes): the whole chain walked (hashes, links, every signature) and every record compared with its
// newest entry. Beside it, in the same run, the floor: the SQLite shell reading every row of both tables
// of the same file (on a server, psql); `ratio` is the verification's time over the floor's. BENCH_KEEP=DIR
// keeps the database as DIR/Pcomm.dll to repeat the floor by hand:
//   sqlite3 FILE ".output /dev/null" "SELECT * FROM Journal ORDER BY Seq" "SELECT * FROM weight ORDER BY
//   编号"

#include "GeneratedSite.h"
#include "TestFolder.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const int Records = benchRecords();

int entriesPerRecord()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("BENCH_ENTRIES", &ok);
    return ok && wanted > 0 ? wanted : 11;
}

/** The notes a lane and a black box write beside each record (in the fill's transaction): no record. */
void addLaneNotes(TestFolder& t, int perRecord)
{
    const QSqlDatabase db = t.dm().weightdatabase();
    for (qlonglong i = 0; i < qlonglong(Records) * perRecord; ++i) {
        JournalEntry note;
        note.event = i % 5 == 0 ? u"黑匣子"_s : u"无人值守"_s;
        note.operatorName = u"无人值守"_s;
        note.detail =
            u"车号 苏A%1 入口识别 置信度 0.93 道闸抬起 红外 1→0 地感 有车 称重 32160 千克 稳定 5.0 秒"_s.arg(
                i % 20000, 5, 10, QChar(u'0'));
        t.dm().journal().append(db, note);
    }
}

/** Seconds the engine's own shell takes to read every row of both tables. */
double floorSeconds(TestFolder& t)
{
    const QStringList statements{u"SELECT * FROM Journal ORDER BY Seq"_s,
                                 u"SELECT * FROM weight ORDER BY 编号"_s};
    QProcess shell;
    QStringList arguments;
    if (TestFolder::onServer()) {
        const QSqlDatabase db = t.dm().weightdatabase();
        arguments << u"-X"_s << u"-q"_s << u"-o"_s << u"/dev/null"_s << u"-h"_s << db.hostName() << u"-p"_s
                  << QString::number(db.port()) << u"-U"_s << db.userName() << u"-d"_s << db.databaseName();
        for (const QString& sql : statements)
            arguments << u"-c"_s << sql;
        shell.setProgram(u"psql"_s);
    } else {
        arguments << t.dm().weightdatabase().databaseName() << u".output /dev/null"_s << statements;
        shell.setProgram(u"sqlite3"_s);
    }
    shell.setArguments(arguments);
    QElapsedTimer timer;
    timer.start();
    shell.start();
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0)
        return 0;
    return double(timer.nsecsElapsed()) / 1e9;
}

TestFolder& site()
{
    return generatedSite(Records, [](TestFolder& t) {
        const QSqlDatabase db = t.dm().weightdatabase();
        Sql::exec(db,
                  u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                  "INSERT INTO weight (车号, 毛重, 皮重, 净重, 皮重时间, 毛重时间, 皮重操作人, 毛重操作人) "
                  "SELECT printf('苏A%05d', i % 20000), 32000 + i % 500, 15000, 17000 + i % 500, "
                  "datetime('2024-01-01 06:00:00', '+' || (i * 50) || ' seconds'), "
                  "datetime('2024-01-01 06:00:00', '+' || (i * 50 + 600) || ' seconds'), 'admin', 'admin' "
                  "FROM n"_s,
                  {Records});
        t.dm().journal().sealAll(db, Journal::Adopted, u"admin"_s);
        addLaneNotes(t, entriesPerRecord() - 1);
    });
}

void BM_VerifyRecords(benchmark::State& state)
{
    TestFolder& t = site();
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const JournalReport report =
            JournalCheck::verify(t.dm().weightdatabase(), t.dm().dialect(), {t.folder()});
        seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!report.clean() || report.records != Records)
            state.SkipWithError("the generated site does not verify clean");
    }
    const double floor = floorSeconds(t);
    state.counters["entries"] = double(Records) * entriesPerRecord();
    state.counters["floor_s"] = floor;
    state.counters["ratio"] = floor > 0 ? seconds / floor : 0;
}
BENCHMARK(BM_VerifyRecords)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (generatedSiteHolder())
        keepForShell(*generatedSiteHolder());
    return 0;
}
