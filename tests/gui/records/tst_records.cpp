/*
 * Qt Test suite that drives the field designer window against a scratch TestFolder database, on
 * SQLite or on the server. It checks that layout rows become a table with the expected columns,
 * that saving rebuilds the weighing table and keeps a copy of the old records, and that broken
 * layouts or failed posts leave the table, backups, log and ini as they were. The helpers read
 * column descriptions from either engine's catalog and translate SQLite-worded expectations into
 * the server's wording so the same checks serve both. Each test makes its own TestFolder and
 * window, so no state passes between tests; the folder's prompter records every message shown.
 */
#include "GridDriver.h"
#include "TestFolder.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/RecordLayout.h"
#include "core/data/Sql.h"
#include "core/data/TableEditModel.h"
#include "core/journal/Journal.h"
#include "core/records/FieldDesigner.h"
#include "gui/records/FieldDesignerWindow.h"
#include "gui/widgets/EditGrid.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QSqlDatabase>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace GridDriver;

/** One column as the database describes it. */
struct Column
{
    QString name;
    QString type;
    bool notNull;
    QString defaultValue;
    bool key;

    // Compares all five fields, which QCOMPARE needs for QList<Column>; the toString overload
    // below supplies the failure text.
    bool operator==(const Column&) const = default;
};

QList<Column> columnsOf(const QSqlDatabase& db, const QString& table)
{
    QList<Column> columns;
    QSqlQuery q = Sql::exec(
        db,
        TestFolder::onServer()
            ? u"SELECT 0, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
              "pg_get_expr(d.adbin, d.adrelid), (SELECT count(*) FROM pg_index i WHERE i.indrelid = "
              "a.attrelid "
              "AND i.indisprimary AND a.attnum = ANY(i.indkey)) FROM pg_attribute a LEFT JOIN pg_attrdef d "
              "ON d.adrelid = a.attrelid AND d.adnum = a.attnum WHERE a.attrelid = '%1'::regclass "
              "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"_s.arg(table)
            : u"PRAGMA table_info(%1)"_s.arg(table));
    while (q.next())
        columns.append({q.value(1).toString(), q.value(2).toString(), q.value(3).toBool(),
                        q.value(4).toString(), q.value(5).toInt() > 0});
    return columns;
}

/** A column as SQLite describes it, in the server's words when the suite runs there. */
Column expect(Column c)
{
    if (!TestFolder::onServer())
        return c;
    static const QList<std::pair<QString, QString>> types{
        {u"INTEGER"_s, u"integer"_s},
        {u"DOUBLE"_s, u"double precision"_s},
        {u"DATETIME"_s, u"timestamp(0) without time zone"_s}};
    for (const auto& [sqlite, server] : types)
        if (c.type == sqlite)
            c.type = server;
    c.type.replace(u"VARCHAR"_s, u"character varying"_s);
    if (c.defaultValue == u"datetime('now','localtime')"_s)
        c.defaultValue = u"LOCALTIMESTAMP(0)"_s;
    c.notNull = c.notNull || c.key;
    return c;
}

/** How a failing comparison shows a column. */
char* toString(const Column& c)
{
    const QString text =
        u"%1 %2%3%4%5"_s.arg(c.name, c.type, c.notNull ? u" NOT NULL"_s : QString(),
                             c.defaultValue.isEmpty() ? QString() : u" DEFAULT "_s + c.defaultValue,
                             c.key ? u" KEY"_s : QString());
    return qstrdup(text.toUtf8().constData());
}

// Only these five fields are set; the others, such as formula, keep StructureRow's defaults.
StructureRow row(int number, const QString& name, const QString& type, const QString& width, bool mayBeEmpty)
{
    StructureRow r;
    r.number = number;
    r.name = name;
    r.type = type;
    r.width = width;
    r.mayBeEmpty = mayBeEmpty;
    return r;
}

// Plates are 苏A00000, 苏A00001 and so on, bound as a parameter; every record carries the same tare
// weight, time and operator.
void addRecords(TestFolder& t, int n)
{
    for (int i = 0; i < n; ++i)
        Sql::exec(
            t.dm().weightdatabase(),
            u"INSERT INTO weight (车号, 皮重, 皮重时间, 皮重操作人) VALUES (?, 15000, '2026-04-30 10:00:00', 'admin')"_s,
            {u"苏A0000%1"_s.arg(i)});
}

