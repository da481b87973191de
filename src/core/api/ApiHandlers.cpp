/*
 * Turns HTTP API requests into JSON or PDF answers about weighing records, summaries, live scale
 * readings, journal checks and dispatch orders. Most handlers first check a right in the caller's
 * rights (and, for changes, that the token is not read-only), then pass the query through
 * `parameters`, which refuses unknown or repeated names, then read or write the weight database
 * through the data module. Bad input ends in an ApiRefusal carrying an HTTP status: 400 by
 * default, 403 for rights, 404 for a missing record, order or template, 409 for an order that can
 * no longer be cancelled. Other AppError and DbError exceptions pass out unchanged. The helpers in
 * the anonymous namespace turn stored values into JSON by column kind and build query conditions
 * from parameters.
 */
#include "core/api/ApiHandlers.h"

#include "core/api/ApiRoutes.h"
#include "core/api/JsonText.h"
#include "core/api/LiveReadings.h"
#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/PendingRecord.h"
#include "core/data/RecordLayout.h"
#include "core/data/RecordReader.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalCheck.h"
#include "core/orders/DispatchOrders.h"
#include "core/platform/Clock.h"
#include "core/records/RecordQuery.h"
#include "core/records/Summary.h"
#include "core/reports/ReportRenderer.h"
#include "core/reports/Tickets.h"
#include "core/weighing/video/SnapshotFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// DefaultPage is the page size for records and orders when no limit is given. LargestPage caps the
// limit for records and for verify's findings, DefaultFindings is verify's default, and
// LargestOrderPage caps the limit for orders.
constexpr int DefaultPage = 100;
constexpr int LargestPage = 10000;
constexpr int DefaultFindings = 1000;
constexpr int LargestOrderPage = 1000;

// Marked [[noreturn]], so callers such as recordStatement can end a catch block with it and need
// no return after it.
[[noreturn]] void refuse(const QString& text, int status = 400)
{
    throw ApiRefusal{status, text};
}

// Refuses with 403 unless the caller's rights give a true value for this right; the message names
// the token's user and the right.
void needRight(const ApiCaller& caller, const QString& right)
{
    if (!caller.rights.value(right))
        refuse(u"用户“%1”没有“%2”权限"_s.arg(caller.token.user, right), 403);
}

// Only the changing handlers (addOrder, cancelOrder) call this, after the right check, so a
// read-only token that lacks the right is refused for the right first.
void needWriting(const ApiCaller& caller)
{
    if (caller.token.readOnly)
        refuse(u"只读令牌不能修改数据"_s, 403);
}

/** The request's parameters; a name outside `known` (or starting with a known prefix) is refused. */
QMap<QString, QString> parameters(const HttpRequest& request, const QStringList& known,
                                  const QString& prefix = QString())
{
    QMap<QString, QString> values;
    for (const auto& [name, value] : request.params) {
        // A name passes if it is in `known` or, when a prefix is given, starts with it: with
        // prefix "field.", "field.品名" passes but "fields" does not.
        if (!known.contains(name) && (prefix.isEmpty() || !name.startsWith(prefix)))
            refuse(u"未知参数：“%1”"_s.arg(name));
        // A repeated name is refused instead of letting the later value silently replace the
        // earlier one in the map.
        if (values.contains(name))
            refuse(u"参数“%1”重复"_s.arg(name));
        values.insert(name, value);
    }
    return values;
}

// A missing optional parameter returns an invalid QDateTime, which callers treat as "no bound". A
// present but unparsable value is always refused, even when the parameter is optional.
QDateTime timeParameter(const QMap<QString, QString>& values, const QString& name, bool required = true)
{
    if (!values.contains(name)) {
        if (required)
            refuse(u"缺少参数：“%1”"_s.arg(name));
        return {};
    }
    const QDateTime time = RecordQuery::parseTime(values.value(name));
    if (!time.isValid())
        refuse(u"时间格式不正确，应为 yyyy-MM-dd HH:mm:ss：%1=“%2”"_s.arg(name, values.value(name)));
    return time;
}

