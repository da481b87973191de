/*
 * Lets the user edit an indicator model (serial line settings, protocol and frame layout), test it
 * on the window's own serial line and keep it in the parameters database or in a JSON file. The
 * constructor builds the two groups and the step-button row first, then hands those controls to a
 * TestConsole, then fills them from the selected model. Data passes between the controls and an
 * IndicatorModel only through fillControls and modelOfControls. Every action that touches the
 * database or files runs inside guarded with the context's prompter.
 */
#include "gui/indicator/CommunicationSetupWindow.h"
#include "gui/widgets/WindowParts.h"

#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/indicator/ConsoleText.h"
#include "core/indicator/ModelFile.h"
#include "core/indicator/Protocols.h"
#include "core/platform/AppContext.h"
#include "core/platform/Prompter.h"
#include "core/platform/SerialLine.h"
#include "gui/indicator/TestConsole.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSerialPortInfo>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using WindowParts::setBoxText;

namespace {

/** The system's serial ports as the port box offers them; typed device paths are accepted as well. */
QStringList portItems()
{
    // On Windows COM1 to COM7 come first whether or not they exist, then each detected port not
    // yet listed; for example, a detected COM3 is not added twice, and a detected COM9 follows
    // COM7.
    QStringList ports;
#ifdef Q_OS_WIN
    for (int i = 1; i <= 7; ++i)
        ports.append(u"COM%1"_s.arg(i));
#endif
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        // Windows port names have the same form as the fixed COM entries, so the contains check
        // drops duplicates; other systems list full device paths.
        const QString name = info.portName();
#else
        const QString name = info.systemLocation();
#endif
        if (!ports.contains(name))
            ports.append(name);
    }
    return ports;
}

} // namespace

// The serial line comes from the context's factory and is owned by this window through the unique
// pointer.
CommunicationSetupWindow::CommunicationSetupWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_Comm1(ctx.makeSerialLine())
{
    setObjectName(u"Tparameters_comfrm"_s);
    setWindowTitle(u"通讯参数设置"_s);
    // buildControls must run before buildConsole, which reads the boxes and fills m_stepButtons
    // and m_consoleArea.
    buildControls();
    buildConsole();
    setMinimumWidth(760);
    // activated fires only on a user's choice, so fillControls setting the model box does not call
    // ComboBox6Select again.
    connect(m_ComboBox6, &QComboBox::activated, this, &CommunicationSetupWindow::ComboBox6Select);
    connect(m_BitBtn4, &QPushButton::clicked, this, &CommunicationSetupWindow::BitBtn4Click);
    connect(m_saveFile, &QPushButton::clicked, this, &CommunicationSetupWindow::saveToFile);
    connect(m_loadFile, &QPushButton::clicked, this, &CommunicationSetupWindow::loadFromFile);
    // Runs last because fillControls calls showProtocol, which needs m_frameWidgets and the
    // protocol box to exist.
    FormShow();
}

CommunicationSetupWindow::~CommunicationSetupWindow()
{
    // The console holds a reference to *m_Comm1, and members are destroyed before the QDialog base
    // deletes its children, so the console has to be deleted here, ahead of the line.
    delete m_console;
    m_Comm1->close();
}

void CommunicationSetupWindow::done(int result)
{
    // Any way the dialog ends (accept, reject or close) stops the console and closes the line
    // before the base class finishes.
    m_console->shutdown();
    m_Comm1->close();
    QDialog::done(result);
}

