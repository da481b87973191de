#include "FakeLaneDevices.h"
#include "FakeSerialLine.h"
#include "TestFolder.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"
#include "core/indicator/IndicatorModel.h"
#include "core/lane/Lane.h"
#include "core/lane/LaneEvents.h"
#include "core/lane/LaneSettings.h"
#include "core/lane/devices/LaneDeviceSettings.h"
#include "core/orders/DispatchOrders.h"
#include "core/weighing/IndicatorReader.h"

#include "core/weighing/video/SnapshotFiles.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;

using State = Lane::State;
using Output = RelayBoard::Output;
using Input = RelayBoard::Input;

namespace {

/** A frame of METTLER TOLEDO continuous output, with its motion bit, as the indicator simulator sends it. */
QByteArray toledoFrame(int kg, bool motion)
{
    const char b = char(0x30 | (motion ? 0x08 : 0));
    QByteArray frame = QByteArray("\x02") + char(0x22) + b + ' ' +
                       QByteArray::number(kg).rightJustified(6, '0') + "000000\r";
    int sum = 0;
    for (const char c : frame)
        sum += c;
    return frame + char(-sum & 0x7F);
}

/**
 * A lane on a new program folder: fake devices, the Toledo indicator on a fake line, and a clock that
 * moves 100 ms with every indicator frame. Settle 4 s (above the detectors' 3 s), position 20 s,
 * stability 15 s, leaving 20 s, identification 5 s. Every barrier that goes up is checked against the
 * scale: never during a weighing, the entry never onto an occupied scale.
 */
struct Rig
{
    explicit Rig(const QList<QPair<QString, QString>>& settings = {})
    {
        IniFile ini(t.dm().iniPath());
        for (const auto& [key, value] : QList<QPair<QString, QString>>{{u"稳定时间"_s, u"4"_s},
                                                                       {u"上磅超时"_s, u"20"_s},
                                                                       {u"稳定超时"_s, u"15"_s},
                                                                       {u"下磅超时"_s, u"20"_s},
                                                                       {u"识别超时"_s, u"5"_s}} +
                                            settings)
            ini.writeString(u"无人值守"_s, key, value);
        auto owned = std::make_unique<FakeSerialLine>();
        line = owned.get();
        reader = std::make_unique<IndicatorReader>(std::move(owned), t.dm(), t.clock, t.ctx().login);
        reader->useModel(*IndicatorModels::find(t.dm().Parameters(), u"托利多连续输出"_s));
        reader->OpenPort();
        hold(0, 0.5);
        lane =
            std::make_unique<Lane>(t.ctx(), LaneDeviceSet{&camera, &cards, &relays, &led, &voice}, *reader);
        QObject::connect(lane.get(), &Lane::vehicleFinished,
                         [this](const LaneOutcome& o) { outcomes.append(o); });
        QObject::connect(&relays, &RelayBoard::outputChanged,
                         [this](Output o, bool on) { checkBarrier(o, on); });
        started = lane->start();
    }

    void checkBarrier(Output o, bool on)
    {
        if (!on || (o != Output::EntryBarrier && o != Output::ExitBarrier))
            return;
        if (lane->state() == State::Weighing)
            violations.append(u"a barrier went up during the weighing"_s);
        if (o == Output::EntryBarrier && weight > reader->lowerLimit())
            violations.append(u"the entry barrier went up onto an occupied scale"_s);
    }

