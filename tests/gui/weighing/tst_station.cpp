/*
 * Drives the weighing station window from end to end against a test folder's database, a fake
 * serial line, a fake clock and fakes that record prompts, tickets, sounds and shell calls. Each
 * test builds a TestFolder and may seed rows or ini options before it opens the station through
 * StationDriver. It then types into boxes, pushes indicator frames with weigh or line->push, and
 * presses F1 to take a weighing and F2 to save it. Results are checked in the weight table through
 * record and count, in the boxes and status panes, and in what the prompter and ticket printer
 * recorded. The F1-then-F2 order runs through every test: canSave tells whether F1 prepared a
 * weighing that F2 may write, and many tests check that a refused F2 keeps it prepared while a
 * finished or cancelled one clears it. The helpers in the anonymous namespace write straight to
 * the database, so a test can set up pending records, prices, deductions or a read-only session.
 */
#include "StationDriver.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/indicator/IndicatorModel.h"
#include "core/orders/DispatchOrders.h"
#include "core/weighing/Deduction.h"
#include "core/weighing/IndicatorReader.h"
#include "core/weighing/RecordListModel.h"
#include "gui/weighing/WeighStation.h"
#include "gui/widgets/WordPickerDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// The tests expect first passes saved without moving the clock to carry this time, and they place
// later or earlier passes relative to it with addSecs.
const QDateTime Morning(QDate(2026, 5, 1), QTime(8, 0, 0));

using Scale = StationDriver;

// Reads one weight row by its 编号 into a map keyed by column name; if no row matches, the map is
// empty, so a missing record compares unequal to any stored one.
QVariantMap record(TestFolder& t, int number)
{
    QSqlQuery q = Sql::exec(t.dm().weightdatabase(), u"SELECT * FROM weight WHERE 编号 = ?"_s, {number});
    QVariantMap values;
    // Date-time values become the same text Dialect::dateTimeText gives when rows are written, so
    // expectations can be plain strings whatever type the driver hands back.
    if (q.next())
        for (int i = 0; i < q.record().count(); ++i)
            values.insert(q.record().fieldName(i),
                          q.value(i).metaType().id() == QMetaType::QDateTime
                              ? QVariant(Dialect::dateTimeText(q.value(i).toDateTime()))
                              : q.value(i));
    return values;
}

// Stores the deduction kind and value as saved by admin; a change made while the station is open
// applies at the next F1, as deductionInForce checks.
void setDeduction(TestFolder& t, const QString& kind, double value)
{
    Deduction::save(t.dm(), u"admin"_s, kind, value);
}

// Seeds a first pass straight into weight with only plate, product 黄沙, tare, its time and operator
// set; the tests count such a row among those with 毛重 below 1, and a later pass of the same plate
// completes it.
void addPending(TestFolder& t, const QString& plate, double firstPass, const QDateTime& when)
{
    Sql::exec(
        t.dm().weightdatabase(),
        u"INSERT INTO weight (车号, 品名, 皮重, 皮重时间, 皮重操作人) VALUES (?, '黄沙', ?, ?, 'admin')"_s,
        {plate, firstPass, Dialect::dateTimeText(when)});
}

/**
 * The database refuses every write from now on, or takes them again: SQLite's query-only mode, a
 * read-only session on the server.
 */
void setReadOnly(TestFolder& t, bool readOnly)
{
    const QSqlDatabase db = t.dm().weightdatabase();
    // The server and SQLite need different statements to switch writes off, so the backend is
    // asked first.
    if (TestFolder::onServer())
        Sql::exec(db, u"SET default_transaction_read_only = %1"_s.arg(readOnly ? u"on"_s : u"off"_s));
    else
        Sql::exec(db, u"PRAGMA query_only = %1"_s.arg(readOnly ? 1 : 0));
}

// Adds a price row marked in force (是否执行 TRUE); the station fills 单价 from it once the product is
// known.
void setPrice(TestFolder& t, const QString& product, double price)
{
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO UnitPrice (品名, 单价, 是否执行) VALUES (?, ?, TRUE)"_s,
              {product, price});
}

} // namespace

/** The weighing station driven through its window, fed by a fake serial line. */
class StationTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function, as QtTest does with a private slot named init.
    void init();
    void firstWeighing();
    void completion_data();
    void completion();
    void deductions_data();
    void deductions();
    void fixedTareOnePass_data();
    void fixedTareOnePass();
    void timeLimit_data();
    void timeLimit();
    void severalPendingLeaveSaveDisabled();
    void checkdataSwitch_data();
    void checkdataSwitch();
    void weightAtTheLowerLimit();
    void silentIndicatorRefusesTheWeight();
    void indicatorOverloadAndNet();
    void storingFixedTare_data();
    void storingFixedTare();
    void bellRingsThreeTimes();
    void tickets();
    void refusedWriteKeepsTheWeighing();
    void failedTicketSavesOnce();
    void plateChangedSinceF1_data();
    void plateChangedSinceF1();
    void priceFromTheBoxesAsSaved();
    void lighterThanItsFixedTare();
    void vehicleLeftBeforeF2_data();
    void vehicleLeftBeforeF2();
    void pricesKeepTheirDigits();
    void theScreenSaysWhatIsWeighed();
    void refusedBoxesKeepF2();
    void newWeighingClearsTheFigures();
    void keysSayWhatTheyDo();
    void deductionInForce();
    void lostServerConnectionKeepsWhatWasTyped();
    void windowLosingFocusIsNotLeavingABox();
    void blackBoxFailureShowsAfterTheReading();
    void missingDeduction();
    void gridAndTotals();
    void helpAndClosing();
    void enterAndWordPicker();
};

void StationTest::init()
{
    // The open error is static on FakeSerialLine, so one set by an earlier test would otherwise
    // make the next station's port fail to open.
    FakeSerialLine::openError.clear();
}

void StationTest::firstWeighing()
{
    TestFolder t;
    Scale s(t);
    QCOMPARE(s.w->objectName(), u"Tweighfrm"_s);
    QCOMPARE(s.w->windowTitle(), u"称重计量"_s);
    QVERIFY(s.line->isOpen());
    QVERIFY(!s.canSave());

    // The plate carries both quote marks, so the saved row shows whether the plate reaches the
    // database intact.
    s.typeFields(u"苏A'12\"3"_s);
    s.weigh(15000);
    // A stable frame updates the live display at once and lights IgeOn.
    QCOMPARE(s.text(u"Edit"_s), u"15000"_s);
    QVERIFY(s.w->findChild<QLabel*>(u"IgeOn"_s)->isVisible());
    // With no pending record the live weight is taken as the tare: Edit2 holds 15000 while Edit1
    // and Edit3 stay 0.
    s.key(Qt::Key_F1);
    QCOMPARE(s.text(u"Edit1"_s), u"0"_s);
    QCOMPARE(s.text(u"Edit2"_s), u"15000"_s);
    QCOMPARE(s.text(u"Edit3"_s), u"0"_s);
    QCOMPARE(s.text(u"EIT5"_s), u"0.00"_s); // 单价
    QVERIFY(s.canSave());
    s.key(Qt::Key_F2);

    // F2 writes one row and clears the prepared weighing; a first pass prints no ticket, prompts
    // nothing and logs no action.
    QVERIFY(!s.canSave());
    QCOMPARE(t.count(u"weight"_s), 1);
    const QVariantMap r = record(t, 1);
    QCOMPARE(r[u"车号"_s].toString(), u"苏A'12\"3"_s);
    QCOMPARE(r[u"品名"_s].toString(), u"黄沙"_s);
    // 江苏发货公司 is what typeFields puts into the 发货方 box.
    QCOMPARE(r[u"发货方"_s].toString(), u"江苏发货公司"_s);
    QCOMPARE(r[u"皮重"_s].toDouble(), 15000.0);
    QCOMPARE(r[u"皮重时间"_s].toString(), u"2026-05-01 08:00:00"_s);
    QCOMPARE(r[u"皮重操作人"_s].toString(), u"admin"_s);
    QCOMPARE(r[u"毛重"_s].toDouble(), 0.0);
    QCOMPARE(r[u"净重"_s].toDouble(), 0.0);
    QVERIFY(t.ticketPrinter.printed.isEmpty());
    QVERIFY(t.prompter.calls.isEmpty());
    QVERIFY(t.logActions().isEmpty());
    // Refreshed: empty boxes, the new record at the top of the grid.
    QCOMPARE(s.text(u"EIT0"_s), QString());
    QCOMPARE(s.grid()->model()->rowCount(), 1);
}

