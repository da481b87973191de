#include "core/orders/DispatchOrders.h"

#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/PlateText.h"
#include "core/data/Sql.h"

#include <QSqlQuery>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int PlateLength = 20;
constexpr int NameLength = 100;

const QString Columns =
    u"编号, 车号, 品名, 发货方, 收货方, 承运方, 计划重量, 剩余重量, 有效期至, 创建时间, 创建人, 状态"_s;

DispatchOrder orderFrom(const QSqlQuery& q)
{
    DispatchOrder o;
    o.id = q.value(0).toLongLong();
    o.plate = q.value(1).toString();
    o.product = q.value(2).toString();
    o.sender = q.value(3).toString();
    o.receiver = q.value(4).toString();
    o.carrier = q.value(5).toString();
    o.plannedWeight = q.value(6).toDouble();
    o.remainingWeight = q.value(7).toDouble();
    o.validUntil = Dialect::toDateTime(q.value(8));
    o.createdAt = Dialect::toDateTime(q.value(9));
    o.createdBy = q.value(10).toString();
    o.status = q.value(11).toString();
    return o;
}

/** The Chinese reason an order cannot be stored; empty when it can. */
QString problemOf(const DispatchOrder& o)
{
    if (o.plate.trimmed().isEmpty())
        return u"派车单的车号不能为空"_s;
    if (o.plate.trimmed().size() > PlateLength)
        return u"车号“%1”过长，最多 %2 个字"_s.arg(o.plate.trimmed()).arg(PlateLength);
    const std::pair<QString, QString> names[] = {{u"车号"_s, o.plate},
                                                 {u"品名"_s, o.product},
                                                 {u"发货方"_s, o.sender},
                                                 {u"收货方"_s, o.receiver},
                                                 {u"承运方"_s, o.carrier}};
    for (const auto& [label, value] : names) {
        if (PlateText::hasControl(value))
            return u"%1含有控制字符（如换行），不能保存"_s.arg(label);
        if (label != u"车号"_s && value.trimmed().size() > NameLength)
            return u"%1过长，最多 %2 个字"_s.arg(label).arg(NameLength);
    }
    if (!std::isfinite(o.plannedWeight) || o.plannedWeight < 0)
        return u"计划重量必须是不小于 0 的数"_s;
    return {};
}

QString describe(const DispatchOrder& o)
{
    QString text = u"派车单 %1：车号 %2"_s.arg(o.id).arg(o.plate);
    if (!o.product.isEmpty())
        text += u"，品名 %1"_s.arg(o.product);
    if (o.plannedWeight > 0)
        text += u"，计划重量 %1"_s.arg(o.plannedWeight, 0, 'f', 2);
    return text;
}

QVariant timeValue(const QDateTime& time)
{
    return time.isValid() ? QVariant(Dialect::dateTimeText(time)) : QVariant(QMetaType(QMetaType::QString));
}

} // namespace

QList<TableDef> DispatchOrders::tables()
{
    auto text = [](const QString& name, int length) {
        return ColumnDef{name, ColumnKind::Text, length, {}, false};
    };
    auto number = [](const QString& name) { return ColumnDef{name, ColumnKind::Number, 0, u"0"_s, false}; };
    TableDef orders{Table,
                    Store::Weighing,
                    {{u"编号"_s, ColumnKind::AutoNumber, 0, {}, false},
                     text(u"车号"_s, PlateLength),
                     text(u"品名"_s, NameLength),
                     text(u"发货方"_s, NameLength),
                     text(u"收货方"_s, NameLength),
                     text(u"承运方"_s, NameLength),
                     number(u"计划重量"_s),
                     number(u"剩余重量"_s),
                     {u"有效期至"_s, ColumnKind::DateTime, 0, {}, false},
                     {u"创建时间"_s, ColumnKind::DateTime, 0, {}, true},
                     text(u"创建人"_s, 50),
                     text(u"状态"_s, 10)}};
    TableDef links{LinkTable,
                   Store::Weighing,
                   {{u"记录编号"_s, ColumnKind::Integer, 0, {}, false},
                    {u"派车单号"_s, ColumnKind::Integer, 0, {}, false},
                    {u"已计入"_s, ColumnKind::Bool, 0, u"FALSE"_s, false}}};
    return {orders, links};
}

QStringList DispatchOrders::indexSql(const Dialect& dialect)
{
    return {u"CREATE INDEX IF NOT EXISTS ix_order_plate ON %1 (%2, 状态)"_s.arg(
                Table, dialect.caselessIndexColumn(u"车号"_s)),
            u"CREATE INDEX IF NOT EXISTS ix_order_status ON %1 (状态, 编号)"_s.arg(Table),
            u"CREATE UNIQUE INDEX IF NOT EXISTS ix_order_link_record ON %1 (记录编号)"_s.arg(LinkTable),
            u"CREATE INDEX IF NOT EXISTS ix_order_link_order ON %1 (派车单号)"_s.arg(LinkTable)};
}

