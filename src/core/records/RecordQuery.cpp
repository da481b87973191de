/*
 * Turns the query window's conditions into a RecordStatement of quoted SQL with bound values, and
 * runs such statements over the weighing table for pages, sums, totals and deletion. build adds
 * one bracketed condition for each field box that holds text, then the time range and the optional
 * flagged-load condition, and orders by the key column. Values go into statement.values in the
 * same order as their placeholders, and every runner passes them back with the SQL. An unknown
 * column throws DbError; a value that does not convert throws ConversionError.
 */
#include "core/records/RecordQuery.h"

#include "core/curves/FlaggedLoads.h"

#include "core/data/Errors.h"
#include "core/data/Sql.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

namespace {

// The match ignores letter case and returns the table's own entry, so the quoted name uses the
// table's spelling.
const ColumnInfo& columnNamed(const QList<ColumnInfo>& columns, const QString& name)
{
    for (const ColumnInfo& c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    throw DbError(u"数据表“weight”中没有字段“%1”"_s.arg(name));
}

/** What a condition on a column of this kind must hold, for the refusal of a value that is not that. */
QString expectedValue(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer:
    case ColumnKind::AutoNumber:
        return u"整数"_s;
    case ColumnKind::Number:
        return u"数字"_s;
    case ColumnKind::DateTime:
        return u"日期时间（如 2026-12-01 08:00:00）"_s;
    case ColumnKind::Bool:
        return u"true 或 false"_s;
    case ColumnKind::Text:
        break;
    }
    return u"文字"_s;
}

// The conversion's own error is replaced by one naming the column, the kind of value it needs and
// the rejected text.
QVariant conditionValue(const ColumnInfo& column, const QString& part)
{
    try {
        return Dialect::toColumnValue(column.kind, part, column.name);
    } catch (const ConversionError&) {
        throw ConversionError(
            u"查询条件“%1”必须是%2，“%3”不是。"_s.arg(column.name, expectedValue(column.kind), part));
    }
}

/** "(field IN (…))" with the values bound; text compares without regard to letter case. */
QString fieldCondition(const ColumnInfo& column, const QStringList& parts, const Dialect& dialect,
                       QVariantList& values)
{
    const QString name = dialect.quote(column.name);
    // Text gives one dialect comparison per part, joined by OR, with each part bound exactly as
    // typed, so " b" keeps its leading blank.
    if (column.kind == ColumnKind::Text) {
        QStringList alternatives;
        for (const QString& part : parts) {
            values.append(part);
            alternatives.append(dialect.textEquals(name));
        }
        return u'(' + alternatives.join(u" OR "_s) + u')';
    }
    for (const QString& part : parts)
        values.append(conditionValue(column, part));
    // One placeholder per part: the parts 1, 2 and 3 give (name IN (?, ?, ?)) with the three
    // converted values.
    return u"(%1 IN (%2))"_s.arg(name, QStringList(parts.size(), u"?"_s).join(u", "_s));
}

QString formatSum(double value)
{
    // One decimal place: 1234.56 gives "1234.6".
    return QString::number(value, 'f', 1);
}

} // namespace

QString RecordStatement::select() const
{
    QString sql = u"SELECT * FROM "_s + RecordQuery::Table;
    if (hasCondition())
        sql += u" WHERE "_s + where;
    if (!orderBy.isEmpty())
        sql += u" ORDER BY "_s + orderBy;
    return sql;
}

QString QueryTotals::tareLine() const
{
    return u"皮重："_s + formatSum(tare) + u"千克"_s;
}
QString QueryTotals::grossLine() const
{
    return u"毛重："_s + formatSum(gross) + u"千克"_s;
}
QString QueryTotals::netLine() const
{
    return u"净重："_s + formatSum(net) + u"千克"_s;
}
QString QueryTotals::countLine() const
{
    return u"车数："_s + QString::number(count) + u"次"_s;
}