void StationTest::completion_data()
{
    // first and second are the live weights of the two passes; the station stores the larger as 毛重
    // and the smaller as 皮重 whichever order they come in.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QVariantMap>("expected");

    // The first pass at 08:00 by admin, the second at 09:30 by 张三.
    QTest::newRow("empty first") << 15000 << 32500
                                 << QVariantMap{{u"毛重"_s, 32500.0},
                                                {u"皮重"_s, 15000.0},
                                                {u"净重"_s, 17500.0},
                                                {u"皮重时间"_s, u"2026-05-01 08:00:00"_s},
                                                {u"毛重时间"_s, u"2026-05-01 09:30:00"_s},
                                                {u"皮重操作人"_s, u"admin"_s},
                                                {u"毛重操作人"_s, u"张三"_s},
                                                {u"扣杂方式"_s, u"无[][皮->毛]"_s},
                                                {u"扣重数"_s, 0.0}};
    // Gross comes first here, so 毛重时间 keeps the first pass's time and 皮重时间 the second's, and 扣杂方式
    // ends in [毛->皮]; 皮重操作人 stays admin and 毛重操作人 is 张三 in both rows.
    QTest::newRow("loaded first: times move with the weights")
        << 32500 << 15000
        << QVariantMap{{u"毛重"_s, 32500.0},
                       {u"皮重"_s, 15000.0},
                       {u"净重"_s, 17500.0},
                       {u"皮重时间"_s, u"2026-05-01 09:30:00"_s},
                       {u"毛重时间"_s, u"2026-05-01 08:00:00"_s},
                       {u"皮重操作人"_s, u"admin"_s},
                       {u"毛重操作人"_s, u"张三"_s},
                       {u"扣杂方式"_s, u"无[][毛->皮]"_s},
                       {u"扣重数"_s, 0.0}};
}

void StationTest::completion()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QVariantMap, expected);

    TestFolder t;
    Scale s(t);
    s.pass(u"苏A12345"_s, first);
    // The first pass leaves exactly one row whose 毛重 is below 1.
    QCOMPARE(t.count(u"weight"_s, u"毛重 < 1"_s), 1);

    // Ninety minutes later and under another operator, so the expected map can tell the two
    // passes' times and operators apart.
    t.clock.current = Morning.addSecs(90 * 60);
    t.ctx().login.CurrentOperator = u"张三"_s;
    // The pending record's non-empty fields replace what is typed; empty ones keep it.
    t.editAsTheProgram(1, u"UPDATE weight SET 承运方 = '' WHERE 编号 = 1"_s);
    s.type(u"车号"_s, u"苏A12345"_s);
    s.type(u"品名"_s, u"石子"_s);
    s.type(u"承运方"_s, u"王五车队"_s);
    s.weigh(second);
    s.key(Qt::Key_F1);
    // Edit1 takes the larger weight and Edit2 the smaller whichever came first, so Edit3 is 32500
    // - 15000 = 17500.
    QCOMPARE(s.text(u"Edit1"_s), u"32500"_s);
    QCOMPARE(s.text(u"Edit2"_s), u"15000"_s);
    QCOMPARE(s.text(u"Edit3"_s), u"17500"_s);
    QCOMPARE(s.plateDisplay(), u"苏A12345"_s);
    QCOMPARE(s.box(u"品名"_s)->text(), u"黄沙"_s);
    QCOMPARE(s.box(u"承运方"_s)->text(), u"王五车队"_s);
    // F1 found the pending row, so F2 completes record 1 instead of inserting a second one.
    QCOMPARE(s.w->currentRecordNumber(), u"1"_s);
    s.key(Qt::Key_F2);

    QCOMPARE(t.count(u"weight"_s), 1);
    const QVariantMap r = record(t, 1);
    // Compared as text, so the doubles and the date strings in expected share one check.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(r[it.key()].toString(), it.value().toString());
    QCOMPARE(r[u"承运方"_s].toString(), u"王五车队"_s);
    // A completion prints its ticket by record number, and the fourth status pane names the
    // printer.
    QCOMPARE(t.ticketPrinter.printed, QStringList{u"1"_s});
    QVERIFY(s.pane(4).contains(u"fake printer"_s));
    QVERIFY(t.prompter.calls.isEmpty());
}

void StationTest::deductions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QStringList>("boxes");   // Edit1, Edit2, Edit3 after F1
    QTest::addColumn<QVariantList>("stored"); // 毛重, 皮重, 净重, 扣重数, 扣杂方式

    // Gross times 98%: 100 becomes 98, net 98 - 40 = 58, and 2 is recorded as deducted.
    QTest::newRow("毛重比例 98, gross 100, tare 40")
        << u"毛重比例"_s << 98.0 << 40 << 100 << QStringList{u"98"_s, u"40"_s, u"58"_s}
        << QVariantList{98.0, 40.0, 58.0, 2.0, u"毛重比例[×98%][皮->毛]"_s};
    // Net less 30: 1000 - 400 = 600 becomes 570, deducted 30, while gross and tare stay as
    // weighed.
    QTest::newRow("净重折扣 -30, net 600")
        << u"净重折扣"_s << -30.0 << 400 << 1000 << QStringList{u"1000"_s, u"400"_s, u"570"_s}
        << QVariantList{1000.0, 400.0, 570.0, 30.0, u"净重折扣[-30][皮->毛]"_s};
    // Gross less 300: 32500 becomes 32200, so net is 32200 - 15000 = 17200.
    QTest::newRow("毛重折扣 -300") << u"毛重折扣"_s << -300.0 << 15000 << 32500
                                   << QStringList{u"32200"_s, u"15000"_s, u"17200"_s}
                                   << QVariantList{32200.0, 15000.0, 17200.0, 300.0,
                                                   u"毛重折扣[-300][皮->毛]"_s};
    // Net times 98.5% with the loaded pass first: (32500 - 12500) × 0.985 = 19700, deducted 300,
    // and the order mark is [毛->皮].
    QTest::newRow("净重比例 98.5, loaded first")
        << u"净重比例"_s << 98.5 << 32500 << 12500 << QStringList{u"32500"_s, u"12500"_s, u"19700"_s}
        << QVariantList{32500.0, 12500.0, 19700.0, 300.0, u"净重比例[×98.5%][毛->皮]"_s};
    // The kind 无扣杂 ignores the value 7: net stays 600, 扣重数 is 0 and the brackets in 扣杂方式 are
    // empty.
    QTest::newRow("no deduction kind")
        << u"无扣杂"_s << 7.0 << 400 << 1000 << QStringList{u"1000"_s, u"400"_s, u"600"_s}
        << QVariantList{1000.0, 400.0, 600.0, 0.0, u"无扣杂[][皮->毛]"_s};
}

void StationTest::deductions()
{
    QFETCH(QString, kind);
    QFETCH(double, value);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QStringList, boxes);
    QFETCH(QVariantList, stored);

    TestFolder t;
    // The lower limit drops to 10 so weights of 40 and 100 are taken; at the default limit, 999 is
    // refused as too light (weightAtTheLowerLimit).
    IniFile(t.dm().iniPath()).write(Option::LowerLimitText, u"10"_s);
    setDeduction(t, kind, value);
    // 黄沙 is the product typeFields fills in, so every row here gets 2.5 as 单价.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO UnitPrice (品名, 单价, 是否执行) VALUES ('黄沙', 2.5, TRUE)"_s);
    Scale s(t);
    s.pass(u"苏B1"_s, first);
    s.typeFields(u"苏B1"_s);
    s.weigh(second);
    s.key(Qt::Key_F1);
    QCOMPARE((QStringList{s.text(u"Edit1"_s), s.text(u"Edit2"_s), s.text(u"Edit3"_s)}), boxes);
    // The amount is the price times the net after the deduction.
    QCOMPARE(s.box(u"单价"_s)->text(), u"2.50"_s);
    // For the first row that is 2.5 × 58 = 145, shown with two decimals.
    QCOMPARE(s.box(u"金额"_s)->text(), Figures::twoDecimals(2.5 * stored[2].toDouble()));
    s.key(Qt::Key_F2);

    const QVariantMap r = record(t, 1);
    QCOMPARE(r[u"毛重"_s].toDouble(), stored[0].toDouble());
    QCOMPARE(r[u"皮重"_s].toDouble(), stored[1].toDouble());
    QCOMPARE(r[u"净重"_s].toDouble(), stored[2].toDouble());
    QCOMPARE(r[u"扣重数"_s].toDouble(), stored[3].toDouble());
    QCOMPARE(r[u"扣杂方式"_s].toString(), stored[4].toString());
    QCOMPARE(r[u"金额"_s].toDouble(), 2.5 * stored[2].toDouble());
}

void StationTest::fixedTareOnePass_data()
{
    QTest::addColumn<double>("tare");
    QTest::addColumn<int>("live");
    QTest::addColumn<QString>("net");

    QTest::newRow("stored tare") << 15000.0 << 40000 << u"25000"_s;
    // A fixed tare of 0.01 still counts: 2000 - 0.01 = 1999.99, kept with its decimals in Edit3
    // and in 净重.
    QTest::newRow("simple weighing with 0.01") << 0.01 << 2000 << u"1999.99"_s;
}

