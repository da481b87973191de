#pragma once

#include "core/data/RecordLayout.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <variant>

class Dialect;
class Spreadsheet;

/** The result of a summary: column names and rows, the grand-total row last. */
struct SummaryResult
{
    QStringList columns;
    QList<QVariantList> rows;
};

/** A summary statement with its bound values. */
struct SummaryStatement
{
    QString sql;
    QVariantList values;
};

/**
 * Group totals of the weighing records of a gross-time range: per value of one field or per combination
 * of fields, the summed tare, gross and net weight (and amount), each rounded to two decimals, and the
 * number of records, followed by the grand total over the range.
 */
namespace Summary {

inline const QString WindowCaption = QStringLiteral("汇总与打印");
/** The label of the total row, in its first column. */
inline const QString TotalLabel = QStringLiteral("合计");

/**
 * The grouping choices of the summary window in order: the visible layout fields that are not weights,
 * the record number or the amount, then the saved combinations of `TotalTab` in 编号 order.
 */
QStringList groupingChoices(const QList<StructureRow>& layout, const QStringList& combinations);
/** The saved combination texts of `TotalTab` in 编号 order; throws DbError. */
QStringList combinations(const QSqlDatabase& db);
/**
 * Saves a combination text in `TotalTab` under the next free number (0 for the first), as it is: the
 * text is checked when it is used. Another station adding one at the same time waits and takes the
 * number after. Throws DbError.
 */
void addCombination(const QSqlDatabase& db, const Dialect& dialect, const QString& grouping);
/** The layout field summed as the amount: the first visible field whose name begins with 金额. */
std::optional<QString> amountField(const QList<StructureRow>& layout);

/**
 * The field names of a grouping text ("发货方,品名"), checked against the columns of `weight`:
 * a blank name (an empty text, a doubled or trailing comma) or a name that is not a column gives the
 * message to show instead. Names match the columns without regard to letter case and come back as the
 * columns spell them.
 */
std::variant<QStringList, QString> groupingFields(const QString& grouping, const QStringList& columns);

/** The time column whose range a summary covers, unless another is given. */
inline const QString GrossTimeColumn = QStringLiteral("毛重时间");

/**
 * The statement for checked fields: group rows ordered by the fields (the last one descending), then
 * the total row, whose grouping columns are empty. Group texts match without regard to letter case; a
 * group shows its most frequent spelling. The range is of `timeColumn`, a date-time column of `weight`;
 * only completed records count (a pending one has no net yet).
 */
SummaryStatement statement(const QStringList& fields, const std::optional<QString>& amount,
                           const QDateTime& from, const QDateTime& to, const Dialect& dialect,
                           const QString& timeColumn = GrossTimeColumn);

/** Runs the statement and labels the total row (its first column) 合计; throws DbError. */
SummaryResult run(const QSqlDatabase& db, const SummaryStatement& statement);

/** The cells of a result: row 1 the column names, then one row per result row, nulls empty. */
QList<QStringList> cells(const SummaryResult& result);

/** One bar of the summary chart. */
struct ChartBar
{
    QString label;
    double net = 0;
    double amount = 0;
};

/**
 * The bars of the summary chart, the total row left out: one per group, labelled by its grouping values
 * joined by "/", an empty value named "（空）". Past `readable` groups, the largest `readable - 1` by net
 * weight in the result's order and one "其他" adding up the rest.
 */
QList<ChartBar> chartBars(const SummaryResult& result, int readable = 12);

/** The cells of a result for a workbook: row 1 the column names, then the rows; numbers stay numbers. */
QList<QVariantList> values(const SummaryResult& result);

/**
 * Writes the result into the first worksheet of an existing workbook from cell A1 on (font size 10;
 * other cells stay), saves it in its own format and prints its second worksheet; without a printer the
 * sheet goes to a PDF file beside the workbook. A workbook with fewer than two worksheets is refused
 * before anything is written. The workbook is closed and its application quit before this returns or
 * throws SpreadsheetError. Returns where the sheet was printed.
 */
QString exportToWorkbook(Spreadsheet& spreadsheet, const QString& path, const SummaryResult& result);

} // namespace Summary
