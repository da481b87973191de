#include "core/weighing/RecordFigures.h"

#include "core/data/FigureText.h"

RecordFigures RecordFigures::of(double gross, double tare, const DeductionSetting& deduction,
                                double unitPrice)
{
    RecordFigures result;
    const double v = deduction.value;
    switch (deduction.kind) {
    case 1:
    case 3:
        result.deducted = Figures::rounded(-v);
        break;
    case 2:
        break;
    default:
        result.deducted = 0.0;
    }
    if (gross < 0.01)
        return result;
    double net = Figures::rounded(gross - tare);
    if (deduction.kind == 3) {
        net = Figures::rounded(net + v);
    } else if (deduction.kind == 4) {
        result.deducted = Figures::rounded(net * (100 - v) / 100);
        net = Figures::rounded(net * v / 100);
    }
    result.net = net;
    result.amount = Figures::rounded(unitPrice * net);
    return result;
}
