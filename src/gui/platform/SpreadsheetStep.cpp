#include "gui/platform/SpreadsheetStep.h"

#include "core/platform/Spreadsheet.h"
#include "gui/widgets/OffThread.h"

void runSpreadsheetStep(QWidget& window, Spreadsheet& spreadsheet, const QString& label,
                        const std::function<void()>& step)
{
    spreadsheet.resume();
    const std::optional<QString> failure =
        OffThread::runCancellable(window, label, step, [&spreadsheet] { spreadsheet.cancel(); });
    // A cancel stops every step in progress; the held ticket workbook must go on printing afterwards.
    spreadsheet.resume();
    if (failure)
        throw SpreadsheetError(*failure);
}