qint64 DispatchOrders::add(const DispatchOrder& order, const QString& user)
{
    if (const QString problem = problemOf(order); !problem.isEmpty())
        throw AppError(problem);
    const QSqlDatabase db = m_dm.weightdatabase();
    DispatchOrder stored = order;
    stored.plate = order.plate.trimmed();
    stored.product = order.product.trimmed();
    stored.sender = order.sender.trimmed();
    stored.receiver = order.receiver.trimmed();
    stored.carrier = order.carrier.trimmed();
    stored.createdBy = user;
    Sql::inTransaction(db, [&] {
        QSqlQuery insert = Sql::exec(db,
                                     u"INSERT INTO %1 (车号, 品名, 发货方, 收货方, 承运方, 计划重量, "
                                     u"剩余重量, 有效期至, 创建人, 状态) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s.arg(Table),
                                     {stored.plate, stored.product, stored.sender, stored.receiver,
                                      stored.carrier, stored.plannedWeight, stored.plannedWeight,
                                      timeValue(stored.validUntil), user, DispatchOrder::OpenStatus});
        stored.id = insert.lastInsertId().toLongLong();
        m_dm.WriteLog(user, u"新增派车单"_s, describe(stored));
    });
    return stored.id;
}

std::optional<DispatchOrder> DispatchOrders::find(qint64 id) const
{
    QSqlQuery q =
        Sql::exec(m_dm.weightdatabase(), u"SELECT %1 FROM %2 WHERE 编号 = ?"_s.arg(Columns, Table), {id});
    if (!q.next())
        return std::nullopt;
    return orderFrom(q);
}

QList<qint64> DispatchOrders::weighingsOf(qint64 id) const
{
    QList<qint64> records;
    QSqlQuery q =
        Sql::exec(m_dm.weightdatabase(),
                  u"SELECT 记录编号 FROM %1 WHERE 派车单号 = ? ORDER BY 记录编号"_s.arg(LinkTable), {id});
    while (q.next())
        records.append(q.value(0).toLongLong());
    return records;
}

QList<QSqlRecord> DispatchOrders::weighingRecordsOf(qint64 id) const
{
    QList<QSqlRecord> records;
    QSqlQuery q = Sql::exec(m_dm.weightdatabase(),
                            u"SELECT weight.* FROM weight JOIN %1 ON %1.记录编号 = weight.编号 "
                            u"WHERE %1.派车单号 = ? ORDER BY weight.编号"_s.arg(LinkTable),
                            {id});
    while (q.next())
        records.append(q.record());
    return records;
}

bool DispatchOrders::cancel(qint64 id, const QString& user)
{
    const QSqlDatabase db = m_dm.weightdatabase();
    bool cancelled = false;
    Sql::inTransaction(db, [&] {
        QSqlQuery update = Sql::exec(db, u"UPDATE %1 SET 状态 = ? WHERE 编号 = ? AND 状态 = ?"_s.arg(Table),
                                     {DispatchOrder::CancelledStatus, id, DispatchOrder::OpenStatus});
        cancelled = update.numRowsAffected() > 0;
        if (cancelled)
            m_dm.WriteLog(user, u"撤销派车单"_s, describe(*find(id)));
    });
    return cancelled;
}

std::optional<DispatchOrder> DispatchOrders::openForPlate(const QString& plate, const QDateTime& now) const
{
    if (plate.trimmed().isEmpty())
        return std::nullopt;
    const Dialect& dialect = m_dm.dialect();
    QSqlQuery q = Sql::exec(m_dm.weightdatabase(),
                            dialect.limit(u"SELECT %1 FROM %2 WHERE %3 AND 状态 = ? "
                                          "AND (有效期至 IS NULL OR 有效期至 >= ?) ORDER BY 编号"_s.arg(
                                              Columns, Table, dialect.textEquals(u"车号"_s)),
                                          1),
                            {plate.trimmed(), DispatchOrder::OpenStatus, Dialect::dateTimeText(now)});
    if (!q.next())
        return std::nullopt;
    return orderFrom(q);
}

QList<DispatchOrder> DispatchOrders::list(int limit) const
{
    QList<DispatchOrder> orders;
    QSqlQuery q =
        Sql::exec(m_dm.weightdatabase(),
                  m_dm.dialect().limit(
                      u"SELECT %1 FROM %2 ORDER BY CASE WHEN 状态 = ? THEN 0 ELSE 1 END, 编号 DESC"_s.arg(
                          Columns, Table),
                      limit),
                  {DispatchOrder::OpenStatus});
    while (q.next())
        orders.append(orderFrom(q));
    return orders;
}

