/*
 * Edits the user's personal settings, the cheat-detector settings and the push webhook in one
 * fixed-size modal dialog. The constructor builds every group before FormCreate fills them from
 * the ini file, so all control pointers exist before any value is set. The cheat controls are
 * bound through member-pointer pairs in m_cheatSwitches and m_cheatNumbers, so fillCheat and
 * collectCheat walk the same pairs in opposite directions. BitBtn1Click checks the cheat settings
 * and the webhook address before writing anything. Only then does it write all three sets to one
 * IniFile, announce the shutdown schedule, set autorun, log and accept. The event filter limits
 * the two number edits to digits and opens the colour picker from the read-only colour field.
 */
#include "gui/data/PersonalSettingsWindow.h"
#include "gui/widgets/WindowParts.h"

#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/platform/AppContext.h"
#include "core/platform/Prompter.h"
#include "core/platform/SystemShell.h"
#include "core/push/PushQueue.h"
#include "core/push/WebhookSender.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using WindowParts::button;
using WindowParts::checkBox;
using WindowParts::lineEdit;
using WindowParts::radioButton;
using WindowParts::timeEdit;

namespace {

// A narrow "..." button placed beside a path edit.
QPushButton* browseButton(const QString& name, QWidget* parent)
{
    QPushButton* b = button(name, u"..."_s, parent);
    b->setFixedWidth(32);
    return b;
}

// With stretch, the widgets keep their size hint and the spare width goes to the end of the row.
// Without it, the widgets share the whole row, so a path edit widens.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets, bool stretch = true)
{
    auto* layout = new QHBoxLayout;
    for (QWidget* w : widgets)
        layout->addWidget(w);
    if (stretch)
        layout->addStretch();
    return layout;
}

// The button group is owned by parent, and the returned pointer is not needed to keep it alive.
QButtonGroup* exclusive(QRadioButton* a, QRadioButton* b, QObject* parent)
{
    auto* group = new QButtonGroup(parent);
    group->addButton(a);
    group->addButton(b);
    return group;
}

} // namespace

PersonalSettingsWindow::PersonalSettingsWindow(AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(u"Tsys_setfrm"_s);
    setWindowTitle(u"用户个性化设置"_s);
    setModal(true);
    // Controls must exist before FormCreate fills them; swapping these calls would dereference
    // unset pointers.
    buildControls();
    FormCreate();
    // The dialog takes its layout's size hint and cannot be resized by the user.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_BitBtn1, &QPushButton::clicked, this, &PersonalSettingsWindow::BitBtn1Click);
    // Cancel closes without writing anything.
    connect(m_BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void PersonalSettingsWindow::buildControls()
{
    auto* left = new QVBoxLayout;
    left->addWidget(buildSoundGroup());
    left->addWidget(buildAutoRunGroup());
    left->addWidget(buildWeighingGroup());
    left->addWidget(buildPrintGroup());
    left->addWidget(buildVideoGroup());
    left->addStretch();

    auto* right = new QVBoxLayout;
    right->addWidget(buildSystemGroup());
    right->addWidget(buildCheckGroup());
    right->addWidget(buildCheatGroup());
    right->addWidget(buildPushGroup());
    right->addStretch();

    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);

    m_BitBtn1 = button(u"BitBtn1"_s, u"确定(&A)"_s, this);
    m_BitBtn2 = button(u"BitBtn2"_s, u"取消(&C)"_s, this);
    // Both buttons get the same minimum width so they line up at the dialog's bottom right.
    for (QPushButton* b : {m_BitBtn1, m_BitBtn2})
        b->setMinimumWidth(96);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_BitBtn1);
    buttons->addWidget(m_BitBtn2);

    auto* top = new QVBoxLayout(this);
    top->addLayout(columns);
    top->addLayout(buttons);
}

QGroupBox* PersonalSettingsWindow::buildSoundGroup()
{
    auto* group = new QGroupBox(u"打铃设置"_s, this);
    m_CheckBox2 = checkBox(u"CheckBox2"_s, u"过完皮毛车次后自动播放打铃声音"_s, group);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(m_CheckBox2);
    return group;
}

