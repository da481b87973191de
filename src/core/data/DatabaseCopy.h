#pragma once

#include <QString>
#include <functional>

/**
 * The one safe copy of a weighing database file (SQLite), used by every backup, the compaction and the
 * restore program. A copy is written to a work file in the target's folder, checked, and only then
 * renamed over the target, so a failed or interrupted copy leaves the previous file of that name as it
 * was and never a half file under its name. Failures throw FileError (files, folders) or DbError
 * (the database engine), with a text that names the file and the cause; a failed copy leaves no file
 * behind, and removeLeftovers() clears what a killed process left.
 */
namespace DatabaseCopy {

/** Percent of the source's pages copied so far, 0 to 100. */
using Progress = std::function<void(int percent)>;

struct Copied
{
    QString target;
    /** Records of `weight` in the copy. */
    qint64 records = 0;
};

/** What becomes of a file that already has the target's name. */
enum class Existing {
    /** The copy replaces it and takes its permissions; its journal, WAL and shared-memory files go. */
    Replace,
    /** It stays: the copy takes the first free name of stem + "_2", "_3" … + suffix (safety copies). */
    Keep,
};

/**
 * SQLite's online backup of `source`, page by page, so other connections may stay open and keep
 * writing: the copy holds every transaction committed before it completed. The source is opened for
 * writing where the file allows, so a journal left by a killed writer is rolled back first. The copy is
 * a single file (rollback journal, also of a WAL database) and is checked (`verify`, quick: a page copy
 * cannot make an index disagree with its table) before it takes its name. The target's folder must
 * exist; it is not created. The target must not be the source nor a file another process has open.
 */
Copied backup(const QString& source, const QString& target, const Progress& progress = {},
              Existing existing = Existing::Replace);

/**
 * A compacted copy of `source` (`VACUUM INTO`, which builds every index afresh) at `work`, checked
 * quickly and forced to the disk; a file left at `work` by an
 * earlier attempt is replaced. Returns the records of `weight` in the copy.
 */
qint64 compactInto(const QString& source, const QString& work);

enum class Check {
    /** `PRAGMA quick_check`: every page, the b-tree structure and the records, in time linear in the size. */
    Quick,
    /** `PRAGMA integrity_check`: also that every index agrees with its table (several times slower). */
    Full,
};

/**
 * Checks that `file` is a sound weighing database of this program: it opens, passes the check and holds
 * the weighing tables. Returns the records of `weight`.
 */
qint64 verify(const QString& file, Check check = Check::Full);

/** Records of `weight` without the full check (for listings); throws DbError when it cannot tell. */
qint64 recordCount(const QString& file);

/** The schema version stored in the weighing database `file`; 0 when it holds none. Throws DbError. */
int schemaVersion(const QString& file);
/** Every value of one column of a table in `file`, read-only; empty when the table is missing. Throws
 * DbError. */
QStringList readColumn(const QString& file, const QString& table, const QString& column);

/**
 * Renames `from` over `to` in one step (the old `to` is replaced atomically, its permissions kept, its
 * journal, WAL and shared-memory files removed first so they cannot apply to the new file); throws
 * FileError.
 */
void replaceFile(const QString& from, const QString& to);

/**
 * Puts `from` at `to` (Existing::Replace: as replaceFile) or at the first free name (Existing::Keep,
 * never replacing a file, also against another process choosing the same name). Returns the name.
 */
QString placeFile(const QString& from, const QString& to, Existing existing);

/**
 * A work file beside `target`, named "." + target's name + ".XXXXXX.part" and made with the process's
 * default permissions. Unless it was placed, it goes with its journal, WAL and shared-memory files when
 * the object ends. Throws FileError when the folder cannot be written.
 */
class WorkFile final
{
public:
    explicit WorkFile(const QString& target);
    ~WorkFile();
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    QString path() const { return m_path; }
    /** Forces the file to the disk and puts it at the target (placeFile); returns the name it took. */
    QString place(Existing existing);

private:
    QString m_target;
    QString m_path;
    bool m_placed = false;
};

/** Removes `file` with its journal, WAL and shared-memory files; false when one of them stays. */
bool removeWithJournals(const QString& file);

/**
 * Removes from `folder` the work files that this program's copies, dumps and compactions leave when
 * they are killed (by their exact name patterns, with their journals), except those a process still has
 * open. Returns the names removed.
 */
QStringList removeLeftovers(const QString& folder);

/**
 * True when a process other than this one has `file` open (on Windows the replacing rename itself
 * fails instead, so this answers false there).
 */
bool openedByOtherProcess(const QString& file);

} // namespace DatabaseCopy
