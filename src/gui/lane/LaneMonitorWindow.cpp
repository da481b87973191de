/*
 * Shows and drives one unattended weighing lane. The window builds the devices, or takes given
 * ones, and creates an indicator reader and a Lane over them. It then builds its panels, connects
 * the lane's signals to its show methods and starts the lane. From then on the lane's signals
 * repaint the state, weight, picture, device lamps and event list. The four command buttons
 * re-check the operator's rights before they call into the lane and write the operation log.
 */
#include "gui/lane/LaneMonitorWindow.h"

#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/lane/LaneEvents.h"
#include "core/lane/devices/LaneDeviceFactory.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Prompter.h"
#include "core/weighing/IndicatorReader.h"
#include "gui/widgets/ChildWindow.h"
#include "gui/widgets/WindowParts.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QMap>
#include <QTableWidget>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Lamp colours: Green for on or healthy, Red for disconnected, Amber for a blocked sensor or a
// moving barrier, and Dark for off, unknown or absent.
const QColor Green(0, 190, 0);
const QColor Red(220, 0, 0);
const QColor Amber(240, 170, 0);
const QColor Dark(110, 110, 110);

using Output = RelayBoard::Output;
using Input = RelayBoard::Input;

/** The devices of the relay board as the monitor lists them, with what each state is called. */
struct RelayRow
{
    QString name;
    bool isOutput;
    // Holds an Output value when isOutput is true and an Input value otherwise; showRelays casts
    // it back by that flag.
    int which;
    QColor onColour;
    QString on, off;
    /** A barrier's limit switch, when the board has one wired. */
    std::optional<Input> limit = std::nullopt;
};

const QList<RelayRow>& relayRows()
{
    // Built once on first call. The row names are also the keys in m_rows, so showRelays and
    // buildDevicePanel must use this same list.
    static const QList<RelayRow> rows{
        {u"入口道闸"_s, true, int(Output::EntryBarrier), Green, u"抬起"_s, u"落下"_s, Input::EntryBarrierUp},
        {u"出口道闸"_s, true, int(Output::ExitBarrier), Green, u"抬起"_s, u"落下"_s, Input::ExitBarrierUp},
        {u"红灯"_s, true, int(Output::RedLight), Red, u"亮"_s, u"灭"_s},
        {u"绿灯"_s, true, int(Output::GreenLight), Green, u"亮"_s, u"灭"_s},
        {u"前红外"_s, false, int(Input::BeamFront), Amber, u"遮挡"_s, u"畅通"_s},
        {u"后红外"_s, false, int(Input::BeamBack), Amber, u"遮挡"_s, u"畅通"_s},
        {u"入口地感"_s, false, int(Input::EntryLoop), Amber, u"有车"_s, u"无车"_s},
        {u"出口地感"_s, false, int(Input::ExitLoop), Amber, u"有车"_s, u"无车"_s},
    };
    return rows;
}

/** The devices the lane runs on, by the lane's own names for them, and the indicator it reads. */
const QStringList DeviceNames{u"车牌相机"_s, u"读卡器"_s, u"继电器板"_s, u"LED屏"_s, u"语音"_s};
const QString IndicatorName = u"称重仪表"_s;

LaneDevice* deviceNamed(const LaneDeviceSet& set, const QString& name)
{
    // The order here must match DeviceNames. A name not in DeviceNames, such as IndicatorName,
    // gives index -1, and QList::value then returns nullptr, so callers treat it like an
    // unconfigured device.
    const QList<LaneDevice*> devices{set.camera, set.cardReader, set.relays, set.led, set.voice};
    return devices.value(DeviceNames.indexOf(name));
}

QString weightText(double weight)
{
    // Whole weights show no decimals and others show two, e.g. 12340.0 gives "12340" and 12.5
    // gives "12.50", because qRound64(12.5) is 13.
    return QString::number(weight, 'f', weight == qRound64(weight) ? 0 : 2);
}

} // namespace

