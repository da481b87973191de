/*
 * Builds the modal summary dialog, in which a date and time range and one grouping choice drive a
 * summary query over the weight table. The query's result fills a read-only grid and a bar chart
 * of net weight per group, with an amount line when the result has a 金额 column. m_result keeps the
 * last result shown, and the workbook export reuses it. Screen grabs of the grid and chart are
 * printed on the default printer or written to a PDF. The operator's rights decide which buttons
 * work. Administrators can also open CombinationWindow, a grid over TotalTab where combined
 * grouping items are added, deleted and saved.
 */
#include "gui/records/SummaryWindow.h"

#include "core/audit/UserStore.h"
#include "core/data/AtomicFile.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/FigureText.h"
#include "core/data/TableEditModel.h"
#include "core/platform/AppContext.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompter.h"
#include "core/platform/Spreadsheet.h"
#include "core/reports/Tickets.h"
#include "gui/platform/SpreadsheetStep.h"
#include "gui/widgets/EditGrid.h"
#include "gui/widgets/GridStyle.h"
#include "gui/widgets/WindowParts.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QValueAxis>

using namespace Qt::Literals::StringLiterals;

namespace {

/** A group's label on the chart: its grouping values joined by "/". */
} // namespace

// The pickers, button group and model are created in the initializer list because the build
// functions below wire them into layouts and read them.
SummaryWindow::SummaryWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_ctx(ctx),
      m_fromDate(new QDateEdit(this)), m_toDate(new QDateEdit(this)), m_fromTime(new QTimeEdit(this)),
      m_toTime(new QTimeEdit(this)), m_groupings(new QButtonGroup(this)),
      m_model(new QStandardItemModel(this))
{
    setObjectName(u"Ttotalfrm"_s);
    setWindowTitle(Summary::WindowCaption);
    setModal(true);

    auto* left = new QVBoxLayout;
    left->addWidget(buildRange());
    // Stretch factor 1 gives the grouping list all spare height in the left column, so a long list
    // scrolls inside its box rather than pushing the buttons away.
    left->addWidget(buildGroupings(), 1);
    left->addWidget(buildButtons());
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(buildResult(), 1);
    // The fixed size matches the splitter's starting heights (300 and 340) in buildResult plus the
    // range and button rows.
    setFixedSize(1100, 680);
    // Must run after buildButtons and buildGroupings, since applyRights uses m_summarise,
    // m_export, m_new and m_groupBox, which those set.
    FormShow();
}

QWidget* SummaryWindow::buildRange()
{
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    // Both dates start at today on the application clock; with the start times 00:00:00 and
    // 23:59:59 the default range is the whole current day.
    const QDate today = m_ctx.clock.now().date();
    // One row per end of the range, so a single loop names, formats and places both date and time
    // pickers identically.
    const struct
    {
        QDateEdit* date;
        QTimeEdit* time;
        const char16_t* dateName;
        const char16_t* timeName;
        const char16_t* caption;
        QTime start;
    } rows[] = {{m_fromDate, m_fromTime, u"DateTimePicker1", u"DateTimePicker3", u"从", QTime(0, 0, 0)},
                {m_toDate, m_toTime, u"DateTimePicker2", u"DateTimePicker4", u"到", QTime(23, 59, 59)}};
    int r = 0;
    for (const auto& row : rows) {
        row.date->setObjectName(QString::fromUtf16(row.dateName));
        row.date->setCalendarPopup(true);
        row.date->setDisplayFormat(u"yyyy-MM-dd"_s);
        row.date->setDate(today);
        row.time->setObjectName(QString::fromUtf16(row.timeName));
        row.time->setDisplayFormat(u"HH:mm:ss"_s);
        row.time->setTime(row.start);
        grid->addWidget(new QLabel(QString::fromUtf16(row.caption), box), r, 0);
        grid->addWidget(row.date, r, 1);
        grid->addWidget(row.time, r, 2);
        ++r;
    }
    return box;
}