QStringList backups(TestFolder& t)
{
    // Only plain files count, so a non-empty list means a save made a backup copy.
    return QDir(t.path(u"backup"_s)).entryList(QDir::Files);
}

QString checkWidth(TestFolder& t, const QString& field)
{
    // The "absent" fallback tells a missing key apart from any stored width.
    return IniFile(t.dm().iniPath()).readString(Option::CheckWidthSection, field, u"absent"_s);
}

} // namespace

class RecordsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exampleMakesTheSameTable_data();
    void exampleMakesTheSameTable();
    void saveRebuildsTheWeighingTable();
    void brokenLayoutLeavesTheTable_data();
    void brokenLayoutLeavesTheTable();
    void failedPostStopsTheSave_data();
    void failedPostStopsTheSave();
    void gridCommandsEditTheLayout();
    void typingRightAfterAddGoesIntoTheNewRow();
};

void RecordsTest::exampleMakesTheSameTable_data()
{
    // The rows show that type names match without regard to case; the last row also gives the
    // first row a String type, which must still yield the integer key.
    QTest::addColumn<QStringList>("types"); // of the rows 编号, 车号, 毛重, 毛重时间
    QTest::newRow("as written") << QStringList{u"Int"_s, u"String"_s, u"Float"_s, u"DateTime"_s};
    QTest::newRow("lower case") << QStringList{u"int"_s, u"string"_s, u"float"_s, u"datetime"_s};
    QTest::newRow("upper case") << QStringList{u"INT"_s, u"STRING"_s, u"FLOAT"_s, u"DATETIME"_s};
    QTest::newRow("mixed, first row any type")
        << QStringList{u"String"_s, u"sTrInG"_s, u"fLOAT"_s, u"Datetime"_s};
}

// Builds table "example" straight from four rows, without the window. The Int and Float widths do
// not appear in the column types; the plate's width 20 does.
void RecordsTest::exampleMakesTheSameTable()
{
    QFETCH(QStringList, types);
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    const QList<StructureRow> rows{
        row(1, u"编号"_s, types[0], u"4"_s, true), row(2, u"车号"_s, types[1], u"20"_s, false),
        row(3, u"毛重"_s, types[2], u"4"_s, true), row(4, u"毛重时间"_s, types[3], u"8"_s, true)};
    Sql::exec(db, RecordLayout::createTableSql(rows, t.dm().dialect(), u"example"_s));
    const QList<Column> expected{
        expect({u"编号"_s, u"INTEGER"_s, false, {}, true}),
        expect({u"车号"_s, u"VARCHAR(20)"_s, true, {}, false}),
        expect({u"毛重"_s, u"DOUBLE"_s, false, u"0"_s, false}),
        expect({u"毛重时间"_s, u"DATETIME"_s, false, u"datetime('now','localtime')"_s, false}),
    };
    QCOMPARE(columnsOf(db, u"example"_s), expected);

    // The defaults fill what an insert leaves out; the plate may not be empty; numbers count from 1.
    Sql::exec(db, u"INSERT INTO example (车号) VALUES ('苏A1')"_s);
    // One insert giving only the plate yields "1/0": the key counts from 1 and the gross weight
    // defaults to 0, cast so it prints as 0 rather than as a fraction.
    QCOMPARE(t.dm().QueryScalar(u"SELECT 编号 || '/' || CAST(毛重 AS INTEGER) FROM example"_s), u"1/0"_s);
    const QDateTime stamped = Dialect::toDateTime(t.dm().QueryScalar(u"SELECT 毛重时间 FROM example"_s));
    // A one-minute tolerance allows for slow runs while still proving the default is the current
    // local time.
    QVERIFY(qAbs(stamped.secsTo(QDateTime::currentDateTime())) < 60);
    // The plate is NOT NULL because its mayBeEmpty is false, so leaving it out throws DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, Sql::exec(db, u"INSERT INTO example (毛重) VALUES (1)"_s));
}

