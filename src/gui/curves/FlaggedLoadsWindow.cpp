#include "gui/curves/FlaggedLoadsWindow.h"

#include "core/audit/UserStore.h"
#include "core/curves/CurvePrintout.h"
#include "core/curves/Detectors.h"
#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/IniFile.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompter.h"
#include "gui/curves/CurvePrinting.h"
#include "gui/curves/CurveView.h"
#include "gui/curves/RecordPane.h"
#include "gui/widgets/ReadOnlyGrid.h"
#include "gui/widgets/WindowParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// 重量 is the weight saved during the load, what the record holds; 峰值 the load's highest reading.
const QStringList Columns{u"时间"_s,     u"车号"_s,     u"重量"_s,   u"峰值"_s,     u"异常"_s,
                          u"异常说明"_s, u"记录编号"_s, u"复核人"_s, u"复核时间"_s, u"复核说明"_s};

QDateEdit* dateEdit(const QString& name, QWidget* parent)
{
    auto* edit = WindowParts::named<QDateEdit>(name, parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(u"yyyy-MM-dd"_s);
    return edit;
}

QString timeText(const QDateTime& time)
{
    return time.isValid() ? Dialect::dateTimeText(time) : QString();
}

} // namespace

FlaggedLoadsWindow::FlaggedLoadsWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_model(new QStandardItemModel(0, int(Columns.size()), this)),
      m_grid(new ReadOnlyGrid(m_model, this)), m_curve(new CurveView(this)), m_record(new RecordPane(this))
{
    setObjectName(u"TFlaggedLoadsFrm"_s);
    setWindowTitle(Caption);
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    m_model->setHorizontalHeaderLabels(Columns);
    m_grid->setObjectName(u"DBGrid1"_s);
    const int widths[] = {140, 90, 60, 60, 110, 260, 64, 64, 140, 200};
    for (int c = 0; c < int(std::size(widths)); ++c)
        m_grid->setColumnWidth(c, widths[c]);

    m_summary = new QLabel(this);
    m_summary->setObjectName(u"FlaggedSummary"_s);
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_grid, 1);
    leftLayout->addWidget(m_summary);
    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(m_curve);
    right->addWidget(m_record);
    right->setSizes({420, 340});
    m_tabs = WindowParts::named<QTabWidget>(u"FlaggedTabs"_s, this);
    m_tabs->addTab(left, u"异常称重"_s);
    m_tabs->addTab(buildTally(u"DayTally"_s, u"日期"_s, m_byDay), u"按日统计"_s);
    m_tabs->addTab(buildTally(u"PlateTally"_s, u"车号"_s, m_byPlate), u"按车号统计"_s);
    auto* body = new QSplitter(Qt::Horizontal, this);
    body->addWidget(m_tabs);
    body->addWidget(right);
    body->setSizes({540, 740});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildFilters());
    layout->addWidget(body, 1);
    layout->addWidget(buildReviewRow());

    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &FlaggedLoadsWindow::showChosen);
    const QDate today = m_ctx.clock.now().date();
    m_fromDate->setDate(today);
    m_toDate->setDate(today);
    resize(1280, 820);
}

QWidget* FlaggedLoadsWindow::buildTally(const QString& name, const QString& keyTitle,
                                        QStandardItemModel*& model)
{
    QStringList titles{keyTitle, u"异常次数"_s};
    for (const QString& detector : Detectors::names())
        titles.append(Detectors::label(detector));
    model = new QStandardItemModel(0, int(titles.size()), this);
    model->setHorizontalHeaderLabels(titles);
    auto* grid = new ReadOnlyGrid(model, this);
    grid->setObjectName(name);
    grid->setColumnWidth(0, 110);
    for (int c = 1; c < titles.size(); ++c)
        grid->setColumnWidth(c, 70);
    return grid;
}

void FlaggedLoadsWindow::fillTallies(const FlaggedLoads::Filter& filter)
{
    QList<FlaggedLoads::Tally> byDay, byPlate;
    guarded(m_ctx.prompter, [&] {
        byDay = FlaggedLoads::tallyByDay(m_ctx.dm, filter);
        byPlate = FlaggedLoads::tallyByPlate(m_ctx.dm, filter);
    });
    for (const auto& [model, tallies] : {std::pair{m_byDay, &byDay}, std::pair{m_byPlate, &byPlate}}) {
        model->removeRows(0, model->rowCount());
        for (const FlaggedLoads::Tally& tally : *tallies) {
            QList<QStandardItem*> row{new QStandardItem(tally.key),
                                      new QStandardItem(QString::number(tally.loads))};
            for (const QString& detector : Detectors::names()) {
                const int n = tally.byDetector.value(detector);
                row.append(new QStandardItem(n ? QString::number(n) : QString()));
            }
            // A plate flagged again and again is a habit, not an accident.
            if (model == m_byPlate && tally.loads > 1 && tally.key != FlaggedLoads::NoPlate)
                for (QStandardItem* item : row)
                    item->setBackground(CurveView::FlaggedColour);
            model->appendRow(row);
        }
    }
}