void StationTest::fixedTareOnePass()
{
    QFETCH(double, tare);
    QFETCH(int, live);
    QFETCH(QString, net);

    TestFolder t;
    // A tare in force (固定存皮 TRUE) makes one live weight enough for a complete record.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO TareWeight (车号, 皮重, 固定存皮, 存皮人) VALUES ('苏C1', ?, TRUE, 'admin')"_s,
              {tare});
    // The plate's last visit, whose fields the one-pass weighing takes over.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO weight (车号, 品名, 发货方, 收货方, 承运方, 毛重, 皮重, 净重) "
              "VALUES ('苏C1', '水泥', '甲', '乙', '丙', 30000, 15000, 15000)"_s);
    Scale s(t);
    // Only the plate is typed; 品名 and the other fields come from the earlier row of the same
    // plate.
    s.type(u"车号"_s, u"苏C1"_s);
    s.weigh(live);
    s.key(Qt::Key_F1);
    QCOMPARE(s.text(u"Edit1"_s), QString::number(live));
    QCOMPARE(s.text(u"Edit2"_s), Figures::plain(tare));
    QCOMPARE(s.text(u"Edit3"_s), net);
    QCOMPARE(s.box(u"品名"_s)->text(), u"水泥"_s);
    QCOMPARE(s.plateDisplay(), u"苏C1"_s);
    s.key(Qt::Key_F2);

    // The seeded visit is record 1, so the one-pass weighing inserts record 2.
    QCOMPARE(t.count(u"weight"_s), 2);
    const QVariantMap r = record(t, 2);
    QCOMPARE(r[u"毛重"_s].toDouble(), double(live));
    QCOMPARE(r[u"皮重"_s].toDouble(), tare);
    QCOMPARE(r[u"净重"_s].toString(), net);
    // Both times are the clock's unchanged time, admin is credited with the gross, and [固] marks
    // the fixed tare in 扣杂方式.
    QCOMPARE(r[u"皮重时间"_s].toString(), u"2026-05-01 08:00:00"_s);
    QCOMPARE(r[u"毛重时间"_s].toString(), u"2026-05-01 08:00:00"_s);
    QCOMPARE(r[u"毛重操作人"_s].toString(), u"admin"_s);
    QCOMPARE(r[u"扣杂方式"_s].toString(), u"无[][皮->毛][固]"_s);
    QCOMPARE(r[u"品名"_s].toString(), u"水泥"_s);
    QCOMPARE(t.ticketPrinter.printed, QStringList{u"2"_s});
    // F9 without choosing reprints the record just weighed.
    s.key(Qt::Key_F9);
    QCOMPARE(t.ticketPrinter.printed, (QStringList{u"2"_s, u"2"_s}));
}

void StationTest::timeLimit_data()
{
    QTest::addColumn<int>("hoursAgo");
    QTest::addColumn<bool>("completes");

    // A pending row is completed only while it is recent enough: 11 hours passes and 13 does not,
    // so the cutoff lies between them.
    QTest::newRow("13 hours ago: a new first weighing") << 13 << false;
    QTest::newRow("11 hours ago: completed") << 11 << true;
}

void StationTest::timeLimit()
{
    QFETCH(int, hoursAgo);
    QFETCH(bool, completes);

    TestFolder t;
    // The pending tare's time lies hoursAgo hours before the clock's time.
    addPending(t, u"苏D1"_s, 15000, Morning.addSecs(-3600 * hoursAgo));
    Scale s(t);
    s.typeFields(u"苏D1"_s);
    s.weigh(32500);
    s.key(Qt::Key_F1);
    // When the pending row is too old it is ignored and 32500 becomes a new tare, which leaves two
    // rows with 毛重 below 1.
    QCOMPARE(s.text(u"Edit2"_s), completes ? u"15000"_s : u"32500"_s);
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), completes ? 1 : 2);
    QCOMPARE(t.count(u"weight"_s, u"毛重 < 1"_s), completes ? 0 : 2);
}

void StationTest::severalPendingLeaveSaveDisabled()
{
    TestFolder t;
    Scale s(t);
    s.typeFields(u"苏E1"_s);
    s.weigh(15000);
    s.key(Qt::Key_F1);
    QVERIFY(s.canSave());
    // Two pending rows for the same plate are written straight to the database after the first F1
    // prepared a first weighing.
    addPending(t, u"苏E1"_s, 14000, Morning.addSecs(-60));
    addPending(t, u"苏E1"_s, 14500, Morning.addSecs(-30));

    // The second F1 finds both, warns with SeveralPendingMessage, shows just those two in the grid
    // and drops what the first F1 prepared.
    s.key(Qt::Key_F1);
    QCOMPARE(t.prompter.textsOf(u"warning"_s), QStringList{WeighingSession::SeveralPendingMessage});
    QCOMPARE(t.prompter.calls.last().title, u"提示!"_s);
    QCOMPARE(s.grid()->model()->rowCount(), 2);
    QVERIFY(!s.canSave());
    // F2 then writes nothing: still two rows, none with a gross.
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), 2);
    QCOMPARE(t.count(u"weight"_s, u"毛重 >= 1"_s), 0);
}

void StationTest::checkdataSwitch_data()
{
    QTest::addColumn<bool>("checkAtFirst");
    QTest::newRow("Check true: the first weighing is checked") << true;
    QTest::newRow("Check false: the completion is checked") << false;
}

void StationTest::checkdataSwitch()
{
    QFETCH(bool, checkAtFirst);

    TestFolder t;
    // CheckdataAtStation decides which pass the empty-box check applies to: true for the first
    // pass, false for the completion.
    IniFile(t.dm().iniPath()).write(Option::CheckdataAtStation, checkAtFirst);
    Scale s(t);
    // First pass with an empty 收货方.
    s.typeFields(u"苏F1"_s);
    s.type(u"收货方"_s, QString());
    s.weigh(15000);
    s.key(Qt::Key_F1);
    s.key(Qt::Key_F2);
    // With the check on the first pass F2 refuses and saves nothing; otherwise the first pass is
    // saved with 收货方 empty.
    QCOMPARE(t.count(u"weight"_s), checkAtFirst ? 0 : 1);
    QCOMPARE(t.prompter.textsOf(u"information"_s).size(), checkAtFirst ? 1 : 0);
    if (checkAtFirst) {
        QCOMPARE(t.prompter.lastText(), WeighingBoxes::CheckMessage + u"\n没有填写：收货方"_s);
        // The refusal names the empty box and moves the focus into it.
        QCOMPARE(QApplication::focusWidget(), s.box(u"收货方"_s));
        // Still prepared: once the box is filled F2 saves it; here the operator goes on to the next pass.
        QVERIFY(s.canSave());
        // The refused pass was never written, so a pending row is seeded for the second pass to
        // complete.
        addPending(t, u"苏F1"_s, 15000, Morning);
    }

    // Second pass, 收货方 still empty.
    t.prompter.calls.clear();
    s.typeFields(u"苏F1"_s);
    s.type(u"收货方"_s, QString());
    // Empties 收货方 on the newest pending row, so the completion takes no value from it and the box
    // stays empty.
    t.editAsTheProgram(
        Sql::scalar(t.dm().weightdatabase(), u"SELECT max(编号) FROM weight WHERE 毛重 < 1"_s).toLongLong(),
        u"UPDATE weight SET 收货方 = ''"_s);
    s.weigh(32500);
    s.key(Qt::Key_F1);
    s.key(Qt::Key_F2);
    // The completion is checked only when the first pass was not; a completion that is saved also
    // prints one ticket.
    QCOMPARE(t.count(u"weight"_s, u"毛重 >= 1"_s), checkAtFirst ? 1 : 0);
    QCOMPARE(t.prompter.textsOf(u"information"_s).size(), checkAtFirst ? 0 : 1);
    QCOMPARE(t.ticketPrinter.printed.size(), checkAtFirst ? 1 : 0);
}

void StationTest::weightAtTheLowerLimit()
{
    TestFolder t;
    Scale s(t);
    s.typeFields(u"苏G1"_s);

    // Unstable weight, or no plate: nothing at all.
    s.line->push(stxFrame(5000));
    s.key(Qt::Key_F1);
    QVERIFY(!s.canSave());
    // 999 is one below the default limit of 1000 and is refused with TooLightMessage.
    s.weigh(999);
    s.key(Qt::Key_F1);
    QCOMPARE(t.prompter.textsOf(u"information"_s), QStringList{WeighingSession::TooLightMessage});
    QVERIFY(!s.canSave());

    // Exactly the limit: taken, but not saved, and the operator is told so.
    s.weigh(1000);
    s.key(Qt::Key_F1);
    QVERIFY(s.canSave());
    QCOMPARE(s.text(u"Edit2"_s), u"1000"_s);
    s.key(Qt::Key_F2);
    QVERIFY(!s.canSave());
    QCOMPARE(t.count(u"weight"_s), 0);
    // F1 accepts a weight equal to the limit, but F2 reports VehicleLeftMessage with the live
    // weight and the limit, 1000 and 1000, so saving needs more than the limit.
    QCOMPARE(t.prompter.lastText(), WeighingSession::VehicleLeftMessage.arg(u"1000"_s, u"1000"_s));

    // With the plate cleared F1 does nothing at all: the prompter still holds only its two earlier
    // calls.
    s.type(u"车号"_s, QString());
    s.weigh(5000);
    s.key(Qt::Key_F1);
    QVERIFY(!s.canSave());
    QCOMPARE(t.prompter.calls.size(), 2);
}

