/*
 * Exercises the data layer on whichever engine TestFolder picks, embedded files or a server. It
 * covers creating a program folder with its tables, defaults and subfolders, and opening missing
 * or damaged files. It also covers binding and converting values into rows, the ini file's
 * spellings, encodings and line safety, and the word lists and totals that triggers keep. Further
 * tests cover upgrades from older schema versions and the index plans they give, the record
 * layout, passwords, and the table edit model. Each slot builds its own folder or temporary
 * directory, so no slot depends on another's state.
 */
#include "ScratchMount.h"
#include "TestFolder.h"
#include "core/audit/UserStore.h"
#include "core/data/Catalogue.h"
#include "core/data/Dialect.h"
#include "core/data/Errors.h"
#include "core/data/Gbk.h"
#include "core/data/IniFile.h"
#include "core/data/Passwords.h"
#include "core/data/PendingRecord.h"
#include "core/data/Pinyin.h"
#include "core/data/RecordLayout.h"
#include "core/data/RecordReader.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/data/TableEditModel.h"
#include "core/data/WeightDerived.h"
#include "core/site/ProgramFolderSetup.h"
#include "core/site/Schema.h"
#include "core/site/Site.h"

#include <QSignalSpy>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class DataTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newFolderHoldsTheCatalogue();
    void newFolderHoldsDefaults();
    void initRefusesToOverwrite();
    void initOnAFullDiskLeavesNothing();
    void defaultFolder_data();
    void defaultFolder();
    void openReportsMissingAndBrokenFiles_data();
    void openReportsMissingAndBrokenFiles();
    void insertRowBindsAndConverts();
    void insertRowRefusesTextInNumberColumn();
    void queryScalarWithoutRowIsEmpty();
    void storedYesNoIsANumber();
    void writeLogKeepsEmptyContent();
    void dialectCapabilitiesFitTheConnection();
    void pendingRuleInSqlAndOnARecord();
    void recordReaderTakesWholeNumbersOnly_data();
    void recordReaderTakesWholeNumbersOnly();
    void pinyinInitial_data();
    void pinyinInitial();
    void iniReadsAnySpellingAndDefaults();
    void iniWritesGbkAndReadsUtf8();
    void derivedDataFollowsEveryChange();
    void olderFolderIsUpgraded();
    void version4GainsThePlateOrderAndKeptCodes();
    void oneValueOverARangeReadsOnlyTheRange_data();
    void oneValueOverARangeReadsOnlyTheRange();
    void version3GainsTheWeightsRightAndReasons();
    void iniNumbersAreFinite_data();
    void iniNumbersAreFinite();
    void iniWritesStayOnTheirLine();
    void iniWritesUtf8WhenGbkLacksACharacter();
    void layoutTableFollowsRows();
    void layoutProblems_data();
    void layoutProblems();
    void passwordsAreHashed();
    void guardShowsDatabaseText();
    void tableEditModelPostsAndRefuses();
    void batchedLoadSurvivesOtherStatements();
};

void DataTest::newFolderHoldsTheCatalogue()
{
    TestFolder t;
    // The tables of both files with the columns the program and old installations address.
    const QList<std::tuple<bool, QString, QStringList>> expected{
        {true,
         u"structure"_s,
         {u"编号"_s, u"项目名称"_s, u"项目类型"_s, u"项目宽度"_s, u"小数位"_s, u"是否为空"_s, u"计算公式"_s,
          u"是否可见"_s, u"是否汉字输入"_s}},
        {true, u"users"_s,
         QStringList{u"用户名称"_s, u"用户密码"_s} + Catalogue::windowRights() + Catalogue::menuRights()},
        {true, u"LogTab"_s, {u"编号"_s, u"操作人"_s, u"操作类型"_s, u"操作内容"_s, u"操作时间"_s}},
        {true, u"TotalTab"_s, {u"编号"_s, u"汇总项目"_s}},
        {true, u"TareWeight"_s, {u"车号"_s, u"皮重"_s, u"固定存皮"_s, u"存皮人"_s, u"时间"_s}},
        {true, u"UnitPrice"_s, {u"编号"_s, u"品名"_s, u"单价"_s, u"是否执行"_s}},
        {true, u"Agio"_s, {u"折扣项目"_s, u"折扣数值"_s, u"折扣日期"_s}},
        {true, u"AgioName"_s, {u"折扣项目"_s}},
        {true, u"黑匣子数据"_s, {u"重量"_s, u"时间"_s, u"操作人"_s}},
        {false,
         u"Com_parameter"_s,
         {u"仪表型号"_s, u"接线方式说明"_s, u"是否选择"_s, u"Commname"_s, u"Baudrate"_s, u"Parity"_s,
          u"ParityCheck"_s, u"Bytesize"_s, u"Stopbits"_s, u"Direction"_s, u"CountChar"_s, u"StarChar"_s,
          u"StarWeightChar"_s, u"WeightCharCount"_s, u"StarOrderChar"_s, u"OrderCharCount"_s, u"OrderChar1"_s,
          u"OrderChar2"_s, u"OrderChar3"_s}},
    };
    // The menu rights are 26 general ones plus the lane menu rights, and each window offers the
    // five record rights followed by the lane operator rights.
    QCOMPARE(Catalogue::menuRights().size(), 26 + Catalogue::laneMenuRights().size());
    QCOMPARE(Catalogue::recordRights(),
             (QStringList{u"查询"_s, u"打印"_s, u"删除"_s, u"修改"_s, u"修改重量"_s}));
    QCOMPARE(Catalogue::windowRights(), Catalogue::recordRights() + Catalogue::laneOperatorRights());
    for (const auto& [weighing, table, columns] : expected) {
        // Each table is looked up through the connection it belongs to, because on files the two
        // databases are separate.
        const QSqlDatabase db = weighing ? t.dm().weightdatabase() : t.dm().Parameters();
        QStringList names;
        for (const ColumnInfo& c : t.dm().dialect().columns(db, table))
            names.append(c.name);
        for (const QString& column : columns)
            QVERIFY2(names.contains(column, Qt::CaseInsensitive), qPrintable(table + u'.' + column));
    }
    // The weight table must hold every fixed field of the layout and the listed site fields, with
    // 编号 as its first column.
    QList<ColumnInfo> weight = t.dm().dialect().columns(t.dm().weightdatabase(), u"weight"_s);
    QStringList names;
    for (const ColumnInfo& c : weight)
        names.append(c.name);
    for (const QString& fixed : RecordLayout::fixedFields())
        QVERIFY2(names.contains(fixed), qPrintable(fixed));
    for (const QString& site :
         {u"品名"_s, u"单价"_s, u"金额"_s, u"发货方"_s, u"收货方"_s, u"承运方"_s, u"备注"_s})
        QVERIFY2(names.contains(site), qPrintable(site));
    QCOMPARE(names.first(), u"编号"_s);
    // The searched columns carry indexes.
    const QVariant indexes = Sql::scalar(
        t.dm().weightdatabase(),
        TestFolder::onServer()
            ? u"SELECT count(*) FROM pg_indexes WHERE tablename = 'weight' AND indexname NOT LIKE '%pkey'"_s
            : u"SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='weight'"_s);
    QCOMPARE(indexes.toInt(), 7);
}