QString timeColumnParameter(const QMap<QString, QString>& values)
{
    // When `time` is absent, the default from Summary::GrossTimeColumn goes through the same check
    // as a given value.
    const QString column = values.value(u"time"_s, Summary::GrossTimeColumn);
    if (column != u"皮重时间"_s && column != u"毛重时间"_s)
        refuse(u"time 只能是 皮重时间 或 毛重时间：“%1”"_s.arg(column));
    return column;
}

int countParameter(const QMap<QString, QString>& values, const QString& name, int otherwise, int largest)
{
    if (!values.contains(name))
        return otherwise;
    bool ok = false;
    // toInt fails on non-digits and on values beyond int, so "abc" and "99999999999" both give ok
    // == false. With largest 10000, "10001" and "-1" are refused too.
    const int n = values.value(name).toInt(&ok);
    if (!ok || n < 0 || n > largest)
        refuse(u"参数“%1”必须是 0 到 %2 的整数：“%3”"_s.arg(name).arg(largest).arg(values.value(name)));
    return n;
}

QJsonValue weight(double value)
{
    return JsonText::weight(value);
}

// A stored value that does not convert to a valid time gives an empty string. jsonOf then turns
// that into JSON null.
QString timeText(const QVariant& stored)
{
    const QDateTime time = Dialect::toDateTime(stored);
    return time.isValid() ? Dialect::dateTimeText(time) : QString();
}

// Null values become JSON null whatever the column kind. A Bool column counts as true either when
// toBool is true or when the stored text is "1". Text columns fall through to the plain string
// after the switch.
QJsonValue jsonOf(const QVariant& value, ColumnKind kind)
{
    if (value.isNull())
        return QJsonValue::Null;
    switch (kind) {
    case ColumnKind::Integer:
    case ColumnKind::AutoNumber:
        return QJsonValue(value.toLongLong());
    case ColumnKind::Number:
        return weight(value.toDouble());
    case ColumnKind::Bool:
        // The second test covers a stored "1" that toBool did not already treat as true.
        return value.toBool() || value.toString() == u"1"_s;
    case ColumnKind::DateTime: {
        const QString text = timeText(value);
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    }
    case ColumnKind::Text:
        break;
    }
    return value.toString();
}

// Keys come from the column list, not from the row, so every answer carries the same set of column
// names in the same form.
QJsonObject recordOf(const QSqlRecord& row, const QList<ColumnInfo>& columns)
{
    QJsonObject record;
    for (const ColumnInfo& column : columns)
        record.insert(column.name, jsonOf(row.value(column.name), column.kind));
    return record;
}

QList<ColumnInfo> weightColumns(const DataModule& dm)
{
    return dm.dialect().columns(dm.weightdatabase(), RecordQuery::Table);
}

// `from` and `to` are required here. `plate` becomes a 车号 condition and goes first. Each `field.X`
// then adds a condition on column X, in the map's sorted key order.
QueryConditions recordConditions(const QMap<QString, QString>& values)
{
    QueryConditions conditions;
    conditions.from = timeParameter(values, u"from"_s);
    conditions.to = timeParameter(values, u"to"_s);
    conditions.timeColumn = timeColumnParameter(values);
    if (values.contains(u"plate"_s))
        conditions.fields.append({u"车号"_s, values.value(u"plate"_s)});
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key().startsWith(u"field."_s)) {
            // Strips the six characters of "field." to leave the column name; a bare "field."
            // leaves nothing and is refused.
            const QString name = it.key().mid(6);
            if (name.isEmpty())
                refuse(u"参数“field.”缺少字段名"_s);
            conditions.fields.append({name, it.value()});
        }
    return conditions;
}