    void frame(int kg, bool motion)
    {
        weight = kg;
        t.clock.current = t.clock.current.addMSecs(100);
        line->push(toledoFrame(kg, motion));
    }
    void hold(int kg, double seconds)
    {
        for (int i = 0; i < std::lround(seconds * 10); ++i)
            frame(kg, false);
    }
    /** The weight moves (the indicator reports motion) to `kg` over `seconds`. */
    void drive(int kg, double seconds)
    {
        const int from = weight;
        const int steps = std::max(1L, std::lround(seconds * 10));
        for (int i = 1; i <= steps; ++i)
            frame(from + (kg - from) * i / steps, i < steps);
    }
    void beams(bool front, bool back)
    {
        relays.setInput(Input::BeamFront, front);
        relays.setInput(Input::BeamBack, back);
    }
    /** Drives on across the back beam and parks between the beams. */
    void driveOn(int kg)
    {
        beams(false, true);
        drive(kg, 3);
        beams(false, false);
    }
    /** Drives off across the front beam. */
    void driveOff()
    {
        beams(true, false);
        drive(0, 3);
        beams(false, false);
        hold(0, 0.5);
    }
    /** A truck that parks well: read at the entry, on, standing still, off through the exit. */
    void wellParked(const QString& plate, int kg)
    {
        camera.read(plate);
        driveOn(kg);
        hold(kg, 5);
        driveOff();
    }
    void registerVehicle(const QString& plate, const QString& card = {}, const QVariant& tare = {},
                         bool blocked = false)
    {
        Sql::exec(t.dm().weightdatabase(),
                  u"INSERT INTO 车辆登记 (车号, 卡号, 品名, 发货方, 收货方, 固定皮重, 禁止通行) "
                  u"VALUES (?, ?, '黄沙', '甲厂', '乙站', ?, ?)"_s,
                  {plate, card, tare, blocked});
    }
    bool barrierWentUp(Output o) const { return relays.switched.contains(QPair<Output, bool>{o, true}); }

    TestFolder t;
    FakePlateCamera camera;
    FakeCardReader cards;
    FakeRelayBoard relays;
    FakeLedBoard led;
    FakeVoice voice;
    FakeSerialLine* line = nullptr;
    std::unique_ptr<IndicatorReader> reader;
    std::unique_ptr<Lane> lane;
    bool started = false;
    int weight = 0;
    QList<LaneOutcome> outcomes;
    QStringList violations;
};

QString kinds(const QList<LaneOutcome>& outcomes)
{
    QStringList names;
    for (const LaneOutcome& o : outcomes)
        names.append(LaneOutcome::kindName(o.kind));
    return names.join(u',');
}

} // namespace

/** The unattended lane's cycle with in-memory devices on a real program folder. */
class LaneTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstAndSecondPass();
    void fixedTareOnePass();
    void dispatchOrder();
    void settlesAtLeastAsLongAsTheDetectors();
    void nextVehicleWaitsAtTheEntry();
    void dualIdentification();
    void bindsTheVehicleToTheEntryLoop();
    void refusals_data();
    void refusals();
    void operatorDecisions();
    void deviceLostMidCycle_data();
    void deviceLostMidCycle();
    void entryBarrierInterlock();
    void commandsNeedTheirRight();
    void handEditedSettingsKeepTheLaneStopped_data();
    void handEditedSettingsKeepTheLaneStopped();
    void settingsWrittenReadBack();
};

void LaneTest::firstAndSecondPass()
{
    Rig r;
    QVERIFY(r.started);
    QCOMPARE(r.lane->state(), State::Idle);
    r.registerVehicle(u"鲁A12345"_s);

    r.camera.read(u"鲁A12345"_s);
    QCOMPARE(r.lane->state(), State::Entering);
    QVERIFY(r.relays.output(Output::EntryBarrier));
    QVERIFY(r.relays.output(Output::RedLight));
    QCOMPARE(r.led.shown.last(), u"鲁A12345|请上磅"_s);
    QCOMPARE(r.voice.said.last(), u"请上磅"_s);
    r.driveOn(15000);
    QCOMPARE(r.lane->state(), State::Weighing);
    QVERIFY(!r.relays.output(Output::EntryBarrier));
    r.hold(15000, 5);
    QCOMPARE(r.lane->state(), State::Leaving);
    QVERIFY(r.relays.output(Output::ExitBarrier));
    QVERIFY(r.relays.output(Output::GreenLight));
    QVERIFY(!r.relays.output(Output::RedLight));
    QCOMPARE(r.voice.said.last(), u"称重完成，请下磅"_s);
    r.driveOff();
    QCOMPARE(r.lane->state(), State::Idle);
    QVERIFY(!r.relays.output(Output::ExitBarrier));

    // The second pass, in other letter case, completes the pending record within the time limit.
    r.t.clock.current = r.t.clock.current.addSecs(1800);
    r.hold(0, 0.5);
    r.wellParked(u"鲁a12345"_s, 40000);
    QCOMPARE(kinds(r.outcomes), u"first,second"_s);
    QCOMPARE(r.outcomes[0].record, r.outcomes[1].record);
    QCOMPARE(r.outcomes[0].net, 15000.0);
    QCOMPARE(r.outcomes[1].net, 25000.0);
    QVERIFY(r.outcomes[1].line().endsWith(u"\t鲁A12345\tsecond\t"_s + r.outcomes[1].record + u"\t25000"_s));
    QStringList record;
    for (const QString& column : {u"车号"_s, u"品名"_s, u"毛重"_s, u"皮重"_s, u"毛重操作人"_s})
        record.append(r.t.joined(u"SELECT %1 FROM weight"_s.arg(column), u";"_s));
    QCOMPARE(record.join(u'/'), u"鲁A12345/黄沙/40000/15000/无人值守"_s);
    QCOMPARE(r.t.ticketPrinter.printed, QStringList{r.outcomes[1].record});
    QVERIFY(r.violations.isEmpty());

    // Every change of state is in the lane event table, newest first, and in the journal.
    const QList<LaneEvent> events = LaneEvents::recent(r.t.dm(), 100);
    QCOMPARE(events.first().state, u"空闲"_s);
    QCOMPARE(events.size(), 1 + 2 * 4);
    QCOMPARE(r.t.count(u"Journal"_s, u"Event = '无人值守'"_s), events.size());
}