void DataTest::newFolderHoldsDefaults()
{
    TestFolder t;
    // A new folder has exactly one user, admin, who holds every menu and window right.
    QCOMPARE(t.count(u"users"_s), 1);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 用户名称 FROM users"_s), u"admin"_s);
    for (const QString& right : Catalogue::menuRights() + Catalogue::windowRights())
        QVERIFY2(Sql::scalar(t.dm().weightdatabase(), u"SELECT %1 FROM users"_s.arg(right)).toBool(),
                 qPrintable(right));
    // Exactly one instrument row in Com_parameter is selected, and a single discount row has the
    // value 0.
    QCOMPARE(Sql::scalar(t.dm().Parameters(), u"SELECT count(*) FROM Com_parameter WHERE 是否选择"_s).toInt(),
             1);
    QCOMPARE(t.count(u"Agio"_s), 1);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 折扣数值 FROM Agio"_s).toDouble(), 0.0);
    // The deduction method and deduction amount columns start hidden.
    QCOMPARE(t.count(u"structure"_s, u"项目名称 IN ('扣杂方式','扣重数') AND NOT 是否可见"_s), 2);
    for (const QString& sub : {u"磅单"_s, u"backup"_s, u"Picture"_s, u"打铃音"_s})
        QVERIFY2(QFileInfo(t.path(sub)).isDir(), qPrintable(sub));
    // The new folder's ini sets check widths for 车号 (20) and 单价 (12).
    IniFile ini(t.dm().iniPath());
    QCOMPARE(ini.read(Option::CheckWidth(u"车号"_s)), 20);
    QCOMPARE(ini.read(Option::CheckWidth(u"单价"_s)), 12);
}

void DataTest::initRefusesToOverwrite()
{
    TestFolder t;
    // The login row written here shows whether create touched the existing folder.
    t.dm().WriteLog(u"admin"_s, u"登录"_s, {});
    // create returns a message when it refuses. On files the message names Pcomm.dll, and on a
    // server it says the server is already in use. The log still holding only the login shows that
    // nothing was overwritten.
    const auto error = ProgramFolderSetup::create(t.folder());
    QVERIFY(error.has_value());
    QVERIFY2(error->contains(TestFolder::onServer() ? u"已经使用数据库服务器"_s : u"Pcomm.dll"_s),
             qPrintable(*error));
    QCOMPARE(t.logActions(), QStringList{u"登录"_s});
}

void DataTest::initOnAFullDiskLeavesNothing()
{
    // ScratchMount gives a tmpfs that is already full. Mounting it needs root, so elsewhere the
    // slot is skipped.
    ScratchMount disk(ScratchMount::State::Full);
    if (!disk.isMounted())
        QSKIP("a tmpfs needs root and mount");
    const QString folder = disk.filePath(u"site"_s);
    // create fails on the full disk and removes what it had begun, so the site folder does not
    // exist afterwards.
    QVERIFY(ProgramFolderSetup::create(folder).has_value());
    QVERIFY(!QFileInfo::exists(folder));
}

void DataTest::defaultFolder_data()
{
    QTest::addColumn<QString>("executableFolder"); // under a temporary folder
    QTest::addColumn<bool>("holdsDatabase");
    QTest::addColumn<bool>("usersFolder");
    // Only a usr/bin folder without Pcomm.dll beside it counts as an install into a prefix and
    // gets the user's folder, /home/clerk/weight. A plain folder, or usr/bin holding the database,
    // keeps the executable's folder.
    QTest::newRow("a build or a copied installation") << u"weight"_s << false << false;
    QTest::newRow("installed into a prefix") << u"usr/bin"_s << false << true;
    QTest::newRow("installed beside its data") << u"usr/bin"_s << true << false;
}

void DataTest::defaultFolder()
{
    QFETCH(QString, executableFolder);
    QFETCH(bool, holdsDatabase);
    QFETCH(bool, usersFolder);
    QTemporaryDir root;
    const QString bin = root.filePath(executableFolder);
    QVERIFY(QDir().mkpath(bin));
    if (holdsDatabase)
        QVERIFY(QFile(bin + u"/Pcomm.dll"_s).open(QIODevice::WriteOnly));
    const QString folder = ProgramFolderSetup::defaultFolder(bin, u"/home/clerk"_s);
    QCOMPARE(folder, usersFolder ? u"/home/clerk/weight"_s : bin);
}

void DataTest::openReportsMissingAndBrokenFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("cause");
    // The expected OpenResult is carried as int in the data table and compared as int.
    const int missing = int(DataModule::OpenResult::MissingFile);
    const int cannot = int(DataModule::OpenResult::CannotOpen);
    QTest::newRow("no Para.wdv") << u"Para.wdv"_s << u"remove"_s << missing << QString();
    QTest::newRow("no Pcomm.dll") << u"Pcomm.dll"_s << u"remove"_s << missing << QString();
    QTest::newRow("damaged Para.wdv") << u"Para.wdv"_s << u"garbage"_s << cannot << QString();
    QTest::newRow("damaged Pcomm.dll") << u"Pcomm.dll"_s << u"garbage"_s << cannot << QString();
    // An empty file and a SQLite file holding only an unrelated table both open as SQLite. They
    // are told apart from garbage by the message 不是本程序的数据库文件.
    QTest::newRow("empty Pcomm.dll") << u"Pcomm.dll"_s << u"empty"_s << cannot << u"不是本程序的数据库文件"_s;
    QTest::newRow("foreign Pcomm.dll")
        << u"Pcomm.dll"_s << u"foreign"_s << cannot << u"不是本程序的数据库文件"_s;
    QTest::newRow("foreign Para.wdv")
        << u"Para.wdv"_s << u"foreign"_s << cannot << u"不是本程序的数据库文件"_s;
    // A missing required table is named in the message inside quotes.
    QTest::newRow("no users table") << u"Pcomm.dll"_s << u"drop users"_s << cannot << u"“users”"_s;
    QTest::newRow("no Com_parameter")
        << u"Para.wdv"_s << u"drop Com_parameter"_s << cannot << u"“Com_parameter”"_s;
    QTest::newRow("read-only Pcomm.dll") << u"Pcomm.dll"_s << u"read-only"_s << cannot << u"只读"_s;
}

void DataTest::openReportsMissingAndBrokenFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, damage);
    QFETCH(int, expected);
    QFETCH(QString, cause);
    // The damage is done to the embedded engine's files, so a server run skips it.
    if (TestFolder::onServer())
        QSKIP("the files of the embedded engine");
    TestFolder t;
    // The folder's own connections are closed before its files are changed under them.
    t.dm().close();
    const QString path = t.path(file);
    // remove, garbage, empty and foreign all start from a fresh empty file. garbage then gets 4096
    // bytes of 'x', remove deletes the file again, and foreign is filled next as a SQLite
    // database.
    if (damage == u"remove"_s || damage == u"garbage"_s || damage == u"empty"_s || damage == u"foreign"_s) {
        QFile::remove(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (damage == u"garbage"_s)
            f.write(QByteArray(4096, 'x'));
        f.close();
        if (damage == u"remove"_s)
            QFile::remove(path);
    }
    if (damage == u"foreign"_s || damage.startsWith(u"drop "_s)) {
        // A separate connection named damage either creates the foreign table or drops the named
        // table. It is then closed, its handle dropped and the connection removed, so no handle
        // stays open on the file when Site::open reads it.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"damage"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        const QString sql = damage == u"foreign"_s ? u"CREATE TABLE invoices (id INTEGER, total REAL)"_s
                                                   : u"DROP TABLE "_s + damage.mid(5);
        QVERIFY(QSqlQuery(db).exec(sql));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"damage"_s);
    }
    if (damage == u"read-only"_s) {
        // The file is left readable by its owner only. A superuser can still write it, in which
        // case the slot is skipped.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        if (QFileInfo(path).isWritable())
            QSKIP("the superuser writes read-only files");
    }
    QFile before(path);
    // The bytes before the open, or empty for a missing file, so the open can be shown to leave
    // the file unchanged.
    const QByteArray bytes = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
    before.close();

    DataModule dm(t.folder());
    QCOMPARE(int(Site::open(dm)), expected);
    if (!cause.isEmpty())
        QVERIFY2(dm.lastOpenError().contains(cause), qPrintable(dm.lastOpenError()));
    // A refused file is left exactly as it was.
    QFile after(path);
    QCOMPARE(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), bytes);
    // Owner write is given back, so the temporary folder and its file can be removed.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void DataTest::insertRowBindsAndConverts()
{
    TestFolder t;
    // The text with blanks around it is converted for the number column. The stored type is real
    // on SQLite and double precision on PostgreSQL, not text.
    t.dm().InsertRow(u"黑匣子数据"_s, u"重量"_s, {u" 32500.00 "_s});
    QCOMPARE(t.dm().QueryScalar(u"SELECT 重量 FROM 黑匣子数据"_s).toDouble(), 32500.0);
    QCOMPARE(t.dm().QueryScalar(TestFolder::onServer() ? u"SELECT pg_typeof(重量)::text FROM 黑匣子数据"_s
                                                       : u"SELECT typeof(重量) FROM 黑匣子数据"_s),
             TestFolder::onServer() ? u"double precision"_s : u"real"_s);
    // 时间 was not given yet is filled, so the column has a default.
    QVERIFY(!t.dm().QueryScalar(u"SELECT 时间 FROM 黑匣子数据"_s).isEmpty());

    // The table name with a leading blank is accepted. A plate holding both kinds of quote comes
    // back unchanged, which shows the values are bound and not pasted into the SQL.
    t.dm().InsertRow(u" TareWeight"_s, u"车号,皮重,固定存皮,存皮人"_s,
                     {u"苏A'1\"2"_s, u"15000"_s, u"1"_s, u"admin"_s});
    QCOMPARE(t.dm().QueryScalar(u"SELECT 车号 FROM TareWeight WHERE 固定存皮"_s), u"苏A'1\"2"_s);
}

void DataTest::insertRowRefusesTextInNumberColumn()
{
    TestFolder t;
    // Text for the number column 重量 throws ConversionError, and an unknown column 没有 throws
    // DbError. Neither call leaves a row behind.
    QVERIFY_THROWS_EXCEPTION(ConversionError,
                             t.dm().InsertRow(u"黑匣子数据"_s, u"重量,操作人"_s, {u"abc"_s, u"x"_s}));
    QVERIFY_THROWS_EXCEPTION(DbError, t.dm().InsertRow(u"黑匣子数据"_s, u"重量,没有"_s, {u"1"_s, u"x"_s}));
    QCOMPARE(t.count(u"黑匣子数据"_s), 0);
}

void DataTest::queryScalarWithoutRowIsEmpty()
{
    TestFolder t;
    // No row and a NULL aggregate both give an empty string. Only a broken statement throws.
    QCOMPARE(t.dm().QueryScalar(u"SELECT 车号 FROM weight WHERE 编号 = ?"_s, {42}), QString());
    QCOMPARE(t.dm().QueryScalar(u"SELECT max(编号) FROM weight"_s), QString());
    QVERIFY_THROWS_EXCEPTION(DbError, t.dm().QueryScalar(u"SELECT nothing FROM nowhere"_s));
}

void DataTest::dialectCapabilitiesFitTheConnection()
{
    TestFolder t;
    const Dialect& dialect = t.dm().dialect();
    // Files are two databases through two connections; a server is one database through one.
    QCOMPARE(t.dm().Parameters().connectionName() == t.dm().weightdatabase().connectionName(),
             dialect.sharesOneDatabase());
    QCOMPARE(dialect.storesInFiles(), !TestFolder::onServer());
    QCOMPARE(dialect.mayLoseConnection(), TestFolder::onServer());
    // notifySql is empty exactly when the engine cannot notify. Where it can, the statement runs
    // with a channel name and a payload without error.
    QCOMPARE(dialect.notifySql().isEmpty(), !dialect.canNotify());
    if (dialect.canNotify())
        Sql::exec(t.dm().weightdatabase(), dialect.notifySql(), {u"weight_test"_s, u"1"_s});
}

