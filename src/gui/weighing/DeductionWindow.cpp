/*
 * Sets the deduction applied to weights and shows past settings, in two tabs of one modal dialog.
 * The first tab pairs each deduction kind's radio button with a value field and adds a
 * no-deduction choice. The second tab is a read-only grid over the Agio table, newest first.
 * FormShow fills both tabs from the database. The save button writes the checked kind and its
 * value through Deduction::save and reloads the history.
 */
#include "gui/weighing/DeductionWindow.h"

#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/TableEditModel.h"
#include "core/platform/AppContext.h"
#include "core/platform/Prompter.h"
#include "core/weighing/Deduction.h"
#include "gui/widgets/EditGrid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

DeductionWindow::DeductionWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx),
      m_history(new TableEditModel(ctx.dm.weightdatabase(), ctx.dm.dialect(), u"Agio"_s, u"ID"_s, this))
{
    setObjectName(u"TDiscountfrm"_s);
    setWindowTitle(u"设置扣杂功能"_s);
    setModal(true);
    resize(520, 360);

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(u"PageControl1"_s);
    tabs->addTab(buildSettingPage(), u"设置扣杂"_s);
    tabs->addTab(buildHistoryPage(), u"查看扣杂记录"_s);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    // Runs only after both pages exist, since it fills m_values, m_kinds, m_none and the history
    // model.
    FormShow();
}

QWidget* DeductionWindow::buildSettingPage()
{
    static const char16_t* const captions[] = {u"毛重加减一个固定数值,如-300       ", u"毛重乘以一个比例系数",
                                               u"净重加减一个固定数值,如300    ", u"净重乘以一个比例系数"};
    auto* page = new QWidget(this);
    page->setObjectName(u"TabSheet1"_s);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(18);
    // Row i holds the kind button and its value field. The odd rows, which are the ratio kinds,
    // also get a "%" label.
    for (int i = 0; i < 4; ++i) {
        auto* kind = new QRadioButton(QString::fromUtf16(captions[i]), page);
        kind->setObjectName(u"RadioButton%1"_s.arg(i + 1));
        auto* value = new QLineEdit(page);
        value->setObjectName(u"Edit%1"_s.arg(i + 1));
        value->setFixedWidth(110);
        grid->addWidget(kind, i, 0);
        grid->addWidget(value, i, 1);
        if (i % 2 == 1)
            grid->addWidget(new QLabel(u"%"_s, page), i, 2);
        m_kinds.append(kind);
        m_values.append(value);
    }
    // No deduction at all, rather than a deduction of 0 named on every record and ticket.
    m_none = new QRadioButton(u"不扣杂（净重 = 毛重 - 皮重）"_s, page);
    m_none->setObjectName(u"RadioButton5"_s);
    grid->addWidget(m_none, 4, 0);
    grid->setColumnStretch(3, 1);

    auto* save = new QPushButton(u"确定(&A)"_s, page);
    save->setObjectName(u"BitBtn2"_s);
    // With autoDefault off, pressing Enter in a value field does not click either button.
    save->setAutoDefault(false);
    auto* close = new QPushButton(u"关闭(&C)"_s, page);
    close->setObjectName(u"BitBtn1"_s);
    close->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &DeductionWindow::BitBtn2Click);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 24, 20, 12);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

QWidget* DeductionWindow::buildHistoryPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(u"TabSheet2"_s);
    m_history->setReadOnlyColumns({u"折扣项目"_s, u"折扣数值"_s, u"折扣日期"_s});
    m_grid = new EditGrid(*m_history, m_ctx.prompter, page);
    m_grid->setObjectName(u"DBGrid1"_s);
    m_grid->setTwoDecimals({u"折扣数值"_s});
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_grid);
    return page;
}

void DeductionWindow::openHistory()
{
    // Sorted by ID DESC, so the newest setting is the first row.
    m_history->load({u"折扣项目"_s, u"折扣数值"_s, u"折扣日期"_s}, {}, {}, u"ID DESC"_s);
}

void DeductionWindow::FormShow()
{
    guarded(m_ctx.prompter, [&] {
        const QStringList& kinds = Deduction::kinds();
        for (qsizetype i = 0; i < kinds.size(); ++i)
            m_values[i]->setText(Deduction::newestValueOf(m_ctx.dm, kinds[i]));
        const QString newest = Deduction::newestChosenKind(m_ctx.dm);
        const qsizetype chosen = kinds.indexOf(newest);
        // A newest kind that is not among the four, or is None, checks no kind button.
        if (chosen >= 0)
            m_kinds[chosen]->setChecked(true);
        m_none->setChecked(newest == Deduction::None);
        openHistory();
    });
}

void DeductionWindow::BitBtn2Click()
{
    guarded(m_ctx.prompter, [&] {
        // Because the buttons are exclusive, at most one is checked, and the loop finds it.
        qsizetype chosen = -1;
        for (qsizetype i = 0; i < m_kinds.size(); ++i)
            if (m_kinds[i]->isChecked())
                chosen = i;
        // Saving with nothing checked only shows a prompt and writes nothing.
        if (chosen < 0 && !m_none->isChecked()) {
            m_ctx.prompter.information(NoKindMessage, u"提示！"_s);
            return;
        }
        const QString kind = chosen < 0 ? Deduction::None : Deduction::kinds()[chosen];
        // No deduction is saved with the value 0. Otherwise the text of the checked row's field is
        // turned into a number for that kind.
        const double value = chosen < 0 ? 0.0 : Deduction::valueFromText(kind, m_values[chosen]->text());
        try {
            Deduction::save(m_ctx.dm, m_ctx.login.CurrentOperator, kind, value);
        } catch (const DbError&) {
            m_ctx.prompter.information(u"扣杂参数没有保存成功!"_s, u"提示！"_s);
            return;
        }
        m_ctx.prompter.information(u"扣杂参数保存成功!"_s, u"提示！"_s);
        openHistory();
    });
}
