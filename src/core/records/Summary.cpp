/*
 * Builds and runs the grouped totals of the weight table, then hands the result to the grid, the
 * chart and a workbook. groupingChoices, combinations and addCombination supply and store the
 * grouping texts. groupingFields checks a text against the table's columns, and statement turns
 * the checked fields into one SQL text whose time range is bound twice. run executes it and labels
 * the last row, which the ordering on TotalKey places after every group; chartBars leaves that row
 * out as the total, while cells and values pass every row on.
 */
#include "core/records/Summary.h"

#include "core/data/Dialect.h"
#include "core/data/PendingRecord.h"
#include "core/data/Sql.h"
#include "core/platform/Spreadsheet.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>
#include <algorithm>
#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace Summary {

namespace {

bool isExcluded(const QString& name)
{
    // This is a prefix match, so any name that merely begins with one of these words is also
    // excluded.
    for (const QString& prefix : {u"毛重"_s, u"皮重"_s, u"净重"_s, u"编号"_s, u"金额"_s})
        if (name.startsWith(prefix))
            return true;
    return false;
}

// A column only the outer select sees: it keeps the total row below every group row, whatever the
// grouping values are (a group of empty values sorts with the total otherwise).
const QString TotalKey = u"汇总_合计行"_s;

// Sums come back from PostgreSQL as numeric, which the driver hands over as text.
QVariant numberOrText(const QVariant& value)
{
    // Only these numeric types become doubles; anything else, including a numeric the driver hands
    // over as text, is passed on as its string.
    const int type = value.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int ||
        type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong)
        return value.toDouble();
    return value.toString();
}

} // namespace

QStringList groupingChoices(const QList<StructureRow>& layout, const QStringList& combinations)
{
    QStringList choices;
    for (const StructureRow& row : layout) {
        const QString name = row.name.trimmed();
        if (row.visible && !name.isEmpty() && !isExcluded(name))
            choices.append(name);
    }
    // Saved combinations follow the fields as they are, with no check for duplicates.
    return choices + combinations;
}

QStringList combinations(const QSqlDatabase& db)
{
    return Sql::texts(db, u"SELECT 汇总项目 FROM TotalTab ORDER BY 编号"_s);
}

void addCombination(const QSqlDatabase& db, const Dialect& dialect, const QString& grouping)
{
    // The number is taken by the insert itself, with the table locked against a second station.
    Sql::inTransaction(db, [&] {
        // The lock is taken before max(编号) is read, so two stations cannot both compute the same
        // number; coalesce gives 0 when the table is empty.
        dialect.lockTableForWriting(db, u"TotalTab"_s);
        Sql::exec(
            db, u"INSERT INTO TotalTab (编号, 汇总项目) SELECT coalesce(max(编号) + 1, 0), ? FROM TotalTab"_s,
            {grouping});
    });
}

std::optional<QString> amountField(const QList<StructureRow>& layout)
{
    for (const StructureRow& row : layout)
        if (row.visible && row.name.trimmed().startsWith(u"金额"_s))
            return row.name.trimmed();
    return std::nullopt;
}

std::variant<QStringList, QString> groupingFields(const QString& grouping, const QStringList& columns)
{
    QStringList fields;
    // An empty grouping text splits into one empty part and gets the blank-name message, as does
    // "发货方,,品名" at its second part.
    for (const QString& part : grouping.split(u',')) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            return u"汇总项目“%1”中有空的项目名称，项目之间只能用一个英文逗号分隔"_s.arg(grouping);
        // The first column that matches without regard to case wins, and its own spelling is
        // returned so the quoted identifier matches the table.
        const auto column = std::find_if(columns.begin(), columns.end(), [&](const QString& c) {
            return c.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (column == columns.end())
            return u"汇总项目“%1”中的“%2”不是称重数据的项目名称"_s.arg(grouping, name);
        fields.append(*column);
    }
    return fields;
}

namespace {

// Inner names never meet a grouping field's name, so a combination naming a weight ("皮重") groups by
// the column and still sums it.
QString inner(const QString& role, int i = 0)
{
    // For example, inner(u"值", 1) gives "汇总_值1". Single columns such as 车数 take the default and
    // get the suffix 0.
    return u"汇总_%1%2"_s.arg(role).arg(i);
}

QStringList innerNames(const QString& role, qsizetype count, const Dialect& dialect)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(dialect.quote(inner(role, i)));
    return names;
}

} // namespace

