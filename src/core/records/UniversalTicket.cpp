/*
 * Prints a weighing record through a spreadsheet workbook and chooses between that printer and the
 * quick one. UniversalTicketPrinter writes weight's column names into row 1 and the record's
 * values into row 2 of the held ticket workbook, then prints sheet 2, with a PDF under 磅单输出 as the
 * fallback. TicketKindPrinter reads the PrintQuick option on each call, so a changed setting
 * applies from the next print. openWorkbook loads the workbook and gives it to the Spreadsheet to
 * hold; design releases it before the file is opened for editing.
 */
#include "core/records/UniversalTicket.h"

#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/data/RecordReader.h"
#include "core/data/Settings.h"
#include "core/platform/AppContext.h"
#include "core/platform/Prompter.h"
#include "core/platform/Spreadsheet.h"
#include "core/platform/SystemShell.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString OutputFolder = u"磅单输出"_s;

QString cellText(const QVariant& value, ColumnKind kind)
{
    if (value.isNull())
        return {};
    // Numbers always get two decimals, so 12.5 becomes "12.50".
    if (kind == ColumnKind::Number)
        return QString::number(value.toDouble(), 'f', 2);
    if (kind == ColumnKind::DateTime) {
        const QDateTime time = Dialect::toDateTime(value);
        // A value that is not a valid date-time keeps its stored text.
        return time.isValid() ? Dialect::dateTimeText(time) : value.toString();
    }
    return value.toString();
}

QString pdfFileFor(const DataModule& dm, const QString& number)
{
    const QString base = u"%1/%2_%3_万能"_s.arg(dm.path(OutputFolder), number,
                                                QDateTime::currentDateTime().toString(u"yyyyMMdd_HHmmss"_s));
    QString file = base + u".pdf"_s;
    // A second ticket for the same record within the same second gets "_2", then "_3", and so on,
    // so no file is overwritten.
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = u"%1_%2.pdf"_s.arg(base).arg(n);
    return file;
}

} // namespace

UniversalTicketPrinter::UniversalTicketPrinter(DataModule& dm, Spreadsheet& spreadsheet)
    : m_dm(dm), m_spreadsheet(spreadsheet)
{}

TicketResult UniversalTicketPrinter::PrintTicket(const QString& recordNumber)
{
    const QString number = recordNumber.trimmed();
    if (number.isEmpty())
        return {false, {}, u"没有选择要打印的称重记录"_s};
    const QSqlDatabase db = m_dm.weightdatabase();
    const std::optional<QSqlRecord> record = RecordReader::byNumber(db, number);
    if (!record)
        return {false, {}, u"没有找到编号为%1的称重记录"_s.arg(number)};

    // At start-up the workbook opens in the background; a ticket printed meanwhile waits for it.
    Workbook* workbook = m_spreadsheet.awaitTicketWorkbook();
    if (!workbook)
        return {false, {}, NotOpenProblem};
    QStringList names;
    QStringList values;
    // Columns are read from the live table, so every column of weight is written, in the table's
    // order.
    const QList<ColumnInfo> columns = m_dm.dialect().columns(db, u"weight"_s);
    for (const ColumnInfo& column : columns) {
        names.append(column.name);
        values.append(cellText(record->value(column.name), column.kind));
    }
    try {
        workbook->writeCells(
            1, 1, 1, {QVariantList(names.begin(), names.end()), QVariantList(values.begin(), values.end())},
            0);
        return {true, workbook->printSheet(2, pdfFileFor(m_dm, number)), {}};
    } catch (const SpreadsheetError& e) {
        // Only SpreadsheetError is turned into a failed result; any other exception passes through
        // to the caller.
        return {false, {}, e.text()};
    }
}

TicketKindPrinter::TicketKindPrinter(const QString& iniPath, TicketPrinter& quick, TicketPrinter& universal)
    : m_iniPath(iniPath), m_quick(quick), m_universal(universal)
{}

TicketPrinter& TicketKindPrinter::printerInForce() const
{
    // The INI file is read on each call, not cached.
    return IniFile(m_iniPath).read(Option::PrintQuick) ? m_quick : m_universal;
}

TicketResult TicketKindPrinter::PrintTicket(const QString& recordNumber)
{
    return printerInForce().PrintTicket(recordNumber);
}

TicketResult TicketKindPrinter::ReprintTicket(const QString& recordNumber)
{
    return printerInForce().ReprintTicket(recordNumber);
}

namespace UniversalTicket {

void openWorkbook(AppContext& ctx, const StepRunner& run)
{
    const QString path = ctx.dm.path(UniversalTicketPrinter::WorkbookName);
    std::unique_ptr<Workbook> workbook;
    const auto open = [&] { workbook = ctx.spreadsheet.open(path); };
    try {
        // When a runner is given, it executes the open; otherwise the workbook opens directly. It
        // is handed over only after the open succeeded.
        run ? run(open) : open();
        ctx.spreadsheet.holdTicketWorkbook(std::move(workbook));
    } catch (const SpreadsheetError& e) {
        // An open the user cancelled ends silently; any other failure is shown.
        if (e.text() != Spreadsheet::CancelledText)
            ctx.prompter.information(openFailedMessage(e.text()), u"提示!"_s);
    }
}

void design(AppContext& ctx)
{
    ctx.dm.WriteLog(ctx.login.CurrentOperator, u"修改磅单"_s, QString());
    ctx.prompter.information(DesignMessage, u"提示"_s);
    // The held workbook is released first, so it is no longer held while the file is being edited.
    ctx.spreadsheet.releaseTicketWorkbook();
    // The program folder is not necessarily the working folder, so the workbook is named in full.
    if (!ctx.shell.open(ctx.dm.path(UniversalTicketPrinter::WorkbookName)))
        ctx.prompter.information(u"缺少zdy.xls电子表格文件，用户可以在"_s + ctx.dm.ProgramFolder() +
                                     u"目录下自己新建一个zdy.xls文件！"_s,
                                 u"提示"_s);
}

} // namespace UniversalTicket
