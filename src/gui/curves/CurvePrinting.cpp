#include "gui/curves/CurvePrinting.h"

#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompter.h"
#include "core/reports/Tickets.h"
#include "gui/curves/CurveView.h"
#include "gui/reports/ReportPreview.h"

using namespace Qt::Literals::StringLiterals;

namespace CurvePrinting {

void preview(AppContext& ctx, QWidget* parent, const CurveView& view, CurvePrintout printout)
{
    guarded(ctx.prompter, [&] {
        printout.site = IniFile(ctx.dm.iniPath()).read(Option::SiteName);
        // Drawn for the page rather than copied from the screen: as sharp on paper as on a wide screen.
        printout.chart = view.picture({1600, 760});
        ReportPreviewWindow window(printout.prepare(ctx.clock.now()), ctx.prompter, parent);
        const Tickets::SitePaper paper = Tickets::sitePaper(ctx.dm);
        window.setSitePaper(paper.name, paper.mm);
        QObject::connect(&window, &ReportPreviewWindow::printed, &window, [&] {
            guarded(ctx.prompter, [&] {
                ctx.dm.WriteLog(ctx.login.CurrentOperator, PrintedAction, printout.figures.value(0).second);
            });
        });
        window.exec();
    });
}

void exportPng(AppContext& ctx, CurveView& view)
{
    const auto file = ctx.prompter.chooseSaveFile(u"导出曲线图片"_s, QString(), u"PNG 图片 (*.png)"_s);
    if (file && !view.savePng(*file))
        ctx.prompter.error(u"无法写入文件“%1”"_s.arg(*file));
}

} // namespace CurvePrinting