void StationTest::silentIndicatorRefusesTheWeight()
{
    TestFolder t;
    Scale s(t);
    // Before any frame arrives the display shows NoReadingText.
    QCOMPARE(s.text(u"Edit"_s), IndicatorReader::NoReadingText);
    s.typeFields(u"苏A1"_s);
    s.weigh(15000);
    QCOMPARE(s.text(u"Edit"_s), u"15000"_s);

    // The indicator falls silent: the display says so, the lamp goes out, F1 refuses.
    t.clock.current = t.clock.current.addMSecs(IndicatorReader::SilenceMs + 1);
    // QTRY_COMPARE processes events until the display changes, because the silence is noticed
    // there and not at the moment the clock moves.
    QTRY_COMPARE(s.text(u"Edit"_s), IndicatorReader::NoReadingText);
    QVERIFY(!s.w->findChild<QLabel*>(u"IgeOn"_s)->isVisible());
    s.key(Qt::Key_F1);
    // F1 refuses with NoReadingMessage, so nothing is prepared and F2 writes no row.
    QCOMPARE(t.prompter.textsOf(u"information"_s), QStringList{WeighingSession::NoReadingMessage});
    QVERIFY(!s.canSave());
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), 0);

    // The next frames restore it.
    s.weigh(15000);
    QCOMPARE(s.text(u"Edit"_s), u"15000"_s);
    s.key(Qt::Key_F1);
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), 1);
}

void StationTest::indicatorOverloadAndNet()
{
    TestFolder t;
    // The indicator model is looked up by name in the parameters and saved, so the station parses
    // that model's comma-separated frames.
    std::optional<IndicatorModel> model = IndicatorModels::find(t.dm().Parameters(), u"A&D ST,GS 格式"_s);
    QVERIFY(model);
    IndicatorModels::save(t.dm(), *model);
    Scale s(t);
    auto* netMark = s.w->findChild<QLabel*>(u"NetMark"_s);
    s.typeFields(u"苏A1"_s);

    // An ST,NT frame reads as a net weight and shows NetMark; the ST,GS frame that follows hides
    // it again.
    s.line->push("ST,NT,+0012340kg\r\n");
    QCOMPARE(s.text(u"Edit"_s), u"12340"_s);
    QVERIFY(netMark->isVisible());
    s.line->push("ST,GS,+0012340kg\r\n");
    QVERIFY(!netMark->isVisible());

    // Overload: the display says so and F1 takes nothing.
    s.line->push("OL,GS,        kg\r\n");
    QCOMPARE(s.text(u"Edit"_s), IndicatorReader::OverloadText);
    QVERIFY(!s.w->findChild<QLabel*>(u"IgeOn"_s)->isVisible());
    s.key(Qt::Key_F1);
    // The refusal goes to the fourth status pane, not to a prompt.
    QCOMPARE(s.pane(4), WeighingSession::UnsteadyMessage);
    QVERIFY(!s.canSave());
}

void StationTest::storingFixedTare_data()
{
    QTest::addColumn<int>("live");
    // answer is what the input prompt returns; an empty optional means the operator cancelled it.
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QString>("message");
    // rows is the TareWeight row count expected afterwards, starting from the one seeded row.
    QTest::addColumn<int>("rows");

    const QString plate = u"苏H'1"_s;
    // 999 is below the default limit of 1000, so even a valid plate is refused with
    // BadTareMessage.
    QTest::newRow("below the limit") << 999 << std::optional<QString>(plate)
                                     << WeighingSession::BadTareMessage << 1;
    QTest::newRow("cancelled") << 15000 << std::optional<QString>() << WeighingSession::NoPlateMessage << 1;
    // A plate made of spaces counts as no plate at all.
    QTest::newRow("empty") << 15000 << std::optional<QString>(u"  "_s) << WeighingSession::NoPlateMessage
                           << 1;
    // The seeded 苏H0 row has 固定存皮 FALSE, yet its plate still blocks a second row.
    QTest::newRow("a row that is not in force still refuses")
        << 15000 << std::optional<QString>(u"苏H0"_s) << WeighingSession::TareExistsMessage << 1;
    QTest::newRow("stored") << 15000 << std::optional<QString>(plate) << WeighingSession::TareStoredMessage
                            << 2;
}

void StationTest::storingFixedTare()
{
    QFETCH(int, live);
    QFETCH(std::optional<QString>, answer);
    QFETCH(QString, message);
    QFETCH(int, rows);

    TestFolder t;
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO TareWeight (车号, 皮重, 固定存皮, 存皮人) VALUES ('苏H0', 9000, FALSE, 'x')"_s);
    Scale s(t);
    s.weigh(live);
    // Queued before F12: with no plate typed, F12 asks for one through the input prompt and
    // receives this answer.
    t.prompter.texts.enqueue(answer);
    s.key(Qt::Key_F12);
    QCOMPARE(t.prompter.lastText(), message);
    QCOMPARE(t.prompter.calls.last().title, u"提示"_s);
    QCOMPARE(t.count(u"TareWeight"_s), rows);
    if (rows == 2) {
        QSqlQuery q = Sql::exec(t.dm().weightdatabase(),
                                u"SELECT 皮重, 固定存皮, 存皮人 FROM TareWeight WHERE 车号 = ?"_s, {*answer});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toDouble(), 15000.0);
        QVERIFY(q.value(1).toBool());
        QCOMPARE(q.value(2).toString(), u"admin"_s);
    }
    // Storing a tare, refused or not, leaves no log action.
    QVERIFY(t.logActions().isEmpty());
}

void StationTest::bellRingsThreeTimes()
{
    TestFolder t;
    IniFile(t.dm().iniPath()).write(Option::Sound, true);
    Scale s(t);
    auto* timer = s.w->findChild<QTimer*>(u"Timer1"_s);
    const QString bell = t.path(u"打铃音/1.wav"_s);

    s.pass(u"苏J1"_s, 15000);
    // Saving starts Timer1 at 2000 ms but plays nothing yet; the bell plays from the timer's
    // ticks.
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 2000);
    QVERIFY(t.sound.played.isEmpty());
    // Four ticks give exactly three plays of 打铃音/1.wav and leave the timer stopped.
    for (int tick = 0; tick < 4; ++tick)
        s.w->Timer1Timer();
    QCOMPARE(t.sound.played, QStringList(3, bell));
    QVERIFY(!timer->isActive());

    // A refused save rings too.
    s.type(u"车号"_s, u"苏J2"_s);
    s.weigh(15000);
    s.key(Qt::Key_F1);
    s.key(Qt::Key_F2);
    QVERIFY(t.prompter.lastText().startsWith(WeighingBoxes::CheckMessage));
    QVERIFY(timer->isActive());
    for (int tick = 0; tick < 4; ++tick)
        s.w->Timer1Timer();
    QCOMPARE(t.sound.played.size(), 6);
}

