/*
 * Answers each API request in order: handle() checks the path prefix, caller() turns the bearer
 * token into an ApiCaller (401 when missing or invalid, 429 over the rate), and route() picks the
 * handler by path and method. routeOrRefuse() turns a thrown ApiRefusal into its status, and
 * handle() turns an AppError into 500. ApiShared is one object for all threads, behind one mutex:
 * a token bucket per token id and the short-lived stream tickets, plus a separate mutex letting
 * one verification run at a time. readAgain() keeps this instance's /records and /summary answers
 * while the database's change counter stays the same.
 */
#include "core/api/ApiRoutes.h"

#include "core/api/ApiHandlers.h"
#include "core/audit/UserStore.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/platform/Clock.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace Qt::Literals::StringLiterals;

namespace {

/** A path of one record or order: its number, or nothing when the path has another form. */
std::optional<qint64> numberIn(const QString& path, const QRegularExpression& pattern)
{
    // The patterns allow at most 18 digits, which always fit in a qint64, so ok fails only if a
    // pattern is changed to allow more.
    const QRegularExpressionMatch match = pattern.match(path);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 id = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// 405 names the methods the path does accept, e.g. "GET, HEAD, POST" for /orders.
HttpResponse wrongMethod(const QByteArray& allowed)
{
    HttpResponse response = HttpResponse::error(405, u"此地址不支持该请求方法"_s);
    response.headers.append(std::pair<QByteArray, QByteArray>("Allow", allowed));
    return response;
}

// A bucket holds one second's worth and refills it in one second, so one second is enough for at
// least one request to pass again.
HttpResponse tooMany()
{
    HttpResponse refusal = HttpResponse::error(429, u"请求过于频繁，请稍后再试"_s);
    refusal.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "1"));
    return refusal;
}

/** The token of a request: its Authorization; empty when there is none. */
QString bearerOf(const HttpRequest& request)
{
    // The scheme is compared case-insensitively, so "bearer abc " and "Bearer abc" both give
    // "abc". A missing header or another scheme gives empty, which caller() answers as a missing
    // token.
    const QByteArray authorization = request.header("authorization");
    const QByteArray scheme = "bearer ";
    if (!authorization.toLower().startsWith(scheme))
        return {};
    return QString::fromUtf8(authorization.mid(scheme.size()).trimmed());
}

} // namespace

ApiShared::ApiShared(double requestsPerSecond) : m_rate(requestsPerSecond)
{
    m_since.start();
}

bool ApiShared::withinRate(qint64 token)
{
    // A bucket per token that fills at the rate and holds one second's worth.
    const QMutexLocker lock(&m_lock);
    const qint64 now = m_since.elapsed();
    const auto found = m_buckets.find(token);
    // A token not seen before starts with a full bucket.
    Bucket bucket = found == m_buckets.end() ? Bucket{m_rate, now} : *found;
    // Example at rate 10: 0.5 tokens left, 250 ms later 0.5 + 250 × 10 / 1000 = 3 (capped at 10).
    // The request passes and leaves 2.
    bucket.tokens = qMin(m_rate, bucket.tokens + (now - bucket.atMs) * m_rate / 1000.0);
    bucket.atMs = now;
    const bool allowed = bucket.tokens >= 1;
    if (allowed)
        bucket.tokens -= 1;
    // Stored even when refused, so atMs moves forward along with the refill already added.
    m_buckets.insert(token, bucket);
    return allowed;
}

QString ApiShared::newTicket(const QString& token)
{
    QByteArray random(24, Qt::Uninitialized);
    // 24 bytes are filled as six 32-bit words and encode to 32 URL-safe characters with no
    // padding.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QString ticket = QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding));
    const QMutexLocker lock(&m_lock);
    const qint64 now = m_since.elapsed();
    // Expired tickets are swept only here, each time a new one is made.
    m_tickets.removeIf([now](const auto& it) { return it.value().untilMs < now; });
    m_tickets.insert(ticket, {token, now + TicketLifeMs});
    return ticket;
}

std::optional<QString> ApiShared::takeTicket(const QString& ticket)
{
    const QMutexLocker lock(&m_lock);
    // take() removes the ticket whether or not it is still valid, so it opens at most one stream.
    // An unknown ticket gives a default Ticket with an empty token, which is refused.
    const Ticket taken = m_tickets.take(ticket);
    if (taken.token.isEmpty() || taken.untilMs < m_since.elapsed())
        return std::nullopt;
    return taken.token;
}

ApiRoutes::ApiRoutes(DataModule& dm, const Clock& clock, LiveReadings& live,
                     std::shared_ptr<ApiShared> shared, bool ownConnection)
    : m_dm(dm), m_clock(clock), m_live(live), m_shared(std::move(shared)), m_ownConnection(ownConnection)
{}

