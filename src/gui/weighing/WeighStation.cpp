/*
 * Builds and drives the weighing station window. IndicatorReader turns the serial indicator's data
 * into live readings, WeighingSession holds the records, boxes and figures of the truck being
 * weighed, and this widget moves text between its QLineEdit boxes and the session. Handlers that
 * touch the session first pull the boxes into it, then ask it to act, and most push boxes and
 * figures back afterwards. F1 takes the weight and may enable F2; F2 saves behind the cheat
 * detectors' password release, then flags, prints or refreshes, rings the bell and takes video
 * stills. The boxes are made at first show, after the session opens, and the port opens one
 * event-loop turn later.
 */
#include "gui/weighing/WeighStation.h"
#include "gui/widgets/WindowParts.h"

#include "core/curves/FlaggedLoads.h"
#include "core/curves/RecordChecks.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/platform/AppContext.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompter.h"
#include "core/platform/Sound.h"
#include "core/platform/SystemShell.h"
#include "core/platform/TicketPrinter.h"
#include "core/weighing/BlockedSave.h"
#include "core/weighing/IndicatorReader.h"
#include "core/weighing/RecordNotices.h"
#include "gui/audit/StaleTareWindow.h"
#include "gui/weighing/video/VideoStrip.h"
#include "gui/widgets/ChildWindow.h"
#include "gui/widgets/GridStyle.h"
#include "gui/widgets/WordPickerDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Base colour of a weighing box while it has the focus; boxLeft restores the default palette.
const QColor EnteredBoxColor(157, 206, 255);

