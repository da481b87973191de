#include "core/push/PushQueue.h"

#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalEntry.h"
#include "core/orders/DispatchOrders.h"

#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace PushQueue {

namespace {

QString eventOf(const QString& journalEvent)
{
    if (journalEvent == Journal::Completion || journalEvent == Journal::OnePass)
        return Completed;
    if (journalEvent == Journal::Edited)
        return Edited;
    if (journalEvent == Journal::Deleted)
        return Deleted;
    return {};
}

QString jsonString(const QString& text)
{
    QString out = u"\""_s;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += u"\\\""_s;
            break;
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case u'\t':
            out += u"\\t"_s;
            break;
        default:
            if (c.unicode() < 0x20)
                out += u"\\u%1"_s.arg(c.unicode(), 4, 16, u'0');
            else
                out += c;
        }
    }
    return out + u'"';
}

/** A stored value as JSON: weights and other numbers with two decimals, times as stored, empty as null. */
QString jsonValue(ColumnKind kind, const QString& canonical)
{
    switch (kind) {
    case ColumnKind::Number: {
        bool ok = false;
        const double d = canonical.toDouble(&ok);
        return ok ? QString::number(d, 'f', 2) : u"null"_s;
    }
    case ColumnKind::Integer:
    case ColumnKind::AutoNumber: {
        bool ok = false;
        const qlonglong n = canonical.toLongLong(&ok);
        return ok ? QString::number(n) : u"null"_s;
    }
    case ColumnKind::Bool:
        return canonical.isEmpty() ? u"null"_s : canonical == u"1"_s ? u"true"_s : u"false"_s;
    case ColumnKind::DateTime:
        return canonical.isEmpty() ? u"null"_s : jsonString(canonical);
    case ColumnKind::Text:
        break;
    }
    return jsonString(canonical);
}

QByteArray bodyOf(const QString& eventId, const QString& event, const JournalEntry& entry,
                  const QList<ColumnInfo>& columns, std::optional<qint64> order)
{
    QStringList fields;
    for (const auto& [name, value] : JournalEncoding::decodeContent(entry.content)) {
        ColumnKind kind = ColumnKind::Text;
        for (const ColumnInfo& c : columns)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                kind = c.kind;
        fields.append(jsonString(name) + u": "_s + jsonValue(kind, value));
    }
    const QStringList members{u"\"eventId\": "_s + jsonString(eventId),
                              u"\"event\": "_s + jsonString(event),
                              u"\"time\": "_s + jsonString(entry.time),
                              u"\"station\": "_s + jsonString(entry.station),
                              u"\"operator\": "_s + jsonString(entry.operatorName),
                              u"\"recordId\": "_s + QString::number(entry.record),
                              u"\"orderId\": "_s + (order ? QString::number(*order) : u"null"_s),
                              u"\"record\": {"_s + fields.join(u", "_s) + u'}'};
    return (u'{' + members.join(u", "_s) + u'}').toUtf8();
}

QDateTime fromMilliseconds(const QVariant& value)
{
    const qint64 ms = qint64(value.toDouble());
    return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime();
}

} // namespace

QList<TableDef> tables()
{
    TableDef queue{Table,
                   Store::Weighing,
                   {{u"编号"_s, ColumnKind::AutoNumber, 0, {}, false},
                    {u"事件号"_s, ColumnKind::Text, 40, {}, false},
                    {u"事件"_s, ColumnKind::Text, 20, {}, false},
                    {u"记录编号"_s, ColumnKind::Integer, 0, {}, false},
                    {u"内容"_s, ColumnKind::Text, 0, {}, false},
                    {u"创建时间"_s, ColumnKind::DateTime, 0, {}, true},
                    {u"已发送"_s, ColumnKind::Bool, 0, u"FALSE"_s, false},
                    {u"尝试次数"_s, ColumnKind::Integer, 0, u"0"_s, false},
                    // Milliseconds since the epoch: retries come sooner than a second apart in tests,
                    // and a number compares the same on every engine.
                    {u"下次发送"_s, ColumnKind::Number, 0, u"0"_s, false},
                    {u"最后错误"_s, ColumnKind::Text, 0, {}, false},
                    {u"发送时间"_s, ColumnKind::DateTime, 0, {}, false}}};
    return {queue};
}