QGroupBox* SummaryWindow::buildGroupings()
{
    // Kept in a member because applyRights attaches the administrator's context action to this
    // box.
    m_groupBox = new QGroupBox(u"汇总项目"_s, this);
    m_groupBox->setObjectName(u"GroupBox1"_s);
    m_groupBox->setFixedWidth(300);
    auto* layout = new QVBoxLayout(m_groupBox);

    auto* scroll = new QScrollArea(m_groupBox);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* buttons = new QWidget(scroll);
    auto* column = new QVBoxLayout(buttons);
    column->setAlignment(Qt::AlignTop);
    guarded(m_ctx.prompter, [&] {
        const QSqlDatabase db = m_ctx.dm.weightdatabase();
        const QList<StructureRow> layoutRows = RecordLayout::read(db);
        // Read once here and passed to every statement BitBtn2Click builds.
        m_amountField = Summary::amountField(layoutRows);
        int index = 0;
        for (const QString& choice : Summary::groupingChoices(layoutRows, Summary::combinations(db))) {
            auto* radio = new QRadioButton(choice, buttons);
            // Pre-increment numbers the radios from RadioButton1, in the order the choices are
            // returned.
            radio->setObjectName(u"RadioButton%1"_s.arg(++index));
            // A QButtonGroup is exclusive by default, so at most one grouping is checked; none is
            // checked at first, and selectedGrouping then returns empty.
            m_groupings->addButton(radio);
            column->addWidget(radio);
        }
    });
    scroll->setWidget(buttons);
    layout->addWidget(scroll, 1);

    auto* note = new QGroupBox(u"提示："_s, m_groupBox);
    note->setObjectName(u"GroupBox2"_s);
    auto* noteLayout = new QVBoxLayout(note);
    auto* help = new QLabel(HelpText, note);
    help->setObjectName(u"Label3"_s);
    help->setStyleSheet(u"color: rgb(0, 0, 160);"_s);
    noteLayout->addWidget(help);
    layout->addWidget(note);
    return m_groupBox;
}

QWidget* SummaryWindow::buildButtons()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    WindowParts::addButtons<SummaryWindow>(this, layout,
                                           {{u"BitBtn1", u"关闭(&C)", nullptr},
                                            {u"BitBtn2", u"汇总(&T)", &SummaryWindow::BitBtn2Click},
                                            {u"BitBtn3", u"导出(&O)", &SummaryWindow::BitBtn3Click},
                                            {u"BitBtn4", u"新建(&N)", &SummaryWindow::BitBtn4Click}});
    // The buttons are found by the object names given to addButtons; a renamed entry there would
    // leave these null for applyRights.
    m_summarise = row->findChild<QPushButton*>(u"BitBtn2"_s);
    m_export = row->findChild<QPushButton*>(u"BitBtn3"_s);
    m_new = row->findChild<QPushButton*>(u"BitBtn4"_s);
    return row;
}

QWidget* SummaryWindow::buildResult()
{
    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_grid = new QTableView(splitter);
    m_grid->setObjectName(u"DBGrid1"_s);
    // The view sees m_model through this proxy, so view row indexes are proxy indexes, not
    // m_model's.
    auto* sorted = new QSortFilterProxyModel(this);
    sorted->setSourceModel(m_model);
    m_grid->setModel(sorted);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StyleGrid(m_grid);
    // With ActionsContextMenu, right-clicking the grid lists the actions added to it, here only
    // the width action.
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* widths = new QAction(u"设置表格宽度"_s, m_grid);
    widths->setObjectName(u"N1"_s);
    connect(widths, &QAction::triggered, this, &SummaryWindow::N1Click);
    m_grid->addAction(widths);

    m_chart = new QChartView(splitter);
    m_chart->setObjectName(u"ChartView1"_s);
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->chart()->setTitle(u"各汇总项目的净重"_s);
    m_chart->chart()->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* picture = new QAction(u"保存图表为图片..."_s, m_chart);
    picture->setObjectName(u"N2"_s);
    connect(picture, &QAction::triggered, this, &SummaryWindow::saveChartPicture);
    auto* print = new QAction(u"打印汇总与图表..."_s, m_chart);
    print->setObjectName(u"N3"_s);
    connect(print, &QAction::triggered, this, &SummaryWindow::printResult);
    m_chart->addActions({picture, print});
    m_grid->setMinimumHeight(180);
    m_chart->setMinimumHeight(260);
    splitter->setSizes({300, 340});
    return splitter;
}

