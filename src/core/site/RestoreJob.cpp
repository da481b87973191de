#include "core/site/RestoreJob.h"

#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/DatabaseCopy.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/ServerDump.h"
#include "core/data/Settings.h"
#include "core/journal/Journal.h"
#include "core/journal/SiteKey.h"
#include "core/maintenance/Maintenance.h"
#include "core/site/Schema.h"
#include "core/site/Site.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace RestoreJob {

namespace {

const QString ProgramSection = u"Program"_s;
const QString ProgramKey = u"Path"_s;

QString backupFolder(const QString& programFolder)
{
    return IniFile(programFolder + u"/Option.ini"_s).read(Option::BackupFolder(programFolder));
}

QString restoreIni(const QString& programFolder)
{
    return programFolder + u"/Restore/Restore.ini"_s;
}

} // namespace

QList<Backup> findBackups(const QString& programFolder)
{
    QStringList folders{QFileInfo(backupFolder(programFolder)).absoluteFilePath(),
                        QFileInfo(programFolder + u"/backup"_s).absoluteFilePath()};
    folders.removeDuplicates();
    QList<Backup> found;
    for (const QString& folder : folders) {
        const QFileInfoList files = QDir(folder).entryInfoList({u"*.mdb"_s}, QDir::Files);
        for (const QFileInfo& info : files)
            found.append(describe(info.absoluteFilePath()));
    }
    std::sort(found.begin(), found.end(),
              [](const Backup& a, const Backup& b) { return a.modified > b.modified; });
    return found;
}

Backup describe(const QString& file)
{
    const QFileInfo info(file);
    Backup backup{info.absoluteFilePath(), info.lastModified(), info.size(), std::nullopt, false};
    if (ServerDump::isDump(backup.file)) {
        backup.serverDump = true;
        return backup;
    }
    try {
        backup.records = DatabaseCopy::recordCount(backup.file);
    } catch (const AppError&) {
    }
    return backup;
}

namespace {

QString safetyFolder(const QString& programFolder)
{
    const QString folder = backupFolder(programFolder);
    if (!QDir().mkpath(folder))
        throw FileError(u"无法创建备份目录 %1"_s.arg(QDir::toNativeSeparators(folder)));
    return folder;
}

QString safetyName(const QString& programFolder, const QDateTime& now)
{
    return safetyFolder(programFolder) + u"/Restore"_s + now.toString(u"yy_MM_dd_HH_mm_ss"_s) + u".MDB"_s;
}

void refuseNewerSchema(int version)
{
    if (version > Schema::Version)
        throw DbError(NewerBackupMessage);
}

Restored restoreOnServer(const QString& programFolder, const DatabaseSettings& server, const QString& backup,
                         const QDateTime& now)
{
    refuseNewerSchema(ServerDump::schemaVersion(backup));
    const int others = ServerDump::connectedPrograms(server);
    if (others > 0)
        throw FileError(
            u"还有 %1 个称重程序连接着数据库 %2，请先退出所有称重电脑上的称重程序。"_s.arg(others).arg(
                server.describe()));
    const QString previous =
        ServerDump::dump(server, safetyName(programFolder, now), DatabaseCopy::Existing::Keep).target;
    try {
        ServerDump::restore(server, backup);
    } catch (...) {
        QFile::remove(previous);
        throw;
    }
    return {previous, ServerDump::countRecords(server)};
}

/**
 * A database that cannot be read is kept byte for byte, with the journal that belongs to it under the
 * copy's name, so that opening the copy finishes or undoes what was cut off.
 */
QString keepAsItIs(const QString& database, const QString& target)
{
    DatabaseCopy::WorkFile work(target);
    QFile::remove(work.path());
    if (!QFile::copy(database, work.path()))
        throw FileError(u"无法保存当前数据库到 %1"_s.arg(QDir::toNativeSeparators(target)));
    const QString kept = work.place(DatabaseCopy::Existing::Keep);
    for (const QString& journal : {u"-journal"_s, u"-wal"_s})
        if (QFileInfo::exists(database + journal) && !QFile::copy(database + journal, kept + journal)) {
            DatabaseCopy::removeWithJournals(kept);
            throw FileError(u"无法保存当前数据库到 %1"_s.arg(QDir::toNativeSeparators(target)));
        }
    return kept;
}

/** The safety copy of the current database: consistent (its leftover journal rolled back) where it opens. */
QString keepCurrent(const QString& database, const QString& target)
{
    try {
        return DatabaseCopy::backup(database, target, {}, DatabaseCopy::Existing::Keep).target;
    } catch (const DbError&) {
        return keepAsItIs(database, target);
    }
}

/**
 * The restored database's journal continues with an entry naming the backup and where the replaced
 * database went: the entries written since the backup are not lost, they stay in that copy.
 */
void journalRestore(const QString& programFolder, const QString& backup, const Restored& restored)
{
    DataModule dm(programFolder);
    if (Site::open(dm) != DataModule::OpenResult::Ok)
        throw DbError(u"数据已恢复，但无法打开恢复后的数据库写入称重日志：%1"_s.arg(dm.lastOpenError()));
    if (!dm.journal().hasKey())
        throw DbError(u"数据已恢复，但称重日志无法记录这次恢复：%1"_s.arg(dm.journal().keyProblem()));
    dm.journal().note(dm.weightdatabase(), Journal::Restored, QString(),
                      u"从备份 %1 恢复；恢复前的数据库保存为 %2"_s.arg(
                          QDir::toNativeSeparators(backup), QDir::toNativeSeparators(restored.previous)));
    // Put back on purpose: the head file follows the restored journal, whose entry says so.
    dm.journal().acceptHead(dm.weightdatabase());
}

Restored restoreFile(const QString& programFolder, const QString& backup, const QDateTime& now);

} // namespace