LaneMonitorWindow::LaneMonitorWindow(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    // The settings are read and the devices made under guarded with the prompter. If nothing is
    // assigned, m_devices keeps its default value and build() runs on that.
    guarded(m_ctx.prompter, [&] {
        m_devices =
            makeLaneDevices(LaneDeviceSettings::read(IniFile(ctx.dm.iniPath())), this, operationLog(ctx.dm));
    });
    build();
}

LaneMonitorWindow::LaneMonitorWindow(AppContext& ctx, LaneDeviceSet devices, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_devices(devices)
{
    build();
}

LaneMonitorWindow::~LaneMonitorWindow()
{
    // The lane shuts its barriers before the devices and the reader it works on go; the widgets it
    // would report that to are going already.
    m_lane->disconnect(this);
    // Disconnecting first keeps signals the lane emits while it shuts down from reaching this
    // window's slots.
    m_lane.reset();
}

void LaneMonitorWindow::build()
{
    setObjectName(u"TLaneMonitorFrm"_s);
    setWindowTitle(u"无人值守监控"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    // The reader must exist before the Lane, which holds a reference to it. The Lane must exist
    // before the panels, which read its name.
    m_reader = std::make_unique<IndicatorReader>(m_ctx.makeSerialLine(), m_ctx.dm, m_ctx.clock, m_ctx.login);
    m_lane = std::make_unique<Lane>(m_ctx, m_devices, *m_reader);

    auto* group = new QGroupBox(m_lane->name(), this);
    group->setObjectName(u"LaneBox"_s);
    auto* top = new QHBoxLayout;
    top->addWidget(buildStatePanel(), 1);
    top->addWidget(buildDevicePanel());
    auto* inside = new QVBoxLayout(group);
    inside->addLayout(top);
    inside->addWidget(buildEventList(), 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addWidget(buildButtons());
    resize(1100, 720);

    // The signals are connected before the lane starts, so state and device changes during start
    // reach the panels. The buttons already exist here, which showState's updateButtons needs.
    connectLane();
    startLane();
}

QWidget* LaneMonitorWindow::buildStatePanel()
{
    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);

    m_state = WindowParts::named<QLabel>(u"StateLabel"_s, panel);
    m_state->setStyleSheet(u"font-size: 26px; font-weight: bold;"_s);
    m_plate = WindowParts::named<QLabel>(u"PlateLabel"_s, panel);
    m_plate->setStyleSheet(u"font-size: 22px; color: rgb(0, 0, 160);"_s);
    m_reason = WindowParts::named<QLabel>(u"ReasonLabel"_s, panel);
    m_reason->setWordWrap(true);
    m_reason->setStyleSheet(u"font-size: 16px; color: rgb(200, 0, 0);"_s);

    m_weight = WindowParts::named<QLabel>(u"WeightLabel"_s, panel, IndicatorReader::NoReadingText);
    m_weight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_weight->setMinimumWidth(220);
    m_weight->setStyleSheet(
        u"font-size: 44px; font-weight: bold; color: rgb(255, 60, 60); background: black; padding: 4px;"_s);
    m_stableLamp = WindowParts::lamp(u"StableLamp"_s, Dark, panel, 28);
    auto* weightRow = new QHBoxLayout;
    m_unit = WindowParts::named<QLabel>(u"UnitLabel"_s, panel);
    m_unit->setStyleSheet(u"font-size: 20px;"_s);
    weightRow->addWidget(m_weight, 1);
    weightRow->addWidget(m_unit);
    weightRow->addSpacing(12);
    weightRow->addWidget(m_stableLamp);
    weightRow->addWidget(new QLabel(u"稳定"_s, panel));

    m_picture = WindowParts::named<QLabel>(u"PlatePicture"_s, panel, u"无车牌图片"_s);
    m_picture->setFixedSize(400, 240);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setFrameShape(QFrame::StyledPanel);
    m_picture->setStyleSheet(u"background: rgb(235, 235, 235);"_s);

    grid->addWidget(new QLabel(u"状态："_s, panel), 0, 0);
    grid->addWidget(m_state, 0, 1);
    grid->addWidget(new QLabel(u"车号："_s, panel), 1, 0);
    grid->addWidget(m_plate, 1, 1);
    grid->addWidget(new QLabel(u"原因："_s, panel), 2, 0, Qt::AlignTop);
    grid->addWidget(m_reason, 2, 1);
    grid->addWidget(new QLabel(u"重量："_s, panel), 3, 0);
    grid->addLayout(weightRow, 3, 1);
    // The picture spans rows 0–4 of a third column. The stretch on the empty row 4 keeps the
    // labelled rows packed at the top.
    grid->addWidget(m_picture, 0, 2, 5, 1, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    return panel;
}

QWidget* LaneMonitorWindow::buildDevicePanel()
{
    auto* box = new QGroupBox(u"设备状态"_s, this);
    box->setObjectName(u"DeviceBox"_s);
    auto* grid = new QGridLayout(box);
    QStringList names;
    for (const RelayRow& r : relayRows())
        names << r.name;
    names << DeviceNames << IndicatorName;
    // Two columns: the relay board's outputs and inputs, and the connections.
    const int perColumn = int(relayRows().size());
    for (int i = 0; i < names.size(); ++i) {
        const int row = i % perColumn, column = (i / perColumn) * 3;
        DeviceRow device{WindowParts::lamp(u"Lamp_"_s + names[i], Dark, box, 18),
                         WindowParts::named<QLabel>(u"State_"_s + names[i], box)};
        device.state->setMinimumWidth(60);
        grid->addWidget(device.lamp, row, column);
        grid->addWidget(new QLabel(names[i], box), row, column + 1);
        grid->addWidget(device.state, row, column + 2);
        // Keyed by the shown name, which is how setRow finds the lamp and state label later.
        m_rows.insert(names[i], device);
    }
    return box;
}

QWidget* LaneMonitorWindow::buildEventList()
{
    m_events = WindowParts::named<QTableWidget>(u"EventList"_s, this, 0, 5);
    m_events->setHorizontalHeaderLabels({u"时间"_s, u"车道"_s, u"状态"_s, u"车号"_s, u"原因"_s});
    m_events->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_events->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_events->verticalHeader()->hide();
    m_events->horizontalHeader()->setStretchLastSection(true);
    m_events->setColumnWidth(0, 160);
    m_events->setColumnWidth(1, 90);
    m_events->setColumnWidth(2, 110);
    m_events->setColumnWidth(3, 110);
    guarded(m_ctx.prompter, [&] {
        // Past events are appended below in the order recent returns them. Events arriving live go
        // in at the top through addEvent(e, true).
        for (const LaneEvent& event : LaneEvents::recent(m_ctx.dm, ShownEvents, m_lane->name()))
            addEvent(event, false);
    });
    return m_events;
}

QWidget* LaneMonitorWindow::buildButtons()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    WindowParts::addButtons<LaneMonitorWindow>(
        this, layout,
        {{u"BarrierButton", u"抬杆", &LaneMonitorWindow::BarrierButtonClick},
         {u"ReleaseButton", u"放行", &LaneMonitorWindow::ReleaseButtonClick},
         {u"RefuseButton", u"拒绝", &LaneMonitorWindow::RefuseButtonClick},
         {u"ManualButton", u"人工称重", &LaneMonitorWindow::ManualButtonClick},
         {u"CloseButton", u"关闭(&C)", &LaneMonitorWindow::CloseButtonClick}});
    // The buttons are looked up by the object names given to addButtons; a name that does not
    // match leaves the pointer null.
    m_barrier = row->findChild<QPushButton*>(u"BarrierButton"_s);
    m_release = row->findChild<QPushButton*>(u"ReleaseButton"_s);
    m_refuse = row->findChild<QPushButton*>(u"RefuseButton"_s);
    m_manual = row->findChild<QPushButton*>(u"ManualButton"_s);
    for (QPushButton* b : row->findChildren<QPushButton*>())
        b->setMinimumSize(100, 36);
    return row;
}

void LaneMonitorWindow::connectLane()
{
    connect(m_lane.get(), &Lane::stateChanged, this, &LaneMonitorWindow::showState);
    connect(m_lane.get(), &Lane::weightChanged, this, &LaneMonitorWindow::showWeight);
    connect(m_lane.get(), &Lane::plateImage, this, &LaneMonitorWindow::showPicture);
    connect(m_lane.get(), &Lane::deviceChanged, this, &LaneMonitorWindow::showConnection);
    connect(m_lane.get(), &Lane::eventLogged, this, [this](const LaneEvent& e) { addEvent(e, true); });
    connectRelays();
}

void LaneMonitorWindow::connectRelays()
{
    // Without a relay board there is nothing to watch; showRelays then marks every relay row 未配置.
    if (!m_devices.relays)
        return;
    connect(m_devices.relays, &RelayBoard::outputChanged, this, &LaneMonitorWindow::showRelays);
    connect(m_devices.relays, &RelayBoard::inputChanged, this, &LaneMonitorWindow::showRelays);
}

void LaneMonitorWindow::startLane()
{
    for (const QString& name : DeviceNames)
        if (!deviceNamed(m_devices, name))
            setRow(name, Dark, u"未配置"_s);
    // The indicator lamp starts as disconnected until the lane reports otherwise through
    // deviceChanged.
    showConnection(IndicatorName, false);
    guarded(m_ctx.prompter, [&] {
        // The port is opened only when the indicator settings load. The unit label is read after
        // loading, so it reflects the loaded model.
        if (m_reader->LoadIndicatorSettings())
            m_reader->OpenPort();
    });
    m_unit->setText(m_reader->unitLabel());
    // A failed start is only reported; the window stays open and shows the lane's state, whatever
    // it is.
    if (!m_lane->start())
        m_ctx.prompter.warning(u"无人值守车道不能启动：%1"_s.arg(m_lane->lastError()), u"提示"_s);
    // The devices' connection states are read after start, when start has had its chance to open
    // them.
    for (const QString& name : DeviceNames)
        if (LaneDevice* device = deviceNamed(m_devices, name))
            showConnection(name, device->isConnected());
    showRelays();
    showState(m_lane->state(), m_lane->plate(), QString());
}

void LaneMonitorWindow::showState(Lane::State state, const QString& plate, const QString& reason)
{
    m_state->setText(Lane::stateName(state));
    // Waiting for the operator, a lost device and a stopped lane show in red; every other state
    // shows in green.
    const bool alarm = state == Lane::State::WaitingOperator || state == Lane::State::DeviceLost ||
                       state == Lane::State::Stopped;
    m_state->setStyleSheet(u"font-size: 26px; font-weight: bold; color: %1;"_s.arg(
        alarm ? u"rgb(210, 0, 0)"_s : u"rgb(0, 130, 0)"_s));
    m_plate->setText(plate);
    m_reason->setText(reason);
    updateButtons();
}

void LaneMonitorWindow::showWeight(double weight, bool stable)
{
    m_weight->setText(weightText(weight));
    m_stableLamp->setPixmap(WindowParts::lampPicture(stable ? Green : Dark, 28));
    // The "lit" property follows the lamp picture, so the stability state can be read without
    // comparing pixmaps.
    m_stableLamp->setProperty("lit", stable);
}

void LaneMonitorWindow::showPicture(const QByteArray& jpeg)
{
    const QImage image = QImage::fromData(jpeg);
    // Data that does not decode as an image leaves the previous picture in place.
    if (image.isNull())
        return;
    // Scaled to fit the label, keeping proportions; e.g. an 800×600 picture becomes 320×240 in the
    // 400×240 label.
    m_picture->setPixmap(
        QPixmap::fromImage(image.scaled(m_picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void LaneMonitorWindow::showConnection(const QString& device, bool connected)
{
    // A lost indicator blanks the weight, so a stale reading is not left on screen.
    if (device == IndicatorName && !connected)
        m_weight->setText(IndicatorReader::NoReadingText);
    setRow(device, connected ? Green : Red, connected ? u"正常"_s : u"断开"_s);
    // The relay rows depend on the board's connection, so they are redrawn whenever it changes.
    if (device == u"继电器板"_s)
        showRelays();
}

void LaneMonitorWindow::showRelays()
{
    const RelayBoard* board = m_devices.relays;
    for (const RelayRow& r : relayRows()) {
        // The checks run in order: no board, then an unwired input, then a disconnected board, and
        // only then a live reading. An unwired input therefore shows 未接线 even while the board is
        // offline.
        if (!board) {
            setRow(r.name, Dark, u"未配置"_s);
            continue;
        }
        if (!r.isOutput && !board->hasInput(Input(r.which))) {
            setRow(r.name, Dark, u"未接线"_s);
            continue;
        }
        if (!board->isConnected()) {
            setRow(r.name, Dark, u"未知"_s);
            continue;
        }
        // A barrier's state is its commanded output. When a wired limit switch disagrees, the
        // barrier is moving: output on with the switch still off reads 正在抬起, and output off with
        // the switch still on reads 正在落下.
        const bool on = r.isOutput ? board->output(Output(r.which)) : board->input(Input(r.which));
        // With a limit switch the barrier's own position shows, and a barrier on its way.
        if (r.limit && board->hasInput(*r.limit) && board->input(*r.limit) != on)
            setRow(r.name, Amber, on ? u"正在抬起"_s : u"正在落下"_s);
        else
            setRow(r.name, on ? r.onColour : Dark, on ? r.on : r.off);
    }
}

void LaneMonitorWindow::setRow(const QString& device, const QColor& colour, const QString& text)
{
    const auto it = m_rows.constFind(device);
    // Names without a row, such as a device the panel does not list, are ignored.
    if (it == m_rows.constEnd())
        return;
    it->lamp->setPixmap(WindowParts::lampPicture(colour, 18));
    it->state->setText(text);
}

void LaneMonitorWindow::addEvent(const LaneEvent& event, bool newest)
{
    // New events go on top and history goes at the bottom. Either way the bottom rows are trimmed
    // to ShownEvents; e.g. with 300 rows, a new event makes 301 and the oldest at the bottom is
    // removed.
    const int row = newest ? 0 : m_events->rowCount();
    m_events->insertRow(row);
    const QStringList cells{event.time.toString(u"yyyy-MM-dd HH:mm:ss"_s), event.lane, event.state,
                            event.plate, event.reason};
    for (int c = 0; c < cells.size(); ++c)
        m_events->setItem(row, c, new QTableWidgetItem(cells[c]));
    while (m_events->rowCount() > ShownEvents)
        m_events->removeRow(m_events->rowCount() - 1);
}

void LaneMonitorWindow::updateButtons()
{
    using Command = Lane::Command;
    // Asked at every change, so a change of the operator on duty shows at the lane's next step.
    const QList<QPair<QPushButton*, Command>> buttons{{m_barrier, Command::RaiseBarrier},
                                                      {m_release, Command::Release},
                                                      {m_refuse, Command::Refuse},
                                                      {m_manual, Command::WeighManually}};
    // All buttons are disabled first. If the rights check fails partway through guarded, the
    // buttons not yet reached stay disabled rather than keeping a stale enabled state.
    for (const auto& [button, command] : buttons)
        button->setEnabled(false);
    guarded(m_ctx.prompter, [&] {
        for (const auto& [button, command] : buttons)
            button->setEnabled(m_lane->allows(command, m_ctx.login.CurrentOperator));
    });
}

void LaneMonitorWindow::logCommand(const QString& action, const QString& content)
{
    // Log writing goes through guarded, so a failed write is handed to guarded with the prompter
    // instead of leaving the click handler by an exception.
    guarded(m_ctx.prompter, [&] { m_ctx.dm.WriteLog(m_ctx.login.CurrentOperator, action, content); });
}

bool LaneMonitorWindow::stillAllowed(const QPushButton* command)
{
    // Another operator may be on duty since the buttons were last set.
    updateButtons();
    // True only if the button is enabled after the refresh, i.e. the lane allows the command for
    // the operator now on duty.
    return command->isEnabled();
}

void LaneMonitorWindow::BarrierButtonClick()
{
    if (!stillAllowed(m_barrier))
        return;
    // The lane refuses to open onto an occupied scale; it then logs no event, and the operator is told.
    int events = 0;
    // The lambda counts eventLogged signals emitted while raiseEntryBarrier runs. This relies on
    // the lane emitting them directly during the call. The connection is removed before the local
    // counter goes out of scope.
    const QMetaObject::Connection counting =
        connect(m_lane.get(), &Lane::eventLogged, this, [&events] { ++events; });
    m_lane->raiseEntryBarrier(m_ctx.login.CurrentOperator);
    disconnect(counting);
    if (events == 0) {
        m_ctx.prompter.warning(CannotRaise, u"提示"_s);
        return;
    }
    // The command is logged only when the lane actually acted.
    logCommand(u"抬杆"_s, m_lane->name());
}

void LaneMonitorWindow::ReleaseButtonClick()
{
    if (!stillAllowed(m_release))
        return;
    // The plate is read before the command, so the log names the vehicle the command was given
    // for, whatever the lane's plate becomes afterwards.
    const QString plate = m_lane->plate();
    m_lane->release(m_ctx.login.CurrentOperator);
    logCommand(u"放行"_s, plate);
}

void LaneMonitorWindow::RefuseButtonClick()
{
    if (!stillAllowed(m_refuse))
        return;
    const std::optional<QString> answer = m_ctx.prompter.inputText(u"拒绝"_s, RefusePrompt, QString());
    // Cancelling the prompt gives no answer, and nothing is sent or logged.
    if (!answer)
        return;
    // A blank or whitespace-only reason becomes DefaultRefusal. Otherwise the trimmed text is
    // used, e.g. "  超重 " becomes "超重".
    const QString reason = answer->trimmed().isEmpty() ? DefaultRefusal : answer->trimmed();
    const QString plate = m_lane->plate();
    m_lane->refuse(m_ctx.login.CurrentOperator, reason);
    // The log content is the plate and the reason separated by a space.
    logCommand(u"拒绝"_s, plate + u' ' + reason);
}

void LaneMonitorWindow::ManualButtonClick()
{
    if (!stillAllowed(m_manual))
        return;
    // Read before weighManually for the same reason as in ReleaseButtonClick.
    const QString plate = m_lane->plate();
    m_lane->weighManually(m_ctx.login.CurrentOperator);
    logCommand(u"人工称重"_s, plate);
}

void LaneMonitorWindow::CloseButtonClick()
{
    // Shown in the main window, its frame closes with it, and the weighing menu items come back.
    closeChildWindow(this);
}

void LaneMonitorWindow::closeEvent(QCloseEvent* event)
{
    using State = Lane::State;
    const State s = m_lane->state();
    // Any state other than stopped, idle or device-lost counts as a vehicle being handled, and
    // closing then needs confirmation.
    const bool vehicle = s != State::Stopped && s != State::Idle && s != State::DeviceLost;
    if (vehicle && !m_ctx.prompter.confirm(StopQuestion, u"提示"_s)) {
        // Ignoring the event keeps the window open and the lane running.
        event->ignore();
        return;
    }
    // The lane is stopped before the close is accepted. Together with WA_DeleteOnClose, the window
    // then goes and its destructor releases the lane and the reader.
    m_lane->stop();
    event->accept();
}
