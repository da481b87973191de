#include "core/data/ServerDump.h"

#include "core/data/DatabaseCopy.h"
#include "core/platform/AppError.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace ServerDump {

namespace {

QString tool(const QString& name)
{
    const QString inPath = QStandardPaths::findExecutable(name);
    if (!inPath.isEmpty())
        return inPath;
    const QString installed = QStandardPaths::findExecutable(name, {u"/usr/lib/postgresql/15/bin"_s});
    if (installed.isEmpty())
        throw FileError(u"找不到 PostgreSQL 的工具 %1，请安装 PostgreSQL 15 客户端程序"_s.arg(name));
    return installed;
}

/** The connection goes to the tools through libpq's own variables, the password file included. */
QProcessEnvironment toolEnvironment(const DatabaseSettings& database)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!database.service.isEmpty()) {
        env.insert(u"PGSERVICE"_s, database.service);
    } else {
        env.insert(u"PGHOST"_s, database.host);
        env.insert(u"PGPORT"_s, QString::number(database.port));
        env.insert(u"PGDATABASE"_s, database.name);
        if (!database.user.isEmpty())
            env.insert(u"PGUSER"_s, database.user);
    }
    env.insert(u"PGCONNECT_TIMEOUT"_s, u"10"_s);
    return env;
}

/** Runs a tool to its end; returns its standard output, throws FileError with its message. */
QByteArray run(const QString& name, const QStringList& arguments, const DatabaseSettings* database)
{
    QProcess process;
    if (database)
        process.setProcessEnvironment(toolEnvironment(*database));
    process.start(tool(name), arguments);
    if (!process.waitForStarted(10000))
        throw FileError(u"无法启动 %1：%2"_s.arg(name, process.errorString()));
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString message = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        throw FileError(u"%1 失败：%2"_s.arg(name, message.isEmpty() ? process.errorString() : message));
    }
    return process.readAllStandardOutput();
}

/** Runs one scalar query on a connection of its own (the caller may be on any thread). */
qint64 askServer(const DatabaseSettings& database, const QString& sql)
{
    static QAtomicInt counter;
    const QString name = u"dump-query-%1"_s.arg(counter.fetchAndAddRelaxed(1));
    qint64 answer = 0;
    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        database.applyTo(db);
        if (!db.open()) {
            problem = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                answer = q.value(0).toLongLong();
            else
                problem = q.lastError().text();
            q = QSqlQuery();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!problem.isEmpty())
        throw FileError(u"数据库服务器 %1：%2"_s.arg(database.describe(), problem));
    return answer;
}

} // namespace

qint64 countRecords(const DatabaseSettings& database)
{
    return askServer(database, u"SELECT count(*) FROM weight"_s);
}

int connectedPrograms(const DatabaseSettings& database)
{
    return int(askServer(database,
                         u"SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                         "AND pid <> pg_backend_pid() AND application_name = 'weight'"_s));
}

bool isDump(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "PGDMP";
}

void verify(const QString& file)
{
    if (!isDump(file))
        throw FileError(u"%1 不是数据库服务器的备份文件"_s.arg(QDir::toNativeSeparators(file)));
    const QString listing = QString::fromUtf8(run(u"pg_restore"_s, {u"--list"_s, file}, nullptr));
    static const QRegularExpression weightTable(u"\\bTABLE DATA \\S+ weight\\b"_s);
    if (!listing.contains(weightTable))
        throw FileError(u"备份文件 %1 中没有称重数据表"_s.arg(QDir::toNativeSeparators(file)));
}

Dumped dump(const DatabaseSettings& database, const QString& target, DatabaseCopy::Existing existing)
{
    const QFileInfo info(target);
    if (!info.absoluteDir().exists())
        throw FileError(u"备份目录 %1 不存在"_s.arg(QDir::toNativeSeparators(info.absolutePath())));
    if (info.exists() && !info.isFile())
        throw FileError(u"备份目标 %1 不是普通文件"_s.arg(QDir::toNativeSeparators(target)));
    const qint64 records = countRecords(database);
    DatabaseCopy::WorkFile work(info.absoluteFilePath());
    run(u"pg_dump"_s, {u"--format=custom"_s, u"--no-owner"_s, u"--no-privileges"_s, u"--file"_s, work.path()},
        &database);
    verify(work.path());
    return {work.place(existing), records};
}

int schemaVersion(const QString& file)
{
    verify(file);
    // The version table's rows come out as COPY data, one line each, between "COPY …" and "\.".
    const QStringList lines =
        QString::fromUtf8(run(u"pg_restore"_s,
                              {u"--data-only"_s, u"--table=schemaversion"_s, u"--file=-"_s, file}, nullptr))
            .split(u'\n');
    int version = 0;
    bool inData = false;
    for (const QString& line : lines) {
        if (line.startsWith(u"COPY "_s))
            inData = true;
        else if (line == u"\\."_s)
            inData = false;
        else if (inData)
            version = std::max(version, line.trimmed().toInt());
    }
    return version;
}

void restore(const DatabaseSettings& database, const QString& file)
{
    verify(file);
    run(u"pg_restore"_s,
        {u"--clean"_s, u"--if-exists"_s, u"--single-transaction"_s, u"--no-owner"_s, u"--no-privileges"_s,
         u"--exit-on-error"_s, u"--dbname"_s,
         database.service.isEmpty() ? database.name : u"service="_s + database.service, file},
        &database);
}

QString compactStatement()
{
    return u"VACUUM (FULL, ANALYZE) weight, LogTab, 黑匣子数据, TareWeight, UnitPrice, users"_s;
}

} // namespace ServerDump
