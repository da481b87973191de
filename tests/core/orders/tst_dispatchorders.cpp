/*
 * Exercises DispatchOrders, which keeps dispatch orders keyed by plate, and how a WeighingSession
 * uses it. Each test builds a fresh TestFolder, adds orders with add(), then checks find, list,
 * cancel, openForPlate and the log rows that add and cancel leave. linkRecord ties a weighing
 * record to an order, and recordCompleted counts that record against it. An order without a plan
 * closes at its first completion; otherwise each record's net weight is taken once from the
 * remaining weight. The last test follows the same path through a station session, from the first
 * weighing to the completion.
 */
#include "TestFolder.h"
#include "core/journal/Journal.h"
#include "core/data/Catalogue.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"
#include "core/orders/DispatchOrders.h"
#include "core/site/Schema.h"
#include "core/site/Site.h"
#include "core/weighing/WeighingSession.h"

#include <QSqlRecord>
#include <QTest>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

class DispatchOrdersTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addFindCancelAreLoggedWithTheUser();
    void badOrdersAreRefused_data();
    void badOrdersAreRefused();
    void openForPlateTakesTheOldestValidOpenOrder();
    void completedWeighingsCloseOrReduceTheOrder();
    void anOlderFolderGainsTheOrderTables();
    void theStationWeighsForTheOrder();
};

namespace {

// Every order gets the same product, sender, receiver and carrier. A planned weight of 0 means an
// order with no plan, which closes at its first completed weighing.
DispatchOrder order(const QString& plate, double planned = 0)
{
    DispatchOrder o;
    o.plate = plate;
    o.product = u"黄沙"_s;
    o.sender = u"一号矿"_s;
    o.receiver = u"搅拌站"_s;
    o.carrier = u"顺达运输"_s;
    o.plannedWeight = planned;
    return o;
}

} // namespace

// Ids rise with each add, and every field is stored with the plate trimmed. Cancelling works once
// per open order, and both actions are logged under the user name passed in.
void DispatchOrdersTest::addFindCancelAreLoggedWithTheUser()
{
    TestFolder t;
    DispatchOrders orders(t.dm());
    // The blanks around the plate are expected to be gone in the stored order.
    DispatchOrder first = order(u" 苏A12345 "_s, 60);
    first.validUntil = QDateTime(QDate(2030, 1, 2), QTime(18, 0));
    const qint64 a = orders.add(first, u"调度员"_s);
    const qint64 b = orders.add(order(u"苏B1"_s), u"admin"_s);
    QVERIFY(b > a);

    const DispatchOrder stored = *orders.find(a);
    QCOMPARE(stored.plate, u"苏A12345"_s);
    QCOMPARE(stored.carrier, u"顺达运输"_s);
    QCOMPARE(stored.plannedWeight, 60.0);
    // A new order starts with its whole plan remaining.
    QCOMPARE(stored.remainingWeight, 60.0);
    QCOMPARE(stored.validUntil, first.validUntil);
    QVERIFY(stored.createdAt.isValid());
    QCOMPARE(stored.createdBy, u"调度员"_s);
    QCOMPARE(stored.status, DispatchOrder::OpenStatus);
    // An id that was never given yields an empty result, not an exception.
    QVERIFY(!orders.find(b + 100));

    QVERIFY(orders.cancel(a, u"admin"_s));
    // An order already cancelled is refused, and so is an unknown id. The log below has three
    // entries, so neither refusal writes a row.
    QVERIFY(!orders.cancel(a, u"admin"_s));
    QVERIFY(!orders.cancel(b + 100, u"admin"_s));
    QCOMPARE(orders.find(a)->status, DispatchOrder::CancelledStatus);
    // The open order lists before the cancelled one, although it is newer only by chance here.
    const QList<DispatchOrder> listed = orders.list();
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[0].id, b);
    QCOMPARE(listed[1].id, a);

    // Only the two adds and the one successful cancel are logged, in that order, each with its own
    // user.
    QCOMPARE(
        t.joined(
            u"SELECT 操作人 || ':' || 操作类型 FROM LogTab WHERE 操作类型 LIKE '%派车单' ORDER BY 编号"_s,
            u"|"_s),
        u"调度员:新增派车单|admin:新增派车单|admin:撤销派车单"_s);
}