std::variant<ApiCaller, HttpResponse> ApiRoutes::caller(const QString& text)
{
    if (text.isEmpty()) {
        HttpResponse refusal = HttpResponse::error(401, u"缺少访问令牌（Authorization: Bearer …）"_s);
        refusal.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Bearer"));
        return refusal;
    }
    const std::optional<ApiToken> token = ApiTokens::check(m_dm.weightdatabase(), text, m_clock.now());
    if (!token) {
        HttpResponse refusal = HttpResponse::error(401, u"访问令牌无效或已撤销"_s);
        refusal.headers.append(
            std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Bearer error=\"invalid_token\""));
        return refusal;
    }
    // The rate is kept per token id, so clients sharing a token share one bucket.
    if (!m_shared->withinRate(token->id)) {
        HttpResponse refusal = tooMany();
        // The token was valid, so ApiServer::answer() counts the connection as proven even though
        // the request is refused.
        refusal.fromCaller = true;
        return refusal;
    }
    return ApiCaller{*token, UserStore::rightsOf(m_dm.weightdatabase(), token->user), text};
}

HttpResponse ApiRoutes::handle(const HttpRequest& request)
{
    try {
        // Checked before the token, so a path outside /api/v1 gets 404 without one. "/api/v1x" is
        // refused, while "/api/v1" itself passes and ends in route()'s 404.
        if (request.path != Prefix && !request.path.startsWith(Prefix + u'/'))
            return HttpResponse::error(404, u"没有此地址：%1"_s.arg(request.path));
        const auto who = caller(bearerOf(request));
        if (const HttpResponse* refusal = std::get_if<HttpResponse>(&who))
            return *refusal;
        HttpResponse response = routeOrRefuse(request, std::get<ApiCaller>(who));
        // Every routed answer, refusals included, marks the caller as having shown a valid token.
        response.fromCaller = true;
        return response;
    } catch (const AppError& e) {
        return HttpResponse::error(500, e.text());
    }
}

HttpResponse ApiRoutes::routeOrRefuse(const HttpRequest& request, const ApiCaller& caller)
{
    try {
        return route(request, caller);
    } catch (const ApiRefusal& refusal) {
        return HttpResponse::error(refusal.status, refusal.text);
    }
}

HttpResponse ApiRoutes::route(const HttpRequest& request, const ApiCaller& caller)
{
    static const QRegularExpression recordPath(u"^/records/(\\d{1,18})$"_s);
    static const QRegularExpression ticketPath(u"^/records/(\\d{1,18})/ticket\\.pdf$"_s);
    static const QRegularExpression orderPath(u"^/orders/(\\d{1,18})$"_s);
    // The part after the prefix, e.g. "/records/12" from "/api/v1/records/12".
    const QString path = request.path.mid(Prefix.size());
    const ApiHandlers::Call call{m_dm, m_clock, m_live, request, caller};
    // HEAD is answered as GET; the connection leaves the body out.
    const bool get = request.method == "GET" || request.method == "HEAD";

    if (path == u"/orders"_s) {
        if (request.method == "POST")
            return ApiHandlers::addOrder(call);
        return get ? ApiHandlers::orders(call) : wrongMethod("GET, HEAD, POST");
    }
    if (const auto id = numberIn(path, orderPath)) {
        if (request.method == "DELETE")
            return ApiHandlers::cancelOrder(call, *id);
        return get ? ApiHandlers::order(call, *id) : wrongMethod("GET, HEAD, DELETE");
    }
    if (path == u"/live/ticket"_s)
        return request.method == "POST" ? streamTicket(caller) : wrongMethod("POST");
    if (path == u"/live/stream"_s) {
        // Reached only without the WebSocket opening.
        if (!get)
            return wrongMethod("GET");
        HttpResponse response = HttpResponse::error(426, u"此地址只接受 WebSocket 连接"_s);
        response.headers.append(std::pair<QByteArray, QByteArray>("Upgrade", "websocket"));
        return response;
    }
    if (path == u"/verify"_s && get) {
        // One verification at a time: it reads the whole journal and uses every core.
        if (!m_shared->verifying.tryLock())
            throw ApiRefusal{503, u"另一次校验正在进行，请稍后再试"_s};
        // The guard unlocks even when verify() throws.
        const auto unlock = qScopeGuard([this] { m_shared->verifying.unlock(); });
        return ApiHandlers::verify(call);
    }
    using Handler = HttpResponse (*)(const ApiHandlers::Call&);
    static const QMap<QString, Handler> fixed{
        {u"/records"_s, &ApiHandlers::records},
        {u"/summary"_s, &ApiHandlers::summary},
        {u"/live"_s, &ApiHandlers::live},
        {u"/verify"_s, &ApiHandlers::verify},
        {u"/openapi.json"_s, [](const ApiHandlers::Call&) { return ApiHandlers::openApi(); }}};
    // "/verify" in this map is reached only by methods other than GET and HEAD, which get 405.
    if (const auto handler = fixed.find(path); handler != fixed.end()) {
        if (!get)
            return wrongMethod("GET, HEAD");
        // Only these two paths go through readAgain().
        if (path == u"/records"_s || path == u"/summary"_s)
            return readAgain(request, caller, [&] { return (*handler)(call); });
        return (*handler)(call);
    }
    if (const auto id = numberIn(path, recordPath))
        return get ? ApiHandlers::record(call, *id) : wrongMethod("GET, HEAD");
    if (const auto id = numberIn(path, ticketPath))
        return get ? ApiHandlers::ticket(call, *id) : wrongMethod("GET, HEAD");
    return HttpResponse::error(404, u"没有此地址：%1"_s.arg(request.path));
}

