#include "FakeLaneDevices.h"
#include "FakeSerialLine.h"
#include "Frames.h"
#include "GridDriver.h"
#include "TestFolder.h"
#include "core/data/Sql.h"
#include "core/lane/LaneEvents.h"
#include "gui/lane/LaneMonitorWindow.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using Input = RelayBoard::Input;
using Output = RelayBoard::Output;

namespace {

/** A camera's picture: a blue plate with white characters. */
QByteArray jpeg(const QString& plate = u"鲁Z99999"_s)
{
    QImage image(400, 240, QImage::Format_RGB32);
    image.fill(QColor(70, 80, 90));
    QPainter painter(&image);
    painter.fillRect(90, 90, 220, 64, QColor(0, 60, 200));
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(36);
    painter.setFont(font);
    painter.drawText(QRect(90, 90, 220, 64), Qt::AlignCenter, plate);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

/** The five devices of a lane, as a set the lane runs on. */
struct FakeLane
{
    FakePlateCamera camera;
    FakeCardReader cardReader;
    FakeRelayBoard relays;
    FakeLedBoard led;
    FakeVoice voice;

    FakeLane()
    {
        relays.wired = {Input::BeamFront, Input::BeamBack,       Input::EntryLoop,
                        Input::ExitLoop,  Input::EntryBarrierUp, Input::ExitBarrierUp};
    }
    LaneDeviceSet set() { return {&camera, &cardReader, &relays, &led, &voice}; }
    /** A vehicle stops on the entry loop and the entry camera reads its plate. */
    void arrive(const QString& plate, const QByteArray& picture = {})
    {
        relays.setInput(Input::EntryLoop, true);
        camera.read(plate, u"entry"_s, picture);
    }
};

/** The monitor on fake devices, shown; the indicator's line is the window's fake line. */
struct Monitor
{
    explicit Monitor(TestFolder& t) : w(new LaneMonitorWindow(t.ctx(), devices.set()))
    {
        line = FakeSerialLine::latest();
        w->show();
    }
    ~Monitor() { delete w; }
    Q_DISABLE_COPY_MOVE(Monitor)

    /** The indicator settles on a weight (three equal frames light the stable lamp). */
    void weigh(int kg)
    {
        for (int i = 0; i < 5; ++i)
            line->push(stxFrame(kg));
    }
    QString text(const QString& label) const { return w->findChild<QLabel*>(label)->text(); }
    QString deviceState(const QString& device) const { return text(u"State_"_s + device); }
    bool enabled(const QString& button) const { return w->findChild<QPushButton*>(button)->isEnabled(); }
    QTableWidget* events() const { return w->findChild<QTableWidget*>(u"EventList"_s); }
    QString event(int row, int column) const { return events()->item(row, column)->text(); }

    FakeLane devices;
    QPointer<LaneMonitorWindow> w;
    FakeSerialLine* line = nullptr;
};

const QStringList Commands{u"BarrierButton"_s, u"ReleaseButton"_s, u"RefuseButton"_s, u"ManualButton"_s};

} // namespace

/** The unattended lane's monitor, run on fake devices and driven as the operator does. */
class LaneMonitorTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheLaneAndTakesTheOperatorsCommands();
    void followsAVehicleOntoTheScale();
    void commandsNeedTheirRights();
    void closingInACycleAsksAndStopsTheLane();
};