void DispatchOrdersTest::badOrdersAreRefused_data()
{
    QTest::addColumn<DispatchOrder>("bad");
    QTest::addColumn<QString>("message");
    QTest::newRow("no plate") << order(u"  "_s) << u"派车单的车号不能为空"_s;
    // Twenty-one characters is one over the 20-character limit on a plate.
    QTest::newRow("long plate") << order(QString(21, u'A'))
                                << u"车号“AAAAAAAAAAAAAAAAAAAAA”过长，最多 20 个字"_s;
    QTest::newRow("negative") << order(u"A1"_s, -1) << u"计划重量必须是不小于 0 的数"_s;
    // NaN is refused with the same text as a negative plan, so a plain "less than 0" test alone
    // would let it through.
    QTest::newRow("not a number") << order(u"A1"_s, std::numeric_limits<double>::quiet_NaN())
                                  << u"计划重量必须是不小于 0 的数"_s;
    DispatchOrder longName = order(u"A1"_s);
    // One character over the 100-character limit on the receiver.
    longName.receiver = QString(101, u'收');
    QTest::newRow("long receiver") << longName << u"收货方过长，最多 100 个字"_s;
}

// A refused order throws AppError and leaves the orders table empty.
void DispatchOrdersTest::badOrdersAreRefused()
{
    QFETCH(DispatchOrder, bad);
    QFETCH(QString, message);
    TestFolder t;
    DispatchOrders orders(t.dm());
    try {
        orders.add(bad, u"admin"_s);
        QFAIL("stored a bad order");
    } catch (const AppError& e) {
        QCOMPARE(e.text(), message);
    }
    QCOMPARE(t.count(DispatchOrders::Table), 0);
}

// Four orders for one plate, and only one is eligible: an expired one, a cancelled one, one valid
// until exactly now, and a newer open one.
void DispatchOrdersTest::openForPlateTakesTheOldestValidOpenOrder()
{
    TestFolder t;
    DispatchOrders orders(t.dm());
    const QDateTime now(QDate(2026, 5, 1), QTime(10, 0));
    DispatchOrder expired = order(u"SU1"_s);
    // Expired by one second at the time passed to openForPlate.
    expired.validUntil = now.addSecs(-1);
    orders.add(expired, u"admin"_s);
    const qint64 cancelled = orders.add(order(u"SU1"_s), u"admin"_s);
    orders.cancel(cancelled, u"admin"_s);
    // Stored in lower case and queried in mixed case, so the plate match ignores letter case.
    DispatchOrder lastMinute = order(u"su1"_s);
    // Valid until exactly now still counts, so the end of validity is inclusive.
    lastMinute.validUntil = now;
    const qint64 wanted = orders.add(lastMinute, u"admin"_s);
    // Also open and valid, but newer, so it loses to the older eligible order.
    orders.add(order(u"SU1"_s), u"admin"_s);

    QCOMPARE(orders.openForPlate(u"Su1"_s, now)->id, wanted);
    QVERIFY(!orders.openForPlate(u"SU2"_s, now));
    // An empty plate finds nothing even though open orders exist.
    QVERIFY(!orders.openForPlate(QString(), now));
}