void LaneTest::fixedTareOnePass()
{
    Rig r;
    r.registerVehicle(u"鲁B22222"_s, {}, 12000);
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    picture.save(&jpeg, "JPG");
    const QDateTime arrival = r.t.clock.current;
    r.camera.read(u"鲁B22222"_s, u"entry"_s, jpeg.data());
    r.driveOn(30000);
    r.hold(30000, 5);
    r.driveOff();
    QCOMPARE(kinds(r.outcomes), u"onepass"_s);
    QCOMPARE(r.outcomes[0].net, 18000.0);
    QCOMPARE(r.t.count(u"weight"_s, u"皮重 = 12000 AND 毛重 = 30000"_s), 1);
    QCOMPARE(r.t.ticketPrinter.printed.size(), 1);
    QCOMPARE(r.lane->state(), State::Idle);
    // The entry camera's picture is among the record's stills.
    const QStringList stills = SnapshotFiles::findStills(
        r.t.folder(), SnapshotFiles::Occasion::SecondWeighing, u"鲁B22222"_s, arrival);
    QCOMPARE(stills.size(), 1);
    QVERIFY(stills[0].endsWith(u"_05.bmp"_s));
    QCOMPARE(QImage(stills[0]).size(), picture.size());
}

void LaneTest::dispatchOrder()
{
    // An open order admits a vehicle the register does not know; its weighings are the order's.
    Rig r;
    DispatchOrder order;
    order.plate = u"鲁J10101"_s;
    order.product = u"煤"_s;
    order.sender = u"丙矿"_s;
    order.receiver = u"丁厂"_s;
    order.carrier = u"戊运输"_s;
    DispatchOrders orders(r.t.dm());
    const qint64 id = orders.add(order, u"admin"_s);
    r.wellParked(u"鲁J10101"_s, 14000);
    r.t.clock.current = r.t.clock.current.addSecs(600);
    r.wellParked(u"鲁J10101"_s, 35000);
    QCOMPARE(kinds(r.outcomes), u"first,second"_s);
    QCOMPARE(orders.weighingsOf(id), QList<qint64>{r.outcomes[1].record.toLongLong()});
    QCOMPARE(orders.find(id)->status, DispatchOrder::DoneStatus);
    QCOMPARE(r.t.joined(u"SELECT 品名 || '/' || 承运方 FROM weight"_s, u";"_s), u"煤/戊运输"_s);
}

void LaneTest::settlesAtLeastAsLongAsTheDetectors()
{
    // Taken after one second the weight would be flagged as never settled, and every truck refused.
    Rig r({{u"稳定时间"_s, u"1"_s}});
    r.registerVehicle(u"鲁K20202"_s);
    r.camera.read(u"鲁K20202"_s);
    r.driveOn(15000);
    r.hold(15000, 2);
    QCOMPARE(r.lane->state(), State::Weighing);
    r.hold(15000, 1.5);
    QCOMPARE(r.lane->state(), State::Leaving);
    QCOMPARE(kinds(r.outcomes), u"first"_s);
}