void RecordsTest::saveRebuildsTheWeighingTable()
{
    TestFolder t;
    addRecords(t, 2);
    QList<StructureRow> layout = RecordLayout::defaultRows();
    // The first row is never a column of its own, whatever it says.
    layout[0].type = u"String"_s;
    layout[0].width = u"10"_s;
    layout[0].mayBeEmpty = false;
    layout[2].type = u"STRING"_s; // 品名
    layout[2].mayBeEmpty = false;
    layout[9].type = u"float"_s;     // 单价
    layout[13].type = u"datetime"_s; // 皮重时间
    layout[17].type = u"iNT"_s;      // 补打次数
    // The layout is stored before the window opens, so the grid loads these edited rows.
    RecordLayout::write(t.dm().weightdatabase(), layout);

    FieldDesignerWindow w(t.ctx());
    w.show();
    EditGrid* grid = gridOf(w);
    QCOMPARE(grid->model()->rowCount(), layout.size());
    // A field added in the grid is written by the save's post.
    click(w, u"BitBtn2"_s);
    const int added = grid->model()->rowCount() - 1;
    QVERIFY(setCell(grid, added, u"编号"_s, QString::number(layout.size() + 1)));
    QVERIFY(setCell(grid, added, u"项目名称"_s, u"磅房"_s));
    QVERIFY(setCell(grid, added, u"项目类型"_s, u"String"_s));
    QVERIFY(setCell(grid, added, u"项目宽度"_s, u"12"_s));
    QVERIFY(setCell(grid, added, u"是否为空"_s, true));
    // BitBtn4 saves: it posts the pending row, then rebuilds the weight table from the stored
    // layout.
    click(w, u"BitBtn4"_s);

    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].kind, u"information"_s);
    QCOMPARE(t.prompter.calls[0].text, u"恭喜您，称重数据表格已经构建完毕！"_s);
    QCOMPARE(t.prompter.calls[0].title, u"提示"_s);
    QCOMPARE(t.logActions(), QStringList{u"建表结构"_s});

    const QList<Column> columns = columnsOf(t.dm().weightdatabase(), u"weight"_s);
    QCOMPARE(columns.size(), layout.size() + 1);
    // The first row became the integer key despite its String type, width 10 and not-empty flag.
    QCOMPARE(columns[0], expect(Column{u"编号"_s, u"INTEGER"_s, false, {}, true}));
    for (qsizetype i = 1; i < layout.size(); ++i)
        QCOMPARE(columns[i].name, layout[i].name);
    // The case-insensitive STRING keeps the width of the default layout, and mayBeEmpty false
    // makes it NOT NULL.
    QCOMPARE(columns[2], expect(Column{u"品名"_s, u"VARCHAR(30)"_s, true, {}, false}));
    QCOMPARE(columns[9], expect(Column{u"单价"_s, u"DOUBLE"_s, false, u"0"_s, false}));
    QCOMPARE(columns[13],
             expect(Column{u"皮重时间"_s, u"DATETIME"_s, false, u"datetime('now','localtime')"_s, false}));
    QCOMPARE(columns[17], expect(Column{u"补打次数"_s, u"INTEGER"_s, false, u"0"_s, false}));
    // The added row's 是否为空 of true leaves its column nullable.
    QCOMPARE(columns.last(), expect(Column{u"磅房"_s, u"VARCHAR(12)"_s, false, {}, false}));

    // The table starts empty, numbering from 1 again, with the indexes of the searched columns (the plate
    // three times: with the pending search's columns, in number order and by gross time; the product by
    // gross time).
    QCOMPARE(t.count(u"weight"_s), 0);
    // A record weighed after the rebuild, journaled as the station does: the next rebuild may discard it.
    Sql::inTransaction(t.dm().weightdatabase(), [&] {
        Sql::exec(t.dm().weightdatabase(), u"INSERT INTO weight (车号, 品名) VALUES ('苏A1', '黄沙')"_s);
        t.dm().journal().recordChanged(t.dm().weightdatabase(), Journal::OnePass, u"admin"_s, 1);
    });
    QCOMPARE(t.dm().QueryScalar(u"SELECT 编号 FROM weight"_s), u"1"_s);
    if (TestFolder::onServer()) {
        // The copy is a table beside the new one.
        QCOMPARE(t.count(u"pg_indexes"_s, u"tablename = 'weight' AND indexname NOT LIKE '%pkey'"_s), 7);
        QCOMPARE(t.count(u"weight_backup_20260501_080000"_s), 2);
        QVERIFY(!t.dm().dialect().tableExists(t.dm().weightdatabase(), u"weight_new"_s));
    } else {
        QCOMPARE(t.count(u"sqlite_master"_s, u"type = 'index' AND tbl_name = 'weight'"_s), 7);
        QCOMPARE(t.count(u"sqlite_master"_s, u"name = 'weight_new'"_s), 0);

        // The copy made before holds the records that the rebuild discarded.
        QCOMPARE(backups(t), QStringList{u"Struct26_05_01_08_00_00.MDB"_s});
        // A separately named connection keeps the backup file from replacing the suite's own
        // default connection.
        QSqlDatabase copy = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"copy"_s);
        copy.setDatabaseName(t.path(u"backup/Struct26_05_01_08_00_00.MDB"_s));
        QVERIFY(copy.open());
        QCOMPARE(Sql::scalar(copy, u"SELECT count(*) FROM weight"_s).toInt(), 2);
        // The copy holds layout.size() + 1 structure rows, so it was taken after the post wrote
        // the added row and before the rebuild dropped the records.
        QCOMPARE(Sql::scalar(copy, u"SELECT count(*) FROM structure"_s).toInt(), layout.size() + 1);
        copy.close();
        // The handle is dropped before removeDatabase so Qt does not warn that the connection is
        // still in use.
        copy = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"copy"_s);
    }

    // The save writes 12 for Float fields, the refresh the stored widths.
    QCOMPARE(checkWidth(t, u"单价"_s), u"12"_s);
    QCOMPARE(checkWidth(t, u"毛重"_s), u"12"_s);
    QCOMPARE(checkWidth(t, u"车号"_s), u"20"_s);
    // 编号 gets 10, the width written into its row above, though the column itself became an integer
    // key.
    QCOMPARE(checkWidth(t, u"编号"_s), u"10"_s);
    QCOMPARE(checkWidth(t, u"磅房"_s), u"12"_s);
    // BitBtn6 refreshes: it reloads the grid and rewrites every check width from the stored
    // layout, so Float fields drop back from 12 to their stored 4.
    click(w, u"BitBtn6"_s);
    QCOMPARE(checkWidth(t, u"单价"_s), u"4"_s);
    QCOMPARE(checkWidth(t, u"毛重"_s), u"4"_s);
    QCOMPARE(checkWidth(t, u"皮重时间"_s), u"8"_s);
    QCOMPARE(grid->model()->rowCount(), layout.size() + 1);

    // A second save in the same second keeps both copies.
    click(w, u"BitBtn4"_s);
    QCOMPARE(t.prompter.calls.size(), 2);
    QCOMPARE(t.prompter.calls[1].text, u"恭喜您，称重数据表格已经构建完毕！"_s);
    // The second backup takes a _2 suffix because the first name is taken; on the server it holds
    // the one record weighed after the first rebuild.
    if (TestFolder::onServer())
        QCOMPARE(t.count(u"weight_backup_20260501_080000_2"_s), 1);
    else
        QCOMPARE(backups(t),
                 (QStringList{u"Struct26_05_01_08_00_00.MDB"_s, u"Struct26_05_01_08_00_00_2.MDB"_s}));
}