void DispatchOrdersTest::completedWeighingsCloseOrReduceTheOrder()
{
    TestFolder t;
    DispatchOrders orders(t.dm());
    const QSqlDatabase db = t.dm().weightdatabase();
    const qint64 once = orders.add(order(u"A1"_s), u"admin"_s);
    const qint64 planned = orders.add(order(u"A2"_s, 50), u"admin"_s);

    // Linking alone leaves the order open; only a completed weighing changes it. No weight records
    // exist at this point.
    DispatchOrders::linkRecord(db, once, 1);
    QCOMPARE(orders.find(once)->status, DispatchOrder::OpenStatus);
    // With no plan, the first completion closes the order whatever its net weight.
    DispatchOrders::recordCompleted(db, 1, 12.5);
    QCOMPARE(orders.find(once)->status, DispatchOrder::DoneStatus);

    DispatchOrders::linkRecord(db, planned, 2);
    DispatchOrders::linkRecord(db, planned, 3);
    // With a plan of 50, completing record 2 at 30 leaves 50 - 30 = 20.
    DispatchOrders::recordCompleted(db, 2, 30);
    // Completing the same record again (an edit, a retry) does not count its load twice.
    DispatchOrders::recordCompleted(db, 2, 30);
    QCOMPARE(orders.find(planned)->remainingWeight, 20.0);
    QCOMPARE(orders.find(planned)->status, DispatchOrder::OpenStatus);
    // Record 3 brings 25 against the 20 left. The remaining weight is expected to be 0, not -5,
    // and the order done.
    DispatchOrders::recordCompleted(db, 3, 25);
    QCOMPARE(orders.find(planned)->remainingWeight, 0.0);
    QCOMPARE(orders.find(planned)->status, DispatchOrder::DoneStatus);

    QCOMPARE(orders.weighingsOf(planned), (QList<qint64>{2, 3}));
    // The window reads the linked records whole, in one statement, oldest first; a record deleted since
    // is left out.
    for (const int number : {3, 2, 5})
        Sql::exec(db, u"INSERT INTO weight (编号, 车号) VALUES (?, ?)"_s, {number, u"A%1"_s.arg(number)});
    // Record 5 is linked and then deleted from weight, so its link outlives the record.
    DispatchOrders::linkRecord(db, planned, 5);
    Sql::exec(db, u"DELETE FROM weight WHERE 编号 = 5"_s);
    QStringList linked;
    for (const QSqlRecord& record : orders.weighingRecordsOf(planned))
        linked << record.value(u"编号"_s).toString() + u'/' + record.value(u"车号"_s).toString();
    QCOMPARE(linked, (QStringList{u"2/A2"_s, u"3/A3"_s}));
    // An order id that does not exist gives an empty list.
    QVERIFY(orders.weighingRecordsOf(planned + 1000).isEmpty());
    QCOMPARE(orders.orderOf(3), std::optional<qint64>(planned));
    // Record 4 was never linked, so it has no order.
    QVERIFY(!orders.orderOf(4));
    // A record without an order changes nothing.
    DispatchOrders::recordCompleted(db, 4, 10);
}

// Rebuilds an older folder by dropping both order tables and setting the schema version back.
// Reopening through Site::open must recreate the tables and bring the version up to
// Schema::Version.
void DispatchOrdersTest::anOlderFolderGainsTheOrderTables()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    for (const QString& sql : {u"DROP TABLE DispatchOrder"_s, u"DROP TABLE DispatchWeighing"_s,
                               u"UPDATE SchemaVersion SET version = 7"_s})
        Sql::exec(db, sql);
    // The folder's own connection is closed first so that a second DataModule can open the same
    // folder.
    t.dm().close();
    DataModule dm(t.folder());
    QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
    QCOMPARE(Catalogue::schemaVersion(dm.weightdatabase(), dm.dialect()), Schema::Version);
    DispatchOrders orders(dm);
    const qint64 id = orders.add(order(u"A1"_s), u"admin"_s);
    QCOMPARE(orders.openForPlate(u"a1"_s, QDateTime::currentDateTime())->id, id);
}

namespace {

/** F1 then F2 at a station with the plate typed and the boxes the order does not fill typed in. */
WeighingSession::Save weigh(TestFolder& t, WeighingSession& session, const QString& plate, double weight)
{
    // The plate lets takeWeight look up the order; the remark box is typed because the order does
    // not fill it.
    session.boxes().SetBoxText(u"车号"_s, plate);
    session.boxes().SetBoxText(u"备注"_s, u"无"_s);
    const LiveReading reading{true, true, QString::number(weight, 'f', 0), weight, 1000};
    session.takeWeight(reading);
    return session.save(reading, u"admin"_s, IniFile(t.dm().iniPath())).result;
}

} // namespace

