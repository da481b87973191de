#include "core/maintenance/Maintenance.h"

#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/ServerDump.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace Maintenance {

QString weighingFile(const DataModule& dm)
{
    if (!dm.dialect().storesInFiles())
        throw FileError(u"称重数据在数据库服务器上，请用数据库服务器的备份工具备份。"_s);
    return dm.path(Catalogue::WeighingFile);
}

QString monthlyBackupFile(const QString& folder, const QDate& today)
{
    return folder + u'/' + today.toString(u"yyyy-MM"_s) + u".mdb"_s;
}

BackupSource backupSource(const DataModule& dm)
{
    if (!dm.dialect().storesInFiles())
        return {QString(), dm.databaseSettings()};
    return {weighingFile(dm), {}};
}

DatabaseCopy::Copied backup(const BackupSource& source, const QString& target,
                            const DatabaseCopy::Progress& progress)
{
    if (source.server.isPostgreSql()) {
        const ServerDump::Dumped dumped = ServerDump::dump(source.server, target);
        if (progress)
            progress(100);
        return {dumped.target, dumped.records};
    }
    return DatabaseCopy::backup(source.file, target, progress);
}

DatabaseCopy::Copied backupWeighing(const DataModule& dm, const QString& target,
                                    const DatabaseCopy::Progress& progress)
{
    return backup(backupSource(dm), target, progress);
}

void clearRecords(DataModule& dm, const QDateTime& from, const QDateTime& to, const QString& operatorName)
{
    clearRecords(dm.weightdatabase(), dm.journal(), operatorName, from, to);
}

qint64 clearRecords(const QSqlDatabase& db, const Journal& journal, const QString& operatorName,
                    const QDateTime& from, const QDateTime& to, const DatabaseCopy::Progress& progress)
{
    const QVariantList period{Dialect::dateTimeText(from), Dialect::dateTimeText(to)};
    qint64 removed = 0;
    Sql::inTransaction(db, [&] {
        journal.recordsGone(
            db, Journal::Cleared, operatorName, u"毛重时间 between ? and ?"_s, period,
            u"清除毛重时间 %1 至 %2 的记录"_s.arg(period[0].toString(), period[1].toString()));
        const qint64 total =
            Sql::scalar(db, u"select count(*) from Weight where 毛重时间 between ? and ?"_s, period)
                .toLongLong();
        // In slices, so the progress is real; one transaction still makes it all or nothing.
        const qint64 slice = std::max<qint64>(total / 50, 1000);
        for (;;) {
            const int deleted =
                Sql::exec(db,
                          u"delete from Weight where 编号 in "
                          "(select 编号 from Weight where 毛重时间 between ? and ? limit %1)"_s.arg(slice),
                          period)
                    .numRowsAffected();
            removed += std::max(deleted, 0);
            if (progress && total > 0)
                progress(int(std::min(removed, total) * 100 / total));
            if (deleted <= 0)
                break;
        }
    });
    if (progress)
        progress(100);
    return removed;
}

const QList<InitialiseStep>& initialiseSteps()
{
    static const QList<InitialiseStep> steps{{u"称重数据表格"_s, u"weight"_s, 25},
                                             {u"系统日志表格"_s, u"LogTab"_s, 50},
                                             {u"组合汇总项目表"_s, u"ToTalTab"_s, 75},
                                             {u"固定存皮表"_s, u"TareWeight"_s, 100}};
    return steps;
}

void initialise(DataModule& dm, const QList<bool>& ticked, const std::function<void(int)>& progress,
                const QString& operatorName)
{
    initialise(dm.weightdatabase(), dm.journal(), operatorName, ticked, progress);
}

void initialise(const QSqlDatabase& db, const Journal& journal, const QString& operatorName,
                const QList<bool>& ticked, const std::function<void(int)>& progress)
{
    Sql::inTransaction(db, [&] {
        const QList<InitialiseStep>& steps = initialiseSteps();
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (ticked.value(i) && steps[i].table == u"weight"_s)
                journal.recordsGone(db, Journal::Initialised, operatorName, {}, {}, u"初始化称重数据表格"_s);
            if (ticked.value(i))
                Sql::exec(db, u"delete from "_s + steps[i].table);
            if (progress)
                progress(steps[i].progress);
        }
    });
}

Compaction compact(DataModule& dm)
{
    if (!dm.dialect().storesInFiles()) {
        try {
            Sql::exec(dm.weightdatabase(), ServerDump::compactStatement());
        } catch (const DbError& e) {
            return {CompactOutcome::Failed, e.text()};
        }
        return {CompactOutcome::Compacted, {}};
    }
    const QString file = weighingFile(dm);
    const QString work = file + u'1';
    Compaction result{CompactOutcome::Compacted, {}};
    // With the program's own connection closed, no statement of ours holds the file, and the swapped-in
    // file is the one the connection opens again.
    dm.withWeighingClosed([&] {
        if (DatabaseCopy::openedByOtherProcess(file)) {
            result = {CompactOutcome::Failed, u"另一个程序打开了 %1"_s.arg(file)};
            return;
        }
        try {
            DatabaseCopy::compactInto(file, work);
        } catch (const AppError& e) {
            result = {CompactOutcome::Failed, e.text()};
            return;
        }
        try {
            DatabaseCopy::replaceFile(work, file);
        } catch (const FileError& e) {
            QFile::remove(work);
            result = {CompactOutcome::CannotRename, e.text()};
        }
    });
    return result;
}

