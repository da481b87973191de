#include "core/api/ApiService.h"

#include "core/api/ApiRoutes.h"
#include "core/api/ApiTokens.h"
#include "core/api/LiveReadings.h"
#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/platform/Clock.h"
#include "core/platform/TerminationSignals.h"
#include "core/records/CommandJob.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

ApiService::ApiService(DataModule& dm, const Clock& clock, LiveReadings& live, const ApiServerSettings& settings)
    : m_settings(settings), m_routes(std::make_unique<ApiRoutes>(dm, clock, live, settings.requestsPerSecond)),
      m_server(std::make_unique<ApiServer>(*m_routes, live, m_settings))
{
}

ApiService::~ApiService() = default;

QString ApiService::baseUrl() const
{
    const QString host = m_settings.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + m_settings.address.toString() + u']'
                             : m_settings.address.toString();
    return u"%1://%2:%3%4"_s.arg(m_server->secure() ? u"https"_s : u"http"_s, host)
        .arg(m_server->port())
        .arg(ApiRoutes::Prefix);
}

bool ApiService::parseListen(const QString& text, ApiServerSettings& settings)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    const QHostAddress address(host == u"localhost"_s ? u"127.0.0.1"_s : host);
    if (!ok || port > 65535 || address.isNull())
        return false;
    settings.address = address;
    settings.port = quint16(port);
    return true;
}

ApiConfig ApiService::readConfig(const QString& iniPath)
{
    const IniFile ini(iniPath);
    ApiConfig config;
    config.enabled = ini.readInteger(u"Api"_s, u"Enabled"_s, 0) == 1;
    parseListen(ini.readString(u"Api"_s, u"Listen"_s, QString()), config.server);
    config.server.certificate = ini.readString(u"Api"_s, u"Certificate"_s, QString());
    config.server.key = ini.readString(u"Api"_s, u"Key"_s, QString());
    const int rate = ini.readInteger(u"Api"_s, u"RateLimit"_s, 10);
    if (rate > 0)
        config.server.requestsPerSecond = rate;
    return config;
}

BackgroundApi::BackgroundApi(QString folder, LiveReadings& live, ApiServerSettings settings)
    : m_folder(std::move(folder)), m_live(live), m_settings(std::move(settings))
{
}

BackgroundApi::~BackgroundApi()
{
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
}

std::optional<QString> BackgroundApi::start()
{
    m_thread.reset(QThread::create([this] { serve(); }));
    m_thread->start();
    m_ready.acquire();
    return m_problem;
}

void BackgroundApi::serve()
{
    DataModule dm(m_folder);
    try {
        CommandJob::openFolder(dm, m_folder);
    } catch (const CommandJob::Refusal& refusal) {
        m_problem = refusal.text;
        m_ready.release();
        return;
    }
    SystemClock clock;
    ApiService api(dm, clock, m_live, m_settings);
    m_problem = api.start();
    m_ready.release();
    if (m_problem)
        return;
    // Left when the thread is told to quit.
    QEventLoop loop;
    loop.exec();
}

namespace ApiCommands {

int serve(const QString& folder, const QString& listen, QTextStream& out, QTextStream& err)
{
    return CommandJob::run(
        [&] {
            DataModule dm(folder);
            ApiConfig config = ApiService::readConfig(dm.iniPath());
            if (!listen.isEmpty() && !ApiService::parseListen(listen, config.server))
                throw CommandJob::Refusal{CommandJob::WrongArgument,
                                          u"--listen 应写成 地址:端口（如 127.0.0.1:8600）：“%1”"_s.arg(listen)};
            CommandJob::openFolder(dm, folder);
            SystemClock clock;
            LiveReadings live;
            ApiService api(dm, clock, live, config.server);
            if (const std::optional<QString> problem = api.start())
                throw CommandJob::Refusal{CommandJob::Failed, *problem};
            out << u"接口服务已启动："_s << api.baseUrl() << Qt::endl;
            TerminationSignals endRequests;
            QObject::connect(&endRequests, &TerminationSignals::received, [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
            return 0;
        },
        err);
}

int newToken(const QString& folder, const QString& user, bool readOnly, QTextStream& out, QTextStream& err)
{
    return CommandJob::run(
        [&] {
            DataModule dm(folder);
            CommandJob::openFolder(dm, folder);
            const QString token = ApiTokens::create(dm.weightdatabase(), user, readOnly);
            dm.WriteLog(user, u"新建接口令牌"_s, readOnly ? u"只读"_s : QString());
            out << token << Qt::endl;
            return 0;
        },
        err);
}

} // namespace ApiCommands
