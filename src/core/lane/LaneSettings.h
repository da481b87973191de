#pragma once

#include <QString>

/**
 * How the lane runs its cycle: section [无人值守] of Option.ini. Times are in seconds; a missing or
 * unreadable value, and one not above zero, yields the default.
 */
struct LaneSettings
{
    inline static const QString Section = QStringLiteral("无人值守");

    /** 车道名称: the name the lane's events carry. */
    QString name = QStringLiteral("1号车道");
    /** 双重识别: a vehicle needs both its plate read and its card. */
    bool dualIdentification = false;
    /** 入口相机: the camera whose plates start a cycle. */
    QString entryCamera = QStringLiteral("entry");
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

    /** 空闲提示, 上磅提示, 完成提示: what the LED board shows and the voice says. */
    QString idleText = QStringLiteral("欢迎光临");
    QString enterText = QStringLiteral("请上磅");
    QString doneText = QStringLiteral("称重完成，请下磅");
    /** 上磅语音, 完成语音, 拒绝语音: a site's own .wav for the state; empty: the text is spoken. */
    QString enterSound;
    QString doneSound;
    QString refusedSound;

    static LaneSettings read(const QString& iniPath);
};
