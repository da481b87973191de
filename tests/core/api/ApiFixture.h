#pragma once

#include "QueryFixture.h"
#include "TestFolder.h"
#include "core/api/ApiService.h"
#include "core/api/ApiTokens.h"
#include "core/api/LiveReadings.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

/** An answer of the API as a client sees it. */
struct Answer
{
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

/**
 * A program folder with the query records, serving its API on a free port of 127.0.0.1; `admin` has a
 * token. Short time-outs, so that a slow client is cut off within the test.
 */
struct ApiFixture
{
    ApiFixture(ApiServerSettings settings = shortTimeouts()) : api(withRecords(t), t.clock, live, settings)
    {
        t.clock.current = QDateTime(QDate(2026, 12, 31), QTime(12, 0));
        if (const auto problem = api.start())
            qFatal("%s", qPrintable(*problem));
        admin = ApiTokens::create(t.dm().weightdatabase(), u"admin"_qs, false);
    }

    static DataModule& withRecords(TestFolder& folder)
    {
        QueryFixture::store(folder);
        return folder.dm();
    }

    static ApiServerSettings shortTimeouts()
    {
        ApiServerSettings settings;
        settings.port = 0;
        settings.requestTimeoutMs = 500;
        settings.requestsPerSecond = 1000;
        return settings;
    }

    QString url(const QString& pathAndQuery) const
    {
        return u"http://127.0.0.1:%1/api/v1%2"_qs.arg(api.server().port()).arg(pathAndQuery);
    }

    /** Sends a request and waits for its answer (the server runs in this thread's event loop). */
    Answer send(const QByteArray& method, const QString& pathAndQuery, const QString& token,
                const QByteArray& body = {})
    {
        QNetworkRequest request(QUrl(url(pathAndQuery), QUrl::StrictMode));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return answer;
    }
    Answer get(const QString& pathAndQuery, const QString& token) { return send("GET", pathAndQuery, token); }
    Answer get(const QString& pathAndQuery) { return get(pathAndQuery, admin); }

    TestFolder t;
    LiveReadings live;
    ApiService api;
    QString admin;
    QNetworkAccessManager nam;
};

/** A query string with every value percent-encoded: "from=…&plate=…". */
inline QString queryOf(const QList<std::pair<QString, QString>>& items)
{
    QStringList parts;
    for (const auto& [name, value] : items)
        parts.append(
            QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
    return parts.join(u'&');
}