void RecordsTest::brokenLayoutLeavesTheTable_data()
{
    QTest::addColumn<QString>("fault");
    // Row numbers in the messages are one more than the list index: layout[3] is 编号 4 and
    // layout[13] is 编号 14.
    QTest::addColumn<QString>("message"); // part of the message that names the row
    QTest::newRow("single row") << u"single row"_s << u"至少需要两行"_s;
    QTest::newRow("unknown type") << u"unknown type"_s << u"编号为 4 的项目“发货方”的项目类型"_s;
    QTest::newRow("String without width") << u"no width"_s << u"编号为 2 的项目“车号”的项目宽度“”不正确"_s;
    QTest::newRow("String with a bad width")
        << u"bad width"_s << u"编号为 3 的项目“品名”的项目宽度“三十”不正确，应为 1 到 255 之间的整数"_s;
    QTest::newRow("Int width 0") << u"int width 0"_s << u"编号为 18 的项目“补打次数”的项目宽度“0”不正确"_s;
    QTest::newRow("Float width text")
        << u"float width text"_s << u"编号为 7 的项目“毛重”的项目宽度“abc”不正确"_s;
    QTest::newRow("DateTime width 256")
        << u"datetime width 256"_s << u"编号为 14 的项目“皮重时间”的项目宽度“256”不正确"_s;
    QTest::newRow("duplicate name") << u"duplicate"_s << u"编号为 5 的项目“车号”的项目名称重复"_s;
    QTest::newRow("name that is no column name") << u"bad name"_s << u"编号为 6 的项目“承运 方”"_s;
    QTest::newRow("fixed field missing") << u"missing"_s << u"缺少系统关键项目“扣重数”"_s;
    QTest::newRow("first row is not 编号") << u"first row"_s << u"必须是系统关键项目“编号”"_s;
    QTest::newRow("formula") << u"formula"_s << u"编号为 11 的项目“金额”填写了计算公式“单价*净重”"_s;
}

