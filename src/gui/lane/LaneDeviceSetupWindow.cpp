/*
 * The 无人值守设备设置 dialog edits the lane and its devices: the lane's name, identification and times,
 * the plate camera's listener, the card reader, the Modbus relay board, the LED screen and the
 * prompt table. Every field is registered in m_fields under its settings key, and load,
 * devicesShown and laneShown reach it through field<W>(key). load fills the fields from the ini
 * file. Save reads them back into settings objects, stops at the first problem either reports,
 * writes both to the ini and logs the change. Each 测试 button builds settings from what is shown,
 * unsaved, and shows the matching m_tests function's text in the label named after the button plus
 * Result.
 */
#include "gui/lane/LaneDeviceSetupWindow.h"

#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/lane/devices/LaneDeviceFactory.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompter.h"
#include "gui/widgets/WindowParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QTableWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// This is the special text an input's spin box shows at its minimum of -1.
const QString NotWired = u"未接线"_s;

// Field names are the settings' keys in Option.ini.
const QStringList& CoilKeys = RelaySettings::CoilKeys;
// These are references, so their order is RelaySettings' own, and index i of each list pairs with
// coils[i] and inputs[i] in load and devicesShown.
const QStringList& InputKeys = RelaySettings::InputKeys;

} // namespace

// Delegates with a default-constructed Tests, which supplies what the test buttons call.
LaneDeviceSetupWindow::LaneDeviceSetupWindow(AppContext& ctx, QWidget* parent)
    : LaneDeviceSetupWindow(ctx, Tests{}, parent)
{}

