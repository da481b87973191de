#include "core/api/ApiRoutes.h"

#include "core/api/ApiHandlers.h"
#include "core/audit/UserStore.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/platform/Clock.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

/** A path of one record or order: its number, or nothing when the path has another form. */
std::optional<qint64> numberIn(const QString& path, const QRegularExpression& pattern)
{
    const QRegularExpressionMatch match = pattern.match(path);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 id = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

HttpResponse wrongMethod(const QByteArray& allowed)
{
    HttpResponse response = HttpResponse::error(405, u"此地址不支持该请求方法"_s);
    response.headers.append(std::pair<QByteArray, QByteArray>("Allow", allowed));
    return response;
}

} // namespace

ApiRoutes::ApiRoutes(DataModule& dm, const Clock& clock, LiveReadings& live, double requestsPerSecond)
    : m_dm(dm), m_clock(clock), m_live(live), m_rate(requestsPerSecond)
{
    m_since.start();
}

std::variant<ApiCaller, HttpResponse> ApiRoutes::caller(const HttpRequest& request)
{
    const QByteArray authorization = request.header("authorization");
    const QByteArray scheme = "bearer ";
    if (!authorization.toLower().startsWith(scheme)) {
        HttpResponse refusal = HttpResponse::error(401, u"缺少访问令牌（Authorization: Bearer …）"_s);
        refusal.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Bearer"));
        return refusal;
    }
    const QString text = QString::fromUtf8(authorization.mid(scheme.size()).trimmed());
    const std::optional<ApiToken> token = ApiTokens::check(m_dm.weightdatabase(), text, m_clock.now());
    if (!token) {
        HttpResponse refusal = HttpResponse::error(401, u"访问令牌无效或已撤销"_s);
        refusal.headers.append(
            std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Bearer error=\"invalid_token\""));
        return refusal;
    }
    if (!withinRate(token->id)) {
        HttpResponse refusal = HttpResponse::error(429, u"请求过于频繁，请稍后再试"_s);
        refusal.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "1"));
        return refusal;
    }
    return ApiCaller{*token, UserStore::rightsOf(m_dm.weightdatabase(), token->user)};
}

bool ApiRoutes::withinRate(qint64 token)
{
    // A bucket per token that fills at the rate and holds one second's worth.
    const qint64 now = m_since.elapsed();
    const auto found = m_buckets.find(token);
    Bucket bucket = found == m_buckets.end() ? Bucket{m_rate, now} : *found;
    bucket.tokens = qMin(m_rate, bucket.tokens + (now - bucket.atMs) * m_rate / 1000.0);
    bucket.atMs = now;
    const bool allowed = bucket.tokens >= 1;
    if (allowed)
        bucket.tokens -= 1;
    m_buckets.insert(token, bucket);
    return allowed;
}

HttpResponse ApiRoutes::handle(const HttpRequest& request)
{
    try {
        if (request.path != Prefix && !request.path.startsWith(Prefix + u'/'))
            return HttpResponse::error(404, u"没有此地址：%1"_s.arg(request.path));
        const auto who = caller(request);
        if (const HttpResponse* refusal = std::get_if<HttpResponse>(&who))
            return *refusal;
        return route(request, std::get<ApiCaller>(who));
    } catch (const ApiRefusal& refusal) {
        return HttpResponse::error(refusal.status, refusal.text);
    } catch (const AppError& e) {
        return HttpResponse::error(500, e.text());
    }
}

HttpResponse ApiRoutes::route(const HttpRequest& request, const ApiCaller& caller)
{
    static const QRegularExpression recordPath(u"^/records/(\\d{1,18})$"_s);
    static const QRegularExpression ticketPath(u"^/records/(\\d{1,18})/ticket\\.pdf$"_s);
    static const QRegularExpression orderPath(u"^/orders/(\\d{1,18})$"_s);
    const QString path = request.path.mid(Prefix.size());
    const ApiHandlers::Call call{m_dm, m_clock, m_live, request, caller};
    const bool get = request.method == "GET";

    if (path == u"/orders"_s)
        return request.method == "POST" ? ApiHandlers::addOrder(call) : wrongMethod("POST");
    if (const auto id = numberIn(path, orderPath)) {
        if (request.method == "DELETE")
            return ApiHandlers::cancelOrder(call, *id);
        return get ? ApiHandlers::order(call, *id) : wrongMethod("GET, DELETE");
    }
    using Handler = HttpResponse (*)(const ApiHandlers::Call&);
    static const QMap<QString, Handler> fixed{
        {u"/records"_s, &ApiHandlers::records},
        {u"/summary"_s, &ApiHandlers::summary},
        {u"/live"_s, &ApiHandlers::live},
        {u"/verify"_s, &ApiHandlers::verify},
        {u"/openapi.json"_s, [](const ApiHandlers::Call&) { return ApiHandlers::openApi(); }}};
    if (const auto handler = fixed.find(path); handler != fixed.end())
        return get ? (*handler)(call) : wrongMethod("GET");
    if (const auto id = numberIn(path, recordPath))
        return get ? ApiHandlers::record(call, *id) : wrongMethod("GET");
    if (const auto id = numberIn(path, ticketPath))
        return get ? ApiHandlers::ticket(call, *id) : wrongMethod("GET");
    return HttpResponse::error(404, u"没有此地址：%1"_s.arg(request.path));
}

std::optional<HttpResponse> ApiRoutes::admitStream(const HttpRequest& request)
{
    try {
        const auto who = caller(request);
        if (const HttpResponse* refusal = std::get_if<HttpResponse>(&who))
            return *refusal;
        const ApiCaller& c = std::get<ApiCaller>(who);
        if (!c.rights.value(u"称重过磅"_s) && !c.rights.value(u"查询"_s))
            return HttpResponse::error(403, u"用户“%1”没有“%2”权限"_s.arg(c.token.user, u"查询"_s));
        for (const auto& [name, value] : request.params)
            if (name != u"station"_s)
                return HttpResponse::error(400, u"未知参数：“%1”"_s.arg(name));
        return std::nullopt;
    } catch (const AppError& e) {
        return HttpResponse::error(500, e.text());
    }
}
