/*
 * Drives the dispatch order window through a TestFolder context whose prompter records every
 * message and answers confirmations from a queue. The first test adds two orders with BitBtn1,
 * reads them back from the order grid and then cancels one with BitBtn2, feeding one refusal and
 * one acceptance. The second shows that a missing plate or an unreadable weight is refused without
 * clearing the boxes or adding a row. The third stores an order and two linked weighings directly,
 * and checks that the weighings grid fills only once an order row is selected.
 */
#include "TestFolder.h"
#include "core/data/Sql.h"
#include "gui/orders/DispatchOrderWindow.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class DispatchOrderWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addListAndCancel();
    void badInputKeepsTheBoxes();
    void aChosenOrderShowsItsWeighings();
};

namespace {

// A real mouse click, so the button's clicked signal runs the window's handler as it would in use.
void click(DispatchOrderWindow& w, const QString& button)
{
    QTest::mouseClick(w.findChild<QPushButton*>(button), Qt::LeftButton);
}

void type(DispatchOrderWindow& w, const QString& box, const QString& text)
{
    // setText fills the box at once; the planned weight in the first test is typed key by key
    // instead.
    w.findChild<QLineEdit*>(box)->setText(text);
}

QString cell(QTableWidget* grid, int row, int column)
{
    // A cell that was never filled has no item, so an empty string is returned in place of
    // dereferencing null.
    return grid->item(row, column) ? grid->item(row, column)->text() : QString();
}

} // namespace

void DispatchOrderWindowTest::addListAndCancel()
{
    TestFolder t;
    // This operator name is the one expected later in column 10 of the added order.
    t.ctx().login.CurrentOperator = u"调度员"_s;
    DispatchOrderWindow w(t.ctx());
    type(w, u"PlateEdit"_s, u"苏A12345"_s);
    type(w, u"ProductEdit"_s, u"黄沙"_s);
    type(w, u"CarrierEdit"_s, u"顺达运输"_s);
    // keyClicks sends one key event per character, so any per-key input handling on the weight box
    // runs.
    QTest::keyClicks(w.findChild<QLineEdit*>(u"PlannedEdit"_s), u"30000"_s);
    w.findChild<QCheckBox*>(u"LimitCheck"_s)->setChecked(true);
    // A fixed date keeps the formatted expiry in column 8 known: "2030-06-01 18:00:00".
    w.findChild<QDateTimeEdit*>(u"ValidEdit"_s)->setDateTime(QDateTime(QDate(2030, 6, 1), QTime(18, 0)));
    click(w, u"BitBtn1"_s);
    // The first add reports order 1 and empties the plate box; the second add changes only the
    // plate and reuses the other boxes.
    QCOMPARE(t.prompter.lastText(), DispatchOrderWindow::AddedMessage.arg(1));
    QCOMPARE(w.findChild<QLineEdit*>(u"PlateEdit"_s)->text(), QString());
    type(w, u"PlateEdit"_s, u"苏B2"_s);
    click(w, u"BitBtn1"_s);

    QTableWidget* grid = w.orderGrid();
    // Row 1 holds the first order (苏A12345), so the newer order is listed above it.
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(cell(grid, 1, 1), u"苏A12345"_s);
    QCOMPARE(cell(grid, 1, 6), u"30000.00"_s);
    QCOMPARE(cell(grid, 1, 8), u"2030-06-01 18:00:00"_s);
    QCOMPARE(cell(grid, 1, 10), u"调度员"_s);

    // Nothing chosen, then a refusal at the question: nothing changes.
    grid->clearSelection();
    click(w, u"BitBtn2"_s);
    QCOMPARE(t.prompter.lastText(), DispatchOrderWindow::NoOrderChosenMessage);
    grid->selectRow(1);
    // Answers are taken in order: the next press meets the refusal and the order stays open, the
    // press after that is accepted.
    t.prompter.answers.enqueue(false);
    t.prompter.answers.enqueue(true);
    click(w, u"BitBtn2"_s);
    QCOMPARE(cell(grid, 1, 9), DispatchOrder::OpenStatus);
    click(w, u"BitBtn2"_s);
    QCOMPARE(t.prompter.lastText(), DispatchOrderWindow::CancelQuestion.arg(1).arg(u"苏A12345"_s));
    // The cancelled order goes below the open one and stays chosen.
    QCOMPARE(cell(grid, 1, 9), DispatchOrder::CancelledStatus);
    QCOMPARE(grid->selectedItems().first()->row(), 1);
    // A third press on the cancelled order is refused with NotOpenMessage, naming order 1 and its
    // status.
    click(w, u"BitBtn2"_s);
    QCOMPARE(t.prompter.lastText(),
             DispatchOrderWindow::NotOpenMessage.arg(1).arg(DispatchOrder::CancelledStatus));
    // Only completed actions are logged: two adds and one cancel; the refusals leave no entry.
    QCOMPARE(t.logActions().filter(u"派车单"_s),
             (QStringList{u"新增派车单"_s, u"新增派车单"_s, u"撤销派车单"_s}));
}