LaneDeviceSetupWindow::LaneDeviceSetupWindow(AppContext& ctx, Tests tests, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_tests(std::move(tests))
{
    build();
    // load runs under guarded with the prompter, after build so that every field exists; any field
    // load has not reached keeps its default.
    guarded(m_ctx.prompter, [&] { load(); });
}

void LaneDeviceSetupWindow::build()
{
    auto* left = new QVBoxLayout;
    left->addWidget(buildLane());
    left->addWidget(buildCamera());
    left->addWidget(buildCardReader());
    left->addWidget(buildLed());
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(buildRelays());
    right->addWidget(buildPrompts(), 1);
    auto* columns = new QHBoxLayout;
    // The two columns share the width 2:3, and the columns take the stretch so the buttons stay at
    // the bottom.
    columns->addLayout(left, 2);
    columns->addLayout(right, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    WindowParts::addButtons<LaneDeviceSetupWindow>(
        this, buttons,
        {{u"SaveButton", u"保存(&S)", &LaneDeviceSetupWindow::SaveButtonClick},
         {u"CancelButton", u"取消(&C)", nullptr}});
    layout->addLayout(buttons);
    WindowParts::setUp(this, u"TLaneDeviceSetupFrm"_s, u"无人值守设备设置"_s);
    layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    resize(1180, 740);
}

QGroupBox* LaneDeviceSetupWindow::group(const QString& name, const QString& title, QGridLayout*& grid)
{
    // The new grid is handed back through the reference so the caller can add fields to the box
    // this returns.
    auto* box = WindowParts::named<QGroupBox>(name, this, title);
    grid = new QGridLayout(box);
    return box;
}

namespace {

/**
 * A labelled field named by its settings key, in the next row of the grid or at the row given, in the
 * label and field columns `column` and `column + 1`.
 */
template <typename W>
W* addField(QGridLayout* grid, QHash<QString, QWidget*>& fields, const QString& key, const QString& label,
            W* widget, int row = -1, int column = 0)
{
    widget->setObjectName(key);
    // A row of -1 appends, because rowCount is the next free row; explicit rows let two field
    // columns share rows, as in the relay box.
    if (row < 0)
        row = grid->rowCount();
    grid->addWidget(new QLabel(label + u'：', grid->parentWidget()), row, column);
    grid->addWidget(widget, row, column + 1);
    // Keys must be unique: a second field with the same key replaces the first in the lookup.
    fields.insert(key, widget);
    return widget;
}

QSpinBox* spin(QWidget* parent, int low, int high, const QString& suffix = {})
{
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setSuffix(suffix);
    return box;
}

QComboBox* portBox(QWidget* parent)
{
    // Pseudo-terminals and adapters the system does not list are typed in.
    QStringList ports{QString()};
    // These are the ports present when the window is built; the empty first item ahead of them
    // lets a device be left without a port.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    return WindowParts::editableBox(QString(), ports, parent);
}

} // namespace

QGroupBox* LaneDeviceSetupWindow::buildLane()
{
    QGridLayout* grid = nullptr;
    QGroupBox* box = group(u"LaneBox"_s, u"车道"_s, grid);
    addField(grid, m_fields, u"车道名称"_s, u"车道名称"_s, new QLineEdit(box));
    addField(grid, m_fields, u"双重识别"_s, u"识别方式"_s,
             new QCheckBox(u"车牌和卡都要识别（双重识别）"_s, box));
    // Each lane time gets one spin box under the time's own key, from 0.5 to 3600 seconds in
    // tenths.
    for (const LaneSettings::Time& time : LaneSettings::times()) {
        const QString& key = time.key;
        auto* seconds = new QDoubleSpinBox(box);
        seconds->setRange(0.5, 3600);
        seconds->setDecimals(1);
        seconds->setSuffix(u" 秒"_s);
        if (key == u"拒绝后恢复"_s) {
            // 0: a refusal waits for the operator's 放行 or 拒绝.
            seconds->setMinimum(0);
            // The special text is shown in place of the minimum, 0.
            seconds->setSpecialValueText(u"等待人工处理"_s);
        }
        addField(grid, m_fields, key, key, seconds);
    }
    return box;
}

QGroupBox* LaneDeviceSetupWindow::buildCamera()
{
    QGridLayout* grid = nullptr;
    QGroupBox* box = group(u"CameraBox"_s, u"车牌相机"_s, grid);
    addField(grid, m_fields, u"监听地址"_s, u"监听地址"_s, new QLineEdit(box));
    addField(grid, m_fields, u"监听端口"_s, u"监听端口"_s, spin(box, 1, 65535));
    addField(grid, m_fields, u"推送路径"_s, u"推送路径"_s, new QLineEdit(box));
    addField(grid, m_fields, u"入口相机"_s, u"入口相机名称"_s, new QLineEdit(box));
    addField(grid, m_fields, u"出口相机"_s, u"出口相机名称"_s, new QLineEdit(box));
    addTest(box, grid, u"CameraTest"_s, &LaneDeviceSetupWindow::CameraTestClick);
    return box;
}

QGroupBox* LaneDeviceSetupWindow::buildCardReader()
{
    QGridLayout* grid = nullptr;
    QGroupBox* box = group(u"CardBox"_s, u"读卡器"_s, grid);
    addField(grid, m_fields, u"读卡器串口"_s, u"串口"_s, portBox(box));
    addField(grid, m_fields, u"读卡器参数"_s, u"参数"_s, new QLineEdit(box));
    addField(grid, m_fields, u"重复读卡间隔"_s, u"重复读卡间隔"_s, spin(box, 0, 600000, u" 毫秒"_s));
    addTest(box, grid, u"CardTest"_s, &LaneDeviceSetupWindow::CardTestClick);
    return box;
}

QGroupBox* LaneDeviceSetupWindow::buildRelays()
{
    QGridLayout* grid = nullptr;
    QGroupBox* box = group(u"RelayBox"_s, u"继电器板（Modbus）"_s, grid);
    // The connection on the left, the coils and inputs on the right.
    int row = 0;
    // row++ puts the nine connection fields in rows 0 to 8 of columns 0 and 1.
    auto* transport = addField(grid, m_fields, u"继电器连接"_s, u"连接方式"_s,
                               WindowParts::named<QComboBox>(QString(), box), row++);
    transport->addItem(u"Modbus TCP"_s, u"TCP"_s);
    transport->addItem(u"Modbus RTU（串口）"_s, u"RTU"_s);
    // Switching between TCP and RTU enables either the address and port fields or the serial
    // fields.
    connect(transport, &QComboBox::currentIndexChanged, this, &LaneDeviceSetupWindow::showTransport);
    addField(grid, m_fields, u"继电器地址"_s, u"IP地址"_s, new QLineEdit(box), row++);
    addField(grid, m_fields, u"继电器端口"_s, u"端口"_s, spin(box, 1, 65535), row++);
    addField(grid, m_fields, u"继电器串口"_s, u"串口"_s, portBox(box), row++);
    addField(grid, m_fields, u"继电器参数"_s, u"串口参数"_s, new QLineEdit(box), row++);
    addField(grid, m_fields, u"继电器站号"_s, u"站号"_s, spin(box, 0, 247), row++);
    addField(grid, m_fields, u"轮询间隔"_s, u"轮询间隔"_s, spin(box, 10, 60000, u" 毫秒"_s), row++);
    addField(grid, m_fields, u"继电器超时"_s, u"应答超时"_s, spin(box, 50, 60000, u" 毫秒"_s), row++);
    addField(grid, m_fields, u"重连间隔"_s, u"重连间隔"_s, spin(box, 100, 600000, u" 毫秒"_s), row++);
    // Coils and then inputs restart at row 0 in columns 2 and 3, beside the connection fields.
    row = 0;
    for (const QString& key : CoilKeys)
        addField(grid, m_fields, key, key, spin(box, 0, 65535), row++, 2);
    for (const QString& key : InputKeys) {
        // -1 means the input is not wired and shows NotWired; load falls back to -1 for an input
        // the settings lack.
        QSpinBox* input = spin(box, -1, 65535);
        input->setSpecialValueText(NotWired);
        addField(grid, m_fields, key, key, input, row++, 2);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // The test row is added last, so it sits below the taller of the two columns.
    addTest(box, grid, u"RelayTest"_s, &LaneDeviceSetupWindow::RelayTestClick);
    return box;
}

QGroupBox* LaneDeviceSetupWindow::buildLed()
{
    QGridLayout* grid = nullptr;
    QGroupBox* box = group(u"LedBox"_s, u"LED屏"_s, grid);
    addField(grid, m_fields, u"LED串口"_s, u"串口"_s, portBox(box));
    addField(grid, m_fields, u"LED参数"_s, u"参数"_s, new QLineEdit(box));
    addTest(box, grid, u"LedTest"_s, &LaneDeviceSetupWindow::LedTestClick);
    return box;
}

QGroupBox* LaneDeviceSetupWindow::buildPrompts()
{
    QGridLayout* grid = nullptr;
    QGroupBox* box =
        group(u"PromptBox"_s, u"LED显示与语音（{plate} 车号，{weight} 重量，{reason} 原因）"_s, grid);
    m_prompts = WindowParts::named<QTableWidget>(u"PromptGrid"_s, box, 0, 4);
    m_prompts->setHorizontalHeaderLabels(
        {u"时机"_s, u"第一行"_s, u"第二行"_s, u"语音（文字或 .wav 文件）"_s});
    m_prompts->verticalHeader()->hide();
    m_prompts->horizontalHeader()->setStretchLastSection(true);
    m_prompts->setColumnWidth(0, 90);
    m_prompts->setColumnWidth(1, 200);
    m_prompts->setColumnWidth(2, 220);
    m_prompts->setMinimumHeight(150);
    grid->addWidget(m_prompts, 0, 0, 1, 3);
    addTest(box, grid, u"VoiceTest"_s, &LaneDeviceSetupWindow::VoiceTestClick);
    return box;
}

void LaneDeviceSetupWindow::addTest(QGroupBox* box, QGridLayout* grid, const QString& name,
                                    void (LaneDeviceSetupWindow::*click)())
{
    // The button and its result label go in a new row at the bottom.
    const int row = grid->rowCount();
    QPushButton* test = WindowParts::button(name, u"测试"_s, box);
    test->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(test, &QPushButton::clicked, this, click);
    auto* result = WindowParts::named<QLabel>(name + u"Result"_s, box);
    result->setWordWrap(true);
    result->setStyleSheet(u"color: rgb(0, 0, 160);"_s);
    grid->addWidget(test, row, 0);
    // The label spans every column after the first, and at least one: 3 columns in the relay
    // grid's 4, and 2 in the prompt grid, where the table spans 3.
    grid->addWidget(result, row, 1, 1, qMax(1, grid->columnCount() - 1));
}

void LaneDeviceSetupWindow::load()
{
    // Device settings are read through an IniFile, while LaneSettings reads the path itself.
    const IniFile ini(m_ctx.dm.iniPath());
    const LaneDeviceSettings s = LaneDeviceSettings::read(ini);
    const LaneSettings lane = LaneSettings::read(m_ctx.dm.iniPath());

    field<QLineEdit>(u"车道名称"_s)->setText(lane.name);
    field<QCheckBox>(u"双重识别"_s)->setChecked(lane.dualIdentification);
    for (const LaneSettings::Time& t : LaneSettings::times())
        field<QDoubleSpinBox>(t.key)->setValue(lane.*t.field);

    field<QLineEdit>(u"监听地址"_s)->setText(s.camera.listenAddress);
    field<QSpinBox>(u"监听端口"_s)->setValue(s.camera.port);
    field<QLineEdit>(u"推送路径"_s)->setText(s.camera.path);
    field<QLineEdit>(u"入口相机"_s)->setText(s.camera.entryCamera);
    field<QLineEdit>(u"出口相机"_s)->setText(s.camera.exitCamera);

    field<QComboBox>(u"读卡器串口"_s)->setCurrentText(s.cardReader.line.portName);
    field<QLineEdit>(u"读卡器参数"_s)->setText(lineSettingsText(s.cardReader.line));
    field<QSpinBox>(u"重复读卡间隔"_s)->setValue(s.cardReader.repeatMs);

    const RelaySettings& r = s.relays;
    // Index 1 is the RTU item added in buildRelays and 0 the TCP item, so any other transport
    // shows as TCP.
    field<QComboBox>(u"继电器连接"_s)->setCurrentIndex(r.transport == RelayTransport::Rtu ? 1 : 0);
    field<QLineEdit>(u"继电器地址"_s)->setText(r.host);
    field<QSpinBox>(u"继电器端口"_s)->setValue(r.port);
    field<QComboBox>(u"继电器串口"_s)->setCurrentText(r.line.portName);
    field<QLineEdit>(u"继电器参数"_s)->setText(lineSettingsText(r.line));
    field<QSpinBox>(u"继电器站号"_s)->setValue(r.unitId);
    for (int i = 0; i < CoilKeys.size(); ++i)
        field<QSpinBox>(CoilKeys[i])->setValue(r.coils.value(i));
    for (int i = 0; i < InputKeys.size(); ++i)
        field<QSpinBox>(InputKeys[i])->setValue(r.inputs.value(i, -1));
    field<QSpinBox>(u"轮询间隔"_s)->setValue(r.pollMs);
    field<QSpinBox>(u"继电器超时"_s)->setValue(r.timeoutMs);
    field<QSpinBox>(u"重连间隔"_s)->setValue(r.reconnectMs);

    field<QComboBox>(u"LED串口"_s)->setCurrentText(s.led.line.portName);
    field<QLineEdit>(u"LED参数"_s)->setText(lineSettingsText(s.led.line));

    // There is one row per prompt in the saved order; devicesShown relies on rows keeping this
    // order when it copies them back.
    m_prompts->setRowCount(int(s.prompts.size()));
    for (int row = 0; row < s.prompts.size(); ++row) {
        const LanePrompt& p = s.prompts[row];
        const QStringList cells{p.name, p.line1, p.line2, p.voice};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The first column names the occasion and is read-only; devicesShown never reads it
            // back.
            if (c == 0)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            m_prompts->setItem(row, c, item);
        }
    }
    // This is called directly because setCurrentIndex emits nothing when the index does not
    // change, as with TCP already at index 0.
    showTransport();
}

void LaneDeviceSetupWindow::showTransport()
{
    const bool rtu = field<QComboBox>(u"继电器连接"_s)->currentData().toString() == u"RTU"_s;
    for (const QString& key : {u"继电器地址"_s, u"继电器端口"_s})
        m_fields.value(key)->setEnabled(!rtu);
    for (const QString& key : {u"继电器串口"_s, u"继电器参数"_s})
        m_fields.value(key)->setEnabled(rtu);
}

namespace {

/** The serial line of a port box and its "9600,N,8,1" text, as typed. */
LineSettings lineShown(const QComboBox* port, const QLineEdit* params, QString& text)
{
    // The typed text is kept in `text` for the settings, and a cleaned copy is parsed: spaces
    // removed and upper-cased, so "9600, n ,8,1" is read as "9600,N,8,1".
    text = params->text();
    return lineSettingsFromText(port->currentText().trimmed(), text.simplified().remove(u' ').toUpper());
}

} // namespace

std::optional<LaneDeviceSettings> LaneDeviceSetupWindow::devicesShown(QString& problem) const
{
    LaneDeviceSettings s;
    CameraSettings& c = s.camera;
    c.listenAddress = field<QLineEdit>(u"监听地址"_s)->text().trimmed();
    c.port = field<QSpinBox>(u"监听端口"_s)->value();
    c.path = field<QLineEdit>(u"推送路径"_s)->text().trimmed();
    // A path typed without its leading slash gets one, so "push" is stored as "/push" and an empty
    // path becomes "/".
    if (!c.path.startsWith(u'/'))
        c.path.prepend(u'/');
    c.entryCamera = field<QLineEdit>(u"入口相机"_s)->text().trimmed();
    c.exitCamera = field<QLineEdit>(u"出口相机"_s)->text().trimmed();

    s.cardReader.line = lineShown(field<QComboBox>(u"读卡器串口"_s), field<QLineEdit>(u"读卡器参数"_s),
                                  s.cardReader.lineText);
    s.cardReader.repeatMs = field<QSpinBox>(u"重复读卡间隔"_s)->value();

    RelaySettings& r = s.relays;
    // Any item data other than RTU counts as TCP.
    r.transport = field<QComboBox>(u"继电器连接"_s)->currentData().toString() == u"RTU"_s
                      ? RelayTransport::Rtu
                      : RelayTransport::Tcp;
    r.host = field<QLineEdit>(u"继电器地址"_s)->text().trimmed();
    r.port = field<QSpinBox>(u"继电器端口"_s)->value();
    r.line = lineShown(field<QComboBox>(u"继电器串口"_s), field<QLineEdit>(u"继电器参数"_s), r.lineText);
    r.unitId = field<QSpinBox>(u"继电器站号"_s)->value();
    for (int i = 0; i < CoilKeys.size(); ++i)
        r.coils[i] = field<QSpinBox>(CoilKeys[i])->value();
    for (int i = 0; i < InputKeys.size(); ++i)
        r.inputs[i] = field<QSpinBox>(InputKeys[i])->value();
    r.pollMs = field<QSpinBox>(u"轮询间隔"_s)->value();
    r.timeoutMs = field<QSpinBox>(u"继电器超时"_s)->value();
    r.reconnectMs = field<QSpinBox>(u"重连间隔"_s)->value();

    s.led.line = lineShown(field<QComboBox>(u"LED串口"_s), field<QLineEdit>(u"LED参数"_s), s.led.lineText);

    // Each prompt keeps its name from the default-constructed settings and takes the three edited
    // cells of the row at the same index; extra rows on either side are ignored.
    for (int row = 0; row < m_prompts->rowCount() && row < s.prompts.size(); ++row) {
        LanePrompt& p = s.prompts[row];
        p.line1 = m_prompts->item(row, 1)->text();
        p.line2 = m_prompts->item(row, 2)->text();
        p.voice = m_prompts->item(row, 3)->text().trimmed();
    }
    // Only the first problem is reported and nothing is returned, so the user fixes one problem at
    // a time.
    const QStringList problems = s.problems();
    if (!problems.isEmpty()) {
        problem = problems.first();
        return std::nullopt;
    }
    return s;
}

std::optional<LaneSettings> LaneDeviceSetupWindow::laneShown(QString& problem) const
{
    LaneSettings lane;
    lane.name = field<QLineEdit>(u"车道名称"_s)->text().trimmed();
    lane.dualIdentification = field<QCheckBox>(u"双重识别"_s)->isChecked();
    for (const LaneSettings::Time& t : LaneSettings::times())
        lane.*t.field = field<QDoubleSpinBox>(t.key)->value();
    const QStringList problems = lane.problems();
    if (!problems.isEmpty()) {
        problem = problems.first();
        return std::nullopt;
    }
    return lane;
}

void LaneDeviceSetupWindow::SaveButtonClick()
{
    guarded(m_ctx.prompter, [&] {
        QString problem;
        const std::optional<LaneSettings> lane = laneShown(problem);
        // Devices are checked only when the lane passes, so `problem` holds the lane's problem or,
        // failing that, the devices'.
        const std::optional<LaneDeviceSettings> devices = lane ? devicesShown(problem) : std::nullopt;
        if (!devices) {
            m_ctx.prompter.warning(problem, u"提示"_s);
            return;
        }
        // Nothing is written unless both pass; lane and devices go to the same ini file, followed
        // by the log entry and the saved message.
        IniFile ini(m_ctx.dm.iniPath());
        lane->write(ini);
        devices->write(ini);
        m_ctx.dm.WriteLog(m_ctx.login.CurrentOperator, LogAction, QString());
        m_ctx.prompter.information(SavedMessage, u"提示"_s);
        // An exception before this point skips accept, so the window stays open.
        accept();
    });
}

void LaneDeviceSetupWindow::showResult(const QString& test, const QString& result)
{
    // The label is found by the name addTest gave it: the test's name plus Result.
    findChild<QLabel*>(test + u"Result"_s)->setText(result);
}

void LaneDeviceSetupWindow::testShown(const QString& test,
                                      const std::function<QString(const LaneDeviceSettings&)>& run)
{
    QString problem;
    const std::optional<LaneDeviceSettings> shown = devicesShown(problem);
    // A test runs on the settings as shown, unsaved, and only when they pass devicesShown;
    // otherwise the label shows the first problem.
    showResult(test, shown ? run(*shown) : problem);
}

void LaneDeviceSetupWindow::CameraTestClick()
{
    testShown(u"CameraTest"_s, [this](const LaneDeviceSettings& d) { return m_tests.camera(d.camera); });
}

void LaneDeviceSetupWindow::CardTestClick()
{
    testShown(u"CardTest"_s,
              [this](const LaneDeviceSettings& d) { return m_tests.cardReader(d.cardReader); });
}

void LaneDeviceSetupWindow::RelayTestClick()
{
    testShown(u"RelayTest"_s, [this](const LaneDeviceSettings& d) { return m_tests.relays(d.relays); });
}

void LaneDeviceSetupWindow::LedTestClick()
{
    testShown(u"LedTest"_s, [this](const LaneDeviceSettings& d) {
        // The LED test sends the current clock time as HH:mm:ss, for example 14:05:09.
        return m_tests.led(d.led, m_ctx.clock.now().toString(u"HH:mm:ss"_s));
    });
}

void LaneDeviceSetupWindow::VoiceTestClick()
{
    // The voice test needs no device settings, so it runs even when the shown settings have a
    // problem.
    showResult(u"VoiceTest"_s, m_tests.voice());
}