void CommunicationSetupWindow::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildLineGroup());
    layout->addWidget(buildModelGroup());

    m_stepButtons = new QHBoxLayout;
    // The stretch sits at index 0 and BitBtn4 at index 1; buildConsole inserts its buttons from
    // index 1, so they come after the stretch and before "3.保存参数".
    m_stepButtons->addStretch(1);
    m_BitBtn4 = new QPushButton(u"3.保存参数"_s, this);
    m_BitBtn4->setObjectName(u"BitBtn4"_s);
    m_BitBtn4->setToolTip(u"第三步：保存有效参数到数据库中"_s);
    // With autoDefault off, pressing Enter in one of the boxes does not click a button of this
    // dialog.
    m_BitBtn4->setAutoDefault(false);
    m_stepButtons->addWidget(m_BitBtn4);
    m_saveFile = WindowParts::button(u"btnSaveFile"_s, u"保存设置到文件"_s, this,
                                     u"把当前仪表的串口参数和通讯协议存成文件，以便带到别的电脑上使用"_s);
    m_loadFile = WindowParts::button(u"btnLoadFile"_s, u"从文件读取设置"_s, this,
                                     u"从别的电脑保存的设置文件读取仪表参数（端口不变）"_s);
    for (QPushButton* button : {m_saveFile, m_loadFile}) {
        button->setAutoDefault(false);
        m_stepButtons->addWidget(button);
    }
    layout->addLayout(m_stepButtons);

    m_consoleArea = new QVBoxLayout;
    // Stretch 1 gives the console any spare height.
    layout->addLayout(m_consoleArea, 1);
}

void CommunicationSetupWindow::buildConsole()
{
    // The console gets the controls themselves, not copies of their values.
    ConsoleBoxes boxes;
    boxes.port = m_ComboBox1;
    boxes.baud = m_ComboBox2;
    boxes.parity = m_ComboBox3;
    boxes.dataBits = m_ComboBox4;
    boxes.stopBits = m_ComboBox5;
    boxes.direction = m_ComboBox7;
    boxes.readInterval = m_Edit2;
    boxes.startChar = m_Edit3;
    boxes.underloadSign = m_Edit4;
    boxes.weightOffset = m_Edit5;
    boxes.weightCount = m_Edit6;
    boxes.signOffset = m_Edit7;
    boxes.signCount = m_Edit8;
    boxes.protocol = m_protocolBox;
    m_console = new TestConsole(m_ctx, *m_Comm1, boxes, this);
    m_consoleArea->addWidget(m_console);
    // Two console buttons give the row: stretch, console button 1, console button 2, 3.保存参数, save
    // to file, load from file.
    int at = 1;
    for (QPushButton* button : m_console->searchButtons())
        m_stepButtons->insertWidget(at++, button);
}

QWidget* CommunicationSetupWindow::buildLineGroup()
{
    auto* group = new QGroupBox(u"串口参数"_s, this);
    auto* grid = new QGridLayout(group);
    m_ComboBox1 = WindowParts::editableBox(u"ComboBox1"_s, portItems(), group);
    m_ComboBox2 = WindowParts::editableBox(u"ComboBox2"_s,
                                           {u"9600"_s, u"4800"_s, u"2400"_s, u"1200"_s, u"600"_s}, group);
    // Six characters hold any six-digit rate, such as 115200.
    m_ComboBox2->lineEdit()->setMaxLength(6);
    m_ComboBox3 =
        WindowParts::editableBox(u"ComboBox3"_s, {u"None"_s, u"Odd"_s, u"Even"_s, u"Mark"_s}, group);
    m_ComboBox4 = WindowParts::editableBox(u"ComboBox4"_s, {u"8"_s, u"7"_s, u"6"_s}, group);
    m_ComboBox5 = WindowParts::editableBox(u"ComboBox5"_s, {u"1"_s, u"2"_s}, group);
    m_ComboBox1->setMinimumContentsLength(12);
    const QList<std::pair<QString, QComboBox*>> boxes{{u"端  口"_s, m_ComboBox1},
                                                      {u"波特率"_s, m_ComboBox2},
                                                      {u"校验位"_s, m_ComboBox3},
                                                      {u"数据位"_s, m_ComboBox4},
                                                      {u"停止位"_s, m_ComboBox5}};
    int column = 0;
    for (const auto& [caption, box] : boxes) {
        grid->addWidget(new QLabel(caption, group), 0, column);
        grid->addWidget(box, 1, column);
        // The port column takes twice the share of spare width of each other column.
        grid->setColumnStretch(column, column == 0 ? 2 : 1);
        ++column;
    }
    return group;
}