/** Two passes and a one-pass weighing fill from the plate's order, keep its id, and use up its plan. */
void DispatchOrdersTest::theStationWeighsForTheOrder()
{
    // The plan of 30000 is used up by two completions of net 17500: 30000 - 17500 = 12500, then
    // 12500 - 17500 stops at 0.
    TestFolder t;
    DispatchOrders orders(t.dm());
    const qint64 id = orders.add(order(u"苏A1"_s, 30000), u"admin"_s);
    // A second plate with its own order shows that the lookup picks the order of the plate typed.
    orders.add(order(u"苏B2"_s), u"admin"_s);
    WeighingSession session(t.dm(), t.clock, StationSettings::read(t.dm().iniPath()));
    session.open();
    // Every box gets a value so the save is not stopped by an empty box; the order's fields then
    // overwrite some of them.
    for (int i = 0; i < session.boxes().count(); ++i)
        session.boxes().setText(i, u"甲"_s);

    session.boxes().SetBoxText(u"车号"_s, u"苏a1"_s);
    const LiveReading empty{true, true, u"15000"_s, 15000, 1000};
    // The first weighing of a plate is when the order fills the boxes.
    QCOMPARE(session.takeWeight(empty), WeighingSession::Take::FirstWeighing);
    QCOMPARE(session.boxes().GetBoxText(u"品名"_s), u"黄沙"_s);
    QCOMPARE(session.boxes().GetBoxText(u"承运方"_s), u"顺达运输"_s);
    // The note shows the order id, its product and the remaining weight with two decimals.
    QCOMPARE(session.orderNote(), u"派车单 %1：黄沙，剩余 30000.00"_s.arg(id));
    QCOMPARE(session.save(empty, u"admin"_s, IniFile(t.dm().iniPath())).result,
             WeighingSession::Save::SavedFirst);
    QCOMPARE(orders.weighingsOf(id).size(), 1);
    // A first weighing is not a completion, so the remaining weight is untouched.
    QCOMPARE(orders.find(id)->remainingWeight, 30000.0);

    // The pending record keeps its order and the operator's own box texts, even if another order came.
    orders.add(order(u"苏A1"_s, 5), u"admin"_s);
    const QSqlDatabase db = t.dm().weightdatabase();
    // The product as saved at the first weighing, kept as the old value in the journal entry
    // below.
    const QString product = t.joined(u"SELECT 品名 FROM weight"_s, u"|"_s);
    // Changes the pending record's product outside the session and journals the edit in the same
    // transaction.
    Sql::inTransaction(db, [&] {
        Sql::exec(db, u"UPDATE weight SET 品名 = '石子'"_s);
        t.dm().journal().recordChanged(db, Journal::Edited, u"admin"_s, 1,
                                       JournalEncoding::encodeContent({{u"品名"_s, product}}));
    });
    // Against the tare of 15000, a reading of 32500 gives net 17500. It comes off the first order,
    // not the newer order for the same plate.
    QCOMPARE(weigh(t, session, u"苏A1"_s, 32500), WeighingSession::Save::SavedComplete);
    QCOMPARE(t.joined(u"SELECT 品名 FROM weight"_s, u"|"_s), u"石子"_s);
    QCOMPARE(orders.find(id)->remainingWeight, 12500.0);
    QCOMPARE(orders.find(id)->status, DispatchOrder::OpenStatus);

    // A fixed tare for the plate turns the next weighing into a one-pass completion.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO TareWeight (车号, 皮重, 固定存皮, 存皮人) VALUES ('苏A1', 15000, TRUE, 'a')"_s);
    // Net is again 32500 - 15000 = 17500, which is more than the 12500 left.
    QCOMPARE(weigh(t, session, u"苏A1"_s, 32500), WeighingSession::Save::SavedComplete);
    QCOMPARE(orders.find(id)->remainingWeight, 0.0);
    QCOMPARE(orders.find(id)->status, DispatchOrder::DoneStatus);
    QCOMPARE(orders.weighingsOf(id).size(), 2);
    QCOMPARE(session.orderNote(), QString());

    // A plate without an order weighs as before.
    QCOMPARE(weigh(t, session, u"苏C3"_s, 20000), WeighingSession::Save::SavedFirst);
    // Only the two completions of the ordered plate are linked; the plate without an order adds no
    // link.
    QCOMPARE(t.count(DispatchOrders::LinkTable), 2);
}

QTEST_GUILESS_MAIN(DispatchOrdersTest)
#include "tst_dispatchorders.moc"
