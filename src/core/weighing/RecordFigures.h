#pragma once

#include "core/weighing/WeighingFigures.h"

#include <optional>

/**
 * 净重, 扣重数 and 金额 of a weighing record, worked out from what they follow from. The station's save
 * and the query window's edit both write what this gives, so a record never holds figures that its
 * weights, deduction and unit price do not yield.
 */
struct RecordFigures
{
    double net = 0;
    /** 扣重数: what the deduction took off; nullopt for 毛重比例, whose weighed gross the record no longer
     * holds. */
    std::optional<double> deducted;
    double amount = 0;

    /**
     * The figures of a record from its gross (as stored: a gross deduction is already in it), its tare,
     * its deduction and its unit price. A pending record (gross below 0.01) has net 0. Otherwise the net
     * is gross minus tare, then 净重折扣 adds v and 净重比例 keeps v per cent of it. The amount is the
     * unit price times the net. Every figure is rounded to the two decimals it is stored with.
     */
    static RecordFigures of(double gross, double tare, const DeductionSetting& deduction, double unitPrice);
};