void DataTest::pendingRuleInSqlAndOnARecord()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    // 车号, 毛重, 皮重, 净重, pending: a completed record whose net is 0 (gross equal to tare) is not.
    const QList<std::tuple<QString, QVariant, double, double, bool>> rows{
        {u"苏A1"_s, 0.0, 15000, 0, true},      {u"苏A2"_s, 0.5, 0, 0, true},
        {u"苏A3"_s, QVariant(), 0, 0, true},   {u"苏A4"_s, 1.0, 0, 1, false},
        {u"苏A5"_s, 15000.0, 15000, 0, false}, {u"苏A6"_s, 40000.0, 15000, 25000, false}};
    for (const auto& [plate, gross, tare, net, pending] : rows)
        Sql::exec(db, u"INSERT INTO weight (车号, 毛重, 皮重, 净重) VALUES (?, ?, ?, ?)"_s,
                  {plate, gross.isValid() ? gross : QVariant(0.0), tare, net});
    QStringList expected;
    QSqlQuery all = Sql::exec(db, u"SELECT 车号, 毛重 FROM weight ORDER BY 编号"_s);
    for (int i = 0; all.next(); ++i) {
        // isPending on each stored gross must agree with the expected flag of the row inserted at
        // the same position.
        QCOMPARE(PendingRecord::isPending(all.value(1)), std::get<4>(rows[i]));
        if (std::get<4>(rows[i]))
            expected << std::get<0>(rows[i]);
    }
    // The SQL form, PendingRecord::Condition, must pick exactly the same plates in insert order,
    // here 苏A1, 苏A2 and 苏A3.
    QCOMPARE(
        t.joined(u"SELECT 车号 FROM weight WHERE %1 ORDER BY 编号"_s.arg(PendingRecord::Condition), u","_s),
        expected.join(u','));
    QVERIFY(PendingRecord::isPending(QVariant()));
}

void DataTest::storedYesNoIsANumber()
{
    TestFolder t;
    // SQLite gives a yes/no column back as an integer, PostgreSQL as a boolean: both export and add up
    // as numbers.
    QSqlQuery q = Sql::exec(t.dm().Parameters(), u"SELECT 是否选择, Baudrate, 仪表型号 FROM Com_parameter"_s);
    QVERIFY(q.next());
    QVERIFY(Dialect::isNumber(q.value(0)));
    QVERIFY(Dialect::isNumber(q.value(1)));
    QVERIFY(!Dialect::isNumber(q.value(2)));
    QVERIFY(!Dialect::isNumber(QVariant()));
}

void DataTest::writeLogKeepsEmptyContent()
{
    TestFolder t;
    // A null QString as content is stored as an empty string, which the count on 操作内容 = '' finds.
    t.dm().WriteLog(u"admin"_s, u"登录"_s, QString());
    QCOMPARE(t.count(u"LogTab"_s, u"操作内容 = ''"_s), 1);
}

// Only a whole number, blanks around it allowed, reads a record. Empty text, a fraction and an SQL
// condition read none.
void DataTest::recordReaderTakesWholeNumbersOnly_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("plate"); // empty: no record
    QTest::newRow("number") << u"2"_s << u"鲁B2"_s;
    QTest::newRow("blanks around") << u" 1 "_s << u"鲁B1"_s;
    QTest::newRow("no such record") << u"3"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("fraction") << u"1.5"_s << QString();
    QTest::newRow("statement") << u"1 or 1=1"_s << QString();
}

void DataTest::recordReaderTakesWholeNumbersOnly()
{
    QFETCH(QString, number);
    QFETCH(QString, plate);
    TestFolder t;
    // An empty weight table gives no newest record.
    QVERIFY(!RecordReader::newest(t.dm().weightdatabase(), t.dm().dialect()));
    // In a fresh folder these rows get numbers 1 and 2, so number 2 is 鲁B2 and number 3 does not
    // exist.
    for (const QString& p : {u"鲁B1"_s, u"鲁B2"_s})
        Sql::exec(t.dm().weightdatabase(), u"INSERT INTO weight (车号) VALUES (?)"_s, {p});
    const std::optional<QSqlRecord> record = RecordReader::byNumber(t.dm().weightdatabase(), number);
    QCOMPARE(record ? record->value(u"车号"_s).toString() : QString(), plate);
    // newest gives the highest number, whatever number was asked for.
    QCOMPARE(RecordReader::newest(t.dm().weightdatabase(), t.dm().dialect())->value(u"车号"_s).toString(),
             u"鲁B2"_s);
}

// A character's initial follows its place in GB2312's first level, from 啊 (A) to 座 (Z). ASCII, a
// second-level character and empty text give a blank.
void DataTest::pinyinInitial_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("initial");
    QTest::newRow("大") << u"大"_s << QChar(u'D');
    QTest::newRow("ASCII A") << u"A"_s << QChar(u' ');
    QTest::newRow("level 2 character 亍") << u"亍"_s << QChar(u' ');
    QTest::newRow("啊 first of A") << u"啊"_s << QChar(u'A');
    QTest::newRow("座 last of Z") << u"座"_s << QChar(u'Z');
    QTest::newRow("苏") << u"苏"_s << QChar(u'S');
    QTest::newRow("empty") << QString() << QChar(u' ');
}

void DataTest::pinyinInitial()
{
    QFETCH(QString, text);
    QFETCH(QChar, initial);
    QCOMPARE(PinyinInitial(text), initial);
    QCOMPARE(toGbk(u"大"_s), QByteArray("\xB4\xF3"));
}

void DataTest::iniReadsAnySpellingAndDefaults()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Option.ini"_s);
    {
        IniFile ini(path);
        // With no file yet, SelectNum reads its default of 2000.
        QCOMPARE(ini.read(Option::SelectNum), 2000);
        ini.writeString(u"picture"_s, u"Backdrop"_s, u"1"_s);
        ini.writeString(u"ExitWindows"_s, u"time"_s, u"07:30:00"_s);
        // abc is no number, so LowerLimit later reads its default of 1000.
        ini.writeString(u"黑匣子"_s, u"下限值"_s, u"abc"_s);
        ini.writeString(u"IfPrint"_s, u"value"_s, u"0"_s);
    }
    IniFile ini(path);
    // Section and key are matched without regard to case, so Picture/backdrop finds
    // picture/Backdrop.
    QCOMPARE(ini.readBool(u"Picture"_s, u"backdrop"_s, false), true);
    QCOMPARE(ini.readTime(u"ExitWindows"_s, u"Time"_s, QTime()), QTime(7, 30));
    QCOMPARE(ini.read(Option::LowerLimit), 1000.0);
    QCOMPARE(ini.readBool(u"IfPrint"_s, u"Value"_s, true), false);
    // Options with no entry read their defaults, true and false.
    QCOMPARE(ini.read(Option::CheckdataAtStation), true);
    QCOMPARE(ini.read(Option::CheckdataInSettings), false);
}

