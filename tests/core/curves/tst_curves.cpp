// The weight curve's stored form and the cheat detectors, on synthetic curves.
#include "CurveShapes.h"
#include "core/curves/CurveDecimation.h"
#include "core/curves/CurveRecorder.h"
#include "core/curves/Detectors.h"
#include "core/data/IniFile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class CurvesTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codecRoundTrips();
    void codecRefusesDamage_data();
    void codecRefusesDamage();
    void twoMinuteLoadTakesAFewKilobytes();
    void recorderFollowsTheLimit();
    void curveDetectors_data();
    void curveDetectors();
    void divisionFromTheReadings_data();
    void divisionFromTheReadings();
    void tareAgainstHistory_data();
    void tareAgainstHistory();
    void fastTurnaround_data();
    void fastTurnaround();
    void thinningKeepsEverySpike();
    void thresholdsOutOfRangeKeepTheirDefaults();
};

void CurvesTest::codecRoundTrips()
{
    WeightCurve curve = curveOf(u"on 25000 5; hold 25000 3; F1 25000; off 75; F2 24925; on 1200 4"_s);
    // Falling weights, motion on falling readings, long gaps and large weights all survive.
    curve.readings.append({curve.readings.last().ms + 3'600'000, 2'000'000'000, true});
    curve.readings.append({curve.readings.last().ms + 1, -2'000'000'000, false});
    // fromText gives nothing on failure, so the first check guards the dereferences below.
    const auto back = CurveCodec::fromText(CurveCodec::toText(curve));
    QVERIFY(back);
    QCOMPARE(back->start, curve.start);
    QCOMPARE(back->readings, curve.readings);
    QCOMPARE(back->marks, curve.marks);
    QVERIFY(back->motionReported);
}

void CurvesTest::codecRefusesDamage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A valid encoding of a small curve; each row below damages a copy of it in one way.
    const QByteArray good = CurveCodec::encode(curveOf(u"hold 3000 1; F2 3000"_s));
    QTest::newRow("empty") << QByteArray();
    // Only the first byte is replaced.
    QTest::newRow("another format") << QByteArray(good).replace(0, 1, "\x07");
    // The last two bytes are dropped.
    QTest::newRow("cut short") << good.first(good.size() - 2);
    QTest::newRow("trailing bytes") << good + "\x01";
    QTest::newRow("a count beyond the bytes") << QByteArray("\x01\x01\x00\xff\xff\x03", 6);
    // The byte four from the end is overwritten with a value no mark kind uses.
    QTest::newRow("an unknown mark") << QByteArray(good).replace(good.size() - 4, 1, "\x09");
}

void CurvesTest::codecRefusesDamage()
{
    QFETCH(QByteArray, bytes);
    // Damage must be refused both on raw bytes and on their base64 text, and text that is not
    // base64 must be refused as well.
    QVERIFY(!CurveCodec::decode(bytes));
    QVERIFY(!CurveCodec::fromText(QString::fromLatin1(bytes.toBase64())));
    QVERIFY(!CurveCodec::fromText(u"not base64 at all!"_s));
}

void CurvesTest::twoMinuteLoadTakesAFewKilobytes()
{
    const WeightCurve curve = curveOf(u"on 30000 30; swing 300 5; hold 30000 60; on 1500 25"_s);
    // 300 + 50 + 600 + 250 readings at ten a second make the two minutes.
    QCOMPARE(curve.readings.size(), 1200);
    const qsizetype stored = CurveCodec::toText(curve).size();
    // The stored text must stay under 4096 characters; on failure the message shows the real size.
    QVERIFY2(stored < 4096, qPrintable(QString::number(stored)));
}

void CurvesTest::recorderFollowsTheLimit()
{
    CurveRecorder recorder;
    recorder.setMotionReported(true);
    const QDateTime t0(QDate(2026, 3, 2), QTime(9, 0));
    // The third argument becomes the reading's motion flag; a curve covers only the calls whose
    // fourth argument is true, so this first call starts nothing.
    QVERIFY(!recorder.add(t0, 500, false, false));
    // A mark made while nothing is recording is dropped.
    recorder.mark(CurveMark::Kind::Saved, t0, 500); // no load: no mark anywhere
    QVERIFY(!recorder.add(t0.addMSecs(100), 2000, true, true));
    // Mark times are relative to the curve's start, so 150 ms after t0 is stored as 50.
    recorder.mark(CurveMark::Kind::Taken, t0.addMSecs(150), 2000);
    // A clock set back does not make time run backwards within the load.
    QVERIFY(!recorder.add(t0.addMSecs(50), 2100, false, true));
    // A call with the fourth argument false ends the load and returns its curve, and this call's
    // 800 kg reading is not part of it.
    const auto curve = recorder.add(t0.addMSecs(300), 800, false, false);
    QVERIFY(curve);
    QCOMPARE(curve->start, t0.addMSecs(100));
    QCOMPARE(curve->readings, (QList<CurveReading>{{0, 2000, true}, {0, 2100, false}}));
    QCOMPARE(curve->marks, (QList<CurveMark>{{CurveMark::Kind::Taken, 50, 2000}}));
    QVERIFY(!recorder.recording());
}

void CurvesTest::curveDetectors_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("switchedOff");
    QTest::addColumn<QString>("flags");        // on an indicator that reports motion
    QTest::addColumn<QString>("genericFlags"); // on one that does not

    // Generic flags default to the motion-reporting ones, and off names the one detector to switch
    // off for the row.
    const auto row = [](const char* name, const QString& shape, const QString& flags,
                        const QString& generic = u"same"_s, const QString& off = QString()) {
        QTest::newRow(name) << shape << off << flags << (generic == u"same"_s ? flags : generic);
    };
    // Honest loads.
    row("drives on, settles, drives off", u"on 25000 20; hold 25000 10; on 1500 15"_s, u""_s);
    row("drives on slowly, swings, settles", u"on 25000 60; swing 300 4; hold 25000 5; on 1500 20"_s, u""_s);
    row("weighed and saved at rest",
        u"on 25000 20; hold 25000 3; F1 25000; hold 25000 2; F2 25000; hold 25000 4; on 1500 15"_s, u""_s);
    row("only crossed the scale", u"on 20000 4; on 1500 3"_s, u""_s);
    row("wind of one division", u"on 25000 20; wind 20 20; F2 25020; wind 20 5; on 1500 15"_s, u""_s);
    // The brief swing between two holds at the same weight is not a second load.
    row("a double stop", u"on 25000 20; hold 25000 3; swing 200 2; hold 25000 5; on 1500 15"_s, u""_s,
        u"same"_s);
    row("axles come on before the truck stands still",
        u"on 9000 10; hold 9000 1; on 25000 5; hold 25000 5; on 1500 15"_s, u""_s);
    // The drop to 9000 kg without motion comes after F2, so it is not judged as a jump.
    row("what happens after F2 is the truck leaving",
        u"on 15000 20; hold 15000 5; F2 15000; hold 9000 5; on 1500 15"_s, u""_s);
    // Remote control: a change at once, without motion, after the truck stood still.
    row("a step at rest after settling", u"on 25000 20; hold 25000 5; hold 25400 5; on 1500 15"_s, u"jump"_s);
    row("pressed two seconds after the truck stopped", u"on 25000 20; hold 25000 2; hold 25900 5"_s,
        u"jump"_s);
    row("down and back up", u"on 25000 20; hold 25000 5; hold 24200 4; hold 25000 4"_s, u"jump"_s);
    row("down until the truck leaves", u"on 25000 20; hold 25000 5; hold 24450 6; on 1500 15"_s, u"jump"_s);
    // The same shape as a flagged jump gives nothing once that detector is off.
    row("jump switched off", u"on 25000 20; hold 25000 5; hold 25400 5"_s, u""_s, u"same"_s, u"jump"_s);
    // The settled weight changing in any other way.
    row("a step of three divisions", u"on 25000 20; hold 25000 5; hold 25060 5"_s, u"offplateau"_s);
    row("a slow creep after settling", u"on 25000 20; hold 25000 5; creep 25400 8; hold 25400 5"_s,
        u"offplateau"_s);
    // The weight creeps 400 kg over twelve seconds and F2 saves before it settles.
    row("a slow remote ramp saved before it ends", u"on 25000 20; hold 25000 5; creep 24600 12; F2 24600"_s,
        u"offplateau"_s);
    row("a second vehicle's wheel", u"on 25000 20; hold 25000 5; on 27500 3; hold 27500 5; on 1500 15"_s,
        u"offplateau"_s);
    row("a driver steps off and back on",
        u"on 15000 20; hold 15000 5; off 75; hold 14925 5; off -75; hold 15000 5"_s, u"offplateau"_s);
    row("a driver steps off for the weighing", u"on 15000 20; hold 15000 5; off 75; hold 14925 5; F2 14925"_s,
        u"offplateau"_s);
    // F2 saves 24900 kg while the settled weight is 25000 kg.
    row("saved off the settled weight", u"on 25000 20; hold 25000 5; F2 24900; hold 25000 5"_s,
        u"offplateau"_s);
    row("offplateau switched off", u"on 25000 20; hold 25000 5; F2 24900; hold 25000 5"_s, u""_s, u"same"_s,
        u"offplateau"_s);
    // Never settling.
    row("creeps from the start: parked partly off", u"on 25000 20; creep 26500 20; on 1500 15"_s,
        u"unstable"_s);
    row("the scale keeps moving", u"on 25000 20; swing 200 30; on 1500 15"_s, u"unstable"_s);
    // The load is saved after six seconds, all of them in motion.
    row("saved while still moving", u"on 25000 3; swing 200 3; F2 25100"_s, u"unstable"_s);
    row("unstable switched off", u"on 25000 20; swing 200 30"_s, u""_s, u"same"_s, u"unstable"_s);
}

void CurvesTest::curveDetectors()
{
    QFETCH(QString, shape);
    QFETCH(QString, switchedOff);
    QFETCH(QString, flags);
    QFETCH(QString, genericFlags);
    CheatSettings s;
    // Every detector stays on except the one the row names.
    s.jumpOn = switchedOff != Detectors::Jump;
    s.unstableOn = switchedOff != Detectors::Unstable;
    s.offPlateauOn = switchedOff != Detectors::OffPlateau;
    // Every shape runs twice: once with motion in the readings and once with every motion flag
    // cleared by curveOf.
    for (const bool motionReported : {true, false}) {
        const WeightCurve curve = curveOf(shape, motionReported);
        // The curves move in 20 kg divisions, so the stable range is 2 × 20 = 40 kg in both runs.
        QCOMPARE(Detectors::thresholds(curve, s).stableRangeKg, 40);
        const QList<Finding> found = Detectors::onCurve(curve, s);
        // On failure the message shows which run failed and the details of what was found.
        QVERIFY2(Detectors::flagText(found) == (motionReported ? flags : genericFlags),
                 qPrintable(u"%1: %2"_s.arg(motionReported ? u"motion flag"_s : u"no motion flag"_s,
                                            Detectors::detailText(found))));
        for (const Finding& f : found)
            QVERIFY(!f.detail.isEmpty());
    }
}

void CurvesTest::divisionFromTheReadings_data()
{
    QTest::addColumn<QList<qint32>>("weights");
    QTest::addColumn<qint32>("division");
    QTest::newRow("wind of one division")
        << QList<qint32>{3000, 3020, 3000, 2980, 3000, 3020, 3000, 2980} << 20;
    // 3007 fits no step of the others, so the division comes out as 50 from the other changes.
    QTest::newRow("a garbled reading does not count")
        << QList<qint32>{3000, 3050, 3000, 3050, 3000, 3050, 3007, 3050} << 50;
    QTest::newRow("steps of 60 kg read as 20") << QList<qint32>{0, 60, 120, 180, 240} << 20;
    // No change gives division 0, which gives a stable range of max(10, 0) = 10 kg.
    QTest::newRow("no change, no division") << QList<qint32>{3000, 3000, 3000} << 0;
    // A 1 kg division also gives max(10, 2) = 10 kg.
    QTest::newRow("kilogram steps") << QList<qint32>{3001, 3002, 3003, 3004, 3005} << 1;
}

void CurvesTest::divisionFromTheReadings()
{
    QFETCH(QList<qint32>, weights);
    QFETCH(qint32, division);
    WeightCurve curve;
    for (const qint32 kg : weights)
        curve.readings.append({qint32(curve.readings.size() * 100), kg, false});
    QCOMPARE(Detectors::divisionOf(curve), division);
    CheatSettings s;
    // For example, a 20 kg division gives 40 kg and a 50 kg division gives 100 kg.
    QCOMPARE(Detectors::thresholds(curve, s).stableRangeKg, std::max(10, 2 * division));
    // A division a site sets stands, whatever the readings show.
    s.divisionKg = 50;
    // A division of 50 set in the settings gives stable and off-plateau limits of 2 × 50 = 100 kg.
    QCOMPARE(Detectors::thresholds(curve, s).stableRangeKg, 100);
    QCOMPARE(Detectors::thresholds(curve, s).offPlateauKg, 100);
}

void CurvesTest::tareAgainstHistory_data()
{
    QTest::addColumn<double>("tare");
    QTest::addColumn<QList<double>>("history");
    QTest::addColumn<bool>("flagged");
    // Sorted, the history is 9900, 10000, 10050, 10100, 30000, so the median is 10050 and the
    // 30000 kg tare does not pull it.
    const QList<double> usual{10000, 10100, 9900, 10050, 30000};
    QTest::newRow("within the share") << 10400.0 << usual << false;
    // 9000 kg is 10.4% under the median and 11000 kg 9.5% over it, while 10400 kg is only 3.5%
    // over.
    QTest::newRow("water drained") << 9000.0 << usual << true;
    QTest::newRow("heavier than ever") << 11000.0 << usual << true;
    QTest::newRow("one odd tare does not move the median") << 10020.0 << usual << false;
    // With only two earlier tares even 5000 kg is not judged.
    QTest::newRow("too little history") << 5000.0 << QList<double>{10000, 10000} << false;
}

void CurvesTest::tareAgainstHistory()
{
    QFETCH(double, tare);
    QFETCH(QList<double>, history);
    QFETCH(bool, flagged);
    const QList<Finding> found = Detectors::tare(tare, history, CheatSettings{});
    QCOMPARE(!found.isEmpty(), flagged);
    CheatSettings off;
    // With the tare check off, nothing is found for any row.
    off.tareOn = false;
    QVERIFY(Detectors::tare(tare, history, off).isEmpty());
}

void CurvesTest::fastTurnaround_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QList<qint64>>("usual");
    QTest::addColumn<bool>("flagged");
    // The usual turnarounds have a median of 3600 s: 300 s is 8.3% of it and is flagged, while
    // 1100 s is 30.6% and is not.
    const QList<qint64> hour{3600, 3000, 4200, 3900, 3300};
    QTest::newRow("an ordinary turnaround") << qint64(2400) << hour << false;
    QTest::newRow("back in five minutes") << qint64(300) << hour << true;
    QTest::newRow("just above the share") << qint64(1100) << hour << false;
    // Two earlier turnarounds are too few to judge even 60 s.
    QTest::newRow("too little history") << qint64(60) << QList<qint64>{3600, 3600} << false;
}

void CurvesTest::fastTurnaround()
{
    QFETCH(qint64, seconds);
    QFETCH(QList<qint64>, usual);
    QFETCH(bool, flagged);
    QCOMPARE(!Detectors::fast(seconds, usual, CheatSettings{}).isEmpty(), flagged);
}

void CurvesTest::thinningKeepsEverySpike()
{
    // Five minutes at ten a second, with a one-reading spike up and one down in the plateau.
    WeightCurve curve = curveOf(u"on 30000 30; hold 30000 240; on 1500 30"_s);
    curve.readings[1200].kg = 30900;
    curve.readings[2100].kg = 29200;
    // Thinning the whole curve into 300 columns must give at most 2 × 300 + 2 points.
    const QList<QPointF> thin = CurveDecimation::points(curve, 0, curve.readings.size() - 1, 300);
    QVERIFY(thin.size() <= 2 * 300 + 2);
    // Points run in seconds from the curve's start, from the first reading to the last.
    QCOMPARE(thin.first(), QPointF(0, curve.readings.first().kg));
    QCOMPARE(thin.last(), QPointF(curve.readings.last().ms / 1000.0, curve.readings.last().kg));
    QVERIFY(thin.contains(QPointF(120.0, 30900)));
    QVERIFY(thin.contains(QPointF(210.0, 29200)));
    QVERIFY(std::is_sorted(thin.begin(), thin.end(),
                           [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));
    // A stretch that fits its columns comes back whole.
    QCOMPARE(CurveDecimation::points(curve, 1000, 1099, 300).size(), 100);
}

void CurvesTest::thresholdsOutOfRangeKeepTheirDefaults()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(u"Option.ini"_s));
    // A negative jump weight, a non-number, a tare count of 1 and 95 percent are each refused,
    // while 0.5 seconds is accepted.
    for (const auto& [key, value] : {std::pair{u"跳变重量"_s, u"-5"_s},
                                     {u"跳变时间"_s, u"0.5"_s},
                                     {u"稳定范围"_s, u"abc"_s},
                                     {u"皮重次数"_s, u"1"_s},
                                     {u"快速比例"_s, u"95"_s}})
        ini.writeString(u"防作弊"_s, key, value);
    const CheatSettings read = CheatSettings::read(ini);
    const CheatSettings defaults;
    QCOMPARE(read.jumpKg, defaults.jumpKg);
    QCOMPARE(read.jumpSeconds, 0.5);
    QCOMPARE(read.stableRangeKg, defaults.stableRangeKg);
    QCOMPARE(read.tareCount, defaults.tareCount);
    QCOMPARE(read.fastPercent, defaults.fastPercent);

    // An old file's keys still read; a jump within the stable range is refused.
    ini.writeString(u"防作弊"_s, u"偏离上限"_s, u"500"_s);
    // Even with the older key 偏离上限 written, stableSeconds keeps its default.
    QCOMPARE(CheatSettings::read(ini).stableSeconds, defaults.stableSeconds);
    CheatSettings reversed;
    // A stable range as large as the jump size is refused while the jump check is on, and the
    // default settings raise no problem.
    reversed.stableRangeKg = reversed.jumpKg;
    QCOMPARE(reversed.problem(), CheatSettings::StepOrderMessage);
    reversed.jumpOn = false;
    QVERIFY(reversed.problem().isEmpty());
    QVERIFY(CheatSettings().problem().isEmpty());
}

QTEST_GUILESS_MAIN(CurvesTest)
#include "tst_curves.moc"
