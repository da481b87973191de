#include "core/curves/CurveStore.h"

#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/Sql.h"

using namespace Qt::Literals::StringLiterals;

namespace CurveStore {

std::optional<StoredLoad> loadAt(DataModule& dm, const QVariant& time, double weight)
{
    const QDateTime at = Dialect::toDateTime(time);
    if (!at.isValid())
        return std::nullopt;
    // Rows of one second are told apart by their weight; the newest wins, as the viewer lists them.
    QSqlQuery q = Sql::exec(dm.weightdatabase(),
                            u"SELECT 曲线, 异常, 异常说明, 记录编号 FROM 黑匣子数据 WHERE 时间 = ?"
                            " AND 重量 BETWEEN ? AND ? ORDER BY ID DESC"_s,
                            {Dialect::dateTimeText(at), weight - 0.005, weight + 0.005});
    while (q.next()) {
        if (auto curve = CurveCodec::fromText(q.value(0).toString()))
            return StoredLoad{*curve, q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
    }
    return std::nullopt;
}

} // namespace CurveStore
