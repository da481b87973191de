#include "core/records/FieldDesigner.h"

#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/DatabaseCopy.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/data/WeightDerived.h"
#include "core/journal/Journal.h"
#include "core/orders/DispatchOrders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

using namespace Qt::Literals::StringLiterals;

namespace FieldDesigner {

namespace {

const QString WeightTable = u"weight"_s;
const QString NewTable = u"weight_new"_s;

QString freeBackupName(const QString& folder, const QDateTime& now)
{
    const QString base = folder + u'/' + BackupPrefix + now.toString(u"yy_MM_dd_HH_mm_ss"_s);
    QString name = base + u".MDB"_s;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + u'_' + QString::number(n) + u".MDB"_s;
    return name;
}

/** The checked, consistent copy of the weighing database under a free name in `folder`. */
QString copySqliteDatabase(const QString& databaseFile, const QString& folder, const QDateTime& now)
{
    if (!QDir().mkpath(folder))
        throw FileError(u"无法创建备份目录 %1"_s.arg(folder));
    return DatabaseCopy::backup(databaseFile, freeBackupName(folder, now)).target;
}

/** On a database server the copy is a table beside `weight`, named with the time (and a count). */
QString freeBackupTable(const QSqlDatabase& db, const Dialect& dialect, const QDateTime& now)
{
    const QString base = WeightTable + u"_backup_"_s + now.toString(u"yyyyMMdd_HHmmss"_s);
    QString name = base;
    for (int n = 2; dialect.tableExists(db, name); ++n)
        name = base + u'_' + QString::number(n);
    return name;
}

QStringList columnNames(const QList<StructureRow>& rows)
{
    QStringList names{u"编号"_s};
    for (qsizetype i = 1; i < rows.size(); ++i)
        names.append(rows[i].name.trimmed());
    return names;
}

void replaceTable(const QSqlDatabase& db, const Dialect& dialect, const QList<StructureRow>& rows)
{
    Sql::exec(db, u"DROP TABLE IF EXISTS %1"_s.arg(NewTable));
    Sql::exec(db, RecordLayout::createTableSql(rows, dialect, NewTable));
    Sql::exec(db, u"DROP TABLE IF EXISTS %1"_s.arg(WeightTable));
    Sql::exec(db, u"ALTER TABLE %1 RENAME TO %2"_s.arg(NewTable, WeightTable));
    for (const QString& sql : Catalogue::weightIndexSql(columnNames(rows), dialect, WeightTable))
        Sql::exec(db, sql);
    // The new table numbers its records afresh: links of the old records would point at new ones.
    Sql::exec(db, u"DELETE FROM %1"_s.arg(DispatchOrders::LinkTable));
    WeightDerived::rebuild(db, dialect);
}

} // namespace

Rebuild rebuildWeight(DataModule& dm, const QDateTime& now, const QString& operatorName)
{
    const QSqlDatabase db = dm.weightdatabase();
    const Dialect& dialect = dm.dialect();
    Rebuild result;
    result.rows = RecordLayout::read(db);
    result.problem = RecordLayout::problem(result.rows);
    if (result.problem)
        return result;

    const bool copiesFile = dialect.storesInFiles();
    if (copiesFile)
        result.backup = copySqliteDatabase(db.databaseName(), dm.path(u"backup"_s), now);
    Sql::inTransaction(db, [&] {
        if (!copiesFile && dialect.tableExists(db, WeightTable)) {
            result.backup = freeBackupTable(db, dialect, now);
            Sql::exec(db, u"CREATE TABLE %1 AS SELECT * FROM %2"_s.arg(result.backup, WeightTable));
        }
        if (dialect.tableExists(db, WeightTable))
            dm.journal().recordsGone(db, Journal::Rebuilt, operatorName, {}, {},
                                     u"重建称重数据表格，原记录保存在 %1"_s.arg(result.backup));
        replaceTable(db, dialect, result.rows);
    });
    return result;
}

std::optional<QString> rowProblem(const QString& nameBefore, const QString& numberBefore, const QString& name,
                                  const QString& number)
{
    bool ok = false;
    const int value = number.trimmed().toInt(&ok);
    if (!ok || value < 1)
        return u"项目“%1”的编号“%2”不正确：编号要求为从1开始的顺序的自然数"_s.arg(name.trimmed(), number);
    const QString fixed = nameBefore.trimmed();
    const bool wasFixed = RecordLayout::fixedFields().contains(fixed, Qt::CaseInsensitive);
    if (wasFixed && numberBefore.trimmed().toInt() != value)
        return u"“%1”是系统关键项目，编号不能修改（应为 %2）"_s.arg(fixed, numberBefore.trimmed());
    if (wasFixed && name.trimmed().compare(fixed, Qt::CaseInsensitive) != 0)
        return u"“%1”是系统关键项目，项目名称不能修改"_s.arg(fixed);
    return std::nullopt;
}

void writeCheckWidths(const QString& iniPath, const QList<StructureRow>& rows, WidthRule rule)
{
    IniFile ini(iniPath);
    for (const StructureRow& row : rows) {
        const bool isFloat = row.type.trimmed().compare(u"Float"_s, Qt::CaseInsensitive) == 0;
        ini.writeString(Option::CheckWidthSection, row.name.trimmed(),
                        rule == WidthRule::FloatAsTwelve && isFloat ? u"12"_s : row.width);
    }
}

} // namespace FieldDesigner
