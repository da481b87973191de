#include "IndicatorTest.h"

#include "FakeSerialLine.h"
#include "Frames.h"
#include "TestFolder.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/platform/Prompter.h"
#include "core/weighing/IndicatorReader.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

/** The reader's problems reach the folder's prompter, as the station shows them. */
void reportTo(IndicatorReader& reader, TestFolder& t)
{
    QObject::connect(&reader, &IndicatorReader::problem,
                     [&t](IndicatorReader::Problem kind, const QString& text) {
                         Prompter& prompter = t.prompter;
                         if (kind == IndicatorReader::Problem::NoModel)
                             prompter.warning(text, IndicatorReader::NoModelTitle);
                         else
                             prompter.error(text);
                     });
}

/** A reader on the folder's selected model with its (fake) port open. */
struct Station
{
    explicit Station(TestFolder& t)
        : reader(t.ctx().makeSerialLine(), t.dm(), t.clock, t.ctx().login), clock(t.clock)
    {
        reportTo(reader, t);
        if (!reader.LoadIndicatorSettings() || !reader.OpenPort())
            qFatal("the reader did not start");
        line = FakeSerialLine::latest();
    }

    /** A steady reading: three chunks of it fill the reader's window, so the live weight shows it. */
    void steady(int weight)
    {
        for (int i = 0; i < 3; ++i)
            line->push(stxFrame(weight));
    }
    /** The weight stands for three seconds, a frame every 100 ms: long enough to be a load. */
    void hold(int weight, int frames = 30, int everyMs = 100)
    {
        for (int i = 0; i < frames; ++i) {
            clock.current = clock.current.addMSecs(everyMs);
            line->push(stxFrame(weight));
        }
    }
    /** Chunks without a whole frame, until the window holds nothing but them. */
    void unreadable()
    {
        for (int i = 0; i < 3; ++i)
            line->push("\x02+00");
    }

    IndicatorReader reader;
    FakeClock& clock;
    FakeSerialLine* line = nullptr;
};

QStringList blackBoxRows(TestFolder& t)
{
    QStringList rows;
    QSqlQuery q =
        Sql::exec(t.dm().weightdatabase(), u"SELECT 重量, 操作人, 时间 FROM 黑匣子数据 ORDER BY ID"_s);
    while (q.next()) {
        if (q.value(2).isNull())
            rows.append(u"no time"_s);
        else
            rows.append(QString::number(q.value(0).toDouble(), 'f', 2) + u'/' + q.value(1).toString());
    }
    return rows;
}

} // namespace

void IndicatorTest::readerOpensSelectedModel()
{
    TestFolder t;
    const QString port = Sql::scalar(t.dm().Parameters(), u"SELECT Commname FROM Com_parameter"_s).toString();
    IndicatorReader reader(t.ctx().makeSerialLine(), t.dm(), t.clock, t.ctx().login);
    reportTo(reader, t);
    QVERIFY(reader.LoadIndicatorSettings());
    QVERIFY(reader.OpenPort());
    const LineSettings& s = FakeSerialLine::latest()->settings;
    QCOMPARE(s.portName, port);
    QCOMPARE(s.baudRate, 9600);
    QCOMPARE(s.readIntervalTimeout, 18);
    QCOMPARE(s.parity, LineSettings::Parity::None);
    QCOMPARE(s.dataBits, 8);
    QCOMPARE(s.stopBits, LineSettings::StopBits::One);
    QCOMPARE(reader.unitLabel(), u"kg"_s);
    QCOMPARE(reader.lowerLimit(), 1000.0);

    // A port that cannot be opened: the component's text in the error box, no live weight.
    reader.ClosePort();
    FakeSerialLine::openError = SerialLine::CannotOpenText;
    const bool opened = reader.OpenPort();
    FakeSerialLine::openError.clear();
    QVERIFY(!opened);
    QCOMPARE(t.prompter.textsOf(u"error"_s), QStringList{SerialLine::CannotOpenText});
}