void SummaryWindow::FormShow()
{
    guarded(m_ctx.prompter, [&] { applyRights(); });
}

void SummaryWindow::applyRights()
{
    const QMap<QString, bool> rights =
        UserStore::rightsOf(m_ctx.dm.weightdatabase(), m_ctx.login.CurrentOperator);
    // QMap::value yields false for a missing key, so an operator with no entry for a right gets
    // the button disabled.
    m_summarise->setEnabled(rights.value(u"查询"_s));
    m_export->setEnabled(rights.value(u"打印"_s));
    const bool admin = UserStore::isAdministrator(m_ctx.dm.weightdatabase(), m_ctx.login.CurrentOperator);
    // Non-administrators lose the 新建 button and get no context actions at all.
    m_new->setVisible(admin);
    if (!admin)
        return;
    // Both the dialog and the grouping box get their own action and menu policy, so a right-click
    // on either offers the new-combination item.
    for (QWidget* owner : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_groupBox)}) {
        auto* item = new QAction(NewCombinationItem, owner);
        connect(item, &QAction::triggered, this, &SummaryWindow::BitBtn4Click);
        owner->addAction(item);
        owner->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

// Returns the checked radio's text, which is the grouping choice itself; empty means nothing was
// chosen.
QString SummaryWindow::selectedGrouping() const
{
    // Buttons are searched in creation order, as they are listed.
    for (QAbstractButton* button : m_groupings->buttons())
        if (button->isChecked())
            return button->text();
    return {};
}

void SummaryWindow::BitBtn2Click()
{
    const QString grouping = selectedGrouping();
    if (grouping.isEmpty()) {
        m_ctx.prompter.information(u"请您选择一个汇总的项目内容"_s, u"提示！"_s);
        return;
    }
    guarded(m_ctx.prompter, [&] {
        // Clearing first means a failed or refused query leaves an empty grid and chart, and an
        // empty m_result, rather than the previous summary.
        showResult({});
        const QSqlDatabase db = m_ctx.dm.weightdatabase();
        QStringList columns;
        for (const ColumnInfo& column : m_ctx.dm.dialect().columns(db, u"weight"_s))
            columns.append(column.name);
        // The result is either a problem text or the list of fields to group by; a problem is
        // shown and no query runs.
        const auto fields = Summary::groupingFields(grouping, columns);
        if (const QString* problem = std::get_if<QString>(&fields)) {
            m_ctx.prompter.information(*problem, u"提示！"_s);
            return;
        }
        // Date and time pickers are joined per end, e.g. today 00:00:00 through today 23:59:59 by
        // default.
        const QDateTime from(m_fromDate->date(), m_fromTime->time());
        const QDateTime to(m_toDate->date(), m_toTime->time());
        showResult(Summary::run(db, Summary::statement(std::get<QStringList>(fields), m_amountField, from, to,
                                                       m_ctx.dm.dialect())));
    });
}

void SummaryWindow::showResult(const SummaryResult& result)
{
    m_result = result;
    // clear() also drops the header items, so the labels are set anew for each result's columns.
    m_model->clear();
    m_model->setHorizontalHeaderLabels(result.columns);
    for (const QVariantList& values : result.rows) {
        QList<QStandardItem*> items;
        for (const QVariant& value : values) {
            auto* item = new QStandardItem;
            item->setData(Figures::gridValue(value), Qt::DisplayRole);
            item->setTextAlignment(Qt::AlignCenter);
            items.append(item);
        }
        m_model->appendRow(items);
    }
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_model->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignCenter);
    // Widths are applied after the columns exist, since clear() reset them; they are read under
    // the same caption key N1Click saves under.
    ApplyGridWidths(m_ctx.dm.iniPath(), Summary::WindowCaption, m_grid);
    showChart(result);
}