/** Hints of the original are written with "#13" for a line break. */
QString hint(const QString& text)
{
    // The replace works on a copy, so the caller's string stays as it was.
    return QString(text).replace(u"#13"_s, u"\n"_s);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

QString WeighStation::rhyme()
{
    // Empty strings become blank lines between the verses.
    const QStringList lines{
        u"过磅操作要口诀："_s, QString(),           u"汽车上秤三步走"_s, u"车号输入最优先"_s,
        u"先取重后保存"_s,     u"两个步骤不可少"_s, QString(),           u"取重自把数据调"_s,
        u"保持之前录数据"_s,   QString(),           u"输入数据有方法"_s, u"复制数据效率高"_s,
        u"选择词汇也不慢"_s,   QString(),           u"检测数据看设置"_s, u"毛重称重必填写"_s};
    // Lines are joined with CRLF and one more CRLF ends the text.
    return lines.join(u"\r\n"_s) + u"\r\n"_s;
}

// StationSettings are read from the ini file once, when the window is made, and handed to the
// session; m_reader is a child of this widget.
WeighStation::WeighStation(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_session(ctx.dm, ctx.clock, StationSettings::read(ctx.dm.iniPath())),
      m_reader(new IndicatorReader(ctx.makeSerialLine(), ctx.dm, ctx.clock, ctx.login, this))
{
    setObjectName(u"Tweighfrm"_s);
    setWindowTitle(Caption);
    // An accepted close (see closeEvent) deletes the window and with it every child, the reader
    // included.
    setAttribute(Qt::WA_DeleteOnClose);
    FormCreate();
    // publishReadings is optional; when set it is given the reader once, here.
    if (ctx.publishReadings)
        ctx.publishReadings(*m_reader);
}

WeighStation::~WeighStation()
{
    // The children outlive this part of the object; their events must not reach it any more.
    for (QWidget* child : findChildren<QWidget*>())
        child->removeEventFilter(this);
}

void WeighStation::FormCreate()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->setSpacing(6);
    layout->addWidget(buildTopStrip());
    auto* body = new QHBoxLayout;
    body->setSpacing(8);
    body->addWidget(buildRecordArea(), 1);
    body->addWidget(buildRightPanel());
    layout->addLayout(body, 1);

    m_Timer1 = new QTimer(this);
    m_Timer1->setObjectName(u"Timer1"_s);
    // The bell timer: each 2-second tick plays at most one ring, see Timer1Timer.
    m_Timer1->setInterval(2000);
    connect(m_Timer1, &QTimer::timeout, this, &WeighStation::Timer1Timer);
    m_notices = new RecordNotices(m_ctx.dm, this);
    connect(m_notices, &RecordNotices::recordChanged, this, &WeighStation::otherStationChanged);
    // chunkHandled drives both the display and watchLoad; readingChanged drives only the display.
    connect(m_reader, &IndicatorReader::chunkHandled, this, &WeighStation::showLiveWeight);
    connect(m_reader, &IndicatorReader::readingChanged, this, &WeighStation::showLiveWeight);
    connect(m_reader, &IndicatorReader::problem, this, &WeighStation::showReaderProblem);
    // A recorded load shows its findings in the red note; an empty list leaves the note as it is.
    connect(m_reader, &IndicatorReader::loadRecorded, this,
            [this](const RecordedLoad& load) { showCheatNote(load.findings); });
    connect(m_reader, &IndicatorReader::chunkHandled, this, &WeighStation::watchLoad);
    makeShortcuts();

    m_unit->setText(m_reader->unitLabel());
    // m_panes is filled by buildRecordArea, called above through the layout code, so index 1
    // exists here.
    m_panes[1]->setText(u"始ID："_s + m_session.settings().startRecord);
    m_RzCheckBox1->setChecked(m_session.settings().hideHelp);
    applyHelpVisibility();
    m_P1->setVisible(m_session.settings().video);
    // Shows the reader's text before the port is opened in openIndicator.
    showLiveWeight();
    // Filters go on every focusable child made so far; the weighing boxes are made later and get
    // theirs in BuildWeighingBoxes.
    watchFocusables(this);
}

QWidget* WeighStation::buildTopStrip()
{
    auto* strip = new QFrame(this);
    strip->setObjectName(u"Panel1"_s);
    strip->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    row->addWidget(buildWeightDisplay());

    auto* state = new QVBoxLayout;
    state->addWidget(caption(u"状态"_s, strip));
    // Two lamps with only one visible at a time: showLiveWeight shows m_IgeOn when stable and
    // m_IgeOff otherwise.
    m_IgeOn = new QLabel(strip);
    m_IgeOn->setObjectName(u"IgeOn"_s);
    m_IgeOn->setPixmap(WindowParts::lampPicture(QColor(0, 190, 0), 22));
    m_IgeOn->setToolTip(u"重量稳定"_s);
    m_IgeOff = new QLabel(strip);
    m_IgeOff->setObjectName(u"IgeOff"_s);
    m_IgeOff->setPixmap(WindowParts::lampPicture(QColor(220, 0, 0), 22));
    m_IgeOff->setToolTip(u"重量不稳定"_s);
    state->addWidget(m_IgeOn, 0, Qt::AlignHCenter);
    state->addWidget(m_IgeOff, 0, Qt::AlignHCenter);
    state->addStretch();
    row->addLayout(state);

    // Each figure is a caption over a read-only box, added as its own column of the strip; the box
    // is returned for the member.
    const auto figure = [&](const QString& name, const QString& text) {
        auto* column = new QVBoxLayout;
        column->addWidget(caption(text, strip));
        QLineEdit* box = makeFigureBox(name);
        column->addWidget(box);
        column->addStretch();
        row->addLayout(column);
        return box;
    };
    m_Edit1 = figure(u"Edit1"_s, u"毛重"_s);
    m_Edit2 = figure(u"Edit2"_s, u"毛皮重"_s);

    auto* help = new QVBoxLayout;
    m_tip = new QLabel(u"温馨提示:一次计量时会临时存储皮重,二次计量后可自动识别皮重毛重"_s, strip);
    m_tip->setObjectName(u"Label5"_s);
    m_tip->setWordWrap(true);
    m_tip->setStyleSheet(u"color: rgb(0, 0, 160);"_s);
    help->addWidget(m_tip);
    auto* helpButtons = new QHBoxLayout;
    m_RzBitBtn4 =
        makeButton(u"RzBitBtn4"_s, u"口诀"_s, u"查看口诀便于您快速使用软件"_s, &WeighStation::RzBitBtn4Click);
    m_RzBitBtn5 = makeButton(u"RzBitBtn5"_s, u"过磅视频教程"_s, u"教你2秒钟的过磅视频教程，初学者一定要看"_s,
                             &WeighStation::RzBitBtn5Click);
    // Its starting state comes from the settings in FormCreate; each click writes it to the ini
    // file.
    m_RzCheckBox1 = new QCheckBox(u"隐藏帮助提示"_s, strip);
    m_RzCheckBox1->setObjectName(u"RzCheckBox1"_s);
    connect(m_RzCheckBox1, &QCheckBox::clicked, this, &WeighStation::RzCheckBox1Click);
    helpButtons->addWidget(m_RzBitBtn4);
    helpButtons->addWidget(m_RzBitBtn5);
    helpButtons->addWidget(m_RzCheckBox1);
    helpButtons->addStretch();
    help->addLayout(helpButtons);
    help->addStretch();
    row->addLayout(help, 1);

    auto* tools = new QVBoxLayout;
    tools->addWidget(makeButton(u"BitBtn6"_s, u"高级"_s, hint(u"高级数据维护#13快捷键F11"_s),
                                &WeighStation::BitBtn6Click));
    tools->addWidget(
        makeButton(u"RzBitBtn3"_s, u"存皮"_s, u"设置此车固定皮重F12"_s, &WeighStation::RzBitBtn3Click));
    tools->addStretch();
    row->addLayout(tools);
    return strip;
}

QWidget* WeighStation::buildWeightDisplay()
{
    auto* display = new QFrame(this);
    display->setObjectName(u"WeightDisplay"_s);
    display->setStyleSheet(u"QFrame#WeightDisplay { background: black; border: 2px solid rgb(60, 60, 60); "
                           "border-radius: 4px; }"_s);
    auto* row = new QHBoxLayout(display);
    row->setContentsMargins(10, 2, 10, 2);
    m_Edit = new QLineEdit(display);
    m_Edit->setObjectName(u"Edit"_s);
    m_Edit->setReadOnly(true);
    // Never takes focus, so Tab and Enter pass over the live weight.
    m_Edit->setFocusPolicy(Qt::NoFocus);
    m_Edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_Edit->setFrame(false);
    QFont digits(u"DejaVu Sans Mono"_s);
    digits.setStyleHint(QFont::Monospace);
    digits.setPixelSize(64);
    digits.setBold(true);
    m_Edit->setFont(digits);
    m_Edit->setStyleSheet(u"QLineEdit { background: black; color: lime; border: none; }"_s);
    // Wide enough for "-888888" in the digit font plus 12 pixels, so the display keeps its width
    // as the weight changes.
    m_Edit->setMinimumWidth(QFontMetrics(digits).horizontalAdvance(u"-888888"_s) + 12);
    m_unit = new QLabel(display);
    m_unit->setObjectName(u"Label1"_s);
    QFont unitFont = font();
    unitFont.setPixelSize(26);
    unitFont.setBold(true);
    m_unit->setFont(unitFont);
    m_unit->setStyleSheet(u"color: lime; background: black;"_s);
    // The indicator says the weight it sends is a net weight (its own tare taken off).
    m_netMark = new QLabel(u"净"_s, display);
    m_netMark->setObjectName(u"NetMark"_s);
    m_netMark->setFont(unitFont);
    m_netMark->setStyleSheet(u"color: yellow; background: black;"_s);
    // Stays hidden until showLiveWeight finds a net reading that is neither over- nor underload.
    m_netMark->hide();
    row->addWidget(m_netMark, 0, Qt::AlignTop);
    row->addWidget(m_Edit);
    row->addWidget(m_unit, 0, Qt::AlignBottom);
    return display;
}

QLineEdit* WeighStation::makeFigureBox(const QString& name)
{
    auto* box = new QLineEdit(u"0"_s, this);
    box->setObjectName(name);
    box->setReadOnly(true);
    // Click focus lets the read-only figure be selected; being focusable it also gets the event
    // filter, where only Enter is handled for it.
    box->setFocusPolicy(Qt::ClickFocus);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont big = font();
    big.setPixelSize(24);
    big.setBold(true);
    box->setFont(big);
    box->setMinimumWidth(150);
    box->setStyleSheet(u"QLineEdit { background: rgb(255, 255, 225); color: rgb(0, 0, 128); }"_s);
    // 98.00 shows as 98.
    connect(box, &QLineEdit::textChanged, box, [box](const QString& text) {
        const QString shown = Figures::withoutZeroDecimals(text);
        if (shown != text)
            box->setText(shown);
    });
    return box;
}

QPushButton* WeighStation::makeButton(const QString& name, const QString& caption, const QString& hintText,
                                      void (WeighStation::*handler)())
{
    QPushButton* button = WindowParts::button(name, caption, this, hintText);
    connect(button, &QPushButton::clicked, this, handler);
    return button;
}

QWidget* WeighStation::buildRecordArea()
{
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_DBGrid1 = new QTableView(area);
    m_DBGrid1->setObjectName(u"DBGrid1"_s);
    // The grid sorts through a proxy on the EditRole data, so grid indexes are proxy indexes, not
    // rows of the session's records.
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(&m_session.records());
    m_sorted->setSortRole(Qt::EditRole);
    m_DBGrid1->setModel(m_sorted);
    StyleGrid(m_DBGrid1);
    m_DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    m_gridMenu = new QMenu(m_DBGrid1);
    QAction* widths = m_gridMenu->addAction(u"设置表格宽度"_s);
    widths->setObjectName(u"N1"_s);
    connect(widths, &QAction::triggered, this, &WeighStation::N1Click);
    connect(m_DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_gridMenu->popup(m_DBGrid1->viewport()->mapToGlobal(at)); });
    connect(m_DBGrid1, &QTableView::clicked, this,
            [this](const QModelIndex& index) { DBGrid1CellClick(m_sorted->mapToSource(index).row()); });
    column->addWidget(m_DBGrid1, 1);

    auto* bar = new QStatusBar(area);
    bar->setObjectName(u"StatusBar1"_s);
    bar->setSizeGripEnabled(false);
    // Five panes: the first four get minimum widths 120, 110, 120 and 190; the fifth, index 4,
    // stretches and carries reader problems, the unsteady message and print results.
    const QList<int> widthsOfPanes{120, 110, 120, 190};
    for (int i = 0; i < 5; ++i) {
        auto* pane = new QLabel(bar);
        pane->setObjectName(u"StatusPane"_s + QString::number(i));
        pane->setFrameShape(QFrame::StyledPanel);
        pane->setMargin(2);
        if (i < widthsOfPanes.size()) {
            pane->setMinimumWidth(widthsOfPanes[i]);
            bar->addWidget(pane);
        } else {
            bar->addWidget(pane, 1);
        }
        m_panes.append(pane);
    }
    m_panes[0]->setText(u"今日数据统计："_s);
    // The cheat note sits above the status bar; only showCheatNote sets it and only F1 clears it.
    m_cheatNote = new QLabel(bar);
    m_cheatNote->setObjectName(u"CheatNote"_s);
    m_cheatNote->setStyleSheet(u"color: red; font-weight: bold"_s);
    m_cheatNote->setWordWrap(true);
    column->addWidget(m_cheatNote);
    column->addWidget(bar);
    column->addWidget(buildVideoStrip());
    return area;
}