namespace {

bool sameFile(const QString& a, const QString& b)
{
    // QFileInfo alone takes any two missing files for the same one.
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath() ||
           (QFileInfo::exists(a) && QFileInfo(a) == QFileInfo(b));
}

} // namespace

DatabaseCopy::Copied backupFolder(const QString& programFolder, const QString& target, const QDate& today)
{
    const QString folder = QDir(programFolder).absolutePath();
    const QString file = target.isEmpty() ? monthlyBackupFile(folder + u"/backup"_s, today)
                                          : QFileInfo(target).absoluteFilePath();
    removeLeftovers(folder);
    for (const QString& database : {Catalogue::WeighingFile, Catalogue::ParametersFile})
        if (sameFile(file, folder + u'/' + database))
            throw FileError(
                u"备份目标 %1 是正在使用的数据库，不能覆盖"_s.arg(QDir::toNativeSeparators(file)));
    const DatabaseSettings server = DatabaseSettings::read(folder + u"/Option.ini"_s);
    return backup({folder + u'/' + Catalogue::WeighingFile, server}, file);
}

DatabaseCopy::Copied safetyCopy(const BackupSource& source, const QString& folder, const QString& prefix,
                                const QDateTime& now, const DatabaseCopy::Progress& progress)
{
    if (!QDir().mkpath(folder))
        throw FileError(u"无法创建备份目录 %1"_s.arg(QDir::toNativeSeparators(folder)));
    const QString target = folder + u'/' + prefix + now.toString(u"yy_MM_dd_HH_mm_ss"_s) + u".MDB"_s;
    if (source.server.isPostgreSql()) {
        const ServerDump::Dumped dumped =
            ServerDump::dump(source.server, target, DatabaseCopy::Existing::Keep);
        if (progress)
            progress(100);
        return {dumped.target, dumped.records};
    }
    return DatabaseCopy::backup(source.file, target, progress, DatabaseCopy::Existing::Keep);
}

namespace {

/**
 * The safety copy (progress 0 to 20), then `change` on a connection of its own (20 to 100). A copy
 * that fails stops it before anything is changed.
 */
QString afterSafetyCopy(const DataModule& dm, const QString& prefix, const QDateTime& now,
                        const DatabaseCopy::Progress& progress,
                        const std::function<void(const QSqlDatabase&, const DatabaseCopy::Progress&)>& change)
{
    const auto report = [&](int from, int to) {
        return [&progress, from, to](int percent) {
            if (progress)
                progress(from + percent * (to - from) / 100);
        };
    };
    QString copy;
    try {
        copy = safetyCopy(backupSource(dm), dm.path(u"backup"_s), prefix, now, report(0, 20)).target;
    } catch (const AppError& e) {
        throw FileError(u"没有做成操作前的安全备份，数据没有改动：\n"_s + e.text());
    }
    dm.withOwnWeighingConnection([&](const QSqlDatabase& db) { change(db, report(20, 100)); });
    return copy;
}

} // namespace

QString clearWithSafetyCopy(const DataModule& dm, const QString& operatorName, const QDateTime& from,
                            const QDateTime& to, const QDateTime& now, const DatabaseCopy::Progress& progress)
{
    return afterSafetyCopy(dm, ClearPrefix, now, progress,
                           [&](const QSqlDatabase& db, const DatabaseCopy::Progress& report) {
                               clearRecords(db, dm.journal(), operatorName, from, to, report);
                           });
}

QString initialiseWithSafetyCopy(const DataModule& dm, const QString& operatorName, const QList<bool>& ticked,
                                 const QDateTime& now, const DatabaseCopy::Progress& progress)
{
    return afterSafetyCopy(dm, InitialisePrefix, now, progress,
                           [&](const QSqlDatabase& db, const DatabaseCopy::Progress& report) {
                               initialise(db, dm.journal(), operatorName, ticked, report);
                           });
}

QStringList removeLeftovers(const QString& programFolder)
{
    const QString folder = QDir(programFolder).absolutePath();
    QStringList folders{
        folder, folder + u"/backup"_s,
        QFileInfo(IniFile(folder + u"/Option.ini"_s).read(Option::BackupFolder(folder))).absoluteFilePath()};
    folders.removeDuplicates();
    QStringList removed;
    for (const QString& each : std::as_const(folders))
        for (const QString& name : DatabaseCopy::removeLeftovers(each))
            removed.append(each + u'/' + name);
    // The compaction's work file; the database itself is whole until the work file is renamed over it.
    const QString work = folder + u'/' + Catalogue::WeighingFile + u'1';
    if (QFileInfo::exists(work) && !DatabaseCopy::openedByOtherProcess(work) &&
        DatabaseCopy::removeWithJournals(work))
        removed.append(work);
    return removed;
}

} // namespace Maintenance