void SummaryWindow::showChart(const SummaryResult& result)
{
    QChart* chart = m_chart->chart();
    // Series and axes are removed each time so successive summaries do not stack; with no groups
    // the chart stays empty but keeps its last title.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes())
        chart->removeAxis(axis);
    const QList<Summary::ChartBar> groups = Summary::chartBars(result);
    if (groups.isEmpty())
        return;

    QStringList labels;
    auto* netSet = new QBarSet(u"净重"_s);
    // The amount line and its right-hand axis exist only when the result has a 金额 column.
    auto* amountLine = result.columns.contains(u"金额"_s) ? new QLineSeries : nullptr;
    // Starting the maxima at 1 keeps each axis range above zero, e.g. all nets 0 still gives 0 to
    // 1.1.
    double largestNet = 1;
    double largestAmount = 1;
    for (int r = 0; r < groups.size(); ++r) {
        labels.append(groups[r].label);
        netSet->append(groups[r].net);
        largestNet = qMax(largestNet, groups[r].net);
        if (amountLine) {
            // The x value is the group's index, so point r sits over category r of the bar axis.
            amountLine->append(r, groups[r].amount);
            largestAmount = qMax(largestAmount, groups[r].amount);
        }
    }
    auto* bars = new QBarSeries;
    bars->append(netSet);
    chart->addSeries(bars);
    auto* categories = new QBarCategoryAxis;
    categories->append(labels);
    chart->addAxis(categories, Qt::AlignBottom);
    chart->setTitle(amountLine ? u"各汇总项目的净重与金额"_s : u"各汇总项目的净重"_s);
    auto* weights = new QValueAxis;
    weights->setTitleText(u"净重"_s);
    weights->setLabelFormat(u"%.0f"_s);
    chart->addAxis(weights, Qt::AlignLeft);
    // Attaching needs both the series and the axis already added to the chart, hence this order
    // after addSeries and addAxis.
    bars->attachAxis(categories);
    bars->attachAxis(weights);
    // 10% headroom over the tallest bar, e.g. 2000 gives 0 to 2200, which applyNiceNumbers may
    // widen to round ticks.
    weights->setRange(0, largestNet * 1.1);
    weights->applyNiceNumbers();
    if (amountLine) {
        amountLine->setName(u"金额"_s);
        amountLine->setPointsVisible(true);
        chart->addSeries(amountLine);
        auto* money = new QValueAxis;
        money->setTitleText(u"金额"_s);
        money->setLabelFormat(u"%.0f"_s);
        chart->addAxis(money, Qt::AlignRight);
        amountLine->attachAxis(categories);
        amountLine->attachAxis(money);
        money->setRange(0, largestAmount * 1.1);
        money->applyNiceNumbers();
    }
}

void SummaryWindow::BitBtn3Click()
{
    // The chosen workbook receives the export of m_result, the last summary shown, which is empty
    // if none has run.
    const auto file = m_ctx.prompter.chooseOpenFile(u"打开工作簿"_s, m_ctx.dm.ProgramFolder(),
                                                    u"电子表格工作簿 (*.xls *.xlsx *.ods)"_s);
    if (!file || file->trimmed().isEmpty()) {
        m_ctx.prompter.information(u"您没有输入文件名称！"_s, u"提示！"_s);
        return;
    }
    // The office takes a while to start and may hang: the window keeps painting and the export can be
    // cancelled.
    QString printed;
    try {
        runSpreadsheetStep(*this, m_ctx.spreadsheet,
                           u"正在导出到工作簿%1…"_s.arg(QDir::toNativeSeparators(*file)),
                           [&] { printed = Summary::exportToWorkbook(m_ctx.spreadsheet, *file, m_result); });
    } catch (const SpreadsheetError& e) {
        // A cancelled export ends silently, any other spreadsheet error is shown, and in both
        // cases nothing is logged.
        if (e.text() != Spreadsheet::CancelledText)
            m_ctx.prompter.error(e.text());
        return;
    }
    guarded(m_ctx.prompter, [&] {
        // Logged only after the export step returned without error.
        m_ctx.dm.WriteLog(m_ctx.login.CurrentOperator, u"汇总导出"_s, QString());
        // Where the figures went, and where the printed sheet went (a printer, or a PDF file).
        m_ctx.prompter.information(u"导出成功!\n工作簿：%1\n打印：%2"_s.arg(
                                       QDir::toNativeSeparators(*file), QDir::toNativeSeparators(printed)),
                                   u"提示"_s);
    });
}

