/*
 * Owns a program folder's database connections: it reads the engine from Option.ini, opens either
 * two SQLite files or one PostgreSQL connection, checks and upgrades them through a StoreSchema,
 * and offers the shared statements windows use. Connections are Qt named connections whose names
 * are made unique per module, so every access goes through weightdatabase() or Parameters() by
 * name. One shared query, m_publicDataSet, is bound to the weighing connection, and every method
 * that closes or reopens that connection first drops the query, then rebinds it. open() must
 * succeed before the statement helpers are used.
 */
#include "core/data/DataModule.h"

#include "core/data/Catalogue.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>

using namespace Qt::Literals::StringLiterals;

namespace {

// Qt connection names are process-wide, so a counter shared by all modules gives
// "weightdatabase-0", then "weightdatabase-1", and two modules never share a connection.
QString uniqueConnectionName(const QString& base)
{
    static QAtomicInt counter;
    return u"%1-%2"_s.arg(base).arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

// Members initialise in declaration order: m_folder comes first, because iniPath() reads it to
// find the settings, and the dialect is then made from those settings.
DataModule::DataModule(QString programFolder)
    : m_folder(QDir::cleanPath(QDir(programFolder).absolutePath())),
      m_settings(DatabaseSettings::read(iniPath())), m_dialect(m_settings.engine),
      m_weighingName(uniqueConnectionName(u"weightdatabase"_s)),
      m_parametersName(uniqueConnectionName(u"Parameters"_s))
{}

DataModule::~DataModule()
{
    close();
}

QString DataModule::path(const QString& relative) const
{
    return m_folder + u'/' + relative;
}

QSqlDatabase DataModule::weightdatabase() const
{
    return QSqlDatabase::database(m_weighingName, false);
}

QSqlDatabase DataModule::Parameters() const
{
    // One database on the server holds both catalogues, through one connection.
    return QSqlDatabase::database(m_dialect.sharesOneDatabase() ? m_weighingName : m_parametersName, false);
}

DataModule::OpenResult DataModule::open(const StoreSchema& schema, OpenMode mode)
{
    // Closing first removes the connections of an earlier open, so addDatabase below does not
    // reuse a name still in use.
    close();
    try {
        if (m_dialect.storesInFiles()) {
            const QString parameters = path(Catalogue::ParametersFile);
            const QString weighing = path(Catalogue::WeighingFile);
            if (!QFileInfo(parameters).isFile() || !QFileInfo(weighing).isFile())
                return OpenResult::MissingFile;
            // The Parameters file is opened and upgraded before the weighing file; a failure in
            // either ends in the catch below.
            openSQLite(m_parametersName, parameters, Store::Parameters, schema, mode);
            openSQLite(m_weighingName, weighing, Store::Weighing, schema, mode);
        } else {
            openPostgreSql(schema, mode);
        }
    } catch (const AppError& e) {
        m_lastOpenError = e.text();
        // Closing here removes whatever connection was already made, so a failed open leaves no
        // half-open store.
        close();
        return OpenResult::CannotOpen;
    }
    m_reachable = true;
    // The shared query is bound only after both stores are ready.
    m_publicDataSet = QSqlQuery(weightdatabase());
    return OpenResult::Ok;
}

void DataModule::prepareConnection(QSqlDatabase& db) const
{
    // The connection's own error text goes into the message DatabaseSettings builds, and the
    // session is prepared only on a connection that opened.
    if (!db.open())
        throw DbError(m_settings.connectionFailure(db.lastError().text()));
    m_dialect.prepareSession(db);
}

void DataModule::openSQLite(const QString& name, const QString& file, Store store, const StoreSchema& schema,
                            OpenMode mode)
{
    // SQLite needs to write the file and, for its journal, the folder.
    if (mode != OpenMode::ReadOnly &&
        (!QFileInfo(file).isWritable() || !QFileInfo(QFileInfo(file).absolutePath()).isWritable()))
        throw DbError(u"数据库文件 %1 或其所在目录只读，程序无法写入"_s.arg(file));
    QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect.driverName(), name);
    db.setDatabaseName(file);
    if (mode == OpenMode::ReadOnly)
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
    // A file that is not a database opens lazily; the first statement tells.
    prepareConnection(db);
    // The foreign-file check runs before any upgrade, so a file without this program's version is
    // refused before anything is written to it. Create skips it because a new file holds no
    // version yet.
    if (mode != OpenMode::Create)
        Catalogue::checkOwnDatabase(db, store, m_dialect, file);
    if (mode == OpenMode::ReadOnly)
        checkCurrent(db, store, schema, file);
    else
        schema.upgrade(db, store, m_dialect);
    // After Create the tables were made just now, so they are not checked again.
    if (mode != OpenMode::Create)
        schema.checkTables(db, store, m_dialect, file);
}

void DataModule::openPostgreSql(const StoreSchema& schema, OpenMode mode)
{
    // Only the weighing name is registered; Parameters() returns this same connection on the
    // server.
    QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect.driverName(), m_weighingName);
    m_settings.applyTo(db);
    prepareConnection(db);
    // Set before any catalogue statement, so every later transaction of the session is read-only.
    if (mode == OpenMode::ReadOnly)
        Sql::exec(db, u"SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"_s);
    Catalogue::checkServer(db);
    const QString where = m_settings.describe();
    if (mode != OpenMode::Create)
        Catalogue::checkOwnDatabase(db, Store::Weighing, m_dialect, where);
    else
        Catalogue::checkJoinable(db, m_dialect, where);
    if (mode == OpenMode::ReadOnly) {
        // Both stores live in the one database, so each is checked on the same connection.
        for (const Store store : {Store::Parameters, Store::Weighing}) {
            checkCurrent(db, store, schema, where);
            schema.checkTables(db, store, m_dialect, where);
        }
        return;
    }
    try {
        for (const Store store : {Store::Parameters, Store::Weighing})
            schema.upgrade(db, store, m_dialect);
    } catch (const DbError& e) {
        if (e.code() != u"42501"_s) // insufficient privilege
            throw;
        const QString user = Sql::scalar(db, u"SELECT current_user"_s).toString();
        // The rethrown error names the user and the database and keeps the server's code, so
        // callers can still tell a privilege failure by its code.
        throw DbError(u"数据库用户 %1 没有在数据库 %2 中建立数据表的权限：%3"_s.arg(
                          user, Sql::scalar(db, u"SELECT current_database()"_s).toString(), e.text()),
                      e.code());
    }
    if (mode != OpenMode::Create)
        for (const Store store : {Store::Parameters, Store::Weighing})
            schema.checkTables(db, store, m_dialect, where);
}