QGroupBox* PersonalSettingsWindow::buildAutoRunGroup()
{
    auto* group = new QGroupBox(u"自动运行"_s, this);
    m_CheckBox5 = checkBox(u"CheckBox5"_s, u"开机自动运行"_s, group);
    m_Checkbox4 = checkBox(u"Checkbox4"_s, u"定时关机"_s, group);
    m_DateTimePicker1 = timeEdit(u"DateTimePicker1"_s, group);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(m_CheckBox5);
    layout->addLayout(row({m_Checkbox4, m_DateTimePicker1}));
    return group;
}

QGroupBox* PersonalSettingsWindow::buildWeighingGroup()
{
    auto* group = new QGroupBox(u"称重参数"_s, this);
    m_LabeledEdit3 = lineEdit(u"LabeledEdit3"_s, group);
    m_LabeledEdit1 = lineEdit(u"LabeledEdit1"_s, group);
    m_CheckBox6 = checkBox(u"CheckBox6"_s, u"过皮是否检查数据"_s, group);
    m_RzRadioButton1 = radioButton(u"RzRadioButton1"_s, u"千克(kg)"_s, group);
    m_RzRadioButton2 = radioButton(u"RzRadioButton2"_s, u"吨(t)"_s, group);
    // Makes the two unit buttons exclusive; collect stores only whether the kilogram button is
    // checked.
    exclusive(m_RzRadioButton1, m_RzRadioButton2, group);

    // Key presses are filtered (with a beep); the validator also keeps pasted or composed text out. The
    // count takes digits only; the lower limit is a weight, which in tonnes needs its decimals.
    m_LabeledEdit3->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), m_LabeledEdit3));
    // One optional decimal point is allowed: "12.5" and "12." pass, while "1.2.3" is rejected.
    m_LabeledEdit1->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]*([.][0-9]*)?"_s), m_LabeledEdit1));
    // The filter sees key presses before the edits do; numberFilterDrops decides which to swallow.
    for (QLineEdit* number : {m_LabeledEdit3, m_LabeledEdit1})
        number->installEventFilter(this);

    auto* label3 = new QLabel(u"检索称重数目"_s, group);
    label3->setObjectName(u"LabeledEdit3Label"_s);
    label3->setBuddy(m_LabeledEdit3);
    auto* label1 = new QLabel(u"汽车皮重下限值"_s, group);
    label1->setObjectName(u"LabeledEdit1Label"_s);
    label1->setBuddy(m_LabeledEdit1);

    auto* grid = new QGridLayout(group);
    grid->addWidget(label3, 0, 0);
    grid->addWidget(m_LabeledEdit3, 0, 1);
    grid->addWidget(label1, 1, 0);
    grid->addWidget(m_LabeledEdit1, 1, 1);
    grid->addWidget(m_CheckBox6, 2, 0, 1, 2);
    grid->addLayout(row({m_RzRadioButton1, m_RzRadioButton2}), 3, 0, 1, 2);
    return group;
}

QGroupBox* PersonalSettingsWindow::buildPrintGroup()
{
    auto* group = new QGroupBox(u"打印设置"_s, this);
    m_CheckBox7 = checkBox(u"CheckBox7"_s, u"过完皮毛净是否直接打印"_s, group);
    m_RzRadioButton3 = radioButton(u"RzRadioButton3"_s, u"快速打印"_s, group);
    m_RzRadioButton4 = radioButton(u"RzRadioButton4"_s, u"万能打印"_s, group);
    exclusive(m_RzRadioButton3, m_RzRadioButton4, group);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(m_CheckBox7);
    layout->addLayout(row({m_RzRadioButton3, m_RzRadioButton4}));
    return group;
}

QGroupBox* PersonalSettingsWindow::buildVideoGroup()
{
    auto* group = new QGroupBox(u"是否开启视频采集功能"_s, this);
    m_CheckBox3 = checkBox(u"CheckBox3"_s, u"开启视频采集功能并将图像保存在备份文件中"_s, group);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(m_CheckBox3);
    return group;
}

