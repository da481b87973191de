// The journal's verification on a site of BENCH_RECORDS records (default a million), each sealed with one
// entry: the whole chain walked (hashes, links, every signature) and every record compared with its
// newest entry. Beside it, the SQLite shell's time for reading the same rows: BENCH_KEEP=DIR keeps the
// database as DIR/Pcomm.dll (FILE below), then
//   sqlite3 FILE ".timer on" "SELECT count(*), sum(length(Content)) FROM (SELECT * FROM Journal ORDER BY
//   Seq)" sqlite3 FILE ".timer on" "SELECT count(*) FROM (SELECT * FROM weight ORDER BY 编号)"

#include "GeneratedSite.h"
#include "TestFolder.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalCheck.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const int Records = benchRecords();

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
    });
}

void BM_VerifyRecords(benchmark::State& state)
{
    TestFolder& t = site();
    for (auto _ : state) {
        const JournalReport report =
            JournalCheck::verify(t.dm().weightdatabase(), t.dm().dialect(), {t.folder()});
        if (!report.clean() || report.records != Records)
            state.SkipWithError("the generated site does not verify clean");
    }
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
