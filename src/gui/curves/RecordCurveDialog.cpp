/*
 * Shows the stored loads of one record: the constructor reads the record's loads and fields once,
 * lists each load in the combo box, and showLoad redraws the curve whenever the choice changes.
 * The record pane is filled once and stays the same for every load. The combo index is used
 * directly as an index into m_stored, so the box entries and m_stored must stay in the same order.
 * Printing takes its load figures from the chosen m_stored entry, while both print and export draw
 * on the view's current curve.
 */
#include "gui/curves/RecordCurveDialog.h"

#include "core/curves/CurvePrintout.h"
#include "core/curves/Detectors.h"
#include "core/curves/FlaggedLoads.h"
#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Prompter.h"
#include "gui/curves/CurvePrinting.h"
#include "gui/curves/CurveView.h"
#include "gui/curves/RecordPane.h"
#include "gui/widgets/WindowParts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

RecordCurveDialog::RecordCurveDialog(AppContext& ctx, qlonglong record, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_number(record), m_curve(new CurveView(this)),
      m_record(new RecordPane(this)), m_loads(WindowParts::named<QComboBox>(u"LoadBox"_s, this))
{
    setObjectName(u"RecordCurveDialog"_s);
    setWindowTitle(u"%1号记录的重量曲线与抓拍"_s.arg(record));
    // The dialog deletes itself on close, so whoever opened it must not use the pointer after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(u"过磅"_s, this));
    top->addWidget(m_loads, 1);
    using W = RecordCurveDialog;
    WindowParts::addButtons<W>(this, top,
                               {{u"PrintCurve", u"打印曲线(&P)", &W::PrintClick},
                                {u"ExportCurve", u"导出曲线图片(&E)", &W::ExportClick},
                                {u"BitBtn2", u"关闭(&C)", nullptr}});
    auto* body = new QSplitter(Qt::Horizontal, this);
    body->addWidget(m_curve);
    body->addWidget(m_record);
    body->setSizes({740, 460});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(body, 1);

    // Both reads share one lambda, so if the loads cannot be read the fields are not read either.
    guarded(m_ctx.prompter, [&] {
        m_stored = FlaggedLoads::loadsOfRecord(m_ctx.dm, record);
        m_fields = FlaggedLoads::recordFields(m_ctx.dm, record);
    });
    // Entries are numbered from 1 in m_stored order, so item i always matches m_stored[i]; the
    // second stored load, for example, reads "第2次过磅 …".
    for (qsizetype i = 0; i < m_stored.size(); ++i) {
        const StoredLoad& load = m_stored[i];
        QString text = u"第%1次过磅  %2  峰值 %3 kg"_s.arg(i + 1)
                           .arg(load.curve.start.toString(u"yyyy-MM-dd HH:mm:ss"_s))
                           .arg(load.curve.peakKg());
        if (!load.flags.isEmpty())
            text += u"  异常：%1"_s.arg(Detectors::labels(load.flags));
        m_loads->addItem(text);
        if (!load.flags.isEmpty())
            m_loads->setItemData(int(i), CurveView::FlaggedColour, Qt::BackgroundRole);
    }
    // With no loads the box is disabled and its current index is -1, so the showLoad call below
    // clears the curve with NoCurveText.
    m_loads->setEnabled(!m_stored.isEmpty());
    connect(m_loads, &QComboBox::currentIndexChanged, this, &RecordCurveDialog::showLoad);
    // Called by hand because the items were added before the connection existed, so no index
    // change reached this slot.
    showLoad(m_loads->currentIndex());
    m_record->showRecord(m_fields, RecordPane::stillsOf(m_ctx.dm.ProgramFolder(), m_fields));
    resize(1200, 720);
}

void RecordCurveDialog::showLoad(int index)
{
    // Covers -1 from an empty box as well as any index past the stored loads.
    if (index < 0 || index >= m_stored.size()) {
        m_curve->clear(NoCurveText);
        return;
    }
    const WeightCurve& curve = m_stored[index].curve;
    guarded(m_ctx.prompter, [&] {
        // The cheat settings are reread from the ini file on every switch, so the marks drawn
        // follow the current settings. They come from re-running the detectors, not from the flags
        // stored with the load.
        const CheatSettings settings = CheatSettings::read(IniFile(m_ctx.dm.iniPath()));
        m_curve->showCurve(curve, settings, Detectors::onCurve(curve, settings));
    });
}

void RecordCurveDialog::PrintClick()
{
    CurvePrintout printout;
    const int index = m_loads->currentIndex();
    // With no valid load chosen, the printout carries only the record's figures and no flags or
    // details.
    if (index >= 0 && index < m_stored.size()) {
        printout.figures = CurvePrintout::loadFigures(m_stored[index].curve);
        printout.flags = Detectors::labels(m_stored[index].flags);
        printout.details = m_stored[index].details;
    }
    // Record figures are appended after any load figures, so the load comes first on the page.
    printout.figures += CurvePrintout::recordFigures(m_fields);
    CurvePrinting::preview(m_ctx, this, *m_curve, printout);
}

void RecordCurveDialog::ExportClick()
{
    CurvePrinting::exportPng(m_ctx, *m_curve);
}
