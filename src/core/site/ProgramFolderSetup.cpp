#include "core/site/ProgramFolderSetup.h"

#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Passwords.h"
#include "core/data/RecordLayout.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/data/WeightDerived.h"
#include "core/indicator/Protocols.h"
#include "core/site/Site.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace ProgramFolderSetup {

namespace {

QString defaultPort()
{
#ifdef Q_OS_WIN
    return u"COM1"_s;
#else
    return u"/dev/ttyS0"_s;
#endif
}

void createDatabaseFile(const QString& file)
{
    const QString name = u"setup-"_s + file;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(file);
        if (!db.open())
            throw FileError(u"无法创建数据库文件 %1"_s.arg(file));
        Sql::exec(db, u"PRAGMA user_version = 0"_s);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void seedWeighing(DataModule& dm, const QList<StructureRow>& layout)
{
    const QSqlDatabase db = dm.weightdatabase();
    Sql::inTransaction(db, [&] {
        RecordLayout::write(db, layout);
        Sql::exec(db, RecordLayout::createTableSql(layout, dm.dialect(), u"weight"_s));
        QStringList names;
        for (const StructureRow& row : layout)
            names.append(row.name);
        for (const QString& sql : Catalogue::weightIndexSql(names, dm.dialect(), u"weight"_s))
            Sql::exec(db, sql);
        WeightDerived::rebuild(db, dm.dialect());

        QStringList rights = Catalogue::windowRights() + Catalogue::menuRights();
        QStringList marks(rights.size(), u"?"_s);
        QVariantList values{u"admin"_s, Passwords::hash(Passwords::AdminInitial)};
        for (qsizetype i = 0; i < rights.size(); ++i)
            values.append(true);
        Sql::exec(db,
                  u"INSERT INTO users (用户名称, 用户密码, %1) VALUES (?, ?, %2)"_s.arg(rights.join(u", "_s),
                                                                                        marks.join(u", "_s)),
                  values);
        // No deduction: a kind that is none of the four, so records read "无[]" and nothing is taken off.
        Sql::exec(db, u"INSERT INTO Agio (折扣项目, 折扣数值) VALUES (?, ?)"_s, {u"无"_s, 0.0});
    });
}

struct ShippedModel
{
    const char16_t* protocol;
    int baud;
    const char16_t* parity;
    const char16_t* dataBits;
};

// One model per protocol, named as the protocol library names its indicator, with the line settings its
// manual gives where it gives them (Toledo, Toledo 8217: 7 data bits, even parity; NCI ECR: 7 data bits;
// Sartorius: the factory setting of 1200 baud, odd parity, 7-bit ASCII, Master series manual §5 "Interface
// parameters") and 9600 8N1, the usual factory setting, elsewhere.
constexpr ShippedModel ShippedModels[] = {
    {u"toledo-continuous", 9600, u"Even", u"7"},
    {u"yaohua-tf0", 9600, u"None", u"8"},
    {u"yaohua-equals", 9600, u"None", u"8"},
    {u"yaohua-equals-forward", 9600, u"None", u"8"},
    {u"yaohua-wg", 9600, u"None", u"8"},
    {u"and-st-gs", 9600, u"None", u"8"},
    {u"cas-22", 9600, u"None", u"8"},
    {u"dini-standard", 9600, u"None", u"8"},
    {u"rinstrum-auto", 9600, u"None", u"8"},
    {u"sartorius-sbi", 1200, u"Odd", u"7"},
    {u"sma", 9600, u"None", u"8"},
    {u"cardinal-sb400", 9600, u"None", u"8"},
    {u"nci-ecr", 9600, u"Even", u"7"},
    {u"toledo-8217", 9600, u"Even", u"7"},
};

void seedParameters(DataModule& dm, const Options& options)
{
    const QString port = options.port.isEmpty() ? defaultPort() : options.port;
    const QString wiring = u"仪表RS232输出：2脚接电脑3脚，3脚接电脑2脚，5脚接地"_s;
    // A continuous-output indicator: STX, sign, six weight digits, decimal position, two check
    // characters, ETX; read as sent, at 9600 baud 8N1.
    Sql::exec(
        dm.Parameters(),
        u"INSERT INTO Com_parameter (仪表型号, 接线方式说明, 是否选择, Commname, Baudrate, Parity, "
        u"ParityCheck, "
        "Bytesize, Stopbits, Direction, CountChar, StarChar, StarWeightChar, WeightCharCount, StarOrderChar, "
        "OrderCharCount, OrderChar1, OrderChar2, OrderChar3, Protocol) "
        "VALUES (?, ?, TRUE, ?, 9600, 'None', TRUE, '8', '1', TRUE, '18', ?, '2', '6', '1', '1', '-', '', "
        "'', "
        "'generic')"_s,
        {u"通用连续输出仪表"_s, wiring, port, QString(QChar(0x02))});
    // The decoders find their frames themselves; the frame fields stay empty.
    for (const ShippedModel& m : ShippedModels)
        Sql::exec(
            dm.Parameters(),
            u"INSERT INTO Com_parameter (仪表型号, 接线方式说明, 是否选择, Commname, Baudrate, Parity, "
            "ParityCheck, Bytesize, Stopbits, Direction, CountChar, StarChar, StarWeightChar, "
            "WeightCharCount, StarOrderChar, OrderCharCount, OrderChar1, OrderChar2, OrderChar3, Protocol) "
            "VALUES (?, ?, FALSE, ?, ?, ?, TRUE, ?, '1', TRUE, '18', '', '', '', '', '', '', '', '', ?)"_s,
            {Protocols::find(QString::fromUtf16(m.protocol))->title, wiring, port, m.baud,
             QString::fromUtf16(m.parity), QString::fromUtf16(m.dataBits), QString::fromUtf16(m.protocol)});
}

void writeSettings(const QString& folder, const QList<StructureRow>& layout)
{
    IniFile ini(folder + u"/Option.ini"_s);
    ini.write(Option::ApplicationCaption, Option::DefaultCaption);
    // Empty, but present, so a site sees where its name and its upgrade address go.
    ini.write(Option::SiteName, QString());
    ini.write(Option::UpgradeAddress, QString());
    for (const StructureRow& row : layout) {
        const bool isFloat = row.type.compare(u"Float"_s, Qt::CaseInsensitive) == 0;
        ini.writeString(Option::CheckWidthSection, row.name, isFloat ? u"12"_s : row.width);
    }
}

// Files a new folder receives from the program itself (the bell, ticket templates, pictures); a file
// the site already has is kept.
std::optional<QString> copyResources(const QDir& dir)
{
    const QString root = u":/programfolder"_s;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = dir.filePath(source.mid(root.size() + 1));
        if (QFileInfo::exists(target))
            continue;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return u"无法复制文件 %1"_s.arg(target);
        // Files copied out of the program are read-only; the site edits its templates.
        QFile::setPermissions(target, QFile::permissions(target) | QFile::ReadOwner | QFile::WriteOwner);
    }
    return std::nullopt;
}

// The restore program is built beside this program; a folder made without it (tests) gets none, and
// "数据恢复..." then says so.
std::optional<QString> installRestoreProgram(const QDir& dir)
{
#ifdef Q_OS_WIN
    const QString built = u"/weight-restore.exe"_s, installed = u"Restore/Restore.exe"_s;
#else
    const QString built = u"/weight-restore"_s, installed = u"Restore/Restore"_s;
#endif
    const QString source = QCoreApplication::applicationDirPath() + built;
    const QString target = dir.filePath(installed);
    if (!QFileInfo::exists(source) || QFileInfo::exists(target))
        return std::nullopt;
    if (!QDir().mkpath(dir.filePath(u"Restore"_s)) || !QFile::copy(source, target))
        return u"无法复制文件 %1"_s.arg(target);
    return std::nullopt;
}

// A station folder on a database server: the first station makes the catalogue, every further one
// joins it and leaves the data as it is.
std::optional<QString> createOnServer(const QDir& dir, const Options& options)
{
    try {
        options.database->write(dir.filePath(u"Option.ini"_s));
        DataModule dm(dir.absolutePath());
        if (Site::open(dm, DataModule::OpenMode::Create) != DataModule::OpenResult::Ok)
            throw DbError(dm.lastOpenError());
        const QList<StructureRow> layout = RecordLayout::defaultRows();
        if (!dm.dialect().tableExists(dm.weightdatabase(), u"weight"_s))
            seedWeighing(dm, layout);
        if (Sql::scalar(dm.Parameters(), u"SELECT count(*) FROM Com_parameter"_s).toInt() == 0)
            seedParameters(dm, options);
        else if (!options.port.isEmpty()) // a further station: its indicator is on a port of its own
            IniFile(dm.iniPath()).write(Option::StationPort, options.port);
        writeSettings(dir.absolutePath(), RecordLayout::read(dm.weightdatabase()));
    } catch (const AppError& e) {
        return e.text();
    }
    return std::nullopt;
}

} // namespace