void DataTest::iniWritesGbkAndReadsUtf8()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Option.ini"_s);
    IniFile(path).write(Option::ApplicationCaption, u"测试磅房"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The caption is written as GBK bytes, and its UTF-8 form does not appear in the file.
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains(toGbk(u"测试磅房"_s)));
    QVERIFY(!bytes.contains(u"测试磅房"_s.toUtf8()));
    file.close();

    QFile utf8(path);
    QVERIFY(utf8.open(QIODevice::WriteOnly));
    // A file written as UTF-8 is still read correctly, and the lower-case section application
    // matches the caption's section.
    utf8.write(u"[application]\r\ncaption=东方磅房\r\n"_s.toUtf8());
    utf8.close();
    QCOMPARE(IniFile(path).read(Option::ApplicationCaption), u"东方磅房"_s);
}

void DataTest::derivedDataFollowsEveryChange()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    // Inserts one row with a gross of 1.
    const auto insert = [&](const QString& plate, const QVariant& product, double net) {
        Sql::exec(db, u"INSERT INTO weight (车号, 品名, 净重, 毛重) VALUES (?, ?, ?, 1)"_s,
                  {plate, product, net});
    };
    // The recursive CTE inserts 3 × BlockSize rows. Plates are 苏A0 to 苏A6 (i % 7), the product is
    // o'k on every third row and 黄沙 otherwise, and the net is 0.01 × (i % 100).
    Sql::exec(db,
              u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
              "INSERT INTO weight (车号, 品名, 净重, 毛重) SELECT '苏A' || (i % 7), "
              "CASE WHEN i % 3 = 0 THEN 'o''k' ELSE '黄沙' END, 0.01 * (i % 100), 1 FROM n"_s,
              {3 * WeightDerived::BlockSize});
    // Two plates that differ only in case, the second with a NULL product.
    insert(u"sx100"_s, u"石子"_s, 17500.25);
    insert(u"SX100"_s, QVariant(), 10);
    // Every fifth number becomes 水泥 with one more kg of net. Every eleventh number and the 石子 row
    // are then deleted, so the triggers see inserts, updates and deletes.
    Sql::exec(db, u"UPDATE weight SET 品名 = '水泥', 净重 = 净重 + 1 WHERE 编号 % 5 = 0"_s);
    Sql::exec(db, u"DELETE FROM weight WHERE 编号 % 11 = 0 OR 品名 = '石子'"_s);

    // The kept words are the distinct words without regard to letter case; the totals those of the rows.
    QStringList plates = WeightDerived::words(db, t.dm().dialect(), u"车号"_s)->words;
    // Eight plates: 苏A0 to 苏A6, plus SX100, which is kept once for both spellings.
    QCOMPARE(plates.size(), 8);
    QVERIFY(plates.contains(u"sx100"_s, Qt::CaseInsensitive));
    QStringList products;
    // A NULL product is read as '', so it counts among the expected words.
    QSqlQuery q = Sql::exec(db, u"SELECT DISTINCT coalesce(品名, '') FROM weight"_s);
    while (q.next())
        products.append(q.value(0).toString());
    products.sort();
    // The words the triggers added get their pinyin codes from the first reader, which stores them.
    const KeptWords kept = *WeightDerived::words(db, t.dm().dialect(), u"品名"_s);
    QCOMPARE(kept.words, products);
    QCOMPARE(kept.codes.size(), products.size());
    // Each stored code must equal PinyinCoder's code for its word, such as SN for 水泥.
    for (qsizetype i = 0; i < products.size(); ++i)
        QCOMPARE(kept.codes[i], PinyinCoder().code(products[i]));
    QCOMPARE(kept.codes[kept.words.indexOf(u"水泥"_s)], u"SN"_s);
    // After the first read, no 品名 row of WordList is left without its code.
    QCOMPARE(Sql::scalar(db, u"SELECT count(*) FROM WordList WHERE 字段 = '品名' AND 简码 IS NULL"_s).toInt(),
             0);
    // A second read returns the same, stored, codes.
    QCOMPARE(WeightDerived::words(db, t.dm().dialect(), u"品名"_s)->codes, kept.codes);
    // 净重 has no kept word list, so words returns nothing.
    QVERIFY(!WeightDerived::words(db, t.dm().dialect(), u"净重"_s));
    // For each starting number, totalsFrom must match a direct count and net sum of the rows from
    // it on. The net may differ by up to 0.001 kg, because it adds many two-decimal values.
    for (const qlonglong first : {1LL, 2LL, 4096LL, 4097LL, 9000LL, 12290LL, 99999LL}) {
        const RecordTotals kept = WeightDerived::totalsFrom(db, t.dm().dialect(), first);
        QSqlQuery direct =
            Sql::exec(db, u"SELECT count(*), coalesce(sum(净重), 0) FROM weight WHERE 编号 >= ?"_s, {first});
        QVERIFY(direct.next());
        QCOMPARE(kept.trucks, direct.value(0).toInt());
        QVERIFY2(qAbs(kept.net - direct.value(1).toDouble()) < 0.001, qPrintable(QString::number(first)));
    }
}

/** Only the administrator gains the right to change weights of completed records; the log gains the reason.
 */
void DataTest::version3GainsTheWeightsRightAndReasons()
{
    TestFolder t;
    // clerk holds 修改 but not the weights right, which the upgrade must not grant.
    t.addUser(u"clerk"_s, {u"修改"_s});
    const QSqlDatabase db = t.dm().weightdatabase();
    // Drops the weights right and the log's reason column and sets version 3. Reopening the folder
    // then runs the upgrade.
    for (const QString& sql :
         {u"ALTER TABLE users DROP COLUMN 修改重量"_s, u"ALTER TABLE LogTab DROP COLUMN 修改原因"_s,
          u"UPDATE SchemaVersion SET version = 3"_s})
        Sql::exec(db, sql);
    t.dm().close();
    DataModule dm(t.folder());
    QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
    const QSqlDatabase upgraded = dm.weightdatabase();
    QCOMPARE(Catalogue::schemaVersion(upgraded, dm.dialect()), Schema::Version);
    // Asking for ADMIN finds admin's rights, so user names match without regard to case. Only the
    // administrator gains WeightsRight, and clerk keeps 修改.
    QVERIFY(UserStore::rightsOf(upgraded, u"ADMIN"_s).value(Catalogue::WeightsRight));
    QVERIFY(!UserStore::rightsOf(upgraded, u"clerk"_s).value(Catalogue::WeightsRight));
    QVERIFY(UserStore::rightsOf(upgraded, u"clerk"_s).value(u"修改"_s));
    // WriteLog's fourth argument lands in the 修改原因 column added by the upgrade.
    dm.WriteLog(u"clerk"_s, u"修改"_s, u"[1]"_s, u"复核"_s);
    QCOMPARE(Sql::scalar(upgraded, u"SELECT 修改原因 FROM LogTab WHERE 操作人 = 'clerk'"_s).toString(),
             u"复核"_s);
}