SummaryStatement statement(const QStringList& fields, const std::optional<QString>& amount,
                           const QDateTime& from, const QDateTime& to, const Dialect& dialect,
                           const QString& timeColumn)
{
    // Tare, gross and net are always summed. The amount field, whatever the layout calls it, is
    // added fourth and shown as 金额; shownSums stays index-aligned with summed.
    QStringList summed{u"皮重"_s, u"毛重"_s, u"净重"_s};
    QStringList shownSums = summed;
    if (amount) {
        summed.append(*amount);
        shownSums.append(u"金额"_s);
    }
    const QStringList values = innerNames(u"值"_s, fields.size(), dialect);
    const QStringList keys = innerNames(u"键"_s, fields.size(), dialect);
    const QStringList sums = innerNames(u"和"_s, summed.size(), dialect);
    const QString count = dialect.quote(inner(u"车数"_s));
    const QStringList groupSums = innerNames(u"总和"_s, summed.size(), dialect);
    const QString groupCount = dialect.quote(inner(u"总数"_s));
    // A truck still waiting for its second weighing has no net yet: its first pass would stand in the
    // tare sum beside no net. Only completed records are summed.
    const QString range = u" FROM weight WHERE (%1 BETWEEN ? AND ?) AND NOT (%2)"_s.arg(
        dialect.quote(timeColumn), PendingRecord::Condition);

    // Each spelling of a group (SX100, sx100) with its sums ...
    QStringList spelling;
    // Each field is selected twice, as its raw value and as a lower-cased text key. The inner
    // GROUP BY uses the raw field, so SX100 and sx100 stay separate rows at this level.
    for (int i = 0; i < fields.size(); ++i) {
        const QString field = dialect.quote(fields[i]);
        spelling.append(field + u" AS "_s + values[i]);
        spelling.append(u"lower(CAST(%1 AS TEXT)) AS %2"_s.arg(field, keys[i]));
    }
    QStringList fieldList;
    for (const QString& field : fields)
        fieldList.append(dialect.quote(field));
    for (int i = 0; i < summed.size(); ++i)
        spelling.append(u"sum(%1) AS %2"_s.arg(dialect.quote(summed[i]), sums[i]));
    spelling.append(u"count(*) AS "_s + count);
    const QString spellings =
        u"SELECT "_s + spelling.join(u',') + range + u" GROUP BY "_s + fieldList.join(u',');

    // ... then the group's sums over all its spellings on the row of its most frequent spelling.
    const QString window = u" OVER (PARTITION BY "_s + keys.join(u',');
    // The windows partition by the lower-cased keys, so every spelling row carries the sums and
    // count of its whole case-insensitive group.
    QStringList ranked = values + keys;
    for (int i = 0; i < sums.size(); ++i)
        ranked.append(u"sum(%1)%2) AS %3"_s.arg(sums[i], window, groupSums[i]));
    ranked.append(u"CAST(sum(%1)%2) AS BIGINT) AS %3"_s.arg(count, window, groupCount));
    // Ranking by count descending, then by the values, picks the spelling to show. For example,
    // SX100 with 3 records and sx100 with 5 gives sx100 the rank 1, and that row carries the sums
    // over all 8 records.
    ranked.append(u"row_number()"_s + window + u" ORDER BY "_s + count + u" DESC,"_s + values.join(u',') +
                  u") AS "_s + dialect.quote(inner(u"序"_s)));
    const QString rankedSql = u"SELECT "_s + ranked.join(u',') + u" FROM ("_s + spellings + u") AS 拼写"_s;

    QStringList groupColumns = values;
    // The total row has NULL in each grouping column. Its sums come straight from weight over the
    // same range and are rounded once, not added up from the rounded group sums.
    QStringList totalColumns(fields.size(), u"NULL"_s);
    for (int i = 0; i < summed.size(); ++i) {
        groupColumns.append(dialect.roundSum(groupSums[i], 2) + u" AS "_s + sums[i]);
        totalColumns.append(dialect.roundSum(dialect.quote(summed[i]), 2));
    }
    // After the filter on rank 1 there is one row per group, so max only satisfies the GROUP BY.
    groupColumns.append(u"max(%1) AS %2"_s.arg(groupCount, count));
    totalColumns.append(u"count(*)"_s);
    // Group rows get 0 in TotalKey and the total row gets 1, which the outer ORDER BY puts first.
    const QString groups = u"SELECT 0 AS "_s + dialect.quote(TotalKey) + u',' + groupColumns.join(u',') +
                           u" FROM ("_s + rankedSql + u") AS 排名 WHERE "_s + dialect.quote(inner(u"序"_s)) +
                           u" = 1 GROUP BY "_s + values.join(u',') + u',' + keys.join(u',');
    const QString total = u"SELECT 1,"_s + totalColumns.join(u',') + range;

    QStringList results;
    for (int i = 0; i < fields.size(); ++i)
        results.append(values[i] + u" AS "_s + dialect.quote(fields[i]));
    for (int i = 0; i < summed.size(); ++i)
        results.append(sums[i] + u" AS "_s + dialect.quote(shownSums[i]));
    results.append(count + u" AS "_s + dialect.quote(u"车数"_s));
    // Sorting on TotalKey first keeps the total last; the grouping values follow, with the last
    // one passed as true to orderTerm.
    QStringList order{dialect.quote(TotalKey)};
    for (int i = 0; i < values.size(); ++i)
        order.append(dialect.orderTerm(values[i], i == values.size() - 1));

    const QString sql = u"SELECT "_s + results.join(u',') + u" FROM ("_s + groups + u" UNION ALL "_s + total +
                        u") AS 汇总 ORDER BY "_s + order.join(u',');
    const QString fromText = Dialect::dateTimeText(from);
    const QString toText = Dialect::dateTimeText(to);
    // Four values: from and to for the range of the spellings select, then from and to again for
    // the total select.
    return {sql, {fromText, toText, fromText, toText}};
}