QGroupBox* PersonalSettingsWindow::buildSystemGroup()
{
    auto* group = new QGroupBox(u"系统参数"_s, this);
    m_SiteName = lineEdit(u"SiteName"_s, group);
    m_SiteName->setToolTip(u"打印在磅单和报表的标题上；不填时使用程序标题"_s);
    m_edit1 = lineEdit(u"edit1"_s, group);
    m_edit1->setMinimumWidth(300);
    QPushButton* backupButton = browseButton(u"BackupFolderButton"_s, group);
    m_CheckBox11 = checkBox(u"CheckBox11"_s, u"定时备份"_s, group);
    m_DateTimePicker2 = timeEdit(u"DateTimePicker2"_s, group);
    m_CheckBox12 = checkBox(u"CheckBox12"_s, u"退出系统自动备份   "_s, group);
    m_Edit2 = lineEdit(u"Edit2"_s, group);
    QPushButton* pictureButton = browseButton(u"PictureButton"_s, group);
    m_CheckBox1 = checkBox(u"CheckBox1"_s, u"不使用背景图片，使用背景颜色  "_s, group);
    m_Edit3 = lineEdit(u"Edit3"_s, group);
    // The colour field is a read-only swatch; clicking it opens the colour picker through
    // eventFilter.
    m_Edit3->setReadOnly(true);
    m_Edit3->setFixedWidth(64);
    m_Edit3->setCursor(Qt::PointingHandCursor);
    m_Edit3->installEventFilter(this);
    m_ComboBox1 = new QComboBox(group);
    m_ComboBox1->setObjectName(u"ComboBox1"_s);
    // Editable so a saved input-method name missing from the list can still be shown and kept.
    // NoInsert stops typed names from being added to the list.
    m_ComboBox1->setEditable(true);
    m_ComboBox1->setInsertPolicy(QComboBox::NoInsert);

    auto* backupLabel = new QLabel(u"设置数据的备份路径："_s, group);
    backupLabel->setBuddy(m_edit1);
    auto* pictureLabel = new QLabel(u"背景图片路径，背景图片大小为显示器显示象素大小"_s, group);
    pictureLabel->setBuddy(m_Edit2);
    auto* imeLabel = new QLabel(u"选择你喜欢的输入法"_s, group);
    imeLabel->setBuddy(m_ComboBox1);

    auto* siteLabel = new QLabel(u"单位名称："_s, group);
    siteLabel->setBuddy(m_SiteName);

    auto* layout = new QVBoxLayout(group);
    layout->addLayout(row({siteLabel, m_SiteName}, false));
    layout->addSpacing(6);
    layout->addWidget(backupLabel);
    layout->addLayout(row({m_edit1, backupButton}, false));
    layout->addLayout(row({m_CheckBox11, m_DateTimePicker2}));
    layout->addWidget(m_CheckBox12);
    layout->addSpacing(6);
    layout->addWidget(pictureLabel);
    layout->addLayout(row({m_Edit2, pictureButton}, false));
    layout->addLayout(row({m_CheckBox1, m_Edit3}));
    layout->addSpacing(6);
    layout->addWidget(imeLabel);
    layout->addWidget(m_ComboBox1);

    connect(backupButton, &QPushButton::clicked, this, &PersonalSettingsWindow::BackupFolderButtonClick);
    connect(pictureButton, &QPushButton::clicked, this, &PersonalSettingsWindow::PictureButtonClick);
    return group;
}

QGroupBox* PersonalSettingsWindow::buildCheckGroup()
{
    auto* group = new QGroupBox(u"数据检测"_s, this);
    m_CheckBox8 = checkBox(u"CheckBox8"_s, u"是否检测当前时间小于最后过磅时间"_s, group);
    m_CheckBox9 = checkBox(u"CheckBox9"_s, u"是否检测当前皮重与历史皮重差值"_s, group);
    m_CheckBox10 = checkBox(u"CheckBox10"_s, u"系统时间大于最后过磅时间30天时，自动提醒。"_s, group);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(m_CheckBox8);
    layout->addWidget(m_CheckBox9);
    layout->addWidget(m_CheckBox10);
    return group;
}