void StationTest::tickets()
{
    TestFolder t;
    // With PrintDirectly off, completions print nothing by themselves and tickets come only from
    // F9.
    IniFile(t.dm().iniPath()).write(Option::PrintDirectly, false);
    Scale s(t);

    // No record chosen yet: a message instead of a ticket.
    s.key(Qt::Key_F9);
    QCOMPARE(t.prompter.textsOf(u"information"_s), QStringList{WeighStation::NoRecordChosenMessage});
    QVERIFY(t.ticketPrinter.printed.isEmpty());

    // 苏K1 twice completes record 1; 苏K2 leaves record 2 pending.
    s.pass(u"苏K1"_s, 15000);
    s.pass(u"苏K1"_s, 32500);
    s.pass(u"苏K2"_s, 16000);
    QVERIFY(t.ticketPrinter.printed.isEmpty());
    QCOMPARE(t.count(u"weight"_s, u"毛重 >= 1"_s), 1);

    // F9 prints the record last completed, then the one clicked in the grid.
    s.key(Qt::Key_F9);
    QCOMPARE(t.ticketPrinter.printed, QStringList{u"1"_s});
    // A ticket printed through F9 counts as a reprint in 补打次数.
    QCOMPARE(record(t, 1)[u"补打次数"_s].toInt(), 1);
    QCOMPARE(s.pane(4), u"1号磅单已打印：fake printer"_s);
    // Row 0 holds the newest record, 2; clicking it loads that record's figures into the boxes and
    // makes it the record F9 prints.
    const QModelIndex newest = s.grid()->model()->index(0, 0);
    QTest::mouseClick(s.grid()->viewport(), Qt::LeftButton, {}, s.grid()->visualRect(newest).center());
    QCOMPARE(s.w->currentRecordNumber(), u"2"_s);
    QCOMPARE(s.plateDisplay(), u"苏K2"_s);
    QCOMPARE(s.text(u"Edit2"_s), u"16000"_s);
    QCOMPARE(s.box(u"品名"_s)->text(), u"黄沙"_s);
    QCOMPARE(s.box(u"单价"_s)->text(), u"0.00"_s);

    // The failing print is still attempted, so its number is recorded, but pane 4 reports the
    // printer's text and 补打次数 stays 0.
    t.ticketPrinter.result = {false, {}, u"打印机没有纸"_s};
    s.key(Qt::Key_F9);
    QCOMPARE(t.ticketPrinter.printed, (QStringList{u"1"_s, u"2"_s}));
    QCOMPARE(s.pane(4), u"2号磅单没有打印：打印机没有纸"_s);
    QCOMPARE(record(t, 2)[u"补打次数"_s].toInt(), 0);
}

/**
 * The database refuses the write at F2 (a statement refused by the database, then a database that takes
 * no writes at all): the operator is told in Chinese that nothing was saved and why, the record stays as
 * it was, and the same F2 saves the prepared weighing once the database takes it.
 */
void StationTest::refusedWriteKeepsTheWeighing()
{
    TestFolder t;
    Scale s(t);
    s.pass(u"苏L1"_s, 15000);
    const QVariantMap before = record(t, 1);
    // Only UPDATEs on weight fail, so the completion of record 1 is the write that is refused.
    t.refuse(u"UPDATE"_s, u"weight"_s, u"磁盘已满"_s);
    s.typeFields(u"苏L1"_s);
    s.weigh(32500);
    s.key(Qt::Key_F1);
    s.key(Qt::Key_F2);
    QCOMPARE(t.prompter.textsOf(u"error"_s).size(), 1);
    const QString told = t.prompter.textsOf(u"error"_s).first();
    QVERIFY2(told.startsWith(u"本次称重没有保存。原因：磁盘已满"_s), qPrintable(told));
    // The whole row is compared, so no column may have changed.
    QCOMPARE(record(t, 1), before);
    QVERIFY(t.ticketPrinter.printed.isEmpty());
    // Still prepared, with the net 17500 kept, so the same F2 can try again.
    QVERIFY(s.canSave());
    QCOMPARE(s.text(u"Edit3"_s), u"17500"_s);
    t.allow(u"weight"_s);
    s.key(Qt::Key_F2);
    QCOMPARE(record(t, 1)[u"毛重"_s].toDouble(), 32500.0);
    QCOMPARE(t.ticketPrinter.printed, QStringList{u"1"_s});
    QVERIFY(!s.canSave());

    // Read-only: nothing of the first weighing is written; writable again, F2 saves it once.
    t.prompter.calls.clear();
    s.typeFields(u"苏L2"_s);
    s.weigh(16000);
    s.key(Qt::Key_F1);
    // Writes are switched off after F1, so only F2's insert meets the read-only session.
    setReadOnly(t, true);
    s.key(Qt::Key_F2);
    const QStringList errors = t.prompter.textsOf(u"error"_s);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(u"本次称重没有保存。原因：数据库不允许写入"_s),
             qPrintable(errors.first()));
    QVERIFY2(errors.first().endsWith(u"排除故障后请再按“保存F2”。"_s), qPrintable(errors.first()));
    // The refused insert left only record 1.
    QCOMPARE(t.count(u"weight"_s), 1);
    QVERIFY(s.canSave());
    setReadOnly(t, false);
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), 2);
    QCOMPARE(record(t, 2)[u"皮重"_s].toDouble(), 16000.0);
    // The successful retry adds no second error, and a further F2 finds nothing prepared and
    // writes nothing.
    QCOMPARE(t.prompter.textsOf(u"error"_s).size(), 1);
    QVERIFY(!s.canSave());
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), 2);
}

/** Saved, but the ticket fails: the error shows and a second F2 does not save the same figures again. */
void StationTest::failedTicketSavesOnce()
{
    TestFolder t;
    Scale s(t);
    s.pass(u"苏L1"_s, 15000);
    // The printer is set to fail after the first pass, which prints no ticket anyway.
    t.ticketPrinter.failure = u"打印机脱机"_s;
    s.typeFields(u"苏L1"_s);
    s.weigh(32500);
    s.key(Qt::Key_F1);
    s.key(Qt::Key_F2);
    // The printer's text is shown as an error, yet the completion is already in record 1.
    QCOMPARE(t.prompter.textsOf(u"error"_s).last(), u"打印机脱机"_s);
    QCOMPARE(record(t, 1)[u"毛重"_s].toDouble(), 32500.0);
    QVERIFY(!s.canSave());
    const QVariantMap completed = record(t, 1);
    // A second F2 finds nothing prepared: the row stays the same and no row is added.
    s.key(Qt::Key_F2);
    QCOMPARE(record(t, 1), completed);
    QCOMPARE(t.count(u"weight"_s), 1);
}

/** The server ends the station's connection between F1 and F2: told, nothing lost, F2 again once back. */
void StationTest::lostServerConnectionKeepsWhatWasTyped()
{
    // Only a server connection can be ended from outside, so on SQLite the test is skipped.
    if (!TestFolder::onServer())
        QSKIP("a database server's connection");
    TestFolder t;
    Scale s(t);
    s.typeFields(u"苏L1"_s);
    s.weigh(15000);
    s.key(Qt::Key_F1);
    // The connection ends between F1 and F2, so the save is the first statement to meet it.
    t.endServerConnection();
    s.key(Qt::Key_F2);
    const QStringList errors = t.prompter.textsOf(u"error"_s);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(DbError::ConnectionLostMessage), qPrintable(errors.first()));
    QVERIFY(s.canSave());
    // The typed boxes survive the failed save, including the 发货方 that typeFields filled.
    QCOMPARE(s.box(u"车号"_s)->text(), u"苏L1"_s);
    QCOMPARE(s.box(u"发货方"_s)->text(), u"江苏发货公司"_s);

    // Once reconnected, the same F2 inserts the row with what was typed, and no new error appears.
    QVERIFY(t.dm().reconnect());
    s.key(Qt::Key_F2);
    QVERIFY(!s.canSave());
    QCOMPARE(t.count(u"weight"_s), 1);
    QCOMPARE(record(t, 1)[u"发货方"_s].toString(), u"江苏发货公司"_s);
    QCOMPARE(t.prompter.textsOf(u"error"_s).size(), 1);
}

/** A failing lookup on leaving a box is shown once: the message box taking the focus does not run it again.
 */
void StationTest::windowLosingFocusIsNotLeavingABox()
{
    TestFolder t;
    Scale s(t);
    s.type(u"品名"_s, u"黄沙"_s);
    // Renaming UnitPrice makes the lookup that runs on leaving 品名 fail.
    Sql::exec(t.dm().weightdatabase(), u"ALTER TABLE UnitPrice RENAME TO 单价暂存"_s);
    // Three focus-outs for different reasons, including the window and a popup taking the focus;
    // the test expects one error in all, so only one of them runs the lookup.
    for (const Qt::FocusReason reason :
         {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason, Qt::TabFocusReason}) {
        QFocusEvent leave(QEvent::FocusOut, reason);
        QApplication::sendEvent(s.box(u"品名"_s), &leave);
    }
    QCOMPARE(t.prompter.textsOf(u"error"_s).size(), 1);
}

/**
 * A black box row that cannot be written is reported once the reading's handling is over: a serial port
 * delivers nothing more while its handler waits on a message box, so the weight would freeze meanwhile.
 */
void StationTest::blackBoxFailureShowsAfterTheReading()
{
    TestFolder t;
    Scale s(t);
    // A load of 25000 is on the scale when 黑匣子数据 is renamed, so writing the row for that load
    // fails.
    s.weigh(25000);
    Sql::exec(t.dm().weightdatabase(), u"ALTER TABLE 黑匣子数据 RENAME TO 黑匣子暂存"_s);
    // Twenty seconds later the scale reads 0, which ends the load and makes its row due.
    t.clock.current = t.clock.current.addSecs(20);
    s.weigh(0);
    // The display follows the reading at once and no error is shown yet; QTRY then waits for the
    // error to be reported.
    QCOMPARE(s.text(u"Edit"_s), u"0"_s);
    QVERIFY(t.prompter.textsOf(u"error"_s).isEmpty());
    QTRY_COMPARE(t.prompter.textsOf(u"error"_s).size(), 1);
    // The reader keeps count of the load it could not write.
    QCOMPARE(s.w->findChild<IndicatorReader*>()->unwrittenLoads(), 1);
}