RecordStatement recordStatement(const DataModule& dm, const QueryConditions& conditions,
                                const QList<ColumnInfo>& columns)
{
    // RecordQuery::build raises AppError for an unknown field or a wrongly typed value; refuse
    // turns that into 400. Because refuse never returns, the function needs no return after the
    // catch.
    try {
        return RecordQuery::build(conditions, columns, dm.dialect());
    } catch (const AppError& e) {
        // An unknown field or a value of the wrong kind: the caller's mistake.
        refuse(e.text());
    }
}

// The amount total is 0 when the record layout has no amount field, so the `amount` key is always
// present in the records answer.
double amountTotal(const DataModule& dm, const RecordStatement& statement)
{
    const std::optional<QString> amount = Summary::amountField(RecordLayout::read(dm.weightdatabase()));
    if (!amount)
        return 0;
    return RecordQuery::sum(dm.weightdatabase(), statement, *amount);
}

// Each journal entry of the record becomes one object, with its hash written as hex text.
QJsonArray journalOf(const DataModule& dm, qint64 id)
{
    QJsonArray entries;
    for (const JournalEntry& e : Journal::entriesOf(dm.weightdatabase(), id)) {
        entries.append(QJsonObject{{u"seq"_s, QJsonValue(qint64(e.seq))},
                                   {u"time"_s, e.time},
                                   {u"station"_s, e.station},
                                   {u"operator"_s, e.operatorName},
                                   {u"event"_s, e.event},
                                   {u"detail"_s, e.detail},
                                   {u"hash"_s, QString::fromLatin1(e.hash.toHex())}});
    }
    return entries;
}

// Snapshot files are reported relative to the program folder.
QJsonArray folderRelative(const DataModule& dm, const QStringList& files)
{
    QJsonArray relative;
    for (const QString& file : files)
        relative.append(QDir(dm.ProgramFolder()).relativeFilePath(file));
    return relative;
}

// Stills are looked up by plate and both weighing times. The record counts as pending according to
// its 毛重 value, which decides how `first` and `second` are filled by SnapshotFiles.
QJsonObject stillsOf(const DataModule& dm, const QSqlRecord& row)
{
    const SnapshotFiles::RecordStills stills = SnapshotFiles::findRecordStills(
        dm.ProgramFolder(), row.value(u"车号"_s).toString(), Dialect::toDateTime(row.value(u"皮重时间"_s)),
        Dialect::toDateTime(row.value(u"毛重时间"_s)), PendingRecord::isPending(row.value(u"毛重"_s)));
    return {{u"first"_s, folderRelative(dm, stills.first)}, {u"second"_s, folderRelative(dm, stills.second)}};
}

/** The record's row; 404 when there is none. */
QSqlRecord recordRow(const DataModule& dm, qint64 id)
{
    // Used both to fetch a row and, as in ticket, only to raise the 404 for an unknown number.
    const std::optional<QSqlRecord> row = RecordReader::byNumber(dm.weightdatabase(), id);
    if (!row)
        refuse(u"没有编号为 %1 的称重记录"_s.arg(id), 404);
    return *row;
}

/**
 * A template named by the caller: a plain name of the ticket folder, never a path (a name with a folder
 * separator or "..", or a hidden file, is refused before the file system is asked).
 */
QString templateFile(const DataModule& dm, const QString& name)
{
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(u"..") ||
        name.startsWith(u'.') || name.contains(QChar(0)))
        refuse(u"磅单格式名称不正确：“%1”"_s.arg(name));
    const QString file = Tickets::templatePath(dm.ProgramFolder(), name);
    // A name that passes the checks but names no file, or names a folder, is answered with 404.
    if (!QFileInfo(file).isFile())
        refuse(u"没有名为“%1”的磅单格式"_s.arg(name), 404);
    return file;
}

QByteArray pdfOf(const PreparedReport& report)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        if (const std::optional<QString> problem = ReportRenderer::render(writer, report))
            throw AppError(*problem);
    }
    return buffer.data();
}

