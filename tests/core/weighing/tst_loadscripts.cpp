// Load scripts, honest and cheating, played through the indicator simulator's load profile into the
// station's reader: the real decoders, curve, detectors and black box, on the indicator a new folder
// reads (no motion flag) and on one that reports motion.
#include "FakeSerialLine.h"
#include "FrameFormat.h"
#include "LoadScript.h"
#include "TestFolder.h"
#include "core/curves/Detectors.h"
#include "core/data/IniFile.h"
#include "core/indicator/ModelFile.h"
#include "core/weighing/IndicatorReader.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class LoadScriptsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loads_data();
    void loads();
    void divisionSetBySite();
};

struct Indicator
{
    /** The folder's model; empty for the one a new folder selects. */
    QString model;
    FrameFormat format = FrameFormat::Stx;
    const char* name = "";
};
Q_DECLARE_METATYPE(Indicator)

namespace {

const Indicator Generic{{}, FrameFormat::Stx, "no motion flag"};
const Indicator Toledo{u"托利多连续输出"_s, FrameFormat::ToledoContinuous, "motion flag"};

struct Played
{
    QList<RecordedLoad> loads;
    QStringList rows;
};

/**
 * Plays the script at `framesPerSecond` on the folder's clock, in `division` kg, until it ends, then the
 * empty scale for a while; the loads the black box recorded.
 */
Played play(TestFolder& t, const Indicator& indicator, const QString& script, int framesPerSecond = 50,
            int division = 20)
{
    if (!indicator.model.isEmpty())
        IndicatorModels::save(t.dm(), *IndicatorModels::find(t.dm().Parameters(), indicator.model));
    IndicatorReader reader(t.ctx().makeSerialLine(), t.dm(), t.clock, t.ctx().login);
    if (!reader.LoadIndicatorSettings() || !reader.OpenPort())
        qFatal("the reader did not start");
    FakeSerialLine* line = FakeSerialLine::latest();
    Played played;
    QObject::connect(&reader, &IndicatorReader::loadRecorded,
                     [&](const RecordedLoad& load) { played.loads.append(load); });

    LoadProfile profile(division, 7);
    for (const QString& text : script.split(u';'))
        if (const auto command = parseLoadCommand(text))
            profile.append(*command, 0);
    profile.append({LoadCommand::Kind::Weight, 0, 3}, 0);
    profile.append({LoadCommand::Kind::End, 0, 0}, 0);
    const int stepMs = 1000 / framesPerSecond;
    for (int ms = 0; ms < 600'000; ms += stepMs) {
        const LoadState state = profile.stateAt(ms / 1000.0);
        if (profile.ended())
            break;
        t.clock.current = t.clock.current.addMSecs(stepMs);
        line->push(makeFrame(indicator.format, state));
    }
    played.rows = t.joined(u"SELECT 异常 FROM 黑匣子数据 ORDER BY ID"_s, u"|"_s).split(u'|');
    return played;
}

} // namespace

