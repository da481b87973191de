#include "core/lane/LaneSettings.h"

#include "core/data/IniFile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

double seconds(const IniFile& ini, const QString& key, double def)
{
    const double value = ini.readNumber(LaneSettings::Section, key, def);
    return value > 0 ? value : def;
}

QString text(const IniFile& ini, const QString& key, const QString& def)
{
    const QString value = ini.readString(LaneSettings::Section, key, def).trimmed();
    return value.isEmpty() ? def : value;
}

} // namespace

LaneSettings LaneSettings::read(const QString& iniPath)
{
    const IniFile ini(iniPath);
    LaneSettings s;
    s.name = text(ini, u"车道名称"_s, s.name);
    s.dualIdentification = ini.readBool(Section, u"双重识别"_s, s.dualIdentification);
    s.identifySeconds = seconds(ini, u"识别超时"_s, s.identifySeconds);
    s.positionSeconds = seconds(ini, u"上磅超时"_s, s.positionSeconds);
    s.settleSeconds = seconds(ini, u"稳定时间"_s, s.settleSeconds);
    s.stableSeconds = seconds(ini, u"稳定超时"_s, s.stableSeconds);
    s.leaveSeconds = seconds(ini, u"下磅超时"_s, s.leaveSeconds);
    const double resume = ini.readNumber(Section, u"拒绝后恢复"_s, s.resumeSeconds);
    s.resumeSeconds = resume >= 0 ? resume : s.resumeSeconds;
    return s;
}