HttpResponse ApiRoutes::readAgain(const HttpRequest& request, const ApiCaller& caller,
                                  const std::function<HttpResponse()>& answer)
{
    // At most 32 kept answers and 8 MiB of kept bodies in all.
    constexpr qsizetype MostAnswers = 32;
    constexpr qint64 MostBytes = 8 * 1024 * 1024;
    // A kept answer passes over the handler's own check of the right.
    if (!m_ownConnection || !caller.rights.value(u"查询"_s))
        return answer();
    // With no change counter from the dialect, nothing is kept.
    const std::optional<qint64> version = m_dm.dialect().changeCounter(m_dm.weightdatabase());
    if (!version)
        return answer();
    // Any change of the counter drops every kept answer at once.
    if (*version != m_answersVersion) {
        m_answers.clear();
        m_answersBytes = 0;
        m_answersVersion = *version;
    }
    // Example: "/api/v1/records" with page=2 then from=1 gives "/api/v1/records\npage=2\nfrom=1".
    // The same parameters in another order make another key.
    QString key = request.path;
    for (const auto& [name, value] : request.params)
        key += u'\n' + name + u'=' + value;
    if (const auto kept = m_answers.constFind(key); kept != m_answers.cend())
        return *kept;
    const HttpResponse response = answer();
    // Only 200 answers of at most 8 MiB are kept; refusals and errors are always asked again.
    if (response.status != 200 || response.body.size() > MostBytes)
        return response;
    // When the next answer would pass either limit, everything kept is dropped, not just the
    // oldest.
    if (m_answers.size() >= MostAnswers || m_answersBytes + response.body.size() > MostBytes) {
        m_answers.clear();
        m_answersBytes = 0;
    }
    m_answers.insert(key, response);
    m_answersBytes += response.body.size();
    return response;
}

bool ApiRoutes::mayFollow(const ApiCaller& caller)
{
    // Either right lets a caller follow the readings.
    return caller.rights.value(u"称重过磅"_s) || caller.rights.value(u"查询"_s);
}

HttpResponse ApiRoutes::streamTicket(const ApiCaller& caller)
{
    if (!mayFollow(caller))
        throw ApiRefusal{403, u"用户“%1”没有“%2”权限"_s.arg(caller.token.user, u"查询"_s)};
    // 201 with the ticket and its life in seconds, 30000 / 1000 = 30.
    return HttpResponse::json(QJsonObject{{u"ticket"_s, m_shared->newTicket(caller.text)},
                                          {u"expiresIn"_s, int(ApiShared::TicketLifeMs / 1000)}},
                              201);
}

QString ApiRoutes::streamToken(const HttpRequest& request)
{
    // A ticket parameter decides alone: an unknown, used or expired ticket becomes "-" and is
    // checked as a token. It does not fall back to the subprotocols or Authorization.
    for (const auto& [name, value] : request.params)
        if (name == u"ticket"_s)
            return m_shared->takeTicket(value).value_or(u"-"_s);
    // Browsers cannot set Authorization on a WebSocket: "bearer, TOKEN" as its subprotocols.
    const QList<QByteArray> protocols = request.header("sec-websocket-protocol").split(',');
    // Only a list of exactly two entries whose first is "bearer" counts; anything else falls back
    // to Authorization.
    if (protocols.size() == 2 && protocols[0].trimmed().toLower() == "bearer")
        return QString::fromUtf8(protocols[1].trimmed());
    return bearerOf(request);
}

std::optional<HttpResponse> ApiRoutes::admitStream(const HttpRequest& request)
{
    try {
        const auto who = caller(streamToken(request));
        if (const HttpResponse* refusal = std::get_if<HttpResponse>(&who))
            return *refusal;
        const ApiCaller& c = std::get<ApiCaller>(who);
        if (!mayFollow(c))
            return HttpResponse::error(403, u"用户“%1”没有“%2”权限"_s.arg(c.token.user, u"查询"_s));
        // Parameters are checked after the token, so an opening without a valid token gets 401
        // before any unknown-parameter 400.
        for (const auto& [name, value] : request.params)
            if (name != u"station"_s && name != u"ticket"_s)
                return HttpResponse::error(400, u"未知参数：“%1”"_s.arg(name));
        return std::nullopt;
    } catch (const AppError& e) {
        return HttpResponse::error(500, e.text());
    }
}
