/*
 * Tests the records query window over the QueryFixture data, with cell and click helpers from
 * GridDriver and a small OpenWindow wrapper that shows the window with December as its date range.
 * The tests cover the first listing, conditions and the total panes, rights per operator, edits
 * with logged old values and reasons, the recomputing of net, deduction and amount, dispatch
 * orders that follow an edit or delete, single and set deletes, export, finding and multi-column
 * sorting, box colours, the print titles dialog, the report preview and Enter navigation. Modal
 * dialogs are driven by zero-delay timers queued before the click that opens them, because that
 * click does not return until the dialog's own event loop ends.
 */
#include "GridDriver.h"
#include "QueryFixture.h"
#include "ScratchMount.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/journal/JournalEntry.h"
#include "core/orders/DispatchOrders.h"
#include "core/records/RecordEditing.h"
#include "core/records/RecordRevision.h"
#include "core/reports/ReportRenderer.h"
#include "gui/records/QueryWindow.h"
#include "gui/reports/ReportPreview.h"
#include "gui/widgets/GridFinder.h"
#include "gui/widgets/WordPickerDialog.h"

#include <QApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace GridDriver;

namespace {

// Expected at the start of the message when a save is refused.
const QString PostFailed = u"数据不正确，没有录入成功,请重新输入!"_s;

/** A shown query window over the fixture, with December as its range. */
struct OpenWindow
{
    // The window is held by a raw pointer and deleted in the destructor; showing it is needed for
    // focus and grabs.
    explicit OpenWindow(TestFolder& t) : window(new QueryWindow(t.ctx()))
    {
        window->show();
        window->findChild<QDateEdit*>(u"DateTimePicker1"_s)->setDate(QDate(2026, 12, 1));
        window->findChild<QDateEdit*>(u"DateTimePicker2"_s)->setDate(QDate(2026, 12, 31));
    }
    ~OpenWindow() { delete window; }
    // Finds a box through the label showing the field name whose buddy is an EIT box, so lookups
    // do not depend on box order; null when no such label exists.
    QLineEdit* box(const QString& field) const
    {
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->text() == field && label->buddy() && label->buddy()->objectName().startsWith(u"EIT"_s))
                return qobject_cast<QLineEdit*>(label->buddy());
        return nullptr;
    }
    QString pane(int i) const
    {
        // Panes 1 to 4 hold the tare, gross, net and vehicle-count totals, as the totals test
        // reads them.
        return window->findChild<QLabel*>(u"StatusPane"_s + QString::number(i))->text();
    }
    EditGrid* grid() const { return gridOf(*window); }
    // Reads every row of the named column in display order, so a sort shows in the result.
    QStringList column(const QString& name) const
    {
        QStringList values;
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            values.append(cell(grid(), r, name));
        return values;
    }
    QueryWindow* window;
};

// The content of each log row for one action, in 编号 order.
QStringList logContents(TestFolder& t, const QString& action)
{
    QSqlQuery q = Sql::exec(t.dm().weightdatabase(),
                            u"SELECT 操作内容 FROM LogTab WHERE 操作类型 = ? ORDER BY 编号"_s, {action});
    QStringList contents;
    while (q.next())
        contents.append(q.value(0).toString());
    return contents;
}

/** Closes the report preview that the next modal loop shows. */
void closePreviewWhenShown()
{
    // A zero-delay timer fires only once the next event loop runs, so this must be called before
    // the click that opens the preview.
    QTimer::singleShot(0, [] {
        if (auto* preview = qobject_cast<ReportPreviewWindow*>(QApplication::activeModalWidget()))
            preview->reject();
    });
}

QString storedPlate(TestFolder& t, int number)
{
    return t.dm().QueryScalar(u"SELECT 车号 FROM weight WHERE 编号 = ?"_s, {number});
}

} // namespace

class QueryWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsNewestRecordsAndBoxes();
    void queryTotalsAndPendingColour();
    void optionsRequeryOnlyWithTheRight();
    void rejectedConditionLeavesGridEmpty();
    void editTwoRecordsLogsEachOldValues();
    void saveUnchangedAndRefusedValue();
    void changedFiguresAreRecomputedWithAReason();
    void weightsOfCompletedRecordsNeedTheRight();
    void aPriceKeepsItsDigitsThroughAnEdit();
    void anEditOrDeleteCarriesTheDispatchOrder();
    void deleteAndDeleteSet();
    void aRecordClearedElsewhereIsNotDeletedAgainAndTotalsFollow();
    void exportWritesTheGrid();
    void exportOnAFullDiskSaysSo();
    void findAndSortByTheClickedTitles();
    void enteredBoxTurnsLightBlue();
    void printTitlesDialog();
    void printPreviewToPdf();
    void wordPickerFillsTheBox();
    void enterMovesOn();
};