void DataModule::checkCurrent(const QSqlDatabase& db, Store store, const StoreSchema& schema,
                              const QString& where) const
{
    const int stored = Catalogue::storedVersion(db, store, m_dialect);
    // Any difference is refused, an older store as well as a newer one.
    if (stored != schema.currentVersion())
        throw DbError(
            u"%1 的结构版本为 %2，本程序为 %3：只读打开时不能升级，请先用本程序正常打开一次"_s.arg(where)
                .arg(stored)
                .arg(schema.currentVersion()));
}

bool DataModule::reconnect()
{
    if (!m_dialect.mayLoseConnection())
        return true;
    // The assignment also returns false, so a module that was never opened reports itself
    // unreachable.
    if (!QSqlDatabase::contains(m_weighingName))
        return m_reachable = false; // never opened
    QSqlDatabase db = weightdatabase();
    if (db.isOpen()) {
        QSqlQuery probe(db);
        // A connection that answers is kept as it is, without reopening.
        if (probe.exec(u"SELECT 1"_s)) {
            m_reachable = true;
            return true;
        }
    }
    // The shared query is dropped before the connection closes and is bound again afterwards,
    // whether or not reopening worked.
    m_publicDataSet = QSqlQuery();
    db.close();
    try {
        prepareConnection(db);
        m_reachable = true;
    } catch (const DbError&) {
        db.close();
        m_reachable = false;
    }
    m_publicDataSet = QSqlQuery(db);
    return m_reachable;
}

void DataModule::withWeighingClosed(const std::function<void()>& work)
{
    QSqlDatabase db = weightdatabase();
    m_publicDataSet = QSqlQuery();
    db.close();
    // Reopening reuses prepareConnection, so the session is prepared as at open, and the shared
    // query is rebound to the reopened connection.
    const auto reopen = [&] {
        prepareConnection(db);
        m_publicDataSet = QSqlQuery(db);
    };
    try {
        work();
    } catch (...) {
        reopen();
        throw;
    }
    reopen();
}