void LaneTest::nextVehicleWaitsAtTheEntry()
{
    Rig r;
    r.registerVehicle(u"鲁L30303"_s);
    r.registerVehicle(u"鲁M40404"_s);
    r.camera.read(u"鲁L30303"_s);
    r.camera.read(u"鲁L30303"_s); // the camera pushes the plate again as the truck comes closer
    r.driveOn(15000);
    r.camera.read(u"鲁M40404"_s); // read while the first stands on the scale
    r.hold(15000, 5);
    QCOMPARE(r.lane->state(), State::Leaving);
    r.driveOff();
    QCOMPARE(r.lane->state(), State::Entering);
    QCOMPARE(r.lane->plate(), u"鲁M40404"_s);
    r.driveOn(17000);
    r.hold(17000, 5);
    r.driveOff();
    QCOMPARE(kinds(r.outcomes), u"first,first"_s);
    QCOMPARE(r.outcomes[1].plate, u"鲁M40404"_s);
    QCOMPARE(r.lane->state(), State::Idle);

    // A read older than a whole cycle is forgotten: that vehicle has gone.
    r.camera.read(u"鲁X99999"_s);
    QCOMPARE(r.lane->state(), State::WaitingOperator);
    r.camera.read(u"鲁M40404"_s);
    r.hold(0, 61);
    r.lane->refuse(u"admin"_s, u"未登记车辆"_s);
    QCOMPARE(r.lane->state(), State::Idle);
    QVERIFY(r.violations.isEmpty());
}

/**
 * With the entry loop wired, a read belongs to the vehicle standing on it: one read at an empty entry, or
 * read unsurely, is ignored, one whose vehicle drives away before reaching the scale is dropped, and a
 * vehicle that another followed onto the scale is not weighed.
 */
void LaneTest::bindsTheVehicleToTheEntryLoop()
{
    Rig r;
    r.relays.wired.insert(Input::EntryLoop);
    r.registerVehicle(u"鲁A12345"_s, {}, 10000);
    const auto loop = [&r](bool on) { r.relays.setInput(Input::EntryLoop, on); };
    const auto records = [&r] {
        return Sql::scalar(r.t.dm().weightdatabase(), u"SELECT COUNT(*) FROM weight"_s).toInt();
    };

    r.camera.read(u"鲁A12345"_s);
    r.hold(0, 2);
    QCOMPARE(r.lane->state(), State::Idle);
    QVERIFY(!r.barrierWentUp(Output::EntryBarrier));

    // A plate read below the lowest confidence identifies nobody; the LED asks for the card.
    loop(true);
    Q_EMIT r.camera.plateRead({u"entry"_s, u"鲁A12345"_s, u"蓝"_s, 0.5, {}});
    QCOMPARE(r.lane->state(), State::Idle);
    QCOMPARE(r.led.shown.last(), u"鲁A12345|识别不清 请刷卡"_s);
    loop(false);

    // Admitted, then gone before the beams: the barrier goes down, and the lane waits for the next.
    loop(true);
    r.camera.read(u"鲁A12345"_s);
    QCOMPARE(r.lane->state(), State::Entering);
    loop(false);
    QCOMPARE(r.lane->state(), State::WaitingOperator);
    QVERIFY(!r.relays.output(Output::EntryBarrier));
    QCOMPARE(r.outcomes.last().reason, u"车辆未上磅即离开入口"_s);
    r.hold(0, 11);
    QCOMPARE(r.lane->state(), State::Idle);

    // A second vehicle comes over the entry loop and breaks the back beam behind the first.
    loop(true);
    r.camera.read(u"鲁A12345"_s);
    r.beams(false, true);
    loop(false);
    r.drive(15000, 2);
    r.beams(false, false);
    loop(true);
    r.beams(false, true);
    loop(false);
    r.drive(32000, 2);
    r.beams(false, false);
    r.hold(32000, 6);
    QCOMPARE(r.lane->state(), State::WaitingOperator);
    QCOMPARE(r.outcomes.last().reason, u"有第二辆车跟随上磅"_s);
    QCOMPARE(records(), 0);

    QVERIFY(r.violations.isEmpty());
}