void QueryWindowTest::showsNewestRecordsAndBoxes()
{
    TestFolder t;
    QueryFixture::store(t);
    // Limits the first listing to the newest five records, 7 down to 3.
    IniFile(t.dm().iniPath()).writeInteger(u"Select"_s, u"Num"_s, 5);
    OpenWindow w(t);
    QCOMPARE(w.window->objectName(), u"Tmanagerdatafrm"_s);
    QCOMPARE(w.window->windowTitle(), u"查询与打印"_s);
    QCOMPARE(w.column(u"编号"_s), (QStringList{u"7"_s, u"6"_s, u"5"_s, u"4"_s, u"3"_s}));
    // One box per visible field but 编号, labelled with the field; a single column for eight or fewer.
    QVERIFY(w.box(u"车号"_s));
    // Either the 16th box does not exist or 编号 has no box of its own.
    QVERIFY(!w.window->findChild<QLineEdit*>(u"EIT15"_s) || w.box(u"编号"_s) == nullptr);
    QCOMPARE(w.box(u"车号"_s)->toolTip(), u"双击编辑框选择历史词汇/回车转移下一编辑框"_s);
    QCOMPARE(w.window->findChild<QDateEdit*>(u"DateTimePicker1"_s)->date(), QDate(2026, 12, 1));
    QVERIFY(!w.window->lastCondition());
}

void QueryWindowTest::queryTotalsAndPendingColour()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    // Comma-separated values match any of the names.
    w.box(u"品名"_s)->setText(u"豆油,大米"_s);
    click(*w.window, u"BitBtn2"_s);
    QCOMPARE(t.prompter.lastText(), u"共有 3 条记录符合条件"_s);
    QCOMPARE(t.prompter.calls.last().title, u"提示!"_s);
    QCOMPARE(w.column(u"编号"_s), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
    // Totals over the three listed records: three tares summing to 31000, and so on.
    QCOMPARE(w.pane(1), u"皮重：31000.0千克"_s);
    QCOMPARE(w.pane(2), u"毛重：62000.0千克"_s);
    QCOMPARE(w.pane(3), u"净重：40000.0千克"_s);
    QCOMPARE(w.pane(4), u"车数：3次"_s);

    // The pending record (row 0, net 0) is painted; the completed one below is not.
    w.grid()->setCurrentIndex(w.grid()->model()->index(2, 0));
    const QImage shot = w.grid()->viewport()->grab().toImage();
    const auto cellColour = [&](int row) {
        const QRect r = w.grid()->visualRect(w.grid()->model()->index(row, 1));
        // Two pixels in from the corner, clear of the grid lines.
        return shot.pixelColor(r.left() + 2, r.top() + 2);
    };
    QCOMPARE(cellColour(0), QColor(196, 196, 255));
    QVERIFY(cellColour(1) != QColor(196, 196, 255));
}

void QueryWindowTest::optionsRequeryOnlyWithTheRight()
{
    TestFolder t;
    QueryFixture::store(t);
    {
        OpenWindow w(t);
        // The option button queries on its own; the result lists record 1 first.
        QTest::mouseClick(w.window->findChild<QRadioButton*>(u"RadioButton4"_s), Qt::LeftButton);
        QCOMPARE(t.prompter.lastText(), u"共有 6 条记录符合条件"_s);
        QCOMPARE(w.column(u"编号"_s).first(), u"1"_s);
    }
    // clerk has only 打印: query, save and delete are disabled, export is not, the grid cannot be
    // edited, and an option click prompts nothing.
    t.addUser(u"clerk"_s, {u"打印"_s});
    t.ctx().login.CurrentOperator = u"clerk"_s;
    t.prompter.calls.clear();
    OpenWindow w(t);
    QVERIFY(!w.window->findChild<QPushButton*>(u"BitBtn2"_s)->isEnabled());
    QVERIFY(!w.window->findChild<QPushButton*>(u"BitBtn3"_s)->isEnabled());
    QVERIFY(!w.window->findChild<QPushButton*>(u"BitBtn5"_s)->isEnabled());
    QVERIFY(w.window->findChild<QPushButton*>(u"BitBtn7"_s)->isEnabled());
    QVERIFY(w.grid()->editTriggers() == QAbstractItemView::NoEditTriggers);
    QTest::mouseClick(w.window->findChild<QRadioButton*>(u"RadioButton6"_s), Qt::LeftButton);
    QVERIFY(t.prompter.calls.isEmpty());
}

void QueryWindowTest::rejectedConditionLeavesGridEmpty()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    w.box(u"皮重"_s)->setText(u"abc"_s);
    click(*w.window, u"BitBtn2"_s);
    QCOMPARE(t.prompter.calls.last().kind, u"error"_s);
    // The message names the field and the bad value; the grid stays empty and the count pane
    // blank.
    QCOMPARE(t.prompter.lastText(), u"查询条件“皮重”必须是数字，“abc”不是。"_s);
    QCOMPARE(w.grid()->model()->rowCount(), 0);
    QVERIFY(w.pane(4).isEmpty());
}

void QueryWindowTest::editTwoRecordsLogsEachOldValues()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    w.box(u"车号"_s)->setText(u"鲁F12345"_s);
    click(*w.window, u"BitBtn2"_s);
    // Row 0 is record 2, row 1 record 1 (descending).
    QVERIFY(setCell(w.grid(), 0, u"车号"_s, u"鲁F99999"_s));
    // Both edits are pending when the current row moves, and one save writes both.
    w.grid()->setCurrentIndex(w.grid()->model()->index(1, 2));
    QVERIFY(setCell(w.grid(), 1, u"品名"_s, u"花生"_s));
    click(*w.window, u"BitBtn3"_s);
    const QStringList logged = logContents(t, u"修改"_s);
    QCOMPARE(logged.size(), 2);
    // Each entry opens with the old values in brackets, record 2's first as it was saved first.
    QVERIFY2(logged[0].startsWith(u"[2][鲁F12345][大米]"_s), qPrintable(logged[0]));
    QVERIFY2(logged[1].startsWith(u"[1][鲁F12345][豆油]"_s), qPrintable(logged[1]));
    QVERIFY(logged[0].contains(u"[2026-12-10 10:00:00]"_s));
    QCOMPARE(storedPlate(t, 2), u"鲁F99999"_s);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 品名 FROM weight WHERE 编号 = 1"_s), u"花生"_s);
}