void DataModule::withOwnWeighingConnection(const std::function<void(const QSqlDatabase&)>& work) const
{
    static QAtomicInt counter;
    // A counter separate from the module's, so concurrent calls on any thread get distinct names
    // such as "weightdatabase-0-own-3".
    const QString name = m_weighingName + u"-own-%1"_s.arg(counter.fetchAndAddRelaxed(1));
    {
        // The clone copies the weighing connection's settings under the new name. The inner scope
        // ends this handle before removeDatabase runs, because Qt removes a connection only once
        // no handle to it remains.
        QSqlDatabase db = QSqlDatabase::cloneDatabase(m_weighingName, name);
        try {
            prepareConnection(db);
            work(db);
        } catch (...) {
            db.close();
            // Releasing the handle here lets the connection be removed before the exception leaves
            // the scope.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void DataModule::close()
{
    // The journal and the shared query are released before the connections they may use are
    // removed.
    m_journal.reset();
    m_publicDataSet = QSqlQuery();
    for (const QString& name : {m_weighingName, m_parametersName}) {
        // Skipping names never added makes close harmless on a module never opened, when called
        // twice, and for the Parameters name on PostgreSQL.
        if (!QSqlDatabase::contains(name))
            continue;
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

void DataModule::WriteLog(const QString& operatorName, const QString& action, const QString& content)
{
    // A null QString binds as SQL NULL, so it is turned into an empty text. 操作时间 is left to the
    // column's current-time default.
    Sql::exec(weightdatabase(), u"INSERT INTO LogTab (操作人, 操作类型, 操作内容) VALUES (?, ?, ?)"_s,
              {operatorName, action, content.isNull() ? QString::fromLatin1("") : content});
}

void DataModule::WriteLog(const QString& operatorName, const QString& action, const QString& content,
                          const QString& reason)
{
    Sql::exec(weightdatabase(),
              u"INSERT INTO LogTab (操作人, 操作类型, 操作内容, %1) VALUES (?, ?, ?, ?)"_s.arg(
                  Catalogue::ReasonColumn),
              {operatorName, action, content.isNull() ? QString::fromLatin1("") : content, reason});
}

void DataModule::InsertRow(const QString& table, const QString& columns, const QStringList& values)
{
    // Names of the table and columns are trimmed, so " TareWeight " finds TareWeight.
    const QList<ColumnInfo> known = m_dialect.columns(weightdatabase(), table.trimmed());
    if (known.isEmpty())
        throw DbError(u"找不到数据表“%1”"_s.arg(table.trimmed()));
    QStringList names;
    QStringList placeholders;
    QVariantList bound;
    // The table's existence is checked before the counts, so an unknown table throws before a
    // count mismatch. An empty `columns` splits into one empty name.
    const QStringList requested = columns.split(u',');
    if (requested.size() != values.size())
        throw DbError(u"字段数目与数值数目不一致"_s);
    for (qsizetype i = 0; i < requested.size(); ++i) {
        const QString name = requested[i].trimmed();
        const auto column = std::find_if(known.begin(), known.end(), [&](const ColumnInfo& c) {
            return c.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (column == known.end())
            throw DbError(u"数据表“%1”中没有字段“%2”"_s.arg(table.trimmed(), name));
        // The column is written with the table's own spelling, quoted by the dialect, whatever
        // letter case the caller used.
        names.append(m_dialect.quote(column->name));
        // Values are bound, not pasted: columns " 车号,皮重" with two values give placeholders
        // :A0,:A1, each value trimmed and converted to its column's kind.
        placeholders.append(u":A%1"_s.arg(i));
        bound.append(Dialect::toColumnValue(column->kind, values[i].trimmed(), column->name));
    }
    Sql::exec(
        weightdatabase(),
        u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(table.trimmed(), names.join(u','), placeholders.join(u',')),
        bound);
}

QSqlQuery& DataModule::OpenPublicDataSet(const QString& sql, const QVariantList& values)
{
    // finish() ends the previous result before the query is reused. Callers hold a reference to
    // this one member, so the next call, reconnect() or close() ends what they read.
    m_publicDataSet.finish();
    Sql::execOn(m_publicDataSet, sql, values);
    return m_publicDataSet;
}

QString DataModule::QueryScalar(const QString& sql, const QVariantList& values)
{
    const QVariant value = Sql::scalar(weightdatabase(), sql, values);
    if (value.isNull())
        return {};
    // Date-times go through Dialect::dateTimeText, so callers get one text format from either
    // engine.
    if (value.metaType().id() == QMetaType::QDateTime)
        return Dialect::dateTimeText(value.toDateTime());
    return value.toString();
}

QString DataModule::ReadIniString(const QString& section, const QString& key, const QString& def) const
{
    // Each call opens the ini file again, so it reads the file as it stands now.
    return IniFile(iniPath()).readString(section, key, def);
}

int DataModule::ReadIniInteger(const QString& section, const QString& key, int def) const
{
    return IniFile(iniPath()).readInteger(section, key, def);
}