QGroupBox* PersonalSettingsWindow::buildPushGroup()
{
    auto* group = new QGroupBox(u"推送"_s, this);
    group->setObjectName(u"PushGroup"_s);
    m_webhook = lineEdit(u"WebhookEdit"_s, group);
    m_webhook->setPlaceholderText(u"http://服务器:端口/路径，留空不推送"_s);
    m_webhook->setMinimumWidth(260);
    QPushButton* test = button(u"WebhookTest"_s, u"测试"_s, group);
    connect(test, &QPushButton::clicked, this, &PersonalSettingsWindow::WebhookTestClick);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(new QLabel(u"称重记录推送地址（Webhook）"_s, group));
    layout->addLayout(row({m_webhook, test}, false));
    return group;
}

void PersonalSettingsWindow::WebhookTestClick()
{
    // An empty address has nothing to probe, so only a hint is shown.
    if (m_webhook->text().trimmed().isEmpty()) {
        m_ctx.prompter.information(u"请先填写推送地址。"_s, u"提示"_s);
        return;
    }
    // The probe runs in this call and blocks the dialog; the wait cursor shows that meanwhile.
    setCursor(Qt::WaitCursor);
    const WebhookProbe result = probeWebhook(m_webhook->text());
    unsetCursor();
    // Accepted results are shown as information and others as a warning; both use the text the
    // probe returns.
    if (result.accepted)
        m_ctx.prompter.information(result.text, u"提示"_s);
    else
        m_ctx.prompter.warning(result.text, u"提示"_s);
}

QGroupBox* PersonalSettingsWindow::buildCheatGroup()
{
    auto* group = new QGroupBox(u"防作弊检测"_s, this);
    group->setObjectName(u"CheatGroup"_s);
    auto* grid = new QGridLayout(group);
    // The grid row counter, advanced by add and by each full-width switch row.
    int line = 0;
    // Records the box with its bool member so fillCheat and collectCheat can reach the field
    // without naming it.
    const auto onOff = [&](const QString& name, const QString& caption, bool CheatSettings::*field) {
        QCheckBox* box = checkBox(name, caption, group);
        m_cheatSwitches.append({field, box});
        return box;
    };
    const auto number = [&](const QString& name, double CheatSettings::*field, int decimals,
                            const QString& unit) {
        auto* spin = WindowParts::named<QDoubleSpinBox>(name, group);
        // Spin box limits come from CheatSettings::rangeOf, so a typed value cannot leave the
        // allowed range. The tooltip shows the same bounds and unit.
        const CheatSettings::Range range = CheatSettings::rangeOf(field);
        spin->setRange(range.min, range.max);
        spin->setDecimals(decimals);
        spin->setSuffix(u' ' + unit);
        spin->setToolTip(u"%1 至 %2 %3"_s.arg(range.min).arg(range.max).arg(unit));
        m_cheatNumbers.append({field, spin});
        return spin;
    };
    // Column 0 holds the switch or row title, columns 1–2 the first label and value, and columns
    // 3–4 an optional second pair.
    const auto add = [&](QWidget* first, const QString& label1, QWidget* value1, const QString& label2 = {},
                         QWidget* value2 = nullptr) {
        if (first)
            grid->addWidget(first, line, 0);
        grid->addWidget(new QLabel(label1, group), line, 1, Qt::AlignRight);
        grid->addWidget(value1, line, 2);
        if (value2) {
            grid->addWidget(new QLabel(label2, group), line, 3, Qt::AlignRight);
            grid->addWidget(value2, line, 4);
        }
        ++line;
    };
    // The stability row has a plain title instead of a switch, since its two values are used
    // without an on/off field.
    add(new QLabel(u"稳定判定"_s, group), u"稳定时间"_s,
        number(u"CheatStableSeconds"_s, &CheatSettings::stableSeconds, 1, u"秒"_s), u"波动范围"_s,
        number(u"CheatStableRange"_s, &CheatSettings::stableRangeKg, 0, u"kg"_s));
    add(onOff(u"CheatJumpOn"_s, u"重量跳变检测"_s, &CheatSettings::jumpOn), u"跳变重量"_s,
        number(u"CheatJumpKg"_s, &CheatSettings::jumpKg, 0, u"kg"_s), u"跳变时间"_s,
        number(u"CheatJumpSeconds"_s, &CheatSettings::jumpSeconds, 1, u"秒"_s));
    grid->addWidget(onOff(u"CheatUnstableOn"_s, u"重量始终不稳定检测"_s, &CheatSettings::unstableOn), line++,
                    0, 1, 5);
    // The weights follow the indicator's division: the stable range is at least two of them.
    auto* division = number(u"CheatDivisionKg"_s, &CheatSettings::divisionKg, 0, u"kg"_s);
    // The spin box shows "自动" in place of its minimum value; the tooltip names 0 as the automatic
    // choice.
    division->setSpecialValueText(u"自动"_s);
    division->setToolTip(u"0 为自动（按仪表读数）；波动范围不小于两个分度值，偏离重量不小于波动范围"_s);
    add(onOff(u"CheatOffPlateauOn"_s, u"偏离稳定值检测"_s, &CheatSettings::offPlateauOn), u"偏离重量"_s,
        number(u"CheatOffPlateauKg"_s, &CheatSettings::offPlateauKg, 0, u"kg"_s), u"仪表分度值"_s, division);
    // The tare count is an int field, so it is not in m_cheatNumbers and is filled and collected
    // on its own.
    m_tareCount = WindowParts::named<QSpinBox>(u"CheatTareCount"_s, group);
    m_tareCount->setRange(int(CheatSettings::TareCountRange.min), int(CheatSettings::TareCountRange.max));
    m_tareCount->setSuffix(u" 次"_s);
    add(onOff(u"CheatTareOn"_s, u"皮重异常检测"_s, &CheatSettings::tareOn), u"参考皮重"_s, m_tareCount,
        u"允许偏差"_s, number(u"CheatTarePercent"_s, &CheatSettings::tarePercent, 1, u"%"_s));
    add(onOff(u"CheatFastOn"_s, u"回磅过快检测"_s, &CheatSettings::fastOn), u"短于通常间隔的"_s,
        number(u"CheatFastPercent"_s, &CheatSettings::fastPercent, 0, u"%"_s));
    // Full-width switch rows span all five columns and advance the row counter themselves.
    grid->addWidget(
        onOff(u"CheatBlockSave"_s, u"跳变或不稳定时须管理员输入密码才能保存"_s, &CheatSettings::blockSave),
        line++, 0, 1, 5);
    return group;
}

