#include "gui/audit/ReviewWindows.h"

#include "core/data/Catalogue.h"

#include "core/audit/ResultTable.h"
#include "core/audit/UnrecordedLoads.h"
#include "core/audit/UserStore.h"
#include "core/curves/CurvePrintout.h"
#include "core/curves/CurveStore.h"
#include "core/curves/FlaggedLoads.h"
#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompter.h"
#include "core/records/RecordEditing.h"
#include "gui/curves/CurvePrinting.h"
#include "gui/curves/CurveView.h"
#include "gui/widgets/GridFinder.h"
#include "gui/widgets/GridStyle.h"
#include "gui/widgets/ReadOnlyGrid.h"
#include "gui/widgets/RecordNavigator.h"
#include "gui/widgets/WindowParts.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

QDateEdit* dateEdit(const QString& name, QWidget* parent)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(u"yyyy-MM-dd"_s);
    return edit;
}

} // namespace

RangeReviewWindow::RangeReviewWindow(AppContext& ctx, QWidget* parent, const QString& formName,
                                     const QString& caption, RangeTable table)
    : QDialog(parent), m_ctx(ctx), m_review(ctx.dm, std::move(table))
{
    setObjectName(formName);
    setWindowTitle(caption);
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    buildControls();
    setToday();
}

void RangeReviewWindow::buildControls()
{
    m_table = new ResultTable(this);
    m_grid = new ReadOnlyGrid(m_table, this);
    connect(m_grid, &ReadOnlyGrid::saveWidthsRequested, this, &RangeReviewWindow::N1Click);
    m_finder = new GridFinder(m_grid, m_ctx.prompter);
    connect(m_grid->menu()->addAction(u"查找..."_s), &QAction::triggered, m_finder, &QWidget::show);

    auto* buttons = new QHBoxLayout;
    QWidget* navigator = makeRecordNavigator(m_grid, QString(), this);
    const std::pair<QString, QString> hints[] = {{u"First"_s, u"第一条"_s},
                                                 {u"Prior"_s, u"上一条"_s},
                                                 {u"Next"_s, u"下一条"_s},
                                                 {u"Last"_s, u"最后一条"_s}};
    for (const auto& [button, hint] : hints)
        navigator->findChild<QWidget*>(button)->setToolTip(hint);
    buttons->addWidget(navigator);
    buttons->addStretch();
    WindowParts::addButtons<RangeReviewWindow>(this, buttons,
                                               {{u"BitBtn1", u"查询(&F)", &RangeReviewWindow::BitBtn1Click}});
    if (!m_review.table().deleteAction.isEmpty())
        WindowParts::addButtons<RangeReviewWindow>(
            this, buttons, {{u"BitBtn2", u"删除(&D)", &RangeReviewWindow::BitBtn2Click}});
    WindowParts::addButtons<RangeReviewWindow>(this, buttons, {{u"BitBtn3", u"关闭(&C)", nullptr}});

    m_body = new QHBoxLayout;
    m_body->addWidget(m_grid, 1);
    m_layout = new QVBoxLayout(this);
    m_layout->addWidget(buildRange());
    m_layout->addLayout(m_body, 1);
    m_layout->addLayout(buttons);
}

QWidget* RangeReviewWindow::buildRange()
{
    auto* box = new QGroupBox(u"查询时间范围"_s, this);
    m_fromDate = dateEdit(u"DateTimePicker1"_s, box);
    m_fromTime = WindowParts::timeEdit(u"DateTimePicker2"_s, box, QTime(0, 0, 0));
    m_toDate = dateEdit(u"DateTimePicker3"_s, box);
    m_toTime = WindowParts::timeEdit(u"DateTimePicker4"_s, box, QTime(23, 59, 59));
    auto* row = new QHBoxLayout(box);
    row->addWidget(new QLabel(u"从"_s, box));
    row->addWidget(m_fromDate);
    row->addWidget(m_fromTime);
    row->addSpacing(16);
    row->addWidget(new QLabel(u"到"_s, box));
    row->addWidget(m_toDate);
    row->addWidget(m_toTime);
    row->addStretch();
    return box;
}

