/*
 * Carries out the ticket designer's work on template files: mapping tree nodes to paths, setting
 * the default, checking names, copying, importing and previewing. copy and import both read
 * through readAll, which bounds what is read, and write through replaceWith, which goes via an
 * AtomicFile. import also requires Fr3File to parse the bytes before anything is written. preview
 * loads a template into a Report, fills it with the newest weighing record and prepares it with
 * the ticket variables and paper name.
 */
#include "core/records/TicketTemplates.h"

#include "core/data/AtomicFile.h"
#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/data/RecordReader.h"
#include "core/data/Settings.h"
#include "core/reports/Fr3File.h"
#include "core/reports/Report.h"
#include "core/reports/Tickets.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

std::optional<QString> TicketTemplates::fileOfNode(const DataModule& dm, const QString& nodeText)
{
    // CurrentTicket is checked before the catalogue, so it always resolves to the default ticket
    // path.
    if (nodeText == CurrentTicket)
        return Tickets::defaultTicketPath(dm);
    if (!Tickets::catalogueNames().contains(nodeText))
        return std::nullopt;
    return Tickets::templatePath(dm.ProgramFolder(), nodeText);
}

void TicketTemplates::setDefault(DataModule& dm, const QString& templateFile)
{
    IniFile(dm.iniPath()).write(Option::DefaultTicket(dm.ProgramFolder()), templateFile);
}

std::optional<QString> TicketTemplates::nameProblem(const QString& name)
{
    const QString trimmed = name.trimmed();
    static const QString forbidden = u"\\/:*?\"<>|"_s;
    if (trimmed.isEmpty())
        return u"磅单名称不能为空"_s;
    // The check runs on the trimmed name, so spaces around the name pass. Control characters below
    // 0x20 are refused as well as the listed ones.
    for (const QChar c : trimmed)
        if (forbidden.contains(c) || c.unicode() < 0x20)
            return u"磅单名称“%1”含有文件名中不能使用的字符 \\ / : * ? \" < > |"_s.arg(trimmed);
    if (trimmed == u"."_s || trimmed == u".."_s)
        return u"“%1”不能作为磅单名称"_s.arg(trimmed);
    return std::nullopt;
}

namespace {

/** Writes the bytes through a temporary file, so a failed copy leaves the old template whole. */
std::optional<QString> replaceWith(const QByteArray& bytes, const QString& target)
{
    AtomicFile file(target);
    if (!file.open())
        return u"无法写入磅单文件%1：%2"_s.arg(target, file.errorString());
    file.device().write(bytes);
    // Any failure while writing is reported by commit; until then the target keeps its old
    // contents.
    if (const std::optional<QString> problem = file.commit())
        return u"无法写入磅单文件%1：%2"_s.arg(target, *problem);
    return std::nullopt;
}

std::optional<QByteArray> readAll(const QString& source, QString& problem)
{
    const QFileInfo info(source);
    // A device never ends and a pipe may never answer: only a file of a template's size is read.
    if (info.exists() && !info.isFile()) {
        problem = u"磅单文件%1不是普通文件，不能读取"_s.arg(source);
        return std::nullopt;
    }
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = info.exists() ? u"无法读取磅单文件%1：%2"_s.arg(source, file.errorString())
                                : u"磅单文件%1不存在"_s.arg(source);
        return std::nullopt;
    }
    // One byte more than the limit is read, so an oversized file is recognised without reading it
    // all.
    QByteArray bytes = file.read(ReportLimits::FileBytes + 1);
    if (bytes.size() > ReportLimits::FileBytes) {
        // The limit is shown in whole megabytes, by integer division.
        problem = u"磅单文件%1太大（超过%2 MB），不能读取"_s.arg(source).arg(ReportLimits::FileBytes /
                                                                             (1024 * 1024));
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<QString> TicketTemplates::copy(const QString& source, const QString& target)
{
    QString problem;
    const std::optional<QByteArray> bytes = readAll(source, problem);
    if (!bytes)
        return problem;
    return replaceWith(*bytes, target);
}

std::optional<QString> TicketTemplates::import(const QString& chosen, const QString& target,
                                               QStringList* notes)
{
    QString problem;
    const std::optional<QByteArray> bytes = readAll(chosen, problem);
    if (!bytes)
        return problem;
    const Fr3File::Loaded loaded = Fr3File::parse(*bytes, chosen);
    // On a parse failure the target file is not touched.
    if (!loaded.report)
        return loaded.problem + u"，没有导入"_s;
    // notes is replaced rather than appended to, and only once the file has parsed.
    if (notes)
        *notes = loaded.limited;
    return replaceWith(*bytes, target);
}

PreparedReport TicketTemplates::preview(DataModule& dm, const QString& templateFile)
{
    Report report;
    report.load(templateFile);
    report.setBaseFolder(dm.ProgramFolder());
    // With no records in the database, the report gets no rows.
    if (const std::optional<QSqlRecord> newest = RecordReader::newest(dm.weightdatabase(), dm.dialect()))
        report.setRows({*newest});
    report.setVariables(Tickets::variables(dm));
    PreparedReport prepared = report.prepare();
    // The paper name is taken from the loaded layout's page.
    prepared.paperName = Tickets::customPaperName(dm, report.layout().page);
    return prepared;
}