// Every fault is set in the default layout before the window opens. The save must warn, then leave
// the columns, the three records, the backups, the log and the ini width as they were.
void RecordsTest::brokenLayoutLeavesTheTable()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    TestFolder t;
    addRecords(t, 3);
    const QList<Column> before = columnsOf(t.dm().weightdatabase(), u"weight"_s);
    QList<StructureRow> layout = RecordLayout::defaultRows();
    if (fault == u"single row"_s)
        layout = layout.mid(0, 1);
    else if (fault == u"unknown type"_s)
        layout[3].type = u"Money"_s;
    else if (fault == u"no width"_s)
        layout[1].width.clear();
    else if (fault == u"bad width"_s)
        layout[2].width = u"三十"_s;
    else if (fault == u"int width 0"_s)
        layout[17].width = u"0"_s;
    else if (fault == u"float width text"_s)
        layout[6].width = u"abc"_s;
    else if (fault == u"datetime width 256"_s)
        layout[13].width = u"256"_s;
    else if (fault == u"duplicate"_s)
        layout[4].name = u"车号"_s;
    else if (fault == u"bad name"_s)
        layout[5].name = u"承运 方"_s;
    else if (fault == u"missing"_s)
        layout.removeAt(11);
    else if (fault == u"first row"_s)
        layout[0].name = u"序号"_s;
    else if (fault == u"formula"_s)
        layout[10].formula = u"单价*净重"_s;
    RecordLayout::write(t.dm().weightdatabase(), layout);

    FieldDesignerWindow w(t.ctx());
    w.show();
    click(w, u"BitBtn4"_s);
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].kind, u"warning"_s);
    QVERIFY2(t.prompter.calls[0].text.contains(message), qPrintable(t.prompter.calls[0].text));
    QCOMPARE(columnsOf(t.dm().weightdatabase(), u"weight"_s), before);
    QCOMPARE(t.count(u"weight"_s), 3);
    QCOMPARE(backups(t), QStringList());
    QCOMPARE(t.logActions(), QStringList());
    QCOMPARE(checkWidth(t, u"单价"_s), u"12"_s);
}

void RecordsTest::failedPostStopsTheSave_data()
{
    // Each case edits row 1, the 车号 row numbered 2, and the expected prompt is
    // EditGrid::PostFailedMessage, a newline, then the reason.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    QTest::newRow("number not a number")
        << u"编号"_s << u"二"_s << u"数据类型不匹配：“二”不能写入字段 编号"_s;
    // 1 already belongs to the 编号 row, so the change collides with it.
    QTest::newRow("number of another row") << u"编号"_s << u"1"_s << u"编号“1”已经存在"_s;
    QTest::newRow("number missing") << u"编号"_s << u""_s << u"编号不能为空"_s;
    QTest::newRow("number zero") << u"编号"_s << u"0"_s
                                 << u"项目“车号”的编号“0”不正确：编号要求为从1开始的顺序的自然数"_s;
    QTest::newRow("fixed field moved")
        << u"编号"_s << u"30"_s << u"“车号”是系统关键项目，编号不能修改（应为 2）"_s;
    QTest::newRow("fixed field renamed")
        << u"项目名称"_s << u"车牌"_s << u"“车号”是系统关键项目，项目名称不能修改"_s;
}

