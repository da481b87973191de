/*
 * Builds the devices of a lane from its settings, and runs the one-shot checks behind the set-up
 * window's test buttons. Each test builds its own short-lived device on the stack, starts it, and
 * may pump the event loop through waitFor until the device answers or time runs out. It then
 * returns a line of text describing what it found. The device is destroyed when the test returns,
 * so nothing stays open afterwards.
 */
#include "core/lane/devices/LaneDeviceFactory.h"

#include "core/lane/devices/HttpPlateCamera.h"
#include "core/lane/devices/ModbusRelayBoard.h"
#include "core/lane/devices/SerialCardReader.h"
#include "core/lane/devices/SerialLedBoard.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

/** Runs the event loop until the condition holds or the time is up; true when it holds. */
bool waitFor(int ms, const std::function<bool()>& done)
{
    // The 10 ms timer is what wakes the nested loop to check the condition and the deadline,
    // because a condition that becomes true by itself emits no signal to stop the loop.
    QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    tick.start(10);
    // Checked before exec so that a condition already true returns at once. The last done()
    // decides the result, so a condition met on the final tick still counts even though the
    // deadline has passed.
    if (!done())
        loop.exec();
    return done();
}

QString inputsText(const ModbusRelayBoard& board)
{
    struct Shown
    {
        RelayBoard::Input input;
        QString name, on, off;
    };
    // Each wired input is shown by its name and the word for its current state, for example "前红外
    // 遮挡，后红外 畅通".
    static const QList<Shown> shown{
        {RelayBoard::Input::BeamFront, u"前红外"_s, u"遮挡"_s, u"畅通"_s},
        {RelayBoard::Input::BeamBack, u"后红外"_s, u"遮挡"_s, u"畅通"_s},
        {RelayBoard::Input::EntryLoop, u"入口地感"_s, u"有车"_s, u"无车"_s},
        {RelayBoard::Input::ExitLoop, u"出口地感"_s, u"有车"_s, u"无车"_s},
        {RelayBoard::Input::EntryBarrierUp, u"入口道闸"_s, u"已抬起"_s, u"未抬起"_s},
        {RelayBoard::Input::ExitBarrierUp, u"出口道闸"_s, u"已抬起"_s, u"未抬起"_s},
    };
    QStringList parts;
    // Inputs the board reports as absent are left out, not shown as off.
    for (const Shown& s : shown)
        if (board.hasInput(s.input))
            parts << s.name + u' ' + (board.input(s.input) ? s.on : s.off);
    return parts.join(u"，"_s);
}

} // namespace

LaneDeviceSet makeLaneDevices(const LaneDeviceSettings& settings, QObject* owner, const DeviceLog& log,
                              const LaneDeviceParts& parts)
{
    LaneDeviceSet set;
    // The camera, the relays and the voice are made on every call; only the two serial devices
    // below depend on a configured port.
    set.camera = new HttpPlateCamera(settings.camera, log, owner);
    set.relays = new ModbusRelayBoard(settings.relays, log, owner);
    set.voice = new EspeakVoice(parts.voice, log, owner);
    // An empty port name means no reader is fitted. set.cardReader then keeps whatever
    // LaneDeviceSet gives it.
    if (!settings.cardReader.line.portName.isEmpty())
        set.cardReader = new SerialCardReader(settings.cardReader, parts.makeLine, log, owner);
    if (!settings.led.line.portName.isEmpty())
        set.led = new SerialLedBoard(settings.led, parts.makeLine, log, owner);
    return set;
}

QString testCamera(const CameraSettings& settings)
{
    // An empty log keeps the test from writing refusals into the lane's log. port() is read from
    // the live listener, so the text shows the port actually bound.
    HttpPlateCamera camera(settings, {});
    if (!camera.start())
        return camera.lastError();
    return u"正在监听 http://%1:%2%3，相机：%4"_s.arg(settings.listenAddress)
        .arg(camera.port())
        .arg(settings.path, settings.names().join(u"、"_s));
}

QString testCardReader(const CardReaderSettings& settings, const SerialKeeper::LineMaker& makeLine)
{
    SerialKeeper keeper(settings.line, makeLine, settings.reopenMs);
    if (!keeper.start())
        return u"读卡器：%1"_s.arg(keeper.lastError());
    return u"读卡器串口 %1 已打开（%2）"_s.arg(settings.line.portName, lineSettingsText(settings.line));
}

QString testRelayBoard(const RelaySettings& settings)
{
    // The no-op log keeps connection attempts made during the test out of the lane's log.
    ModbusRelayBoard board(settings, [](const QString&, const QString&) {});
    if (!board.start())
        return board.lastError();
    // Allows one full request time-out plus a second of slack; with the default 500 ms that is
    // 1500 ms. Failing that, the board's own last error is returned.
    if (!waitFor(settings.timeoutMs + 1000, [&] { return board.isConnected(); }))
        return board.lastError();
    return u"继电器板已连接（站号%1）：%2"_s.arg(settings.unitId).arg(inputsText(board));
}

QString testLedBoard(const LedSettings& settings, const QString& timeText,
                     const SerialKeeper::LineMaker& makeLine)
{
    SerialKeeper keeper(settings.line, makeLine, settings.reopenMs);
    if (!keeper.start())
        return u"LED屏：%1"_s.arg(keeper.lastError());
    keeper.send(SerialLedBoard::frame(u"测试"_s, timeText));
    // The port writes from the event loop; closing at once would drop the text.
    waitFor(300, [] { return false; });
    return u"LED屏已显示“测试”和 %1"_s.arg(timeText);
}

QString testVoice(const VoicePrograms& programs)
{
    EspeakVoice voice(programs, {});
    // start() is used only to learn whether the voice can run. The word itself is spoken by a
    // detached espeak process.
    if (voice.start(); !voice.isConnected())
        return voice.lastError();
    // Detached, so that the word is heard to its end after this returns.
    if (!QProcess::startDetached(programs.speaker, {u"-v"_s, u"cmn"_s, u"测试"_s}))
        return u"无法启动 %1"_s.arg(programs.speaker);
    return u"语音正在播报“测试”"_s;
}