void LaneTest::dualIdentification()
{
    Rig r({{u"双重识别"_s, u"1"_s}});
    r.registerVehicle(u"鲁C33333"_s, u"00A1B2"_s);
    r.camera.read(u"鲁C33333"_s);
    QCOMPARE(r.lane->state(), State::Identifying);
    QVERIFY(!r.relays.output(Output::EntryBarrier));
    r.hold(0, 2);
    r.cards.read(u"00a1b2"_s);
    QCOMPARE(r.lane->state(), State::Entering);
    r.driveOn(20000);
    r.hold(20000, 5);
    r.driveOff();
    QCOMPARE(kinds(r.outcomes), u"first"_s);
    QCOMPARE(r.outcomes[0].plate, u"鲁C33333"_s);

    // A card alone admits a vehicle when one identification is enough.
    Rig single;
    single.registerVehicle(u"鲁C33333"_s, u"00A1B2"_s);
    single.cards.read(u"00A1B2"_s);
    QCOMPARE(single.lane->state(), State::Entering);
    QCOMPARE(single.lane->plate(), u"鲁C33333"_s);
}

enum class Drive { Stop, StayOff, HalfOff, Moving, RemoteJump, LeaveEarly };

void LaneTest::refusals_data()
{
    QTest::addColumn<bool>("dual");
    QTest::addColumn<QString>("plate"); // what the camera reads; empty: none
    QTest::addColumn<QString>("card");  // what the reader reads; empty: none
    QTest::addColumn<int>("drive");
    QTest::addColumn<QString>("reason");

    const QString known = u"鲁D44444"_s;
    QTest::newRow("unknown vehicle") << false << u"鲁X99999"_s << QString() << int(Drive::Stop)
                                     << u"未登记车辆"_s;
    QTest::newRow("unknown card") << false << QString() << u"FFFF"_s << int(Drive::Stop) << u"未登记的卡"_s;
    QTest::newRow("blocked") << false << u"鲁E55555"_s << QString() << int(Drive::Stop) << u"禁止通行车辆"_s;
    QTest::newRow("dual: no card") << true << known << QString() << int(Drive::Stop) << u"未刷卡"_s;
    QTest::newRow("dual: no plate") << true << QString() << u"0777"_s << int(Drive::Stop)
                                    << u"未识别到车牌"_s;
    QTest::newRow("dual: another vehicle's card")
        << true << known << u"0999"_s << int(Drive::Stop) << u"车牌与卡不符"_s;
    QTest::newRow("never drives on") << false << known << QString() << int(Drive::StayOff) << u"车辆未上磅"_s;
    QTest::newRow("parks half off") << false << known << QString() << int(Drive::HalfOff)
                                    << u"车辆未停到位"_s;
    QTest::newRow("never settles") << false << known << QString() << int(Drive::Moving) << u"重量不稳定"_s;
    QTest::newRow("remote-control jump")
        << false << known << QString() << int(Drive::RemoteJump) << u"异常称重："_s;
    QTest::newRow("leaves before the green light")
        << false << known << QString() << int(Drive::LeaveEarly) << u"车辆未称重即离开"_s;
}

void LaneTest::refusals()
{
    QFETCH(bool, dual);
    QFETCH(QString, plate);
    QFETCH(QString, card);
    QFETCH(int, drive);
    QFETCH(QString, reason);

    Rig r({{u"双重识别"_s, dual ? u"1"_s : u"0"_s}});
    r.registerVehicle(u"鲁D44444"_s, u"0777"_s);
    r.registerVehicle(u"鲁E55555"_s, u"0888"_s, {}, true);
    r.registerVehicle(u"鲁F66666"_s, u"0999"_s);
    if (!plate.isEmpty())
        r.camera.read(plate);
    if (!card.isEmpty())
        r.cards.read(card);
    switch (Drive(drive)) {
    case Drive::Stop:
        r.hold(0, 6);
        break;
    case Drive::StayOff:
        r.hold(0, 21);
        break;
    case Drive::HalfOff:
        r.beams(false, true);
        r.drive(14000, 3);
        r.hold(14000, 18);
        break;
    case Drive::Moving:
        r.driveOn(13000);
        for (int i = 0; i < 160; ++i)
            r.frame(13000 + (i % 2) * 200, true);
        break;
    case Drive::RemoteJump:
        r.driveOn(16000);
        r.hold(16000, 3.5);
        r.hold(16400, 5);
        break;
    case Drive::LeaveEarly:
        r.driveOn(15000);
        r.hold(15000, 2);
        r.driveOff();
        break;
    }
    QCOMPARE(r.lane->state(), State::WaitingOperator);
    QCOMPARE(kinds(r.outcomes), u"refused"_s);
    QVERIFY2(r.outcomes[0].reason.startsWith(reason), qPrintable(r.outcomes[0].reason));
    QVERIFY(r.outcomes[0].line().endsWith(u"\trefused\t-\t"_s + r.outcomes[0].reason));
    QCOMPARE(r.t.count(u"weight"_s), 0);
    QVERIFY(!r.relays.output(Output::EntryBarrier));
    QVERIFY(!r.barrierWentUp(Output::ExitBarrier));
    QVERIFY(r.relays.output(Output::RedLight));
    QVERIFY(r.led.shown.last().endsWith(u'|' + r.outcomes[0].reason));
    QCOMPARE(r.voice.said.last(), r.outcomes[0].reason);
    QVERIFY(r.violations.isEmpty());
    // A vehicle that is waiting for the operator blocks the lane: the next one is not let in.
    r.camera.read(u"鲁F66666"_s);
    QCOMPARE(r.lane->state(), State::WaitingOperator);
}

