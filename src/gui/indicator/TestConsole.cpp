/*
 * Builds the serial-port test console for a weighing indicator and reacts to its controls: opening
 * and closing the port, showing received chunks, a test mode that decodes weight frames, sending
 * typed text or a file, and three searches over port settings and frame layout. Received chunks
 * arrive through Comm1ReceiveData and go either to plain display or to testChunk, depending on
 * m_testMode. m_log keeps the GBK bytes that match the lines of Memo1, and the data search and the
 * save button read it. The port, framing and protocol boxes come from the owning window through
 * m_boxes and are both read and rewritten here. Timer1 drives auto-send, Timer2 the parameter
 * search, Timer3 the data search, m_silence the no-reading display and m_pollTimer the request
 * polling.
 */
#include "gui/indicator/TestConsole.h"
#include "gui/widgets/WindowParts.h"

#include "core/data/DataModule.h"
#include "core/data/Gbk.h"
#include "core/indicator/IndicatorModel.h"
#include "core/platform/AppContext.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompter.h"
#include "gui/indicator/WeightGraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using WindowParts::setBoxText;

namespace {

const QString OpenCaption = u"打开串口"_s;
const QString CloseCaption = u"关闭串口"_s;
const QString TestCaption = u"测试结果"_s;
const QString EndTestCaption = u"结束"_s;
const QString ParamSearchCaption = u"1.自动寻找参数"_s;
const QString DataSearchCaption = u"2.自动寻找数据"_s;
const QString FindCaption = u"自动识别仪表"_s;
const QString ShowPanelCaption = u"显示发送面板"_s;
const QString HidePanelCaption = u"隐藏发送面板"_s;
constexpr int SendPanelHeight = 97;
// Memo1 and m_log are cleared before the next chunk once m_log holds more than this many lines, so
// they hold at most one line more than this.
constexpr int AutoCleanLines = 25;
// Largest piece handed to SerialLine::send in one call; see sendBytes.
constexpr qsizetype MaxSend = 65535;

// Shown in Memo1 at start and also loaded into m_log. It has more than AutoCleanLines entries, so
// with auto-clean on, the first received chunk clears it.
const QStringList UsageNote{
    u"用户使用说明："_s,
    u"1、对于大部分已知仪表型号的用户来说，只要设置好波特率、校验位等"_s,
    u"参数（或者通过自动寻找参数功能让软件自动查找）后，然后选择一个"_s,
    u"仪表型号，保存参数即可。"_s,
    u"2、对于没有列出的仪表型号，可以通过自动寻找参数、自动寻找数据、"_s,
    u"保存参数三个步骤来操作。"_s,
    u"3、最后通过测试结果来测试通讯是否正常。"_s,
    QString(),
    u"注意："_s,
    u"1.当出现可见字符时请及时停止参数搜索"_s,
    u"2.当出现有效字符（最终仪表字符）时请及时停止数据搜索。否则搜索参数"_s,
    u"将不准确。"_s,
    QString(),
    u"计算机串口2脚为接受端，3脚为发送端，5脚为接地端，仪表（看仪表"_s,
    u"说明书）发送端接计算机串口2脚，仪表接受端接计算机串口3脚，下"_s,
    u"位机接地端接计算机串口5脚。"_s,
    QString(),
    u"插拨串口接头应尽量关闭计算机，至少保证一端是关闭的。"_s,
    QString(),
    u"手动调试时注意事项："_s,
    u"1、仪表波特率等参数要跟软件上的参数必须保持一致。"_s,
    u"2、出现串口打开的错误时，请关闭所有的软件程序，以便释放资源给串口"_s,
    u"调试助手。"_s,
    QString(),
    u"十六进制发送：选中（CHECK）十六进制发送后，程序会自动从发送框取16"_s,
    u"进制数发送，最好按16进制格式填写，例如：12 34 56 77 10"_s,
    QString(),
    QString(),
    u"接受数据区域,双击清空区域，自动清空的行数定为 25"_s,
};

QString exampleNote()
{
    return u"有效显示字符例如\x02+001346219\x03，自动搜索重量数据时，本区域的字符与称重仪表的字符完全同步吻合"
           u"即为通讯调试正确；RS232 仪表请设为连续输出方式。"_s;
}

/** Colours of the parts of a frame in the frame view. */
QString colourOf(FrameSpan::Part part)
{
    switch (part) {
    case FrameSpan::Part::Weight:
        return u"#9be29b"_s;
    case FrameSpan::Part::Sign:
        return u"#ffc870"_s;
    case FrameSpan::Part::Status:
        return u"#9cc8ff"_s;
    case FrameSpan::Part::Check:
        return u"#d8d8d8"_s;
    }
    return {};
}

// Renders a frame as rich text in three pieces: the frame bytes in monospace with each marked run
// on its part's colour, then words for net or gross, motion, overload, underload and a passed
// check, then a colour legend.
QString frameHtml(const IndicatorFrame& frame)
{
    QString html = u"<span style='font-family: monospace;'>"_s;
    for (const FrameRun& run : frameRuns(frame.bytes, frame.spans)) {
        // Escaping comes first so that the inserted &nbsp; entities are not escaped again; turning
        // spaces into &nbsp; keeps runs of blanks at their width in the label.
        const QString text = run.text.toHtmlEscaped().replace(u' ', u"&nbsp;"_s);
        html += run.part ? u"<span style='background:%1;'>%2</span>"_s.arg(colourOf(*run.part), text) : text;
    }
    html += u"</span>"_s;
    QStringList words{frame.net ? u"净重"_s : u"毛重"_s, frame.motion ? u"动态"_s : u"静态"_s};
    if (frame.overload)
        words.append(u"超载"_s);
    if (frame.underload)
        words.append(u"欠载"_s);
    if (frame.checked)
        words.append(u"校验正确"_s);
    const QString legend =
        u"<span style='background:%1;'>重量</span> <span style='background:%2;'>符号</span> "
        "<span style='background:%3;'>状态</span> <span style='background:%4;'>校验</span>"_s.arg(
            colourOf(FrameSpan::Part::Weight), colourOf(FrameSpan::Part::Sign),
            colourOf(FrameSpan::Part::Status), colourOf(FrameSpan::Part::Check));
    return html + u"&nbsp;&nbsp;"_s + words.join(u' ') + u"&nbsp;&nbsp;&nbsp;"_s + legend;
}

// Makes a read-only, non-wrapping text area for received text. Double-clicks on its viewport reach
// eventFilter only after buildAreas installs the filter.
QPlainTextEdit* makeArea(QWidget* parent, const QString& name, const QString& hint)
{
    auto* area = new QPlainTextEdit(parent);
    area->setObjectName(name);
    area->setToolTip(hint);
    area->setReadOnly(true);
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    return area;
}

/** A weight field as an integer: blanks around it, an optional sign and leading zeros accepted. */
std::optional<qint64> integerField(QByteArrayView field)
{
    const QByteArray text = field.toByteArray().trimmed();
    qsizetype at = text.startsWith('+') || text.startsWith('-') ? 1 : 0;
    // Rejects an empty field or a lone sign (at equals size). Allowing at most 18 digits keeps
    // every accepted value inside the qint64 range.
    if (at == text.size() || text.size() - at > 18)
        return std::nullopt;
    for (qsizetype i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    return text.toLongLong();
}

} // namespace

// The order of steps matters: buildSendPanel must create m_SpinEdit1 before Timer1 takes its
// interval from it, and every widget must exist before connectControls wires them.
TestConsole::TestConsole(AppContext& ctx, SerialLine& line, const ConsoleBoxes& boxes, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_line(line), m_boxes(boxes)
{
    setObjectName(u"TestConsole"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildPortRow());
    layout->addWidget(buildAreas(), 1);
    layout->addWidget(buildSendPanel());
    layout->addWidget(buildStatusRow());

    m_Timer1.setObjectName(u"Timer1"_s);
    m_Timer1.setInterval(m_SpinEdit1->value());
    m_Timer2.setObjectName(u"Timer2"_s);
    m_Timer2.setInterval(1600);
    m_Timer3.setObjectName(u"Timer3"_s);
    m_Timer3.setInterval(1200);
    m_silence.setSingleShot(true);
    m_silence.setInterval(SilenceMs);
    connectControls();
}

// Stops every timer and any running finder, so no timeout or finder signal reaches a
// half-destroyed console.
TestConsole::~TestConsole()
{
    shutdown();
}

// These three buttons are parented to the console, not to the port row, so the window can place
// them in its own row.
QList<QPushButton*> TestConsole::searchButtons() const
{
    return {m_btnFind, m_BitBtn2, m_BitBtn3};
}

// Only stops timers and the finder; it does not close the port.
void TestConsole::shutdown()
{
    m_Timer1.stop();
    m_Timer2.stop();
    m_Timer3.stop();
    m_silence.stop();
    m_pollTimer.stop();
    if (m_finder)
        m_finder->stop();
}

QWidget* TestConsole::buildPortRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_ImageOff = WindowParts::lamp(u"ImageOff"_s, QColor(0x70, 0x70, 0x70), row, 18);
    m_ImageOn = WindowParts::lamp(u"ImageOn"_s, QColor(0x20, 0xc0, 0x20), row, 18);
    // Two lamps share one spot: exactly one of them is visible, and btnSwitchClick swaps them.
    m_ImageOn->hide();
    m_btnSwitch = WindowParts::button(u"btnSwitch"_s, OpenCaption, row);
    m_cbAutoClean = WindowParts::checkBox(u"cbAutoClean"_s, u"自动清空"_s, row, true);
    m_cbRecHex = WindowParts::checkBox(u"cbRecHex"_s, u"十六进制显示"_s, row, false);
    m_BitBtn1 = WindowParts::button(u"BitBtn1"_s, TestCaption, row);
    m_BitBtn5 = WindowParts::button(u"BitBtn5"_s, ShowPanelCaption, row);
    m_BitBtn6 = WindowParts::button(u"BitBtn6"_s, u"保存文本数据"_s, row,
                                    u"保存文本数据到文件中，以便发送邮件给软件工程师帮你调试问题"_s);
    for (QWidget* w : std::initializer_list<QWidget*>{m_ImageOff, m_ImageOn, m_btnSwitch, m_cbAutoClean,
                                                      m_cbRecHex, m_BitBtn1})
        layout->addWidget(w);
    layout->addStretch(1);
    layout->addWidget(m_BitBtn5);
    layout->addWidget(m_BitBtn6);

    // The search buttons sit in the window's row of numbered steps.
    m_btnFind = WindowParts::button(u"btnFind"_s, FindCaption, this,
                                    u"自动试遍各种串口参数，找出仪表的参数和重量数据的位置"_s);
    m_BitBtn2 =
        WindowParts::button(u"BitBtn2"_s, ParamSearchCaption, this, u"第一步：自动寻找波特率等参数"_s);
    m_BitBtn3 = WindowParts::button(u"BitBtn3"_s, DataSearchCaption, this, u"第二步：自动寻找有效字符"_s);
    return row;
}

QWidget* TestConsole::buildAreas()
{
    auto* areas = new QWidget(this);
    auto* grid = new QGridLayout(areas);
    grid->setContentsMargins(0, 0, 0, 0);
    // The double-click hint holds because buildAreas installs this console as an event filter on
    // the viewport below.
    m_Memo1 = makeArea(areas, u"Memo1"_s, u"双击清空区域"_s);
    QList<QByteArray> lines;
    for (const QString& line : UsageNote)
        lines.append(toGbk(line));
    // m_log and Memo1 start out with the same usage note, so saving the text before any data
    // arrives writes that note as GBK bytes.
    m_log.setLines(lines);
    m_Memo1->setPlainText(UsageNote.join(u'\n'));
    m_Memo3 = makeArea(areas, u"Memo3"_s, u"双击清空区域"_s);
    m_Memo3->setMaximumHeight(44);
    m_Memo3->setPlainText(visibleControls(exampleNote()));
    m_RzLEDDisplay1 = new QLabel(areas);
    m_RzLEDDisplay1->setObjectName(u"RzLEDDisplay1"_s);
    m_RzLEDDisplay1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_RzLEDDisplay1->setMinimumSize(260, 64);
    m_RzLEDDisplay1->setStyleSheet(
        u"QLabel { background: black; color: #ff3030; font-size: 40px; font-weight: bold; padding: 4px; }"_s);
    m_RzBitBtn1 = WindowParts::button(u"RzBitBtn1"_s, u"测试"_s, areas);
    m_graph = new WeightGraph(areas);
    m_frameView = new QLabel(areas);
    m_frameView->setObjectName(u"FrameView"_s);
    m_frameView->setTextFormat(Qt::RichText);
    m_frameView->setToolTip(u"测试时最后一帧数据，标出了读取的重量、符号和状态字符"_s);
    grid->addWidget(m_Memo1, 0, 0, 3, 1);
    grid->addWidget(m_RzLEDDisplay1, 0, 1);
    grid->addWidget(m_RzBitBtn1, 1, 1, Qt::AlignRight);
    grid->addWidget(m_graph, 2, 1);
    // The frame view and Memo3 span both columns under the memo, the LED display and the graph;
    // row 2 takes the spare height so the graph grows.
    grid->addWidget(m_frameView, 3, 0, 1, 2);
    grid->addWidget(m_Memo3, 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);
    for (QPlainTextEdit* area : {m_Memo1, m_Memo3})
        area->viewport()->installEventFilter(this);
    return areas;
}

QWidget* TestConsole::buildSendPanel()
{
    m_sendPanel = new QWidget(this);
    m_sendPanel->setObjectName(u"SendPanel"_s);
    // The fixed height is also the amount BitBtn5Click adds to or removes from the window when it
    // shows or hides the panel.
    m_sendPanel->setFixedHeight(SendPanelHeight);
    auto* grid = new QGridLayout(m_sendPanel);
    grid->setContentsMargins(0, 2, 0, 2);
    m_cbAutoSend = WindowParts::checkBox(u"cbAutoSend"_s, u"自动发送"_s, m_sendPanel, false);
    m_SpinEdit1 = new QSpinBox(m_sendPanel);
    m_SpinEdit1->setObjectName(u"SpinEdit1"_s);
    // Range and default set the auto-send period in milliseconds; connectControls passes value
    // changes straight on to Timer1.
    m_SpinEdit1->setRange(1, 100000000);
    m_SpinEdit1->setValue(1000);
    m_cbsendHex = WindowParts::checkBox(u"cbsendHex"_s, u"十六进制发送"_s, m_sendPanel, false);
    m_Memo2 = new QPlainTextEdit(m_sendPanel);
    m_Memo2->setObjectName(u"Memo2"_s);
    m_Memo2->setToolTip(u"按 Ctrl+Enter 发送，Alt+A 计数清零"_s);
    m_Memo2->setPlainText(u"发送数据区域\n请在打开串口的情况下发送数据。"_s);
    // The filter sits on Memo2 for key presses (Alt+A, Ctrl+Enter) and on its viewport for
    // double-clicks.
    m_Memo2->installEventFilter(this);
    m_Memo2->viewport()->installEventFilter(this);
    m_edSendFile = new QLineEdit(m_sendPanel);
    m_edSendFile->setObjectName(u"edSendFile"_s);
    m_edSendFile->setReadOnly(true);
    m_edSendFile->setText(u"请选择发送文件"_s);
    m_BitBtn7 = WindowParts::button(u"BitBtn7"_s, u"选择文件"_s, m_sendPanel);
    m_BitBtn8 = WindowParts::button(u"BitBtn8"_s, u"发送文件"_s, m_sendPanel);
    m_BitBtn9 = WindowParts::button(u"BitBtn9"_s, u"发送以上字符"_s, m_sendPanel);

    auto* options = new QVBoxLayout;
    options->addWidget(m_cbAutoSend);
    auto* interval = new QHBoxLayout;
    interval->addWidget(m_SpinEdit1);
    interval->addWidget(new QLabel(u"毫秒"_s, m_sendPanel));
    options->addLayout(interval);
    options->addWidget(m_cbsendHex);
    grid->addLayout(options, 0, 0, 2, 1);
    grid->addWidget(m_Memo2, 0, 1, 1, 3);
    grid->addWidget(m_edSendFile, 1, 1);
    grid->addWidget(m_BitBtn7, 1, 2);
    grid->addWidget(m_BitBtn8, 1, 3);
    grid->addWidget(m_BitBtn9, 0, 4);
    grid->setColumnStretch(1, 1);
    // The panel starts hidden, which matches the initial show caption on BitBtn5.
    m_sendPanel->hide();
    return m_sendPanel;
}

QWidget* TestConsole::buildStatusRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto pane = [row](const QString& name) {
        auto* label = new QLabel(row);
        label->setObjectName(name);
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        return label;
    };
    m_RzStatusPane1 = pane(u"RzStatusPane1"_s);
    m_RzStatusPane2 = pane(u"RzStatusPane2"_s);
    m_RzStatusPane3 = pane(u"RzStatusPane3"_s);
    m_RzStatusPane1->setText(u"STATUS：COM  PORT  CLOSE"_s);
    // Writes the initial Rx and Tx counts into the panes that were just created.
    showRx();
    showTx();
    m_btnSend = WindowParts::button(u"btnSend"_s, u"计数清零"_s, row);
    layout->addWidget(m_RzStatusPane1, 3);
    layout->addWidget(m_RzStatusPane2, 1);
    layout->addWidget(m_RzStatusPane3, 1);
    layout->addWidget(m_btnSend);
    return row;
}

