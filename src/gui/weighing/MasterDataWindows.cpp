/*
 * Builds the two grid editors of master data. MasterGridWindow ties a TableEditModel over the
 * weight-database table named by a MasterTable to an EditGrid. The MasterTable supplies the
 * columns, key, order, find column, read-only and two-decimal columns, and the texts logged for
 * each action. Each of the six button handlers runs inside guarded, so a thrown error reaches the
 * prompter, and a change is logged only when the grid reports it done. TareWeightWindow swaps the
 * row check for one that also tests fixed tares against the vehicle register; UnitPriceWindow
 * keeps the base as it is.
 */
#include "gui/weighing/MasterDataWindows.h"

#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/TableEditModel.h"
#include "core/data/UniqueValue.h"
#include "core/lane/VehicleRegister.h"
#include "core/platform/AppContext.h"
#include "core/platform/Prompter.h"
#include "core/weighing/MasterData.h"
#include "gui/widgets/EditGrid.h"
#include "gui/widgets/WindowParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// m_grid is built from *m_model, so m_model must stay declared before m_grid in the class. m_table
// is kept by reference, so the MasterTable passed in must outlive the window.
MasterGridWindow::MasterGridWindow(AppContext& ctx, const MasterTable& table, const Texts& texts,
                                   QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_table(table),
      m_model(
          new TableEditModel(ctx.dm.weightdatabase(), ctx.dm.dialect(), table.table, table.keyColumn, this)),
      m_grid(new EditGrid(*m_model, ctx.prompter, this))
{
    setObjectName(texts.formName);
    setWindowTitle(texts.caption);
    setModal(true);
    // A help text under the grid makes the window 60 pixels taller, 520 against 460.
    resize(720, texts.help.isEmpty() ? 460 : 520);
    FormCreate(texts);
}

void MasterGridWindow::FormCreate(const Texts& texts)
{
    m_grid->setObjectName(u"DBGrid1"_s);
    m_grid->setTwoDecimals(m_table.twoDecimalColumns);
    m_model->setReadOnlyColumns(m_table.readOnlyColumns);
    // Without a unique column no row check is set here.
    if (!m_table.uniqueColumn.isEmpty())
        m_grid->setRowCheck([this](int row, const QVariant& original) { return checkRow(row, original); });

    m_unit = new QLabel(this);
    m_unit->setObjectName(u"Label1"_s);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_unit);
    layout->addWidget(m_grid, 1);
    if (!texts.help.isEmpty()) {
        auto* help = new QLabel(texts.help, this);
        help->setObjectName(u"Label2"_s);
        help->setWordWrap(true);
        help->setFrameShape(QFrame::StyledPanel);
        help->setMargin(6);
        help->setStyleSheet(u"color: rgb(0, 0, 160);"_s);
        layout->addWidget(help);
    }
    layout->addWidget(buildButtons());

    // The unit caption and the first load share one guard: if either throws, the prompter shows
    // the error and the window still opens.
    guarded(m_ctx.prompter, [&] {
        m_unit->setText(MasterData::unitCaption(m_ctx.dm.iniPath()));
        // An empty condition and an empty parameter list load every row, in the table's order.
        m_model->load(m_table.columns, {}, {}, m_table.orderBy);
    });
}

QWidget* MasterGridWindow::buildButtons()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    // Each entry gives object name, caption with accelerator, and handler; the exit button's entry
    // has none.
    WindowParts::addButtons<MasterGridWindow>(this, layout,
                                              {{u"RzBitBtn1", u"添加(&A)", &MasterGridWindow::RzBitBtn1Click},
                                               {u"RzBitBtn2", u"删除(&D)", &MasterGridWindow::RzBitBtn2Click},
                                               {u"RzBitBtn3", u"保存(&S)", &MasterGridWindow::RzBitBtn3Click},
                                               {u"RzBitBtn4", u"取消(&E)", &MasterGridWindow::RzBitBtn4Click},
                                               {u"RzBitBtn5", u"查找(F)", &MasterGridWindow::RzBitBtn5Click},
                                               {u"RzBitBtn6", u"刷新(&Q)", &MasterGridWindow::RzBitBtn6Click},
                                               {u"RzBitBtn7", u"退出(&X)", nullptr}});
    return row;
}

void MasterGridWindow::log(const QString& action)
{
    // Each entry names the logged-in operator and the action text, with an empty third argument.
    m_ctx.dm.WriteLog(m_ctx.login.CurrentOperator, action, QString());
}