QWidget* WeighStation::buildVideoStrip()
{
    // The strip is made whatever the video setting, is given that setting, and FormCreate hides it
    // when video is off.
    m_P1 = new VideoStrip(m_ctx, *m_reader, m_session.settings().video, this);
    return m_P1;
}

QWidget* WeighStation::buildRightPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(u"Panel3"_s);
    // The fixed width keeps the absolutely placed boxes and the wrapped labels from reflowing.
    panel->setFixedWidth(330);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    m_groupbox1 = new QGroupBox(PlateCaption, panel);
    m_groupbox1->setObjectName(u"groupbox1"_s);
    m_groupbox1->setStyleSheet(
        u"QGroupBox#groupbox1 { font-size: 20px; font-weight: bold; color: rgb(0, 0, 160); "
        "border: 1px solid rgb(150, 170, 200); border-radius: 4px; margin-top: 16px; }"
        "QGroupBox#groupbox1::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }"_s);
    auto* inside = new QVBoxLayout(m_groupbox1);
    inside->setContentsMargins(10, 12, 10, 8);
    inside->setSpacing(4);
    auto* net = new QHBoxLayout;
    net->addWidget(new QLabel(u"净重"_s, m_groupbox1));
    m_Edit3 = makeFigureBox(u"Edit3"_s);
    net->addWidget(m_Edit3, 1);
    inside->addLayout(net);
    // The deduction works on every truck; the operator sees which one, and what it took off this one.
    m_deduction = new QLabel(m_groupbox1);
    m_deduction->setObjectName(u"DeductionLabel"_s);
    m_deduction->setWordWrap(true);
    m_deduction->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont small = font();
    small.setPixelSize(13);
    m_deduction->setFont(small);
    m_deduction->setStyleSheet(u"QLabel { font-weight: normal; color: rgb(160, 0, 0); }"_s);
    inside->addWidget(m_deduction);
    column->addWidget(m_groupbox1);

    m_boxHint = new QLabel(u"请双击下列编辑框,选择词汇,无需维护"_s, panel);
    m_boxHint->setObjectName(u"Label6"_s);
    m_boxHint->setStyleSheet(u"color: rgb(192, 0, 0);"_s);
    column->addWidget(m_boxHint);

    // Holder of the weighing boxes; it has no layout, placeBoxes gives each box and label its
    // geometry and the panel its height.
    m_boxPanel = new QWidget(panel);
    m_boxPanel->setObjectName(u"Panel4"_s);
    column->addWidget(m_boxPanel);
    column->addWidget(buildSteps());
    // Below the keys, so that nothing the operator types into moves when it shows.
    m_weighingNote = new QLabel(panel);
    m_weighingNote->setObjectName(u"WeighingNote"_s);
    m_weighingNote->setWordWrap(true);
    m_weighingNote->setFont(small);
    m_weighingNote->setStyleSheet(u"QLabel { font-weight: bold; color: rgb(0, 0, 160); }"_s);
    m_weighingNote->hide();
    column->addWidget(m_weighingNote);
    column->addStretch(1);
    return panel;
}