QJsonObject orderOf(const DispatchOrder& o, const QList<qint64>& weighings)
{
    QJsonArray records;
    for (const qint64 id : weighings)
        records.append(QJsonValue(id));
    // Invalid times (an order without validUntil, for example) become JSON null, since a default
    // QJsonValue is null.
    const auto time = [](const QDateTime& t) {
        return t.isValid() ? QJsonValue(Dialect::dateTimeText(t)) : QJsonValue();
    };
    return {{u"id"_s, QJsonValue(o.id)},
            {u"plate"_s, o.plate},
            {u"product"_s, o.product},
            {u"sender"_s, o.sender},
            {u"receiver"_s, o.receiver},
            {u"carrier"_s, o.carrier},
            {u"plannedWeight"_s, weight(o.plannedWeight)},
            {u"remainingWeight"_s, weight(o.remainingWeight)},
            {u"validUntil"_s, time(o.validUntil)},
            {u"createdAt"_s, time(o.createdAt)},
            {u"createdBy"_s, o.createdBy},
            {u"status"_s, o.status},
            {u"weighings"_s, records}};
}

// An absent or null field reads as empty text; any other non-string, such as "plate": 5, is
// refused with 400.
QString textField(const QJsonObject& body, const QString& name)
{
    const QJsonValue value = body.value(name);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        refuse(u"字段“%1”必须是文字"_s.arg(name));
    return value.toString();
}

DispatchOrder orderFromBody(const QByteArray& body, const QDateTime& now)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Checks run in a fixed order: parse error (with its offset), non-object body, duplicate
    // names, unknown fields, then each field's value.
    if (error.error != QJsonParseError::NoError)
        refuse(u"JSON 格式不正确：%1（位置 %2）"_s.arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        refuse(u"请求正文必须是一个 JSON 对象"_s);
    // Duplicates are looked for in the raw body, because the parsed QJsonObject holds each key
    // only once.
    if (const QString twice = JsonText::duplicateName(body); !twice.isEmpty())
        refuse(u"字段“%1”出现了两次"_s.arg(twice));
    const QJsonObject object = document.object();
    static const QStringList known{u"plate"_s,   u"product"_s,       u"sender"_s,    u"receiver"_s,
                                   u"carrier"_s, u"plannedWeight"_s, u"validUntil"_s};
    for (const QString& key : object.keys())
        if (!known.contains(key))
            refuse(u"未知字段：“%1”"_s.arg(key));
    DispatchOrder order;
    order.plate = textField(object, u"plate"_s);
    // A plate of only spaces is refused; a plate that passes is stored as given, spaces included.
    if (order.plate.trimmed().isEmpty())
        refuse(u"字段“plate”（车号）不能为空"_s);
    order.product = textField(object, u"product"_s);
    order.sender = textField(object, u"sender"_s);
    order.receiver = textField(object, u"receiver"_s);
    order.carrier = textField(object, u"carrier"_s);
    const QJsonValue planned = object.value(u"plannedWeight"_s);
    if (!planned.isUndefined() && !planned.isNull()) {
        // plannedWeight must be a JSON number, at least 0 and finite. A quoted "17000" fails
        // isDouble and is refused.
        if (!planned.isDouble() || planned.toDouble() < 0 || !std::isfinite(planned.toDouble()))
            refuse(u"字段“plannedWeight”必须是不小于 0 的数字"_s);
        order.plannedWeight = planned.toDouble();
    }
    // A new order starts with its remaining weight equal to its planned weight.
    order.remainingWeight = order.plannedWeight;
    const QString validUntil = textField(object, u"validUntil"_s);
    if (!validUntil.isEmpty()) {
        order.validUntil = RecordQuery::parseTime(validUntil);
        if (!order.validUntil.isValid())
            refuse(u"字段“validUntil”的时间格式不正确，应为 yyyy-MM-dd HH:mm:ss：“%1”"_s.arg(validUntil));
        // A validUntil earlier than the clock's now is refused; a time equal to now is accepted.
        if (order.validUntil < now)
            refuse(u"字段“validUntil”的时间已经过去：“%1”"_s.arg(validUntil));
    }
    return order;
}

} // namespace

