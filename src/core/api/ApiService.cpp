/*
 * Builds the API for one program folder: a rate-limit state shared by all routes, routes on the
 * caller's DataModule, and a server over those routes. Given an opener, each worker thread opens
 * its own DataModule and builds its own routes on it, and all of them share the one ApiShared. It
 * also turns the [Api] section of an ini file into settings, and formats the base address the
 * server answers on.
 */
#include "core/api/ApiService.h"

#include "core/api/ApiRoutes.h"
#include "core/api/ApiTokens.h"
#include "core/api/LiveReadings.h"
#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/platform/Clock.h"

using namespace Qt::Literals::StringLiterals;

namespace {

/** What one answering thread holds: its module, and its routes on it (ended first). */
struct ThreadRoutes
{
    // Declared before routes, so it is destroyed after them: the routes end before the module they
    // were built on.
    std::unique_ptr<DataModule> dm;
    std::unique_ptr<ApiRoutes> routes;
};

} // namespace

// Members are built in declaration order, so m_server gets the already-copied m_settings and the
// finished routes. In reverse order, the server is destroyed before the routes it answers with.
ApiService::ApiService(DataModule& dm, const Clock& clock, LiveReadings& live,
                       const ApiServerSettings& settings, const Opener& opener)
    : m_settings(settings), m_shared(std::make_shared<ApiShared>(settings.requestsPerSecond)),
      m_routes(std::make_unique<ApiRoutes>(dm, clock, live, m_shared)),
      m_server(std::make_unique<ApiServer>(*m_routes, live, m_settings))
{
    // Without an opener, every request is answered on this thread by m_routes.
    if (!opener)
        return;
    // The maker runs once on each worker thread. clock and live are captured by reference, so they
    // must outlive the workers.
    m_server->answerOn([opener, &clock, &live, shared = m_shared]() -> ApiWorkers::Answerer {
        // The copyable answerer shares ownership of module and routes, so clearing the answerer on
        // its thread ends both there.
        auto held = std::make_shared<ThreadRoutes>();
        held->dm = opener();
        held->routes = std::make_unique<ApiRoutes>(*held->dm, clock, live, shared, true);
        return [held](const HttpRequest& request) { return held->routes->handle(request); };
    });
}

ApiService::~ApiService() = default;

QString ApiService::baseUrl() const
{
    // An IPv6 address is bracketed to keep it apart from the port colon: ::1 with port 8600 gives
    // [::1]:8600.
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
    // With no colon there is no port, and a colon at 0 leaves an empty host. Splitting at the last
    // colon lets "[::1]:8600" keep the address's own colons.
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    // localhost is the only name accepted; any other host must be an address literal, or
    // QHostAddress is null and the text is refused.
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
    // A wrong or missing Listen keeps the default address and port, because parseListen writes
    // nothing when it fails.
    parseListen(ini.readString(u"Api"_s, u"Listen"_s, QString()), config.server);
    config.server.certificate = ini.readString(u"Api"_s, u"Certificate"_s, QString());
    config.server.key = ini.readString(u"Api"_s, u"Key"_s, QString());
    // Zero or a negative rate keeps the default of 10 per second.
    const int rate = ini.readInteger(u"Api"_s, u"RateLimit"_s, 10);
    if (rate > 0)
        config.server.requestsPerSecond = rate;
    return config;
}
