#pragma once

#include "Fakes.h"
#include "core/data/DataModule.h"
#include "core/platform/AppContext.h"

#include <QTemporaryDir>
#include <memory>

/**
 * A new program folder made by the program's own set-up in a temporary directory, opened, with fake
 * seams in an AppContext. The operator on duty is "admin".
 */
class TestFolder final
{
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    /**
     * True when this run tests the database server: WEIGHT_TEST_POSTGRES names the state file of the
     * test server, and every folder then gets a database of its own there.
     */
    static bool onServer();
    /** The test server's connection settings for a database; only when onServer(). */
    static DatabaseSettings serverDatabase(const QString& name);
    /** A connection to the test server's maintenance database, for making and dropping databases. */
    static QSqlDatabase serverAdmin();
    /** A new empty database on the test server; its name. */
    static QString newServerDatabase();
    static void dropServerDatabase(const QString& name);
    /** The test server ends this folder's connection, as a server restart or a cut cable would. */
    void endServerConnection();
    /** This folder's database on the test server; empty on SQLite. */
    QString serverDatabaseName() const { return m_serverDatabase; }
    QString folder() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }

    DataModule& dm() { return *m_dm; }
    AppContext& ctx() { return *m_ctx; }
    FakePrompter prompter;
    FakeClock clock;
    FakeShell shell;
    FakeSound sound;
    FakeTicketPrinter ticketPrinter;
    FakeSpreadsheet spreadsheet;

    /**
     * Runs `sql` on the weighing record `record` as an edit of the program would change it: with its
     * journal entry naming the values before, so the change is no change made outside the program.
     */
    void editAsTheProgram(qlonglong record, const QString& sql);
    /** Number of rows of a table, or of a SELECT count(*) condition. */
    int count(const QString& table, const QString& where = QString());
    /**
     * The first column of a SELECT joined by `separator`, in the same form on both engines: numbers
     * without a needless ".0", date-times as "yyyy-MM-dd HH:mm:ss".
     */
    QString joined(const QString& select, const QString& separator);
    /** Actions of `LogTab` in entry order. */
    QStringList logActions();
    /** Makes every later statement of `kind` (INSERT, UPDATE, DELETE) on `table` fail with `message`. */
    void refuse(const QString& kind, const QString& table, const QString& message);
    /** Ends refuse() on `table`. */
    void allow(const QString& table);
    /** Adds a user with the new-user password and the given rights (others false). */
    void addUser(const QString& name, const QStringList& rights = {});

private:
    QTemporaryDir m_dir;
    QString m_serverDatabase;
    std::unique_ptr<DataModule> m_dm;
    std::unique_ptr<AppContext> m_ctx;
};