void QueryWindowTest::saveUnchangedAndRefusedValue()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    // A save with nothing changed still logs record 7, whose % and _ come through literally.
    w.grid()->setCurrentIndex(w.grid()->model()->index(0, 1)); // record 7
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(logContents(t, u"修改"_s).size(), 1);
    QVERIFY(logContents(t, u"修改"_s).first().startsWith(u"[7][100%_x][%]"_s));

    // An invalid number is refused: no log entry, and both the grid and the table keep the tare of
    // 1.
    QVERIFY(setCell(w.grid(), 0, u"皮重"_s, u"很重"_s));
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(t.prompter.lastText(), PostFailed + u"\n“很重”不是有效的数值（皮重）"_s);
    QCOMPARE(logContents(t, u"修改"_s).size(), 1);
    QCOMPARE(cell(w.grid(), 0, u"皮重"_s), u"1.00"_s);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 皮重 FROM weight WHERE 编号 = 7"_s), u"1"_s);
}

void QueryWindowTest::deleteAndDeleteSet()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    // Before any query the delete set has no condition: nothing goes.
    click(*w.window, u"BitBtn6"_s);
    QCOMPARE(t.count(u"weight"_s), 7);
    QVERIFY(!t.logActions().contains(u"删除集"_s));
    QCOMPARE(t.prompter.calls.last().kind, u"information"_s);

    w.grid()->setCurrentIndex(w.grid()->model()->index(1, 0)); // record 6
    // A refused confirmation deletes nothing.
    t.prompter.answers.enqueue(false);
    click(*w.window, u"BitBtn5"_s);
    QCOMPARE(t.count(u"weight"_s), 7);
    // The question names the record; without a reason nothing goes.
    QCOMPARE(t.prompter.textsOf(u"confirm"_s).last(),
             u"你确实要删除这条数据吗?\n编号 6，车号 苏C33333，品名 大米，净重 100"_s);
    // A reason of only a space is refused with NoDeleteReasonMessage.
    t.prompter.texts.enqueue(u" "_s);
    click(*w.window, u"BitBtn5"_s);
    QCOMPARE(t.prompter.lastText(), RecordRevision::NoDeleteReasonMessage);
    QCOMPARE(t.count(u"weight"_s), 7);
    t.prompter.texts.enqueue(u"重复称重"_s);
    click(*w.window, u"BitBtn5"_s);
    QCOMPARE(t.prompter.textsOf(u"input"_s).last(), RecordRevision::DeleteReasonPrompt);
    QCOMPARE(t.count(u"weight"_s, u"编号 = 6"_s), 0);
    // The delete entry opens with the record's old values, and the reason goes into 修改原因.
    QVERIFY(logContents(t, u"删除"_s).value(0).startsWith(u"[6][苏C33333][大米]"_s));
    QCOMPARE(t.dm().QueryScalar(u"SELECT 修改原因 FROM LogTab WHERE 操作类型 = '删除'"_s), u"重复称重"_s);

    // The delete set removes what the condition selects, however the grid is sorted.
    w.box(u"品名"_s)->setText(u"大米,豆油"_s);
    click(*w.window, u"BitBtn2"_s);
    // The sort only reorders rows; the delete set still follows the query condition.
    w.grid()->sortByColumn(1, Qt::AscendingOrder);
    click(*w.window, u"BitBtn6"_s);
    QCOMPARE(t.prompter.calls.last().text, u"您确定要删除这些数据吗？"_s);
    QCOMPARE(t.count(u"weight"_s), 3);
    // The delete set logs a single entry with empty content.
    QCOMPARE(logContents(t, u"删除集"_s), QStringList{QString()});
    QCOMPARE(w.column(u"编号"_s), (QStringList{u"7"_s, u"5"_s, u"4"_s}));
}

void QueryWindowTest::aRecordClearedElsewhereIsNotDeletedAgainAndTotalsFollow()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    click(*w.window, u"BitBtn2"_s);
    const int listed = w.grid()->model()->rowCount();
    QCOMPARE(w.pane(4), u"车数：%1次"_s.arg(listed));

    const QString first = w.column(u"编号"_s).first();
    // The first listed record is deleted behind the window's back.
    Sql::exec(t.dm().weightdatabase(), u"DELETE FROM weight WHERE 编号 = ?"_s, {first.toInt()});
    w.grid()->setCurrentIndex(w.grid()->model()->index(0, 0));
    t.prompter.texts.enqueue(u"误称"_s);
    click(*w.window, u"BitBtn5"_s);
    // The window notices the record is gone, logs nothing, drops the row and lowers the count pane
    // by one.
    QCOMPARE(t.prompter.lastText(), u"该记录已经不存在（可能已被其他窗口或称重电脑删除）。"_s);
    QVERIFY(logContents(t, u"删除"_s).isEmpty());
    QVERIFY(!w.column(u"编号"_s).contains(first));
    QCOMPARE(w.pane(4), u"车数：%1次"_s.arg(listed - 1));

    // A real delete lowers the panes at once.
    const QString netBefore = w.pane(3);
    t.prompter.texts.enqueue(u"误称"_s);
    click(*w.window, u"BitBtn5"_s);
    QCOMPARE(logContents(t, u"删除"_s).size(), 1);
    QCOMPARE(w.pane(4), u"车数：%1次"_s.arg(listed - 2));
    QVERIFY(w.pane(3) != netBefore);
}