void IndicatorTest::blackBox_data()
{
    // Kilograms held for three seconds, or "x": chunks without a frame, or "KG/N/MS": N frames MS apart.
    // The frame rule shows the first frame of its three-chunk window: a weight shows two frames late.
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QList<int>>("rowsAfter");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("a load passes: its peak, when it has left")
        << QStringList{u"1500"_s, u"5000"_s, u"4000"_s, u"200"_s} << QList<int>{0, 0, 0, 1}
        << QStringList{u"5000.00/admin"_s};
    QTest::newRow("the limit itself ends a load")
        << QStringList{u"1500"_s, u"1000"_s} << QList<int>{0, 1} << QStringList{u"1500.00/admin"_s};
    QTest::newRow("unreadable chunks neither raise nor end a load")
        << QStringList{u"1500"_s, u"x"_s, u"5000"_s, u"x"_s, u"200"_s} << QList<int>{0, 0, 0, 0, 1}
        << QStringList{u"5000.00/admin"_s};
    QTest::newRow("negative weights never start a load")
        << QStringList{u"-3000"_s, u"-5000"_s, u"0"_s} << QList<int>{0, 0, 0} << QStringList{};
    QTest::newRow("never above the limit")
        << QStringList{u"800"_s, u"1000"_s, u"900"_s} << QList<int>{0, 0, 0} << QStringList{};
    QTest::newRow("two loads") << QStringList{u"1500"_s, u"200"_s, u"2500"_s, u"100"_s}
                               << QList<int>{0, 1, 1, 2}
                               << QStringList{u"1500.00/admin"_s, u"2500.00/admin"_s};
    // A load stays on the scale for a while: the platform swinging back over the limit is none.
    QTest::newRow("a second over the limit is no load")
        << QStringList{u"1500/10/100"_s, u"200"_s} << QList<int>{0, 0} << QStringList{};
    QTest::newRow("a few readings far apart are no load")
        << QStringList{u"0/3/100"_s, u"1500/3/1000"_s, u"200/2/1000"_s, u"200"_s} << QList<int>{0, 0, 0, 0}
        << QStringList{};
    QTest::newRow("five readings over two seconds are a load")
        << QStringList{u"0/3/100"_s, u"1500/5/500"_s, u"200/2/500"_s, u"200"_s} << QList<int>{0, 0, 0, 1}
        << QStringList{u"1500.00/admin"_s};
    QTest::newRow("a swing after a load is none of its own")
        << QStringList{u"5000"_s, u"200"_s, u"1200/8/100"_s, u"0"_s} << QList<int>{0, 1, 1, 1}
        << QStringList{u"5000.00/admin"_s};
}

void IndicatorTest::blackBox()
{
    QFETCH(QStringList, readings);
    QFETCH(QList<int>, rowsAfter);
    QFETCH(QStringList, rows);

    TestFolder t;
    // Steps from one held weight to another are what the cheat detectors are for; not here.
    IniFile ini(t.dm().iniPath());
    for (const QString& detector : {u"跳变检测"_s, u"不稳检测"_s, u"偏离检测"_s})
        ini.writeBool(u"防作弊"_s, detector, false);
    Station s(t);
    QSignalSpy loads(&s.reader, &IndicatorReader::loadLeft);
    for (qsizetype i = 0; i < readings.size(); ++i) {
        const QStringList held = readings[i].split(u'/');
        if (readings[i] == u"x"_s)
            s.unreadable();
        else if (held.size() == 3)
            s.hold(held[0].toInt(), held[1].toInt(), held[2].toInt());
        else
            s.hold(readings[i].toInt());
        QCOMPARE(t.count(u"黑匣子数据"_s), rowsAfter[i]);
    }
    QCOMPARE(blackBoxRows(t), rows);
    QCOMPARE(loads.size(), rows.size());
    QCOMPARE(s.reader.peak(), 0.0);
    QVERIFY(t.prompter.calls.isEmpty());
    QVERIFY(t.logActions().isEmpty());
}