/**
 * A plate's newest record is read from the end of an index in number order, never by sorting the plate's
 * records; the word lists gain their pinyin codes (and a server its word lists and block totals).
 */
void DataTest::version4GainsThePlateOrderAndKeptCodes()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    const Dialect& dialect = t.dm().dialect();
    // Triggers, the plate-number index and both derived tables are removed before the version is
    // set to 4. The two rows inserted next are seen by no trigger, so the upgrade must build the
    // word lists and totals from the rows already there.
    WeightDerived::dropTriggers(db, dialect);
    for (const QString& sql : {u"DROP INDEX ix_weight_plate_number"_s, u"DROP TABLE WordList"_s,
                               u"DROP TABLE WeightTotals"_s, u"UPDATE SchemaVersion SET version = 4"_s})
        Sql::exec(db, sql);
    Sql::exec(db,
              u"INSERT INTO weight (车号, 品名, 净重) VALUES ('SX1', '黄沙', 100), ('sx1', '石子', 50)"_s);
    t.dm().close();
    DataModule dm(t.folder());
    QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
    const QSqlDatabase upgraded = dm.weightdatabase();
    QCOMPARE(Catalogue::schemaVersion(upgraded, dialect), Schema::Version);

    const KeptWords products = *WeightDerived::words(upgraded, dialect, u"品名"_s);
    QCOMPARE(products.words, (QStringList{u"石子"_s, u"黄沙"_s}));
    // Codes come back in the same order as their words, SZ for 石子 and HS for 黄沙.
    QCOMPARE(products.codes, (QStringList{u"SZ"_s, u"HS"_s}));
    // SX1 and sx1 count as a single plate.
    QCOMPARE(WeightDerived::words(upgraded, dialect, u"车号"_s)->words.size(), 1);
    // After the upgrade the triggers are back. Deleting 石子 drops it from the list and leaves one
    // truck in the totals.
    Sql::exec(upgraded, u"DELETE FROM weight WHERE 品名 = '石子'"_s);
    QCOMPARE(WeightDerived::words(upgraded, dialect, u"品名"_s)->words, QStringList{u"黄沙"_s});
    QCOMPARE(WeightDerived::totalsFrom(upgraded, dialect, 1).trucks, 1);

    // The newest number of plate sx1, with the plate compared the dialect's way and the result
    // limited to one row.
    const QString newest = dialect.limit(u"SELECT 编号 FROM weight WHERE %1 ORDER BY 编号 DESC"_s.arg(
                                             dialect.textEquals(u"车号"_s, u"'sx1'"_s)),
                                         1);
    QString plan;
    if (TestFolder::onServer()) {
        // The two rows would be read whole; the plan is the one the index allows.
        Sql::exec(upgraded, u"SET enable_seqscan = off"_s);
        QSqlQuery q = Sql::exec(upgraded, u"EXPLAIN "_s + newest);
        while (q.next())
            plan += q.value(0).toString() + u'\n';
        // The server must scan ix_weight_plate_number backward and must not sort.
        QVERIFY2(plan.contains(u"Index Scan Backward using ix_weight_plate_number"_s), qPrintable(plan));
        QVERIFY2(!plan.contains(u"Sort"_s), qPrintable(plan));
        return;
    }
    // SQLite's EXPLAIN QUERY PLAN puts each step's detail text in column 3.
    QSqlQuery q = Sql::exec(upgraded, u"EXPLAIN QUERY PLAN "_s + newest);
    while (q.next())
        plan += q.value(3).toString() + u'\n';
    QVERIFY2(plan.contains(u"ix_weight_plate_number"_s), qPrintable(plan));
    // No TEMP B-TREE means SQLite takes the order from the index instead of sorting the rows.
    QVERIFY2(!plan.contains(u"TEMP B-TREE"_s), qPrintable(plan));
}

void DataTest::oneValueOverARangeReadsOnlyTheRange_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("index");
    QTest::newRow("plate") << u"车号"_s << u"ix_weight_plate_time"_s;
    QTest::newRow("product") << u"品名"_s << u"ix_weight_product_time"_s;
}

/** A plate's (or product's) month, as the query window and the API ask for it, from its own index. */
void DataTest::oneValueOverARangeReadsOnlyTheRange()
{
    QFETCH(QString, column);
    QFETCH(QString, index);
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    const Dialect& dialect = t.dm().dialect();
    // A folder of the version before keeps its indexes until its upgrade gives it the new one.
    Sql::exec(db, u"DROP INDEX "_s + index);
    Sql::exec(db, u"UPDATE SchemaVersion SET version = 13"_s);
    t.dm().close();
    DataModule dm(t.folder());
    QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
    const QSqlDatabase upgraded = dm.weightdatabase();
    // Three years of trucks, one every six hours, of fifty plates (and products): the value's month is a
    // small part of both its history and the month's trucks, so an engine that knows its data reads it
    // from the index of both.
    const QString spread = TestFolder::onServer()
                               ? u"timestamp '2024-01-01 00:00:00' + i * interval '6 hours'"_s
                               : u"datetime('2024-01-01 00:00:00', '+' || (i * 6) || ' hours')"_s;
    // 4400 rows at four a day span about three years, with i % 50 giving SX0 to SX49. Each value
    // has 88 rows in all, November 2026 has 120, and SX1 appears about every 12.5 days, two or
    // three times in that month.
    Sql::exec(upgraded,
              u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4400) "
              "INSERT INTO weight (车号, 品名, 毛重时间) SELECT 'SX' || (i % 50), 'SX' || (i % 50), %1 "
              "FROM n"_s.arg(spread));
    // ANALYZE gives the planner the statistics it needs to prefer the index.
    Sql::exec(upgraded, u"ANALYZE"_s);
    const QString month = u"SELECT * FROM weight WHERE (%1) AND (\"毛重时间\" BETWEEN "
                          "'2026-11-01 00:00:00' AND '2026-11-30 23:59:59') ORDER BY \"编号\" DESC"_s.arg(
                              dialect.textEquals(dialect.quote(column), u"'SX1'"_s));
    QString plan;
    if (TestFolder::onServer()) {
        Sql::exec(upgraded, u"SET enable_seqscan = off"_s);
        QSqlQuery q = Sql::exec(upgraded, u"EXPLAIN "_s + month);
        while (q.next())
            plan += q.value(0).toString() + u'\n';
    } else {
        QSqlQuery q = Sql::exec(upgraded, u"EXPLAIN QUERY PLAN "_s + month);
        while (q.next())
            plan += q.value(3).toString() + u'\n';
    }
    // Either engine's plan must name the column's own index.
    QVERIFY2(plan.contains(index), qPrintable(plan));
}

