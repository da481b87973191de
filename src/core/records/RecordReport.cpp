#include "core/records/RecordReport.h"

#include "core/data/DataModule.h"
#include "core/data/Sql.h"
#include "core/records/RecordQuery.h"
#include "core/reports/Report.h"
#include "core/reports/Tickets.h"

RecordReport RecordReport::prepare(const DataModule& dm, const RecordStatement& records,
                                   const QString& title1, const QString& title2,
                                   const QStringList& totalLines)
{
    RecordReport report;
    report.templateFile = Tickets::templatePath(dm.ProgramFolder(), Tickets::RecordReport);
    QSqlQuery rows = Sql::exec(dm.weightdatabase(), records.select(), records.values);
    while (rows.next())
        report.rows.append(rows.record());
    rows.finish();
    report.variables = Report::recordReportVariables(title1, title2, totalLines.value(0), totalLines.value(1),
                                                     totalLines.value(2), totalLines.value(3));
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
