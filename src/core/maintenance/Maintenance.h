#pragma once

#include "core/data/DatabaseCopy.h"
#include "core/data/DatabaseSettings.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

class DataModule;
class QSqlDatabase;
class QTextStream;
class Journal;

/** Keeping the weighing database in shape: backup, clearing by period, initialising tables, compacting. */
namespace Maintenance {

/** The weighing database file; throws FileError when the weighing data is on a database server. */
QString weighingFile(const DataModule& dm);

/** What a backup copies, taken from the data module on its own thread and usable on any other. */
struct BackupSource
{
    /** The SQLite file; empty when the data is on a server. */
    QString file;
    DatabaseSettings server;
};
BackupSource backupSource(const DataModule& dm);
/**
 * The checked, consistent copy to `target`: SQLite's online backup of the file, or the server's own
 * dump. Progress is reported for files only.
 */
DatabaseCopy::Copied backup(const BackupSource& source, const QString& target,
                            const DatabaseCopy::Progress& progress = {});
/** The month's default backup file in `folder`: folder + "/" + yyyy-mm + ".mdb". */
QString monthlyBackupFile(const QString& folder, const QDate& today);

/** backup() of the data module's weighing database. */
DatabaseCopy::Copied backupWeighing(const DataModule& dm, const QString& target,
                                    const DatabaseCopy::Progress& progress = {});

/**
 * Deletes the records whose gross time lies in [from, to], to the second, each with its journal entry;
 * throws DbError.
 */
void clearRecords(DataModule& dm, const QDateTime& from, const QDateTime& to,
                  const QString& operatorName = {});
/**
 * The same on `db`, in slices within one transaction so that `progress` follows the share deleted (a
 * failure deletes nothing and journals nothing). Returns the number of records deleted.
 */
qint64 clearRecords(const QSqlDatabase& db, const Journal& journal, const QString& operatorName,
                    const QDateTime& from, const QDateTime& to, const DatabaseCopy::Progress& progress = {});

/** One table of the initialise window: its check box, the table and the progress after it. */
struct InitialiseStep
{
    QString checkBox;
    QString table;
    int progress;
};
const QList<InitialiseStep>& initialiseSteps();
/**
 * Empties the tables whose step is ticked (`ticked` in step order), in one transaction: a failure
 * leaves every table as it was. `progress` gets each step's figure, ticked or not.
 */
void initialise(DataModule& dm, const QList<bool>& ticked, const std::function<void(int)>& progress = {},
                const QString& operatorName = {});
/** The same on `db`; each record of an emptied weighing table gets its journal entry. */
void initialise(const QSqlDatabase& db, const Journal& journal, const QString& operatorName,
                const QList<bool>& ticked, const std::function<void(int)>& progress = {});

/** Name prefixes of the safety copies made before clearing and initialising. */
inline const QString ClearPrefix = QStringLiteral("Clear");
inline const QString InitialisePrefix = QStringLiteral("Init");

/**
 * The safety copy before a change the operator cannot undo: folder + "/" + prefix + yy_MM_dd_HH_mm_ss +
 * ".MDB" (a file copy, or the server's dump), never replacing a file: a second copy within the same
 * second takes "_2" and so on. The folder is made when missing. Usable from any thread.
 */
DatabaseCopy::Copied safetyCopy(const BackupSource& source, const QString& folder, const QString& prefix,
                                const QDateTime& now, const DatabaseCopy::Progress& progress = {});

/**
 * The clear window's job, usable from any thread while the data module stays open on its own: the
 * safety copy "Clear…" in the program folder's `backup` folder (progress 0 to 20), then clearRecords on
 * a connection of its own (20 to 100). When the copy fails nothing is deleted (FileError). Returns the
 * safety copy.
 */
QString clearWithSafetyCopy(const DataModule& dm, const QString& operatorName, const QDateTime& from,
                            const QDateTime& to, const QDateTime& now,
                            const DatabaseCopy::Progress& progress = {});
/** The initialise window's job in the same way, with the safety copy "Init…". */
QString initialiseWithSafetyCopy(const DataModule& dm, const QString& operatorName, const QList<bool>& ticked,
                                 const QDateTime& now, const DatabaseCopy::Progress& progress = {});

enum class CompactOutcome {
    Compacted,
    /** Another program holds the database or the compaction failed; the database is unchanged. */
    Failed,
    /** The compacted copy could not take the database's name; the database is unchanged. */
    CannotRename,
};
struct Compaction
{
    CompactOutcome outcome;
    /** Why it failed, for the log of an installer. */
    QString cause;
};
/**
 * Compacts the weighing database into the work file (the file name + "1", replacing one left by an
 * earlier attempt) and swaps it in by one rename, with the program's weighing connection closed. On a
 * database server the weighing tables are rebuilt in place (ServerDump::compactStatement).
 */
Compaction compact(DataModule& dm);

/**
 * The checked copy of the folder's weighing database to `target` (empty: the month's file in the
 * folder's `backup` folder), after removing the work files killed programs left. Throws AppError, the
 * previous file of that name untouched; a target that is one of the folder's databases, or a file another
 * program has open, is refused.
 */
DatabaseCopy::Copied backupFolder(const QString& programFolder, const QString& target, const QDate& today);

/**
 * Removes the work files that killed copies, dumps and compactions left in the program folder, its
 * `backup` folder and its configured backup folder (DatabaseCopy::removeLeftovers, and the
 * compaction's work file). Returns the paths removed.
 */
QStringList removeLeftovers(const QString& programFolder);

} // namespace Maintenance
