#include "core/jobs/VerifyCommand.h"

#include "core/data/DataModule.h"
#include "core/jobs/CommandJob.h"
#include "core/journal/JournalCheck.h"
#include "core/journal/TicketSeal.h"

#include <QDateTime>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace VerifyCommand {

namespace {

QString checkedTime(const QString& text, const QString& option)
{
    if (text.isEmpty())
        return {};
    const QDateTime time = QDateTime::fromString(text.trimmed(), u"yyyy-MM-dd HH:mm:ss"_s);
    if (!time.isValid())
        throw CommandJob::Refusal{CommandJob::WrongArgument,
                                  u"%1 的时间“%2”不是 yyyy-MM-dd HH:mm:ss"_s.arg(option, text)};
    return text.trimmed();
}

} // namespace

int verify(const QString& folder, const QString& from, const QString& to, QTextStream& out, QTextStream& err)
{
    return CommandJob::run(
        [&] {
            const JournalCheck::Range range{checkedTime(from, u"--from"_s), checkedTime(to, u"--to"_s)};
            DataModule dm(folder);
            CommandJob::openFolder(dm, folder);
            const JournalReport report = JournalCheck::verify(dm.weightdatabase(), dm.dialect(), range);
            for (const QString& note : report.notes)
                out << note << Qt::endl;
            for (const JournalFinding& finding : report.findings)
                out << finding.text << Qt::endl;
            out << report.summary() << Qt::endl;
            return report.clean() ? 0 : 1;
        },
        err);
}

int verifyTicket(const QString& folder, const QString& text, QTextStream& out, QTextStream& err)
{
    return CommandJob::run(
        [&] {
            DataModule dm(folder);
            CommandJob::openFolder(dm, folder);
            const TicketSeal::Check check = TicketSeal::verify(dm.weightdatabase(), text);
            for (const QString& line : check.lines)
                out << line << Qt::endl;
            out << (check.valid ? u"磅单有效"_s : u"磅单无效"_s) << Qt::endl;
            return check.valid ? 0 : 1;
        },
        err);
}

} // namespace VerifyCommand