void StationTest::missingDeduction()
{
    TestFolder t;
    // With no deduction rows the station warns once on opening, yet keeps its serial line open.
    Sql::exec(t.dm().weightdatabase(), u"DELETE FROM Agio"_s);
    Scale s(t);
    QCOMPARE(t.prompter.textsOf(u"warning"_s), QStringList{RecordStore::NoDeductionMessage});
    QVERIFY(s.line->isOpen());

    // A first weighing needs no deduction; its completion does.
    s.pass(u"苏M1"_s, 15000);
    QCOMPARE(t.count(u"weight"_s), 1);
    s.typeFields(u"苏M1"_s);
    s.weigh(32500);
    s.key(Qt::Key_F1);
    // The completion's F1 warns a second time and prepares nothing, so the row stays pending.
    QCOMPARE(t.prompter.textsOf(u"warning"_s).size(), 2);
    QVERIFY(!s.canSave());
    QCOMPARE(t.count(u"weight"_s, u"毛重 < 1"_s), 1);
}

void StationTest::gridAndTotals()
{
    TestFolder t;
    IniFile ini(t.dm().iniPath());
    // The 车号 width in the 称重计量 section is 150, and ShiftStartRecord 2 makes the totals start at
    // record 2.
    ini.writeInteger(u"称重计量"_s, u"车号"_s, 150);
    ini.write(Option::ShiftStartRecord, u"2"_s);
    // Rows 1 and 2 are complete; row 3 is pending with 毛重 0.
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO weight (车号, 毛重, 皮重, 净重) VALUES "
                                       "('苏N1', 30000, 10000, 20000), ('苏N2', 30000.5, 10000, 20000.5), "
                                       "('苏N3', 0, 12000, 0)"_s);
    Scale s(t);
    // Counting from record 2 takes records 2 and 3: 2 trips, with a total of 20000.5 + 0 =
    // 20000.50 kg.
    QCOMPARE(s.pane(0), u"今日数据统计："_s);
    QCOMPARE(s.pane(1), u"始ID：2"_s);
    QCOMPARE(s.pane(2), u"总车：2次"_s);
    QCOMPARE(s.pane(3), u"总量:20000.50 kg"_s);

    QTableView* grid = s.grid();
    QCOMPARE(grid->model()->rowCount(), 3);
    const auto column = [&](const QString& name) {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == name)
                return c;
        return -1;
    };
    QCOMPARE(grid->columnWidth(column(u"车号"_s)), 150);
    // A column with no stored width gets 100.
    QCOMPARE(grid->columnWidth(column(u"品名"_s)), 100);
    // Row 0 is the newest, the pending 苏N3, shown as 0.00 and painted PendingColor; row 1, 苏N2,
    // has no background.
    QCOMPARE(grid->model()->index(0, column(u"毛重"_s)).data().toString(), u"0.00"_s);
    QCOMPARE(grid->model()->index(1, column(u"毛重"_s)).data().toString(), u"30000.50"_s);
    QCOMPARE(grid->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(),
             RecordListModel::PendingColor);
    QVERIFY(!grid->model()->index(1, 0).data(Qt::BackgroundRole).isValid());
    QVERIFY(grid->editTriggers() == QAbstractItemView::NoEditTriggers);

    grid->setColumnWidth(column(u"品名"_s), 180);
    s.w->findChild<QAction*>(u"N1"_s)->trigger();
    QCOMPARE(IniFile(t.dm().iniPath()).readInteger(u"称重计量"_s, u"品名"_s, 0), 180);
    QCOMPARE(t.prompter.lastText(), u"恭喜您,您的表格格式设置成功"_s);

    // Nothing from the start number on: 0 and 0.00 with the unit.
    ini.write(Option::ShiftStartRecord, u"99"_s);
    ini.write(Option::UnitKilograms, false);
    // A second station opened on the same folder reads the changed ini: tonnes as the unit and no
    // records from 99 on.
    Scale tonnes(t);
    QCOMPARE(tonnes.pane(2), u"总车：0次"_s);
    QCOMPARE(tonnes.pane(3), u"总量:0.00 t"_s);
    QCOMPARE(tonnes.w->findChild<QLabel*>(u"Label1"_s)->text(), u"t"_s);
}

void StationTest::helpAndClosing()
{
    TestFolder t;
    // Opening the tutorial fails in the shell, so the click on RzBitBtn5 ends in
    // TutorialMissingMessage.
    t.shell.openSucceeds = false;
    // A QPointer becomes null once the window is deleted, which the end of the block waits for.
    QPointer<WeighStation> w;
    {
        Scale s(t);
        w = s.w;
        QTest::mouseClick(w->findChild<QPushButton*>(u"RzBitBtn4"_s), Qt::LeftButton);
        QVERIFY(t.prompter.lastText().startsWith(u"过磅操作要口诀：\r\n\r\n汽车上秤三步走\r\n"_s));
        QVERIFY(t.prompter.lastText().endsWith(u"检测数据看设置\r\n毛重称重必填写\r\n"_s));
        QTest::mouseClick(w->findChild<QPushButton*>(u"RzBitBtn5"_s), Qt::LeftButton);
        QVERIFY(t.shell.opened.last().endsWith(u"/视频教程.exe"_s));
        QCOMPARE(t.prompter.lastText(), WeighStation::TutorialMissingMessage);

        auto* hide = w->findChild<QCheckBox*>(u"RzCheckBox1"_s);
        // Checking RzCheckBox1 stores HideHelp and hides the help widgets at once.
        QTest::mouseClick(hide, Qt::LeftButton);
        QVERIFY(IniFile(t.dm().iniPath()).read(Option::HideHelp));
        QVERIFY(!w->findChild<QPushButton*>(u"RzBitBtn4"_s)->isVisible());
        QVERIFY(!w->findChild<QLabel*>(u"Label6"_s)->isVisible());
        QVERIFY(!w->findChild<QWidget*>(u"P1"_s)->isVisible());

        // Cancel keeps the station; OK closes it, its port and tells the main window.
        QSignalSpy closed(w.data(), &WeighStation::closed);
        // The first queued answer, false, declines the close question asked after RzBitBtn1, so
        // the station stays open.
        t.prompter.answers.enqueue(false);
        QTest::mouseClick(w->findChild<QPushButton*>(u"RzBitBtn1"_s), Qt::LeftButton);
        QVERIFY(w->isVisible());
        QCOMPARE(t.prompter.lastText(), WeighStation::CloseQuestion);
        QCOMPARE(t.prompter.calls.last().title, u"提示！"_s);
        // With true queued, close() goes through: closed is emitted once and the serial line is
        // closed.
        t.prompter.answers.enqueue(true);
        w->close();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!s.line->isOpen());
        // QTRY waits because the window may be deleted only after events are processed.
        QTRY_VERIFY(!w);
    }

    // The stored choice applies at the next opening.
    Scale again(t);
    QVERIFY(again.w->findChild<QCheckBox*>(u"RzCheckBox1"_s)->isChecked());
    QVERIFY(!again.w->findChild<QLabel*>(u"Label5"_s)->isVisible());
}

void StationTest::enterAndWordPicker()
{
    TestFolder t;
    // Two stored rows give the word picker products to offer and give the grid two records.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO weight (车号, 品名) VALUES ('苏P1', '黄沙'), ('苏P2', '水泥')"_s);
    Scale s(t);
    // The station opens with the focus in 车号; Return moves it on to 品名, and only the focused box
    // takes the colour (157, 206, 255).
    QCOMPARE(QApplication::focusWidget(), s.box(u"车号"_s));
    s.key(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), s.box(u"品名"_s));
    QCOMPARE(s.box(u"品名"_s)->palette().color(QPalette::Base), QColor(157, 206, 255));
    QVERIFY(s.box(u"车号"_s)->palette().color(QPalette::Base) != QColor(157, 206, 255));

    // In the grid Enter goes down the records, and from the last one back to the first.
    QTableView* grid = s.grid();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 3));
    // Return in the grid moves one row down in the same column; from the last row it wraps to row
    // 0, column 0.
    s.key(Qt::Key_Return);
    QCOMPARE(grid->currentIndex(), grid->model()->index(1, 3));
    s.key(Qt::Key_Return);
    QCOMPARE(grid->currentIndex(), grid->model()->index(0, 0));

    // Double-click: the picker offers the stored products; the picked one fills the box.
    QString offeredField;
    // The double-click blocks inside the picker's modal loop, so the check runs from a zero-delay
    // timer that fires within that loop, reads the offered field and picks row 1.
    QTimer::singleShot(0, this, [&] {
        auto* picker = qobject_cast<WordPickerDialog*>(QApplication::activeModalWidget());
        QVERIFY(picker);
        offeredField = picker->PickFieldName();
        auto* list = picker->findChild<QTableView*>(u"DBGrid1"_s);
        list->setCurrentIndex(list->model()->index(1, 0));
        picker->DBGrid1DblClick();
    });
    QTest::mouseDClick(s.box(u"品名"_s), Qt::LeftButton);
    QCOMPARE(offeredField, u"品名"_s);
    // Row 1 of the picker holds 黄沙, which lands in the box.
    QCOMPARE(s.box(u"品名"_s)->text(), u"黄沙"_s);
}

