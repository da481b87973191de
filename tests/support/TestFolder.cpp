#include "TestFolder.h"

#include "core/journal/Journal.h"
#include "core/site/Site.h"

#include "FakeSerialLine.h"

#include "core/data/Sql.h"
#include "core/site/ProgramFolderSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QString templateDatabase()
{
    return u"weight_template_%1"_s.arg(QCoreApplication::applicationPid());
}

/**
 * Set-up is done once per test process and copied: hashing the admin password takes a moment. On the
 * test server the copy is a database made from the template database.
 */
QString templateFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        ProgramFolderSetup::Options options;
        if (TestFolder::onServer()) {
            TestFolder::dropServerDatabase(templateDatabase());
            Sql::exec(TestFolder::serverAdmin(), u"CREATE DATABASE %1"_s.arg(templateDatabase()));
            options.database = TestFolder::serverDatabase(templateDatabase());
        }
        const auto error = ProgramFolderSetup::create(dir.path(), options);
        if (error)
            qFatal("cannot make a program folder: %s", qPrintable(*error));
        made = true;
    }
    return dir.path();
}

QStringList serverState()
{
    QFile file(qEnvironmentVariable("WEIGHT_TEST_POSTGRES"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("WEIGHT_TEST_POSTGRES: cannot read the test server's state file");
    return QString::fromUtf8(file.readLine()).trimmed().split(u' ', Qt::SkipEmptyParts);
}

QString serverSetting(const QString& key)
{
    static const QStringList state = serverState();
    for (const QString& pair : state)
        if (pair.startsWith(key + u'='))
            return pair.mid(key.size() + 1);
    return {};
}

void copyTree(const QString& from, const QString& to)
{
    QDir source(from);
    QDir().mkpath(to);
    for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = to + u'/' + entry.fileName();
        if (entry.isDir())
            copyTree(entry.absoluteFilePath(), target);
        else
            QFile::copy(entry.absoluteFilePath(), target);
    }
}

} // namespace

bool TestFolder::onServer()
{
    return !qEnvironmentVariableIsEmpty("WEIGHT_TEST_POSTGRES");
}

DatabaseSettings TestFolder::serverDatabase(const QString& name)
{
    DatabaseSettings s;
    s.engine = Dialect::Engine::PostgreSQL;
    s.host = serverSetting(u"host"_s);
    s.port = serverSetting(u"port"_s).toInt();
    s.user = serverSetting(u"user"_s);
    s.name = name;
    return s;
}

QSqlDatabase TestFolder::serverAdmin()
{
    const QString connection = u"test-server-admin"_s;
    if (QSqlDatabase::contains(connection))
        return QSqlDatabase::database(connection);
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, connection);
    serverDatabase(u"postgres"_s).applyTo(db);
    if (!db.open())
        qFatal("cannot reach the test server: %s", qPrintable(db.lastError().text()));
    return db;
}

QString TestFolder::newServerDatabase()
{
    static int counter = 0;
    const QString name = u"weight_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(++counter);
    Sql::exec(serverAdmin(), u"CREATE DATABASE %1"_s.arg(name));
    return name;
}

void TestFolder::dropServerDatabase(const QString& name)
{
    Sql::exec(serverAdmin(), u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(name));
}

TestFolder::TestFolder()
{
    copyTree(templateFolder(), m_dir.path());
    if (onServer()) {
        static int counter = 0;
        m_serverDatabase = u"weight_%1_f%2"_s.arg(QCoreApplication::applicationPid()).arg(++counter);
        Sql::exec(serverAdmin(),
                  u"CREATE DATABASE %1 TEMPLATE %2"_s.arg(m_serverDatabase, templateDatabase()));
        serverDatabase(m_serverDatabase).write(path(u"Option.ini"_s));
    }
    m_dm = std::make_unique<DataModule>(m_dir.path());
    if (Site::open(*m_dm) != DataModule::OpenResult::Ok)
        qFatal("cannot open the test program folder: %s", qPrintable(m_dm->lastOpenError()));
    m_ctx.reset(new AppContext{*m_dm, prompter, clock, shell, sound, ticketPrinter, spreadsheet, {}});
    m_ctx->makeSerialLine = [] { return std::make_unique<FakeSerialLine>(); };
    m_ctx->login.CurrentOperator = u"admin"_s;
}

