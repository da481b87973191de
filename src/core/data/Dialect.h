#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class QSqlDatabase;
class QSqlDriver;
class QSqlError;

/** How the program reads a column: the type of the value it binds and expects back. */
enum class ColumnKind { Text, Integer, Number, Bool, DateTime, AutoNumber };

struct ColumnInfo
{
    QString name;
    ColumnKind kind = ColumnKind::Text;
};

/**
 * The one place that knows the database engine: DDL type words, defaults, limits, literals, identifier
 * quoting, the conversion of stored date-times, and how connections, transactions, locks and failures
 * differ. SQLite is the embedded engine; PostgreSQL serves sites whose stations share one database.
 * Elsewhere code asks the dialect what it needs to know, not which engine it is.
 */
class Dialect final
{
public:
    enum class Engine { SQLite, PostgreSQL };

    explicit Dialect(Engine engine = Engine::SQLite) : m_engine(engine) {}
    /** The dialect of a connection's driver: PostgreSQL's, else SQLite (also for no driver). */
    static Dialect of(const QSqlDatabase& db);
    static Dialect of(const QSqlDriver* driver);
    Engine engine() const { return m_engine; }
    QString driverName() const;

    /**
     * Each store (weighing data, indicator models) is a database file of the program folder: a backup
     * copies the file, and the connection to it is never lost. Otherwise one database on a server holds
     * both stores for every station, and its connection may drop and be opened again.
     */
    bool storesInFiles() const { return m_engine == Engine::SQLite; }
    /**
     * Both stores are one database, read and written through one connection (the weighing
     * connection), which every station shares; each station keeps its own choices in Option.ini.
     */
    bool sharesOneDatabase() const { return m_engine == Engine::PostgreSQL; }
    /** The connection may drop and has to be opened again; never for a file. */
    bool mayLoseConnection() const { return m_engine == Engine::PostgreSQL; }
    /** Other stations' connections can be told of a change as it is committed (notifySql()). */
    bool canNotify() const { return m_engine == Engine::PostgreSQL; }
    /** The statement that sends a notice, binding the channel and the payload; empty without canNotify(). */
    QString notifySql() const;

    /**
     * A number that changes whenever another connection has committed a change to the database since
     * the last call on this connection (SQLite's data_version); nothing where the engine has none.
     * Throws DbError.
     */
    std::optional<qint64> changeCounter(const QSqlDatabase& db) const;
    /**
     * Settings of a connection just opened: waiting for a file another program writes (SQLite); the
     * station's time zone and ISO dates (server). Throws DbError.
     */
    void prepareSession(QSqlDatabase& db) const;
    /**
     * Whether a query may read its rows as they are fetched. SQLite then reads them from the file, and
     * other statements may run meanwhile. The PostgreSQL driver's forward-only mode fetches row by row
     * too, but a second statement on the connection discards the rows not yet read, so there every
     * result is fetched whole.
     */
    bool mayReadForwardOnly() const { return m_engine != Engine::PostgreSQL; }
    /**
     * The statement that opens a transaction holding the write lock from its start; empty where the
     * driver's own begin serves.
     */
    QString beginWriteTransaction() const;
    /**
     * Within a transaction: keeps other connections from writing `table` until the transaction ends, so
     * that a number taken from its rows stays free. Throws DbError.
     */
    void lockTableForWriting(const QSqlDatabase& db, const QString& table) const;
    /** The database's message of a failure, without the driver's decoration; never empty. */
    QString errorText(const QSqlError& error) const;
    /**
     * Whether an error code means that the connection failed rather than the statement: on a server a
     * connection or shutdown code, or none at all (the server did not answer); never for a file.
     */
    bool isConnectionFailure(const QString& code) const;

    /** Column definition words for a type (after the column name). `length` 0 means unbounded text. */
    QString typeWords(ColumnKind kind, int length = 0) const;
    QString defaultNow() const;
    QString trueLiteral() const { return QStringLiteral("TRUE"); }
    /** A quoted identifier; on PostgreSQL in lower case, as the server keeps unquoted names. */
    QString quote(const QString& identifier) const;
    /**
     * A condition that compares a text column with a bound value without regard to letter case, in a
     * form that an index made by caselessIndexColumn() serves: "车号 = ? COLLATE NOCASE" on SQLite.
     */
    QString textEquals(const QString& column, const QString& placeholder = QStringLiteral("?")) const;
    /** The index column for textEquals() on `column`. */
    QString caselessIndexColumn(const QString& column) const;
    /** An ORDER BY term with nulls before the values ascending and after them descending, as in SQLite. */
    QString orderTerm(const QString& expression, bool descending = false) const;
    /** An ORDER BY term ordering text by code point, whatever the database's collation. */
    QString binaryOrder(const QString& expression) const;
    enum class TriggerEvent { Insert, Delete, Update };
    /**
     * Whether a trigger runs once for a whole statement and sees the rows it changed as the tables
     * old_rows and new_rows, rather than once for each row, named OLD and NEW. (On a server, a row
     * trigger that counts into one row of a total would leave that row's versions piling up within a
     * large statement, each read past by the next.)
     */
    bool triggersSeeRowSets() const { return m_engine == Engine::PostgreSQL; }
    /**
     * The statements that make a trigger running `statements` after `event` on `table`, an update
     * counting only when it touches one of `watched` where the engine can tell. A trigger of that name
     * must not exist.
     */
    QStringList createTriggerSql(const QString& name, TriggerEvent event, const QString& table,
                                 const QStringList& watched, const QStringList& statements) const;
    QString dropTriggerSql(const QString& name, const QString& table) const;
    /** Appends the engine's row limit to a SELECT. */
    QString limit(const QString& select, int count) const;
    /** `round(sum(expr), decimals)` in a form the engine accepts. */
    QString roundSum(const QString& expression, int decimals) const;

    /** A date-time as stored and bound: "yyyy-MM-dd HH:mm:ss", local time. */
    static QString dateTimeText(const QDateTime& value);
    /** A stored date-time read back (text on SQLite, a date-time on PostgreSQL); invalid for null. */
    static QDateTime toDateTime(const QVariant& stored);

    /**
     * Whether a stored value is a number. A yes/no value is one: SQLite gives it back as an integer,
     * PostgreSQL as a boolean, and both must count and add up alike.
     */
    static bool isNumber(const QVariant& stored);

    /** The columns of a table in table order, with their kinds; empty when the table does not exist. */
    QList<ColumnInfo> columns(const QSqlDatabase& db, const QString& table) const;
    bool tableExists(const QSqlDatabase& db, const QString& table) const;

    /** Converts a text to the value bound for a column of this kind; throws ConversionError. */
    static QVariant toColumnValue(ColumnKind kind, const QString& text, const QString& column);
    static ColumnKind kindOfTypeName(const QString& declaredType);

private:
    Engine m_engine;
};