DispatchOrders::Page DispatchOrders::page(const Filter& filter, int limit, int offset) const
{
    QStringList conditions{u"1 = 1"_s};
    QVariantList values;
    if (!filter.status.isEmpty()) {
        conditions.append(u"状态 = ?"_s);
        values.append(filter.status);
    }
    if (!filter.plate.trimmed().isEmpty()) {
        conditions.append(m_dm.dialect().textEquals(u"车号"_s));
        values.append(filter.plate.trimmed());
    }
    if (filter.from.isValid()) {
        conditions.append(u"创建时间 >= ?"_s);
        values.append(Dialect::dateTimeText(filter.from));
    }
    if (filter.to.isValid()) {
        conditions.append(u"创建时间 <= ?"_s);
        values.append(Dialect::dateTimeText(filter.to));
    }
    const QString where = conditions.join(u" AND "_s);
    Page page;
    QSqlQuery count =
        Sql::exec(m_dm.weightdatabase(), u"SELECT COUNT(*) FROM %1 WHERE %2"_s.arg(Table, where), values);
    page.total = count.next() ? count.value(0).toLongLong() : 0;
    QSqlQuery q = Sql::exec(
        m_dm.weightdatabase(),
        u"SELECT %1 FROM %2 WHERE %3 ORDER BY 编号 DESC LIMIT %4 OFFSET %5"_s.arg(Columns, Table, where)
            .arg(limit)
            .arg(offset),
        values);
    while (q.next())
        page.orders.append(orderFrom(q));
    return page;
}

std::optional<qint64> DispatchOrders::orderOf(qint64 record) const
{
    const QVariant order = Sql::scalar(
        m_dm.weightdatabase(), u"SELECT 派车单号 FROM %1 WHERE 记录编号 = ?"_s.arg(LinkTable), {record});
    if (order.isNull())
        return std::nullopt;
    return order.toLongLong();
}

void DispatchOrders::linkRecord(const QSqlDatabase& db, qint64 order, qint64 record)
{
    Sql::exec(db, u"DELETE FROM %1 WHERE 记录编号 = ?"_s.arg(LinkTable), {record});
    Sql::exec(db, u"INSERT INTO %1 (记录编号, 派车单号, 已计入) VALUES (?, ?, ?)"_s.arg(LinkTable),
              {record, order, false});
}

void DispatchOrders::recordCompleted(const QSqlDatabase& db, qint64 record, double net)
{
    QSqlQuery link = Sql::exec(
        db, u"SELECT 派车单号 FROM %1 WHERE 记录编号 = ? AND 已计入 = ?"_s.arg(LinkTable), {record, false});
    if (!link.next())
        return;
    const qint64 order = link.value(0).toLongLong();
    link.finish();
    Sql::exec(db, u"UPDATE %1 SET 已计入 = ? WHERE 记录编号 = ?"_s.arg(LinkTable), {true, record});
    // The remaining weight never goes below zero; an order without a plan is done by its first load.
    Sql::exec(
        db,
        u"UPDATE %1 SET 剩余重量 = CASE WHEN 计划重量 > 0 AND 剩余重量 > ? THEN 剩余重量 - ? ELSE 0 END "
        "WHERE 编号 = ?"_s.arg(Table),
        {net, net, order});
    Sql::exec(db, u"UPDATE %1 SET 状态 = ? WHERE 编号 = ? AND 状态 = ? AND 剩余重量 <= 0.005"_s.arg(Table),
              {DispatchOrder::DoneStatus, order, DispatchOrder::OpenStatus});
}

QString DispatchOrders::recordRevised(const QSqlDatabase& db, qint64 record)
{
    const QVariant linked = Sql::scalar(
        db, u"SELECT 派车单号 FROM %1 WHERE 记录编号 = ? AND 已计入 = ?"_s.arg(LinkTable), {record, true});
    if (linked.isNull())
        return {};
    const qint64 order = linked.toLongLong();
    QSqlQuery stored =
        Sql::exec(db, u"SELECT 计划重量, 剩余重量, 状态 FROM %1 WHERE 编号 = ?"_s.arg(Table), {order});
    if (!stored.next())
        return {};
    const double planned = stored.value(0).toDouble();
    const double remainingBefore = stored.value(1).toDouble();
    const QString statusBefore = stored.value(2).toString();
    stored.finish();
    if (statusBefore == DispatchOrder::CancelledStatus)
        return {};
    QSqlQuery counted = Sql::exec(
        db,
        u"SELECT COALESCE(SUM(w.净重), 0), COUNT(w.编号) FROM %1 l "
        "JOIN weight w ON w.编号 = l.记录编号 WHERE l.派车单号 = ? AND l.已计入 = ?"_s.arg(LinkTable),
        {order, true});
    counted.next();
    const double weighed = counted.value(0).toDouble();
    const qint64 records = counted.value(1).toLongLong();
    counted.finish();
    const double remaining = planned > 0 ? std::max(0.0, std::round((planned - weighed) * 100) / 100) : 0.0;
    const bool done = planned > 0 ? remaining <= 0.005 : records > 0;
    const QString status = done ? DispatchOrder::DoneStatus : DispatchOrder::OpenStatus;
    if (std::abs(remaining - remainingBefore) < 0.005 && status == statusBefore)
        return {};
    Sql::exec(db, u"UPDATE %1 SET 剩余重量 = ?, 状态 = ? WHERE 编号 = ?"_s.arg(Table),
              {remaining, status, order});
    QString change =
        u"派车单 %1：剩余重量 %2 → %3"_s.arg(order).arg(remainingBefore, 0, 'f', 2).arg(remaining, 0, 'f', 2);
    if (status != statusBefore)
        change += u"，%1 → %2"_s.arg(statusBefore, status);
    return change;
}
