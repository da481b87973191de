/*
 * Qt Test suite that drives the tare-weight and unit-price grid windows and the deduction window
 * through their widgets, checking their texts, grid editing, saving, deleting, finding and the
 * saves they refuse. Each test builds its own TestFolder, seeds rows with direct SQL through its
 * database manager, opens a window, and acts through the GridDriver helpers (click, setCell, cell,
 * goToRow, columnOf). It then checks the table contents, the actions that were logged and the
 * calls that the prompter recorded. The prompter records each message or input request: a test
 * queues its answers and texts before a click and reads its calls afterwards. Buttons are found by
 * object name; in the grid windows RzBitBtn1 to RzBitBtn7 are add, delete, save, cancel, find,
 * refresh and exit, as the caption check shows.
 */
#include "GridDriver.h"
#include "TestFolder.h"
#include "core/data/Dialect.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"
#include "core/data/TableEditModel.h"
#include "core/weighing/Deduction.h"
#include "core/weighing/MasterData.h"
#include "core/weighing/RecordFigures.h"
#include "gui/weighing/DeductionWindow.h"
#include "gui/weighing/MasterDataWindows.h"
#include "gui/widgets/EditGrid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace GridDriver;

// Builds TareWeightWindow for "tare" and UnitPriceWindow for any other text, shows it and hands
// ownership to the caller, so the window is destroyed when the test's pointer goes out of scope.
std::unique_ptr<MasterGridWindow> openWindow(TestFolder& t, const QString& which)
{
    std::unique_ptr<MasterGridWindow> w;
    if (which == u"tare"_s)
        w = std::make_unique<TareWeightWindow>(t.ctx());
    else
        w = std::make_unique<UnitPriceWindow>(t.ctx());
    // Shown at once so that the focus, key and mouse tests act on a visible widget.
    w->show();
    return w;
}

// Two fixed tares, inserted as 苏A00002 then 苏A00001. The windows list 苏A00001 first, so the grid
// order comes from the plate and not from insertion. The 15000 tare of 苏A00001 matches the
// register row that some tests add.
void seedTares(TestFolder& t)
{
    for (const auto& [plate, tare] : {std::pair{u"苏A00002"_s, 14000.5}, std::pair{u"苏A00001"_s, 15000.0}})
        Sql::exec(t.dm().weightdatabase(),
                  u"INSERT INTO TareWeight (车号, 皮重, 固定存皮, 存皮人) VALUES (?, ?, TRUE, 'admin')"_s,
                  {plate, tare});
}

// Four price rows in insertion order: 黄沙 inactive at 30, active at 35.5 and active at 40, then 水泥
// active at 50. Finding 黄沙 shows three rows, and its unit price is 35.5 because that is the first
// active row.
void seedPrices(TestFolder& t)
{
    const QList<std::tuple<QString, double, bool>> prices{
        {u"黄沙"_s, 30, false}, {u"黄沙"_s, 35.5, true}, {u"黄沙"_s, 40, true}, {u"水泥"_s, 50, true}};
    for (const auto& [product, price, active] : prices)
        Sql::exec(t.dm().weightdatabase(), u"INSERT INTO UnitPrice (品名, 单价, 是否执行) VALUES (?, ?, ?)"_s,
                  {product, price, active});
}

} // namespace

// Each _data slot supplies rows to the test of the same name, and QTest runs that test once for
// each row.
class MasterDataTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowsShowTheirTexts_data();
    void windowsShowTheirTexts();
    void gridPostFailures_data();
    void gridPostFailures();
    void rowsAreAddedSavedAndDeleted_data();
    void rowsAreAddedSavedAndDeleted();
    void findBindsTheTextAndRefreshShowsAll();
    void findIgnoresLetterCase_data();
    void findIgnoresLetterCase();
    void gridTakesKeysAndClicksAsTyped_data();
    void gridTakesKeysAndClicksAsTyped();
    void unitPriceTakesTheFirstActiveRow();
    void tareRowsOfOnePlateStaySeparate();
    void deductionRoundTrip();
    void deductionSaveRefusals_data();
    void deductionSaveRefusals();
};

// Each row pairs a window kind and a unit option with the form name, title, unit label and grid
// headers that are expected.
void MasterDataTest::windowsShowTheirTexts_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("kilograms");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("tare, kg") << u"tare"_s << true << u"TSetTareWeightFrm"_s << u"固定存皮"_s
                              << u"单位:千克(kg)"_s
                              << QStringList{u"车号"_s, u"皮重"_s, u"固定存皮"_s, u"存皮人"_s, u"时间"_s};
    QTest::newRow("price, t") << u"price"_s << false << u"TSetUnitPriceFrm"_s << u"产品单价"_s
                              << u"单位:吨(t)"_s
                              << QStringList{u"编号"_s, u"品名"_s, u"单价"_s, u"是否执行"_s};
}