SummaryResult run(const QSqlDatabase& db, const SummaryStatement& statement)
{
    QSqlQuery query = Sql::exec(db, statement.sql, statement.values);
    SummaryResult result;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        result.columns.append(record.fieldName(i));
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < record.count(); ++i)
            row.append(query.value(i));
        result.rows.append(row);
    }
    // The total row's first column, which is a grouping field holding NULL, is overwritten with
    // the label. When the range has no records, the only row is the total.
    if (!result.rows.isEmpty() && !result.rows.last().isEmpty())
        result.rows.last()[0] = TotalLabel;
    return result;
}

QList<QStringList> cells(const SummaryResult& result)
{
    QList<QStringList> rows{result.columns};
    for (const QVariantList& values : result.rows) {
        QStringList texts;
        for (const QVariant& value : values)
            texts.append(value.isNull() ? QString() : value.toString());
        rows.append(texts);
    }
    return rows;
}

QList<ChartBar> chartBars(const SummaryResult& result, int readable)
{
    // lastIndexOf picks the sum column even when a grouping field has the same name, since
    // grouping columns come before the sums.
    const qsizetype net = result.columns.lastIndexOf(u"净重"_s);
    const qsizetype amount = result.columns.lastIndexOf(u"金额"_s);
    // 皮重 is the first sum column, so its index equals the number of grouping columns.
    const qsizetype groupingColumns = result.columns.lastIndexOf(u"皮重"_s);
    // Fewer than two rows means there is at most the total row, so there are no bars.
    if (net < 0 || groupingColumns < 0 || result.rows.size() < 2)
        return {};
    QList<ChartBar> bars;
    // r + 1 < size stops before the last row, which is the total.
    for (qsizetype r = 0; r + 1 < result.rows.size(); ++r) {
        const QVariantList& row = result.rows[r];
        QStringList parts;
        for (qsizetype i = 0; i < groupingColumns; ++i) {
            const QString text = row[i].toString().trimmed();
            parts.append(text.isEmpty() ? u"（空）"_s : text);
        }
        bars.append({parts.join(u'/'), row[net].toDouble(), amount >= 0 ? row[amount].toDouble() : 0.0});
    }
    if (readable < 2 || bars.size() <= readable)
        return bars;
    QList<qsizetype> order(bars.size());
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps the result order among equal nets. With readable 12 and 20 groups, the 11
    // largest keep their original order and the other 9 add up to 其他.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return bars[a].net > bars[b].net; });
    QList<bool> kept(bars.size(), false);
    for (int i = 0; i < readable - 1; ++i)
        kept[order[i]] = true;
    QList<ChartBar> shown;
    ChartBar rest{u"其他"_s};
    for (qsizetype i = 0; i < bars.size(); ++i) {
        if (kept[i]) {
            shown.append(bars[i]);
        } else {
            rest.net += bars[i].net;
            rest.amount += bars[i].amount;
        }
    }
    shown.append(rest);
    return shown;
}

QList<QVariantList> values(const SummaryResult& result)
{
    QList<QVariantList> rows{QVariantList(result.columns.begin(), result.columns.end())};
    for (const QVariantList& row : result.rows) {
        QVariantList cells;
        for (const QVariant& value : row)
            cells.append(value.isNull() ? QVariant() : numberOrText(value));
        rows.append(cells);
    }
    return rows;
}

QString exportToWorkbook(Spreadsheet& spreadsheet, const QString& path, const SummaryResult& result)
{
    const std::unique_ptr<Workbook> workbook = spreadsheet.open(path);
    if (workbook->sheetCount() < 2)
        throw SpreadsheetError(
            u"工作簿%1中没有第二个工作表（打印格式），无法打印汇总"_s.arg(QDir::toNativeSeparators(path)));
    workbook->writeCells(1, 1, 1, values(result), 10);
    workbook->save();
    const QFileInfo file(path);
    // The file name of the PDF drops only the last suffix, so "C:/票/report.xlsx" gives
    // "C:/票/report_汇总.pdf".
    return workbook->printSheet(2, file.absoluteDir().filePath(file.completeBaseName() + u"_汇总.pdf"_s));
}

} // namespace Summary