QWidget* WeighStation::buildSteps()
{
    auto* steps = new QGroupBox(u"步骤：选择左侧记录->毛皮重->保存"_s, this);
    steps->setObjectName(u"GroupBox2"_s);
    auto* grid = new QGridLayout(steps);
    grid->setSpacing(6);
    m_BitBtn1 = makeButton(
        u"BitBtn1"_s, u"毛皮重F1"_s,
        hint(
            u"输入车号或者复制词汇后#13第一步：取重(每次皮重车或者毛重车重量数据稳定后都要先取重)#13快捷键F1"_s),
        &WeighStation::BitBtn1Click);
    m_BitBtn2 = makeButton(
        u"BitBtn2"_s, u"保存F2"_s,
        hint(u"输入车号或者复制词汇后#13第二步：保存（每次皮重车或者毛重车取重后都要保存）#13快捷键F2"_s),
        &WeighStation::BitBtn2Click);
    m_BitBtn3 = makeButton(u"BitBtn3"_s, u"补打F9"_s,
                           hint(u"打印机卡纸的情况下打印需要选择打印数据后，然后点补打#13快捷键F9"_s),
                           &WeighStation::BitBtn3Click);
    m_BitBtn5 = makeButton(u"BitBtn5"_s, u"刷新F10"_s, hint(u"清空屏幕并显示最近相关数据记录#13快捷键F10"_s),
                           &WeighStation::BitBtn5Click);
    m_RzBitBtn1 = new QPushButton(u"返回"_s, steps);
    m_RzBitBtn1->setObjectName(u"RzBitBtn1"_s);
    m_RzBitBtn1->setToolTip(u"退出本窗体返回主窗体"_s);
    m_RzBitBtn1->setAutoDefault(false);
    connect(m_RzBitBtn1, &QPushButton::clicked, this, [this] { closeChildWindow(this); });
    // Save starts disabled; BitBtn1Click enables it when the session can save and stopPreparing
    // disables it again.
    m_BitBtn2->setEnabled(false);
    QFont big = font();
    big.setPixelSize(16);
    big.setBold(true);
    for (QPushButton* b : {m_BitBtn1, m_BitBtn2}) {
        b->setFont(big);
        b->setMinimumHeight(44);
    }
    for (QPushButton* b : {m_BitBtn3, m_BitBtn5, m_RzBitBtn1})
        b->setMinimumHeight(32);
    grid->addWidget(m_BitBtn1, 0, 0);
    grid->addWidget(m_BitBtn2, 0, 1);
    grid->addWidget(m_BitBtn3, 1, 0);
    grid->addWidget(m_BitBtn5, 1, 1);
    grid->addWidget(m_RzBitBtn1, 2, 0, 1, 2);
    return steps;
}

void WeighStation::makeShortcuts()
{
    const auto key = [this](Qt::Key k, auto handler) {
        auto* shortcut = new QShortcut(QKeySequence(k), this);
        // The keys work only while the focus is inside this window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    key(Qt::Key_F1, &WeighStation::BitBtn1Click);
    // Unlike a plain shortcut, F2 obeys the save button's enabled state.
    key(Qt::Key_F2, [this] {
        if (m_BitBtn2->isEnabled())
            BitBtn2Click();
    });
    key(Qt::Key_F9, &WeighStation::BitBtn3Click);
    key(Qt::Key_F10, &WeighStation::BitBtn5Click);
    key(Qt::Key_F11, &WeighStation::BitBtn6Click);
    key(Qt::Key_F12, &WeighStation::RzBitBtn3Click);
}

// The plate box is found by its "field" property; a disabled plate box, or none, leaves the focus
// where it is.
void WeighStation::focusPlate()
{
    // The next truck starts with its plate.
    for (QLineEdit* box : m_boxes)
        if (box->property("field").toString() == u"车号"_s && box->isEnabled()) {
            box->setFocus();
            return;
        }
}

void WeighStation::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // std::exchange returns the old flag, so FormShow runs on the first show only, not when the
    // window is shown again.
    if (!std::exchange(m_shown, true))
        FormShow();
}

void WeighStation::FormShow()
{
    // Starts true, so if opening throws, the error from guarded is not followed by the deduction
    // warning as well.
    bool haveDeduction = true;
    guarded(m_ctx.prompter, [&] {
        haveDeduction = m_session.open();
        BuildWeighingBoxes();
    });
    // The warning comes after the guarded block, with the boxes already built.
    if (!haveDeduction)
        m_ctx.prompter.warning(RecordStore::NoDeductionMessage, u"提示"_s);
    // Refresh has its own guard, so it runs even when opening or building the boxes failed.
    guarded(m_ctx.prompter, [&] { refresh(); });
    if (!m_boxes.isEmpty())
        m_boxes.first()->setFocus();
    // The port opens once the window is laid out and on screen, so a message about it shows over a
    // finished window.
    QTimer::singleShot(0, this, &WeighStation::openIndicator);
}

void WeighStation::openIndicator()
{
    bool haveModel = false;
    // A false result, or an exception caught by guarded, leaves the port closed; the display is
    // updated either way.
    guarded(m_ctx.prompter, [&] { haveModel = m_reader->LoadIndicatorSettings(); });
    if (haveModel)
        m_reader->OpenPort();
    showLiveWeight();
}

void WeighStation::showReaderProblem(IndicatorReader::Problem kind, const QString& text)
{
    if (kind == IndicatorReader::Problem::BlackBoxFailed) {
        // Reported from inside the port's data handler: a message box waiting there would stop the port
        // from delivering (the weight would freeze while the message shows), so it waits for the handler.
        QMetaObject::invokeMethod(
            this, [this, text] { m_ctx.prompter.error(text); }, Qt::QueuedConnection);
        return;
    }
    // Every other problem shows at once and sets pane 4 to not connected; the BlackBoxFailed case
    // returns before that and leaves the pane as it was.
    if (kind == IndicatorReader::Problem::NoModel)
        m_ctx.prompter.warning(text, IndicatorReader::NoModelTitle);
    else
        m_ctx.prompter.error(text);
    m_panes[4]->setText(NotConnectedText);
}

