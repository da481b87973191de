/*
 * Builds and lays out the query window's record report. prepare reads a statement's records and
 * passes them to ofRows, which adds the template path, totals over exactly those rows, and a
 * variable lookup; layOut then loads the template into a Report with these rows and variables.
 * firstTitle picks the first title from the settings file.
 */
#include "core/records/RecordReport.h"

#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/records/RecordQuery.h"
#include "core/reports/Report.h"
#include "core/reports/Tickets.h"

using namespace Qt::Literals::StringLiterals;

RecordReport RecordReport::prepare(const DataModule& dm, const RecordStatement& records,
                                   const QString& title1, const QString& title2)
{
    QList<QSqlRecord> rows;
    QSqlQuery query = Sql::exec(dm.weightdatabase(), records.select(), records.values);
    while (query.next())
        rows.append(query.record());
    // finish releases the query's result set before the rows are handed on.
    query.finish();
    return ofRows(dm, std::move(rows), title1, title2);
}

RecordReport RecordReport::ofRows(const DataModule& dm, QList<QSqlRecord> rows, const QString& title1,
                                  const QString& title2)
{
    RecordReport report;
    report.templateFile = Tickets::templatePath(dm.ProgramFolder(), Tickets::RecordReport);
    report.rows = std::move(rows);
    // The footer adds up the rows the report prints, whatever the panes showed before.
    QueryTotals totals;
    for (const QSqlRecord& row : report.rows) {
        totals.tare += row.value(u"皮重"_s).toDouble();
        totals.gross += row.value(u"毛重"_s).toDouble();
        totals.net += row.value(u"净重"_s).toDouble();
    }
    // The count is the number of rows read, so it stays correct even where a weight column is
    // empty.
    totals.count = report.rows.size();
    const ReportVariables own = Report::recordReportVariables(
        title1, title2, totals.tareLine(), totals.grossLine(), totals.netLine(), totals.countLine());
    // A report template may carry the site's title ([Caption]) and the unit as the tickets do.
    const ReportVariables site = Tickets::variables(dm);
    // The report's own variables are checked first, and the site's only when they hold no such
    // name; both are captured by value, so the lookup outlives this call.
    report.variables = [own, site](const QString& name) {
        const std::optional<QVariant> value = own(name);
        return value ? value : site(name);
    };
    return report;
}

PreparedReport RecordReport::layOut(const QDateTime& now) const
{
    Report report;
    report.load(templateFile);
    report.setRows(rows);
    report.setVariables(variables);
    report.setNow(now);
    return report.prepare();
}

QString RecordReport::firstTitle(const QString& iniPath)
{
    const IniFile ini(iniPath);
    const QString title = ini.read(Option::ReportTitle1);
    const QString site = ini.read(Option::SiteName).trimmed();
    // A first title that is set but left as the shipped default gives way to a non-blank site
    // name; an explicitly chosen title is always kept.
    return title == Option::ReportTitle1.def && !site.isEmpty() ? site : title;
}
