#pragma once

#include <QString>
#include <functional>

class QWidget;
class Spreadsheet;

/**
 * Runs a spreadsheet step (opening, exporting) off the interface thread; after a moment a dialog modal
 * to `window` shows `label` and a button that cancels the step. Throws SpreadsheetError with the
 * step's failure, or with Spreadsheet::CancelledText when it was cancelled. Later steps are not
 * cancelled.
 */
void runSpreadsheetStep(QWidget& window, Spreadsheet& spreadsheet, const QString& label,
                        const std::function<void()>& step);