LiveReading WeighStation::liveReading() const
{
    // Each call reads the reader afresh, so F1, F2 and the tare store each get the figures of
    // their own moment.
    return {m_reader->hasReading(), m_reader->isStable(),   m_reader->liveWeightText(),
            m_reader->liveWeight(), m_reader->lowerLimit(), m_reader->lastWeighedChunk()};
}

void WeighStation::BuildWeighingBoxes()
{
    const WeighingBoxes& boxes = m_session.boxes();
    // Box i is m_boxes[i] and entry i of the session's boxes; pullBoxes, pushBoxes and failingBox
    // rely on that shared index.
    for (int i = 0; i < boxes.count(); ++i) {
        const BoxEntry& entry = boxes.entries()[i];
        auto* box = new QLineEdit(m_boxPanel);
        box->setObjectName(entry.objectName);
        box->setToolTip(u"双击编辑框选择历史词汇/回车转移下一编辑框"_s);
        box->setFrame(false);
        box->setAutoFillBackground(true);
        // Linux has no input method per box; the hint lets an input method that honours it start
        // Latin in plate and number boxes.
        box->setInputMethodHints(entry.chineseInput ? Qt::ImhNone : Qt::ImhPreferLatin);
        box->setProperty("field", entry.field);
        box->setStyleSheet(u"QLineEdit { border: 1px solid rgb(160, 170, 190); padding: 1px 3px; }"
                           "QLineEdit:disabled { color: rgb(0, 0, 128); background: rgb(235, 235, 235); }"_s);
        // placeBoxes finds the label again by objectName plus "Label"; setBuddy ties it to its
        // box.
        auto* label = new QLabel(entry.field, m_boxPanel);
        label->setObjectName(entry.objectName + u"Label"_s);
        label->setBuddy(box);
        // The panel is on screen already: children made now are shown by hand.
        box->show();
        label->show();
        m_boxes.append(box);
    }
    // Geometry, then tab order, then filters: with the filters, focus changes on these boxes
    // colour them and recompute the figures.
    placeBoxes();
    setTabOrderOfBoxes();
    watchFocusables(m_boxPanel);
}

void WeighStation::placeBoxes()
{
    const WeighingBoxes& boxes = m_session.boxes();
    // With no boxes the panel takes no height and the key group moves up under the hint.
    if (boxes.count() == 0) {
        m_boxPanel->setFixedHeight(0);
        return;
    }
    // The layout's places, moved up so that the first row sits under the hint.
    int top = INT_MAX;
    for (const BoxEntry& entry : boxes.entries())
        top = qMin(top, entry.geometry.top());
    // Example: if the highest top among the entries is 130 and the first entry has its label
    // above, shift is 108 and that box lands at y 22, its label then filling y 2 to 19. Without a
    // label above, shift is 124 and the box lands at y 6.
    const int shift = top - (boxes.entries().first().labelAbove ? 22 : 6);
    int bottom = 0;
    for (int i = 0; i < boxes.count(); ++i) {
        const BoxEntry& entry = boxes.entries()[i];
        const QRect place = entry.geometry.translated(0, -shift);
        m_boxes[i]->setGeometry(place);
        auto* label = m_boxPanel->findChild<QLabel*>(entry.objectName + u"Label"_s);
        if (entry.labelAbove)
            label->setGeometry(place.left(), place.top() - 20, place.width() + 20, 18);
        else
            label->setGeometry(place.left() - 96, place.top(), 90, place.height());
        label->setAlignment(entry.labelAbove ? Qt::AlignLeft | Qt::AlignBottom
                                             : Qt::AlignRight | Qt::AlignVCenter);
        bottom = qMax(bottom, place.bottom());
    }
    // bottom is the last pixel row of the lowest box; 10 pixels of margin go under it.
    m_boxPanel->setFixedHeight(bottom + 10);
}

void WeighStation::setTabOrderOfBoxes()
{
    QList<QWidget*> order(m_boxes.begin(), m_boxes.end());
    // Boxes in entry order, then the step buttons, each pair chained by setTabOrder; Enter follows
    // this order too.
    order << m_BitBtn1 << m_BitBtn2 << m_BitBtn3 << m_BitBtn5 << m_RzBitBtn1;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void WeighStation::watchFocusables(QWidget* root)
{
    // Only widgets that can take focus get the filter; NoFocus ones such as the live display are
    // left out.
    for (QWidget* child : root->findChildren<QWidget*>())
        if (child->focusPolicy() != Qt::NoFocus)
            child->installEventFilter(this);
}

bool WeighStation::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    // index is -1 for anything that is not a weighing box, so figure boxes, buttons and the grid
    // get only the Enter handling.
    const int index = box ? int(m_boxes.indexOf(box)) : -1;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter are consumed for every watched widget: the record grid steps its rows,
        // anything else passes the focus on.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return handleEnter(watched);
        break;
    }
    case QEvent::FocusIn:
        if (index >= 0)
            boxEntered(box);
        break;
    case QEvent::FocusOut: {
        // A message box or another window taking the focus is not the operator leaving the box: its
        // lookups would fail again behind the message that is being shown.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (index >= 0 && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            boxLeft(box);
        break;
    }
    case QEvent::MouseButtonDblClick:
        if (index >= 0) {
            boxDoubleClicked(box, index);
            // Returning true consumes the double click, so the box does not also act on it.
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool WeighStation::handleEnter(QObject* watched)
{
    // Example: with 5 rows and the cursor on row 4, the last, Enter goes to row 0, column 0; on
    // row 2 it goes to row 3 in the same column; with no current index it goes to row 0. Rows here
    // are proxy rows, as sorted on screen.
    if (watched == m_DBGrid1) {
        // At the end of the list the cursor goes back to the first record and the first column.
        const QModelIndex current = m_DBGrid1->currentIndex();
        const int rows = m_sorted->rowCount();
        if (rows == 0)
            return true;
        if (!current.isValid() || current.row() >= rows - 1)
            m_DBGrid1->setCurrentIndex(m_sorted->index(0, 0));
        else
            m_DBGrid1->setCurrentIndex(m_sorted->index(current.row() + 1, current.column()));
        return true;
    }
    // Follows the tab order set in setTabOrderOfBoxes.
    focusNextChild();
    return true;
}

void WeighStation::boxEntered(QLineEdit* box)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, EnteredBoxColor);
    box->setPalette(palette);
}