void DispatchOrderWindowTest::badInputKeepsTheBoxes()
{
    TestFolder t;
    DispatchOrderWindow w(t.ctx());
    type(w, u"ProductEdit"_s, u"黄沙"_s);
    click(w, u"BitBtn1"_s);
    QCOMPARE(t.prompter.calls.last().kind, u"error"_s);
    QCOMPARE(t.prompter.lastText(), u"派车单的车号不能为空"_s);
    type(w, u"PlateEdit"_s, u"A1"_s);
    type(w, u"PlannedEdit"_s, u"三十吨"_s);
    click(w, u"BitBtn1"_s);
    // The message quotes the weight exactly as typed.
    QCOMPARE(t.prompter.lastText(), DispatchOrderWindow::BadWeightMessage.arg(u"三十吨"_s));
    QCOMPARE(w.findChild<QLineEdit*>(u"ProductEdit"_s)->text(), u"黄沙"_s);
    QCOMPARE(w.orderGrid()->rowCount(), 0);
}

void DispatchOrderWindowTest::aChosenOrderShowsItsWeighings()
{
    TestFolder t;
    // The order is added through DispatchOrders before the window exists, so the window must read
    // it on construction.
    DispatchOrders orders(t.dm());
    DispatchOrder o;
    o.plate = u"A1"_s;
    const qint64 id = orders.add(o, u"admin"_s);
    const QSqlDatabase db = t.dm().weightdatabase();
    // The second row is a pending weighing: zero gross and net, no gross time.
    Sql::exec(db, u"INSERT INTO weight (车号, 毛重, 皮重, 净重, 毛重时间) VALUES "
                  "('A1', 30000, 10000, 20000, '2026-05-01 09:00:00'), ('A1', 0, 12000, 0, NULL)"_s);
    // The second weighings row later reads "2" in its first column, which ties the linked records
    // to the two inserted rows.
    DispatchOrders::linkRecord(db, id, 1);
    DispatchOrders::linkRecord(db, id, 2);
    DispatchOrderWindow w(t.ctx());
    QCOMPARE(w.weighingGrid()->rowCount(), 0);
    w.orderGrid()->selectRow(0);
    QTableWidget* weighings = w.weighingGrid();
    QCOMPARE(weighings->rowCount(), 2);
    QCOMPARE(cell(weighings, 0, 5), u"20000.00"_s);
    QCOMPARE(cell(weighings, 0, 7), u"2026-05-01 09:00:00"_s);
    QCOMPARE(cell(weighings, 1, 0), u"2"_s);
    // Saved only as an image to look at; no check depends on it.
    w.grab().save(QDir::temp().filePath(u"dispatch-orders.png"_s));
}

QTEST_MAIN(DispatchOrderWindowTest)
#include "tst_dispatchorderwindow.moc"