void IndicatorTest::blackBoxKeepsLoadsItCannotWrite()
{
    TestFolder t;
    Station s(t);
    QSignalSpy loads(&s.reader, &IndicatorReader::loadLeft);
    const auto rename = [&](const QString& from, const QString& to) {
        Sql::exec(t.dm().weightdatabase(), u"ALTER TABLE %1 RENAME TO %2"_s.arg(from, to));
    };
    s.hold(5000);
    rename(u"黑匣子数据"_s, u"黑匣子暂存"_s);
    s.steady(200);
    s.steady(0);
    // One message for the load, not one per chunk; the load is kept, not merged with the next one.
    QCOMPARE(t.prompter.textsOf(u"error"_s).size(), 1);
    QCOMPARE(s.reader.peak(), 0.0);
    QCOMPARE(s.reader.unwrittenLoads(), 1);
    QCOMPARE(loads.size(), 1);
    // The next load on the scale fails again and says so again.
    t.clock.current = t.clock.current.addSecs(60);
    s.hold(3000);
    s.steady(0);
    QCOMPARE(t.prompter.textsOf(u"error"_s).size(), 2);
    QCOMPARE(s.reader.unwrittenLoads(), 2);

    // Back: the empty scale writes both after the pause between tries, each with the time it left.
    rename(u"黑匣子暂存"_s, u"黑匣子数据"_s);
    s.line->push(stxFrame(0));
    QCOMPARE(s.reader.unwrittenLoads(), 2);
    t.clock.current = t.clock.current.addMSecs(BlackBox::RetryMs);
    s.line->push(stxFrame(0));
    QCOMPARE(s.reader.unwrittenLoads(), 0);
    QCOMPARE(blackBoxRows(t), (QStringList{u"5000.00/admin"_s, u"3000.00/admin"_s}));
    QCOMPARE(t.joined(u"SELECT 时间 FROM 黑匣子数据 ORDER BY ID"_s, u","_s),
             u"2026-05-01 08:00:03,2026-05-01 08:01:06"_s);
    QCOMPARE(loads.size(), 2);
    QCOMPARE(t.prompter.calls.size(), 2);
}

void IndicatorTest::tonnes()
{
    TestFolder t;
    IniFile ini(t.dm().iniPath());
    ini.write(Option::UnitKilograms, false);
    ini.write(Option::LowerLimitText, u"1"_s);
    Station s(t);
    QCOMPARE(s.reader.unitLabel(), u"t"_s);
    QCOMPARE(s.reader.lowerLimit(), 1.0);

    s.hold(12345);
    QCOMPARE(s.reader.liveWeightText(), u"12"_s);
    QCOMPARE(s.reader.liveWeight(), 12.0);
    s.hold(32500);
    QCOMPARE(s.reader.liveWeightText(), u"33"_s);
    s.steady(-400);
    QCOMPARE(s.reader.liveWeightText(), u"0"_s);
    // The black box keeps what the display showed: whole tonnes.
    QCOMPARE(blackBoxRows(t), QStringList{u"33.00/admin"_s});
}

void IndicatorTest::stableLamp()
{
    TestFolder t;
    Station s(t);
    QVERIFY(!s.reader.isStable());
    // The lamp needs a reading at all; the window then holds 0, 0, 2000.
    s.line->push(stxFrame(2000));
    const QList<std::pair<double, bool>> steps{{100, false}, {100, false}, {100, true}, {101, false},
                                               {101, false}, {101, true},  {101, true}};
    for (const auto& [weight, stable] : steps) {
        s.reader.UpdateStableLamp(weight);
        QCOMPARE(s.reader.isStable(), stable);
    }

    // Through the line: three chunks reading the same whole number light it.
    s.line->push(stxFrame(2000));
    QVERIFY(!s.reader.isStable());
    s.line->push(stxFrame(2000));
    QVERIFY(!s.reader.isStable());
    s.line->push(stxFrame(2000));
    QVERIFY(s.reader.isStable());
}

void IndicatorTest::silentIndicatorIsNoReading()
{
    TestFolder t;
    Station s(t);
    QSignalSpy changes(&s.reader, &IndicatorReader::readingChanged);
    QCOMPARE(s.reader.displayText(), IndicatorReader::NoReadingText);
    s.steady(32500);
    QVERIFY(s.reader.hasReading());
    QVERIFY(s.reader.isStable());
    QCOMPARE(s.reader.displayText(), u"32500"_s);
    QCOMPARE(changes.size(), 1);

    t.clock.current = t.clock.current.addMSecs(IndicatorReader::SilenceMs);
    QVERIFY(s.reader.hasReading());
    t.clock.current = t.clock.current.addMSecs(1);
    QTRY_COMPARE(changes.size(), 2);
    QCOMPARE(changes.last().at(0).toBool(), false);
    QVERIFY(!s.reader.hasReading());
    QVERIFY(!s.reader.isStable());
    QCOMPARE(s.reader.displayText(), IndicatorReader::NoReadingText);

    // The next frames bring everything back.
    s.steady(32500);
    QCOMPARE(changes.size(), 3);
    QVERIFY(s.reader.isStable());
    QCOMPARE(s.reader.displayText(), u"32500"_s);
}