QWidget* FlaggedLoadsWindow::buildFilters()
{
    auto* box = new QGroupBox(u"查询条件"_s, this);
    m_fromDate = dateEdit(u"DateTimePicker1"_s, box);
    m_fromTime = WindowParts::timeEdit(u"DateTimePicker2"_s, box, QTime(0, 0, 0));
    m_toDate = dateEdit(u"DateTimePicker3"_s, box);
    m_toTime = WindowParts::timeEdit(u"DateTimePicker4"_s, box, QTime(23, 59, 59));
    m_unreviewedOnly = WindowParts::checkBox(u"UnreviewedOnly"_s, u"只看未复核"_s, box);
    m_detector = WindowParts::named<QComboBox>(u"DetectorBox"_s, box);
    m_detector->addItem(u"全部"_s, QString());
    for (const QString& name : Detectors::names())
        m_detector->addItem(Detectors::label(name), name);
    auto* row = new QHBoxLayout(box);
    row->addWidget(new QLabel(u"从"_s, box));
    row->addWidget(m_fromDate);
    row->addWidget(m_fromTime);
    row->addSpacing(12);
    row->addWidget(new QLabel(u"到"_s, box));
    row->addWidget(m_toDate);
    row->addWidget(m_toTime);
    row->addSpacing(24);
    row->addWidget(new QLabel(u"异常类型"_s, box));
    row->addWidget(m_detector);
    row->addSpacing(12);
    row->addWidget(m_unreviewedOnly);
    row->addStretch();
    WindowParts::addButtons<FlaggedLoadsWindow>(this, row,
                                                {{u"BitBtn1", u"查询(&F)", &FlaggedLoadsWindow::QueryClick}});
    // A changed filter lists again at once, as the query window's options do.
    connect(m_unreviewedOnly, &QCheckBox::toggled, this, &FlaggedLoadsWindow::QueryClick);
    connect(m_detector, &QComboBox::currentIndexChanged, this, &FlaggedLoadsWindow::QueryClick);
    return box;
}

QWidget* FlaggedLoadsWindow::buildReviewRow()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(u"复核说明"_s, bar);
    m_note = WindowParts::lineEdit(u"ReviewNote"_s, bar);
    m_note->setPlaceholderText(u"核查结果，例如：已调看监控，司机下车，重新过磅"_s);
    label->setBuddy(m_note);
    row->addWidget(label);
    row->addWidget(m_note, 1);
    using W = FlaggedLoadsWindow;
    WindowParts::addButtons<W>(this, row,
                               {{u"ReviewButton", u"标记已复核(&R)", &W::ReviewClick},
                                {u"PrintCurve", u"打印曲线(&P)", &W::PrintClick},
                                {u"ExportCurve", u"导出曲线图片(&E)", &W::ExportClick},
                                {u"BitBtn2", u"关闭(&C)", nullptr}});
    return bar;
}

void FlaggedLoadsWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!std::exchange(m_shown, true))
        QueryClick();
}

void FlaggedLoadsWindow::QueryClick()
{
    FlaggedLoads::Filter filter;
    filter.from = QDateTime(m_fromDate->date(), m_fromTime->time());
    filter.to = QDateTime(m_toDate->date(), m_toTime->time());
    filter.unreviewedOnly = m_unreviewedOnly->isChecked();
    filter.detector = m_detector->currentData().toString();
    m_loads.clear();
    guarded(m_ctx.prompter, [&] { m_loads = FlaggedLoads::list(m_ctx.dm, filter); });
    fillGrid();
    fillTallies(filter);
}