void LaneMonitorTest::showsTheLaneAndTakesTheOperatorsCommands()
{
    TestFolder t;
    LaneEvents::write(t.dm(), {t.clock.now().addDays(-1), u"1号车道"_s, u"空闲"_s, QString(), u"昨天"_s});
    Monitor m(t);

    // No reading from the indicator yet: the lane waits, the monitor says why.
    QCOMPARE(m.text(u"StateLabel"_s), u"设备断开"_s);
    QCOMPARE(m.deviceState(u"称重仪表"_s), u"断开"_s);
    QCOMPARE(m.deviceState(u"车牌相机"_s), u"正常"_s);
    QCOMPARE(m.deviceState(u"入口道闸"_s), u"落下"_s);
    QCOMPARE(m.deviceState(u"出口道闸"_s), u"落下"_s);
    QCOMPARE(m.text(u"WeightLabel"_s), u"无信号"_s);
    QCOMPARE(m.event(m.events()->rowCount() - 1, 4), u"昨天"_s);
    QCOMPARE(m.event(0, 2), u"设备断开"_s);

    m.weigh(0);
    QTRY_COMPARE(m.text(u"StateLabel"_s), u"空闲"_s);
    QCOMPARE(m.text(u"WeightLabel"_s), u"0"_s);
    QVERIFY(m.w->findChild<QLabel*>(u"StableLamp"_s)->property("lit").toBool());
    QCOMPARE(m.deviceState(u"称重仪表"_s), u"正常"_s);
    QCOMPARE(m.event(0, 2), u"空闲"_s);
    QCOMPARE(m.event(0, 1), u"1号车道"_s);

    // An unknown vehicle: refused at the entry, its picture shown, the operator called.
    m.devices.arrive(u"鲁Z99999"_s, jpeg());
    QCOMPARE(m.text(u"StateLabel"_s), u"等待人工处理"_s);
    QCOMPARE(m.text(u"PlateLabel"_s), u"鲁Z99999"_s);
    QCOMPARE(m.text(u"ReasonLabel"_s), u"未登记车辆"_s);
    QVERIFY(!m.w->findChild<QLabel*>(u"PlatePicture"_s)->pixmap().isNull());
    QCOMPARE(m.event(0, 3), u"鲁Z99999"_s);
    for (const QString& button : Commands)
        QVERIFY2(m.enabled(button), qPrintable(button));

    t.prompter.texts.enqueue(u"车牌不清"_s);
    GridDriver::click(*m.w, u"RefuseButton"_s);
    QCOMPARE(t.prompter.calls.last().text, LaneMonitorWindow::RefusePrompt);
    QCOMPARE(m.text(u"StateLabel"_s), u"空闲"_s);
    QCOMPARE(m.event(0, 4), u"车牌不清"_s);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 操作内容 FROM LogTab WHERE 操作类型 = '拒绝'"_s),
             u"鲁Z99999 车牌不清"_s);
    QVERIFY(!m.enabled(u"ReleaseButton"_s));

    // 抬杆 between vehicles opens the entry; with a beam broken the lane keeps it shut and says so.
    GridDriver::click(*m.w, u"BarrierButton"_s);
    QVERIFY(m.devices.relays.output(Output::EntryBarrier));
    QCOMPARE(m.deviceState(u"入口道闸"_s), u"正在抬起"_s);
    m.devices.relays.setInput(Input::EntryBarrierUp, true);
    QCOMPARE(m.deviceState(u"入口道闸"_s), u"抬起"_s);
    QVERIFY(t.logActions().contains(u"抬杆"_s));
    m.devices.relays.setOutput(Output::EntryBarrier, false);
    QCOMPARE(m.deviceState(u"入口道闸"_s), u"正在落下"_s);
    m.devices.relays.setInput(Input::EntryBarrierUp, false);
    m.devices.relays.setInput(Input::BeamFront, true);
    QCOMPARE(m.deviceState(u"前红外"_s), u"遮挡"_s);
    QCOMPARE(m.deviceState(u"出口道闸"_s), u"落下"_s);
    GridDriver::click(*m.w, u"BarrierButton"_s);
    QCOMPARE(t.prompter.lastText(), LaneMonitorWindow::CannotRaise);
    QVERIFY(!m.devices.relays.output(Output::EntryBarrier));
    m.devices.relays.setInput(Input::BeamFront, false);

    // A device that goes away stops the lane, and the monitor shows which; it resumes when it is back.
    m.devices.relays.setConnected(false);
    QCOMPARE(m.text(u"StateLabel"_s), u"设备断开"_s);
    QVERIFY(m.text(u"ReasonLabel"_s).contains(u"继电器板"_s));
    QCOMPARE(m.deviceState(u"继电器板"_s), u"断开"_s);
    QCOMPARE(m.deviceState(u"前红外"_s), u"未知"_s);
    m.devices.relays.setConnected(true);
    QCOMPARE(m.text(u"StateLabel"_s), u"空闲"_s);
    QCOMPARE(m.deviceState(u"继电器板"_s), u"正常"_s);
}

