/*
 * Implements --export. Validation comes before the folder is opened: the format is checked from
 * the output extension, then the times, the time column and the field conditions are parsed. A
 * wrong argument therefore exits with 2 without touching any database. The folder is then opened,
 * the query is built against the columns the record table actually has in that database's dialect,
 * and the matching records are written. Errors are thrown as Refusal and turned into a message and
 * an exit code by CommandJob::run.
 */
#include "core/jobs/ExportCommand.h"

#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/jobs/CommandJob.h"
#include "core/records/RecordExport.h"
#include "core/records/RecordQuery.h"

#include <QDir>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace {

using CommandJob::Failed;
using CommandJob::Refusal;
using CommandJob::WrongArgument;

QueryConditions conditionsOf(const ExportCommandArguments& args)
{
    QueryConditions conditions;
    // Both times are parsed before either is checked, so the message shows both values as typed.
    conditions.from = RecordQuery::parseTime(args.from);
    conditions.to = RecordQuery::parseTime(args.to);
    if (!conditions.from.isValid() || !conditions.to.isValid())
        throw Refusal{WrongArgument, u"时间格式不正确，应为 yyyy-MM-dd HH:mm:ss：--from “%1” --to “%2”"_s.arg(
                                         args.from, args.to)};
    // Only these two column names are accepted; anything else is a wrong argument.
    if (args.timeColumn != u"皮重时间"_s && args.timeColumn != u"毛重时间"_s)
        throw Refusal{WrongArgument, u"--time 只能是 皮重时间 或 毛重时间：“%1”"_s.arg(args.timeColumn)};
    conditions.timeColumn = args.timeColumn;
    conditions.anyField = args.anyField;
    for (const QString& field : args.fields) {
        const qsizetype equals = field.indexOf(u'=');
        // Rejects both a missing '=' (-1) and an empty name (0). Example: "车号=A,B" gives the name
        // "车号" and the text "A,B"; the name is trimmed but the values are not.
        if (equals <= 0)
            throw Refusal{WrongArgument, u"--field 应写成 字段名=值1,值2：“%1”"_s.arg(field)};
        conditions.fields.append({field.left(equals).trimmed(), field.mid(equals + 1)});
    }
    return conditions;
}

int run(const ExportCommandArguments& args, QTextStream& out)
{
    const std::optional<ExportFormat> format = RecordExport::formatOfPath(args.out);
    if (!format)
        throw Refusal{WrongArgument,
                      u"不能识别的导出格式（应为 .xlsx .csv .htm .rtf .txt）：%1"_s.arg(args.out)};
    const QueryConditions conditions = conditionsOf(args);

    DataModule dm(args.folder);
    CommandJob::openFolder(dm, args.folder);
    const QSqlDatabase db = dm.weightdatabase();
    RecordStatement statement;
    try {
        statement =
            RecordQuery::build(conditions, dm.dialect().columns(db, RecordQuery::Table), dm.dialect());
    } catch (const AppError& e) {
        throw Refusal{WrongArgument, e.text()};
    }
    const std::optional<qint64> count = RecordExport::writeQuery(db, statement, *format, args.out);
    // A missing count is printed as 0.
    out << count.value_or(0) << Qt::endl;
    return 0;
}

} // namespace

int runExportCommand(const ExportCommandArguments& args, QTextStream& out, QTextStream& err)
{
    return CommandJob::run([&] { return run(args, out); }, err);
}