void MasterDataTest::windowsShowTheirTexts()
{
    QFETCH(QString, which);
    QFETCH(bool, kilograms);
    QFETCH(QString, form);
    QFETCH(QString, caption);
    QFETCH(QString, unit);
    QFETCH(QStringList, columns);
    TestFolder t;
    // Written before the window is built, so the unit label shows kilograms or tonnes to match.
    IniFile(t.dm().iniPath()).write(Option::UnitKilograms, kilograms);
    seedTares(t);
    auto w = openWindow(t, which);
    QCOMPARE(w->objectName(), form);
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->findChild<QLabel*>(u"Label1"_s)->text(), unit);
    auto* help = w->findChild<QLabel*>(u"Label2"_s);
    // Only the tare window has the help label Label2, so whether it exists must match the window
    // kind.
    QCOMPARE(help != nullptr, which == u"tare"_s);
    if (help)
        QCOMPARE(help->text(), TareWeightWindow::HelpText);
    QStringList shown;
    // Headers are read from the model in column order, so the check covers both which columns are
    // shown and their order.
    for (int c = 0; c < gridOf(*w)->model()->columnCount(); ++c)
        shown.append(gridOf(*w)->model()->headerData(c, Qt::Horizontal).toString());
    QCOMPARE(shown, columns);
    // Expected captions of RzBitBtn1 to RzBitBtn7, in that order. The letter after & is the
    // keyboard mnemonic; 查找(F) has none.
    const QStringList captions{u"添加(&A)"_s, u"删除(&D)"_s, u"保存(&S)"_s, u"取消(&E)"_s,
                               u"查找(F)"_s,  u"刷新(&Q)"_s, u"退出(&X)"_s};
    for (int i = 0; i < captions.size(); ++i)
        QCOMPARE(w->findChild<QPushButton*>(u"RzBitBtn%1"_s.arg(i + 1))->text(), captions[i]);
    if (which == u"tare"_s) {
        // Both seeded tares are shown, and 苏A00001 is in row 0 although it was inserted second.
        QCOMPARE(gridOf(*w)->model()->rowCount(), 2);
        QCOMPARE(cell(gridOf(*w), 0, u"车号"_s), u"苏A00001"_s);
    }
}

// Each row is one edit that the grid must refuse. The reason must equal the prompt text after
// PostFailedMessage and a newline.
void MasterDataTest::gridPostFailures_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("row"); // -1: a row appended with the add button
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("how"); // save, leave (move to another row) or typed (cell editor, then save)
    QTest::addColumn<QString>("reason"); // the second line of the message
    QTest::newRow("tare not a number") << u"tare"_s << -1 << u"皮重"_s << u"abc"_s << u"save"_s
                                       << u"数据类型不匹配：“abc”不能写入字段 皮重"_s;
    QTest::newRow("tare not a number, row left") << u"tare"_s << -1 << u"皮重"_s << u"12kg"_s << u"leave"_s
                                                 << u"数据类型不匹配：“12kg”不能写入字段 皮重"_s;
    QTest::newRow("tare typed into the cell") << u"tare"_s << -1 << u"皮重"_s << u"1o"_s << u"typed"_s
                                              << u"数据类型不匹配：“1o”不能写入字段 皮重"_s;
    QTest::newRow("time not a date") << u"tare"_s << -1 << u"时间"_s << u"tomorrow"_s << u"save"_s
                                     << u"数据类型不匹配：“tomorrow”不能写入字段 时间"_s;
    QTest::newRow("no plate") << u"tare"_s << -1 << u"车号"_s << u""_s << u"save"_s << u"车号不能为空"_s;
    QTest::newRow("plate already stored")
        << u"tare"_s << -1 << u"车号"_s << u"苏A00001"_s << u"save"_s << u"车号“苏A00001”已经存在"_s;
    QTest::newRow("stored row: plate of another row")
        << u"tare"_s << 0 << u"车号"_s << u"苏A00002"_s << u"save"_s << u"车号“苏A00002”已经存在"_s;
    QTest::newRow("stored row: tare not a number")
        << u"tare"_s << 1 << u"皮重"_s << u"x"_s << u"leave"_s << u"数据类型不匹配：“x”不能写入字段 皮重"_s;
    // The register row added in the test fixes 苏A00001 at 15000, so a 15200 tare in row 0
    // conflicts with it.
    QTest::newRow("stored row: the register's other fixed tare")
        << u"tare"_s << 0 << u"皮重"_s << u"15200"_s << u"save"_s
        << u"车号 苏A00001 在“车辆登记”中的固定皮重是 15000，一辆车只能有一个固定皮重。请填写 15000，或者先在“车辆登记”中修改。"_s;
    QTest::newRow("price not a number") << u"price"_s << -1 << u"单价"_s << u"x1"_s << u"save"_s
                                        << u"数据类型不匹配：“x1”不能写入字段 单价"_s;
    // "3,5" has a comma as the decimal mark and must be refused, not read as 3.5 or 35.
    QTest::newRow("stored price not a number") << u"price"_s << 2 << u"单价"_s << u"3,5"_s << u"save"_s
                                               << u"数据类型不匹配：“3,5”不能写入字段 单价"_s;
}