// Asks uniqueValueProblem whether the row's unique-column value clashes in the table, passing
// original as the grid hands it; an engaged result is the problem text and nullopt lets the row
// pass.
std::optional<QString> MasterGridWindow::checkRow(int row, const QVariant& original)
{
    return uniqueValueProblem(m_ctx.dm.weightdatabase(), m_ctx.dm.dialect(), m_table.unique(),
                              m_model->value(row, m_table.uniqueColumn), original);
}

void MasterGridWindow::RzBitBtn1Click()
{
    guarded(m_ctx.prompter, [&] {
        // appendRow returning false means no row was added, so nothing is logged.
        if (!m_grid->appendRow())
            return;
        log(m_table.addAction);
    });
}

void MasterGridWindow::RzBitBtn2Click()
{
    guarded(m_ctx.prompter, [&] {
        if (m_grid->deleteCurrentRow())
            log(m_table.deleteAction);
    });
}

void MasterGridWindow::RzBitBtn3Click()
{
    guarded(m_ctx.prompter, [&] {
        // The open cell editor is committed first, so its text is in the model before isEditing is
        // asked.
        m_grid->commitEditor();
        // Nothing typed, nothing to save: no message and no log entry.
        if (!m_model->isEditing())
            return;
        // Only a successful post is logged.
        if (m_grid->postEdits())
            log(m_table.saveAction);
    });
}

void MasterGridWindow::RzBitBtn4Click()
{
    guarded(m_ctx.prompter, [&] { m_grid->cancelEdits(); });
}

void MasterGridWindow::RzBitBtn5Click()
{
    guarded(m_ctx.prompter, [&] {
        const std::optional<QString> answer =
            m_ctx.prompter.inputText(u"查找"_s, m_table.findPrompt, QString());
        // A cancelled prompt gives nullopt and, like blank or all-space text, leaves the grid as
        // it is.
        const QString text = answer.value_or(QString()).trimmed();
        if (text.isEmpty())
            return;
        // Plates and products are found whatever their letter case, as the station looks them up.
        const Dialect& dialect = m_ctx.dm.dialect();
        // The find column is quoted by the dialect and compared through its textEquals, with the
        // typed text bound as the only parameter.
        m_model->load(m_table.columns, dialect.textEquals(dialect.quote(m_table.findColumn)), {text},
                      m_table.orderBy);
    });
}

void MasterGridWindow::RzBitBtn6Click()
{
    // Same load as at creation: any filter from a find is dropped.
    guarded(m_ctx.prompter, [&] { m_model->load(m_table.columns, {}, {}, m_table.orderBy); });
}

TareWeightWindow::TareWeightWindow(AppContext& ctx, QWidget* parent)
    : MasterGridWindow(ctx, MasterData::tareWeight(), {u"TSetTareWeightFrm"_s, u"固定存皮"_s, HelpText},
                       parent)
{
    // Besides the unique plate: a truck's fixed tare here is the one the lane's register holds, if any.
    auto* grid = findChild<EditGrid*>(u"DBGrid1"_s);
    // Called after the base constructor, so this check replaces any that FormCreate set, and it
    // repeats the uniqueness test itself. ctx is captured by reference, so the AppContext must
    // outlive the window, as the base's m_ctx already requires.
    grid->setRowCheck([&ctx, grid](int row, const QVariant& original) -> std::optional<QString> {
        const TableEditModel& model = grid->editModel();
        const MasterTable& table = MasterData::tareWeight();
        const QVariant plate = model.value(row, table.uniqueColumn);
        if (auto problem = uniqueValueProblem(ctx.dm.weightdatabase(), ctx.dm.dialect(), table.unique(),
                                              plate, original))
            return problem;
        // Rows whose 固定存皮 column is false need only the uniqueness test.
        if (!model.value(row, u"固定存皮"_s).toBool())
            return std::nullopt;
        // For a fixed-tare row, the plate, its 皮重 value and the TareTable place go to
        // fixedTareConflict, whose answer is returned unchanged.
        return VehicleRegister::fixedTareConflict(ctx.dm.weightdatabase(), ctx.dm.dialect(), plate.toString(),
                                                  model.value(row, u"皮重"_s),
                                                  VehicleRegister::TarePlace::TareTable);
    });
}

UnitPriceWindow::UnitPriceWindow(AppContext& ctx, QWidget* parent)
    : MasterGridWindow(ctx, MasterData::unitPrice(), {u"TSetUnitPriceFrm"_s, u"产品单价"_s, QString()},
                       parent)
{}