void RangeReviewWindow::setToday()
{
    const QDate today = m_ctx.clock.now().date();
    m_fromDate->setDate(today);
    m_toDate->setDate(today);
}

TimeRange RangeReviewWindow::pickedRange() const
{
    return TimeRange::of(m_fromDate->date(), m_fromTime->time(), m_toDate->date(), m_toTime->time());
}

void RangeReviewWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (std::exchange(m_shown, true))
        return;
    setToday();
    BitBtn1Click();
    afterFirstShow();
}

int RangeReviewWindow::currentRecord() const
{
    return m_grid->currentSourceRow();
}

void RangeReviewWindow::BitBtn1Click()
{
    const bool ok = guarded(m_ctx.prompter, [this] {
        QSqlQuery rows = m_review.query(pickedRange());
        m_table->load(rows);
        ApplyGridWidths(m_ctx.dm.iniPath(), windowTitle(), m_grid);
        m_grid->goToFirstRow();
        afterQuery();
    });
    if (!ok)
        m_table->clear();
}

void RangeReviewWindow::BitBtn2Click()
{
    if (!m_ctx.prompter.confirm(DeleteQuestion, u"提示!"_s))
        return;
    const bool ok =
        guarded(m_ctx.prompter, [this] { m_review.deleteLastRange(m_ctx.login.CurrentOperator); });
    if (ok)
        BitBtn1Click();
}

void RangeReviewWindow::N1Click()
{
    guarded(m_ctx.prompter,
            [this] { SaveGridWidths(m_ctx.dm.iniPath(), windowTitle(), m_grid, m_ctx.prompter); });
}

// ---- Log viewer

LogWindow::LogWindow(AppContext& ctx, QWidget* parent)
    : RangeReviewWindow(ctx, parent, u"Tlogfrm"_s, Caption, Review::OperationLog)
{
    setFixedSize(900, 560);
}

// ---- Recycle bin

RecycleBinWindow::RecycleBinWindow(AppContext& ctx, QWidget* parent)
    : RangeReviewWindow(ctx, parent, u"Trecyclefrm"_s, Caption, Review::RecycleBin)
{
    auto* pane = new QGroupBox(u"记录内容"_s, this);
    pane->setObjectName(u"RecordPane"_s);
    m_note = new QLabel(pane);
    m_note->setObjectName(u"RecordNote"_s);
    m_note->setWordWrap(true);
    auto* scroll = new QScrollArea(pane);
    scroll->setWidgetResizable(true);
    m_fields = new QWidget(scroll);
    m_fields->setObjectName(u"RecordFields"_s);
    new QFormLayout(m_fields);
    scroll->setWidget(m_fields);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->addWidget(m_note);
    paneLayout->addWidget(scroll, 1);
    m_restore =
        WindowParts::button(u"RestoreButton"_s, u"恢复记录"_s, pane, u"把删除的记录按原编号和内容恢复"_s);
    m_restore->setEnabled(false);
    connect(m_restore, &QPushButton::clicked, this, &RecycleBinWindow::RestoreClick);
    paneLayout->addWidget(m_restore, 0, Qt::AlignRight);
    pane->setMinimumWidth(320);
    bodyLayout()->addWidget(pane);
    setFixedSize(1100, 620);

    guarded(m_ctx.prompter,
            [this] { m_layoutColumns = m_ctx.dm.dialect().columns(m_ctx.dm.weightdatabase(), u"weight"_s); });
    connect(grid()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &RecycleBinWindow::showCurrentEntry);
}

void RecycleBinWindow::afterFirstShow()
{
    // The first listing is shown to everyone who can open the window; the right gates further queries.
    guarded(m_ctx.prompter, [this] {
        const bool mayQuery =
            UserStore::rightsOf(m_ctx.dm.weightdatabase(), m_ctx.login.CurrentOperator).value(u"查询"_s);
        findChild<QWidget*>(u"BitBtn1"_s)->setEnabled(mayQuery);
    });
}

void RecycleBinWindow::afterQuery()
{
    showCurrentEntry();
}

QString RecycleBinWindow::formNote() const
{
    return m_note->text();
}