void LaneTest::operatorDecisions()
{
    // 放行 of a vehicle refused at the entry: the operator vouches for it and the lane weighs it.
    Rig r;
    r.camera.read(u"鲁X99999"_s);
    QCOMPARE(r.lane->state(), State::WaitingOperator);
    r.lane->release(u"admin"_s);
    QCOMPARE(r.lane->state(), State::Entering);
    r.driveOn(15000);
    r.hold(15000, 5);
    r.driveOff();
    QCOMPARE(kinds(r.outcomes), u"refused,first"_s);

    // 放行 of a vehicle refused on the scale: out through the exit, nothing saved.
    r.camera.read(u"鲁X99999"_s);
    r.lane->release(u"admin"_s);
    r.driveOn(15000);
    for (int i = 0; i < 160; ++i)
        r.frame(15000 + (i % 2) * 200, true);
    QCOMPARE(r.lane->state(), State::WaitingOperator);
    r.lane->release(u"admin"_s);
    QCOMPARE(r.lane->state(), State::Leaving);
    QVERIFY(r.relays.output(Output::ExitBarrier));
    r.driveOff();
    QCOMPARE(r.lane->state(), State::Idle);
    QCOMPARE(r.t.count(u"weight"_s), 1);

    // 拒绝: the barriers stay shut until the vehicle has backed off the scale.
    r.camera.read(u"鲁X99999"_s);
    r.lane->release(u"admin"_s);
    r.driveOn(15000);
    r.lane->refuse(u"admin"_s, u"货物不符"_s);
    QCOMPARE(r.lane->state(), State::Leaving);
    QVERIFY(!r.relays.output(Output::ExitBarrier));
    QVERIFY(!r.relays.output(Output::EntryBarrier));
    r.drive(0, 3);
    r.hold(0, 0.5);
    QCOMPARE(r.lane->state(), State::Idle);
    QCOMPARE(r.outcomes.last().reason, u"货物不符"_s);

    // 人工称重: the lane leaves the vehicle to the station and waits for the scale to clear.
    r.camera.read(u"鲁X99999"_s);
    r.lane->release(u"admin"_s);
    r.driveOn(15000);
    r.lane->weighManually(u"admin"_s);
    QCOMPARE(r.lane->state(), State::Manual);
    r.hold(15000, 10);
    QCOMPARE(r.lane->state(), State::Manual);
    r.lane->release(u"admin"_s);
    QVERIFY(r.relays.output(Output::ExitBarrier));
    r.driveOff();
    QCOMPARE(r.lane->state(), State::Idle);
    QCOMPARE(r.t.count(u"weight"_s), 1);
    QVERIFY(r.violations.isEmpty());
}

void LaneTest::deviceLostMidCycle_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("camera") << u"车牌相机"_s;
    QTest::newRow("relay board") << u"继电器板"_s;
    QTest::newRow("indicator") << u"称重仪表"_s;
    QTest::newRow("voice: the board still shows the way") << u"语音"_s;
}