void QueryWindowTest::exportWritesTheGrid()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    click(*w.window, u"BitBtn2"_s);
    // The queued text answers the save-path prompt; a name without suffix is written as .xlsx.
    t.prompter.texts.enqueue(t.path(u"report"_s));
    click(*w.window, u"BitBtn7"_s);
    QCOMPARE(t.prompter.lastText(), u"成功导出到"_s + t.path(u"report.xlsx"_s) + u"文件中..."_s);
    QVERIFY(QFileInfo(t.path(u"report.xlsx"_s)).size() > 0);

    w.grid()->sortByColumn(1, Qt::AscendingOrder); // 车号: the file follows the grid's order
    t.prompter.texts.enqueue(t.path(u"report.csv"_s));
    click(*w.window, u"BitBtn7"_s);
    const QList<QStringList> rows = QueryFixture::readCsv(t.path(u"report.csv"_s));
    // A header line plus the six December records.
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows[0].value(1), u"车号"_s);
    QCOMPARE(rows[1].value(1), u"100%_x"_s);
    QCOMPARE(rows[2].value(1), u"O'Brien"_s);

    // nullopt stands for a cancelled chooser: no further message follows it.
    t.prompter.texts.enqueue(std::nullopt);
    const int calls = int(t.prompter.calls.size());
    click(*w.window, u"BitBtn7"_s);
    QCOMPARE(int(t.prompter.calls.size()), calls + 1); // only the chooser
}

void QueryWindowTest::exportOnAFullDiskSaysSo()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    // Skipped unless a small full file system can be mounted.
    const ScratchMount disk(ScratchMount::State::Full);
    if (!disk.isMounted())
        QSKIP("mounting a small file system needs root");
    const QString path = disk.filePath(u"report.txt"_s);
    t.prompter.texts.enqueue(path);
    click(*w.window, u"BitBtn7"_s);
    QCOMPARE(t.prompter.calls.last().kind, u"error"_s);
    QCOMPARE(t.prompter.lastText(), u"无法写入文件 "_s + path + u"：磁盘已满"_s);
    // No partial file is left behind.
    QVERIFY(!QFileInfo::exists(path));
}