void WeighStation::boxLeft(QLineEdit* box)
{
    // Leaving a box recomputes price and amount from all the boxes, then writes back only what the
    // session changed.
    box->setPalette(QPalette());
    guarded(m_ctx.prompter, [&] {
        pullBoxes();
        m_session.updatePriceAndAmount();
        pushBoxes();
    });
}

void WeighStation::boxDoubleClicked(QLineEdit* box, int index)
{
    guarded(m_ctx.prompter, [&] {
        WordPickerDialog picker(m_ctx, m_session.boxes().entries()[index].field, box->text(), u" weight "_s,
                                this);
        // The box text becomes PickedWord() whatever exec returned; a cursor position of 100 lands
        // at the end of any shorter text.
        picker.exec();
        box->setText(picker.PickedWord());
        box->setCursorPosition(100);
    });
}

void WeighStation::showLiveWeight()
{
    m_Edit->setText(m_reader->displayText());
    m_netMark->setVisible(m_reader->hasReading() && m_reader->isNet() && !m_reader->isOverload() &&
                          !m_reader->isUnderload());
    m_IgeOn->setVisible(m_reader->isStable());
    m_IgeOff->setVisible(!m_reader->isStable());
}

void WeighStation::pullBoxes()
{
    for (int i = 0; i < m_boxes.size(); ++i)
        m_session.boxes().setText(i, m_boxes[i]->text());
}

void WeighStation::pushBoxes()
{
    for (int i = 0; i < m_boxes.size(); ++i)
        if (m_boxes[i]->text() != m_session.boxes().text(i))
            m_boxes[i]->setText(m_session.boxes().text(i));
}

void WeighStation::pushFigures()
{
    m_Edit1->setText(m_session.figures().gross);
    m_Edit2->setText(m_session.figures().firstPass);
    m_Edit3->setText(m_session.figures().net);
    const QString plate = m_session.plateCaption();
    // An empty plate caption restores the default PlateCaption title.
    m_groupbox1->setTitle(plate.isEmpty() ? PlateCaption : plate);
    // The kind of weighing and its order on lines of their own, where a long order stays readable.
    QStringList notes;
    for (const QString& note : {m_session.passNote(), m_session.orderNote()})
        if (!note.isEmpty())
            notes.append(note);
    m_weighingNote->setText(notes.join(u'\n'));
    m_weighingNote->setVisible(!notes.isEmpty());
    // A wrapped label in a group box gets the height of one line unless it asks for more. The line of
    // what the deduction took off this truck is kept from the start, so nothing below it moves when it
    // shows.
    const QString deduction = m_session.deductionText();
    const int width = m_groupbox1->contentsRect().width() - 20;
    // Example: a one-line deduction text is measured with a second line " " added, at the group
    // box width less 20, or at 300 while that width is 100 or less before layout; that height
    // becomes the minimum and then the real text is set.
    m_deduction->setText(deduction.contains(u'\n') ? deduction : deduction + u"\n "_s);
    m_deduction->setMinimumHeight(m_deduction->heightForWidth(width > 100 ? width : 300));
    m_deduction->setText(deduction);
}

void WeighStation::applyGridColumns()
{
    // Widths stored in the ini under the window caption are reapplied after the grid's model
    // reloads.
    ApplyGridWidths(m_ctx.dm.iniPath(), Caption, m_DBGrid1);
}

void WeighStation::showTotals()
{
    const DailyTotals totals = m_session.dailyTotals();
    m_panes[2]->setText(u"总车："_s + QString::number(totals.trucks) + u"次"_s);
    // The quantity shows with two decimals and the reader's unit.
    m_panes[3]->setText(u"总量:"_s + Figures::twoDecimals(totals.quantity) + u' ' + m_reader->unitLabel());
}

void WeighStation::refresh()
{
    // Boxes are pulled first, so the refresh starts from what the operator typed.
    pullBoxes();
    m_session.refresh();
    showTotals();
    applyGridColumns();
    pushBoxes();
    pushFigures();
    // Boxes of computed fields are disabled after each refresh; nothing in this window enables
    // them again.
    for (QLineEdit* box : m_boxes)
        if (WeighingBoxes::computed(box->property("field").toString()))
            box->setEnabled(false);
}

void WeighStation::stopPreparing()
{
    m_session.stopPreparing();
    m_BitBtn2->setEnabled(false);
}

void WeighStation::otherStationChanged()
{
    guarded(m_ctx.prompter, [&] {
        // While a weighing is prepared the grid holds the plate's pending records: it stays as it is.
        if (m_session.canSave()) {
            // An empty message leaves the prepared weighing and F2 as they are; otherwise the
            // preparation stops before the warning shows.
            const QString message = m_session.dropCompletionTakenElsewhere();
            if (message.isEmpty())
                return;
            stopPreparing();
            m_ctx.prompter.warning(message, u"提示"_s);
            return;
        }
        m_session.refreshGrid();
        applyGridColumns();
        showTotals();
    });
}

