#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class IniFile;

/**
 * How the lane runs its cycle: section [无人值守] of Option.ini, beside the devices' settings and the
 * prompts. Times are in seconds; a missing or unreadable value, and one not above zero, yields the default.
 */
struct LaneSettings
{
    inline static const QString Section = QStringLiteral("无人值守");

    /** 车道名称: the name the lane's events carry. */
    QString name = QStringLiteral("1号车道");
    /** 双重识别: a vehicle needs both its plate read and its card. */
    bool dualIdentification = false;
    /** 识别超时: how long the second identification may take. */
    double identifySeconds = 20;
    /** 上磅超时: from the entry barrier going up until the vehicle stands in position. */
    double positionSeconds = 60;
    /** 稳定时间: how long the weight must stay stable before it is weighed. */
    double settleSeconds = 5;
    /** 稳定超时: from reaching the position until the weight has settled. */
    double stableSeconds = 30;
    /** 下磅超时: from the exit barrier going up until the scale is clear. */
    double leaveSeconds = 60;
    /**
     * 拒绝后恢复: after a refusal, once the scale and the beams have stayed clear this long (the vehicle
     * has gone), the lane serves the next vehicle by itself; 0 waits for the operator. A lane without a
     * window has no operator, so it would otherwise stop at its first refusal.
     */
    double resumeSeconds = 10;
    /**
     * 最低置信度: a plate the camera reads with less confidence (0 to 1) is no identification; the vehicle
     * shows its card, or the operator lets it in. A value outside 0 to 1 yields the default.
     */
    double minConfidence = 0.8;

    /** One of the lane's times: its key in Option.ini and the member holding it. */
    struct Time
    {
        QString key;
        double LaneSettings::*field;
    };
    /** The lane's times in the order the set-up window shows them. */
    static const QList<Time>& times();

    static LaneSettings read(const QString& iniPath);
    /** Writes the name, the identification and the times to [无人值守]. */
    void write(IniFile& ini) const;
    /** Why these settings cannot run a lane, in the order the set-up window checks; empty when none. */
    QStringList problems() const;
};