void StationTest::plateChangedSinceF1_data()
{
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("saved");
    // 川K00001 has a pending record of 15000.
    QTest::newRow("completion, then another plate") << u"川K00001"_s << u"川K00002"_s;
    QTest::newRow("first weighing, then a plate with a pending record") << u"川K00002"_s << u"川K00001"_s;
}

/** F2 saves only what F1 prepared: a plate changed in between is refused and F1 asked for again. */
void StationTest::plateChangedSinceF1()
{
    QFETCH(QString, taken);
    QFETCH(QString, saved);

    TestFolder t;
    addPending(t, u"川K00001"_s, 15000, Morning.addSecs(-600));
    Scale s(t);
    // F1 prepares the weighing for taken, then the plate box is changed before F2.
    s.typeFields(taken);
    s.weigh(35000);
    s.key(Qt::Key_F1);
    QVERIFY(s.canSave());
    s.type(u"车号"_s, saved);
    s.key(Qt::Key_F2);
    // F2 refuses, naming both plates, and drops the prepared weighing.
    QCOMPARE(t.prompter.textsOf(u"information"_s),
             QStringList{WeighingSession::PlateChangedMessage.arg(taken, saved)});
    QVERIFY(!s.canSave());
    QCOMPARE(t.count(u"weight"_s), 1);
    // The pending 川K00001 row keeps its tare of 15000 and no gross, and nothing else is written.
    QCOMPARE(t.count(u"weight"_s, u"毛重 < 1 AND 皮重 = 15000 AND 车号 = '川K00001'"_s), 1);
}

/** F2 pressed as a key inside the 品名 box saves the price of the product the box holds then. */
void StationTest::priceFromTheBoxesAsSaved()
{
    TestFolder t;
    setPrice(t, u"煤"_s, 0.35);
    setPrice(t, u"沙"_s, 0.5);
    Scale s(t);
    s.typeFields(u"川K1"_s, u"煤"_s);
    s.weigh(15000);
    s.key(Qt::Key_F1);
    // This first F1 and F2 write record 1 as 煤's pending first pass at 15000.
    s.key(Qt::Key_F2);
    s.typeFields(u"川K1"_s, u"煤"_s);
    s.weigh(35000);
    s.key(Qt::Key_F1);
    QCOMPARE(s.box(u"单价"_s)->text(), u"0.35"_s);
    // The product changes in the box after F1 showed 0.35, and F2 is pressed while the focus is
    // still in that box.
    s.type(u"品名"_s, u"沙"_s);
    QCOMPARE(QApplication::focusWidget(), s.box(u"品名"_s));
    s.key(Qt::Key_F2);
    // The completion takes 沙's price: net 35000 - 15000 = 20000, amount 20000 × 0.5 = 10000.
    const QVariantMap r = record(t, 1);
    QCOMPARE(r[u"品名"_s].toString(), u"沙"_s);
    QCOMPARE(r[u"单价"_s].toDouble(), 0.5);
    QCOMPARE(r[u"净重"_s].toDouble(), 20000.0);
    QCOMPARE(r[u"金额"_s].toDouble(), 10000.0);
}

/** The swap of a negative net is for two passes: a truck lighter than its fixed tare is refused. */
void StationTest::lighterThanItsFixedTare()
{
    TestFolder t;
    Sql::exec(
        t.dm().weightdatabase(),
        u"INSERT INTO TareWeight (车号, 皮重, 固定存皮, 存皮人) VALUES ('川K3', 12000, TRUE, 'admin')"_s);
    Scale s(t);
    s.typeFields(u"川K3"_s);
    // 11000 is below the fixed tare of 12000, and the refusal quotes both figures.
    s.weigh(11000);
    s.key(Qt::Key_F1);
    QCOMPARE(
        t.prompter.textsOf(u"information"_s),
        QStringList{WeighingSession::BelowFixedTareMessage + u"\n当前重量 11000 kg，固定皮重 12000 kg。"_s});
    QVERIFY(!s.canSave());
    // Edit3 stays 0 and nothing is prepared, so F2 writes no row.
    QCOMPARE(s.text(u"Edit3"_s), u"0"_s);
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), 0);
}

void StationTest::vehicleLeftBeforeF2_data()
{
    QTest::addColumn<bool>("pending");
    QTest::newRow("first weighing") << false;
    QTest::newRow("completion") << true;
}

/** The truck drives off between F1 and F2: F2 says that nothing was saved and why, and clears the figures. */
void StationTest::vehicleLeftBeforeF2()
{
    QFETCH(bool, pending);
    TestFolder t;
    if (pending)
        addPending(t, u"苏L1"_s, 15000, Morning.addSecs(-600));
    Scale s(t);
    s.typeFields(u"苏L1"_s);
    s.weigh(35000);
    s.key(Qt::Key_F1);
    QVERIFY(s.canSave());
    QCOMPARE(s.plateDisplay(), u"苏L1"_s);
    // The scale reads 0 before F2 is pressed.
    s.weigh(0);
    s.key(Qt::Key_F2);
    // VehicleLeftMessage carries the live weight 0 and the limit 1000.
    QCOMPARE(t.prompter.textsOf(u"information"_s),
             QStringList{WeighingSession::VehicleLeftMessage.arg(u"0"_s, u"1000"_s)});
    // The only row, if any, is the seeded pending one, and no row has a gross.
    QCOMPARE(t.count(u"weight"_s), pending ? 1 : 0);
    QCOMPARE(t.count(u"weight"_s, u"毛重 >= 1"_s), 0);
    for (const QString& box : {u"Edit1"_s, u"Edit2"_s, u"Edit3"_s})
        QCOMPARE(s.text(box), u"0"_s);
    // The plate display no longer shows the plate.
    QVERIFY(s.plateDisplay() != u"苏L1"_s);
    QVERIFY(!s.canSave());
    // Back on the scale, the weighing is taken and saved as usual.
    s.weigh(35000);
    s.key(Qt::Key_F1);
    s.key(Qt::Key_F2);
    // A completion gives gross 35000 and net 35000 - 15000 = 20000; otherwise 35000 is stored as a
    // tare.
    QCOMPARE(t.count(u"weight"_s, pending ? u"毛重 = 35000 AND 净重 = 20000"_s : u"皮重 = 35000"_s), 1);
}

/**
 * The record holds the unit price as the price table does, and the amount worked out from it once,
 * rounded to the fen: 22120 kg of 石子 at 0.123 is 2720.76, at 0.45 9954.00.
 */
void StationTest::pricesKeepTheirDigits()
{
    TestFolder t;
    setPrice(t, u"石子"_s, 0.123);
    setPrice(t, u"黄沙"_s, 0.45);
    Scale s(t);
    // Each product gets two passes of its own, so 石子 completes record 1 and 黄沙 record 2.
    for (const QString& product : {u"石子"_s, u"黄沙"_s}) {
        s.typeFields(u"苏P1"_s, product);
        s.weigh(10000);
        s.key(Qt::Key_F1);
        s.key(Qt::Key_F2);
        s.typeFields(u"苏P1"_s, product);
        s.weigh(32120);
        s.key(Qt::Key_F1);
        // 单价 is shown with the table's digits: 0.123 keeps three and 0.45 two.
        QCOMPARE(s.box(u"单价"_s)->text(), product == u"石子"_s ? u"0.123"_s : u"0.45"_s);
        s.key(Qt::Key_F2);
    }
    QCOMPARE(record(t, 1)[u"单价"_s].toDouble(), 0.123);
    QCOMPARE(record(t, 1)[u"金额"_s].toDouble(), 2720.76);
    QCOMPARE(record(t, 2)[u"单价"_s].toDouble(), 0.45);
    QCOMPARE(record(t, 2)[u"金额"_s].toDouble(), 9954.0);
}

/**
 * What the operator sees of a weighing: the one-pass mark and the whole dispatch order below the keys,
 * the entry boxes where they were (the deduction's line is kept from the start), and after F2 the cursor
 * back in 车号 for the next truck.
 */