void LaneTest::deviceLostMidCycle()
{
    QFETCH(QString, device);
    Rig r;
    r.registerVehicle(u"鲁G77777"_s);
    QStringList reported;
    QObject::connect(r.lane.get(), &Lane::deviceChanged, [&](const QString& name, bool connected) {
        reported.append(name + (connected ? u"+"_s : u"-"_s));
    });
    r.camera.read(u"鲁G77777"_s);
    r.driveOn(15000);
    r.hold(15000, 1);
    QCOMPARE(r.lane->state(), State::Weighing);

    const bool indicator = device == u"称重仪表"_s;
    const auto setConnected = [&](bool on) {
        if (device == u"车牌相机"_s)
            r.camera.setConnected(on);
        else if (device == u"继电器板"_s)
            r.relays.setConnected(on);
        else if (device == u"语音"_s)
            r.voice.setConnected(on);
        else if (on)
            r.hold(15000, 0.1);
    };
    if (device == u"语音"_s) {
        setConnected(false);
        QCOMPARE(reported, QStringList{device + u"-"_s});
        r.hold(15000, 4);
        QCOMPARE(r.lane->state(), State::Leaving);
        return;
    }
    if (indicator) {
        // The indicator falls silent; the reader notices on its own watch.
        r.t.clock.current = r.t.clock.current.addSecs(3);
        QTRY_COMPARE_WITH_TIMEOUT(r.lane->state(), State::DeviceLost, 5000);
    } else {
        setConnected(false);
        QCOMPARE(r.lane->state(), State::DeviceLost);
    }
    QCOMPARE(reported, QStringList{device + u"-"_s});
    QCOMPARE(LaneEvents::recent(r.t.dm(), 1).first().reason, u"设备断开："_s + device);
    if (device != u"继电器板"_s) {
        QVERIFY(r.relays.output(Output::RedLight));
        QVERIFY(!r.relays.output(Output::EntryBarrier));
        QVERIFY(!r.relays.output(Output::ExitBarrier));
    }
    if (!indicator) {
        r.hold(15000, 6);
        QCOMPARE(r.lane->state(), State::DeviceLost);
        QCOMPARE(r.t.count(u"weight"_s), 0);
    }
    setConnected(true);
    QCOMPARE(r.lane->state(), State::Weighing);
    r.hold(15000, 5);
    QCOMPARE(r.lane->state(), State::Leaving);
    r.driveOff();
    QCOMPARE(kinds(r.outcomes), u"first"_s);
    QVERIFY(r.violations.isEmpty());
}

void LaneTest::entryBarrierInterlock()
{
    Rig r;
    r.registerVehicle(u"鲁H88888"_s);
    // 抬杆 on an idle lane raises the entry barrier; it goes down once the vehicle is on.
    r.lane->raiseEntryBarrier(u"admin"_s);
    QVERIFY(r.relays.output(Output::EntryBarrier));
    r.drive(9000, 3);
    QVERIFY(!r.relays.output(Output::EntryBarrier));
    // Something on the scale: no 抬杆, and a vehicle at the entry is held back.
    r.lane->raiseEntryBarrier(u"admin"_s);
    r.camera.read(u"鲁H88888"_s);
    QCOMPARE(r.lane->state(), State::WaitingOperator);
    QCOMPARE(r.outcomes.last().reason, u"磅上有车"_s);
    r.drive(0, 3);
    r.hold(0, 0.5);
    r.lane->refuse(u"admin"_s, u"磅上有车"_s);
    QCOMPARE(r.lane->state(), State::Idle);

    // During the weighing neither barrier opens, whatever the operator presses.
    r.camera.read(u"鲁H88888"_s);
    r.driveOn(15000);
    QCOMPARE(r.lane->state(), State::Weighing);
    r.lane->raiseEntryBarrier(u"admin"_s);
    r.lane->release(u"admin"_s);
    QVERIFY(!r.relays.output(Output::EntryBarrier));
    QVERIFY(!r.relays.output(Output::ExitBarrier));
    r.hold(15000, 5);
    r.driveOff();
    QCOMPARE(kinds(r.outcomes), u"refused,first"_s);
    QVERIFY(r.violations.isEmpty());
}

