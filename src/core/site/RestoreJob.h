#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

/**
 * What the restore program does with a program folder: it lists the backups it finds (monthly, timed,
 * exit, field designer and earlier restores), checks the chosen one, keeps the current database as a
 * backup of its own and puts the chosen copy in place with one atomic rename.
 */
namespace RestoreJob {

struct Backup
{
    QString file;
    QDateTime modified;
    qint64 size = 0;
    /** Records of `weight`; empty when the file is not a weighing database of this program. */
    std::optional<qint64> records;
    /** A dump of a database server (its records are counted only when it is restored). */
    bool serverDump = false;
};

/**
 * Every "*.mdb" file (any letter case) in the folder's backup folder ([BackupdataPath] Path) and in its
 * `backup` folder, newest first.
 */
QList<Backup> findBackups(const QString& programFolder);
/** A backup anywhere (a USB stick), described as findBackups does. */
Backup describe(const QString& file);

struct Restored
{
    /** Where the database that was replaced went. */
    QString previous;
    qint64 records = 0;
};

/** Why a backup made by a newer version of the program is refused. */
inline const QString NewerBackupMessage = QStringLiteral("该备份由更新版本的程序创建，不能恢复。");

/**
 * Checks `backup` fully and refuses it (DbError) before anything is moved when it is not a sound
 * weighing database or was made by a newer version (NewerBackupMessage); refuses (FileError) while
 * another program has the database open. Then keeps the current database as backup folder + "/Restore"
 * + yy_MM_dd_HH_mm_ss + ".MDB" (never replacing a file: "_2" and so on within one second), opened for
 * writing first so that a journal a killed program left is rolled back into it; a database that does not
 * open is kept byte for byte with its journal. The backup then takes the database's place through a
 * checked work file and one rename, after the old database's journal, WAL and shared-memory files are
 * gone; the database keeps its permissions. When that fails the safety copy is removed again and the
 * database is as it was. On a database server the backup must be a dump of the server, no weighing
 * program may be connected, the current state is dumped first and the dump restored in one transaction.
 * `previous` is empty when there was no database.
 */
Restored restore(const QString& programFolder, const QString& backup, const QDateTime& now);

/** The weighing program to start again: the one the hand-over recorded, or the one in the folder. */
QString mainProgram(const QString& programFolder);
/** Records the weighing program for `mainProgram`; the main window calls it before the hand-over. */
void recordMainProgram(const QString& programFolder, const QString& program);

} // namespace RestoreJob
