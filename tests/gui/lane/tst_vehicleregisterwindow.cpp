/*
 * Drives the vehicle register window on a scratch folder seeded with one vehicle. One test adds a
 * row, finds it by plate, blocks it and deletes it through the grid and its buttons, then checks
 * the stored rows through VehicleRegister and the log. A data-driven test fills one new row with a
 * bad plate, card or tare and checks that the post fails with the expected reason. The register
 * table then still holds only the seeded row.
 */
#include "GridDriver.h"
#include "TestFolder.h"
#include "core/data/Sql.h"
#include "core/lane/VehicleRegister.h"
#include "gui/lane/VehicleRegisterWindow.h"

#include <QLabel>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace GridDriver;

/** The vehicle register as the operator keeps it: the common master-data editor with its own row checks. */
class VehicleRegisterWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operatorKeepsTheRegister();
    void refusedRows_data();
    void refusedRows();
};

/** Adds a vehicle, finds it by plate in any letter case, blocks it, and deletes it; each change logged. */
void VehicleRegisterWindowTest::operatorKeepsTheRegister()
{
    TestFolder t;
    // The seeded vehicle gives the duplicate plate and card rows something to clash with.
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO 车辆登记 (车号, 卡号) VALUES ('鲁A00001', '11')"_s);
    VehicleRegisterWindow w(t.ctx());
    w.show();
    QCOMPARE(w.objectName(), u"TVehicleRegisterFrm"_s);
    QCOMPARE(w.windowTitle(), u"车辆登记"_s);
    QCOMPARE(w.findChild<QLabel*>(u"Label2"_s)->text(), VehicleRegisterWindow::HelpText);
    // The columns are compared by header text, in the order the window shows them.
    EditGrid* grid = gridOf(w);
    QStringList titles;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        titles.append(grid->model()->headerData(c, Qt::Horizontal).toString());
    QCOMPARE(titles, (QStringList{u"车号"_s, u"卡号"_s, u"品名"_s, u"发货方"_s, u"收货方"_s, u"固定皮重"_s,
                                  u"禁止通行"_s, u"登记时间"_s}));

    // RzBitBtn1 appends a row, which becomes the last row of the model.
    click(w, u"RzBitBtn1"_s);
    const int row = grid->model()->rowCount() - 1;
    for (const auto& [column, value] : {std::pair{u"车号"_s, u"鲁B12345"_s},
                                        {u"卡号"_s, u"A1B2"_s},
                                        {u"品名"_s, u"黄沙"_s},
                                        {u"发货方"_s, u"甲厂"_s},
                                        {u"收货方"_s, u"乙站"_s},
                                        {u"固定皮重"_s, u"14.5"_s}})
        QVERIFY(setCell(grid, row, column, value));
    // RzBitBtn3 posts the edits; no prompt means the row passed every row check.
    click(w, u"RzBitBtn3"_s);
    QVERIFY2(t.prompter.calls.isEmpty(), qPrintable(t.prompter.lastText()));
    // The card is looked up in lower case and still found, and the tare text 14.5 comes back as a
    // number.
    const auto added = VehicleRegister::byCard(t.dm(), u"a1b2"_s);
    QVERIFY(added);
    QCOMPARE(added->plate, u"鲁B12345"_s);
    QCOMPARE(added->fixedTare, std::optional<double>(14.5));
    QVERIFY(!added->blocked);

    if (const QString dir = qEnvironmentVariable("WEIGHT_SCREENSHOTS"); !dir.isEmpty())
        w.grab().save(dir + u"/vehicle-register.png"_s);

    // The search button asks for a plate through the prompter; the lower-case letter still finds
    // the vehicle and leaves the grid showing that one row.
    t.prompter.texts.enqueue(u"鲁b12345"_s);
    click(w, u"RzBitBtn5"_s);
    QCOMPARE(grid->model()->rowCount(), 1);
    // Ticking the blocked column and posting stores the vehicle as blocked.
    QVERIFY(setCell(grid, 0, u"禁止通行"_s, true));
    click(w, u"RzBitBtn3"_s);
    QVERIFY(VehicleRegister::byPlate(t.dm(), u"鲁B12345"_s)->blocked);

    // RzBitBtn2 deletes the current row; RzBitBtn6 then brings the grid back to the seeded vehicle
    // alone.
    click(w, u"RzBitBtn2"_s);
    QVERIFY(!VehicleRegister::byPlate(t.dm(), u"鲁B12345"_s));
    click(w, u"RzBitBtn6"_s);
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(t.logActions(), (QStringList{u"添加车辆"_s, u"修改车辆"_s, u"修改车辆"_s, u"删除车辆"_s}));
}

void VehicleRegisterWindowTest::refusedRows_data()
{
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("tare");
    QTest::addColumn<QString>("reason");
    // This plate differs from the seeded one only in letter case, so duplicates are found whatever
    // the case.
    QTest::newRow("plate of another vehicle")
        << u"鲁a00001"_s << QString() << QString() << u"车号“鲁a00001”已经存在"_s;
    QTest::newRow("card of another vehicle") << u"鲁B2"_s << u"11"_s << QString() << u"卡号“11”已经存在"_s;
    QTest::newRow("negative tare") << u"鲁B2"_s << QString() << u"-3"_s << u"固定皮重不能小于0"_s;
    QTest::newRow("no plate") << QString() << u"12"_s << QString() << u"车号不能为空"_s;
    // A different tare for a plate that already has a fixed tare elsewhere is refused, and the
    // message gives the stored value to use.
    QTest::newRow("a second fixed tare")
        << u"鲁c3"_s << QString() << u"15000"_s
        << u"车号 鲁c3 在“固定存皮”中的固定皮重是 15200，一辆车只能有一个固定皮重。请填写 15200，或者先在“固定存皮”中修改。"_s;
}

void VehicleRegisterWindowTest::refusedRows()
{
    QFETCH(QString, plate);
    QFETCH(QString, card);
    QFETCH(QString, tare);
    QFETCH(QString, reason);
    TestFolder t;
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO 车辆登记 (车号, 卡号) VALUES ('鲁A00001', '11')"_s);
    // A fixed tare of 15200 kept in TareWeight for 鲁C3 is what the last data row clashes with
    // under its lower-case plate.
    Sql::exec(
        t.dm().weightdatabase(),
        u"INSERT INTO TareWeight (车号, 皮重, 固定存皮, 存皮人) VALUES ('鲁C3', 15200, TRUE, 'admin')"_s);
    VehicleRegisterWindow w(t.ctx());
    w.show();
    EditGrid* grid = gridOf(w);
    click(w, u"RzBitBtn1"_s);
    const int row = grid->model()->rowCount() - 1;
    QVERIFY(setCell(grid, row, u"车号"_s, plate));
    QVERIFY(setCell(grid, row, u"卡号"_s, card));
    QVERIFY(setCell(grid, row, u"固定皮重"_s, tare));
    click(w, u"RzBitBtn3"_s);
    // The reason comes wrapped in the grid's common post-failure text.
    QCOMPARE(t.prompter.lastText(), EditGrid::postFailedText(reason));
    // Only the seeded row remains, so a refused row is never stored.
    QCOMPARE(t.count(u"车辆登记"_s), 1);
    QVERIFY(!t.logActions().contains(u"修改车辆"_s));
}

QTEST_MAIN(VehicleRegisterWindowTest)
#include "tst_vehicleregisterwindow.moc"