QWidget* CommunicationSetupWindow::buildModelGroup()
{
    auto* group = new QGroupBox(u"仪表参数"_s, this);
    auto* grid = new QGridLayout(group);
    auto* note = new QLabel(u"注：以下所列参数可以会因硬件厂商的改变有所变化。"_s, group);
    note->setStyleSheet(u"color: #c00000;"_s);
    grid->addWidget(note, 0, 0, 1, 6);

    m_ComboBox6 = WindowParts::editableBox(u"ComboBox6"_s, {}, group);
    m_ComboBox6->setMinimumContentsLength(16);
    m_Edit1 = WindowParts::lineEdit(u"Edit1"_s, group);
    grid->addWidget(new QLabel(u"称重仪表型号"_s, group), 1, 0);
    grid->addWidget(m_ComboBox6, 1, 1, 1, 3);
    m_protocolBox = new QComboBox(group);
    m_protocolBox->setObjectName(u"ProtocolBox"_s);
    for (const ProtocolInfo& p : Protocols::all())
        m_protocolBox->addItem(u"%1（%2）"_s.arg(p.title, p.name), p.name);
    m_protocolBox->setToolTip(u"仪表的输出格式；通用格式按起始字符、重量字符位置和个数截取重量"_s);
    connect(m_protocolBox, &QComboBox::activated, this,
            [this] { showProtocol(m_protocolBox->currentData().toString()); });
    grid->addWidget(new QLabel(u"通讯协议"_s, group), 1, 4);
    grid->addWidget(m_protocolBox, 1, 5);
    grid->addWidget(new QLabel(u"接线说明"_s, group), 2, 0);
    grid->addWidget(m_Edit1, 2, 1, 1, 5);

    m_ComboBox7 = WindowParts::editableBox(u"ComboBox7"_s, {u"True"_s, u"False"_s}, group);
    m_Edit2 = WindowParts::lineEdit(u"Edit2"_s, group);
    m_Edit3 = WindowParts::lineEdit(u"Edit3"_s, group);
    // Start characters are often control characters (STX): the box shows their symbols, the hint their codes.
    connect(m_Edit3, &QLineEdit::textChanged, m_Edit3, [this](const QString& text) {
        QStringList codes;
        for (const QChar c : unnamedControls(text))
            codes.append(u"%1"_s.arg(uint(c.unicode()), 2, 16, QChar(u'0')).toUpper());
        m_Edit3->setToolTip(codes.isEmpty() ? QString() : u"起始字符的编码：%1"_s.arg(codes.join(u' ')));
    });
    m_Edit5 = WindowParts::lineEdit(u"Edit5"_s, group);
    m_Edit6 = WindowParts::lineEdit(u"Edit6"_s, group);
    m_Edit7 = WindowParts::lineEdit(u"Edit7"_s, group);
    m_Edit8 = WindowParts::lineEdit(u"Edit8"_s, group);
    const QList<std::pair<QString, QWidget*>> fields{
        {u"流向"_s, m_ComboBox7},     {u"一帧字符个数"_s, m_Edit2}, {u"起始字符"_s, m_Edit3},
        {u"重量字符位置"_s, m_Edit5}, {u"重量字符个数"_s, m_Edit6}, {u"负载字符位置"_s, m_Edit7},
        {u"负载字符个数"_s, m_Edit8}};
    int at = 0;
    for (const auto& [caption, widget] : fields) {
        // Three fields per row from row 3, each as a caption and widget pair: at 4 gives row 4,
        // caption column 2 and widget column 3; at 6 gives row 5, column 0.
        const int row = 3 + at / 3;
        const int column = 2 * (at % 3);
        auto* label = new QLabel(caption, group);
        grid->addWidget(label, row, column);
        grid->addWidget(widget, row, column + 1);
        // The read interval sets how the line delivers its chunks, whichever protocol reads them.
        if (widget != m_Edit2)
            m_frameWidgets << label << widget;
        ++at;
    }

    m_Edit4 = WindowParts::lineEdit(u"Edit4"_s, group);
    m_Edit9 = WindowParts::lineEdit(u"Edit9"_s, group);
    m_Edit10 = WindowParts::lineEdit(u"Edit10"_s, group);
    auto* marks = new QHBoxLayout;
    for (QLineEdit* edit : {m_Edit4, m_Edit9, m_Edit10})
        marks->addWidget(edit);
    auto* marksLabel = new QLabel(u"欠载、静态、动态"_s, group);
    // The marks start at column 2 of row 5, filling the space after the seventh field.
    grid->addWidget(marksLabel, 5, 2);
    grid->addLayout(marks, 5, 3, 1, 3);
    // The marks join the frame widgets, so a protocol other than the generic one hides them too.
    m_frameWidgets << marksLabel << m_Edit4 << m_Edit9 << m_Edit10;
    for (int c : {1, 3, 5})
        grid->setColumnStretch(c, 1);
    return group;
}