void LoadScriptsTest::loads_data()
{
    QTest::addColumn<Indicator>("indicator");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("framesPerSecond");

    const auto row = [](const char* name, const QString& script, const QString& flags,
                        const QString& generic = u"same"_s, int framesPerSecond = 50) {
        for (const Indicator& indicator : {Generic, Toledo})
            QTest::addRow("%s, %s", name, indicator.name)
                << indicator << script
                << (indicator.format == FrameFormat::Stx && generic != u"same"_s ? generic : flags)
                << framesPerSecond;
    };
    // Honest loads of every size, as trucks come.
    row("empty 3 t truck, driven on slowly", u"drive 3000 20; weight 3000 8; drive 0 12"_s, u""_s);
    row("60 t truck axle by axle", u"drive 60000 14; weight 60000 6; drive 0 14"_s, u""_s);
    row("49 t truck leaves, the platform swings back over the limit",
        u"drive 49000 10; weight 49000 6; drive 0 10"_s, u""_s);
    row("55 t truck leaves fast", u"drive 55000 10; weight 55000 6; drive 0 6"_s, u""_s);
    row("wind of one division without motion",
        u"drive 30000 10; weight 30000 0.3; weight 30020 0.4; weight 30000 0.3; weight 29980 0.4;"
        " weight 30000 0.3; weight 30020 0.4; weight 30000 0.3; weight 29980 0.4; weight 30000 0.3;"
        " weight 30020 0.4; weight 30000 0.3; weight 29980 0.4; weight 30000 0.3; drive 0 10"_s,
        u""_s);
    row("a bounce after stopping", u"drive 25000 10; moving 2 300; weight 25000 5; drive 0 10"_s, u""_s);
    row("axles held a second each",
        u"weight 1500 1; weight 8000 1; weight 20000 1; weight 30000 6; drive 0 10"_s, u""_s);
    row("a double stop", u"drive 25000 8; weight 25000 2; drive 25000 4; weight 25000 5; drive 0 10"_s,
        u""_s);
    row("ten readings a second", u"drive 20000 10; weight 20000 6; drive 0 10"_s, u""_s, u"same"_s, 10);
    // Remote control: steps at once, no motion.
    row("remote +900 kg after settling", u"drive 30000 10; weight 30000 4; remote 900 5; drive 0 10"_s,
        u"jump"_s);
    row("remote -550 kg", u"drive 30000 10; weight 30000 4; remote -550 5; drive 0 10"_s, u"jump"_s);
    row("remote -800 kg until the truck leaves",
        u"drive 18000 10; weight 18000 5; remote -800 8; drive 0 8"_s, u"jump"_s);
    row("remote pressed 2 s after the truck stopped",
        u"drive 30000 10; weight 30000 2; remote 900 5; drive 0 10"_s, u"jump"_s);
    row("remote down and back up",
        u"drive 30000 10; weight 30000 4; remote -600 4; remote 600 4; drive 0 10"_s, u"jump"_s);
    row("remote at ten readings a second", u"drive 30000 10; weight 30000 4; remote 900 5; drive 0 10"_s,
        u"jump"_s, u"same"_s, 10);
    // The settled weight changing slowly or in motion.
    row("a slow creep after settling",
        u"drive 30000 10; weight 30000 4; creep 30400 10; weight 30400 4; drive 0 10"_s, u"offplateau"_s);
    row("a slow remote ramp down",
        u"drive 30000 10; weight 30000 4; creep 29300 20; weight 29300 4; drive 0 10"_s, u"offplateau"_s);
    row("a second vehicle's wheel",
        u"drive 30000 10; weight 30000 4; drive 32500 4; weight 32500 4; drive 0 10"_s, u"offplateau"_s);
    row("the driver steps off", u"drive 15000 10; weight 15000 4; stepoff 75 5; drive 0 10"_s,
        u"offplateau"_s);
    // Never settled long enough to be weighed.
    row("the platform kept moving", u"drive 30000 10; moving 20; drive 0 10"_s, u"unstable"_s);
    row("a small truck's platform kept moving after it had settled",
        u"drive 3000 10; moving 20; drive 0 10"_s, u"unstable"_s);
}

void LoadScriptsTest::loads()
{
    QFETCH(Indicator, indicator);
    QFETCH(QString, script);
    QFETCH(QString, flags);
    QFETCH(int, framesPerSecond);
    TestFolder t;
    const Played played = play(t, indicator, script, framesPerSecond);
    // One truck, one load: the platform swinging back over the limit is none.
    QCOMPARE(played.loads.size(), 1);
    const RecordedLoad& load = played.loads.first();
    QVERIFY2(Detectors::flagText(load.findings) == flags, qPrintable(Detectors::detailText(load.findings)));
    QCOMPARE(played.rows, QStringList{flags});
}

void LoadScriptsTest::divisionSetBySite()
{
    // A 50 kg indicator whose wind swings a division either way: read from its readings, or set, the
    // stable range is two divisions; a stable range set below it does not make the wind a finding.
    const QString wind =
        u"drive 30000 10; weight 30000 0.3; weight 30050 0.4; weight 30000 0.3; weight 29950 0.4;"
        " weight 30000 0.3; weight 30050 0.4; weight 30000 0.3; weight 29950 0.4; weight 30000 2;"
        " drive 0 10"_s;
    for (const double division : {0.0, 50.0}) {
        TestFolder t;
        IniFile ini(t.dm().iniPath());
        ini.writeString(u"防作弊"_s, u"稳定范围"_s, u"10"_s);
        ini.writeString(u"防作弊"_s, u"分度值"_s, QString::number(division));
        const Played played = play(t, Generic, wind, 50, 50);
        QCOMPARE(played.loads.size(), 1);
        QVERIFY2(played.loads.first().findings.isEmpty(),
                 qPrintable(Detectors::detailText(played.loads.first().findings)));
    }
}

QTEST_GUILESS_MAIN(LoadScriptsTest)
#include "tst_loadscripts.moc"