// The post runs first in the save and fails, so the rebuild never starts. The grid shows the
// stored values again afterwards, and the structure table still holds 车号 at number 2.
void RecordsTest::failedPostStopsTheSave()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    TestFolder t;
    addRecords(t, 2);
    FieldDesignerWindow w(t.ctx());
    w.show();
    EditGrid* grid = gridOf(w);
    QVERIFY(setCell(grid, 1, column, value));
    click(w, u"BitBtn4"_s);
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].text, EditGrid::PostFailedMessage + u'\n' + reason);
    QCOMPARE(t.prompter.calls[0].title, u"提示!"_s);
    QCOMPARE(t.count(u"weight"_s), 2);
    QCOMPARE(t.count(u"structure"_s, u"编号 = 2 AND 项目名称 = '车号'"_s), 1);
    QCOMPARE(grid->model()->index(1, columnOf(grid, u"编号"_s)).data().toString(), u"2"_s);
    QCOMPARE(grid->model()->index(1, columnOf(grid, u"项目名称"_s)).data().toString(), u"车号"_s);
    QCOMPARE(backups(t), QStringList());
    QCOMPARE(t.logActions(), QStringList());
}

void RecordsTest::gridCommandsEditTheLayout()
{
    TestFolder t;
    FieldDesignerWindow w(t.ctx());
    w.show();
    QCOMPARE(w.objectName(), u"Tdatabasesetfrm"_s);
    QCOMPARE(w.windowTitle(), u"设置称重字段项目"_s);
    QCOMPARE(w.findChild<QLabel*>(u"Label1"_s)->text(), u"称重项目设置"_s);
    QCOMPARE(w.findChild<QGroupBox*>(u"GroupBox1"_s)->title(), u"特别注意："_s);
    QStringList note;
    // The note's lines are the group box's QLabel children, compared in child order against the
    // window's own list.
    for (QLabel* line : w.findChild<QGroupBox*>(u"GroupBox1"_s)->findChildren<QLabel*>())
        note.append(line->text());
    QCOMPARE(note, FieldDesignerWindow::noteLines());
    QCOMPARE(w.findChild<QWidget*>(u"DBNavigator1"_s)->toolTip(), u"数据导航"_s);

    EditGrid* grid = gridOf(w);
    QStringList headers;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        headers.append(grid->model()->headerData(c, Qt::Horizontal).toString());
    QCOMPARE(headers, (QStringList{u"编号"_s, u"项目名称"_s, u"项目类型"_s, u"项目宽度"_s, u"小数位"_s,
                                   u"是否为空"_s, u"是否可见"_s, u"是否汉字输入"_s}));
    const int rows = grid->model()->rowCount();

    // The type column offers its pick list.
    const QModelIndex type = grid->model()->index(0, columnOf(grid, u"项目类型"_s));
    grid->setCurrentIndex(type);
    grid->edit(type);
    auto* pick = grid->viewport()->findChild<QComboBox*>();
    QVERIFY(pick);
    QStringList items;
    for (int i = 0; i < pick->count(); ++i)
        items.append(pick->itemText(i));
    QCOMPARE(items, (QStringList{u"Int"_s, u"Float"_s, u"String"_s, u"DateTime"_s}));
    // BitBtn5 cancels, closing the editor before the navigator is used.
    click(w, u"BitBtn5"_s);

    // The navigator moves the cursor.
    click(w, u"Last"_s);
    QCOMPARE(grid->currentRow(), rows - 1);
    click(w, u"Prior"_s);
    QCOMPARE(grid->currentRow(), rows - 2);
    click(w, u"First"_s);
    QCOMPARE(grid->currentRow(), 0);
    click(w, u"Next"_s);
    QCOMPARE(grid->currentRow(), 1);

    // Add appends a row in edit; cancel takes it away again.
    click(w, u"BitBtn2"_s);
    QCOMPARE(grid->model()->rowCount(), rows + 1);
    QCOMPARE(grid->currentRow(), rows);
    click(w, u"BitBtn5"_s);
    QCOMPARE(grid->model()->rowCount(), rows);

    // A row changed and left is written at once; deleting needs no save either.
    const int remark = int(RecordLayout::defaultRows().size()) - 3; // 备注, before the two station fields
    QVERIFY(setCell(grid, remark, u"项目宽度"_s, u"200"_s));
    // Moving to another row posts the edited one, so the width 200 is in the table with no save.
    click(w, u"First"_s);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 项目宽度 FROM structure WHERE 项目名称 = '备注'"_s), u"200"_s);
    grid->goToRow(remark);
    // The first confirm is answered no and the row stays; the second delete, with no queued
    // answer, removes it.
    t.prompter.answers.enqueue(false);
    click(w, u"BitBtn3"_s);
    QCOMPARE(t.count(u"structure"_s), rows);
    click(w, u"BitBtn3"_s);
    QCOMPARE(t.count(u"structure"_s), rows - 1);
    QCOMPARE(t.count(u"structure"_s, u"项目名称 = '备注'"_s), 0);
    QCOMPARE(t.prompter.textsOf(u"confirm"_s), (QStringList{u"您确定要删除吗？"_s, u"您确定要删除吗？"_s}));
    // Row edits and deletes write no log action; only the save logs one.
    QCOMPARE(t.logActions(), QStringList());

    // With no rows, delete asks nothing.
    Sql::exec(t.dm().weightdatabase(), u"DELETE FROM structure"_s);
    click(w, u"BitBtn6"_s);
    QCOMPARE(grid->model()->rowCount(), 0);
    const qsizetype calls = t.prompter.calls.size();
    click(w, u"BitBtn3"_s);
    QCOMPARE(t.prompter.calls.size(), calls);
}