void CommunicationSetupWindow::FormShow()
{
    guarded(m_ctx.prompter, [this] {
        const QSqlDatabase db = m_ctx.dm.Parameters();
        m_ComboBox6->clear();
        m_ComboBox6->addItems(IndicatorModels::names(db));
        // The new-model entry is appended after the database names, so ComboBox6Select recognises
        // it as the last index.
        m_ComboBox6->addItem(IndicatorModels::NewModelItem);
        fillControls(IndicatorModels::selected(m_ctx.dm));
    });
}

void CommunicationSetupWindow::ComboBox6Select(int index)
{
    // For the new-model entry only direction, wiring, read interval and protocol are reset; the
    // other boxes keep their current values.
    if (index == m_ComboBox6->count() - 1) {
        m_ComboBox7->setCurrentIndex(0);
        m_Edit1->setText(u"未知"_s);
        m_Edit2->setText(u"18"_s);
        showProtocol(Protocols::Generic);
        return;
    }
    guarded(m_ctx.prompter, [this] {
        // Any other entry is loaded by the box's current text.
        fillControls(IndicatorModels::find(m_ctx.dm.Parameters(), m_ComboBox6->currentText()));
    });
}

void CommunicationSetupWindow::BitBtn4Click()
{
    // The confirmation is shown only when guarded reports that the save completed.
    const bool saved =
        guarded(m_ctx.prompter, [this] { IndicatorModels::save(m_ctx.dm, modelOfControls()); });
    if (saved)
        m_ctx.prompter.information(u"数据参数保存完毕"_s, u"提示"_s);
}

void CommunicationSetupWindow::saveToFile()
{
    guarded(m_ctx.prompter, [this] {
        const IndicatorModel model = modelOfControls();
        const QByteArray content = ModelFile::write(model);
        // The suggested name is the trimmed model name plus ".json" in the program folder; "A1 "
        // gives "A1.json".
        const QString start = QDir(m_ctx.dm.ProgramFolder()).filePath(model.name.trimmed() + u".json"_s);
        const auto path = m_ctx.prompter.chooseSaveFile(u"保存设置到文件"_s, start, u"仪表设置 (*.json)"_s);
        // Cancelling the file dialog returns without writing.
        if (!path)
            return;
        // QSaveFile replaces the target only on commit, so a failed or short write leaves an
        // existing file as it was.
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
            throw FileError(
                u"无法写入文件 %1：%2"_s.arg(QDir::toNativeSeparators(*path), file.errorString()));
        m_ctx.prompter.information(u"仪表设置已保存到 %1"_s.arg(QDir::toNativeSeparators(*path)), u"提示"_s);
    });
}