void MasterDataTest::gridPostFailures()
{
    QFETCH(QString, which);
    QFETCH(int, row);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, how);
    QFETCH(QString, reason);
    TestFolder t;
    seedTares(t);
    seedPrices(t);
    // The lane's register knows one of the trucks, with the same fixed tare.
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO 车辆登记 (车号, 固定皮重) VALUES ('苏A00001', 15000)"_s);
    // The tested column is joined with "|" before the edit, so the test can later prove that no
    // stored value changed.
    const QString table = which == u"tare"_s ? u"TareWeight"_s : u"UnitPrice"_s;
    const QString before = t.joined(u"SELECT %1 FROM %2 ORDER BY 1"_s.arg(column, table), u"|"_s);
    const int rows = t.count(table);
    auto w = openWindow(t, which);
    EditGrid* grid = gridOf(*w);

    // Row -1 appends a row with the add button, and the cursor must land on the new last row. A
    // tare row that is not testing the plate gets the fresh plate 苏B99999, and a price row gets
    // the product 石子, so that only the tested column is at fault.
    if (row < 0) {
        click(*w, u"RzBitBtn1"_s);
        row = grid->model()->rowCount() - 1;
        QCOMPARE(grid->currentIndex().row(), row);
        if (column != u"车号"_s && which == u"tare"_s)
            QVERIFY(setCell(grid, row, u"车号"_s, u"苏B99999"_s));
        if (which == u"price"_s)
            QVERIFY(setCell(grid, row, u"品名"_s, u"石子"_s));
    }
    // Placing the cursor on the row first makes the later leave step a real move to another row.
    grid->goToRow(row);
    // The typed path opens the cell editor and sends keystrokes, so the refusal must also come
    // through the editor-to-model path; the save click then commits it.
    if (how == u"typed"_s) {
        const QModelIndex index = grid->model()->index(row, columnOf(grid, column));
        grid->setCurrentIndex(index);
        grid->edit(index);
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTest::keyClicks(editor, value);
    } else {
        QVERIFY(setCell(grid, row, column, value));
    }
    // Leaving goes to row 1 when row 0 was edited and to row 0 otherwise. Moving off the row must
    // post the edit just as the save button does.
    if (how == u"leave"_s)
        grid->goToRow(row == 0 ? 1 : 0);
    else
        click(*w, u"RzBitBtn3"_s);

    // Exactly one prompt is shown. After it, the table, the tested column and the grid row count
    // are as before, so an appended row is dropped again.
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].text, EditGrid::PostFailedMessage + u'\n' + reason);
    QCOMPARE(t.prompter.calls[0].title, u"提示!"_s);
    QCOMPARE(t.count(table), rows);
    QCOMPARE(t.joined(u"SELECT %1 FROM %2 ORDER BY 1"_s.arg(column, table), u"|"_s), before);
    QCOMPARE(grid->model()->rowCount(), rows);
    QVERIFY(!grid->editModel().isEditing());
    // A refused post logs no change action.
    QVERIFY(!t.logActions().contains(which == u"tare"_s ? u"修改车皮"_s : u"修改单价"_s));
}

// Each row gives the key column, column-value pairs for the new row, and the actions logged for
// add, change and delete.
void MasterDataTest::rowsAreAddedSavedAndDeleted_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("newRow"); // column, value pairs
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("tare") << u"tare"_s << u"车号"_s << QStringList{u"车号"_s, u"苏C12345"_s, u"皮重"_s,
                                                                   u"0.01"_s, u"存皮人"_s,   u"张三"_s}
                          << QStringList{u"添加车皮"_s, u"修改车皮"_s, u"删除车皮"_s};
    QTest::newRow("price") << u"price"_s << u"品名"_s
                           << QStringList{u"品名"_s, u"石子"_s, u"单价"_s, u"12.5"_s}
                           << QStringList{u"添加单价"_s, u"修改单价"_s, u"删除单价"_s};
}

