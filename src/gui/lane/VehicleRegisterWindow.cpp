#include "gui/lane/VehicleRegisterWindow.h"

#include "core/data/DataModule.h"
#include "core/data/TableEditModel.h"
#include "core/lane/VehicleRegister.h"
#include "core/platform/AppContext.h"
#include "gui/widgets/EditGrid.h"

using namespace Qt::Literals::StringLiterals;

VehicleRegisterWindow::VehicleRegisterWindow(AppContext& ctx, QWidget* parent)
    : MasterGridWindow(ctx, VehicleRegister::table(), {u"TVehicleRegisterFrm"_s, u"车辆登记"_s, HelpText},
                       parent)
{
    resize(980, height());
    // The common editor checks one unique column; a vehicle's card must be unique as well.
    auto* grid = findChild<EditGrid*>(u"DBGrid1"_s);
    grid->setRowCheck([&ctx, grid](int row, const QVariant& original) {
        const TableEditModel& model = grid->editModel();
        return VehicleRegister::rowProblem(ctx.dm.weightdatabase(), ctx.dm.dialect(),
                                           model.value(row, VehicleRegister::PlateColumn),
                                           model.value(row, VehicleRegister::CardColumn),
                                           model.value(row, VehicleRegister::TareColumn), original);
    });
}
