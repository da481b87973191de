#pragma once

#include <QString>

class IniFile;

/**
 * The thresholds of the cheat detectors, section [防作弊] of Option.ini. Each detector can be switched
 * off; weights are kilograms, times seconds.
 */
struct CheatSettings
{
    /** A step larger than jumpKg within jumpSeconds, without motion, after the weight had settled. */
    bool jumpOn = true;
    double jumpKg = 100;
    double jumpSeconds = 1.0;
    /** The weight has settled when it stays within stableRangeKg, without motion, for stableSeconds. */
    double stableSeconds = 3;
    double stableRangeKg = 10;
    /** A load that never settles. */
    bool unstableOn = true;
    /**
     * A saved weight more than offPlateauKg away from the settled weight around it, or a settled weight
     * that changed, in motion, by more than that but no more than smallStepKg (somebody got off or on).
     */
    bool offPlateauOn = true;
    double offPlateauKg = 40;
    double smallStepKg = 500;
    /** A tare more than tarePercent away from the median of the truck's last tareCount tares. */
    bool tareOn = true;
    int tareCount = 10;
    double tarePercent = 5;
    /** A second pass faster than fastPercent of the site's usual turnaround for the product. */
    bool fastOn = true;
    double fastPercent = 30;
    /** F2 refuses a weighing flagged as a jump or unstable until an administrator confirms. */
    bool blockSave = false;

    /** The values a threshold may take; the settings window offers no other. */
    struct Range
    {
        double min;
        double max;
    };
    static Range rangeOf(double CheatSettings::*field);
    static constexpr Range TareCountRange{3, 100};

    inline static const QString StepOrderMessage = QStringLiteral("偏离上限必须大于偏离重量。");
    /** Why these thresholds cannot work together; empty when they can. */
    QString problem() const;

    /** A threshold outside its range, or not a number, keeps its default. */
    static CheatSettings read(const IniFile& ini);
    void write(IniFile& ini) const;
};