void MasterDataTest::rowsAreAddedSavedAndDeleted()
{
    QFETCH(QString, which);
    QFETCH(QString, key);
    QFETCH(QStringList, newRow);
    QFETCH(QStringList, actions);
    TestFolder t;
    seedTares(t);
    seedPrices(t);
    // The lane's register knows one of the trucks, with the same fixed tare.
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO 车辆登记 (车号, 固定皮重) VALUES ('苏A00001', 15000)"_s);
    const QString table = which == u"tare"_s ? u"TareWeight"_s : u"UnitPrice"_s;
    const int rows = t.count(table);
    auto w = openWindow(t, which);
    EditGrid* grid = gridOf(*w);

    // The add kind is logged as soon as the empty row is there.
    click(*w, u"RzBitBtn1"_s);
    // The add action is logged on the click alone, before anything is typed or saved.
    QCOMPARE(t.logActions(), QStringList{actions[0]});
    const int added = grid->model()->rowCount() - 1;
    // newRow holds column and value in turn, so it is read two items at a time.
    for (qsizetype i = 0; i < newRow.size(); i += 2)
        QVERIFY(setCell(grid, added, newRow[i], newRow[i + 1]));
    // The yes/no column is set so the tare is fixed or the price is active. An active 石子 price is
    // what makes UnitPriceOf return 12.5 below.
    QVERIFY(setCell(grid, added, which == u"tare"_s ? u"固定存皮"_s : u"是否执行"_s, true));
    click(*w, u"RzBitBtn3"_s);
    QVERIFY(t.prompter.calls.isEmpty());
    QCOMPARE(t.count(table), rows + 1);
    QCOMPARE(t.logActions(), actions.mid(0, 2));
    QCOMPARE(t.dm()
                 .QueryScalar(u"SELECT %1 FROM %2 WHERE %3 = ?"_s.arg(newRow[3], table, key), {newRow[1]})
                 .toDouble(),
             newRow[3].toDouble());
    if (which == u"tare"_s) {
        // Saving a tare fills its time column. A tare row adds no price, so 石子 still has none and
        // costs 0.0.
        QVERIFY(!t.dm().QueryScalar(u"SELECT 时间 FROM TareWeight WHERE 车号 = '苏C12345'"_s).isEmpty());
        QCOMPARE(UnitPriceOf(t.dm(), u"石子"_s), 0.0);
    } else {
        QCOMPARE(UnitPriceOf(t.dm(), u"石子"_s), 12.5);
    }

    // A save with nothing typed writes nothing and logs nothing.
    click(*w, u"RzBitBtn3"_s);
    // The count stays at 2: add and one change.
    QCOMPARE(t.logActions().size(), 2);

    // Changing the key of a stored row changes that row only.
    QVERIFY(setCell(grid, added, key, newRow[1] + u"X"_s));
    click(*w, u"RzBitBtn3"_s);
    QCOMPARE(t.count(table, u"%1 = '%2X'"_s.arg(key, newRow[1])), 1);
    QCOMPARE(t.count(table, u"%1 = '%2'"_s.arg(key, newRow[1])), 0);
    QCOMPARE(t.count(table), rows + 1);

    // Cancel drops the edits; delete asks first and acts only on OK.
    QVERIFY(setCell(grid, 0, newRow[2], u"999"_s));
    click(*w, u"RzBitBtn4"_s);
    QVERIFY(cell(grid, 0, newRow[2]) != u"999"_s);
    grid->goToRow(added);
    // The first confirmation is answered false and nothing is deleted. The queue is then empty,
    // and the second confirmation goes through, as the drop in the count shows.
    t.prompter.answers.enqueue(false);
    click(*w, u"RzBitBtn2"_s);
    QCOMPARE(t.count(table), rows + 1);
    click(*w, u"RzBitBtn2"_s);
    QCOMPARE(t.count(table), rows);
    // Both confirmations have the same text. Their title uses the full-width ！, while the
    // post-failure title uses the ASCII !.
    QCOMPARE(t.prompter.textsOf(u"confirm"_s), (QStringList{u"您确定要删除吗？"_s, u"您确定要删除吗？"_s}));
    QCOMPARE(t.prompter.calls.last().title, u"提示！"_s);
    // The log now reads add, change for the first save, change for the key rename, then delete.
    QCOMPARE(t.logActions(), (QStringList{actions[0], actions[1], actions[1], actions[2]}));

    // An appended row left untouched disappears when the cursor leaves it.
    click(*w, u"RzBitBtn1"_s);
    // An untouched appended row is removed when the cursor leaves it, and nothing is written.
    grid->goToRow(0);
    QCOMPARE(grid->model()->rowCount(), rows);
    QCOMPARE(t.count(table), rows);

    // Deleting in an empty grid asks nothing.
    Sql::exec(t.dm().weightdatabase(), u"DELETE FROM %1"_s.arg(table));
    click(*w, u"RzBitBtn6"_s);
    const qsizetype calls = t.prompter.calls.size();
    click(*w, u"RzBitBtn2"_s);
    QCOMPARE(t.prompter.calls.size(), calls);
}

