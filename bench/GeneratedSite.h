#pragma once

#include "TestFolder.h"
#include "core/data/DatabaseSettings.h"
#include "core/data/Sql.h"
#include "core/data/WeightDerived.h"
#include "core/site/Site.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <functional>
#include <memory>

/**
 * The fills are written with SQLite's printf() and datetime(); on the database server two functions of
 * the same names take the forms they use ("%05d", "%d"; a time and "+N seconds").
 */
inline void serverFillFunctions(const QSqlDatabase& db)
{
    Sql::exec(db,
              QStringLiteral(
                  "CREATE OR REPLACE FUNCTION printf(f text, n bigint) RETURNS text "
                  "LANGUAGE sql IMMUTABLE AS $$ SELECT replace(replace(f, '%05d', lpad(n::text, 5, '0')), "
                  "'%d', n::text) $$"));
    Sql::exec(db,
              QStringLiteral("CREATE OR REPLACE FUNCTION datetime(t text, shift text) RETURNS timestamp(0) "
                             "LANGUAGE sql IMMUTABLE AS $$ SELECT t::timestamp + shift::interval $$"));
}

/**
 * The one program folder a benchmark measures on, made on first use: `fill` writes its records in one
 * transaction, without the triggers on `weight`; the word lists and block totals are then made from
 * the records at once, and the statistics gathered. The folder lives until the program ends. With
 * WEIGHT_TEST_POSTGRES set the folder's data is on that server. A benchmark calls keepForShell() on it
 * when it is done.
 */
inline std::unique_ptr<TestFolder>& generatedSiteHolder()
{
    static std::unique_ptr<TestFolder> made;
    return made;
}

/** The number of records a benchmark generates: BENCH_RECORDS, else `otherwise`. */
inline int benchRecords(int otherwise = 1000000)
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("BENCH_RECORDS", &ok);
    return ok && wanted > 0 ? wanted : otherwise;
}

/**
 * BENCH_KEEP=DIR keeps what the SQLite shell (or psql) needs to repeat a measurement on the same data,
 * and prints where: the folder's database files copied into DIR, or on the server a copy of the
 * database named by BENCH_KEEP_DATABASE (else weight_bench_keep). The folder's connections close for
 * the copy and open again.
 */
inline void keepForShell(TestFolder& t)
{
    const QString dir = qEnvironmentVariable("BENCH_KEEP");
    if (dir.isEmpty())
        return;
    t.dm().close();
    if (TestFolder::onServer()) {
        QString keep = qEnvironmentVariable("BENCH_KEEP_DATABASE");
        if (keep.isEmpty())
            keep = QStringLiteral("weight_bench_keep");
        TestFolder::dropServerDatabase(keep);
        Sql::exec(TestFolder::serverAdmin(),
                  QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(keep, t.serverDatabaseName()));
        const DatabaseSettings server = TestFolder::serverDatabase(keep);
        std::fprintf(stderr, "kept for psql: database %s (%s)\n", qPrintable(keep),
                     qPrintable(server.describe()));
    } else {
        QDir().mkpath(dir);
        for (const char* file : {"Pcomm.dll", "Para.wdv"}) {
            const QString target = dir + QLatin1Char('/') + QLatin1String(file);
            QFile::remove(target);
            QFile::copy(t.path(QLatin1String(file)), target);
        }
        std::fprintf(stderr, "kept for sqlite3: %s/Pcomm.dll\n", qPrintable(QDir(dir).absolutePath()));
    }
    Site::open(t.dm());
}

inline TestFolder& generatedSite(int records, const std::function<void(TestFolder&)>& fill)
{
    std::unique_ptr<TestFolder>& made = generatedSiteHolder();
    if (!made) {
        // The folder (and its server database) goes while the application and its connections still exist.
        qAddPostRoutine([] { generatedSiteHolder().reset(); });
        auto t = std::make_unique<TestFolder>();
        QElapsedTimer timer;
        timer.start();
        const QSqlDatabase db = t->dm().weightdatabase();
        if (TestFolder::onServer())
            serverFillFunctions(db);
        WeightDerived::dropTriggers(db, t->dm().dialect());
        Sql::inTransaction(db, [&] { fill(*t); });
        WeightDerived::rebuild(db, t->dm().dialect());
        Sql::exec(db, QStringLiteral("ANALYZE"));
        std::fprintf(stderr, "%d records written in %lld ms\n", records, timer.elapsed());
        made = std::move(t);
    }
    return *made;
}
