/*
 * Drives the lane device settings window on a scratch folder. One test seeds the ini, checks what
 * the form shows, edits it, saves, and reads the file back through both settings readers. A
 * data-driven test puts one bad value in one field per row and checks the message, the unchanged
 * file bytes, the empty log and the still-open window. A third test replaces the LED check with a
 * lambda and checks that each test button works from the values on the form. Widgets are found by
 * object name through fieldOf.
 */
#include "GridDriver.h"
#include "TestFolder.h"
#include "core/data/IniFile.h"
#include "core/lane/LaneSettings.h"
#include "gui/lane/LaneDeviceSetupWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using GridDriver::click;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, so the before-and-after comparison still
    // has two values to compare.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

template <typename W> W* fieldOf(QWidget& w, const QString& key)
{
    auto* field = w.findChild<W*>(key);
    // A missing field is reported by name in the test output before the caller uses the result.
    if (!field)
        qWarning("no field %s", qPrintable(key));
    return field;
}

int freePort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port; the probe closes on return, which leaves the port
    // for the window's camera listener to bind.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

/** The unattended lane's settings window: what it shows, writes, refuses and tries. */
class LaneDeviceSetupTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsAndSavesTheSettings();
    void refusesWrongValues_data();
    void refusesWrongValues();
    void testButtonsTryTheValuesShown();
};

void LaneDeviceSetupTest::showsAndSavesTheSettings()
{
    TestFolder t;
    {
        // The ini is written inside a block, so this IniFile is destroyed before the window reads
        // the same path.
        IniFile ini(t.dm().iniPath());
        ini.writeString(u"无人值守"_s, u"继电器连接"_s, u"RTU"_s);
        ini.writeString(u"无人值守"_s, u"继电器串口"_s, u"/dev/ttyUSB1"_s);
        // An input of -1 shows as the special text of its spin box below, and reads back as -1
        // after the save.
        ini.writeInteger(u"无人值守"_s, u"后红外输入"_s, -1);
        ini.writeString(u"无人值守"_s, u"稳定时间"_s, u"3.5"_s);
    }
    LaneDeviceSetupWindow w(t.ctx());
    w.show();
    QCOMPARE(w.windowTitle(), u"无人值守设备设置"_s);
    // Keys not written above show the window's defaults.
    QCOMPARE(fieldOf<QLineEdit>(w, u"监听地址"_s)->text(), u"127.0.0.1"_s);
    QCOMPARE(fieldOf<QSpinBox>(w, u"监听端口"_s)->value(), 8700);
    QCOMPARE(fieldOf<QLineEdit>(w, u"推送路径"_s)->text(), u"/lane/plate"_s);
    QCOMPARE(fieldOf<QComboBox>(w, u"继电器串口"_s)->currentText(), u"/dev/ttyUSB1"_s);
    // With the relay connection set to RTU the network address field is disabled; choosing index 0
    // enables it and saves as Tcp.
    QVERIFY(!fieldOf<QLineEdit>(w, u"继电器地址"_s)->isEnabled());
    QCOMPARE(fieldOf<QSpinBox>(w, u"后红外输入"_s)->text(), u"未接线"_s);
    QCOMPARE(fieldOf<QSpinBox>(w, u"绿灯线圈"_s)->value(), 3);
    QCOMPARE(fieldOf<QDoubleSpinBox>(w, u"稳定时间"_s)->value(), 3.5);
    auto* prompts = w.findChild<QTableWidget*>(u"PromptGrid"_s);
    QCOMPARE(prompts->item(2, 0)->text(), u"请上磅"_s);
    // A screenshot is saved only when WEIGHT_SCREENSHOTS names a folder.
    if (const QString dir = qEnvironmentVariable("WEIGHT_SCREENSHOTS"); !dir.isEmpty())
        w.grab().save(dir + u"/lane-devices.png"_s);

    fieldOf<QLineEdit>(w, u"车道名称"_s)->setText(u"2号车道"_s);
    fieldOf<QCheckBox>(w, u"双重识别"_s)->setChecked(true);
    fieldOf<QSpinBox>(w, u"监听端口"_s)->setValue(9000);
    fieldOf<QComboBox>(w, u"读卡器串口"_s)->setCurrentText(u"/dev/ttyS3"_s);
    // The parameters are baud rate, parity letter, data bits and stop bits; a lower-case e is read
    // as Even parity.
    fieldOf<QLineEdit>(w, u"读卡器参数"_s)->setText(u"19200,e,8,1"_s);
    fieldOf<QComboBox>(w, u"继电器连接"_s)->setCurrentIndex(0);
    QVERIFY(fieldOf<QLineEdit>(w, u"继电器地址"_s)->isEnabled());
    fieldOf<QLineEdit>(w, u"继电器地址"_s)->setText(u"192.168.1.50"_s);
    // Row 2 holds the prompt whose key is in column 0; its column 2 is saved as that prompt's
    // line2.
    prompts->item(2, 2)->setText(u"请缓慢上磅"_s);
    click(w, u"SaveButton"_s);

    // Exactly one prompt is shown, the saved message, so no warning came before it.
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.lastText(), LaneDeviceSetupWindow::SavedMessage);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(t.logActions(), QStringList{LaneDeviceSetupWindow::LogAction});
    // Device settings and lane settings are read back separately from the same ini, which shows
    // that one save writes both.
    const LaneDeviceSettings saved = LaneDeviceSettings::read(IniFile(t.dm().iniPath()));
    QCOMPARE(saved.camera.port, 9000);
    QCOMPARE(saved.cardReader.line.portName, u"/dev/ttyS3"_s);
    QCOMPARE(saved.cardReader.line.baudRate, 19200);
    QCOMPARE(saved.cardReader.line.parity, LineSettings::Parity::Even);
    QCOMPARE(saved.relays.transport, RelayTransport::Tcp);
    QCOMPARE(saved.relays.host, u"192.168.1.50"_s);
    QCOMPARE(saved.relays.inputs.value(1), -1);
    QCOMPARE(saved.prompt(u"请上磅"_s).line2, u"请缓慢上磅"_s);
    const LaneSettings lane = LaneSettings::read(t.dm().iniPath());
    QCOMPARE(lane.name, u"2号车道"_s);
    QVERIFY(lane.dualIdentification);
    QCOMPARE(lane.settleSeconds, 3.5);
}