void WeighStation::BitBtn1Click()
{
    guarded(m_ctx.prompter, [&] {
        pullBoxes();
        const WeighingSession::Take result = m_session.takeWeight(liveReading());
        // Widths are reapplied before any result is handled, whichever result it is.
        applyGridColumns();
        switch (result) {
        // Ignored, Unsteady and NoReading leave the figures, F2 and the cheat note as they were;
        // Unsteady only writes its message to pane 4.
        case WeighingSession::Take::Ignored:
            return;
        case WeighingSession::Take::Unsteady:
            m_panes[4]->setText(WeighingSession::messageOf(result));
            return;
        case WeighingSession::Take::NoReading:
            m_ctx.prompter.information(WeighingSession::messageOf(result), u"提示"_s);
            return;
        default:
            break;
        }
        // A new weighing has started, prepared or refused: every figure on screen is its own.
        if (m_panes[4]->text() == WeighingSession::UnsteadyMessage)
            m_panes[4]->clear();
        m_cheatNote->clear();
        // The reader is told the live weight was taken before the figures show.
        m_reader->markTaken(m_reader->liveWeight());
        pushBoxes();
        pushFigures();
        // F2 follows canSave after every result that reaches here.
        m_BitBtn2->setEnabled(m_session.canSave());
        switch (result) {
        // These messages show after the new figures are on screen.
        case WeighingSession::Take::TooLight:
        case WeighingSession::Take::BelowFixedTare:
            m_ctx.prompter.information(m_session.takeMessage(result), u"提示"_s);
            break;
        case WeighingSession::Take::SeveralPending:
            m_ctx.prompter.warning(WeighingSession::messageOf(result), u"提示!"_s);
            break;
        case WeighingSession::Take::NoDeduction:
            m_ctx.prompter.warning(WeighingSession::messageOf(result), u"提示"_s);
            break;
        default:
            break;
        }
    });
}

void WeighStation::BitBtn2Click()
{
    pullBoxes();
    const QString plate = m_session.boxes().GetBoxText(u"车号"_s);
    // With an empty plate F2 does nothing: no save, no bell, and what F1 prepared stays.
    if (plate.isEmpty())
        return;
    // The cheat check runs only when something is prepared; a refusal returns early and keeps the
    // preparation.
    if (m_session.canSave() && !cheatAllowsSave())
        return;
    // Set only when the outcome reports a save, so stills are taken below even if the ticket or
    // refresh inside the block throws.
    std::optional<WeighingSession::Save> saved;
    guarded(m_ctx.prompter, [&] {
        const WeighingSession::SaveOutcome outcome =
            m_session.save(liveReading(), m_ctx.login.CurrentOperator, IniFile(m_ctx.dm.iniPath()));
        if (outcome.saved()) {
            saved = outcome.result;
            // Runs before the boxes, figures and ticket, with the reader still at the saved
            // weight.
            markSavedWeighing(outcome.record);
        }
        pushBoxes();
        pushFigures();
        switch (outcome.result) {
        case WeighingSession::Save::NoReading:
        case WeighingSession::Save::PlateChanged:
        case WeighingSession::Save::VehicleLeft:
            m_ctx.prompter.information(outcome.message, u"提示"_s);
            break;
        case WeighingSession::Save::BoxesRefused:
            m_ctx.prompter.information(outcome.message, u"提示"_s);
            // failingBox indexes m_boxes, in the order of the session's entries.
            m_boxes[outcome.failingBox]->setFocus();
            break;
        case WeighingSession::Save::SavedFirst:
            refresh();
            focusPlate();
            break;
        case WeighingSession::Save::SavedComplete:
            // When a ticket follows, printAndRefresh refreshes; otherwise refresh runs here.
            if (m_session.ticketAfter(outcome.result))
                PrintTicket(m_session.recordNumber());
            else
                refresh();
            focusPlate();
            break;
        case WeighingSession::Save::Ignored:
            break;
        }
    });
    // With the bell setting on, every F2 that passes the plate and cheat checks rings, whatever
    // the save's outcome; the count restarts at 0.
    if (m_session.settings().bell) {
        m_bellCount = 0;
        m_Timer1->start();
    }
    // Stills belong to a record: a refused or failed save has none. A saved record gets them also when
    // its ticket or the refresh failed afterwards.
    if (saved)
        m_P1->TakeSaveSnapshots(plate, *saved == WeighingSession::Save::SavedFirst);
    // What F1 prepared stays savable after refused boxes or a database that refused the write; after
    // a save or an error past it, a second F2 must not save the same figures again.
    if (!m_session.canSave())
        stopPreparing();
}

bool WeighStation::cheatAllowsSave()
{
    // The curve is judged at the live weight and BlockedSave keeps the findings that block a save
    // at the station; none lets the save go on without asking.
    const QList<Finding> blocking = BlockedSave::blocking(
        m_reader->judgeSave(m_reader->liveWeight()), m_reader->cheatSettings(), BlockedSave::Place::Station);
    if (blocking.isEmpty())
        return true;
    showCheatNote(blocking);
    const QString detail = Detectors::detailText(blocking);
    const std::optional<QString> password =
        m_ctx.prompter.inputPassword(CheatConfirmCaption, CheatConfirmPrompt.arg(detail));
    // A cancelled password prompt refuses the save without a message.
    if (!password)
        return false;
    bool released = false;
    guarded(m_ctx.prompter, [&] {
        // released is true only when release returns a value; an exception, shown by guarded, also
        // leaves it false.
        released = BlockedSave::release(m_ctx.dm, *password, detail).has_value();
        if (!released)
            m_ctx.prompter.warning(CheatRefusedMessage, u"提示"_s);
    });
    return released;
}

void WeighStation::markSavedWeighing(const QString& number)
{
    QList<Finding> found;
    try {
        found = RecordChecks::check(m_ctx.dm, number, m_reader->cheatSettings());
    } catch (const AppError&) {
        // The record is saved; its history could not be read, so the record's checks stay silent.
    }
    // judged now, after the save, at the weight still on the reader.
    const QList<Finding> onCurve = m_reader->judgeSave(m_reader->liveWeight());
    // The reader gets only the record's own findings; the note and the flags get both lists.
    m_reader->markSaved(number, m_reader->liveWeight(), found);
    showCheatNote(onCurve + found);
    // The ticket's seal stands on the record's newest entry: the flags go there before it prints.
    guarded(m_ctx.prompter, [&] {
        // toLongLong gives 0 for a number that is not all digits.
        FlaggedLoads::markRecord(m_ctx.dm, number.toLongLong(), m_ctx.login.CurrentOperator, onCurve + found);
    });
}

