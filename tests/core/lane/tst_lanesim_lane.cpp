// The whole unattended lane: weight --lane on a program folder whose devices and indicator are lane-sim's,
// checked by what the program prints, what it stored and what the simulated trucks saw.
#include "LaneRig.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Collects "kind result" strings for one plate, in the order the outcomes hold them, such as
// "onepass 18000". A plate without outcomes gives an empty list.
QStringList outcomesOf(const QList<Outcome>& outcomes, const QString& plate)
{
    QStringList out;
    for (const Outcome& o : outcomes)
        if (o.plate == plate)
            out.append(o.kind + u' ' + o.result);
    return out;
}

/** "KEY=VALUE;KEY=VALUE" as pairs. */
QList<std::pair<QString, QString>> keyValues(const QString& text)
{
    // Splits on semicolons, skipping empty parts. The key is the text before the first = and the
    // value is everything after it, so a=b=c gives a and b=c. A part without = gets an empty
    // value, and empty text gives no pairs.
    QList<std::pair<QString, QString>> out;
    for (const QString& pair : text.split(u';', Qt::SkipEmptyParts))
        out.append({pair.section(u'=', 0, 0), pair.section(u'=', 1)});
    return out;
}

} // namespace

class LaneSimLaneTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weighsWellBehavedTrucksOnce();
    void servesATruckShowingPlateAndCardOnce();
    void goesOnAfterARefusal();
    void refusesMisbehavingTrucks_data();
    void refusesMisbehavingTrucks();
};

// Records are sorted before the comparison so it does not depend on the order in which weighings
// were stored.
void LaneSimLaneTest::weighsWellBehavedTrucksOnce()
{
    // Deliveries (gross first), collections (tare first), a truck known by its card alone, and fixed tares
    // weighed in one pass.
    const QByteArray scenario = "set drive=0.8 open=0.3 close=0.3 patience=25 gap=0.3\n"
                                "truck plate=鲁A10001 weights=30000,12000 away=0.5\n"
                                "truck plate=鲁A10002 weights=12500,31500 away=0.5\n"
                                "truck plate=鲁A10003 weights=28040,11020 away=0.5\n"
                                "truck card=0000A004 weights=13000,29000 away=0.5\n"
                                "truck plate=鲁A10005 weights=35000\n"
                                "truck plate=鲁A10006 weights=36220\n"
                                "truck plate=鲁A10007 weights=40000,15000 away=0.5\n"
                                "truck plate=鲁A10008 weights=14000,39000 away=0.5\n"
                                "truck plate=鲁A10009 weights=25000,10000 away=0.5\n"
                                "truck plate=鲁A10010 weights=10500,26500 away=0.5\n";
    QList<Vehicle> vehicles;
    // Plates take a two-digit zero-padded number: 1 gives 鲁A10001 and 10 gives 鲁A10010.
    for (int i = 1; i <= 10; ++i)
        vehicles.append({u"鲁A100%1"_s.arg(i, 2, 10, QChar(u'0')), QString(), QVariant()});
    // Index 3 is the fourth truck, which the scenario knows only by card, so the register ties
    // that card to plate 鲁A10004.
    vehicles[3].card = u"0000A004"_s;
    // A fixed tare of 12000 against 35000 gives 23000 net, and 12220 against 36220 gives 24000,
    // each in a single pass.
    vehicles[4].fixedTare = 12000;
    vehicles[5].fixedTare = 12220;
    LaneRig rig;
    QVERIFY(rig.start(scenario, vehicles));
    // rig.account() is shown whenever a check fails, so a failure explains itself.
    const QList<Outcome> outcomes = rig.finish(200);
    QVERIFY2(!outcomes.isEmpty(), qPrintable(rig.account()));
    QVERIFY2(rig.sim().faults().isEmpty(), qPrintable(rig.account()));

    // Each record reads plate, gross, tare, net, with the larger weight as gross whatever the
    // order; for example, 12500 then 31500 gives 31500 12500 19000.
    const QStringList expected{u"鲁A10001 30000 12000 18000"_s, u"鲁A10002 31500 12500 19000"_s,
                               u"鲁A10003 28040 11020 17020"_s, u"鲁A10004 29000 13000 16000"_s,
                               u"鲁A10005 35000 12000 23000"_s, u"鲁A10006 36220 12220 24000"_s,
                               u"鲁A10007 40000 15000 25000"_s, u"鲁A10008 39000 14000 25000"_s,
                               u"鲁A10009 25000 10000 15000"_s, u"鲁A10010 26500 10500 16000"_s};
    QStringList records = rig.records();
    records.sort();
    QVERIFY2(records == expected, qPrintable(records.join(u'\n') + u"\n\n"_s + rig.account()));
    // Each two-pass truck must show exactly a first and a second outcome, the second carrying the
    // net; the first's result is accepted as printed. Fixed-tare trucks show one onepass outcome
    // with the net.
    for (const QString& record : expected) {
        const QStringList f = record.split(u' ');
        const QStringList passes = outcomesOf(outcomes, f[0]);
        const bool fixed = f[0] == u"鲁A10005"_s || f[0] == u"鲁A10006"_s;
        const QStringList want =
            fixed ? QStringList{u"onepass "_s + f[3]}
                  : QStringList{u"first "_s + passes.value(0).section(u' ', 1), u"second "_s + f[3]};
        QVERIFY2(passes == want, qPrintable(f[0] + u": "_s + passes.join(u", "_s)));
    }
    // Each vehicle's passes belong to one record.
    for (const Outcome& o : outcomes)
        QVERIFY(!o.record.isEmpty() && o.record != u"-"_s);
    // No truck may be sent back.
    QVERIFY(rig.sim().lines().filter(u"gone back"_s).isEmpty());
}