void IndicatorTest::badInputKeepsLiveWeight()
{
    TestFolder t;
    Station s(t);
    QSignalSpy handled(&s.reader, &IndicatorReader::chunkHandled);
    s.steady(3260);
    s.steady(3260);
    QVERIFY(s.reader.isStable());

    QByteArray noise;
    for (int i = 0; i < 128; ++i)
        noise.append(char(0x80 + (i * 37) % 0x80));
    const QByteArrayList garbage{noise,
                                 QByteArray(128, '\0'),
                                 "\0\x02+001111219\x03"_ba,
                                 QByteArray(128, 'A'),
                                 "\x02+00A346219\x03",
                                 "\x02",
                                 "+",
                                 "0013",
                                 noise};
    for (const QByteArray& chunk : garbage)
        s.line->push(chunk);
    QCOMPARE(handled.size(), 6 + garbage.size());
    QVERIFY(!handled.last().at(0).toBool());
    QCOMPARE(s.reader.liveWeightText(), u"3260"_s);
    QVERIFY(s.reader.isStable());
    QVERIFY(t.prompter.calls.isEmpty());

    // Offsets that are no numbers make every cut fail, quietly.
    IndicatorModel model = *IndicatorModels::selected(t.dm().Parameters());
    model.StarWeightChar = u"二"_s;
    s.reader.useModel(model);
    s.steady(5000);
    QCOMPARE(s.reader.liveWeightText(), u"3260"_s);
    QVERIFY(t.prompter.calls.isEmpty());
}

void IndicatorTest::missingModelIsToldOnce()
{
    TestFolder t;
    Sql::exec(t.dm().Parameters(), u"UPDATE Com_parameter SET 是否选择 = ?"_s, {false});
    IndicatorReader reader(t.ctx().makeSerialLine(), t.dm(), t.clock, t.ctx().login);
    reportTo(reader, t);
    QVERIFY(!reader.LoadIndicatorSettings());
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].text, IndicatorReader::NoModelMessage);
    QVERIFY(!reader.OpenPort());
    FakeSerialLine* line = FakeSerialLine::latest();
    QCOMPARE(line->openCount, 0);
    line->push(stxFrame(1500));
    QCOMPARE(reader.liveWeightText(), u"0"_s);
    QCOMPARE(t.prompter.calls.size(), 1);
}

namespace {

/** Makes the folder's model of that name the selected one. */
void select(TestFolder& t, const QString& model)
{
    IndicatorModels::save(t.dm(), *IndicatorModels::find(t.dm().Parameters(), model));
}

/** A Toledo continuous frame in kilograms, no decimals, with its checksum. */
QByteArray toledoFrame(int kg, bool motion, bool net = false, bool overload = false)
{
    const char b =
        char(0x30 | (net ? 0x01 : 0) | (kg < 0 ? 0x02 : 0) | (overload ? 0x04 : 0) | (motion ? 0x08 : 0));
    QByteArray frame =
        QByteArray("\x02\x22") + b + ' ' + QByteArray::number(qAbs(kg)).rightJustified(6, '0') + "000000\r";
    int sum = 0;
    for (const char c : frame)
        sum += c;
    return frame + char(-sum & 0x7F);
}

} // namespace

void IndicatorTest::lampFollowsTheMotionFlag()
{
    TestFolder t;
    select(t, u"托利多连续输出"_s);
    Station s(t);
    QCOMPARE(s.reader.protocol().name, u"toledo-continuous"_s);
    QCOMPARE(s.line->settings.dataBits, 7);

    // Equal readings in motion never light the lamp; one frame at rest does.
    for (int i = 0; i < 5; ++i)
        s.line->push(toledoFrame(32500, true));
    QCOMPARE(s.reader.displayText(), u"32500"_s);
    QVERIFY(!s.reader.isStable());
    s.line->push(toledoFrame(32500, false));
    QVERIFY(s.reader.isStable());

    // A frame cut in two counts once it is whole; a corrupted one never.
    t.clock.current = t.clock.current.addSecs(2);
    QSignalSpy handled(&s.reader, &IndicatorReader::chunkHandled);
    const QByteArray next = toledoFrame(32520, false, true);
    s.line->push(next.first(7));
    QCOMPARE(s.reader.liveWeightText(), u"32500"_s);
    s.line->push(next.sliced(7));
    QCOMPARE(s.reader.liveWeightText(), u"32520"_s);
    QVERIFY(s.reader.isNet());
    QCOMPARE(handled.size(), 2);
    QVERIFY(!handled[0][0].toBool() && handled[1][0].toBool());
    QByteArray corrupted = toledoFrame(18000, false);
    corrupted[5] = '9';
    s.line->push(corrupted);
    QCOMPARE(s.reader.liveWeightText(), u"32520"_s);

    // The black box follows the decoded weights.
    s.line->push(toledoFrame(300, false));
    QCOMPARE(blackBoxRows(t), QStringList{u"32520.00/admin"_s});
}