void PersonalSettingsWindow::fillCheat(const CheatSettings& s)
{
    // s.*field reads the member each pair names, so adding a pair in buildCheatGroup is enough to
    // fill and collect it.
    for (const auto& [field, box] : m_cheatSwitches)
        box->setChecked(s.*field);
    for (const auto& [field, spin] : m_cheatNumbers)
        spin->setValue(s.*field);
    m_tareCount->setValue(s.tareCount);
}

CheatSettings PersonalSettingsWindow::collectCheat() const
{
    // Starts from a default CheatSettings; any member not bound to a control keeps its default
    // value.
    CheatSettings s;
    for (const auto& [field, box] : m_cheatSwitches)
        s.*field = box->isChecked();
    for (const auto& [field, spin] : m_cheatNumbers)
        s.*field = spin->value();
    s.tareCount = m_tareCount->value();
    return s;
}

void PersonalSettingsWindow::FormCreate()
{
    // Input methods are listed before fillControls, so setCurrentText can select a matching entry;
    // an unknown name still shows because the box is editable.
    m_ComboBox1->addItems(m_ctx.shell.inputMethods());
    // One IniFile feeds both the personal and the cheat settings.
    const IniFile ini(m_ctx.dm.iniPath());
    fillControls(PersonalSettings::read(ini, m_ctx.dm.ProgramFolder()));
    fillCheat(CheatSettings::read(ini));
    m_webhook->setText(PushQueue::webhook(m_ctx.dm.iniPath()));
}