QStringList indexSql()
{
    return {u"CREATE UNIQUE INDEX IF NOT EXISTS ix_push_event ON PushQueue (事件号)"_s,
            u"CREATE INDEX IF NOT EXISTS ix_push_pending ON PushQueue (已发送, 编号)"_s};
}

QString webhook(const QString& iniPath)
{
    return IniFile(iniPath).readString(Section, WebhookKey, QString()).trimmed();
}

bool isWebhookAddress(const QString& address)
{
    if (address.trimmed().isEmpty())
        return true;
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == u"http"_s || url.scheme() == u"https"_s);
}

QString badWebhookMessage(const QString& address)
{
    return u"“%1”不是有效的推送地址，应以 http:// 或 https:// 开头"_s.arg(address.trimmed());
}

void journalEntry(const DataModule& dm, const QSqlDatabase& db, const JournalEntry& entry)
{
    const QString event = eventOf(entry.event);
    if (event.isEmpty() || entry.record == 0 || webhook(dm.iniPath()).isEmpty())
        return;
    const QString eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QVariant order = Sql::scalar(
        db, u"SELECT 派车单号 FROM %1 WHERE 记录编号 = ?"_s.arg(DispatchOrders::LinkTable), {entry.record});
    const QByteArray body = bodyOf(eventId, event, entry, dm.dialect().columns(db, u"weight"_s),
                                   order.isNull() ? std::nullopt : std::optional<qint64>(order.toLongLong()));
    Sql::exec(db, u"INSERT INTO PushQueue (事件号, 事件, 记录编号, 内容) VALUES (?, ?, ?, ?)"_s,
              {eventId, event, entry.record, QString::fromUtf8(body)});
}

QList<PendingPush> pending(const QSqlDatabase& db)
{
    QList<PendingPush> result;
    QSqlQuery q = Sql::exec(db,
                            u"SELECT 编号, 事件号, 事件, 记录编号, 创建时间, 尝试次数, 下次发送, 最后错误 "
                            "FROM PushQueue WHERE 已发送 = ? ORDER BY 编号"_s,
                            {false});
    while (q.next())
        result.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                       q.value(3).toLongLong(), Dialect::toDateTime(q.value(4)), q.value(5).toInt(),
                       fromMilliseconds(q.value(6)), q.value(7).toString()});
    return result;
}

void retryNow(const QSqlDatabase& db)
{
    Sql::exec(db, u"UPDATE PushQueue SET 下次发送 = 0 WHERE 已发送 = ?"_s, {false});
}

std::optional<DuePush> oldest(const QSqlDatabase& db, const Dialect& dialect)
{
    QSqlQuery q = Sql::exec(db,
                            dialect.limit(u"SELECT 编号, 事件号, 内容, 尝试次数, 下次发送 FROM PushQueue "
                                          "WHERE 已发送 = ? ORDER BY 编号"_s,
                                          1),
                            {false});
    if (!q.next())
        return std::nullopt;
    return DuePush{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString().toUtf8(),
                   q.value(3).toInt(), q.value(4).toDouble()};
}

bool take(const QSqlDatabase& db, const DuePush& push, double leaseMs)
{
    const QSqlQuery q =
        Sql::exec(db, u"UPDATE PushQueue SET 下次发送 = ? WHERE 编号 = ? AND 下次发送 = ? AND 已发送 = ?"_s,
                  {leaseMs, push.id, push.due, false});
    return q.numRowsAffected() == 1;
}

void markDelivered(const QSqlDatabase& db, qint64 id, const QDateTime& at)
{
    Sql::exec(db, u"UPDATE PushQueue SET 已发送 = ?, 发送时间 = ?, 最后错误 = NULL WHERE 编号 = ?"_s,
              {true, Dialect::dateTimeText(at), id});
}

void reschedule(const QSqlDatabase& db, qint64 id, int attempts, double nextMs, const QString& error)
{
    Sql::exec(db, u"UPDATE PushQueue SET 尝试次数 = ?, 下次发送 = ?, 最后错误 = ? WHERE 编号 = ?"_s,
              {attempts, nextMs, error, id});
}

} // namespace PushQueue