void CommunicationSetupWindow::loadFromFile()
{
    guarded(m_ctx.prompter, [this] {
        const auto path = m_ctx.prompter.chooseOpenFile(u"从文件读取设置"_s, m_ctx.dm.ProgramFolder(),
                                                        u"仪表设置 (*.json)"_s);
        if (!path)
            return;
        QFile file(*path);
        // A settings file is a few hundred bytes; anything far larger is not one.
        if (!file.open(QIODevice::ReadOnly))
            throw FileError(
                u"无法读取文件 %1：%2"_s.arg(QDir::toNativeSeparators(*path), file.errorString()));
        // At most 65536 bytes are read.
        IndicatorModel model = ModelFile::read(file.read(64 * 1024));
        // The port box keeps its current value; the file's port is overwritten before the boxes
        // are filled.
        model.Commname = m_ComboBox1->currentText();
        fillControls(model);
        // Nothing is saved to the database here.
        m_ctx.prompter.information(u"已读取仪表设置“%1”，请核对后点“3.保存参数”保存。"_s.arg(model.name),
                                   u"提示"_s);
    });
}

void CommunicationSetupWindow::fillControls(const std::optional<IndicatorModel>& model)
{
    // With no model, every box gets the default model's values, and direction shows False.
    const IndicatorModel m = model.value_or(IndicatorModel{});
    setBoxText(m_ComboBox1, m.Commname);
    setBoxText(m_ComboBox2, m.Baudrate);
    setBoxText(m_ComboBox3, m.Parity);
    setBoxText(m_ComboBox4, m.Bytesize);
    setBoxText(m_ComboBox5, m.Stopbits);
    setBoxText(m_ComboBox6, m.name);
    setBoxText(m_ComboBox7, model && m.Direction ? u"True"_s : u"False"_s);
    m_Edit1->setText(m.wiring);
    // Shows the start of a long wiring note.
    m_Edit1->setCursorPosition(0);
    m_Edit2->setText(m.CountChar);
    // namedControls gives the start characters their display form; modelOfControls reverses it
    // with unnamedControls.
    m_Edit3->setText(namedControls(m.StarChar));
    m_Edit4->setText(m.OrderChar1);
    m_Edit9->setText(m.OrderChar2);
    m_Edit10->setText(m.OrderChar3);
    m_Edit5->setText(m.StarWeightChar);
    m_Edit6->setText(m.WeightCharCount);
    m_Edit7->setText(m.StarOrderChar);
    m_Edit8->setText(m.OrderCharCount);
    showProtocol(m.protocol);
}

void CommunicationSetupWindow::showProtocol(const QString& name)
{
    // An empty name selects the generic protocol; an unknown name makes findData return -1, and
    // qMax turns that into the first item.
    const int index = m_protocolBox->findData(name.isEmpty() ? Protocols::Generic : name);
    m_protocolBox->setCurrentIndex(qMax(0, index));
    // The generic flag is read back from the box, so an unknown name shows or hides fields
    // according to the first protocol.
    const bool generic = protocolOfControls() == Protocols::Generic;
    for (QWidget* w : std::as_const(m_frameWidgets))
        w->setVisible(generic);
}

QString CommunicationSetupWindow::protocolOfControls() const
{
    return m_protocolBox->currentData().toString();
}

IndicatorModel CommunicationSetupWindow::modelOfControls() const
{
    IndicatorModel m;
    m.name = m_ComboBox6->currentText();
    m.wiring = m_Edit1->text();
    m.Commname = m_ComboBox1->currentText();
    m.Baudrate = m_ComboBox2->currentText();
    m.Parity = m_ComboBox3->currentText();
    m.Bytesize = m_ComboBox4->currentText();
    m.Stopbits = m_ComboBox5->currentText();
    // Only "True" in any case, after trimming, counts as true: " true " gives true, while "yes" or
    // an empty box gives false.
    m.Direction = m_ComboBox7->currentText().trimmed().compare(u"True"_s, Qt::CaseInsensitive) == 0;
    m.CountChar = m_Edit2->text();
    m.StarChar = unnamedControls(m_Edit3->text());
    m.StarWeightChar = m_Edit5->text();
    m.WeightCharCount = m_Edit6->text();
    m.StarOrderChar = m_Edit7->text();
    m.OrderCharCount = m_Edit8->text();
    m.OrderChar1 = m_Edit4->text();
    m.OrderChar2 = m_Edit9->text();
    m.OrderChar3 = m_Edit10->text();
    // The protocol is stored by its item data, the name, not by the shown title.
    m.protocol = protocolOfControls();
    return m;
}