void DataTest::olderFolderIsUpgraded()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    Sql::exec(db, u"INSERT INTO weight (车号, 品名, 净重) VALUES ('SX1', '黄沙', 100)"_s);
    // A folder as version 1 left it: no derived tables, case-sensitive plate indexes.
    QStringList version1{u"DROP INDEX ix_weight_plate"_s, u"DROP INDEX ix_tare_plate_nocase"_s,
                         u"CREATE INDEX ix_weight_1 ON weight (车号)"_s,
                         u"UPDATE SchemaVersion SET version = 1"_s};
    // The derived structures are dropped as well, and the triggers just before, so the upgrade
    // rebuilds everything from version 1.
    version1 << u"DROP INDEX ix_weight_plate_number"_s << u"DROP TABLE WordList"_s
             << u"DROP TABLE WeightTotals"_s;
    WeightDerived::dropTriggers(db, t.dm().dialect());
    for (const QString& sql : std::as_const(version1))
        Sql::exec(db, sql);
    t.dm().close();
    DataModule dm(t.folder());
    QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
    const QSqlDatabase upgraded = dm.weightdatabase();
    QCOMPARE(Catalogue::schemaVersion(upgraded, dm.dialect()), Schema::Version);
    // On a server ix_weight_plate is rebuilt on lower(车号), 毛重 and 皮重时间, so plate lookups ignore
    // case.
    if (TestFolder::onServer()) {
        QCOMPARE(
            Sql::scalar(upgraded, u"SELECT indexdef FROM pg_indexes WHERE indexname = 'ix_weight_plate'"_s)
                .toString(),
            u"CREATE INDEX ix_weight_plate ON public.weight USING btree (lower((\"车号\")::text), \"毛重\", "
            "\"皮重时间\")"_s);
    }
    QCOMPARE(WeightDerived::words(upgraded, dm.dialect(), u"品名"_s)->words, QStringList{u"黄沙"_s});
    if (TestFolder::onServer())
        return;
    // On SQLite, a NOCASE plate match with a gross condition must use ix_weight_plate.
    QSqlQuery q = Sql::exec(upgraded,
                            u"EXPLAIN QUERY PLAN SELECT * FROM weight WHERE 车号 = ? COLLATE NOCASE "
                            "AND 毛重 < 1"_s,
                            {u"sx1"_s});
    QString details;
    while (q.next())
        details += q.value(3).toString();
    QVERIFY2(details.contains(u"ix_weight_plate"_s), qPrintable(details));
}

void DataTest::iniNumbersAreFinite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("number") << u"1500.5"_s << 1500.5;
    // nan, inf, -inf and text all give LowerLimit's default of 1000. Only a finite number is
    // taken.
    QTest::newRow("nan") << u"nan"_s << 1000.0;
    QTest::newRow("inf") << u"inf"_s << 1000.0;
    QTest::newRow("-inf") << u"-inf"_s << 1000.0;
    QTest::newRow("text") << u"abc"_s << 1000.0;
}

void DataTest::iniNumbersAreFinite()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Option.ini"_s);
    IniFile(path).writeString(u"黑匣子"_s, u"下限值"_s, text);
    QCOMPARE(IniFile(path).read(Option::LowerLimit), expected);
}

void DataTest::iniWritesStayOnTheirLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Option.ini"_s);
    // Line breaks are removed from values and keys on write, so no entry can start a new section
    // or key. The caption reads back with its breaks gone, no [Unit] section exists, and the key
    // 车\n号=x is stored as 车号x.
    IniFile(path).writeString(u"Application"_s, u"Caption"_s, u"磅房\r\n[Unit]\r\nValue=0"_s);
    IniFile(path).writeString(u"CheckWidth"_s, u"车\n号=x"_s, u"20"_s);
    const IniFile ini(path);
    QCOMPARE(ini.read(Option::ApplicationCaption), u"磅房[Unit]Value=0"_s);
    QVERIFY(!ini.contains(u"Unit"_s, u"Value"_s));
    QCOMPARE(ini.readString(u"CheckWidth"_s, u"车号x"_s, {}), u"20"_s);
}

void DataTest::iniWritesUtf8WhenGbkLacksACharacter()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Option.ini"_s);
    IniFile(path).write(Option::ApplicationCaption, u"测试磅房"_s);
    // "𠀀" is outside GBK; written as GBK it would come back as "?".
    IniFile(path).writeString(u"CheckWidth"_s, u"重量𠀀"_s, u"8"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file now starts with the UTF-8 byte order mark, and the caption written before as GBK
    // still reads the same.
    QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF"));
    const IniFile ini(path);
    QCOMPARE(ini.readString(u"CheckWidth"_s, u"重量𠀀"_s, {}), u"8"_s);
    QCOMPARE(ini.read(Option::ApplicationCaption), u"测试磅房"_s);
}

void DataTest::layoutTableFollowsRows()
{
    // Type names are matched regardless of case. Int on 编号 becomes the autoincrement key, String
    // becomes VARCHAR of its width, float becomes DOUBLE DEFAULT 0, and DATETIME defaults to the
    // local time. Only 车号, whose sixth member is false, is NOT NULL.
    const QList<StructureRow> rows{{1, u"编号"_s, u"Int"_s, u"4"_s, {}, true, {}, true, false},
                                   {2, u"车号"_s, u"String"_s, u"20"_s, {}, false, {}, true, true},
                                   {3, u"毛重"_s, u"float"_s, u"4"_s, {}, true, {}, true, false},
                                   {4, u"毛重时间"_s, u"DATETIME"_s, u"8"_s, {}, true, {}, true, false}};
    // A default Dialect writes SQLite syntax, as AUTOINCREMENT and datetime('now','localtime') in
    // the expected text show.
    const QString sql = RecordLayout::createTableSql(rows, Dialect(), u"t"_s);
    QCOMPARE(
        sql,
        u"CREATE TABLE t (\n\"编号\" INTEGER PRIMARY KEY AUTOINCREMENT,\n\"车号\" VARCHAR(20) NOT NULL,\n"
        "\"毛重\" DOUBLE DEFAULT 0 NULL,\n\"毛重时间\" DATETIME DEFAULT (datetime('now','localtime')) NULL)"_s);
}

