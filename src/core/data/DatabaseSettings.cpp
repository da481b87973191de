#include "core/data/DatabaseSettings.h"

#include "core/data/IniFile.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString PostgreSqlName = u"PostgreSQL"_s;
const QString SQLiteName = u"SQLite"_s;

/** A libpq connection option value, quoted so that blanks and quotes in it stay part of it. */
QString optionValue(const QString& value)
{
    QString escaped = value;
    escaped.replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"\\'"_s);
    return u'\'' + escaped + u'\'';
}

} // namespace

DatabaseSettings DatabaseSettings::read(const QString& iniPath)
{
    const IniFile ini(iniPath);
    DatabaseSettings s;
    const QString driver = ini.readString(Section, u"Driver"_s, SQLiteName).trimmed();
    if (driver.compare(PostgreSqlName, Qt::CaseInsensitive) != 0 &&
        driver.compare(u"QPSQL"_s, Qt::CaseInsensitive) != 0)
        return s;
    s.engine = Dialect::Engine::PostgreSQL;
    s.host = ini.readString(Section, u"Host"_s, {}).trimmed();
    s.port = ini.readInteger(Section, u"Port"_s, 5432);
    s.name = ini.readString(Section, u"Name"_s, {}).trimmed();
    s.user = ini.readString(Section, u"User"_s, {}).trimmed();
    s.service = ini.readString(Section, u"Service"_s, {}).trimmed();
    return s;
}

void DatabaseSettings::write(const QString& iniPath) const
{
    IniFile ini(iniPath);
    ini.writeString(Section, u"Driver"_s, isPostgreSql() ? PostgreSqlName : SQLiteName);
    if (!isPostgreSql())
        return;
    ini.writeString(Section, u"Host"_s, host);
    ini.writeInteger(Section, u"Port"_s, port);
    ini.writeString(Section, u"Name"_s, name);
    ini.writeString(Section, u"User"_s, user);
    ini.writeString(Section, u"Service"_s, service);
}

std::optional<DatabaseSettings> DatabaseSettings::fromUrl(const QString& url, QString* problem)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    const auto refuse = [&](const QString& why) -> std::optional<DatabaseSettings> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    if (!parsed.isValid() || (scheme != u"postgresql"_s && scheme != u"postgres"_s))
        return refuse(u"数据库地址“%1”无效，应为 postgresql://用户@服务器:端口/数据库"_s.arg(url));
    if (!parsed.password().isEmpty())
        return refuse(
            u"数据库地址中不能写密码：请使用 PostgreSQL 的密码文件（~/.pgpass）或环境变量 PGPASSWORD"_s);
    DatabaseSettings s;
    s.engine = Dialect::Engine::PostgreSQL;
    s.host = parsed.host();
    s.port = parsed.port(5432);
    s.user = parsed.userName();
    s.name = parsed.path().mid(1);
    if (s.host.isEmpty() || s.name.isEmpty() || s.name.contains(u'/'))
        return refuse(u"数据库地址“%1”无效，应为 postgresql://用户@服务器:端口/数据库"_s.arg(url));
    return s;
}

QString DatabaseSettings::describe() const
{
    if (!isPostgreSql())
        return SQLiteName;
    if (!service.isEmpty())
        return u"service=%1"_s.arg(service);
    return u"%1@%2:%3/%4"_s.arg(user, host).arg(port).arg(name);
}

QString DatabaseSettings::connectionFailure(const QString& reason) const
{
    if (!isPostgreSql())
        return reason;
    return u"无法连接数据库服务器 %1：%2"_s.arg(describe(), reason);
}

void DatabaseSettings::applyTo(QSqlDatabase& db) const
{
    if (!isPostgreSql())
        return;
    // A dead server or cable must not hang the window: give up on a connection after ten seconds, and on
    // a statement whose server stopped answering (pulled cable, switched-off PC) after about twenty,
    // instead of the system's TCP time-outs of a quarter of an hour.
    QStringList options{u"connect_timeout=10"_s, u"application_name=weight"_s,
                        u"keepalives_idle=10"_s, u"keepalives_interval=5"_s,
                        u"keepalives_count=2"_s, u"tcp_user_timeout=20000"_s};
    if (!service.isEmpty()) {
        options.append(u"service="_s + optionValue(service));
    } else {
        db.setHostName(host);
        db.setPort(port);
        db.setDatabaseName(name);
        db.setUserName(user);
    }
    db.setConnectOptions(options.join(u';'));
}

DatabaseSettings::Probe DatabaseSettings::probe() const
{
    static QAtomicInt counter;
    const QString name = u"connection-probe-%1"_s.arg(counter.fetchAndAddRelaxed(1));
    Probe result;
    QElapsedTimer clock;
    clock.start();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        applyTo(db);
        if (!db.open()) {
            result.text = db.lastError().text();
        } else {
            QSqlQuery version(db);
            result.ok =
                version.exec(
                    u"SELECT 'PostgreSQL ' || split_part(current_setting('server_version'), ' ', 1)"_s) &&
                version.next();
            result.text = result.ok ? version.value(0).toString() : version.lastError().text();
            version = QSqlQuery();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    result.milliseconds = clock.elapsed();
    return result;
}