void MasterDataTest::findBindsTheTextAndRefreshShowsAll()
{
    TestFolder t;
    seedTares(t);
    auto w = openWindow(t, u"tare"_s);
    EditGrid* grid = gridOf(*w);

    // Four find clicks take these four inputs in order: a text with an apostrophe that matches
    // nothing, a plate with spaces around it, only blanks, and a cancelled input (empty optional).
    for (const std::optional<QString>& text : {std::optional(u"苏A'1"_s), std::optional(u"  苏A00002 "_s),
                                               std::optional(u"   "_s), std::optional<QString>()})
        t.prompter.texts.enqueue(text);
    click(*w, u"RzBitBtn5"_s);
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].kind, u"input"_s);
    QCOMPARE(t.prompter.calls[0].title, u"查找"_s);
    QCOMPARE(t.prompter.calls[0].text, u"请输入车号   ."_s);
    // The apostrophe text finds no rows, and no error prompt is raised, as checked after the
    // fourth find.
    QCOMPARE(grid->model()->rowCount(), 0);

    click(*w, u"RzBitBtn5"_s);
    // The spaces around the plate are ignored, so exactly 苏A00002 is found.
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(cell(grid, 0, u"车号"_s), u"苏A00002"_s);
    click(*w, u"RzBitBtn5"_s); // blank: nothing changes
    click(*w, u"RzBitBtn5"_s); // cancelled: nothing changes
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(t.prompter.textsOf(u"error"_s), QStringList());

    // Refresh drops the filter and shows every row again, in plate order.
    click(*w, u"RzBitBtn6"_s);
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(cell(grid, 0, u"车号"_s), u"苏A00001"_s);
    QCOMPARE(cell(grid, 1, u"车号"_s), u"苏A00002"_s);

    // A title sorts the rows on screen; an edit goes to the row shown, and a refresh brings the order back.
    grid->sortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(cell(grid, 0, u"车号"_s), u"苏A00002"_s);
    // After the descending sort, view row 0 is 苏A00002. The edit there must reach that plate, and
    // moving to row 1 posts it: 苏A00002 stores 13000 and 苏A00001 keeps 15000.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QVERIFY(setCell(grid, 0, u"皮重"_s, u"13000"_s));
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QCOMPARE(t.dm().QueryScalar(u"SELECT 皮重 FROM TareWeight WHERE 车号 = '苏A00002'"_s).toDouble(),
             13000.0);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 皮重 FROM TareWeight WHERE 车号 = '苏A00001'"_s).toDouble(),
             15000.0);
    click(*w, u"RzBitBtn6"_s);
    QCOMPARE(cell(grid, 0, u"车号"_s), u"苏A00001"_s);

    // Prices are seeded after the tare window, and the price window is opened afterwards, so it
    // loads them.
    seedPrices(t);
    auto prices = openWindow(t, u"price"_s);
    t.prompter.texts.enqueue(u"黄沙"_s);
    click(*prices, u"RzBitBtn5"_s);
    QCOMPARE(t.prompter.calls.last().text, u"请输入品名   ."_s);
    // Finding 黄沙 returns all three of its rows, active or not.
    QCOMPARE(gridOf(*prices)->model()->rowCount(), 3);
    click(*prices, u"RzBitBtn6"_s);
    QStringList numbers;
    for (int r = 0; r < gridOf(*prices)->model()->rowCount(); ++r)
        numbers.append(cell(gridOf(*prices), r, u"编号"_s));
    // Refresh lists 编号 1 to 4 in insertion order, so this new folder numbers the rows from 1.
    QCOMPARE(numbers, (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
}

void MasterDataTest::findIgnoresLetterCase_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::newRow("plate") << u"tare"_s << u"ABC123"_s << u"abc123"_s;
    QTest::newRow("product") << u"price"_s << u"PVC管"_s << u"pvc管"_s;
}

void MasterDataTest::findIgnoresLetterCase()
{
    QFETCH(QString, which);
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    TestFolder t;
    seedTares(t);
    seedPrices(t);
    // The stored text has upper-case letters and the typed text differs only in case; the product
    // mixes ASCII letters with Chinese characters.
    Sql::exec(t.dm().weightdatabase(),
              which == u"tare"_s ? u"INSERT INTO TareWeight (车号, 皮重, 固定存皮) VALUES (?, 12000, TRUE)"_s
                                 : u"INSERT INTO UnitPrice (品名, 单价, 是否执行) VALUES (?, 20, TRUE)"_s,
              {stored});
    auto w = openWindow(t, which);
    t.prompter.texts.enqueue(typed);
    click(*w, u"RzBitBtn5"_s);
    // Only the inserted row matches; the seeded rows do not.
    QCOMPARE(gridOf(*w)->model()->rowCount(), 1);
    QCOMPARE(cell(gridOf(*w), 0, which == u"tare"_s ? u"车号"_s : u"品名"_s), stored);
}

void MasterDataTest::gridTakesKeysAndClicksAsTyped_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("first"); // the first cell that takes text
    QTest::addColumn<QString>("yesNo");
    QTest::newRow("tare") << u"tare"_s << u"车号"_s << u"固定存皮"_s;
    QTest::newRow("price") << u"price"_s << u"品名"_s << u"是否执行"_s;
}