namespace RecordQuery {

QStringList valueList(const QString& boxText)
{
    const QString text = boxText.trimmed();
    return text.isEmpty() ? QStringList() : text.split(u',');
}

RecordStatement build(const QueryConditions& conditions, const QList<ColumnInfo>& columns,
                      const Dialect& dialect)
{
    RecordStatement statement;
    QStringList fieldConditions;
    // Field values are appended in box order and the two range values after them, which matches
    // the order of the placeholders in `where`.
    for (const auto& [field, text] : conditions.fields) {
        const QStringList parts = valueList(text);
        if (!parts.isEmpty())
            fieldConditions.append(
                fieldCondition(columnNamed(columns, field), parts, dialect, statement.values));
    }
    // The time column is checked even when no field box holds text, because the range is always
    // part of the condition.
    const ColumnInfo& timeColumn = columnNamed(columns, conditions.timeColumn);
    const QString range = u"(%1 BETWEEN ? AND ?)"_s.arg(dialect.quote(timeColumn.name));
    statement.values.append(Dialect::dateTimeText(conditions.from));
    statement.values.append(Dialect::dateTimeText(conditions.to));

    if (fieldConditions.isEmpty())
        statement.where = range;
    else if (conditions.anyField && fieldConditions.size() > 1)
        statement.where = u'(' + fieldConditions.join(u" OR "_s) + u") AND "_s + range;
    else
        statement.where = fieldConditions.join(u" AND "_s) + u" AND "_s + range;
    if (conditions.flaggedOnly)
        statement.where += u" AND "_s + FlaggedLoads::flaggedRecordCondition(dialect);
    // Sorted by the key column, descending unless the operator chose ascending.
    statement.orderBy = dialect.quote(KeyColumn) + (conditions.descending ? u" DESC"_s : u" ASC"_s);
    return statement;
}

RecordStatement newest(int count, const Dialect& dialect)
{
    RecordStatement statement;
    // No condition is set, so totals and sum over this statement cover the whole table.
    statement.orderBy = dialect.limit(dialect.quote(KeyColumn) + u" DESC"_s, count);
    return statement;
}

QueryTotals totals(const QSqlDatabase& db, const RecordStatement& statement)
{
    QString sql = u"SELECT sum(\"皮重\"), sum(\"毛重\"), sum(\"净重\"), count(*) FROM "_s + Table;
    if (statement.hasCondition())
        sql += u" WHERE "_s + statement.where;
    QSqlQuery q = Sql::exec(db, sql, statement.values);
    QueryTotals result;
    if (q.next()) {
        result.tare = q.value(0).toDouble();
        result.gross = q.value(1).toDouble();
        result.net = q.value(2).toDouble();
        result.count = q.value(3).toLongLong();
    }
    return result;
}

double sum(const QSqlDatabase& db, const RecordStatement& statement, const QString& column)
{
    QString sql = u"SELECT sum(%1) FROM %2"_s.arg(Dialect::of(db).quote(column), Table);
    if (statement.hasCondition())
        sql += u" WHERE "_s + statement.where;
    return Sql::scalar(db, sql, statement.values).toDouble();
}

QSqlQuery page(const QSqlDatabase& db, const RecordStatement& statement, int limit, int offset)
{
    // LIMIT and OFFSET follow the order clause, so paging keeps the statement's order.
    return Sql::exec(db, statement.select() + u" LIMIT %1 OFFSET %2"_s.arg(limit).arg(offset),
                     statement.values);
}

int deleteMatching(const QSqlDatabase& db, const RecordStatement& statement)
{
    // An empty condition would delete the whole table, so it is refused before any SQL runs.
    if (!statement.hasCondition())
        throw DbError(u"没有查询条件，不能删除记录集。"_s);
    const QSqlQuery q =
        Sql::exec(db, u"DELETE FROM "_s + Table + u" WHERE "_s + statement.where, statement.values);
    return q.numRowsAffected();
}

QDateTime parseTime(const QString& text)
{
    // Outer blanks are trimmed first; any other deviation from the exact form gives an invalid
    // QDateTime.
    return QDateTime::fromString(text.trimmed(), u"yyyy-MM-dd HH:mm:ss"_s);
}

} // namespace RecordQuery