void QueryWindowTest::findAndSortByTheClickedTitles()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    click(*w.window, u"BitBtn2"_s); // December, newest first: 7 5 4 3 2 1
    // The window must be active and the grid focused for Ctrl+F to reach it.
    QApplication::setActiveWindow(w.window);
    w.grid()->setFocus();
    QTest::keyClick(w.grid(), Qt::Key_F, Qt::ControlModifier);
    auto* finder = w.window->findChild<GridFinder*>();
    QVERIFY(finder && finder->isVisible());
    // Lower case finds O'Brien, so the search ignores case.
    finder->findChild<QLineEdit*>(u"FindText"_s)->setText(u"o'brien"_s);
    QTest::keyClick(finder->findChild<QLineEdit*>(u"FindText"_s), Qt::Key_Return);
    QCOMPARE(cell(w.grid(), w.grid()->currentIndex().row(), u"车号"_s), u"O'Brien"_s);
    finder->close();

    QHeaderView* header = w.grid()->horizontalHeader();
    // Clicks five pixels inside the named title, in the header's viewport coordinates.
    const auto clickTitle = [&](const QString& name, Qt::KeyboardModifiers modifiers = {}) {
        const int column = columnOf(w.grid(), name);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers,
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    // 品名 first (the two 豆油 rows as loaded: 3 before 1), then 编号 within equal names, either way.
    clickTitle(u"品名"_s);
    QCOMPARE(w.column(u"编号"_s), (QStringList{u"5"_s, u"7"_s, u"4"_s, u"2"_s, u"3"_s, u"1"_s}));
    // Ctrl adds 编号 as a second key within equal names; a second Ctrl-click reverses it.
    clickTitle(u"编号"_s, Qt::ControlModifier);
    QCOMPARE(w.column(u"编号"_s), (QStringList{u"5"_s, u"7"_s, u"4"_s, u"2"_s, u"1"_s, u"3"_s}));
    clickTitle(u"编号"_s, Qt::ControlModifier);
    QCOMPARE(w.column(u"编号"_s), (QStringList{u"5"_s, u"7"_s, u"4"_s, u"2"_s, u"3"_s, u"1"_s}));
    // The Shift-click result is not checked; the plain clicks below set the order afresh.
    clickTitle(u"编号"_s, Qt::ShiftModifier);
    // A plain click sorts by that title alone; again, the other way round.
    clickTitle(u"车号"_s);
    clickTitle(u"车号"_s);
    // Two plain clicks on 车号 sort it descending: 鲁F12345 first, 100%_x last.
    QCOMPARE(w.column(u"车号"_s).first(), u"鲁F12345"_s);
    QCOMPARE(w.column(u"车号"_s).last(), u"100%_x"_s);
    clickTitle(u"品名"_s);
    clickTitle(u"编号"_s, Qt::ControlModifier);
    // Screenshot only when WEIGHT_SCREENSHOTS names a folder; the focus event shows a highlighted
    // box in it.
    if (const QByteArray shot = qgetenv("WEIGHT_SCREENSHOTS"); !shot.isEmpty()) {
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(w.box(u"车号"_s), &in);
        w.window->resize(1280, 720);
        w.window->grab().save(QString::fromLocal8Bit(shot) + u"/query.png"_s);
    }

    // The report prints the rows in the grid's order, and the grid keeps it after the report.
    const QString pdf = t.path(u"sorted.pdf"_s);
    // The outer timer runs in the titles dialog's loop and queues the inner one before BitBtn1, so
    // the inner runs in the preview's loop.
    QTimer::singleShot(0, [&] {
        auto* titles = QApplication::activeModalWidget();
        QTimer::singleShot(0, [&] {
            auto* preview = qobject_cast<ReportPreviewWindow*>(QApplication::activeModalWidget());
            QVERIFY(preview);
            QVERIFY(!ReportRenderer::writePdf(preview->pane().report(), pdf));
            preview->accept();
        });
        click(*titles, u"BitBtn1"_s);
    });
    click(*w.window, u"BitBtn8"_s);
    QProcess text;
    // pdftotext writes the report's text to stdout; the plates must appear in the grid's order.
    text.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    QVERIFY(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    const QStringList plates{u"苏B22222"_s, u"100%_x"_s, u"O'Brien"_s, u"鲁F12345"_s, u"苏A00001"_s};
    for (int i = 1; i < plates.size(); ++i)
        QVERIFY2(printed.indexOf(plates[i - 1]) >= 0 &&
                     printed.indexOf(plates[i - 1]) < printed.indexOf(plates[i]),
                 qPrintable(printed));
    // The grid keeps the Ctrl-sorted order after the report.
    QCOMPARE(w.column(u"编号"_s), (QStringList{u"5"_s, u"7"_s, u"4"_s, u"2"_s, u"1"_s, u"3"_s}));
}

void QueryWindowTest::enteredBoxTurnsLightBlue()
{
    TestFolder t;
    OpenWindow w(t);
    QLineEdit* plate = w.box(u"车号"_s);
    const auto colour = [&] {
        return plate->grab().toImage().pixelColor(plate->width() / 2, plate->height() / 2);
    };
    // Unfocused, the box is painted in the window colour; focused, in light blue (157, 206, 255);
    // blurred, back again.
    const QColor window = w.window->palette().color(QPalette::Window);
    QCOMPARE(colour(), window);
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(plate, &in);
    QCOMPARE(colour(), QColor(157, 206, 255));
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(plate, &out);
    QCOMPARE(colour(), window);
}

void QueryWindowTest::printTitlesDialog()
{
    TestFolder t;
    OpenWindow w(t);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog && dialog->objectName() == u"TPrintSetFrm"_s);
        QCOMPARE(dialog->windowTitle(), u"打印机设置"_s);
        QCOMPARE(dialog->findChild<QLineEdit*>(u"Edit1"_s)->text(), u"**集团公司"_s);
        dialog->findChild<QLineEdit*>(u"Edit1"_s)->setText(u"某某集团"_s);
        dialog->findChild<QLineEdit*>(u"Edit2"_s)->setText(u"十二月报表"_s);
        closePreviewWhenShown();
        click(*dialog, u"BitBtn1"_s);
    });
    click(*w.window, u"BitBtn8"_s);
    const IniFile ini(t.dm().iniPath());
    // BitBtn1 stores both titles under [title] before the preview, which closePreviewWhenShown
    // closes.
    QCOMPARE(ini.readString(u"title"_s, u"title1"_s, {}), u"某某集团"_s);
    QCOMPARE(ini.readString(u"title"_s, u"title2"_s, {}), u"十二月报表"_s);

    // "关闭(&C)" saves nothing.
    QTimer::singleShot(0, [] {
        auto* dialog = QApplication::activeModalWidget();
        dialog->findChild<QLineEdit*>(u"Edit1"_s)->setText(u"不保存"_s);
        closePreviewWhenShown();
        click(*dialog, u"BitBtn2"_s);
    });
    click(*w.window, u"BitBtn8"_s);
    QCOMPARE(IniFile(t.dm().iniPath()).readString(u"title"_s, u"title1"_s, {}), u"某某集团"_s);

    // Untitled, the report is the site's own: its name stands where the placeholder would.
    IniFile(t.dm().iniPath()).write(Option::ReportTitle1, Option::ReportTitle1.def);
    IniFile(t.dm().iniPath()).write(Option::SiteName, u"江北建材有限公司"_s);
    QString shown;
    QTimer::singleShot(0, [&shown] {
        auto* dialog = QApplication::activeModalWidget();
        shown = dialog->findChild<QLineEdit*>(u"Edit1"_s)->text();
        closePreviewWhenShown();
        click(*dialog, u"BitBtn2"_s);
    });
    click(*w.window, u"BitBtn8"_s);
    QCOMPARE(shown, u"江北建材有限公司"_s);
}

