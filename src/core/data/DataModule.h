#pragma once

#include "core/data/DatabaseSettings.h"
#include "core/data/Dialect.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

/**
 * The data module: the program folder, the two database connections and the small shared operations
 * every window uses. All failures of statements throw DbError with the database's text.
 */
enum class Store;
class Journal;
class StoreSchema;

class DataModule final
{
public:
    enum class OpenResult { Ok, MissingFile, CannotOpen };

    inline static const QString MissingFileMessage = QStringLiteral("数据配置文件没有找到,系统初始化失败！");
    inline static const QString CannotOpenMessage = QStringLiteral("系统初始化失败！");
    inline static const QString FatalTitle = QStringLiteral("严重错误！");

    /** The engine and server come from `[Database]` of the folder's Option.ini. */
    explicit DataModule(QString programFolder);
    ~DataModule();
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;

    /**
     * Existing: only this program's databases open. Create: empty files receive the catalogue. ReadOnly:
     * an existing database at the current version, opened so that nothing can be written (no upgrade,
     * a read-only file or session); for checks that must not change what they check.
     */
    enum class OpenMode { Existing, Create, ReadOnly };

    /**
     * Checks both files, opens `Para.wdv` then `Pcomm.dll`, and brings them up to `schema`. With
     * OpenMode::Existing a file without the program's schema version or missing a catalogue table, and a
     * file the program cannot write, is refused (CannotOpen) and left untouched. On PostgreSQL one
     * connection to the server serves both catalogues; a server that cannot be reached, or a database
     * without this program's catalogue, is CannotOpen with the reason in lastOpenError().
     */
    OpenResult open(const StoreSchema& schema, OpenMode mode = OpenMode::Existing);
    /** Why the last open failed, for the log of an installer; the user sees only the fixed messages. */
    QString lastOpenError() const { return m_lastOpenError; }
    /** A later step of opening failed: closes the module and keeps `why` as lastOpenError(). */
    void closeAfterFailure(const QString& why)
    {
        close();
        m_lastOpenError = why;
    }
    void close();
    /**
     * Closes the weighing connection (every open result on it ends), runs `work`, and opens the
     * connection again, also when `work` throws. Throws DbError when it cannot be opened again.
     */
    void withWeighingClosed(const std::function<void()>& work);
    /**
     * Runs `work` on a new connection to the weighing database, made on the calling thread (any thread)
     * and prepared as the module's own, and removes it afterwards. Long jobs use it off the interface
     * thread. Throws DbError when it cannot be opened; exceptions of `work` pass through.
     */
    void withOwnWeighingConnection(const std::function<void(const QSqlDatabase&)>& work) const;

    QString ProgramFolder() const { return m_folder; }
    QString path(const QString& relative) const;
    QString iniPath() const { return path(QStringLiteral("Option.ini")); }
    const Dialect& dialect() const { return m_dialect; }
    const DatabaseSettings& databaseSettings() const { return m_settings; }
    QSqlDatabase weightdatabase() const;
    QSqlDatabase Parameters() const;

    /**
     * After a failed statement: true when the server is still reachable. On PostgreSQL a lost
     * connection is opened again when the server answers; SQLite is always reachable.
     */
    bool reconnect();
    /** The last known state of the server connection (always true on SQLite). */
    bool isReachable() const { return m_reachable; }

    /**
     * The weighing journal of the open database; every change of the weighing records appends to it in
     * its own transaction. Only valid while the module is open with a journal attached (Site::open).
     */
    Journal& journal() const { return *m_journal; }
    /** The journal that the site made for this module once it opened; released with close(). */
    void attachJournal(std::shared_ptr<Journal> journal) { m_journal = std::move(journal); }

    /** One `LogTab` row: operator, action, content (may be empty). */
    void WriteLog(const QString& operatorName, const QString& action, const QString& content);
    /** The same with the reason the operator gave for the change (column 修改原因). */
    void WriteLog(const QString& operatorName, const QString& action, const QString& content,
                  const QString& reason);
    /**
     * Inserts one row: `columns` comma-separated in the order of `values`; every value is trimmed and
     * converted to its column's type (a text that does not convert throws ConversionError).
     */
    void InsertRow(const QString& table, const QString& columns, const QStringList& values);
    /** Runs one SELECT on the weighing database and returns it positioned before the first row. */
    QSqlQuery& OpenPublicDataSet(const QString& sql, const QVariantList& values = {});
    /** First field of the first row as text; empty when there is no row or the value is null. */
    QString QueryScalar(const QString& sql, const QVariantList& values = {});
    QString ReadIniString(const QString& section, const QString& key, const QString& def) const;
    int ReadIniInteger(const QString& section, const QString& key, int def) const;

private:
    void openSQLite(const QString& name, const QString& file, Store store, const StoreSchema& schema,
                    OpenMode mode);
    void openPostgreSql(const StoreSchema& schema, OpenMode mode);
    void checkCurrent(const QSqlDatabase& db, Store store, const StoreSchema& schema,
                      const QString& where) const;
    void prepareConnection(QSqlDatabase& db) const;

    QString m_folder;
    DatabaseSettings m_settings;
    Dialect m_dialect;
    bool m_reachable = true;
    QString m_weighingName;
    QString m_parametersName;
    QString m_lastOpenError;
    QSqlQuery m_publicDataSet;
    // Shared so that this layer needs no more than the journal's name.
    std::shared_ptr<Journal> m_journal;
};