void RecycleBinWindow::showCurrentEntry()
{
    const int row = currentRecord();
    const QString action = table()->value(row, u"操作类型"_s).toString();
    if (row < 0 || (action != u"修改"_s && action != u"删除"_s)) {
        m_note->setText(row < 0 ? QString() : u"这条日志不是记录的修改或删除。"_s);
        fillForm({});
        return;
    }
    const RecordSnapshot::Split split =
        RecordSnapshot::split(table()->value(row, u"操作内容"_s).toString(), m_layoutColumns);
    QString note = u"%1前的记录（%2，%3）"_s.arg(
        action, table()->value(row, u"操作人"_s).toString(),
        Dialect::dateTimeText(Dialect::toDateTime(table()->value(row, u"操作时间"_s))));
    const QString reason = table()->value(row, Catalogue::ReasonColumn).toString().trimmed();
    if (!reason.isEmpty())
        note += u"\n修改原因：%1"_s.arg(reason);
    if (!split.fits)
        note += u"\n内容与现在的称重项目对不上，按方括号逐项列出。"_s;
    else if (split.ambiguous)
        note += u"\n内容含有方括号，个别项目的划分可能有误，请核对。"_s;
    m_note->setText(note);
    fillForm(split);
    m_split = split;
    m_restore->setEnabled(action == u"删除"_s && split.fits);
}

void RecycleBinWindow::RestoreClick()
{
    guarded(m_ctx.prompter, [this] {
        if (!m_split.fits)
            return;
        if (!UserStore::rightsOf(m_ctx.dm.weightdatabase(), m_ctx.login.CurrentOperator).value(u"删除"_s)) {
            m_ctx.prompter.warning(u"您没有删除记录的权限，也不能恢复记录。"_s, u"提示"_s);
            return;
        }
        const qlonglong number =
            RecordEditing(m_ctx.dm, m_ctx.login).restoreDeleted(m_layoutColumns, m_split.values);
        m_ctx.prompter.information(u"编号为 %1 的记录已恢复。"_s.arg(number), u"提示"_s);
    });
}

void RecycleBinWindow::fillForm(const RecordSnapshot::Split& split)
{
    auto* form = static_cast<QFormLayout*>(m_fields->layout());
    while (form->rowCount() > 0)
        form->removeRow(0);
    m_shown.clear();
    m_split = {};
    if (m_restore)
        m_restore->setEnabled(false);
    for (int i = 0; i < split.values.size(); ++i) {
        const QString name = split.fits ? m_layoutColumns[i].name : u"第%1项"_s.arg(i + 1);
        auto* value = new QLineEdit(split.values[i], m_fields);
        value->setReadOnly(true);
        value->setCursorPosition(0);
        form->addRow(name, value);
        m_shown.append({name, split.values[i]});
    }
}

// ---- Black box viewer

BlackBoxWindow::BlackBoxWindow(AppContext& ctx, QWidget* parent)
    : RangeReviewWindow(ctx, parent, u"THeiXiaZiFrm"_s, Caption, Review::BlackBox)
{
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    m_summary = new QLabel(this);
    m_summary->setObjectName(u"UnrecordedSummary"_s);
    // A failed query empties the grid; its count goes with it.
    connect(table(), &QAbstractItemModel::modelReset, m_summary, &QLabel::clear);
    mainLayout()->insertWidget(2, m_summary);
    m_curve = new CurveView(this);
    mainLayout()->insertWidget(3, m_curve, 1);
    auto* exportRow = new QHBoxLayout;
    exportRow->addStretch();
    auto* printButton = new QPushButton(u"打印曲线(&P)"_s, this);
    printButton->setObjectName(u"PrintCurve"_s);
    connect(printButton, &QPushButton::clicked, this, &BlackBoxWindow::printCurve);
    exportRow->addWidget(printButton);
    auto* exportButton = new QPushButton(u"导出曲线图片(&E)"_s, this);
    exportButton->setObjectName(u"ExportCurve"_s);
    connect(exportButton, &QPushButton::clicked, this, &BlackBoxWindow::exportCurve);
    exportRow->addWidget(exportButton);
    mainLayout()->insertLayout(4, exportRow);
    connect(grid()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &BlackBoxWindow::showChosenCurve);
    connect(table(), &QAbstractItemModel::modelReset, this, &BlackBoxWindow::showChosenCurve);
    resize(900, 820);
}