namespace ApiHandlers {

// The totals cover every record that matches the conditions, not just the page. With limit=0 the
// answer carries the totals and an empty records list. The amount total is a separate sum over the
// same statement.
HttpResponse records(const Call& call)
{
    needRight(call.caller, u"查询"_s);
    const QMap<QString, QString> values = parameters(
        call.request, {u"from"_s, u"to"_s, u"time"_s, u"plate"_s, u"limit"_s, u"offset"_s}, u"field."_s);
    const int limit = countParameter(values, u"limit"_s, DefaultPage, LargestPage);
    const int offset = countParameter(values, u"offset"_s, 0, std::numeric_limits<int>::max());
    const QList<ColumnInfo> columns = weightColumns(call.dm);
    const RecordStatement statement = recordStatement(call.dm, recordConditions(values), columns);

    const QSqlDatabase db = call.dm.weightdatabase();
    const QueryTotals totals = RecordQuery::totals(db, statement);
    QJsonArray rows;
    QSqlQuery q = RecordQuery::page(db, statement, limit, offset);
    while (q.next())
        rows.append(recordOf(q.record(), columns));
    const QJsonObject total{{u"count"_s, QJsonValue(totals.count)},
                            {u"gross"_s, weight(totals.gross)},
                            {u"tare"_s, weight(totals.tare)},
                            {u"net"_s, weight(totals.net)},
                            {u"amount"_s, weight(amountTotal(call.dm, statement))}};
    return HttpResponse::json(QJsonObject{{u"total"_s, total}, {u"records"_s, rows}});
}

HttpResponse record(const Call& call, qint64 id)
{
    needRight(call.caller, u"查询"_s);
    // An empty known list means any query parameter at all is refused with 400.
    parameters(call.request, {});
    const QSqlRecord row = recordRow(call.dm, id);
    QJsonObject answer = recordOf(row, weightColumns(call.dm));
    return HttpResponse::json(QJsonObject{{u"record"_s, answer},
                                          {u"journal"_s, journalOf(call.dm, id)},
                                          {u"stills"_s, stillsOf(call.dm, row)}});
}

HttpResponse ticket(const Call& call, qint64 id)
{
    needRight(call.caller, u"打印"_s);
    const QMap<QString, QString> values = parameters(call.request, {u"template"_s});
    // The template name is checked before the record, so a bad template is reported even when the
    // record number is also unknown.
    const QString file = values.contains(u"template"_s) ? templateFile(call.dm, values.value(u"template"_s))
                                                        : Tickets::defaultTicketPath(call.dm);
    // Called only for its 404, so an unknown record is refused before Tickets::prepare is asked.
    recordRow(call.dm, id);
    const Tickets::Prepared prepared = Tickets::prepare(call.dm, QString::number(id), file);
    if (!prepared.report)
        throw AppError(prepared.problem);
    HttpResponse response;
    response.contentType = "application/pdf";
    response.body = pdfOf(*prepared.report);
    return response;
}

HttpResponse summary(const Call& call)
{
    needRight(call.caller, u"查询"_s);
    const QMap<QString, QString> values =
        parameters(call.request, {u"group"_s, u"from"_s, u"to"_s, u"time"_s});
    // The group parameter is required and must not be blank, checked before the times.
    // Summary::groupingFields then gives either the field list or problem text, which is refused.
    if (values.value(u"group"_s).trimmed().isEmpty())
        refuse(u"缺少参数：“group”"_s);
    const QDateTime from = timeParameter(values, u"from"_s);
    const QDateTime to = timeParameter(values, u"to"_s);
    const QString timeColumn = timeColumnParameter(values);
    const QSqlDatabase db = call.dm.weightdatabase();
    QStringList names;
    for (const ColumnInfo& column : weightColumns(call.dm))
        names.append(column.name);
    const auto fields = Summary::groupingFields(values.value(u"group"_s), names);
    if (const QString* problem = std::get_if<QString>(&fields))
        refuse(*problem);
    const SummaryResult result = Summary::run(
        db, Summary::statement(std::get<QStringList>(fields), Summary::amountField(RecordLayout::read(db)),
                               from, to, call.dm.dialect(), timeColumn));
    const qsizetype groupColumns = std::get<QStringList>(fields).size();
    QJsonArray groups;
    QJsonObject total;
    // The last result row is the grand total and goes to `total`; every earlier row is a group.
    // For eight products, nine rows give eight groups and one total.
    for (qsizetype r = 0; r < result.rows.size(); ++r) {
        QJsonObject row;
        for (qsizetype c = 0; c < result.columns.size(); ++c) {
            const QVariant value = result.rows[r].value(c);
            // Grouping columns are sent as text, with null as "". The other columns are sent as
            // integers when the value is stored as an integer type, and as weights otherwise.
            row.insert(result.columns[c],
                       c < groupColumns ? QJsonValue(value.isNull() ? QString() : value.toString())
                       : value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int
                           ? QJsonValue(value.toLongLong())
                           : weight(value.toDouble()));
        }
        if (r + 1 == result.rows.size())
            total = row;
        else
            groups.append(row);
    }
    QJsonArray columns;
    for (const QString& column : result.columns)
        columns.append(column);
    return HttpResponse::json(
        QJsonObject{{u"columns"_s, columns}, {u"groups"_s, groups}, {u"total"_s, total}});
}

HttpResponse live(const Call& call)
{
    // The 称重过磅 right alone is enough; without it the caller needs 查询.
    if (!call.caller.rights.value(u"称重过磅"_s))
        needRight(call.caller, u"查询"_s);
    parameters(call.request, {});
    QJsonArray stations;
    for (const StationReading& reading : call.live.current())
        stations.append(liveReadingJson(reading));
    return HttpResponse::json(QJsonObject{{u"stations"_s, stations}});
}

HttpResponse verify(const Call& call)
{
    needRight(call.caller, u"查询"_s);
    const QMap<QString, QString> values =
        parameters(call.request, {u"from"_s, u"to"_s, u"limit"_s, u"offset"_s});
    const QDateTime from = timeParameter(values, u"from"_s, false);
    const QDateTime to = timeParameter(values, u"to"_s, false);
    const int limit = countParameter(values, u"limit"_s, DefaultFindings, LargestPage);
    const int offset = countParameter(values, u"offset"_s, 0, std::numeric_limits<int>::max());
    // Missing times are passed as empty text, so the check runs with no lower or upper bound on
    // that side.
    const JournalReport report =
        JournalCheck::verify(call.dm.weightdatabase(), call.dm.dialect(),
                             {call.dm.ProgramFolder(),
                              {},
                              {from.isValid() ? Dialect::dateTimeText(from) : QString(),
                               to.isValid() ? Dialect::dateTimeText(to) : QString()}});
    // A page of the findings: a damaged journal of a million records answers in pages, not at once.
    QJsonArray findings;
    // The sum is done in qsizetype so that offset near int's maximum plus limit cannot overflow
    // int on 64-bit builds. An offset past the end gives an empty page, while findingCount still
    // reports all findings.
    for (qsizetype i = offset; i < report.findings.size() && i < qsizetype(offset) + limit; ++i)
        findings.append(QJsonObject{{u"record"_s, QJsonValue(qint64(report.findings[i].record))},
                                    {u"text"_s, report.findings[i].text}});
    return HttpResponse::json(QJsonObject{{u"clean"_s, report.clean()},
                                          {u"entries"_s, QJsonValue(qint64(report.entries))},
                                          {u"records"_s, QJsonValue(qint64(report.records))},
                                          {u"notes"_s, QJsonArray::fromStringList(report.notes)},
                                          {u"findingCount"_s, QJsonValue(qint64(report.findings.size()))},
                                          {u"findings"_s, findings},
                                          {u"summary"_s, report.summary()}});
}

// Serves the API description built into the resources, with no right or parameter check.
HttpResponse openApi()
{
    QFile file(u":/api/openapi.json"_s);
    file.open(QIODevice::ReadOnly);
    HttpResponse response;
    response.body = file.readAll();
    return response;
}

HttpResponse addOrder(const Call& call)
{
    needRight(call.caller, Catalogue::OrdersRight);
    needWriting(call.caller);
    parameters(call.request, {});
    const DispatchOrder order = orderFromBody(call.request.body, call.clock.now());
    qint64 id = 0;
    // Database failures are rethrown unchanged, and only other AppErrors become a 400 refusal. The
    // DbError clause must stay before the AppError one for that to hold. Success answers 201 with
    // the new id.
    try {
        id = DispatchOrders(call.dm).add(order, call.caller.token.user);
    } catch (const DbError&) {
        throw;
    } catch (const AppError& e) {
        refuse(e.text());
    }
    return HttpResponse::json(QJsonObject{{u"id"_s, QJsonValue(id)}}, 201);
}

HttpResponse orders(const Call& call)
{
    needRight(call.caller, Catalogue::OrdersRight);
    const QMap<QString, QString> values =
        parameters(call.request, {u"status"_s, u"plate"_s, u"from"_s, u"to"_s, u"limit"_s, u"offset"_s});
    DispatchOrders::Filter filter;
    filter.status = values.value(u"status"_s);
    // Any status other than the three known ones is refused, naming the allowed values joined by
    // "、".
    static const QStringList statuses{DispatchOrder::OpenStatus, DispatchOrder::DoneStatus,
                                      DispatchOrder::CancelledStatus};
    if (values.contains(u"status"_s) && !statuses.contains(filter.status))
        refuse(u"status 只能是 %1：“%2”"_s.arg(statuses.join(u'、'), filter.status));
    filter.plate = values.value(u"plate"_s);
    filter.from = timeParameter(values, u"from"_s, false);
    filter.to = timeParameter(values, u"to"_s, false);
    const int limit = countParameter(values, u"limit"_s, DefaultPage, LargestOrderPage);
    const int offset = countParameter(values, u"offset"_s, 0, std::numeric_limits<int>::max());
    const DispatchOrders orders(call.dm);
    const DispatchOrders::Page page = orders.page(filter, limit, offset);
    QJsonArray list;
    // The weighings are read once for each order on the page, so one answer costs at most
    // LargestOrderPage such reads.
    for (const DispatchOrder& o : page.orders)
        list.append(orderOf(o, orders.weighingsOf(o.id)));
    return HttpResponse::json(QJsonObject{{u"total"_s, QJsonValue(page.total)}, {u"orders"_s, list}});
}

HttpResponse order(const Call& call, qint64 id)
{
    needRight(call.caller, Catalogue::OrdersRight);
    parameters(call.request, {});
    const DispatchOrders orders(call.dm);
    const std::optional<DispatchOrder> found = orders.find(id);
    if (!found)
        refuse(u"没有编号为 %1 的派车单"_s.arg(id), 404);
    return HttpResponse::json(orderOf(*found, orders.weighingsOf(id)));
}

HttpResponse cancelOrder(const Call& call, qint64 id)
{
    needRight(call.caller, Catalogue::OrdersRight);
    needWriting(call.caller);
    parameters(call.request, {});
    DispatchOrders orders(call.dm);
    // An unknown id gives 404. cancel returning false (order done or already cancelled) gives 409.
    // After a cancellation, the order is read again so the answer shows its new status.
    if (!orders.find(id))
        refuse(u"没有编号为 %1 的派车单"_s.arg(id), 404);
    if (!orders.cancel(id, call.caller.token.user))
        refuse(u"派车单 %1 已完成或已撤销，不能再撤销"_s.arg(id), 409);
    return HttpResponse::json(orderOf(*orders.find(id), orders.weighingsOf(id)));
}

} // namespace ApiHandlers