void WeighStation::watchLoad()
{
    // The detectors read the whole load so far: once a second is enough for the operator to see a
    // flag before F2.
    const QDateTime now = m_ctx.clock.now();
    // Example: with an interval of one second, chunks 0.2 s and 0.7 s after the last judgement are
    // skipped and one at 1.1 s judges again; a clock that went back, leaving m_lastWatch after
    // now, judges at once and restarts the interval.
    if (m_lastWatch.isValid() && m_lastWatch.msecsTo(now) < WatchMs && m_lastWatch <= now)
        return;
    m_lastWatch = now;
    showCheatNote(m_reader->judgeNow());
}

void WeighStation::showCheatNote(const QList<Finding>& findings)
{
    // An empty list keeps the note that is showing.
    if (!findings.isEmpty())
        m_cheatNote->setText(CheatNotePrefix + Detectors::detailText(findings));
}

void WeighStation::BitBtn3Click()
{
    guarded(m_ctx.prompter, [&] {
        // The record is the one the session chose, as from a grid click; without one only a
        // message shows.
        if (m_session.recordNumber().isEmpty()) {
            m_ctx.prompter.information(NoRecordChosenMessage, u"提示"_s);
            return;
        }
        printAndRefresh(m_session.recordNumber(), true);
    });
}

void WeighStation::PrintTicket(const QString& recordNumber)
{
    printAndRefresh(recordNumber, false);
}

void WeighStation::printAndRefresh(const QString& recordNumber, bool reprint)
{
    // Not guarded itself: both callers here run it inside guarded. It refreshes whether or not the
    // ticket printed, and only a printed ticket is recorded with the operator.
    const TicketResult result = reprint ? m_ctx.ticketPrinter.ReprintTicket(recordNumber)
                                        : m_ctx.ticketPrinter.PrintTicket(recordNumber);
    if (result.printed) {
        m_panes[4]->setText(u"%1号磅单已打印：%2"_s.arg(recordNumber, result.destination));
        m_session.ticketPrinted(recordNumber, reprint, m_ctx.login.CurrentOperator);
    } else {
        m_panes[4]->setText(u"%1号磅单没有打印：%2"_s.arg(recordNumber, result.problem));
    }
    refresh();
}

void WeighStation::BitBtn5Click()
{
    guarded(m_ctx.prompter, [&] { refresh(); });
}

void WeighStation::BitBtn6Click()
{
    // Modal: the station waits until the review closes.
    StaleTareWindow review(m_ctx, this);
    review.exec();
}

void WeighStation::RzBitBtn3Click()
{
    guarded(m_ctx.prompter, [&] {
        pullBoxes();
        // The prompt is handed to the session, which decides whether to ask; a cancelled prompt
        // gives nullopt.
        const auto askPlate = [&] { return m_ctx.prompter.inputText(u"提示"_s, PlatePrompt, QString()); };
        const WeighingSession::StoreTare result =
            m_session.storeFixedTare(liveReading(), askPlate, m_ctx.login.CurrentOperator);
        // Every result, success or not, ends in one information message.
        m_ctx.prompter.information(WeighingSession::messageOf(result), u"提示"_s);
    });
}

void WeighStation::RzBitBtn4Click()
{
    guarded(m_ctx.prompter, [&] { m_ctx.prompter.information(rhyme(), u"提示"_s); });
}

void WeighStation::RzBitBtn5Click()
{
    guarded(m_ctx.prompter, [&] {
        // The tutorial program sits in the working folder, as the old station looked for it.
        if (!m_ctx.shell.open(QDir::current().absoluteFilePath(TutorialFile)))
            m_ctx.prompter.information(TutorialMissingMessage, u"提示"_s);
    });
}

void WeighStation::RzCheckBox1Click()
{
    guarded(m_ctx.prompter, [&] {
        // Written at once; if the write throws, visibility is not changed and the box keeps its
        // clicked state.
        IniFile(m_ctx.dm.iniPath()).write(Option::HideHelp, m_RzCheckBox1->isChecked());
        applyHelpVisibility();
    });
}

void WeighStation::applyHelpVisibility()
{
    const bool show = !m_RzCheckBox1->isChecked();
    // The tip, the two help buttons and the box hint hide and show together.
    for (QWidget* w : std::initializer_list<QWidget*>{m_tip, m_RzBitBtn4, m_RzBitBtn5, m_boxHint})
        w->setVisible(show);
}

void WeighStation::Timer1Timer()
{
    // Ticks one to three each play one ring and the fourth resets and stops: rings at 2, 4 and 6 s
    // after F2, the timer stopping at 8 s.
    if (m_bellCount < 3) {
        ++m_bellCount;
        m_ctx.sound.play(m_ctx.dm.path(u"打铃音/1.wav"_s));
    } else {
        m_bellCount = 0;
        m_Timer1->stop();
    }
}

void WeighStation::N1Click()
{
    // Saves the grid's current column widths under the window caption, read back by
    // applyGridColumns.
    guarded(m_ctx.prompter, [&] { SaveGridWidths(m_ctx.dm.iniPath(), Caption, m_DBGrid1, m_ctx.prompter); });
}

void WeighStation::DBGrid1CellClick(int row)
{
    guarded(m_ctx.prompter, [&] {
        pullBoxes();
        // row is a source row, already mapped from the proxy by the click handler.
        m_session.chooseRecord(row);
        pushBoxes();
        pushFigures();
        // What F1 prepared is no longer on screen; a save now would write the chosen record's values.
        stopPreparing();
    });
}

void WeighStation::closeEvent(QCloseEvent* event)
{
    // Declining keeps the window, its port and its video running.
    if (!m_ctx.prompter.confirm(CloseQuestion, u"提示！"_s)) {
        event->ignore();
        return;
    }
    // Bell, port and video stop before closed() is emitted; the window is then deleted as
    // WA_DeleteOnClose is set.
    m_Timer1->stop();
    m_reader->ClosePort();
    m_P1->StopVideo();
    event->accept();
    Q_EMIT closed();
}