TestFolder::~TestFolder()
{
    m_ctx.reset();
    m_dm.reset();
    if (!m_serverDatabase.isEmpty())
        dropServerDatabase(m_serverDatabase);
}

void TestFolder::endServerConnection()
{
    const int pid = Sql::scalar(m_dm->weightdatabase(), u"SELECT pg_backend_pid()"_s).toInt();
    Sql::exec(serverAdmin(), u"SELECT pg_terminate_backend(?)"_s, {pid});
}

int TestFolder::count(const QString& table, const QString& where)
{
    QString sql = u"SELECT count(*) FROM "_s + table;
    if (!where.isEmpty())
        sql += u" WHERE "_s + where;
    return Sql::scalar(m_dm->weightdatabase(), sql).toInt();
}

QString TestFolder::joined(const QString& select, const QString& separator)
{
    QStringList values;
    QSqlQuery q = Sql::exec(m_dm->weightdatabase(), select);
    while (q.next()) {
        const QVariant v = q.value(0);
        if (v.metaType().id() == QMetaType::Double)
            values.append(QString::number(v.toDouble(), 'g', 15));
        else if (v.metaType().id() == QMetaType::QDateTime)
            values.append(Dialect::dateTimeText(v.toDateTime()));
        else
            values.append(v.toString());
    }
    return values.join(separator);
}

QStringList TestFolder::logActions()
{
    QStringList actions;
    QSqlQuery q = Sql::exec(m_dm->weightdatabase(), u"SELECT 操作类型 FROM LogTab ORDER BY 编号"_s);
    while (q.next())
        actions.append(q.value(0).toString());
    return actions;
}

void TestFolder::refuse(const QString& kind, const QString& table, const QString& message)
{
    const QSqlDatabase db = m_dm->weightdatabase();
    if (onServer()) {
        Sql::exec(db, u"CREATE FUNCTION refuse_%1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                      "RAISE EXCEPTION '%2'; END $$"_s.arg(table, message));
        Sql::exec(db,
                  u"CREATE TRIGGER refuse BEFORE %1 ON %2 FOR EACH ROW EXECUTE FUNCTION refuse_%2()"_s.arg(
                      kind, table));
    } else {
        Sql::exec(db, u"CREATE TRIGGER refuse BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, '%3'); END"_s.arg(
                          kind, table, message));
    }
}

void TestFolder::allow(const QString& table)
{
    Sql::exec(m_dm->weightdatabase(),
              onServer() ? u"DROP TRIGGER refuse ON "_s + table : u"DROP TRIGGER refuse"_s);
}

void TestFolder::addUser(const QString& name, const QStringList& rights)
{
    QStringList columns{u"用户名称"_s};
    QStringList marks{u"?"_s};
    QVariantList values{name};
    for (const QString& right : rights) {
        columns.append(right);
        marks.append(u"?"_s);
        values.append(true);
    }
    Sql::exec(m_dm->weightdatabase(),
              u"INSERT INTO users (%1) VALUES (%2)"_s.arg(columns.join(u','), marks.join(u',')), values);
}

void TestFolder::editAsTheProgram(qlonglong record, const QString& sql)
{
    const QSqlDatabase db = dm().weightdatabase();
    Sql::inTransaction(db, [&] {
        const QString before = dm().journal().recordContent(db, record);
        Sql::exec(db, sql);
        dm().journal().recordChanged(db, Journal::Edited, u"admin"_s, record, before);
    });
}
