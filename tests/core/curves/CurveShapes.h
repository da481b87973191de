#pragma once

#include "core/curves/WeightCurve.h"

#include <QStringList>

/**
 * Synthetic curves at ten readings a second, in 20 kg divisions, from a line of steps separated by ";":
 *   on KG S      a truck drives on (or off) to KG over S seconds, in motion, the weight shaking
 *   hold KG S    KG for S seconds at rest
 *   creep KG S   the weight creeps to KG over S seconds in 20 kg divisions, no motion reported
 *   swing KG S   the platform swings ±KG around the weight for S seconds, in motion
 *   wind KG S    the weight wavers ±KG for S seconds, the indicator sees no motion
 *   off KG       somebody of KG steps off (negative: on) in one second of motion
 *   F1 KG, F2 KG the weight KG taken or saved now
 */
inline WeightCurve curveOf(const QString& shape, bool motionReported = true)
{
    WeightCurve curve;
    curve.start = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
    curve.motionReported = motionReported;
    qint32 ms = 0;
    double kg = 0;
    const auto add = [&](double weight, bool motion) {
        curve.readings.append({ms, qint32(std::lround(weight / 20) * 20), motion && motionReported});
        ms += 100;
    };
    for (const QString& step : shape.split(u';', Qt::SkipEmptyParts)) {
        const QStringList w = step.simplified().split(u' ');
        const QString verb = w[0];
        const double value = w.value(1).toDouble();
        const int n = int(std::lround(w.value(2).toDouble() * 10));
        if (verb == u"on") {
            const double from = kg;
            for (int i = 1; i <= n; ++i)
                add(from + (value - from) * i / n + (i % 2 ? 60 : -60) * (i < n), i < n);
            kg = value;
        } else if (verb == u"hold") {
            kg = value;
            for (int i = 0; i < n; ++i)
                add(kg, false);
        } else if (verb == u"creep") {
            const double from = kg;
            for (int i = 1; i <= n; ++i)
                add(std::round((from + (value - from) * i / n) / 20) * 20, false);
            kg = value;
        } else if (verb == u"swing") {
            for (int i = 0; i < n; ++i)
                add(kg + (i % 2 ? value : -value), true);
        } else if (verb == u"wind") {
            static constexpr int Wave[] = {0, 0, 1, 1, 0, 0, -1, -1};
            for (int i = 0; i < n; ++i)
                add(kg + value * Wave[i % 8], false);
        } else if (verb == u"off") {
            for (int i = 0; i < 10; ++i)
                add(kg - value / 2 + (i % 2 ? 30 : -30), true);
            kg -= value;
        } else if (verb == u"F1" || verb == u"F2") {
            curve.marks.append(
                {verb == u"F1" ? CurveMark::Kind::Taken : CurveMark::Kind::Saved, ms, qint32(value)});
        } else {
            qFatal("unknown shape step %s", qPrintable(step));
        }
    }
    return curve;
}
