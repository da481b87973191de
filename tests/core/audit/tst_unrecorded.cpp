// Black box loads against the weighings of the records: each weighing accounts for one load at most.
#include "core/audit/UnrecordedLoads.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class UnrecordedTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneWeighingOneLoad_data();
    void oneWeighingOneLoad();
};

namespace {

// Moments are counted in seconds here, so Nine is 32400 and at(2, -30) is Nine + 90.
constexpr Moment Nine = 9 * 3600;

Moment at(int minutes, int seconds = 0)
{
    return Nine + minutes * 60 + seconds;
}

} // namespace

// Each row gives the loads, the weighings and one bool per load, in load order, which is true
// where no weighing accounts for that load.
void UnrecordedTest::oneWeighingOneLoad_data()
{
    QTest::addColumn<QList<BlackBoxLoad>>("loads");
    QTest::addColumn<QList<RecordedWeighing>>("weighings");
    QTest::addColumn<QList<bool>>("unrecorded");

    // The weighing at 1:30 lies 30 s from the middle load and is closest to it in weight too, so
    // only that load is marked recorded.
    QTest::newRow("three like loads, one record: two stay unrecorded")
        << QList<BlackBoxLoad>{{at(0), 20000}, {at(2), 20100}, {at(4), 19950}}
        << QList<RecordedWeighing>{{at(2, -30), 20080}} << QList<bool>{true, false, true};
    QTest::newRow("two records for two of three loads")
        << QList<BlackBoxLoad>{{at(0), 20000}, {at(2), 20100}, {at(4), 19950}}
        << QList<RecordedWeighing>{{at(0, -40), 20000}, {at(4, -40), 19950}}
        << QList<bool>{false, true, false};
    // The weighing at 2:50 is 10 s from the load at 3:00 and 110 s from the one at 1:00, so it
    // takes the later load; the weighing at 0:50 then takes the load at 1:00.
    QTest::newRow("nearest in time wins, then the next weighing goes to the next load")
        << QList<BlackBoxLoad>{{at(1), 15000}, {at(3), 15020}}
        << QList<RecordedWeighing>{{at(2, 50), 15010}, {at(0, 50), 15000}} << QList<bool>{false, false};
    // The weighing at 2:00 lies 60 s from both loads, so weight decides: 15290 is 10 kg from 15300
    // and 290 kg from 15000.
    QTest::newRow("equally near: the nearer weight")
        << QList<BlackBoxLoad>{{at(1), 15000}, {at(3), 15300}} << QList<RecordedWeighing>{{at(2), 15290}}
        << QList<bool>{true, false};
    // The first load left at 4:00, but its third value puts its save at 0:00, the weighing's time;
    // the second load, 60 s away, stays unrecorded.
    QTest::newRow("the F2 mark places the save, not the time the truck left")
        << QList<BlackBoxLoad>{{at(4), 18000, at(0)}, {at(1), 18000}}
        << QList<RecordedWeighing>{{at(0), 18000}} << QList<bool>{false, true};
    // The fourth value on the load and the third on the weighing both name record "7", and that
    // tie beats the other load sitting at the same moment.
    QTest::newRow("the load naming its record takes it, though another lies nearer")
        << QList<BlackBoxLoad>{{at(1), 18000, 0, u"7"_s}, {at(0), 18000}}
        << QList<RecordedWeighing>{{at(0), 18000, u"7"_s}} << QList<bool>{false, true};
    // Both weighings belong to record "3", carry 0 as their fourth value and share one time, so
    // together they account for only the first load, not the 29500 kg one.
    QTest::newRow("a gross read before and after its deduction is one weighing")
        << QList<BlackBoxLoad>{{at(0), 30000}, {at(1), 29500}}
        << QList<RecordedWeighing>{{at(0, 30), 29500, u"3"_s, 0}, {at(0, 30), 30000, u"3"_s, 0}}
        << QList<bool>{false, true};
    // The tare weighing of record "3" lacks the trailing 0, so gross and tare each account for
    // their own pass.
    QTest::newRow("gross and tare of one record account for both passes")
        << QList<BlackBoxLoad>{{at(0), 30000}, {at(40), 12000}}
        << QList<RecordedWeighing>{{at(0), 30000, u"3"_s, 0}, {at(40), 12000, u"3"_s}}
        << QList<bool>{false, false};
    // The weighing at 20:00 is 5000 kg off its load (25%), and the one at 6:00 lies 6 and 14
    // minutes from the loads, so neither load is recorded.
    QTest::newRow("outside the minutes or the share")
        << QList<BlackBoxLoad>{{at(0), 20000}, {at(20), 20000}}
        << QList<RecordedWeighing>{{at(20), 25000}, {at(6), 20000}} << QList<bool>{true, true};
}

void UnrecordedTest::oneWeighingOneLoad()
{
    QFETCH(QList<BlackBoxLoad>, loads);
    QFETCH(QList<RecordedWeighing>, weighings);
    QFETCH(QList<bool>, unrecorded);
    QCOMPARE(UnrecordedLoads().mark(loads, weighings), unrecorded);
}

QTEST_GUILESS_MAIN(UnrecordedTest)
#include "tst_unrecorded.moc"
