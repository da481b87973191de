/*
 * Reads and writes the lane's settings in the [无人值守] section of the INI file, falling back on the
 * struct's defaults for anything missing or out of range. times() pairs each time key with a
 * member pointer, so read() and write() walk the same six entries in the same order without naming
 * each field.
 */
#include "core/lane/LaneSettings.h"

#include "core/data/IniFile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A time of zero or below becomes the default; for example, 上磅超时 = 0 reads as 60.
double seconds(const IniFile& ini, const QString& key, double def)
{
    const double value = ini.readNumber(LaneSettings::Section, key, def);
    return value > 0 ? value : def;
}

QString text(const IniFile& ini, const QString& key, const QString& def)
{
    // Trimmed, so a blank or whitespace-only name keeps the default instead of becoming empty.
    const QString value = ini.readString(LaneSettings::Section, key, def).trimmed();
    return value.isEmpty() ? def : value;
}

} // namespace

const QList<LaneSettings::Time>& LaneSettings::times()
{
    static const QList<Time> all{
        {u"识别超时"_s, &LaneSettings::identifySeconds}, {u"上磅超时"_s, &LaneSettings::positionSeconds},
        {u"稳定时间"_s, &LaneSettings::settleSeconds},   {u"稳定超时"_s, &LaneSettings::stableSeconds},
        {u"下磅超时"_s, &LaneSettings::leaveSeconds},    {u"拒绝后恢复"_s, &LaneSettings::resumeSeconds}};
    return all;
}

LaneSettings LaneSettings::read(const QString& iniPath)
{
    const IniFile ini(iniPath);
    LaneSettings s;
    s.name = text(ini, u"车道名称"_s, s.name);
    s.dualIdentification = ini.readBool(Section, u"双重识别"_s, s.dualIdentification);
    for (const Time& t : times()) {
        // 0 for 拒绝后恢复 means waiting for the operator; every other time must be above zero.
        if (t.field == &LaneSettings::resumeSeconds) {
            const double resume = ini.readNumber(Section, t.key, s.resumeSeconds);
            // Unlike the other times, 0 is kept here, and only a negative value falls back to the
            // default.
            s.resumeSeconds = resume >= 0 ? resume : s.resumeSeconds;
        } else {
            s.*t.field = seconds(ini, t.key, s.*t.field);
        }
    }
    const double confidence = ini.readNumber(Section, u"最低置信度"_s, s.minConfidence);
    // Both bounds are inclusive: 0 accepts every reading, and 1.5 falls back to the default 0.8.
    s.minConfidence = confidence >= 0 && confidence <= 1 ? confidence : s.minConfidence;
    return s;
}

void LaneSettings::write(IniFile& ini) const
{
    ini.writeString(Section, u"车道名称"_s, name);
    ini.writeBool(Section, u"双重识别"_s, dualIdentification);
    for (const Time& t : times())
        ini.writeString(Section, t.key, QString::number(this->*t.field));
    ini.writeString(Section, u"最低置信度"_s, QString::number(minConfidence));
}

QStringList LaneSettings::problems() const
{
    // Only the name is checked; times and confidence were already forced into range by read().
    if (name.trimmed().isEmpty())
        return {u"车道名称不能为空"_s};
    return {};
}