void StationTest::theScreenSaysWhatIsWeighed()
{
    TestFolder t;
    setDeduction(t, u"净重折扣"_s, -100);
    Sql::exec(
        t.dm().weightdatabase(),
        u"INSERT INTO TareWeight (车号, 皮重, 固定存皮, 存皮人) VALUES ('苏C1', 15000, TRUE, 'admin')"_s);
    // A dispatch order for 苏C1 is planned at 60000, and its remainder is then set straight to
    // 34700 for the note to show.
    DispatchOrders orders(t.dm());
    DispatchOrder order;
    order.plate = u"苏C1"_s;
    order.product = u"水泥"_s;
    order.plannedWeight = 60000;
    const qint64 id = orders.add(order, u"admin"_s);
    Sql::exec(t.dm().weightdatabase(), u"UPDATE DispatchOrder SET 剩余重量 = 34700"_s);
    Scale s(t);
    auto* boxes = s.w->findChild<QWidget*>(u"Panel4"_s);
    // Panel4's vertical position in the window is checked again after F1 and after F2, so the note
    // must not push the boxes down.
    const int boxesAt = boxes->mapTo(s.w, QPoint(0, 0)).y();
    s.shoot(u"station-before"_s);

    s.typeFields(u"苏C1"_s, u"水泥"_s);
    s.weigh(40000);
    s.key(Qt::Key_F1);
    auto* note = s.w->findChild<QLabel*>(u"WeighingNote"_s);
    QVERIFY(note->isVisible());
    // The note names the one-pass weighing with its fixed tare, then the order's id, product and
    // remainder.
    QCOMPARE(note->text(), u"一次过磅（固定皮重 15000 kg）\n派车单 %1：水泥，剩余 34700.00"_s.arg(id));
    QVERIFY(note->width() <= note->parentWidget()->width());
    QCOMPARE(s.plateDisplay(), u"苏C1"_s);
    // Layout changes settle only once events are processed, so the position check comes after this
    // call.
    QApplication::processEvents();
    QCOMPARE(boxes->mapTo(s.w, QPoint(0, 0)).y(), boxesAt);
    s.shoot(u"station-one-pass"_s);

    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), 1);
    // After F2 the focus is back in 车号 and the note is hidden.
    QCOMPARE(QApplication::focusWidget(), s.box(u"车号"_s));
    QVERIFY(!note->isVisible());
    QCOMPARE(boxes->mapTo(s.w, QPoint(0, 0)).y(), boxesAt);
    s.shoot(u"station-after"_s);
}

/** A save refused for an empty box names it, and F2 saves the prepared weighing once it is filled. */
void StationTest::refusedBoxesKeepF2()
{
    TestFolder t;
    Scale s(t);
    s.typeFields(u"苏F2"_s);
    s.type(u"承运方"_s, QString());
    s.weigh(15000);
    s.key(Qt::Key_F1);
    s.key(Qt::Key_F2);
    // The refusal names the empty box, and the weighing stays prepared.
    QCOMPARE(t.prompter.lastText(), WeighingBoxes::CheckMessage + u"\n没有填写：承运方"_s);
    QCOMPARE(t.count(u"weight"_s), 0);
    QVERIFY(s.canSave());
    s.type(u"承运方"_s, u"李四车队"_s);
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), 1);
    QCOMPARE(record(t, 1)[u"承运方"_s].toString(), u"李四车队"_s);
    // Only the refusal prompted; the save that followed added no prompt.
    QCOMPARE(t.prompter.calls.size(), 1);
    QVERIFY(!s.canSave());
}

/** After a save nothing of the last truck stays on screen: no plate, no weights, no amount from its net. */
void StationTest::newWeighingClearsTheFigures()
{
    TestFolder t;
    setPrice(t, u"黄沙"_s, 2.5);
    Scale s(t);
    s.pass(u"苏Q1"_s, 15000);
    s.typeFields(u"苏Q1"_s);
    s.weigh(32500);
    s.key(Qt::Key_F1);
    QCOMPARE(s.text(u"Edit3"_s), u"17500"_s);
    // 17500 × 2.5 = 43750.00 in 金额.
    QCOMPARE(s.box(u"金额"_s)->text(), u"43750.00"_s);
    QCOMPARE(s.plateDisplay(), u"苏Q1"_s);
    s.key(Qt::Key_F2);
    QCOMPARE(t.ticketPrinter.printed, QStringList{u"1"_s});

    // After F2 the weight boxes read 0 and the plate display shows PlateCaption.
    QCOMPARE((QStringList{s.text(u"Edit1"_s), s.text(u"Edit2"_s), s.text(u"Edit3"_s)}),
             (QStringList{u"0"_s, u"0"_s, u"0"_s}));
    QCOMPARE(s.plateDisplay(), WeighStation::PlateCaption);
    // Typing 黄沙 again fills 单价 on Return, but 金额 is 0.00 from the cleared net of 0, not 43750.00
    // from the last truck.
    s.type(u"品名"_s, u"黄沙"_s);
    s.key(Qt::Key_Return);
    QCOMPARE(s.box(u"单价"_s)->text(), u"2.50"_s);
    QCOMPARE(s.box(u"金额"_s)->text(), u"0.00"_s);
    // The record just weighed is still the one F9 reprints.
    s.key(Qt::Key_F9);
    QCOMPARE(t.ticketPrinter.printed, (QStringList{u"1"_s, u"1"_s}));
}

/** F1 on an unsteady weight says why; F12 takes the typed plate; F11 with nothing to review is silent. */
void StationTest::keysSayWhatTheyDo()
{
    TestFolder t;
    Scale s(t);
    s.typeFields(u"苏R1"_s);
    // A single frame of 5000 is not steady: F1 says so in pane 4 and asks nothing.
    s.line->push(stxFrame(5000));
    s.key(Qt::Key_F1);
    QCOMPARE(s.pane(4), WeighingSession::UnsteadyMessage);
    QVERIFY(t.prompter.calls.isEmpty());
    QVERIFY(!s.canSave());
    // After a steady 5000, F1 prepares the weighing and pane 4 is cleared.
    s.weigh(5000);
    s.key(Qt::Key_F1);
    QVERIFY(s.canSave());
    QCOMPARE(s.pane(4), QString());

    // With 苏R1 typed, F12 asks for no plate and stores 5000 as its tare.
    s.key(Qt::Key_F12);
    QCOMPARE(t.prompter.textsOf(u"input"_s), QStringList());
    QCOMPARE(t.prompter.lastText(), WeighingSession::TareStoredMessage);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 皮重 FROM TareWeight WHERE 车号 = '苏R1'"_s).toDouble(), 5000.0);

    t.prompter.calls.clear();
    bool reviewOpened = false;
    // The review F11 opens is modal, so a zero-delay timer rejects it from inside its loop.
    QTimer::singleShot(0, this, [&] {
        if (auto* review = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            reviewOpened = true;
            review->reject();
        }
    });
    s.key(Qt::Key_F11);
    QVERIFY(reviewOpened);
    // Closing the review with nothing in it prompts nothing.
    QVERIFY(t.prompter.calls.isEmpty());
}

/** The deduction in force shows beside the net; one changed while the station is open applies at the next F1.
 */
void StationTest::deductionInForce()
{
    TestFolder t;
    Scale s(t);
    auto* shown = s.w->findChild<QLabel*>(u"DeductionLabel"_s);
    QCOMPARE(shown->text(), u"扣杂：不扣杂"_s);
    // The first pass is saved before the deduction changes, while the station stays open.
    s.pass(u"苏S1"_s, 15000);

    setDeduction(t, u"净重折扣"_s, -200);
    s.typeFields(u"苏S1"_s);
    s.weigh(32500);
    s.key(Qt::Key_F1);
    // 32500 - 15000 = 17500, less 200 gives 17300.
    QCOMPARE(s.text(u"Edit3"_s), u"17300"_s);
    // Besides the rule, the label shows this truck's deduction until the save.
    QCOMPARE(shown->text(), u"扣杂：净重折扣 -200（净重减去 200 kg）\n本车扣重：200 kg"_s);
    QVERIFY(shown->isVisible());
    // Screenshots are taken only when WEIGHT_SCREENSHOTS names a folder.
    if (const QString dir = qEnvironmentVariable("WEIGHT_SCREENSHOTS"); !dir.isEmpty()) {
        QTest::qWait(50);
        s.w->grab().save(dir + u"/station-deduction.png"_s);
    }
    s.key(Qt::Key_F2);
    const QVariantMap r = record(t, 1);
    QCOMPARE(r[u"净重"_s].toDouble(), 17300.0);
    QCOMPARE(r[u"扣重数"_s].toDouble(), 200.0);
    QCOMPARE(r[u"扣杂方式"_s].toString(), u"净重折扣[-200][皮->毛]"_s);
    // After F2 only the rule stays on the label.
    QCOMPARE(shown->text(), u"扣杂：净重折扣 -200（净重减去 200 kg）"_s);
}

// Creates the application and runs the private slots in the order they are declared, calling init
// before each test function and each _data slot for its table.
QTEST_MAIN(StationTest)
#include "tst_station.moc"