void TestConsole::connectControls()
{
    connect(&m_line, &SerialLine::chunkReceived, this, &TestConsole::Comm1ReceiveData);
    connect(m_btnSwitch, &QPushButton::clicked, this, &TestConsole::btnSwitchClick);
    connect(m_BitBtn1, &QPushButton::clicked, this, &TestConsole::BitBtn1Click);
    connect(m_BitBtn2, &QPushButton::clicked, this, &TestConsole::BitBtn2Click);
    connect(m_BitBtn3, &QPushButton::clicked, this, &TestConsole::BitBtn3Click);
    connect(m_RzBitBtn1, &QPushButton::clicked, this, &TestConsole::RzBitBtn1Click);
    connect(m_btnSend, &QPushButton::clicked, this, &TestConsole::btnSendClick);
    connect(m_BitBtn9, &QPushButton::clicked, this, &TestConsole::BitBtn9Click);
    connect(m_BitBtn7, &QPushButton::clicked, this, &TestConsole::BitBtn7Click);
    connect(m_BitBtn8, &QPushButton::clicked, this, &TestConsole::BitBtn8Click);
    connect(m_cbAutoSend, &QCheckBox::clicked, this, &TestConsole::cbAutoSendClick);
    // Only Timer1's interval follows the spin box; a running timer picks up the new interval
    // through QTimer::setInterval.
    connect(m_SpinEdit1, &QSpinBox::valueChanged, &m_Timer1, qOverload<int>(&QTimer::setInterval));
    connect(m_BitBtn5, &QPushButton::clicked, this, &TestConsole::BitBtn5Click);
    connect(m_BitBtn6, &QPushButton::clicked, this, &TestConsole::BitBtn6Click);
    connect(m_btnFind, &QPushButton::clicked, this, &TestConsole::btnFindClick);
    connect(&m_Timer1, &QTimer::timeout, this, &TestConsole::Timer1Timer);
    connect(&m_Timer2, &QTimer::timeout, this, &TestConsole::Timer2Timer);
    connect(&m_Timer3, &QTimer::timeout, this, &TestConsole::Timer3Timer);
    // Fires only when test mode has gone SilenceMs with no chunk, since testChunk restarts this
    // single-shot timer on every chunk.
    connect(&m_silence, &QTimer::timeout, this, [this] { showNumber(NoReadingText); });
    connect(&m_pollTimer, &QTimer::timeout, this, &TestConsole::pollIndicator);
}