void LaneTest::commandsNeedTheirRight()
{
    Rig r;
    r.t.addUser(u"张三"_s, {u"放行"_s});
    r.t.addUser(u"李四"_s, {u"拒绝"_s, u"抬杆"_s});
    r.camera.read(u"鲁H00001"_s); // not registered: refused, waiting for the operator
    QCOMPARE(r.lane->state(), State::WaitingOperator);
    QVERIFY(r.lane->allows(Lane::Command::Release, u"张三"_s));
    QVERIFY(!r.lane->allows(Lane::Command::Refuse, u"张三"_s));
    QVERIFY(!r.lane->allows(Lane::Command::Release, u"李四"_s));
    QVERIFY(!r.lane->allows(Lane::Command::Release, u"无此人"_s));

    // A command without its right changes nothing, whoever calls it.
    r.lane->refuse(u"张三"_s, u"货物不符"_s);
    r.lane->weighManually(u"李四"_s);
    QCOMPARE(r.lane->state(), State::WaitingOperator);
    r.lane->refuse(u"李四"_s, u"货物不符"_s);
    QCOMPARE(r.lane->state(), State::Idle);
    // Idle: 抬杆 is taken, 放行 is not, whatever the rights.
    QVERIFY(r.lane->allows(Lane::Command::RaiseBarrier, u"李四"_s));
    QVERIFY(!r.lane->allows(Lane::Command::Release, u"admin"_s));
    r.lane->raiseEntryBarrier(u"张三"_s);
    QVERIFY(!r.relays.output(Output::EntryBarrier));
    r.lane->raiseEntryBarrier(u"李四"_s);
    QVERIFY(r.relays.output(Output::EntryBarrier));
}

void LaneTest::handEditedSettingsKeepTheLaneStopped_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem");
    // The default coils are 0 to 3, in the order 入口道闸, 出口道闸, 红灯, 绿灯.
    QTest::newRow("barrier and light on one coil")
        << u"红灯线圈"_s << u"0"_s << u"入口道闸线圈和红灯线圈不能是同一个线圈"_s;
    QTest::newRow("two cameras of one name")
        << u"出口相机"_s << u"entry"_s << u"入口相机和出口相机不能同名"_s;
    QTest::newRow("listen address") << u"监听地址"_s << u"磅房"_s << u"监听地址“磅房”不是有效的IP地址"_s;
    QTest::newRow("serial text")
        << u"继电器参数"_s << u"9600,X,8,1"_s
        << u"继电器串口参数“9600,X,8,1”不正确，应如 9600,N,8,1（波特率,校验,数据位,停止位）"_s;
    QTest::newRow("RTU without port")
        << u"继电器连接"_s << u"RTU"_s << u"Modbus RTU 需要选择继电器板的串口"_s;
}

void LaneTest::handEditedSettingsKeepTheLaneStopped()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    Rig r({{key, value}});
    QVERIFY(!r.started);
    QCOMPARE(r.lane->state(), State::Stopped);
    QCOMPARE(r.lane->lastError(), problem);
    QVERIFY(r.relays.switched.isEmpty());
}

void LaneTest::settingsWrittenReadBack()
{
    TestFolder t;
    LaneSettings lane;
    lane.name = u"2号车道"_s;
    lane.dualIdentification = true;
    lane.settleSeconds = 7.5;
    lane.resumeSeconds = 0;
    lane.minConfidence = 0.65;
    QVERIFY(lane.problems().isEmpty());
    IniFile ini(t.dm().iniPath());
    lane.write(ini);
    const LaneSettings back = LaneSettings::read(t.dm().iniPath());
    QCOMPARE(back.name, lane.name);
    QVERIFY(back.dualIdentification);
    QCOMPARE(back.minConfidence, 0.65);
    for (const LaneSettings::Time& time : LaneSettings::times())
        QCOMPARE(back.*time.field, lane.*time.field);
    lane.name = u"  "_s;
    QCOMPARE(lane.problems(), QStringList{u"车道名称不能为空"_s});

    // What the set-up window writes passes the checks the lane makes when it starts.
    LaneDeviceSettings devices;
    devices.relays.coils = {4, 5, 6, 7};
    devices.relays.lineText = u"19200,e,8,2"_s;
    devices.relays.line = lineSettingsFromText(QString(), u"19200,E,8,2"_s);
    devices.write(ini);
    const LaneDeviceSettings read = LaneDeviceSettings::read(IniFile(t.dm().iniPath()));
    QCOMPARE(read.relays.coils, devices.relays.coils);
    QVERIFY(read.problems().isEmpty());
}

QTEST_GUILESS_MAIN(LaneTest)
#include "tst_lane.moc"