void MasterDataTest::gridTakesKeysAndClicksAsTyped()
{
    QFETCH(QString, which);
    QFETCH(QString, first);
    QFETCH(QString, yesNo);
    TestFolder t;
    auto w = openWindow(t, which);
    // The keys typed below go to the active window, so the test first waits until the window is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    EditGrid* grid = gridOf(*w);

    // After 添加 the keyboard is in the new row's first cell that takes text: typing fills it.
    click(*w, u"RzBitBtn1"_s);
    QVERIFY(grid->hasFocus());
    // In an empty grid the added row is row 0. The cursor starts in the first column that takes
    // text, which for prices skips the 编号 column before 品名.
    QCOMPARE(grid->currentIndex(), grid->model()->index(0, columnOf(grid, first)));
    typeKeys(u"ABC123"_s);
    // Pushes the open editor's text into the model before the cell is read.
    grid->commitEditor();
    QCOMPARE(cell(grid, 0, first), u"ABC123"_s);

    // A yes/no cell ticks when it is clicked anywhere, not only on its box; again, and it is cleared.
    const QModelIndex box = grid->model()->index(0, columnOf(grid, yesNo));
    // The click lands 4 pixels inside the cell's right edge at half its height, away from the box
    // itself.
    const QPoint right = grid->visualRect(box).topRight() + QPoint(-4, grid->visualRect(box).height() / 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, right);
    QCOMPARE(box.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, right);
    QCOMPARE(box.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The third click leaves the cell ticked, which the saved-row condition below needs.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, right);

    // Saved, the row shows what the table filled in itself (the time the tare was stored, the number).
    click(*w, u"RzBitBtn3"_s);
    QVERIFY(t.prompter.calls.isEmpty());
    // The yes/no column stands alone as a boolean condition, so the row counts only if it was
    // saved ticked.
    QCOMPARE(t.count(which == u"tare"_s ? u"TareWeight"_s : u"UnitPrice"_s,
                     u"%1 = 'ABC123' AND %2"_s.arg(first, yesNo)),
             1);
    const QString filled = which == u"tare"_s ? u"时间"_s : u"编号"_s;
    QVERIFY(!cell(grid, 0, filled).isEmpty());
    // The time shown equals the stored time formatted by Dialect, so the grid shows the row as the
    // table filled it in.
    if (which == u"tare"_s)
        QCOMPARE(cell(grid, 0, filled), Dialect::dateTimeText(Dialect::toDateTime(
                                            t.dm().QueryScalar(u"SELECT 时间 FROM TareWeight"_s))));
}

void MasterDataTest::unitPriceTakesTheFirstActiveRow()
{
    TestFolder t;
    seedPrices(t);
    // 黄沙 has an inactive row and two active ones: the first active row entered wins.
    QCOMPARE(UnitPriceOf(t.dm(), u"黄沙"_s), 35.5);
    // Spaces around the name are ignored. A name with no price, an empty name, and a name that
    // carries a quote and an OR clause all give 0.0.
    QCOMPARE(UnitPriceOf(t.dm(), u" 黄沙 "_s), 35.5);
    QCOMPARE(UnitPriceOf(t.dm(), u"水泥"_s), 50.0);
    QCOMPARE(UnitPriceOf(t.dm(), u"石子"_s), 0.0);
    QCOMPARE(UnitPriceOf(t.dm(), u""_s), 0.0);
    QCOMPARE(UnitPriceOf(t.dm(), u"黄沙' OR '1'='1"_s), 0.0);
    // With the 35.5 row inactive, the first active 黄沙 row is the 40 one.
    Sql::exec(t.dm().weightdatabase(), u"UPDATE UnitPrice SET 是否执行 = FALSE WHERE 单价 = 35.5"_s);
    QCOMPARE(UnitPriceOf(t.dm(), u"黄沙"_s), 40.0);
}

void MasterDataTest::tareRowsOfOnePlateStaySeparate()
{
    // Older folders may hold a stored and a retired tare for the same plate.
    TestFolder t;
    // The two rows share plate 苏A1: 15000 is in force and 14000 is not.
    for (const auto& [tare, inForce] : {std::pair{15000.0, true}, std::pair{14000.0, false}})
        Sql::exec(t.dm().weightdatabase(),
                  u"INSERT INTO TareWeight (车号, 皮重, 固定存皮) VALUES ('苏A1', ?, ?)"_s, {tare, inForce});
    auto w = openWindow(t, u"tare"_s);
    EditGrid* grid = gridOf(*w);
    // The ID column is not in the grid, so columnOf returns -1 for it.
    QCOMPARE(columnOf(grid, u"ID"_s), -1);
    // Both rows share a plate, so the retired row is found by its 14000 tare instead of by its
    // position.
    const int retired = cell(grid, 0, u"皮重"_s).toDouble() == 14000.0 ? 0 : 1;

    QVERIFY(setCell(grid, retired, u"皮重"_s, u"14100"_s));
    click(*w, u"RzBitBtn3"_s);
    // Ordered by ID, only the second row changed, so the update reached just one of the two rows
    // with that plate.
    QCOMPARE(t.joined(u"SELECT 皮重 FROM TareWeight ORDER BY ID"_s, u"/"_s), u"15000/14100"_s);

    grid->goToRow(retired);
    // No answer is queued, and the confirmation goes through. Only the retired row is deleted, and
    // the 15000 row stays.
    click(*w, u"RzBitBtn2"_s);
    QCOMPARE(t.count(u"TareWeight"_s), 1);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 皮重 FROM TareWeight"_s).toDouble(), 15000.0);
}

