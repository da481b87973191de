#pragma once

#include "TestFolder.h"
#include "core/data/Sql.h"
#include "core/data/WeightDerived.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
 * WEIGHT_TEST_POSTGRES set the folder's data is on that server.
 */
inline std::unique_ptr<TestFolder>& generatedSiteHolder()
{
    static std::unique_ptr<TestFolder> made;
    return made;
}

/**
 * On the server, BENCH_KEEP_DATABASE=NAME keeps a copy of the generated database under that name, for
 * running the same statements in psql.
 */
inline void keepServerCopy(TestFolder& t)
{
    const QString keep = qEnvironmentVariable("BENCH_KEEP_DATABASE");
    if (keep.isEmpty() || !TestFolder::onServer())
        return;
    t.dm().close();
    TestFolder::dropServerDatabase(keep);
    Sql::exec(TestFolder::serverAdmin(),
              QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(keep, t.serverDatabaseName()));
    t.dm().open();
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
        else
            for (const char* trigger : {"insert", "delete", "update"})
                Sql::exec(db, QStringLiteral("DROP TRIGGER weight_derived_") + QLatin1String(trigger));
        Sql::inTransaction(db, [&] { fill(*t); });
        WeightDerived::rebuild(db, t->dm().dialect());
        Sql::exec(db, QStringLiteral("ANALYZE"));
        keepServerCopy(*t);
        std::fprintf(stderr, "%d records written in %lld ms\n", records, timer.elapsed());
        made = std::move(t);
    }
    return *made;
}