void PersonalSettingsWindow::fillControls(const PersonalSettings& s)
{
    m_SiteName->setText(s.siteName);
    m_edit1->setText(s.backupFolder);
    m_Edit2->setText(s.picturePath);
    // Goes through setBackdropColor so the stored colour and the swatch always agree.
    setBackdropColor(s.backdropColor);
    m_DateTimePicker1->setTime(s.shutdownTime);
    m_LabeledEdit3->setText(s.selectNum);
    m_LabeledEdit1->setText(s.lowerLimit);
    m_CheckBox1->setChecked(s.backdrop);
    m_CheckBox2->setChecked(s.sound);
    m_Checkbox4->setChecked(s.shutdownEnabled);
    m_CheckBox5->setChecked(s.autoRun);
    m_CheckBox6->setChecked(s.checkData);
    m_CheckBox7->setChecked(s.printDirectly);
    m_CheckBox8->setChecked(s.checkLaterThanLast);
    m_CheckBox9->setChecked(s.checkTareDifference);
    m_CheckBox10->setChecked(s.remindAfter30Days);
    m_CheckBox3->setChecked(s.video);
    m_CheckBox11->setChecked(s.autoBackup);
    m_CheckBox12->setChecked(s.closeBackup);
    m_DateTimePicker2->setTime(s.backupTime);
    m_ComboBox1->setCurrentText(s.imeName);
    (s.kilograms ? m_RzRadioButton1 : m_RzRadioButton2)->setChecked(true);
    (s.quickPrint ? m_RzRadioButton3 : m_RzRadioButton4)->setChecked(true);
}

PersonalSettings PersonalSettingsWindow::collect() const
{
    PersonalSettings s;
    s.siteName = m_SiteName->text();
    s.backupFolder = m_edit1->text();
    s.picturePath = m_Edit2->text();
    // The colour comes from the member set by the picker, not from the swatch palette.
    s.backdropColor = m_backdropColor;
    s.shutdownTime = m_DateTimePicker1->time();
    s.selectNum = m_LabeledEdit3->text();
    s.lowerLimit = m_LabeledEdit1->text();
    s.backdrop = m_CheckBox1->isChecked();
    s.sound = m_CheckBox2->isChecked();
    s.shutdownEnabled = m_Checkbox4->isChecked();
    s.autoRun = m_CheckBox5->isChecked();
    s.checkData = m_CheckBox6->isChecked();
    s.printDirectly = m_CheckBox7->isChecked();
    s.checkLaterThanLast = m_CheckBox8->isChecked();
    s.checkTareDifference = m_CheckBox9->isChecked();
    s.remindAfter30Days = m_CheckBox10->isChecked();
    s.video = m_CheckBox3->isChecked();
    s.autoBackup = m_CheckBox11->isChecked();
    s.closeBackup = m_CheckBox12->isChecked();
    s.backupTime = m_DateTimePicker2->time();
    s.imeName = m_ComboBox1->currentText();
    // False here means tonnes, since the tonne button is the only other choice.
    s.kilograms = m_RzRadioButton1->isChecked();
    s.quickPrint = m_RzRadioButton3->isChecked();
    return s;
}

void PersonalSettingsWindow::setBackdropColor(const QColor& color)
{
    m_backdropColor = color;
    // The swatch shows the colour through the Base role, the background of a line edit.
    QPalette palette = m_Edit3->palette();
    palette.setColor(QPalette::Base, color);
    m_Edit3->setPalette(palette);
}

void PersonalSettingsWindow::BackupFolderButtonClick()
{
    guarded(m_ctx.prompter, [this] {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // chooseFolder returns an empty optional on cancel, leaving the path unchanged.
        if (const auto folder = m_ctx.prompter.chooseFolder(u"请选择备份文件的目录"_s, desktop))
            m_edit1->setText(QDir::toNativeSeparators(*folder));
    });
}

void PersonalSettingsWindow::PictureButtonClick()
{
    guarded(m_ctx.prompter, [this] {
        // The file dialog starts in the folder of the path currently typed.
        const QString start = QFileInfo(QDir::fromNativeSeparators(m_Edit2->text())).absolutePath();
        const auto file = m_ctx.prompter.chooseOpenFile(
            u"打开"_s, start, u"图片文件 (*.jpg *.jpeg *.bmp *.png *.gif);;所有文件 (*)"_s);
        if (file)
            m_Edit2->setText(QDir::toNativeSeparators(*file));
    });
}