// Double-clicks on a memo's viewport clear that memo and are consumed; double-clicks on any other
// watched object go to the base filter. Key shortcuts are checked only on Memo2 itself, not on its
// viewport.
bool TestConsole::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == m_Memo1->viewport())
            Memo1DblClick();
        else if (watched == m_Memo2->viewport())
            Memo2DblClick();
        else if (watched == m_Memo3->viewport())
            Memo3DblClick();
        else
            return QWidget::eventFilter(watched, event);
        return true;
    }
    if (watched == m_Memo2 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Alt+A is consumed even while btnSend is disabled, so the key never reaches the text as
        // typed input.
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::AltModifier) {
            if (m_btnSend->isEnabled())
                btnSendClick();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            BitBtn9Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- the port ---------------------------------------------------------------------------------------

LineSettings TestConsole::portSettings()
{
    // Builds line settings from the current box texts, starting from the previous m_settings, and
    // stores the result. BitBtn1Click later reads m_settings.baudRate for the poll interval.
    m_settings = consoleLineSettings(m_settings, m_boxes.port->currentText(), m_boxes.baud->currentText(),
                                     m_boxes.parity->currentText(), m_boxes.dataBits->currentText(),
                                     m_boxes.stopBits->currentText(), m_boxes.readInterval->text());
    return m_settings;
}

void TestConsole::reopenPort()
{
    // Settings are read before closing, and the port is always closed before it is reopened, so a
    // reopen also serves as a first open.
    const LineSettings settings = portSettings();
    m_line.close();
    m_line.open(settings);
}

void TestConsole::setPortBoxesEnabled(bool enabled)
{
    // The read-interval box is not in this list; only the five combo boxes are locked while the
    // port is open.
    for (QComboBox* box : {m_boxes.port, m_boxes.baud, m_boxes.parity, m_boxes.dataBits, m_boxes.stopBits})
        box->setEnabled(enabled);
}

void TestConsole::refreshStatus()
{
    if (m_line.isOpen())
        m_RzStatusPane1->setText(u" STATUS: %1 Opened %2 %3 %4 %5"_s.arg(
            m_boxes.port->currentText(), m_boxes.baud->currentText(), m_boxes.parity->currentText(),
            m_boxes.dataBits->currentText(), m_boxes.stopBits->currentText()));
    else
        m_RzStatusPane1->setText(u" STATUS: COM Port Closed"_s);
}

// Toggles the port. If reopenPort or close throws, the lambda stops before m_switchOpen flips, so
// lamps, caption and box locking keep showing the old state. Auto-send starts here only when its
// box is checked.
void TestConsole::btnSwitchClick()
{
    guarded(m_ctx.prompter, [this] {
        if (!m_switchOpen)
            reopenPort();
        else
            m_line.close();
        m_switchOpen = !m_switchOpen;
        setPortBoxesEnabled(!m_switchOpen);
        m_ImageOff->setVisible(!m_switchOpen);
        m_ImageOn->setVisible(m_switchOpen);
        m_btnSwitch->setText(m_switchOpen ? CloseCaption : OpenCaption);
        m_cbAutoSend->isChecked() ? m_Timer1.start() : m_Timer1.stop();
        refreshStatus();
    });
}

void TestConsole::BitBtn1Click()
{
    if (!m_testMode) {
        // Test mode holds even when the port then fails to open; "结束" leaves it.
        m_testMode = true;
        m_BitBtn1->setText(EndTestCaption);
        showNumber(QString());
        // The decoder is rebuilt from the protocol and frame boxes as they stand now, so changing
        // the protocol needs a new test run to take effect, unlike the generic rule in testFrame.
        m_decoder = Protocols::decoder(protocolName(), boxParameters());
        m_unread.reset();
        m_recent.clear();
        m_graph->setWeights(m_recent, m_ctx.clock.now());
        m_frameView->clear();
        // Silence watching and polling start only when the port opened without a throw. Polling
        // runs only for a protocol with a request: one request goes out at once, then they repeat
        // at an interval taken from the baud rate.
        if (guarded(m_ctx.prompter, [this] { reopenPort(); })) {
            m_silence.start();
            const std::optional<ProtocolInfo> protocol = Protocols::find(protocolName());
            if (protocol && !protocol->request.isEmpty()) {
                pollIndicator();
                m_pollTimer.start(Protocols::pollIntervalMs(m_settings.baudRate));
            }
        }
    } else {
        // Leaving test mode closes the port but leaves m_switchOpen, the lamps and the switch
        // caption as they were.
        m_line.close();
        m_silence.stop();
        m_pollTimer.stop();
        m_testMode = false;
        m_BitBtn1->setText(TestCaption);
    }
}

// --- receiving --------------------------------------------------------------------------------------

void TestConsole::Comm1ReceiveData(const QByteArray& chunk)
{
    if (m_testMode)
        testChunk(chunk);
    else
        displayChunk(chunk);
}

// Keeps m_log and Memo1 line for line in step, so that clearing, saving and the data search all
// see the same lines; Memo3 shows only the latest line.
void TestConsole::addReceivedLine(const QByteArray& bytes, const QString& shown)
{
    m_log.append(bytes);
    m_Memo1->appendPlainText(shown);
    m_Memo3->setPlainText(shown);
}

void TestConsole::displayChunk(const QByteArray& chunk)
{
    // The check runs before adding, so the chunk that triggers the clean stays as the first line
    // of the fresh area.
    if (m_cbAutoClean->isChecked() && m_log.lineCount() > AutoCleanLines) {
        m_log.clear();
        m_Memo1->clear();
    }
    // Hex display changes only what is shown; m_log always stores the raw bytes.
    addReceivedLine(chunk, m_cbRecHex->isChecked() ? BytesToHexText(chunk) : visibleGbkText(chunk));
    RxCount += chunk.size();
    showRx();
}

void TestConsole::testChunk(const QByteArray& chunk)
{
    // Each chunk restarts the single-shot silence timer, so NoReadingText appears only after
    // SilenceMs without any chunk.
    m_silence.start();
    const QByteArray window = m_history.push(chunk);
    const bool generic = protocolName() == Protocols::Generic;
    // The frame rule cuts the window of three chunks, so that is what it shows; a decoder gathers frames.
    addReceivedLine(generic ? window : chunk, visibleGbkText(generic ? window : chunk));
    const std::optional<IndicatorFrame> frame = testFrame(chunk, window);
    // m_unread gets the time and whether this chunk gave a frame; when it reports true the display
    // shows UnreadableText. A frame found in the same chunk then overwrites that text.
    if (m_unread.received(m_ctx.clock.now(), frame.has_value()))
        showNumber(UnreadableText);
    if (frame)
        showFrame(*frame);
}

// Named protocols feed only the new chunk to the stateful decoder and keep the last frame it
// completes, if any. The generic path cuts the three-chunk window with the frame boxes and builds
// a frame only when the weight field is a plain integer.
std::optional<IndicatorFrame> TestConsole::testFrame(const QByteArray& chunk, const QByteArray& window)
{
    if (protocolName() != Protocols::Generic) {
        // Without a decoder every chunk yields no frame.
        const QList<IndicatorFrame> frames = m_decoder ? m_decoder->feed(chunk) : QList<IndicatorFrame>{};
        return frames.isEmpty() ? std::nullopt : std::optional(frames.last());
    }
    // The boxes are read at every chunk: the installer edits them while watching.
    const auto fields = FrameRule::cut(window, boxParameters());
    const auto weight = fields ? integerField(fields->weight) : std::nullopt;
    if (!weight)
        return std::nullopt;
    IndicatorFrame frame;
    // The sign comes from the cut fields, and decimals is fixed at 0, so the generic path always
    // shows whole numbers.
    frame.weight = double(fields->negative ? -*weight : *weight);
    frame.decimals = 0;
    frame.bytes = window;
    frame.spans.append({FrameSpan::Part::Weight, fields->weightAt, fields->weight.size()});
    // The sign span is marked only when the rule gives both a position and a non-empty sign field.
    if (fields->signAt >= 0 && !fields->sign.isEmpty())
        frame.spans.append({FrameSpan::Part::Sign, fields->signAt, fields->sign.size()});
    return frame;
}

void TestConsole::showFrame(const IndicatorFrame& frame)
{
    m_frameView->setText(frameHtml(frame));
    // Overload and underload show a word and add nothing to the graph, even when a weight is
    // present.
    if (frame.overload || frame.underload) {
        showNumber(frame.overload ? u"超载"_s : u"欠载"_s);
        return;
    }
    if (!frame.weight)
        return;
    // The weight is formatted with the frame's decimals, clamped at zero: a weight of 12.5 with 1
    // decimal shows "12.5", and with -1 decimals it shows "13".
    showNumber(QString::number(*frame.weight, 'f', qMax(0, frame.decimals)));
    m_recent.add(m_ctx.clock.now(), *frame.weight);
    m_graph->setWeights(m_recent, m_ctx.clock.now());
}

QString TestConsole::protocolName() const
{
    // Takes the item data, not the shown text, of the protocol box; without a protocol box the
    // generic rule is used.
    return m_boxes.protocol ? m_boxes.protocol->currentData().toString() : Protocols::Generic;
}

FrameParameters TestConsole::boxParameters() const
{
    // The first argument is the reverse of directionReversed, so a direction box reading "False"
    // gives false here.
    return FrameParameters::fromTexts(!directionReversed(), unnamedControls(m_boxes.startChar->text()),
                                      m_boxes.weightOffset->text(), m_boxes.weightCount->text(),
                                      m_boxes.signOffset->text(), m_boxes.signCount->text(),
                                      m_boxes.underloadSign->text());
}

void TestConsole::pollIndicator()
{
    // Sends the protocol's request whenever the protocol is known, even when that request is
    // empty.
    if (const std::optional<ProtocolInfo> protocol = Protocols::find(protocolName()))
        m_line.send(protocol->request);
}

void TestConsole::showNumber(const QString& text)
{
    m_RzLEDDisplay1->setText(text);
}

void TestConsole::showRx()
{
    m_RzStatusPane2->setText(u"Rx:%1"_s.arg(RxCount));
}

void TestConsole::showTx()
{
    m_RzStatusPane3->setText(u"Tx:%1"_s.arg(TxCount));
}

void TestConsole::Memo1DblClick()
{
    m_log.clear();
    m_Memo1->clear();
}

void TestConsole::Memo2DblClick()
{
    m_Memo2->clear();
}

void TestConsole::Memo3DblClick()
{
    m_Memo3->clear();
}

// --- sending ----------------------------------------------------------------------------------------

void TestConsole::btnSendClick()
{
    // Both counters reset together; Alt+A in Memo2 reaches this only while the button is enabled.
    RxCount = 0;
    TxCount = 0;
    showRx();
    showTx();
}

// Example: 150000 bytes go as 65535, 65535 and 18930. A failed send stops the loop, and TxCount
// then counts only the pieces already sent.
void TestConsole::sendBytes(const QByteArray& bytes)
{
    // One send takes at most 65,535 bytes; a longer text goes in pieces and counts in full.
    for (qsizetype at = 0; at < bytes.size(); at += MaxSend) {
        const QByteArray piece = bytes.mid(at, MaxSend);
        if (!m_line.send(piece))
            return;
        TxCount += piece.size();
        showTx();
    }
}

QByteArray TestConsole::sendAreaBytes() const
{
    QString text = m_Memo2->toPlainText();
    // Line breaks become CRLF before encoding. In hex mode the text goes to HexTextToBytes as
    // Latin-1; otherwise it is sent as GBK.
    text.replace(u'\n', u"\r\n"_s);
    return m_cbsendHex->isChecked() ? HexTextToBytes(text.toLatin1()) : toGbk(text);
}

void TestConsole::BitBtn9Click()
{
    // Sending with the port switch off first runs the switch click. If the port is still not open
    // after that, nothing is sent.
    if (!m_switchOpen) {
        btnSwitchClick();
        if (!m_line.isOpen())
            return;
    }
    sendBytes(sendAreaBytes());
}

void TestConsole::BitBtn7Click()
{
    // Nothing changes when the dialog gives no path, so the edit keeps its placeholder text until
    // a file is chosen.
    const auto path = m_ctx.prompter.chooseOpenFile(u"选择文件"_s, m_ctx.dm.ProgramFolder(), QString());
    if (path)
        m_edSendFile->setText(QDir::toNativeSeparators(*path));
}

void TestConsole::BitBtn8Click()
{
    guarded(m_ctx.prompter, [this] {
        const QString path = QDir::fromNativeSeparators(m_edSendFile->text());
        // The placeholder text, or any text that is not an existing file, ends the click silently;
        // only a file that will not open is reported.
        if (!QFileInfo(path).isFile())
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw FileError(u"无法读取文件 %1：%2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
        QByteArray content = file.readAll();
        // Only one trailing newline is dropped, so a file "a\nb\n" sends "a\r\n" and "b\r\n",
        // while blank lines inside the file still send a bare CRLF. A file holding only "\n" sends
        // nothing.
        if (content.endsWith('\n'))
            content.chop(1);
        if (content.isEmpty())
            return;
        for (QByteArray line : content.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            sendBytes(line + "\r\n");
        }
    });
}

void TestConsole::cbAutoSendClick()
{
    // The interval box is locked while auto-send runs and unlocked when it stops.
    m_cbAutoSend->isChecked() ? m_Timer1.start() : m_Timer1.stop();
    m_SpinEdit1->setEnabled(!m_Timer1.isActive());
}

void TestConsole::Timer1Timer()
{
    // An empty send area skips the tick, so auto-send never opens the port just to send nothing.
    if (!m_Memo2->toPlainText().isEmpty())
        BitBtn9Click();
}

void TestConsole::BitBtn5Click()
{
    // The panel's current state decides the direction, and the window height changes by the
    // panel's fixed height each way, keeping the rest of the layout the same size.
    const bool show = m_sendPanel->isHidden();
    QWidget* window = this->window();
    m_sendPanel->setVisible(show);
    window->resize(window->width(), window->height() + (show ? SendPanelHeight : -SendPanelHeight));
    m_BitBtn5->setText(show ? HidePanelCaption : ShowPanelCaption);
}

void TestConsole::BitBtn6Click()
{
    guarded(m_ctx.prompter, [this] {
        // Seconds before minutes, as the saved files have always been named.
        const QString name = u"Da"_s + m_ctx.clock.now().toString(u"yyMMddhhssmm"_s) + u".txt"_s;
        // Saved into the program folder. Because the name has no characters beyond the format, two
        // saves with the same name replace each other.
        const QString path = QDir(m_ctx.dm.ProgramFolder()).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw FileError(u"无法写入文件 %1：%2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
        // The file holds m_log, not the shown text, so it keeps raw bytes even when hex display is
        // on; one CRLF is added after non-empty text.
        QByteArray text = m_log.text();
        if (!text.isEmpty())
            text.append("\r\n");
        // A short write or a failed flush is treated as a failure just like an open failure, and
        // the prompter reports it through guarded.
        if (file.write(text) != text.size() || !file.flush())
            throw FileError(u"无法写入文件 %1：%2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
        file.close();
        m_ctx.prompter.warning(u"已将文本保存在"_s + QDir::toNativeSeparators(path) + u"中"_s,
                               u"提示保存路径"_s);
    });
}

// --- parameter search -------------------------------------------------------------------------------

std::array<int, 4> TestConsole::lineBoxIndexes() const
{
    // Returns the baud, parity, data bits and stop bits positions, found from each box's current
    // text; a typed text that is not an item gives -1.
    std::array<int, 4> indexes{};
    const std::array<QComboBox*, 4> boxes{m_boxes.baud, m_boxes.parity, m_boxes.dataBits, m_boxes.stopBits};
    for (size_t i = 0; i < boxes.size(); ++i)
        indexes[i] = boxes[i]->findText(boxes[i]->currentText(), Qt::MatchExactly);
    return indexes;
}

void TestConsole::setLineBoxIndexes(const std::array<int, 4>& indexes)
{
    const std::array<QComboBox*, 4> boxes{m_boxes.baud, m_boxes.parity, m_boxes.dataBits, m_boxes.stopBits};
    for (size_t i = 0; i < boxes.size(); ++i) {
        boxes[i]->setCurrentIndex(indexes[i]);
        // The edit text is set as well as the index, so the box shows the chosen item even after a
        // text was typed into it.
        boxes[i]->setEditText(boxes[i]->itemText(indexes[i]));
    }
}

void TestConsole::stopParamSearch()
{
    m_line.close();
    m_Timer2.stop();
    m_BitBtn2->setText(ParamSearchCaption);
}

void TestConsole::BitBtn2Click()
{
    // A second click while Timer2 runs stops the search and closes the port.
    if (m_Timer2.isActive()) {
        stopParamSearch();
        return;
    }
    // When a search was started earlier, confirming continues from the current boxes; cancelling
    // clears ParamSearchStarted, so the next tick starts again from the first items.
    if (ParamSearchStarted &&
        !m_ctx.prompter.confirm(u"如果您要继续搜索请点确定，重新搜索请点取消！"_s, u"是否继续"_s))
        ParamSearchStarted = false;
    m_Timer2.start();
    guarded(m_ctx.prompter, [this] {
        portSettings();
        m_BitBtn2->setText(u"1.搜索停止"_s);
    });
}

// Each tick moves the four port boxes one combination further and reopens the port, so the user
// can watch Memo1 for readable text. The first tick of a new search sets the boxes to their first
// items instead of stepping.
void TestConsole::Timer2Timer()
{
    if (!ParamSearchStarted) {
        setLineBoxIndexes({0, 0, 0, 0});
        ParamSearchStarted = true;
    } else {
        const std::array<int, 4> counts{m_boxes.baud->count(), m_boxes.parity->count(),
                                        m_boxes.dataBits->count(), m_boxes.stopBits->count()};
        // nextLineCombination steps through all combinations of the four index counts and gives
        // nothing once they run out.
        const auto next = nextLineCombination(lineBoxIndexes(), counts);
        if (!next) {
            // Run through: the boxes stand on the first items but the last stop bits, the port stays closed.
            ParamSearchStarted = false;
            setLineBoxIndexes({0, 0, 0, counts[3] - 1});
            stopParamSearch();
            m_ctx.prompter.information(u"自动搜索参数结束，如果确实没有可见字符出现，请检查串口接线问题"_s,
                                       u"提示"_s);
            return;
        }
        setLineBoxIndexes(*next);
    }
    // A failed reopen is reported, but the timer keeps running, so the next tick tries the next
    // combination.
    guarded(m_ctx.prompter, [this] { reopenPort(); });
}

// --- data search ------------------------------------------------------------------------------------

bool TestConsole::directionReversed() const
{
    // Only the text "False", ignoring case and blanks, counts as reversed; any other text means
    // forward.
    return m_boxes.direction->currentText().trimmed().compare(u"False"_s, Qt::CaseInsensitive) == 0;
}

void TestConsole::stopDataSearch()
{
    m_dataSearch.stop();
    m_Timer3.stop();
    m_BitBtn3->setText(DataSearchCaption);
}

void TestConsole::BitBtn3Click()
{
    // The port switch is turned off first, so the search owns the port. A click while the search
    // runs still stops it, even though the switch was closed just before.
    if (m_switchOpen)
        btnSwitchClick();
    if (m_dataSearch.isRunning()) {
        stopDataSearch();
        return;
    }
    // A port that does not open starts no search: a search running behind the caption "2.自动寻找数据"
    // would overwrite the frame boxes while the user thinks it is off.
    if (!guarded(m_ctx.prompter, [this] { reopenPort(); }))
        return;
    // The search's first field is written to the offset and count boxes right away, so the generic
    // rule already uses it.
    const DataSearch::Field field = m_dataSearch.start();
    m_Timer3.start();
    m_BitBtn3->setText(u"2.搜索停止"_s);
    m_boxes.weightOffset->setText(QString::number(field.offset));
    m_boxes.weightCount->setText(QString::number(field.count));
}

// Waits until the search has enough logged lines. On Analyse it closes the port and writes the
// start character it found before taking a step; any other action only takes a step.
void TestConsole::Timer3Timer()
{
    const DataSearch::TickResult tick = m_dataSearch.tick(m_log);
    if (tick.action == DataSearch::Tick::Wait)
        return;
    if (tick.action == DataSearch::Tick::Analyse) {
        m_line.close();
        m_boxes.startChar->setText(namedControls(QString::fromLatin1(tick.startChar)));
    }
    RzBitBtn1Click();
}

void TestConsole::RzBitBtn1Click()
{
    // Each step reads the offset and count boxes as they stand, so the user's edits change where
    // the search goes next. The step can return nothing, and then the boxes are left alone.
    const auto step =
        m_dataSearch.step(m_boxes.weightOffset->text(), m_boxes.weightCount->text(), m_log,
                          unnamedControls(m_boxes.startChar->text()).toLatin1(), directionReversed());
    if (!step)
        return;
    m_boxes.weightOffset->setText(QString::number(step->field.offset));
    m_boxes.weightCount->setText(QString::number(step->field.count));
    showNumber(visibleText(step->shown));
    if (step->ended) {
        stopDataSearch();
        m_ctx.prompter.information(u"搜索结束！"_s, u"提示"_s);
    }
}

// --- the search that decides ------------------------------------------------------------------------

void TestConsole::showLineSettings(const LineSettings& settings)
{
    // IndicatorModel turns the settings into the texts the boxes use, so the boxes show them in
    // the same form as saved settings.
    IndicatorModel texts;
    texts.setLine(settings);
    setBoxText(m_boxes.baud, texts.Baudrate);
    setBoxText(m_boxes.parity, texts.Parity);
    setBoxText(m_boxes.dataBits, texts.Bytesize);
    setBoxText(m_boxes.stopBits, texts.Stopbits);
}

void TestConsole::btnFindClick()
{
    // Clicking while the finder runs only asks it to stop; the result then arrives through
    // finderFinished.
    if (m_finder && m_finder->isRunning()) {
        m_finder->stop();
        return;
    }
    guarded(m_ctx.prompter, [this] {
        // Settings are read before other modes are stopped, so the finder keeps the port name and
        // read interval from the boxes as they are now.
        const LineSettings settings = portSettings();
        if (m_switchOpen)
            btnSwitchClick();
        if (m_Timer2.isActive())
            stopParamSearch();
        if (m_dataSearch.isRunning())
            stopDataSearch();
        if (m_testMode)
            BitBtn1Click();
        // These texts are restored when nothing is found, because the trying handler overwrites
        // the port boxes with each setting it tries.
        m_boxesBeforeFind = lineBoxTexts();
        bool typed = false;
        // A typed baud is handed to the finder only when the whole trimmed text is a number;
        // otherwise 0 is passed.
        const int typedBaud = m_boxes.baud->currentText().trimmed().toInt(&typed);
        m_finder = std::make_unique<IndicatorFinder>(
            m_line, IndicatorFinder::consoleCombinations(settings.portName, settings.readIntervalTimeout,
                                                         typed ? typedBaud : 0));
        connect(m_finder.get(), &IndicatorFinder::trying, this,
                [this](const LineSettings& s, int index, int count) {
                    showLineSettings(s);
                    m_RzStatusPane1->setText(u" 正在识别：%1 %2 %3 %4（%5/%6）"_s.arg(s.baudRate)
                                                 .arg(parityName(s.parity))
                                                 .arg(s.dataBits)
                                                 .arg(s.stopBits == LineSettings::StopBits::Two ? 2 : 1)
                                                 .arg(index + 1)
                                                 .arg(count));
                });
        connect(m_finder.get(), &IndicatorFinder::finished, this, &TestConsole::finderFinished);
        m_btnFind->setText(u"停止识别"_s);
        m_finder->start();
    });
}

// Gives five texts in the order restoreLineBoxes expects: baud, parity, data bits, stop bits, then
// the read interval.
QStringList TestConsole::lineBoxTexts() const
{
    return {m_boxes.baud->currentText(), m_boxes.parity->currentText(), m_boxes.dataBits->currentText(),
            m_boxes.stopBits->currentText(), m_boxes.readInterval->text()};
}

void TestConsole::restoreLineBoxes(const QStringList& texts)
{
    const std::array<QComboBox*, 4> boxes{m_boxes.baud, m_boxes.parity, m_boxes.dataBits, m_boxes.stopBits};
    for (size_t i = 0; i < boxes.size(); ++i)
        setBoxText(boxes[i], texts[qsizetype(i)]);
    m_boxes.readInterval->setText(texts[4]);
}

void TestConsole::finderFinished(const IndicatorFinder::Result& result)
{
    m_btnFind->setText(FindCaption);
    refreshStatus();
    // Without a setting, a stop by the user ends quietly, a failure text is shown as an error, and
    // a search that ran through gives the wiring hint.
    if (!result.settings) {
        // The boxes showed each setting tried; what the user had typed comes back.
        restoreLineBoxes(m_boxesBeforeFind);
        if (!result.failure.isEmpty())
            m_ctx.prompter.error(result.failure);
        else if (!result.stopped)
            m_ctx.prompter.information(
                u"没有找到能读出重量的串口参数，请检查串口接线，并把仪表设为连续输出方式。"_s, u"提示"_s);
        return;
    }
    const LineSettings& found = *result.settings;
    showLineSettings(found);
    m_boxes.readInterval->setText(QString::number(found.readIntervalTimeout));
    const int protocolIndex = m_boxes.protocol->findData(result.protocol);
    // A protocol not found among the box items falls back to the first item. The activated signal
    // is raised by hand, so the box's listeners react as if the user had chosen it.
    m_boxes.protocol->setCurrentIndex(qMax(0, protocolIndex));
    Q_EMIT m_boxes.protocol->activated(m_boxes.protocol->currentIndex());
    showNumber(QString::number(qint64(result.weight)));
    const QString line =
        u"%1 %2 %3 %4"_s.arg(m_boxes.baud->currentText(), m_boxes.parity->currentText(),
                             m_boxes.dataBits->currentText(), m_boxes.stopBits->currentText());
    const QString check = u"请用“测试结果”核对读数，然后点“3.保存参数”保存。"_s;
    // A named protocol needs no frame layout, so only its settings and reading are reported.
    if (!result.proposal) {
        m_ctx.prompter.information(u"找到了仪表：%1，%2，一帧字符个数 %3，当前读数 %4。\n"_s
                                           .arg(m_boxes.protocol->currentText(), line)
                                           .arg(found.readIntervalTimeout)
                                           .arg(qint64(result.weight)) +
                                       check,
                                   u"提示"_s);
        return;
    }
    const FrameProposal& p = *result.proposal;
    // Item 0 of the direction box means true and item 1 false, which matches directionReversed
    // reading "False" as reversed.
    m_boxes.direction->setCurrentIndex(p.direction ? 0 : 1);
    m_boxes.direction->setEditText(p.direction ? u"True"_s : u"False"_s);
    m_boxes.startChar->setText(namedControls(QString::fromLatin1(p.startChar)));
    m_boxes.weightOffset->setText(QString::number(p.weightOffset));
    m_boxes.weightCount->setText(QString::number(p.weightCount));
    m_boxes.signOffset->setText(QString::number(p.signOffset));
    m_boxes.signCount->setText(QString::number(p.signCount));
    m_boxes.underloadSign->setText(QString::fromLatin1(p.underloadSign));
    m_ctx.prompter.information(
        u"找到了仪表：%1，一帧字符个数 %2，起始字符 %3，重量从第 %4 个字符起共 %5 个，当前读数 %6。\n"_s
                .arg(line)
                .arg(found.readIntervalTimeout)
                .arg(visibleText(p.startChar))
                .arg(p.weightOffset)
                .arg(p.weightCount)
                .arg(qint64(result.weight)) +
            check,
        u"提示"_s);
}
