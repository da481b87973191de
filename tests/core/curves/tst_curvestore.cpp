// Curves and findings stored with the black box row, through the reader, on both engines.
#include "CurveShapes.h"
#include "FakeSerialLine.h"
#include "TestFolder.h"
#include "core/curves/Detectors.h"
#include "core/curves/RecordChecks.h"
#include "core/data/Dialect.h"
#include "core/data/Sql.h"
#include "core/indicator/IndicatorModel.h"
#include "core/weighing/IndicatorReader.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

/** A Toledo continuous frame in kilograms, no decimals, with its checksum and motion bit. */
QByteArray toledoFrame(int kg, bool motion)
{
    // Bits added to 0x30 mark a negative weight (0x02) and motion (0x08).
    const char b = char(0x30 | (kg < 0 ? 0x02 : 0) | (motion ? 0x08 : 0));
    QByteArray frame =
        QByteArray("\x02\x22") + b + ' ' + QByteArray::number(qAbs(kg)).rightJustified(6, '0') + "000000\r";
    int sum = 0;
    for (const char c : frame)
        sum += c;
    // The last byte makes the 7-bit sum of the whole frame zero: if the frame sums to 0x25 in its
    // low bits, the byte is 0x5B.
    return frame + char(-sum & 0x7F);
}

/** A reader on a Toledo indicator (it reports motion) whose frames arrive ten a second. */
struct Scale
{
    explicit Scale(TestFolder& t) : t(t), reader(t.ctx().makeSerialLine(), t.dm(), t.clock, t.ctx().login)
    {
        // The indicator model is saved before LoadIndicatorSettings runs, and the test stops if
        // the reader cannot start.
        IndicatorModels::save(t.dm(), *IndicatorModels::find(t.dm().Parameters(), u"托利多连续输出"_s));
        if (!reader.LoadIndicatorSettings() || !reader.OpenPort())
            qFatal("the reader did not start");
        line = FakeSerialLine::latest();
    }
    /** Sends a curve's readings at their pace; `atMs` is called before the reading at that time. */
    void play(const WeightCurve& curve, const std::function<void(qint32)>& atMs = {})
    {
        // Each reading sets the shared clock to the curve's start plus its ms and then calls atMs
        // before the frame goes out, so a callback at 14000 acts just before that reading.
        const QDateTime start = t.clock.current;
        for (const CurveReading& r : curve.readings) {
            t.clock.current = start.addMSecs(r.ms);
            if (atMs)
                atMs(r.ms);
            line->push(toledoFrame(r.kg, r.motion));
        }
        // A zero frame at rest 100 ms after the last reading ends the load.
        t.clock.current = t.clock.current.addMSecs(100);
        line->push(toledoFrame(0, false));
    }

    TestFolder& t;
    IndicatorReader reader;
    FakeSerialLine* line = nullptr;
};

/** The readings the black box counts as the load: those above its lower limit of 1000 kg. */
qsizetype aboveLimit(const WeightCurve& curve)
{
    // This gives the number of readings the stored curve and the recorded signal should hold.
    return std::count_if(curve.readings.begin(), curve.readings.end(),
                         [](const CurveReading& r) { return r.kg > 1000; });
}

} // namespace

class CurveStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsKeepTheirCurvesAndFindings();
    void aSavedWeighingMarksItsLoad();
    void recordChecksReadTheHistory();
};

void CurveStoreTest::loadsKeepTheirCurvesAndFindings()
{
    TestFolder t;
    Scale scale(t);
    QSignalSpy recorded(&scale.reader, &IndicatorReader::loadRecorded);
    const WeightCurve honest = curveOf(u"on 25000 20; hold 25000 10; on 1500 15"_s);
    const WeightCurve remote = curveOf(u"on 25000 20; hold 25000 5; hold 25400 5; on 1500 15"_s);
    scale.play(honest);
    scale.play(remote);

    QSqlQuery q = Sql::exec(t.dm().weightdatabase(),
                            u"SELECT 重量, 曲线, 异常, 异常说明, 记录编号 FROM 黑匣子数据 ORDER BY ID"_s);
    for (const WeightCurve* sent : {&honest, &remote}) {
        QVERIFY(q.next());
        const auto stored = CurveCodec::fromText(q.value(1).toString());
        QVERIFY(stored);
        QCOMPARE(stored->readings.size(), aboveLimit(*sent));
        QCOMPARE(stored->peakKg(), sent->peakKg());
        // The 重量 column holds the curve's peak.
        QCOMPARE(q.value(0).toDouble(), double(sent->peakKg()));
        QVERIFY(stored->motionReported);
        // Neither load was saved, so neither row names a record.
        QVERIFY(q.value(4).toString().isEmpty());
    }
    // After the loop the query sits on the remote load's row: flagged as a jump, with +400 kg in
    // its detail.
    QCOMPARE(q.value(2).toString(), u"jump"_s);
    QVERIFY(q.value(3).toString().contains(u"+400 kg"_s));
    // Only the flagged load writes a log entry.
    QCOMPARE(t.logActions(), QStringList{IndicatorReader::CheatLogAction});

    QCOMPARE(recorded.size(), 2);
    // The second emission's argument describes the remote load.
    const auto last = recorded[1][0].value<RecordedLoad>();
    QCOMPARE(last.readings, aboveLimit(remote));
    QCOMPARE(Detectors::flagText(last.findings), u"jump"_s);
    QCOMPARE(last.peak, 25400.0);
}