void MasterDataTest::deductionRoundTrip()
{
    TestFolder t;
    {
        // The block scope destroys this window before the database and the log are checked.
        DeductionWindow w(t.ctx());
        w.show();
        QCOMPARE(w.objectName(), u"TDiscountfrm"_s);
        QCOMPARE(w.windowTitle(), u"设置扣杂功能"_s);
        // A new folder holds one setting of no deduction: no kind is chosen, no kind has a value.
        for (const QString& radio :
             {u"RadioButton1"_s, u"RadioButton2"_s, u"RadioButton3"_s, u"RadioButton4"_s})
            QVERIFY(!w.findChild<QRadioButton*>(radio)->isChecked());
        QCOMPARE(w.findChild<QLineEdit*>(u"Edit3"_s)->text(), QString());
        QCOMPARE(w.findChild<QLineEdit*>(u"Edit2"_s)->text(), QString());

        // First save: a net deduction of -30 with RadioButton3 and Edit3. Second save: a gross
        // ratio of 98 with RadioButton2 and Edit2. Each save logs its kind's name.
        QTest::mouseClick(w.findChild<QRadioButton*>(u"RadioButton3"_s), Qt::LeftButton);
        w.findChild<QLineEdit*>(u"Edit3"_s)->setText(u"-30"_s);
        click(w, u"BitBtn2"_s);
        QTest::mouseClick(w.findChild<QRadioButton*>(u"RadioButton2"_s), Qt::LeftButton);
        w.findChild<QLineEdit*>(u"Edit2"_s)->setText(u"98"_s);
        click(w, u"BitBtn2"_s);
        QCOMPARE(t.prompter.textsOf(u"information"_s),
                 (QStringList{u"扣杂参数保存成功!"_s, u"扣杂参数保存成功!"_s}));
        QCOMPARE(t.prompter.calls.last().title, u"提示！"_s);
        // The history is shown again, newest first.
        EditGrid* history = gridOf(w);
        // Three history rows: the folder's first no-deduction setting plus the two saves, newest
        // first. So row 0 is the 98 ratio and row 1 the -30 net deduction.
        QCOMPARE(history->model()->rowCount(), 3);
        QCOMPARE(cell(history, 0, u"折扣项目"_s), u"毛重比例"_s);
        QCOMPARE(cell(history, 1, u"折扣数值"_s).toDouble(), -30.0);
    }
    QCOMPARE(t.logActions(), (QStringList{u"净重折扣"_s, u"毛重比例"_s}));
    QSqlQuery newest =
        Sql::exec(t.dm().weightdatabase(), u"SELECT 折扣项目, 折扣数值 FROM Agio ORDER BY ID DESC LIMIT 1"_s);
    QVERIFY(newest.next());
    QCOMPARE(newest.value(0).toString(), u"毛重比例"_s);
    QCOMPARE(newest.value(1).toDouble(), 98.0);

    // A fresh window checks the latest kind saved. Each edit shows the last value saved for its
    // kind, and kinds never saved stay empty.
    DeductionWindow again(t.ctx());
    again.show();
    QVERIFY(again.findChild<QRadioButton*>(u"RadioButton2"_s)->isChecked());
    QCOMPARE(again.findChild<QLineEdit*>(u"Edit1"_s)->text(), QString());
    QCOMPARE(again.findChild<QLineEdit*>(u"Edit2"_s)->text(), u"98"_s);
    QCOMPARE(again.findChild<QLineEdit*>(u"Edit3"_s)->text(), u"-30"_s);
    QCOMPARE(again.findChild<QLineEdit*>(u"Edit4"_s)->text(), QString());

    // No deduction is a choice of its own, kept as chosen, and weighs with net = gross - tare.
    QTest::mouseClick(again.findChild<QRadioButton*>(u"RadioButton5"_s), Qt::LeftButton);
    click(again, u"BitBtn2"_s);
    QCOMPARE(t.logActions().last(), Deduction::None);
    DeductionWindow third(t.ctx());
    third.show();
    // When the WEIGHT_SCREENSHOTS variable names a folder, a picture of the window is saved there;
    // otherwise the step is skipped.
    if (const QString dir = qEnvironmentVariable("WEIGHT_SCREENSHOTS"); !dir.isEmpty())
        third.grab().save(dir + u"/deduction-none.png"_s);
    QVERIFY(third.findChild<QRadioButton*>(u"RadioButton5"_s)->isChecked());
    QVERIFY(!third.findChild<QRadioButton*>(u"RadioButton2"_s)->isChecked());
    // kindOf gives 0 for Deduction::None. With that setting, a gross of 30000 and a tare of 12000
    // give a net of 30000 - 12000 = 18000.
    DeductionSetting none;
    none.name = Deduction::None;
    none.kind = DeductionSetting::kindOf(none.name);
    QCOMPARE(none.kind, 0);
    QCOMPARE(RecordFigures::of(30000, 12000, none, 0).net, 18000.0);
}