void PersonalSettingsWindow::Edit3Click()
{
    guarded(m_ctx.prompter, [this] {
        // A cancelled picker leaves both the colour and the swatch as they were.
        if (const auto color = m_ctx.prompter.chooseColor(m_backdropColor))
            setBackdropColor(*color);
    });
}

void PersonalSettingsWindow::BitBtn1Click()
{
    const CheatSettings cheat = collectCheat();
    // Checks run before any write, so a bad cheat value or address leaves the ini file untouched.
    if (const QString problem = cheat.problem(); !problem.isEmpty()) {
        m_ctx.prompter.information(problem, u"提示"_s);
        // Focus always goes to the jump-weight box, whichever value the problem text names.
        findChild<QWidget*>(u"CheatJumpKg"_s)->setFocus();
        return;
    }
    if (const QString address = m_webhook->text().trimmed(); !PushQueue::isWebhookAddress(address)) {
        m_ctx.prompter.information(PushQueue::badWebhookMessage(address), u"提示"_s);
        m_webhook->setFocus();
        return;
    }
    guarded(m_ctx.prompter, [this, &cheat] {
        const PersonalSettings s = collect();
        // Personal, cheat and webhook settings are written through the same IniFile.
        IniFile ini(m_ctx.dm.iniPath());
        s.write(ini, m_ctx.dm.ProgramFolder());
        cheat.write(ini);
        // The address is stored trimmed, the same text that was checked above.
        ini.writeString(PushQueue::Section, PushQueue::WebhookKey, m_webhook->text().trimmed());
        // The main window's power-off timer uses both values from now on, not only after a restart.
        Q_EMIT shutdownScheduleChanged(s.shutdownEnabled, s.shutdownTime);
        // The autorun entry named "weight" is set on or off to match the checkbox.
        m_ctx.shell.setAutorun(
            u"weight"_s, autorunCommand(m_ctx.shell.programFile(), m_ctx.dm.ProgramFolder()), s.autoRun);
        m_ctx.dm.WriteLog(m_ctx.login.CurrentOperator, u"个性设置"_s, QString());
        m_ctx.prompter.information(u"注意:有些设置需要在重新启动本软件系统时生效。"_s, u"提示"_s);
        // Closes only after the writes, the log entry and the restart notice.
        accept();
    });
}

bool PersonalSettingsWindow::numberFilterDrops(const QLineEdit* edit, QEvent* event) const
{
    // Only key presses are judged; every other event passes on.
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Backspace and keys without text, such as arrows, always pass.
    if (key->key() == Qt::Key_Backspace || key->text().isEmpty())
        return false;
    const QChar c = key->text().front();
    // Navigation, Tab, Enter and Esc carry control characters and keep their usual meaning; so do the
    // editing shortcuts, whose pasted text the validator checks.
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || key->modifiers() & Qt::ControlModifier)
        return false;
    // Text longer than one character, as an input method may send, is dropped whole.
    if (key->text().size() != 1)
        return true;
    // A dot is allowed only in the lower-limit edit and only once. Typing "." over a selected ".5"
    // in "12.5" is allowed, because the selection being replaced holds the existing dot.
    if (c == u'.' && edit == m_LabeledEdit1)
        return edit->text().contains(u'.') && !edit->selectedText().contains(u'.');
    // Any other single character passes only if it is a digit.
    return !(c >= u'0' && c <= u'9');
}

bool PersonalSettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // watched is one of the two line edits here, so the cast matches its type. Dropped keys are
    // consumed with a beep.
    if ((watched == m_LabeledEdit3 || watched == m_LabeledEdit1) &&
        numberFilterDrops(static_cast<QLineEdit*>(watched), event)) {
        QApplication::beep();
        return true;
    }
    // Only a left-button release on the swatch opens the picker, and that event is consumed.
    if (watched == m_Edit3 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Edit3Click();
        return true;
    }
    // All other events go to the default handling.
    return QDialog::eventFilter(watched, event);
}