void RecordsTest::typingRightAfterAddGoesIntoTheNewRow()
{
    TestFolder t;
    const QString before = t.joined(u"SELECT 编号 || 项目名称 FROM structure ORDER BY 编号"_s, u"|"_s);
    FieldDesignerWindow w(t.ctx());
    w.show();
    // Waiting for activation lets the simulated mouse click and keys reach the grid.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    EditGrid* grid = gridOf(w);
    const int rows = grid->model()->rowCount();

    // 添加, then at once a click on the new row's 编号 and "30": the keys go into that cell, and the
    // keyboard focus was already in it.
    click(w, u"BitBtn2"_s);
    QVERIFY(grid->hasFocus());
    // Add must make the new row's 编号 cell current with keyboard focus, so a click there and typed
    // keys go into that cell.
    QCOMPARE(grid->currentIndex(), grid->model()->index(rows, columnOf(grid, u"编号"_s)));
    const QModelIndex number = grid->currentIndex();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(number).center());
    typeKeys(u"30"_s);
    // The editor text reaches the model only once committed.
    grid->commitEditor();
    QCOMPARE(grid->currentRow(), rows);
    QCOMPARE(number.data().toString(), u"30"_s);
    QVERIFY(setCell(grid, rows, u"项目名称"_s, u"磅房"_s));
    QVERIFY(setCell(grid, rows, u"项目类型"_s, u"String"_s));
    QVERIFY(setCell(grid, rows, u"项目宽度"_s, u"12"_s));
    // Leaving the row posts it; no prompt means the post passed, and number 30 sorts last, after
    // every stored row.
    click(w, u"First"_s);
    QCOMPARE(t.prompter.calls.size(), 0);
    QCOMPARE(t.joined(u"SELECT 编号 || 项目名称 FROM structure ORDER BY 编号"_s, u"|"_s),
             before + u"|30磅房"_s);

    // A key typed into a cell that cannot take it does not jump to a row whose text starts with it.
    const QModelIndex visible = grid->model()->index(0, columnOf(grid, u"是否可见"_s));
    grid->setCurrentIndex(visible);
    QTest::keyClicks(grid, u"2"_s);
    QCOMPARE(grid->currentIndex(), visible);
}

// QTEST_MAIN creates the application and runs every private slot in order; the moc include is
// needed because RecordsTest is declared in this .cpp file.
QTEST_MAIN(RecordsTest)
#include "tst_records.moc"
