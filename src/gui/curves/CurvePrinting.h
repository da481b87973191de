#pragma once

#include "core/curves/CurvePrintout.h"

class CurveView;
class QWidget;
struct AppContext;

namespace CurvePrinting {

/** The log action of a printed curve. */
inline const QString PrintedAction = QStringLiteral("打印曲线");

/**
 * Shows the curve of `view` with the printout's figures in the report preview, modal over `parent`,
 * from where it is printed (logged) or saved as PDF like every other printout.
 */
void preview(AppContext& ctx, QWidget* parent, const CurveView& view, CurvePrintout printout);

/** Asks for a file name and saves the curve of `view` as it is on screen as PNG; says so when it cannot. */
void exportPng(AppContext& ctx, CurveView& view);

} // namespace CurvePrinting
