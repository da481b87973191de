#include "core/curves/CheatSettings.h"

#include "core/data/IniFile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Section = u"防作弊"_s;

// One table of the keys serves reading and writing alike.
struct NumberKey
{
    QString key;
    double CheatSettings::*field;
    CheatSettings::Range range;
};
struct SwitchKey
{
    QString key;
    bool CheatSettings::*field;
};

const QList<NumberKey>& numberKeys()
{
    static const QList<NumberKey> keys{
        {u"跳变重量"_s, &CheatSettings::jumpKg, {10, 10000}},
        {u"跳变时间"_s, &CheatSettings::jumpSeconds, {0.1, 10}},
        {u"稳定时间"_s, &CheatSettings::stableSeconds, {0.5, 60}},
        {u"稳定范围"_s, &CheatSettings::stableRangeKg, {0, 1000}},
        {u"偏离重量"_s, &CheatSettings::offPlateauKg, {5, 5000}},
        {u"分度值"_s, &CheatSettings::divisionKg, {0, 100}},
        {u"皮重偏差"_s, &CheatSettings::tarePercent, {0.5, 50}},
        {u"快速比例"_s, &CheatSettings::fastPercent, {1, 90}},
    };
    return keys;
}

const QList<SwitchKey>& switchKeys()
{
    static const QList<SwitchKey> keys{
        {u"跳变检测"_s, &CheatSettings::jumpOn},       {u"不稳检测"_s, &CheatSettings::unstableOn},
        {u"偏离检测"_s, &CheatSettings::offPlateauOn}, {u"皮重检测"_s, &CheatSettings::tareOn},
        {u"快速检测"_s, &CheatSettings::fastOn},       {u"阻止保存"_s, &CheatSettings::blockSave},
    };
    return keys;
}

const QString TareCountKey = u"皮重次数"_s;

} // namespace

CheatSettings::Range CheatSettings::rangeOf(double CheatSettings::*field)
{
    for (const NumberKey& k : numberKeys())
        if (k.field == field)
            return k.range;
    return {0, 1e7};
}

QString CheatSettings::problem() const
{
    // A jump is a change of the settled weight; one within the stable range is no change at all.
    return jumpOn && jumpKg <= stableRangeKg ? StepOrderMessage : QString();
}

CheatSettings CheatSettings::read(const IniFile& ini)
{
    CheatSettings s;
    for (const NumberKey& k : numberKeys()) {
        // A threshold out of range would switch a detector off, or set it off at every load, unasked;
        // the default stands instead.
        const double value = ini.readNumber(Section, k.key, s.*k.field);
        if (value >= k.range.min && value <= k.range.max)
            s.*k.field = value;
    }
    for (const SwitchKey& k : switchKeys())
        s.*k.field = ini.readBool(Section, k.key, s.*k.field);
    const int count = ini.readInteger(Section, TareCountKey, s.tareCount);
    if (count >= TareCountRange.min && count <= TareCountRange.max)
        s.tareCount = count;
    return s;
}

void CheatSettings::write(IniFile& ini) const
{
    for (const NumberKey& k : numberKeys())
        ini.writeString(Section, k.key, QString::number(this->*k.field));
    for (const SwitchKey& k : switchKeys())
        ini.writeBool(Section, k.key, this->*k.field);
    ini.writeInteger(Section, TareCountKey, tareCount);
}