void QueryWindowTest::printPreviewToPdf()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    w.box(u"车号"_s)->setText(u"鲁F12345"_s);
    click(*w.window, u"BitBtn2"_s);
    const QString pdf = t.path(u"report.pdf"_s);
    int pages = 0;
    QTimer::singleShot(0, [&] {
        auto* titles = QApplication::activeModalWidget();
        titles->findChild<QLineEdit*>(u"Edit1"_s)->setText(u"  某某集团 "_s);
        titles->findChild<QLineEdit*>(u"Edit2"_s)->setText(u"十二月报表"_s);
        QTimer::singleShot(0, [&] {
            auto* preview = qobject_cast<ReportPreviewWindow*>(QApplication::activeModalWidget());
            QVERIFY(preview);
            pages = preview->pane().pageCount();
            preview->setPrintFunction(
                [&](const PreparedReport& report) { return ReportRenderer::writePdf(report, pdf); });
            // Two prints give two 打印 entries, each with empty content.
            preview->printReport();
            preview->printReport();
            preview->accept();
        });
        click(*titles, u"BitBtn1"_s);
    });
    click(*w.window, u"BitBtn8"_s);
    // Two records fit on one page.
    QCOMPARE(pages, 1);
    QCOMPARE(logContents(t, u"打印"_s), (QStringList{QString(), QString()}));
    QProcess text;
    text.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    QVERIFY(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString& expected :
         {u"某某集团"_s, u"十二月报表"_s, u"鲁F12345"_s, u"大米"_s, u"净重：40000.0千克"_s, u"车数：2次"_s})
        QVERIFY2(printed.contains(expected), qPrintable(printed));
    QVERIFY(!printed.contains(u"苏A00001"_s));
    // The result is read again afterwards.
    QCOMPARE(w.column(u"编号"_s), (QStringList{u"2"_s, u"1"_s}));

    // An empty title stops before the preview.
    QTimer::singleShot(0, [] {
        auto* titles = QApplication::activeModalWidget();
        // The blank second title is closed with BitBtn2: no preview, so no third print entry.
        titles->findChild<QLineEdit*>(u"Edit2"_s)->setText(u"   "_s);
        click(*titles, u"BitBtn2"_s);
    });
    click(*w.window, u"BitBtn8"_s);
    QCOMPARE(logContents(t, u"打印"_s).size(), 2);
}

void QueryWindowTest::wordPickerFillsTheBox()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    QLineEdit* plate = w.box(u"车号"_s);
    QTimer::singleShot(0, [] {
        auto* picker = qobject_cast<WordPickerDialog*>(QApplication::activeModalWidget());
        QVERIFY(picker);
        QCOMPARE(picker->PickFieldName(), u"车号"_s);
        QCOMPARE(picker->PickTableName(), u"Weight"_s);
        // Double-clicking row 1 of the picker puts its word in the box with the cursor at its end.
        picker->findChild<QTableView*>(u"DBGrid1"_s)->selectRow(1);
        picker->DBGrid1DblClick();
    });
    QTest::mouseDClick(plate, Qt::LeftButton);
    QVERIFY(!plate->text().isEmpty());
    QCOMPARE(plate->cursorPosition(), int(plate->text().size()));
}

void QueryWindowTest::enterMovesOn()
{
    TestFolder t;
    QueryFixture::store(t);
    OpenWindow w(t);
    QApplication::setActiveWindow(w.window);
    QVERIFY(QTest::qWaitForWindowActive(w.window));
    QLineEdit* first = w.window->findChild<QLineEdit*>(u"EIT0"_s);
    first->setFocus();
    // Return in a box moves focus to the next EIT box.
    QTest::keyClick(first, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.window->findChild<QLineEdit*>(u"EIT1"_s));

    // In the grid Enter walks the cells like Tab and wraps from the last cell to the first.
    EditGrid* grid = w.grid();
    const int lastRow = grid->model()->rowCount() - 1;
    const int lastColumn = grid->model()->columnCount() - 1;
    // Return on the last column of row 0 goes to row 1, column 0; Enter on the last cell wraps to
    // the first.
    grid->setCurrentIndex(grid->model()->index(0, lastColumn));
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(grid->currentIndex(), grid->model()->index(1, 0));
    grid->setCurrentIndex(grid->model()->index(lastRow, lastColumn));
    QTest::keyClick(grid, Qt::Key_Enter);
    QCOMPARE(grid->currentIndex(), grid->model()->index(0, 0));
}

namespace {

// Finds a record's row by 编号, so checks do not depend on the listing order; -1 when it is not
// listed.
int rowOf(EditGrid* grid, int number)
{
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (cell(grid, r, u"编号"_s) == QString::number(number))
            return r;
    return -1;
}

// Gross, tare, net, deduction, price and amount as doubles; empty if the record is gone.
QVariantList figuresOf(TestFolder& t, int number)
{
    QSqlQuery q =
        Sql::exec(t.dm().weightdatabase(),
                  u"SELECT 毛重, 皮重, 净重, 扣重数, 单价, 金额 FROM weight WHERE 编号 = ?"_s, {number});
    QVariantList values;
    if (q.next())
        for (int i = 0; i < 6; ++i)
            values.append(q.value(i).toDouble());
    return values;
}

QString reasonOfLastChange(TestFolder& t)
{
    // Descending 编号 puts the latest change first.
    return t.dm().QueryScalar(u"SELECT 修改原因 FROM LogTab WHERE 操作类型 = '修改' ORDER BY 编号 DESC"_s);
}

} // namespace

