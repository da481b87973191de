/*
 * Opens a program folder in a fixed order. The data module's databases open first, with one shared
 * schema, and then the journal, whose entry hook passes each appended entry to the push queue and
 * the record notices. openOrExplain turns a failed open into one line for the user. openedModule
 * builds a separate module and throws that line. If the journal throws AppError, the module is
 * closed again and CannotOpen is returned.
 */
#include "core/site/Site.h"

#include "core/journal/Journal.h"
#include "core/platform/AppError.h"
#include "core/push/PushQueue.h"
#include "core/site/Schema.h"
#include "core/weighing/RecordNotices.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace Site {

namespace {

void openJournal(DataModule& dm, DataModule::OpenMode mode)
{
    auto journal =
        std::make_shared<Journal>(dm.ProgramFolder(), Journal::stationName(dm.iniPath()), dm.dialect());
    // A read-only open signs nothing: the journal stays without its key and writes nothing.
    if (mode == DataModule::OpenMode::ReadOnly) {
        dm.attachJournal(std::move(journal));
        return;
    }
    journal->open(dm.weightdatabase());
    // The hook keeps a reference to dm, so it may only run while dm is alive.
    journal->setEntryHook([&dm](const QSqlDatabase& db, const JournalEntry& entry) {
        PushQueue::journalEntry(dm, db, entry);
        RecordNotices::announce(db, dm.dialect(), entry);
    });
    dm.attachJournal(std::move(journal));
}

} // namespace

DataModule::OpenResult open(DataModule& dm, DataModule::OpenMode mode)
{
    // Built once and shared by every open in the process.
    static const Schema schema;
    const DataModule::OpenResult opened = dm.open(schema, mode);
    if (opened != DataModule::OpenResult::Ok)
        return opened;
    try {
        openJournal(dm, mode);
    } catch (const AppError& e) {
        // Closes what dm.open opened and records the journal's text, so lastOpenError() explains
        // the CannotOpen returned here.
        dm.closeAfterFailure(e.text());
        return DataModule::OpenResult::CannotOpen;
    }
    return opened;
}

QString openOrExplain(DataModule& dm, const QString& folder, DataModule::OpenMode mode)
{
    const DataModule::OpenResult opened = open(dm, mode);
    if (opened == DataModule::OpenResult::Ok)
        return {};
    // MissingFile has its fixed message; any other failure uses the reason dm recorded.
    const QString cause =
        opened == DataModule::OpenResult::MissingFile ? DataModule::MissingFileMessage : dm.lastOpenError();
    return u"无法打开程序目录 %1：%2"_s.arg(QDir::toNativeSeparators(folder), cause);
}

std::unique_ptr<DataModule> openedModule(const QString& folder)
{
    // A fresh module on each call, opened here on the calling thread rather than shared with the
    // first opener.
    auto dm = std::make_unique<DataModule>(folder);
    if (const QString problem = openOrExplain(*dm, folder); !problem.isEmpty())
        throw AppError(problem);
    return dm;
}

} // namespace Site