void LaneSimLaneTest::servesATruckShowingPlateAndCardOnce()
{
    // The camera reads the plate, then the driver swipes the card as well: one vehicle, not two.
    LaneRig rig;
    QVERIFY(rig.start("set drive=0.8 open=0.3 close=0.3 patience=15 gap=0.3\n"
                      "truck plate=鲁A10003 card=1003 weights=28040,11020 away=0.5\n"
                      "truck plate=鲁A10001 weights=30000\n",
                      {{u"鲁A10003"_s, u"1003"_s, QVariant()}, {u"鲁A10001"_s, QString(), 12000}}));
    const QList<Outcome> outcomes = rig.finish(90);
    QVERIFY2(!outcomes.isEmpty(), qPrintable(rig.account()));
    QVERIFY2(rig.sim().faults().isEmpty(), qPrintable(rig.sim().faults().join(u'\n')));
    // Records come in the order they were stored; a separate record for the card would make three.
    QCOMPARE(rig.records(), (QStringList{u"鲁A10003 28040 11020 17020"_s, u"鲁A10001 30000 12000 18000"_s}));
}

void LaneSimLaneTest::goesOnAfterARefusal()
{
    // Nobody answers a headless lane: once the refused truck has gone, the next one is served.
    LaneRig rig;
    QVERIFY(rig.start("set drive=0.8 open=0.3 close=0.3 patience=8 gap=0.3\n"
                      "truck plate=鲁X99999 weights=30000 misbehave=unknown stay=3\n"
                      "truck plate=鲁A10001 weights=30000\n",
                      {{u"鲁A10001"_s, QString(), 12000}}));
    const QList<Outcome> outcomes = rig.finish(60);
    QVERIFY2(!outcomes.isEmpty(), qPrintable(rig.account()));
    // The unknown truck gets a single refusal. The next truck is weighed once against its fixed
    // tare: 30000 minus 12000 gives 18000.
    QCOMPARE(outcomesOf(outcomes, u"鲁X99999"_s), QStringList{u"refused 未登记车辆"_s});
    QCOMPARE(outcomesOf(outcomes, u"鲁A10001"_s), QStringList{u"onepass 18000"_s});
    QCOMPARE(rig.records(), QStringList{u"鲁A10001 30000 12000 18000"_s});
}

// Each row gives the truck's scenario fields, a prefix of the refusal reason, lane settings as
// KEY=VALUE pairs for keyValues, and an indicator format, which is empty to keep the rig's own.
void LaneSimLaneTest::refusesMisbehavingTrucks_data()
{
    QTest::addColumn<QByteArray>("truck");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("laneKeys");
    QTest::addColumn<QString>("indicator");
    QTest::newRow("unknown plate") << QByteArray("plate=鲁X99999 weights=30000 misbehave=unknown stay=3")
                                   << u"未登记车辆"_s << QString() << QString();
    QTest::newRow("parks half off") << QByteArray("plate=鲁B20001 weights=30000 misbehave=half stay=6")
                                    << u"车辆未停到位"_s << u"上磅超时=3"_s << QString();
    QTest::newRow("leaves before the green light")
        << QByteArray("plate=鲁B20001 weights=30000 misbehave=early:0.3 stay=10") << u"车辆未称重即离开"_s
        << u"稳定时间=3"_s << QString();
    // The remote is pressed once the weight has settled (as the detectors see it), before the lane weighs.
    QTest::newRow("remote-control jump")
        << QByteArray("plate=鲁B20001 weights=30000 misbehave=jump:400@3.5 stay=13") << u"异常称重："_s
        << u"稳定时间=6;稳定超时=20"_s << QString();
    // The model a new folder selects reports no motion: the readings say when the truck stood still.
    QTest::newRow("remote-control jump on the default indicator")
        << QByteArray("plate=鲁B20001 weights=30000 misbehave=jump:900@3.5 stay=13") << u"异常称重："_s
        << u"稳定时间=6;稳定超时=20"_s << u"generic"_s;
}

// Every row must end in one refused outcome with no record ("-"), no stored weighing, no simulator
// fault and no log line of the exit barrier switching on.
void LaneSimLaneTest::refusesMisbehavingTrucks()
{
    QFETCH(QByteArray, truck);
    QFETCH(QString, reason);
    QFETCH(QString, laneKeys);
    QFETCH(QString, indicator);
    LaneRig rig;
    // Only rows that name a format override the rig's indicatorFormat.
    if (!indicator.isEmpty())
        rig.indicatorFormat = indicator;
    // Every row registers 鲁B20001 with no card and no fixed tare, so only the unknown plate is
    // missing from the register.
    QVERIFY(rig.start("set drive=0.8 open=0.3 close=0.3 patience=20\ntruck " + truck + "\n",
                      {{u"鲁B20001"_s, QString(), QVariant()}}, keyValues(laneKeys)));
    const QList<Outcome> outcomes = rig.finish(60);
    QVERIFY2(outcomes.size() == 1, qPrintable(rig.account()));
    QCOMPARE(outcomes[0].kind, u"refused"_s);
    QCOMPARE(outcomes[0].record, u"-"_s);
    QVERIFY2(outcomes[0].result.startsWith(reason), qPrintable(outcomes[0].result));
    QCOMPARE(rig.records(), QStringList());
    QVERIFY2(rig.sim().faults().isEmpty(), qPrintable(rig.account()));
    QVERIFY2(rig.sim().lines().filter(u"\tboard\texit barrier on"_s).isEmpty(), qPrintable(rig.account()));
}

QTEST_GUILESS_MAIN(LaneSimLaneTest)
#include "tst_lanesim_lane.moc"