void CurveStoreTest::aSavedWeighingMarksItsLoad()
{
    TestFolder t;
    Scale scale(t);
    const WeightCurve load = curveOf(u"on 12000 10; hold 12000 8; on 1500 10"_s);
    const QList<Finding> tare{{Detectors::Tare, u"皮重偏低"_s}};
    // 14000 ms falls in the eight-second hold, which runs from 10000 ms to 17900 ms.
    scale.play(load, [&](qint32 ms) {
        if (ms == 14000) {
            scale.reader.markTaken(12000);
            // What F2 would refuse: nothing on a settled load.
            QVERIFY(scale.reader.judgeSave(12000).isEmpty());
            // Saving ties record 17 and the tare finding to the load being recorded.
            scale.reader.markSaved(u"17"_s, 12000, tare);
        }
    });
    QCOMPARE(t.joined(u"SELECT 记录编号 FROM 黑匣子数据"_s, u","_s), u"17"_s);
    QCOMPARE(t.joined(u"SELECT 异常 FROM 黑匣子数据"_s, u","_s), u"tare"_s);
    const auto stored = CurveCodec::fromText(t.joined(u"SELECT 曲线 FROM 黑匣子数据"_s, u","_s));
    QVERIFY(stored);
    // Both the taken mark and the saved mark are kept in the stored curve.
    QCOMPARE(stored->marks.size(), 2);
    QCOMPARE(stored->mark(CurveMark::Kind::Saved)->kg, 12000);

    // The next load carries nothing of this record.
    scale.play(load);
    // The second row's flags are empty, which is why the joined text ends in "|".
    QCOMPARE(t.joined(u"SELECT 异常 FROM 黑匣子数据 ORDER BY ID"_s, u"|"_s), u"tare|"_s);
}

void CurveStoreTest::recordChecksReadTheHistory()
{
    TestFolder t;
    const QDateTime day(QDate(2026, 3, 2), QTime(8, 0));
    const auto add = [&](const QString& plate, double tare, int minutes) {
        // Each new record's tare time lies two hours after the one before, counted from the rows
        // already in weight.
        const QDateTime tareAt = day.addSecs(t.count(u"weight"_s) * 7200);
        Sql::exec(
            t.dm().weightdatabase(),
            u"INSERT INTO weight (车号, 品名, 毛重, 皮重, 皮重时间, 毛重时间) VALUES (?, '煤', 40000, ?, ?, ?)"_s,
            {plate, tare, Dialect::dateTimeText(tareAt),
             Dialect::dateTimeText(tareAt.addSecs(minutes * 60))});
        // The new record's 编号 comes back as text.
        return t.joined(u"SELECT MAX(编号) FROM weight"_s, u""_s);
    };
    for (const double tare : {10000.0, 10100.0, 9900.0, 10050.0})
        add(u"苏A1"_s, tare, 60);
    add(u"苏B2"_s, 12000, 55);
    const CheatSettings s;
    QVERIFY(RecordChecks::check(t.dm(), add(u"苏A1"_s, 10020, 65), s).isEmpty());
    // A tare of 9000 kg against a history around 10000, weighed in 5 minutes where 55 to 65 is
    // usual, raises both checks.
    QCOMPARE(Detectors::flagText(RecordChecks::check(t.dm(), add(u"苏A1"_s, 9000, 5), s)), u"tare,fast"_s);
    // A pending record (one weighing) is not judged yet.
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO weight (车号, 皮重) VALUES ('苏A1', 5000)"_s);
    const QString pending = t.joined(u"SELECT MAX(编号) FROM weight"_s, u""_s);
    // A record with only a tare is not judged, so nothing is found.
    QVERIFY(RecordChecks::check(t.dm(), pending, s).isEmpty());
}

QTEST_GUILESS_MAIN(CurveStoreTest)
#include "tst_curvestore.moc"