void MasterDataTest::deductionSaveRefusals_data()
{
    // Each row chooses a radio and a value to save, and may break the kind-history table. It then
    // gives the prompt kind and a part of the text that must appear.
    QTest::addColumn<QString>("radio"); // empty: none checked
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("breakTable");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("no kind chosen") << QString() << u"5"_s << false << u"information"_s
                                    << DeductionWindow::NoKindMessage;
    // "-3OO" has letter O's in place of zeros, and the message need only contain that text.
    QTest::newRow("value not a number") << u"RadioButton1"_s << u"-3OO"_s << false << u"error"_s << u"-3OO"_s;
    QTest::newRow("value empty") << u"RadioButton4"_s << u""_s << false << u"error"_s << u"“”"_s;
    QTest::newRow("infinite") << u"RadioButton1"_s << u"inf"_s << false << u"error"_s
                              << u"毛重折扣的数值“inf”不正确：应为 -999999 到 999999 之间的重量"_s;
    QTest::newRow("not a number") << u"RadioButton3"_s << u"nan"_s << false << u"error"_s
                                  << u"净重折扣的数值“nan”"_s;
    // -1e7 lies outside the -999999 to 999999 range, so it is refused.
    QTest::newRow("weight beyond the scale")
        << u"RadioButton3"_s << u"-1e7"_s << false << u"error"_s << u"净重折扣的数值“-1e7”不正确"_s;
    QTest::newRow("percentage above 100") << u"RadioButton2"_s << u"100.5"_s << false << u"error"_s
                                          << u"毛重比例的数值“100.5”不正确：应为 0 到 100 之间的百分比"_s;
    QTest::newRow("negative percentage")
        << u"RadioButton4"_s << u"-2"_s << false << u"error"_s << u"净重比例的数值“-2”不正确"_s;
    // A valid 97 ratio still fails when the kind-history table is missing, and the prompt is
    // information rather than error.
    QTest::newRow("kind history table broken")
        << u"RadioButton4"_s << u"97"_s << true << u"information"_s << u"扣杂参数没有保存成功!"_s;
}

void MasterDataTest::deductionSaveRefusals()
{
    QFETCH(QString, radio);
    QFETCH(QString, value);
    QFETCH(bool, breakTable);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TestFolder t;
    if (radio.isEmpty())
        Sql::exec(t.dm().weightdatabase(), u"DELETE FROM AgioName"_s);
    DeductionWindow w(t.ctx());
    w.show();
    if (radio.isEmpty()) {
        for (QRadioButton* r : w.findChildren<QRadioButton*>())
            QVERIFY(!r->isChecked());
    } else {
        QTest::mouseClick(w.findChild<QRadioButton*>(radio), Qt::LeftButton);
        // The edit is matched to the radio by its last digit, so RadioButton3 fills Edit3.
        w.findChild<QLineEdit*>(u"Edit"_s + radio.right(1))->setText(value);
    }
    // The rename happens after the window has opened, so only the save meets the missing table.
    if (breakTable)
        Sql::exec(t.dm().weightdatabase(), u"ALTER TABLE AgioName RENAME TO AgioNameGone"_s);
    const int agio = t.count(u"Agio"_s);
    click(w, u"BitBtn2"_s);
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].kind, kind);
    // The text must only contain the expected part. QVERIFY2 prints the full prompt text when it
    // does not.
    QVERIFY2(t.prompter.calls[0].text.contains(message), qPrintable(t.prompter.calls[0].text));
    // Nothing is half saved: the value history, the kind history and the log stay as they were.
    QCOMPARE(t.count(u"Agio"_s), agio);
    QCOMPARE(t.logActions(), QStringList());
}

// QTEST_MAIN creates the application object that widgets need and runs every private slot. The moc
// include adds the meta-object code for this class, which is declared in the .cpp file.
QTEST_MAIN(MasterDataTest)
#include "tst_masterdata.moc"