void FlaggedLoadsWindow::fillGrid()
{
    m_model->removeRows(0, m_model->rowCount());
    int unreviewed = 0;
    for (qsizetype i = 0; i < m_loads.size(); ++i) {
        const FlaggedLoad& load = m_loads[i];
        QList<QStandardItem*> row;
        for (const QString& text :
             {timeText(load.time), load.plate,
              QString::number(load.savedWeight.value_or(load.weight), 'f', 0),
              QString::number(load.weight, 'f', 0), Detectors::labels(load.flags), load.details, load.record,
              load.reviewer, timeText(load.reviewedAt), load.reviewNote}) {
            auto* item = new QStandardItem(text);
            item->setData(int(i), Qt::UserRole);
            item->setToolTip(load.details);
            if (!load.reviewed())
                item->setBackground(CurveView::FlaggedColour);
            row.append(item);
        }
        unreviewed += load.reviewed() ? 0 : 1;
        m_model->appendRow(row);
    }
    m_summary->setText(
        m_loads.isEmpty()
            ? u"这段时间没有异常称重。"_s
            : u"共%1次异常称重，其中%2次未复核（黄色）。"_s.arg(m_loads.size()).arg(unreviewed));
    m_grid->goToFirstRow();
    showChosen();
}

const FlaggedLoad* FlaggedLoadsWindow::chosen() const
{
    const int row = m_grid->currentSourceRow();
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    return &m_loads[m_model->item(row, 0)->data(Qt::UserRole).toInt()];
}

void FlaggedLoadsWindow::showChosen()
{
    const FlaggedLoad* load = chosen();
    if (!load) {
        m_curve->clear();
        m_record->clear(QString());
        return;
    }
    guarded(m_ctx.prompter, [&] {
        const auto stored = FlaggedLoads::load(m_ctx.dm, load->id);
        if (stored) {
            const CheatSettings settings = CheatSettings::read(IniFile(m_ctx.dm.iniPath()));
            m_curve->showCurve(stored->curve, settings, Detectors::onCurve(stored->curve, settings));
        } else {
            m_curve->clear(NoCurveText);
        }
        const QList<std::pair<QString, QString>> fields =
            load->record.isEmpty() ? QList<std::pair<QString, QString>>{}
                                   : FlaggedLoads::recordFields(m_ctx.dm, load->record.toLongLong());
        m_record->showRecord(fields, RecordPane::stillsOf(m_ctx.dm.ProgramFolder(), fields));
    });
}

void FlaggedLoadsWindow::ReviewClick()
{
    const FlaggedLoad* load = chosen();
    if (!load) {
        m_ctx.prompter.information(NothingChosenMessage, u"提示"_s);
        return;
    }
    const qlonglong id = load->id;
    bool admin = false;
    guarded(m_ctx.prompter, [&] {
        admin = UserStore::isAdministrator(m_ctx.dm.weightdatabase(), m_ctx.login.CurrentOperator);
    });
    if (!admin) {
        m_ctx.prompter.warning(AdminOnlyMessage, u"提示"_s);
        return;
    }
    if (m_note->text().trimmed().isEmpty()) {
        m_ctx.prompter.information(FlaggedLoads::EmptyNoteMessage, u"提示"_s);
        m_note->setFocus();
        return;
    }
    const bool done = guarded(m_ctx.prompter, [&] {
        FlaggedLoads::markReviewed(m_ctx.dm, id, m_ctx.login.CurrentOperator, m_note->text(),
                                   m_ctx.clock.now());
    });
    if (!done)
        return;
    m_note->clear();
    QueryClick();
}

void FlaggedLoadsWindow::PrintClick()
{
    const FlaggedLoad* load = chosen();
    if (!load) {
        m_ctx.prompter.information(NothingChosenMessage, u"提示"_s);
        return;
    }
    CurvePrintout printout;
    guarded(m_ctx.prompter, [&] {
        if (const auto stored = FlaggedLoads::load(m_ctx.dm, load->id))
            printout.figures = CurvePrintout::loadFigures(stored->curve);
        if (!load->record.isEmpty())
            printout.figures +=
                CurvePrintout::recordFigures(FlaggedLoads::recordFields(m_ctx.dm, load->record.toLongLong()));
    });
    printout.flags = Detectors::labels(load->flags);
    printout.details = load->details;
    if (load->reviewed())
        printout.figures.append(
            {u"复核"_s, u"%1 %2：%3"_s.arg(load->reviewer, timeText(load->reviewedAt), load->reviewNote)});
    CurvePrinting::preview(m_ctx, this, *m_curve, printout);
}

void FlaggedLoadsWindow::ExportClick()
{
    CurvePrinting::exportPng(m_ctx, *m_curve);
}

QString FlaggedLoadsWindow::summary() const
{
    return m_summary->text();
}