/**
 * A changed weight, deduction or unit price recomputes 净重, 扣重数 and 金额 as the station would, and
 * is written only with a reason, which the log keeps with the old values.
 */
void QueryWindowTest::changedFiguresAreRecomputedWithAReason()
{
    TestFolder t;
    QueryFixture::store(t);
    // A net-discount deduction of 100 at price 2: 32000 − 12000 − 100 = 19900, and 19900 × 2 =
    // 39800.
    t.editAsTheProgram(2, u"UPDATE weight SET 扣杂方式 = '净重折扣[-100][皮->毛]', 扣重数 = 100, "
                          "净重 = 19900, 单价 = 2, 金额 = 39800 WHERE 编号 = 2"_s);
    OpenWindow w(t);
    const int row = rowOf(w.grid(), 2);
    QVERIFY(row >= 0);

    // 45500 / 12000: the net follows the gross, less the deduction; the amount follows the net.
    t.prompter.texts.enqueue(u"磅秤校准后重新录入"_s);
    QVERIFY(setCell(w.grid(), row, u"毛重"_s, u"45500"_s));
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(t.prompter.textsOf(u"input"_s), QStringList{RecordRevision::ReasonPrompt});
    QCOMPARE(figuresOf(t, 2), (QVariantList{45500.0, 12000.0, 33400.0, 100.0, 2.0, 66800.0}));
    QCOMPARE(cell(w.grid(), row, u"净重"_s), u"33400.00"_s);
    QCOMPARE(reasonOfLastChange(t), u"磅秤校准后重新录入"_s);
    QVERIFY(logContents(t, u"修改"_s).last().contains(u"[32000]"_s));

    // The deduction and the price: 净重比例 90% of 33500, at 3.
    t.prompter.texts.enqueue(u"扣杂改为比例"_s);
    // 33500 × 90% = 30150 net, 3350 deducted, and 30150 × 3 = 90450.
    QVERIFY(setCell(w.grid(), row, u"扣杂方式"_s, u"净重比例[×90%][皮->毛]"_s));
    QVERIFY(setCell(w.grid(), row, u"单价"_s, u"3"_s));
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(figuresOf(t, 2), (QVariantList{45500.0, 12000.0, 30150.0, 3350.0, 3.0, 90450.0}));

    // No reason: nothing is written, nothing logged.
    const int logged = logContents(t, u"修改"_s).size();
    t.prompter.texts.enqueue(u"  "_s);
    // A blank reason writes and logs nothing, and the grid's tare goes back to 12000.00.
    QVERIFY(setCell(w.grid(), row, u"皮重"_s, u"10000"_s));
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(t.prompter.lastText(), RecordRevision::NoReasonMessage);
    QCOMPARE(figuresOf(t, 2), (QVariantList{45500.0, 12000.0, 30150.0, 3350.0, 3.0, 90450.0}));
    QCOMPARE(logContents(t, u"修改"_s).size(), logged);
    QCOMPARE(cell(w.grid(), row, u"皮重"_s), u"12000.00"_s);
}

void QueryWindowTest::weightsOfCompletedRecordsNeedTheRight()
{
    TestFolder t;
    QueryFixture::store(t);
    t.addUser(u"clerk"_s, {u"查询"_s, u"修改"_s});
    t.ctx().login.CurrentOperator = u"clerk"_s;
    OpenWindow w(t);
    // Record 1 is completed; without the weights right its gross change is refused before any
    // reason is asked for.
    const int completed = rowOf(w.grid(), 1);
    QVERIFY(setCell(w.grid(), completed, u"毛重"_s, u"31000"_s));
    click(*w.window, u"BitBtn3"_s);
    QVERIFY(t.prompter.textsOf(u"information"_s).contains(RecordRevision::NoWeightsRightMessage));
    QCOMPARE(figuresOf(t, 1).mid(0, 3), (QVariantList{30000.0, 10000.0, 20000.0}));
    QVERIFY(t.prompter.textsOf(u"input"_s).isEmpty());

    // Other fields of it, and the tare of a pending record, stay editable with 修改.
    QVERIFY(setCell(w.grid(), completed, u"品名"_s, u"花生"_s));
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 品名 FROM weight WHERE 编号 = 1"_s), u"花生"_s);
    t.prompter.texts.enqueue(u"皮重录错"_s);
    // Record 3 is pending (zero gross and net), so its tare may change with a reason.
    const int pending = rowOf(w.grid(), 3);
    QVERIFY(setCell(w.grid(), pending, u"皮重"_s, u"9100"_s));
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(figuresOf(t, 3).mid(0, 3), (QVariantList{0.0, 9100.0, 0.0}));
    QCOMPARE(reasonOfLastChange(t), u"皮重录错"_s);
}

/**
 * A tare correction recomputes the amount with the price the record holds, to the fen: a new record's
 * price as the price table held it (0.123), a record stored with a rounded price (0.12) with that one,
 * and its amount is not "corrected" by an edit that leaves the figures alone.
 */
