/*
 * Writes the summary window's result for a time range to a file. It first checks the arguments
 * that need no folder: the output type, the grouping and the time column and bounds. It then opens
 * the folder, validates the grouping against the weight table's columns, and runs the summary
 * statement. The result goes either through writePdf as an HTML table printed to A4 landscape, or
 * through writeTable to RecordExport as CSV or a workbook. Refusals thrown anywhere are turned
 * into exit codes by CommandJob::run.
 */
#include "core/jobs/SummaryCommand.h"

#include "core/data/AtomicFile.h"
#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/Errors.h"
#include "core/data/FigureText.h"
#include "core/data/IniFile.h"
#include "core/jobs/CommandJob.h"
#include "core/records/RecordExport.h"
#include "core/records/RecordQuery.h"
#include "core/records/Summary.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace {

using CommandJob::Failed;
using CommandJob::Refusal;
using CommandJob::WrongArgument;

enum class Output { Workbook, Csv, Pdf };

// The suffix is lowercased, so REPORT.PDF counts as a PDF. Any other suffix refuses with exit 2
// before the folder is touched.
Output outputOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"xlsx"_s)
        return Output::Workbook;
    if (suffix == u"csv"_s)
        return Output::Csv;
    if (suffix == u"pdf"_s)
        return Output::Pdf;
    throw Refusal{WrongArgument, u"不能识别的汇总文件格式（应为 .xlsx .csv .pdf）：%1"_s.arg(path)};
}

// A bad time refuses with Failed (exit 1), not WrongArgument, as the header states.
QDateTime timeOf(const QString& text)
{
    const QDateTime time = RecordQuery::parseTime(text);
    if (!time.isValid())
        throw Refusal{Failed, u"时间格式不正确，应为 yyyy-MM-dd HH:mm:ss：“%1”"_s.arg(text)};
    return time;
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Each site name, caption, column name and value is HTML-escaped, so a `<` or `&` in the data
// cannot break the table markup. Values are shown through Figures::gridValue, as the grid shows
// them.
QString pageHtml(const SummaryResult& result, const QString& site, const QString& period)
{
    QString html = u"<h2 align=\"center\">%1</h2><p align=\"center\">%2</p><p align=\"center\">%3</p>"_s.arg(
        escaped(site), escaped(Summary::WindowCaption), escaped(period));
    html += u"<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>"_s;
    for (const QString& column : result.columns)
        html += u"<th>%1</th>"_s.arg(escaped(column));
    html += u"</tr>"_s;
    for (const QVariantList& row : result.rows) {
        html += u"<tr>"_s;
        for (const QVariant& value : row)
            html += u"<td align=\"center\">%1</td>"_s.arg(escaped(Figures::gridValue(value).toString()));
        html += u"</tr>"_s;
    }
    return html + u"</table>"_s;
}

void writePdf(const QString& path, const QString& html)
{
    // The page is drawn into a checked file that takes the name only when every byte is written.
    AtomicFile file(path);
    if (!file.open())
        throw FileError(u"无法写入文件%1：%2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    {
        // The writer lives in this block so it is destroyed, finishing the PDF, before the file is
        // committed.
        QPdfWriter writer(&file.device());
        writer.setTitle(Summary::WindowCaption);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        QTextDocument document;
        document.setHtml(html);
        document.print(&writer);
    }
    if (const std::optional<QString> problem = file.commit())
        throw FileError(u"无法写入文件%1：%2"_s.arg(QDir::toNativeSeparators(path), *problem));
}

// The row source hands out one result row per call and returns false after the last. `next` is
// captured by reference, so each call advances it.
void writeTable(const QString& path, Output output, const SummaryResult& result)
{
    qsizetype next = 0;
    const RecordExport::RowSource rows = [&](QVariantList& row) {
        if (next >= result.rows.size())
            return false;
        row = result.rows[next++];
        // A text file shows figures as the grid does; a workbook keeps them numbers.
        if (output == Output::Csv)
            for (QVariant& value : row)
                value = Figures::gridValue(value);
        return true;
    };
    RecordExport::write(output == Output::Csv ? ExportFormat::Csv : ExportFormat::Excel, path, result.columns,
                        rows);
}

// Arguments that need no database are checked first. A wrong extension or a missing grouping
// therefore refuses before the folder is opened.
int run(const SummaryCommandArguments& args, QTextStream& out)
{
    const Output output = outputOf(args.out);
    if (args.grouping.trimmed().isEmpty())
        throw Refusal{WrongArgument, u"--summary 需要 --group 字段名[,字段名…]"_s};
    if (args.timeColumn != u"皮重时间"_s && args.timeColumn != u"毛重时间"_s)
        throw Refusal{WrongArgument, u"--time 只能是 皮重时间 或 毛重时间：“%1”"_s.arg(args.timeColumn)};
    const QDateTime from = timeOf(args.from);
    const QDateTime to = timeOf(args.to);

    DataModule dm(args.folder);
    CommandJob::openFolder(dm, args.folder);
    const QSqlDatabase db = dm.weightdatabase();
    QStringList columns;
    for (const ColumnInfo& column : dm.dialect().columns(db, u"weight"_s))
        columns.append(column.name);
    // Either a problem message, such as an unknown column, or the list of fields. The problem
    // refuses with exit 1.
    const auto fields = Summary::groupingFields(args.grouping, columns);
    if (const QString* problem = std::get_if<QString>(&fields))
        throw Refusal{Failed, *problem};
    const std::optional<QString> amount = Summary::amountField(RecordLayout::read(db));
    const SummaryResult result =
        Summary::run(db, Summary::statement(std::get<QStringList>(fields), amount, from, to, dm.dialect(),
                                            args.timeColumn));

    if (output == Output::Pdf) {
        const QString site = IniFile(dm.iniPath()).readString(u"Application"_s, u"单位名称"_s, QString());
        const QString period = Dialect::dateTimeText(from) + u" 至 "_s + Dialect::dateTimeText(to);
        writePdf(args.out, pageHtml(result, site, period));
    } else {
        writeTable(args.out, output, result);
    }
    // The total row is last, so the number of groups is one less than the number of rows. Example:
    // three groups and the total make 4 rows, and 3 is printed.
    out << result.rows.size() - 1 << Qt::endl;
    return 0;
}

} // namespace

// CommandJob::run turns a thrown Refusal or error into the message on `err` and the exit code.
int runSummaryCommand(const SummaryCommandArguments& args, QTextStream& out, QTextStream& err)
{
    return CommandJob::run([&] { return run(args, out); }, err);
}