void LaneDeviceSetupTest::refusesWrongValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");
    // Each row names one field by object name, the value to put in it, and the exact message the
    // window must show.
    QTest::newRow("address") << u"监听地址"_s << QVariant(u"127.0.0.300"_s)
                             << u"监听地址“127.0.0.300”不是有效的IP地址"_s;
    QTest::newRow("line parameters")
        << u"LED参数"_s << QVariant(u"9600,X,8,1"_s)
        << u"LED参数“9600,X,8,1”不正确，应如 9600,N,8,1（波特率,校验,数据位,停止位）"_s;
    QTest::newRow("baud rate") << u"读卡器参数"_s << QVariant(u"fast"_s)
                               << u"读卡器参数“fast”不正确，应如 9600,N,8,1（波特率,校验,数据位,停止位）"_s;
    // Putting the red light on coil 0 clashes with the entry barrier coil, so the entry barrier
    // coil must default to 0.
    QTest::newRow("one coil twice") << u"红灯线圈"_s << QVariant(0)
                                    << u"入口道闸线圈和红灯线圈不能是同一个线圈"_s;
    // Index 1 selects Modbus RTU, and a fresh folder has no relay serial port chosen.
    QTest::newRow("RTU without a port")
        << u"继电器连接"_s << QVariant(1) << u"Modbus RTU 需要选择继电器板的串口"_s;
    QTest::newRow("one camera name twice")
        << u"出口相机"_s << QVariant(u"entry"_s) << u"入口相机和出口相机不能同名"_s;
    // A single space counts as no name, so the name is trimmed before the check.
    QTest::newRow("no lane name") << u"车道名称"_s << QVariant(u" "_s) << u"车道名称不能为空"_s;
}

