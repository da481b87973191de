#include "core/maintenance/RestoreJob.h"

#include "core/data/Catalogue.h"
#include "core/data/DatabaseCopy.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/ServerDump.h"
#include "core/data/Settings.h"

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
        for (const QFileInfo& info : files) {
            Backup backup{info.absoluteFilePath(), info.lastModified(), info.size(), std::nullopt, false};
            if (ServerDump::isDump(backup.file)) {
                backup.serverDump = true;
                found.append(backup);
                continue;
            }
            try {
                backup.records = DatabaseCopy::recordCount(backup.file);
            } catch (const AppError&) {
            }
            found.append(backup);
        }
    }
    std::sort(found.begin(), found.end(), [](const Backup& a, const Backup& b) { return a.modified > b.modified; });
    return found;
}

namespace {

QString previousName(const QString& programFolder, const QDateTime& now)
{
    const QString folder = backupFolder(programFolder);
    if (!QDir().mkpath(folder))
        throw FileError(u"无法创建备份目录 %1"_s.arg(QDir::toNativeSeparators(folder)));
    return folder + u"/Restore"_s + now.toString(u"yy_MM_dd_HH_mm_ss"_s) + u".MDB"_s;
}

Restored restoreOnServer(const QString& programFolder, const DatabaseSettings& server, const QString& backup,
                         const QDateTime& now)
{
    ServerDump::verify(backup);
    const int others = ServerDump::connectedPrograms(server);
    if (others > 0)
        throw FileError(u"还有 %1 个称重程序连接着数据库 %2，请先退出所有称重电脑上的称重程序。"_s.arg(others).arg(
            server.describe()));
    const QString previous = previousName(programFolder, now);
    ServerDump::dump(server, previous);
    ServerDump::restore(server, backup);
    return {previous, ServerDump::countRecords(server)};
}

} // namespace

Restored restore(const QString& programFolder, const QString& backup, const QDateTime& now)
{
    const DatabaseSettings server = DatabaseSettings::read(programFolder + u"/Option.ini"_s);
    if (server.isPostgreSql())
        return restoreOnServer(programFolder, server, backup, now);
    const qint64 records = DatabaseCopy::verify(backup);
    const QString database = programFolder + u'/' + Catalogue::WeighingFile;
    if (DatabaseCopy::openedByOtherProcess(database))
        throw FileError(u"称重程序还在使用数据库 %1，请先退出称重程序。"_s.arg(QDir::toNativeSeparators(database)));

    const QString previous = previousName(programFolder, now);
    if (QFileInfo::exists(database)) {
        try {
            DatabaseCopy::backup(database, previous);
        } catch (const AppError&) {
            // A damaged database is kept as it is, byte for byte.
            QFile::remove(previous);
            if (!QFile::copy(database, previous))
                throw FileError(u"无法保存当前数据库到 %1"_s.arg(QDir::toNativeSeparators(previous)));
        }
    }
    DatabaseCopy::backup(backup, database);
    return {previous, records};
}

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
