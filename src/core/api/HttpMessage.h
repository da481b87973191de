#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

/** A request as the server read it: header names in lower case, the body whole. */
struct HttpRequest
{
    QByteArray method;
    /** The decoded path without the query. */
    QString path;
    /** The query's parameters in order, decoded as a form ("+" is a blank). */
    QList<std::pair<QString, QString>> params;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;

    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
};

struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    /** Answers a caller with a valid token (whose connection is then a known client's). */
    bool fromCaller = false;

    /** A JSON answer (JsonText's numbers). */
    static HttpResponse json(const QJsonValue& value, int status = 200);
    /** {"error": text} with the status. */
    static HttpResponse error(int status, const QString& text);
    /** The whole message, with Content-Length and the connection's fate; the head alone for HEAD. */
    QByteArray serialise(bool keepAlive, bool withBody = true) const;
};

/** What the head of a request (up to the blank line) says, or why it cannot be read. */
struct HttpHead
{
    HttpRequest request;
    qint64 contentLength = 0;
    bool keepAlive = true;
    bool webSocket = false;
    /** Set when the head is unreadable: the status (400, 411, 505) and the message. */
    int refusal = 0;
    QString problem;
};

namespace HttpMessage {

/** Index just past the blank line ending the head in `bytes`; -1 while it has not arrived. */
qsizetype headEnd(const QByteArray& bytes);
/** Reads a complete head (the bytes up to and including its blank line). */
HttpHead parseHead(const QByteArray& head);
/** "OK", "Not Found" … */
QByteArray reasonPhrase(int status);

} // namespace HttpMessage