void BlackBoxWindow::showChosenCurve()
{
    const int row = grid()->currentIndex().row();
    if (row < 0 || row >= table()->rowCount()) {
        m_curve->clear();
        return;
    }
    guarded(m_ctx.prompter, [&] {
        const auto load = CurveStore::loadAt(m_ctx.dm, table()->value(row, u"时间"_s),
                                             table()->value(row, u"重量"_s).toDouble());
        if (!load) {
            m_curve->clear(NoCurveText);
            return;
        }
        const CheatSettings settings = CheatSettings::read(IniFile(m_ctx.dm.iniPath()));
        m_curve->showCurve(load->curve, settings, Detectors::onCurve(load->curve, settings));
    });
}

void BlackBoxWindow::printCurve()
{
    const int row = grid()->currentIndex().row();
    if (row < 0 || row >= table()->rowCount()) {
        m_ctx.prompter.information(u"请先选择一次过磅。"_s, u"提示"_s);
        return;
    }
    CurvePrintout printout;
    guarded(m_ctx.prompter, [&] {
        const auto load = CurveStore::loadAt(m_ctx.dm, table()->value(row, u"时间"_s),
                                             table()->value(row, u"重量"_s).toDouble());
        if (!load)
            return;
        printout.figures = CurvePrintout::loadFigures(load->curve);
        if (!load->record.isEmpty())
            printout.figures +=
                CurvePrintout::recordFigures(FlaggedLoads::recordFields(m_ctx.dm, load->record.toLongLong()));
        printout.flags = Detectors::labels(load->flags);
        printout.details = load->details;
    });
    if (printout.figures.isEmpty())
        printout.figures = {
            {u"过磅时间"_s, Dialect::dateTimeText(Dialect::toDateTime(table()->value(row, u"时间"_s)))},
            {u"峰值"_s, u"%1 kg"_s.arg(table()->value(row, u"重量"_s).toDouble())}};
    CurvePrinting::preview(m_ctx, this, *m_curve, printout);
}

void BlackBoxWindow::exportCurve()
{
    CurvePrinting::exportPng(m_ctx, *m_curve);
}

void BlackBoxWindow::markFlagged()
{
    QList<FlaggedLoads::GridLoad> loads;
    for (int row = 0; row < table()->rowCount(); ++row)
        loads.append(
            {Dialect::toDateTime(table()->value(row, u"时间"_s)), table()->value(row, u"重量"_s).toDouble()});
    QHash<int, QString> tips;
    guarded(m_ctx.prompter, [&] { tips = FlaggedLoads::notesOf(m_ctx.dm, loads); });
    table()->setFlagged(tips, CurveView::FlaggedColour);
}

QString BlackBoxWindow::summary() const
{
    return m_summary->text();
}

void BlackBoxWindow::afterQuery()
{
    QList<BlackBoxLoad> loads;
    for (int row = 0; row < table()->rowCount(); ++row)
        loads.append({UnrecordedLoads::moment(table()->value(row, u"时间"_s)),
                      table()->value(row, u"重量"_s).toDouble()});
    const UnrecordedLoads rule;
    table()->setMarks(rule.mark(m_ctx.dm, loads), UnrecordedTip);
    markFlagged();
    // A selected row hides its mark; the cursor stays on the first row.
    grid()->clearSelection();
    const int unrecorded = table()->markedCount();
    m_summary->setText(
        loads.isEmpty() ? QString()
        : unrecorded == 0
            ? u"共%1次过磅，都有对应的称重记录。"_s.arg(loads.size())
            : u"共%1次过磅，其中%2次（红色）前后%3分钟内没有重量相近的称重记录，可能没有入账。"_s
                  .arg(loads.size())
                  .arg(unrecorded)
                  .arg(rule.minutes()));
    if (const int flagged = table()->flaggedCount(); flagged > 0)
        m_summary->setText(m_summary->text() +
                           u"其中%1次被判为异常称重（黄色），请在“异常称重”中复核。"_s.arg(flagged));
}