Restored restore(const QString& programFolder, const QString& backup, const QDateTime& now)
{
    const Restored restored = restoreFile(programFolder, backup, now);
    journalRestore(programFolder, backup, restored);
    return restored;
}

namespace {

/**
 * The restore is journaled in the restored database, signed with the key file: a backup whose journal
 * knows other keys would be replaced first and then left without its entry. Refused before anything
 * changes.
 */
void refuseWithoutKey(const QString& programFolder, const QString& backup)
{
    const QStringList keys = DatabaseCopy::readColumn(backup, u"JournalKey"_s, u"PublicKey"_s);
    if (keys.isEmpty())
        return; // older than the journal: the upgrade after the restore seals it with this folder's key
    const std::optional<SiteKey> key = SiteKey::load(QDir(programFolder).filePath(SiteKey::FileName));
    if (!key || !keys.contains(QString::fromLatin1(key->publicKey().toHex())))
        throw FileError(u"备份 %1 的称重日志不是用本程序目录的密钥文件 %2 签名的：恢复后无法记录这次恢复，"
                        "没有做任何改动。请把这份备份所属站点的密钥文件放回程序目录后再恢复。"_s.arg(
                            QDir::toNativeSeparators(backup), SiteKey::FileName));
}

Restored restoreFile(const QString& programFolder, const QString& backup, const QDateTime& now)
{
    const DatabaseSettings server = DatabaseSettings::read(programFolder + u"/Option.ini"_s);
    if (server.isPostgreSql())
        return restoreOnServer(programFolder, server, backup, now);
    const qint64 records = DatabaseCopy::verify(backup);
    refuseNewerSchema(DatabaseCopy::schemaVersion(backup));
    refuseWithoutKey(programFolder, backup);
    const QString database = programFolder + u'/' + Catalogue::WeighingFile;
    if (DatabaseCopy::openedByOtherProcess(database))
        throw FileError(
            u"称重程序还在使用数据库 %1，请先退出称重程序。"_s.arg(QDir::toNativeSeparators(database)));

    const QString previous =
        QFileInfo::exists(database) ? keepCurrent(database, safetyName(programFolder, now)) : QString();
    try {
        // The old database's journal files go before the copy takes its name (DatabaseCopy::replaceFile).
        DatabaseCopy::backup(backup, database);
    } catch (...) {
        if (!previous.isEmpty())
            DatabaseCopy::removeWithJournals(previous);
        throw;
    }
    return {previous, records};
}

} // namespace

QString mainProgram(const QString& programFolder)
{
    const QString recorded = IniFile(restoreIni(programFolder)).readString(ProgramSection, ProgramKey, {});
    if (!recorded.isEmpty() && QFileInfo(recorded).isExecutable())
        return recorded;
#ifdef Q_OS_WIN
    const QString inFolder = programFolder + u"/weight.exe"_s;
#else
    const QString inFolder = programFolder + u"/weight"_s;
#endif
    return QFileInfo(inFolder).isExecutable() ? inFolder : QString();
}

void recordMainProgram(const QString& programFolder, const QString& program)
{
    QDir().mkpath(programFolder + u"/Restore"_s);
    IniFile(restoreIni(programFolder)).writeString(ProgramSection, ProgramKey, program);
}

} // namespace RestoreJob