void SummaryWindow::BitBtn4Click()
{
    // Modal; the following message appears however the dialog is closed.
    CombinationWindow window(m_ctx, this);
    window.exec();
    m_ctx.prompter.information(u"新建组合汇总项目成功，重新进入本窗体生效!"_s, u"提示"_s);
}

void SummaryWindow::N1Click()
{
    // Saved under the same caption key showResult reads, so the widths return with the next
    // summary.
    SaveGridWidths(m_ctx.dm.iniPath(), Summary::WindowCaption, m_grid, m_ctx.prompter);
}

void SummaryWindow::saveChartPicture()
{
    const auto file =
        m_ctx.prompter.chooseSaveFile(u"保存图表"_s, m_ctx.dm.path(u"汇总图表.png"_s), u"PNG图片 (*.png)"_s);
    if (!file || file->isEmpty())
        return;
    // grab() renders the chart at its current on-screen size, so the picture's pixel size follows
    // the window.
    if (!m_chart->grab().save(*file, "PNG"))
        m_ctx.prompter.error(u"无法保存图片%1"_s.arg(*file));
}

namespace {

/** The site's title heads the page; the grid fills its upper half, the chart the lower. */
void drawResultPage(QPainter& painter, QWidget& grid, QWidget& chart, const QString& title)
{
    QRect page = painter.viewport();
    QFont heading = painter.font();
    heading.setPointSize(16);
    heading.setBold(true);
    painter.setFont(heading);
    // Twice the font height leaves a blank band under the title before the pictures.
    const int headingHeight = painter.fontMetrics().height() * 2;
    painter.drawText(QRect(page.left(), page.top(), page.width(), headingHeight), Qt::AlignCenter, title);
    page.setTop(page.top() + headingHeight);
    const QPixmap gridPicture = grid.grab();
    const QPixmap chartPicture = chart.grab();
    // The rest of the page splits into halves with a 20-unit gap, e.g. 1000 high gives a 490-high
    // top, and a bottom starting at 510 and also 490 high.
    const QRect top(page.left(), page.top(), page.width(), page.height() / 2 - 10);
    const QRect bottom(page.left(), page.top() + page.height() / 2 + 10, page.width(),
                       page.height() / 2 - 10);
    // Each grab is scaled to fit its half, keeping its proportions and anchored top-left, so
    // narrow pictures leave space on the right.
    painter.drawPixmap(QRect(top.topLeft(), gridPicture.size().scaled(top.size(), Qt::KeepAspectRatio)),
                       gridPicture);
    painter.drawPixmap(
        QRect(bottom.topLeft(), chartPicture.size().scaled(bottom.size(), Qt::KeepAspectRatio)),
        chartPicture);
}

} // namespace