void IndicatorTest::overloadIsShownAndNeverStable()
{
    TestFolder t;
    select(t, u"托利多连续输出"_s);
    Station s(t);
    s.line->push(toledoFrame(32500, false));
    QVERIFY(s.reader.isStable());
    s.line->push(toledoFrame(999999, false, false, true));
    QVERIFY(s.reader.isOverload());
    QCOMPARE(s.reader.displayText(), IndicatorReader::OverloadText);
    QVERIFY(s.reader.hasReading());
    QVERIFY(!s.reader.isStable());
    // The overload's digits are no load: neither the live weight nor the black box takes them.
    QCOMPARE(s.reader.liveWeightText(), u"32500"_s);
    QCOMPARE(s.reader.peak(), 32500.0);
    s.line->push(toledoFrame(32500, false));
    QCOMPARE(s.reader.displayText(), u"32500"_s);
    QVERIFY(s.reader.isStable());

    // A protocol without a motion flag keeps the three-reading rule, and refuses overload all the same.
    select(t, u"耀华 XK3190-A12 W格式"_s);
    Station w(t);
    w.line->push("WG032500 kg38\r\n");
    QCOMPARE(w.reader.liveWeightText(), u"32500"_s);
    QVERIFY(!w.reader.isStable());
    w.line->push("WG032500 kg38\r\nWG032500 kg38\r\n");
    QVERIFY(w.reader.isStable());
    w.line->push("         OL23\r\n");
    QCOMPARE(w.reader.displayText(), IndicatorReader::OverloadText);
    QVERIFY(!w.reader.isStable());
}

void IndicatorTest::polledProtocolAsksAtItsPace()
{
    TestFolder t;
    select(t, u"NCI ECR 问答式"_s);
    Station s(t);
    QCOMPARE(s.line->sent, QList<QByteArray>{"W\r"});
    QTRY_VERIFY(s.line->sent.size() >= 3);
    for (int i = 0; i < BlackBox::MinLoadReadings; ++i) {
        t.clock.current = t.clock.current.addMSecs(BlackBox::MinLoadMs / (BlackBox::MinLoadReadings - 1));
        s.line->push("\n032500.0KG\r\nS000\r\x03");
    }
    QCOMPARE(s.reader.liveWeightText(), u"32500"_s);
    QVERIFY(s.reader.isStable());
    // In motion the indicator sends its status only: the display holds no weight of an earlier reply.
    s.line->push("\nS100\r\x03");
    QCOMPARE(s.reader.displayText(), IndicatorReader::NoWeightText);
    QVERIFY(!s.reader.hasWeight());
    QVERIFY(!s.reader.isStable());
    QVERIFY(blackBoxRows(t).isEmpty());
    // At zero the status says the weight, moving or not: the load has left, and the black box closes it.
    s.line->push("\nS300\r\x03");
    QCOMPARE(s.reader.displayText(), u"0"_s);
    QVERIFY(!s.reader.isStable());
    QCOMPARE(blackBoxRows(t).size(), 1);
    s.reader.ClosePort();
    const qsizetype sent = s.line->sent.size();
    QTest::qWait(3 * Protocols::pollIntervalMs(9600));
    QCOMPARE(s.line->sent.size(), sent);
}

void IndicatorTest::weightsInOtherUnitsAreConverted()
{
    TestFolder t;
    select(t, u"A&D ST,GS 格式"_s);
    Station s(t);
    s.line->push("ST,GS,+032.500 t\r\n");
    QCOMPARE(s.reader.liveWeightText(), u"32500"_s);
    s.line->push("ST,GS,+0012.34kg\r\n");
    QCOMPARE(s.reader.liveWeightText(), u"12"_s);
    s.line->push("ST,GS,+0012345 g\r\n");
    QCOMPARE(s.reader.liveWeightText(), u"12"_s);
}
