/*
 * Parses HTTP/1.x request heads and writes responses. parseHead splits a head ending in a blank
 * line into a request line and headers, decodes the path and query, and decides keep-alive,
 * WebSocket upgrade and body length. A head it cannot accept comes back with a refusal status, a
 * problem text and keep-alive off, so the connection can answer it and close. HttpResponse builds
 * JSON answers and serialises them with status line, type, length and connection headers.
 */
#include "core/api/HttpMessage.h"

#include "core/api/JsonText.h"

#include <QJsonObject>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

HttpResponse HttpResponse::json(const QJsonValue& value, int status)
{
    HttpResponse response;
    response.status = status;
    response.body = JsonText::write(value);
    return response;
}

HttpResponse HttpResponse::error(int status, const QString& text)
{
    // An error is a JSON object with a single error member, sent with the given status.
    return json(QJsonObject{{u"error"_s, text}}, status);
}

QByteArray HttpResponse::serialise(bool keepAlive, bool withBody) const
{
    // A status missing from reasonPhrase's table gets the phrase Status; 418, for example, gives
    // "HTTP/1.1 418 Status".
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpMessage::reasonPhrase(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    // Content-Length always gives the body's size, even when withBody leaves the body out.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    // This header also carries the blank line that ends the head.
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return withBody ? out + body : out;
}

namespace HttpMessage {

qsizetype headEnd(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    // Returns the index just past the blank line, where the body begins, or -1 while the head is
    // incomplete. For "GET / HTTP/1.1\r\n\r\nX" the CRLFCRLF is at 14, which gives 18.
    return end < 0 ? -1 : end + 4;
}

namespace {

QString formText(QByteArray encoded)
{
    // In form encoding a plus is a space, replaced before percent decoding: a+b%2B gives "a b+".
    return QUrl::fromPercentEncoding(encoded.replace('+', ' '));
}

QList<std::pair<QString, QString>> formParameters(const QByteArray& query)
{
    QList<std::pair<QString, QString>> params;
    for (const QByteArray& item : query.split('&')) {
        if (item.isEmpty())
            continue;
        // An item without = gets an empty value: "a=1&&b" gives (a, 1) and (b, empty), and the
        // empty item between them is skipped.
        const qsizetype equals = item.indexOf('=');
        params.append({formText(item.left(equals < 0 ? item.size() : equals)),
                       equals < 0 ? QString() : formText(item.mid(equals + 1))});
    }
    return params;
}

HttpHead refused(HttpHead head, int status, const QString& problem)
{
    head.refusal = status;
    head.problem = problem;
    head.keepAlive = false;
    return head;
}

} // namespace

HttpHead parseHead(const QByteArray& bytes)
{
    HttpHead head;
    // Drops the last four bytes, the CRLFCRLF that headEnd counted, then splits on LF; the CR left
    // at each line's end is trimmed away later.
    const QList<QByteArray> lines = bytes.left(qMax<qsizetype>(0, bytes.size() - 4)).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // A three-part request line that is not HTTP/1.x gets 505; any other shape gets 400.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return refused(head, requestLine.size() == 3 ? 505 : 400, u"请求行格式不正确"_s);
    head.request.method = requestLine[0];
    // The target as sent: percent-encoded by most clients, raw UTF-8 by curl given Chinese text.
    const QByteArray target = requestLine[1];
    if (!target.startsWith('/'))
        return refused(head, 400, u"请求地址格式不正确"_s);
    const qsizetype question = target.indexOf('?');
    // Only percent escapes are decoded here; raw UTF-8 bytes in the path pass through unchanged.
    head.request.path = QUrl::fromPercentEncoding(target.left(question < 0 ? target.size() : question));
    if (question >= 0)
        head.request.params = formParameters(target.mid(question + 1));
    // HTTP/1.1 defaults to keep-alive and 1.0 to close; the Connection header below can override
    // either.
    head.keepAlive = requestLine[2] != "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A line with no colon is refused, and so is one with the colon first, which would mean an
        // empty name.
        if (colon <= 0)
            return refused(head, 400, u"请求头格式不正确"_s);
        const QByteArray name = line.left(colon).trimmed().toLower();
        // Two lengths or two hosts leave the request ambiguous (a smuggled second request).
        if ((name == "content-length" || name == "host") && head.request.headers.contains(name))
            return refused(head, 400, u"请求头 %1 重复"_s.arg(QString::fromLatin1(name)));
        head.request.headers.insert(name, line.mid(colon + 1).trimmed());
    }
    // Host is required of HTTP/1.1 only.
    if (!head.request.headers.contains("host") && requestLine[2] != "HTTP/1.0")
        return refused(head, 400, u"HTTP/1.1 请求缺少 Host 请求头"_s);
    const QByteArray connection = head.request.header("connection").toLower();
    // close wins when the header names both close and keep-alive.
    if (connection.contains("close"))
        head.keepAlive = false;
    else if (connection.contains("keep-alive"))
        head.keepAlive = true;
    // An upgrade needs Connection to contain upgrade and Upgrade to equal websocket, letter case
    // ignored in both.
    head.webSocket =
        connection.contains("upgrade") && head.request.header("upgrade").toLower() == "websocket";
    // Any Transfer-Encoding is refused, so a body is only ever framed by Content-Length.
    if (!head.request.header("transfer-encoding").isEmpty())
        return refused(head, 411, u"请求正文须注明长度（Content-Length），不支持分块传输"_s);
    if (head.request.headers.contains("content-length")) {
        bool ok = false;
        head.contentLength = head.request.header("content-length").toLongLong(&ok);
        // A length that is not a number, or is negative, gets 400; a missing header leaves
        // contentLength at its default.
        if (!ok || head.contentLength < 0)
            return refused(head, 400, u"Content-Length 不正确"_s);
    }
    return head;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

} // namespace HttpMessage