void SummaryWindow::printResult()
{
    // One landscape page; without a printer, a PDF file.
    const QString name = QPrinterInfo::defaultPrinterName();
    // No default printer means the page goes to a PDF file instead; an empty or cancelled file
    // choice writes nothing.
    if (name.isEmpty()) {
        const auto file = m_ctx.prompter.chooseSaveFile(u"保存为PDF文件"_s, m_ctx.dm.path(u"汇总.pdf"_s),
                                                        u"PDF文件 (*.pdf)"_s);
        if (file && !file->isEmpty())
            writeResultPdf(*file);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(name);
    printer.setDocName(Summary::WindowCaption);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    // begin() fails when the printer cannot be opened; the error is shown and nothing is drawn.
    if (!painter.begin(&printer)) {
        m_ctx.prompter.error(u"无法打印汇总"_s);
        return;
    }
    drawResultPage(painter, *m_grid, *m_chart, Tickets::siteTitle(m_ctx.dm));
    painter.end();
}

void SummaryWindow::writeResultPdf(const QString& path)
{
    // Written beside itself and put in place only when every byte is on disk: a full disk keeps the old
    // file and is reported.
    const QString shown = QDir::toNativeSeparators(path);
    // AtomicFile writes beside the target; the target changes only when commit succeeds.
    AtomicFile file(path);
    if (!file.open()) {
        m_ctx.prompter.error(u"无法写入文件%1：%2"_s.arg(shown, file.errorString()));
        return;
    }
    {
        // The writer draws into the temporary file's device, not the target path.
        QPdfWriter writer(&file.device());
        writer.setTitle(Summary::WindowCaption);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        QPainter painter(&writer);
        drawResultPage(painter, *m_grid, *m_chart, Tickets::siteTitle(m_ctx.dm));
    }
    // The inner block has already destroyed the painter and writer, finishing the PDF before
    // commit; commit returns a problem text when it fails.
    if (const std::optional<QString> problem = file.commit())
        m_ctx.prompter.error(u"无法写入文件%1：%2"_s.arg(shown, *problem));
}

CombinationWindow::CombinationWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx),
      m_model(new TableEditModel(ctx.dm.weightdatabase(), ctx.dm.dialect(), u"TotalTab"_s, u"编号"_s, this)),
      m_grid(new EditGrid(*m_model, ctx.prompter, this))
{
    setObjectName(u"TAddTotalfrm"_s);
    setWindowTitle(u"新建组合汇总项目"_s);
    setModal(true);
    m_grid->setObjectName(u"DBGrid1"_s);

    auto* buttons = new QVBoxLayout;
    WindowParts::addButtons<CombinationWindow>(this, buttons,
                                               {{u"BitBtn1", u"添加(&A)", &CombinationWindow::BitBtn1Click},
                                                {u"BitBtn2", u"删除(&D)", &CombinationWindow::BitBtn2Click},
                                                {u"BitBtn3", u"保存(&U)", &CombinationWindow::BitBtn3Click},
                                                {u"BitBtn4", u"关闭(&C)", nullptr}});
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    setFixedSize(520, 340);

    guarded(m_ctx.prompter, [&] {
        // Only the 编号 and 汇总项目 columns are loaded.
        m_model->load({u"编号"_s, u"汇总项目"_s}, {}, {}, u"编号"_s);
        // The key column is hidden, leaving the grouping text as the one visible column.
        m_grid->setColumnHidden(0, true);
        m_grid->setColumnWidth(1, 360);
    });
}

void CombinationWindow::BitBtn1Click()
{
    // The suggested text shows the expected form, field names joined by a comma; cancelling
    // returns nothing and adds nothing.
    const auto text = m_ctx.prompter.inputText(u"新建组合汇总项目"_s, u"请按照实例输入一个组合的汇总项目"_s,
                                               u"发货方,品名"_s);
    if (!text)
        return;
    guarded(m_ctx.prompter, [&] {
        // Pending grid edits are written first, since the reload below would discard them; if
        // posting fails, nothing is added.
        if (!m_grid->postEdits())
            return;
        Summary::addCombination(m_ctx.dm.weightdatabase(), m_ctx.dm.dialect(), *text);
        m_model->reload();
        // After reloading, the selection moves to the last row.
        m_grid->goToRow(m_model->rowCount() - 1);
    });
}

void CombinationWindow::BitBtn2Click()
{
    // Removes the grid's current row; the EditGrid handles the deletion itself.
    guarded(m_ctx.prompter, [&] { m_grid->deleteCurrentRow(); });
}

void CombinationWindow::BitBtn3Click()
{
    // Writes the grid's pending edits; the result of postEdits is not checked here.
    m_grid->postEdits();
}