void DataTest::layoutProblems_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("sound");
    // Each row changes one field of one default row, and only the unchanged layout is sound. The
    // width row clears a String row's width, and the last row renames row 1, a fixed field.
    QTest::newRow("default") << 0 << QString() << QString() << true;
    QTest::newRow("unknown type") << 3 << u"type"_s << u"Money"_s << false;
    QTest::newRow("string without width") << 1 << u"width"_s << u""_s << false;
    QTest::newRow("duplicate name") << 3 << u"name"_s << u"车号"_s << false;
    QTest::newRow("name with quote") << 3 << u"name"_s << u"a'b"_s << false;
    QTest::newRow("missing fixed field") << 1 << u"name"_s << u"车牌"_s << false;
}

void DataTest::layoutProblems()
{
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, sound);
    QList<StructureRow> rows = RecordLayout::defaultRows();
    if (field == u"type"_s)
        rows[row].type = value;
    else if (field == u"width"_s)
        rows[row].width = value;
    else if (field == u"name"_s)
        rows[row].name = value;
    QCOMPARE(!RecordLayout::problem(rows).has_value(), sound);
    // A layout of only its first row lacks the other fixed fields, so it always has a problem.
    QVERIFY(RecordLayout::problem(rows.mid(0, 1)).has_value());
}

void DataTest::passwordsAreHashed()
{
    TestFolder t;
    const QString stored = t.dm().QueryScalar(u"SELECT 用户密码 FROM users WHERE 用户名称='admin'"_s);
    // The stored hash is Argon2id. Checking is case-sensitive, a new user's hash accepts 123456,
    // and a plain-text password stored as is never verifies.
    QVERIFY(stored.startsWith(u"$argon2id$"_s));
    QVERIFY(Passwords::verify(u"admin"_s, stored));
    QVERIFY(!Passwords::verify(u"ADMIN"_s, stored));
    QVERIFY(Passwords::verify(u"123456"_s, Passwords::newUserHash()));
    QVERIFY(!Passwords::verify(u"123456"_s, u"123456"_s));
}

void DataTest::guardShowsDatabaseText()
{
    TestFolder t;
    bool after = false;
    // guarded catches the DbError thrown by the query and stops the lambda there, so after stays
    // false. It shows the database's text through the prompter as a single error and returns
    // false.
    QVERIFY(!guarded(t.prompter, [&] {
        t.dm().QueryScalar(u"SELECT * FROM nowhere"_s);
        after = true;
    }));
    QVERIFY(!after);
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].kind, u"error"_s);
    QVERIFY(t.prompter.calls[0].text.contains(u"nowhere"_s));
}

void DataTest::tableEditModelPostsAndRefuses()
{
    TestFolder t;
    TableEditModel model(t.dm().weightdatabase(), t.dm().dialect(), u"UnitPrice"_s, u"编号"_s);
    // The model shows 品名, 单价 and 是否执行 as columns 0 to 2.
    model.load({u"品名"_s, u"单价"_s, u"是否执行"_s}, {}, {}, u"编号"_s);
    QSignalSpy failures(&model, &TableEditModel::postFailed);

    // An appended row writes only what was set; the table's defaults fill the rest.
    int row = model.appendRow();
    QVERIFY(model.setData(model.index(row, 0), u"黄沙'中"_s, Qt::EditRole));
    model.post();
    // Only 品名 was set, so 单价 comes from the table default of 0, and the quote in the name
    // survives.
    QCOMPARE(t.dm().QueryScalar(u"SELECT 品名 || '/' || CAST(单价 AS INTEGER) FROM UnitPrice"_s),
             u"黄沙'中/0"_s);

    // A text in a number column is refused and the row stays in edit until cancelled.
    QVERIFY(model.setData(model.index(row, 1), u"十元"_s, Qt::EditRole));
    QVERIFY_THROWS_EXCEPTION(ConversionError, model.post());
    QVERIFY(model.isEditing());
    model.cancel();
    // cancel drops the refused edit, and the cell shows the stored 0 again.
    QCOMPARE(model.data(model.index(row, 1), Qt::DisplayRole).toDouble(), 0.0);

    // Editing another row posts the first; a failing automatic post is discarded and reported.
    row = model.appendRow();
    // The second new row carries text for 单价. Checking row 0 posts it automatically, the post
    // fails, postFailed fires once and the row is dropped, leaving one row.
    model.setData(model.index(row, 0), u"石子"_s, Qt::EditRole);
    model.setData(model.index(row, 1), u"abc"_s, Qt::EditRole);
    model.setData(model.index(0, 2), Qt::Checked, Qt::CheckStateRole);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(model.rowCount(), 1);
    // This post writes row 0's check, so one stored row has 是否执行 set.
    model.post();
    QCOMPARE(t.count(u"UnitPrice"_s, u"是否执行"_s), 1);

    model.deleteRow(0);
    // deleteRow removes the row from the table as well as from the model.
    QCOMPARE(t.count(u"UnitPrice"_s), 0);
}

void DataTest::batchedLoadSurvivesOtherStatements()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    // The 1000 rows go in within one transaction.
    Sql::inTransaction(db, [&] {
        for (int i = 1; i <= 1000; ++i)
            Sql::exec(db, u"INSERT INTO weight (车号) VALUES (?)"_s, {u"苏A%1"_s.arg(i)});
    });
    TableEditModel model(db, t.dm().dialect(), u"weight"_s, u"编号"_s);
    // With a batch of 256, load fetches only the first 256 rows.
    model.setFetchBatch(256);
    model.load({u"车号"_s}, {}, {}, u"编号"_s);
    QCOMPARE(model.rowCount(), 256);
    // The station's timers and the log write on the same connection while the grid still fetches.
    t.dm().WriteLog(u"admin"_s, u"查询"_s, {});
    QCOMPARE(t.count(u"weight"_s), 1000);
    while (model.canFetchMore())
        model.fetchMore();
    QCOMPARE(model.rowCount(), 1000);
    QCOMPARE(model.index(999, 0).data().toString(), u"苏A1000"_s);
}

QTEST_GUILESS_MAIN(DataTest)
#include "tst_data.moc"
