#pragma once

#include "CurveShapes.h"
#include "QueryFixture.h"
#include "core/data/Dialect.h"

/**
 * The query fixture's records with black box loads beside them: record 1 weighed over a remote-control
 * jump, record 2 with a tare far off its history, record 4 honest, and a load without a record that
 * never settled and lost weight on the way.
 */
namespace FlaggedFixture {

using namespace Qt::Literals::StringLiterals;

struct Load
{
    QString time;
    QString shape;
    QString flags;
    QString details;
    QString record;
};

inline const QList<Load>& loads()
{
    static const QList<Load> all{
        {u"2026-12-05 10:00:00"_s,
         u"on 30000 20; hold 30000 5; hold 30400 4; F1 30400; F2 30400; on 1500 15"_s, u"jump"_s,
         u"6.0 秒处重量在 0.1 秒内无晃动跳变 +400 kg（30000 → 30400 kg）"_s, u"1"_s},
        {u"2026-12-10 10:00:00"_s, u"on 32000 20; hold 32000 10; F2 32000; on 1500 15"_s, u"tare"_s,
         u"皮重 12000 kg，近 5 次皮重中位数 14000 kg，相差 14.3%"_s, u"2"_s},
        {u"2026-12-20 10:00:00"_s, u"on 2000 20; hold 2000 10; on 500 15"_s, QString(), QString(), u"4"_s},
        {u"2026-12-15 12:00:00"_s, u"on 20000 20; swing 300 30; on 1500 15"_s, u"unstable,offplateau"_s,
         u"重量在 65.0 秒内始终未稳定 3.0 秒"_s, QString()},
    };
    return all;
}

inline void store(TestFolder& t)
{
    QueryFixture::store(t);
    for (const Load& l : loads()) {
        WeightCurve curve = curveOf(l.shape);
        curve.start = QDateTime::fromString(l.time, u"yyyy-MM-dd HH:mm:ss"_s).addSecs(-60);
        Sql::exec(t.dm().weightdatabase(),
                  u"INSERT INTO 黑匣子数据 (重量, 时间, 操作人, 曲线, 异常, 异常说明, 记录编号)"
                  " VALUES (?, ?, 'admin', ?, ?, ?, ?)"_s,
                  {curve.peakKg(), l.time, CurveCodec::toText(curve), l.flags, l.details, l.record});
    }
}

} // namespace FlaggedFixture