/** A registered vehicle is let on and weighed; no command may open a barrier meanwhile. */
void LaneMonitorTest::followsAVehicleOntoTheScale()
{
    TestFolder t;
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO 车辆登记 (车号, 品名) VALUES ('鲁A12345', '黄沙')"_s);
    Monitor m(t);
    m.w->resize(1280, 800);
    m.weigh(0);
    QTRY_COMPARE(m.text(u"StateLabel"_s), u"空闲"_s);
    m.devices.arrive(u"鲁A12345"_s, jpeg(u"鲁A12345"_s));
    QCOMPARE(m.text(u"StateLabel"_s), u"上磅"_s);
    QCOMPARE(m.deviceState(u"入口道闸"_s), u"正在抬起"_s);
    QCOMPARE(m.deviceState(u"红灯"_s), m.devices.relays.output(Output::RedLight) ? u"亮"_s : u"灭"_s);
    QCOMPARE(m.deviceState(u"入口地感"_s), u"有车"_s);

    // On the scale, past the entry loop.
    m.weigh(25360);
    m.devices.relays.setInput(Input::EntryLoop, false);
    QCOMPARE(m.deviceState(u"入口地感"_s), u"无车"_s);
    QCOMPARE(m.text(u"StateLabel"_s), u"称重"_s);
    QCOMPARE(m.text(u"WeightLabel"_s), u"25360"_s);
    QCOMPARE(m.deviceState(u"入口道闸"_s), u"落下"_s);
    QVERIFY(!m.enabled(u"BarrierButton"_s));
    QVERIFY(!m.enabled(u"ReleaseButton"_s));
    QVERIFY(m.enabled(u"RefuseButton"_s));
    QVERIFY(m.enabled(u"ManualButton"_s));
    if (const QString dir = qEnvironmentVariable("WEIGHT_SCREENSHOTS"); !dir.isEmpty())
        m.w->grab().save(dir + u"/lane-monitor.png"_s);
}

/** Each command needs its own right; without it the button stays disabled whatever the lane's state. */
void LaneMonitorTest::commandsNeedTheirRights()
{
    TestFolder t;
    t.addUser(u"clerk"_s, {u"放行"_s, u"拒绝"_s});
    t.ctx().login.CurrentOperator = u"clerk"_s;
    Monitor m(t);
    m.weigh(0);
    QTRY_COMPARE(m.text(u"StateLabel"_s), u"空闲"_s);
    m.devices.arrive(u"鲁Z99999"_s);
    QCOMPARE(m.text(u"StateLabel"_s), u"等待人工处理"_s);
    QVERIFY(!m.enabled(u"BarrierButton"_s));
    QVERIFY(m.enabled(u"ReleaseButton"_s));
    QVERIFY(m.enabled(u"RefuseButton"_s));
    QVERIFY(!m.enabled(u"ManualButton"_s));

    // Another operator on duty without the right: the command is refused at the click.
    t.ctx().login.CurrentOperator = u"guest"_s;
    m.w->ReleaseButtonClick();
    QCOMPARE(m.text(u"StateLabel"_s), u"等待人工处理"_s);
    QVERIFY(!m.enabled(u"ReleaseButton"_s));
    QVERIFY(!t.logActions().contains(u"放行"_s));
}

void LaneMonitorTest::closingInACycleAsksAndStopsTheLane()
{
    TestFolder t;
    Monitor m(t);
    m.weigh(0);
    QTRY_COMPARE(m.text(u"StateLabel"_s), u"空闲"_s);
    m.devices.arrive(u"鲁Z99999"_s);

    t.prompter.answers.enqueue(false);
    m.w->close();
    QCOMPARE(t.prompter.lastText(), LaneMonitorWindow::StopQuestion);
    QVERIFY(m.w->isVisible());
    QCOMPARE(m.w->lane().state(), Lane::State::WaitingOperator);

    m.w->lane().refuse(u"admin"_s, u"测试"_s);
    const qsizetype calls = t.prompter.calls.size();
    // Between vehicles the monitor closes without a question, and the lane stops with it.
    QVERIFY(m.w->close());
    QCOMPARE(t.prompter.calls.size(), calls);
    QTRY_VERIFY(!m.w);
    QCOMPARE(LaneEvents::recent(t.dm(), 1).value(0).state, u"停止"_s);
}

QTEST_MAIN(LaneMonitorTest)
#include "tst_lanemonitor.moc"
