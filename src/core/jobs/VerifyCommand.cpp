/*
 * Runs the journal checks from the command line. `verify` validates the optional time bounds and
 * key fingerprint, opens the folder read-only, and prints JournalCheck's notes, findings and
 * summary. `verifyTicket` checks a ticket's sealed text against the database and the trust anchor
 * for the key. Both return 0 only when the check holds, and 1 otherwise.
 */
#include "core/jobs/VerifyCommand.h"

#include "core/data/DataModule.h"
#include "core/jobs/CommandJob.h"
#include "core/journal/JournalCheck.h"
#include "core/journal/JournalTrust.h"
#include "core/journal/SiteKey.h"
#include "core/journal/TicketSeal.h"

#include <QDateTime>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace VerifyCommand {

namespace {

// An empty option means no bound and yields an empty string. A given time must parse in the fixed
// format, or it refuses with exit 2. The trimmed text, not the parsed time, is passed on.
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

void checkedKey(const QString& key)
{
    // An empty key is accepted because it means no key was given. A non-empty one must normalise
    // to a fingerprint.
    if (!key.isEmpty() && SiteKey::normalisedFingerprint(key).isEmpty())
        throw CommandJob::Refusal{CommandJob::WrongArgument,
                                  u"--key 的“%1”不是密钥指纹（16 位十六进制数）"_s.arg(key)};
}

} // namespace

int verify(const QString& folder, const QString& from, const QString& to, const QString& key,
           QTextStream& out, QTextStream& err)
{
    return CommandJob::run(
        [&] {
            // Both arguments are checked before the folder is opened, so a wrong argument exits
            // with 2 without touching the database.
            const JournalCheck::Range range{checkedTime(from, u"--from"_s), checkedTime(to, u"--to"_s)};
            checkedKey(key);
            DataModule dm(folder);
            CommandJob::openFolder(dm, folder, DataModule::OpenMode::ReadOnly);
            const JournalReport report =
                JournalCheck::verify(dm.weightdatabase(), dm.dialect(), {dm.ProgramFolder(), key, range});
            for (const QString& note : report.notes)
                out << note << Qt::endl;
            for (const JournalFinding& finding : report.findings)
                out << finding.text << Qt::endl;
            out << report.summary() << Qt::endl;
            // Any finding makes the exit code 1, even though the check itself ran.
            return report.clean() ? 0 : 1;
        },
        err);
}

int verifyTicket(const QString& folder, const QString& text, const QString& key, QTextStream& out,
                 QTextStream& err)
{
    return CommandJob::run(
        [&] {
            checkedKey(key);
            DataModule dm(folder);
            CommandJob::openFolder(dm, folder, DataModule::OpenMode::ReadOnly);
            // The ticket is checked against the trust anchor for the folder and the optional key.
            const TicketSeal::Check check = TicketSeal::verify(
                dm.weightdatabase(), JournalTrust::anchorOf(dm.ProgramFolder(), key), text);
            for (const QString& line : check.lines)
                out << line << Qt::endl;
            out << (check.valid ? u"磅单有效"_s : u"磅单无效"_s) << Qt::endl;
            return check.valid ? 0 : 1;
        },
        err);
}

} // namespace VerifyCommand