void QueryWindowTest::aPriceKeepsItsDigitsThroughAnEdit()
{
    TestFolder t;
    QueryFixture::store(t);
    // Record 1 keeps the price 0.123 in full; its deduction text is shown as 不扣杂，先毛后皮.
    t.editAsTheProgram(1, u"UPDATE weight SET 毛重 = 45780, 皮重 = 23660, 净重 = 22120, 单价 = 0.123, "
                          "金额 = 2720.76, 扣杂方式 = '无[][毛->皮]' WHERE 编号 = 1"_s);
    t.editAsTheProgram(2, u"UPDATE weight SET 毛重 = 45780, 皮重 = 23660, 净重 = 22120, 单价 = 0.12, "
                          "金额 = 2720.76 WHERE 编号 = 2"_s);
    OpenWindow w(t);
    QCOMPARE(cell(w.grid(), rowOf(w.grid(), 1), u"单价"_s), u"0.123"_s);
    QCOMPARE(cell(w.grid(), rowOf(w.grid(), 1), u"扣杂方式"_s), u"不扣杂，先毛后皮"_s);
    if (const QString dir = qEnvironmentVariable("WEIGHT_SCREENSHOTS"); !dir.isEmpty())
        w.window->grab().save(dir + u"/query-price.png"_s);

    t.prompter.texts.enqueue(u"皮重录错"_s);
    // 45780 − 22020 = 23760 net, and 23760 × 0.123 = 2922.48.
    QVERIFY(setCell(w.grid(), rowOf(w.grid(), 1), u"皮重"_s, u"22020"_s));
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(figuresOf(t, 1).mid(2), (QVariantList{23760.0, 0.0, 0.123, 2922.48}));

    // The old record keeps its price and its amount until its figures change, then its own price counts.
    QVERIFY(setCell(w.grid(), rowOf(w.grid(), 2), u"品名"_s, u"石子"_s));
    // Record 2's stored amount (22120 × 0.123 = 2720.76) stays after a name-only edit, though
    // 22120 × 0.12 would be 2654.40; its tare change then gives 23760 × 0.12 = 2851.20.
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(figuresOf(t, 2).mid(4), (QVariantList{0.12, 2720.76}));
    t.prompter.texts.enqueue(u"皮重录错"_s);
    QVERIFY(setCell(w.grid(), rowOf(w.grid(), 2), u"皮重"_s, u"22020"_s));
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(figuresOf(t, 2).mid(2), (QVariantList{23760.0, 0.0, 0.12, 2851.2}));
}

/**
 * The order a record was weighed for follows the record's edit and delete in the same transaction, and
 * the record's journal entry says how.
 */
void QueryWindowTest::anEditOrDeleteCarriesTheDispatchOrder()
{
    TestFolder t;
    QueryFixture::store(t);
    DispatchOrders orders(t.dm());
    DispatchOrder planned;
    planned.plate = u"鲁F12345"_s;
    planned.product = u"水泥"_s;
    planned.plannedWeight = 60000;
    const qint64 id = orders.add(planned, u"admin"_s);
    const QSqlDatabase db = t.dm().weightdatabase();
    // As the station's completions leave them: records 1 and 2 counted for the order.
    Sql::inTransaction(db, [&] {
        for (qint64 record : {1, 2}) {
            DispatchOrders::linkRecord(db, id, record);
            DispatchOrders::recordCompleted(db, record, 20000);
        }
    });
    QCOMPARE(orders.find(id)->remainingWeight, 20000.0);
    const auto detailOf = [&](int record) {
        return JournalEncoding::fieldOf(
            JournalEncoding::decodeContent(t.dm().QueryScalar(
                u"SELECT Detail FROM Journal WHERE RecordNo = ? ORDER BY Seq DESC"_s, {record})),
            RecordEditing::OrderField);
    };

    OpenWindow w(t);
    t.prompter.texts.enqueue(u"扣重"_s);
    // Record 2's net falls from 20000 to 14000, so the remaining weight rises by 6000 to 26000.
    QVERIFY(setCell(w.grid(), rowOf(w.grid(), 2), u"毛重"_s, u"26000"_s));
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(orders.find(id)->remainingWeight, 26000.0);
    QCOMPARE(detailOf(2), u"派车单 %1：剩余重量 20000.00 → 26000.00"_s.arg(id));

    // An edit that leaves the net alone leaves the order and says nothing of it.
    QVERIFY(setCell(w.grid(), rowOf(w.grid(), 1), u"品名"_s, u"花生"_s));
    click(*w.window, u"BitBtn3"_s);
    QCOMPARE(detailOf(1), QString());

    w.grid()->setCurrentIndex(w.grid()->model()->index(rowOf(w.grid(), 1), 0));
    t.prompter.texts.enqueue(u"重复称重"_s);
    // Deleting record 1 returns its 20000: 26000 + 20000 = 46000, and the order stays open.
    click(*w.window, u"BitBtn5"_s);
    QCOMPARE(t.count(u"weight"_s, u"编号 = 1"_s), 0);
    QCOMPARE(orders.find(id)->remainingWeight, 46000.0);
    QCOMPARE(orders.find(id)->status, DispatchOrder::OpenStatus);
    const QString deleted = JournalEncoding::fieldOf(
        JournalEncoding::decodeContent(t.dm().QueryScalar(
            u"SELECT Detail FROM Journal WHERE RecordNo = 1 AND Event = ? ORDER BY Seq DESC"_s,
            {Journal::Deleted})),
        RecordEditing::OrderField);
    QCOMPARE(deleted, u"派车单 %1：剩余重量 26000.00 → 46000.00"_s.arg(id));
}

QTEST_MAIN(QueryWindowTest)
#include "tst_querywindow.moc"