namespace {

std::optional<QString> fill(const QString& folder, const Options& options)
{
    QDir dir(folder);
    if (!dir.mkpath(u"."_s))
        return u"无法创建程序目录 %1"_s.arg(folder);
    if (const DatabaseSettings there = DatabaseSettings::read(dir.filePath(u"Option.ini"_s));
        there.isPostgreSql() && !options.database)
        return u"程序目录 %1 已经使用数据库服务器 %2"_s.arg(folder, there.describe());
    for (const QString& file : {Catalogue::WeighingFile, Catalogue::ParametersFile})
        if (!options.database && QFileInfo::exists(dir.filePath(file)))
            return u"%1 已经存在，不会覆盖已有的数据库"_s.arg(dir.filePath(file));
    for (const QString& sub : {u"磅单"_s, u"backup"_s, u"Picture"_s, u"打铃音"_s, u"Restore"_s})
        if (!dir.mkpath(sub))
            return u"无法创建目录 %1"_s.arg(dir.filePath(sub));
    if (const auto problem = copyResources(dir))
        return problem;
    if (const auto problem = installRestoreProgram(dir))
        return problem;

    if (options.database && options.database->isPostgreSql())
        return createOnServer(dir, options);
    try {
        createDatabaseFile(dir.filePath(Catalogue::WeighingFile));
        createDatabaseFile(dir.filePath(Catalogue::ParametersFile));
        DataModule dm(dir.absolutePath());
        if (Site::open(dm, DataModule::OpenMode::Create) != DataModule::OpenResult::Ok)
            throw DbError(dm.lastOpenError());
        const QList<StructureRow> layout = RecordLayout::defaultRows();
        seedWeighing(dm, layout);
        seedParameters(dm, options);
        writeSettings(dir.absolutePath(), layout);
    } catch (const AppError& e) {
        QFile::remove(dir.filePath(Catalogue::WeighingFile));
        QFile::remove(dir.filePath(Catalogue::ParametersFile));
        return e.text();
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> create(const QString& folder, const Options& options)
{
    const bool newFolder = !QFileInfo::exists(folder);
    const std::optional<QString> problem = fill(folder, options);
    // A folder this call made and could not finish (a full disk) is not left behind half made.
    if (problem && newFolder)
        QDir(folder).removeRecursively();
    return problem;
}

QString defaultFolder(const QString& executableFolder, const QString& home)
{
    const bool installed = QFileInfo(executableFolder).fileName() == u"bin"_s &&
                           !QFileInfo::exists(executableFolder + u"/Pcomm.dll"_s);
    return installed ? QDir(home).filePath(u"weight"_s) : executableFolder;
}

} // namespace ProgramFolderSetup
