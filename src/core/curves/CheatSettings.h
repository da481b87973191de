#pragma once

#include <QString>

class IniFile;

/**
 * The thresholds of the cheat detectors, section [防作弊] of Option.ini. Each detector can be switched
 * off; weights are kilograms, times seconds. The weights follow the indicator's division: the stable
 * range is never less than two divisions, nor the off-plateau size less than the stable range.
 */
struct CheatSettings
{
    /**
     * Once the truck has stood still, a change of the settled weight made at once: larger than jumpKg,
     * within jumpSeconds, without motion.
     */
    bool jumpOn = true;
    double jumpKg = 100;
    double jumpSeconds = 1.0;
    /**
     * The weight has settled when it stays within the stable range, without motion, for stableSeconds.
     * The range is stableRangeKg or two divisions, whichever is larger.
     */
    double stableSeconds = 1.5;
    double stableRangeKg = 10;
    /** The indicator's display division; 0: read from the weights it sends. */
    double divisionKg = 0;
    /** A load that never stands still for twice stableSeconds, long enough to be weighed. */
    bool unstableOn = true;
    /**
     * Once the truck has stood still, a settled weight that changed by more than the stable range in any
     * other way (in motion, slowly, a second vehicle); and a saved weight more than offPlateauKg (at
     * least the stable range) away from the settled weight.
     */
    bool offPlateauOn = true;
    double offPlateauKg = 40;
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

    inline static const QString StepOrderMessage = QStringLiteral("跳变重量必须大于稳定范围。");
    /** Why these thresholds cannot work together; empty when they can. */
    QString problem() const;

    /** A threshold outside its range, or not a number, keeps its default. */
    static CheatSettings read(const IniFile& ini);
    void write(IniFile& ini) const;
};