/** A wrong value is named, nothing is written or logged, and the window stays open for the fix. */
void LaneDeviceSetupTest::refusesWrongValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    TestFolder t;
    // The raw bytes are compared after the refused save, so even a rewrite with identical values
    // would fail the test.
    const QByteArray before = fileBytes(t.dm().iniPath());
    LaneDeviceSetupWindow w(t.ctx());
    w.show();
    // The widget type decides how the value is applied: text for a line edit, a number for a spin
    // box, otherwise a combo index.
    if (auto* edit = w.findChild<QLineEdit*>(key))
        edit->setText(value.toString());
    else if (auto* spin = w.findChild<QSpinBox*>(key))
        spin->setValue(value.toInt());
    else
        fieldOf<QComboBox>(w, key)->setCurrentIndex(value.toInt());
    click(w, u"SaveButton"_s);
    QCOMPARE(t.prompter.lastText(), message);
    // The window stays shown after the refusal, so the operator can correct the value.
    QVERIFY(w.isVisible());
    QCOMPARE(fileBytes(t.dm().iniPath()), before);
    QVERIFY(t.logActions().isEmpty());
}

/** "测试" tries the device with the values on the screen, saved or not, and shows what it found. */
void LaneDeviceSetupTest::testButtonsTryTheValuesShown()
{
    TestFolder t;
    // Only the LED check is replaced here; the camera and card buttons run whatever Tests holds by
    // default.
    LaneDeviceSetupWindow::Tests tests;
    QString ledTime;
    tests.led = [&](const LedSettings& s, const QString& time) {
        // The lambda records the time it is given, so the test can check the value the window
        // passes to the LED check.
        ledTime = time;
        return u"LED屏 %1"_s.arg(s.line.portName);
    };
    LaneDeviceSetupWindow w(t.ctx(), tests);
    w.show();
    const auto result = [&](const QString& test) { return w.findChild<QLabel*>(test + u"Result"_s)->text(); };

    // A free port is needed because the camera check listens on it; the result is the URL built
    // from the address, port and path fields, followed by the camera names.
    const int port = freePort();
    fieldOf<QSpinBox>(w, u"监听端口"_s)->setValue(port);
    click(w, u"CameraTest"_s);
    QCOMPARE(result(u"CameraTest"_s),
             u"正在监听 http://127.0.0.1:%1/lane/plate，相机：entry、exit"_s.arg(port));

    // A path inside the test folder that does not exist gives a port that cannot open; only the
    // result's prefix is checked.
    fieldOf<QComboBox>(w, u"读卡器串口"_s)->setCurrentText(t.path(u"no-such-port"_s));
    click(w, u"CardTest"_s);
    QVERIFY2(result(u"CardTest"_s).startsWith(u"读卡器："_s), qPrintable(result(u"CardTest"_s)));

    // The LED check gets the settings as typed, so the port in the result is the one just set and
    // not a saved value.
    fieldOf<QComboBox>(w, u"LED串口"_s)->setCurrentText(u"/dev/ttyS9"_s);
    click(w, u"LedTest"_s);
    QCOMPARE(result(u"LedTest"_s), u"LED屏 /dev/ttyS9"_s);
    QCOMPARE(ledTime, u"08:00:00"_s);

    // A value that does not read is named instead of trying the device with something else.
    ledTime.clear();
    // Nine data bits are refused before any check runs, so the lambda is never called and ledTime
    // stays empty.
    fieldOf<QLineEdit>(w, u"LED参数"_s)->setText(u"9600,N,9,1"_s);
    click(w, u"LedTest"_s);
    QVERIFY(result(u"LedTest"_s).startsWith(u"LED参数“9600,N,9,1”不正确"_s));
    QVERIFY(ledTime.isEmpty());
    // The test buttons write nothing to the log.
    QVERIFY(t.logActions().isEmpty());
}

QTEST_MAIN(LaneDeviceSetupTest)
#include "tst_lanedevicesetup.moc"
