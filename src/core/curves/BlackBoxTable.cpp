#include "core/curves/BlackBoxTable.h"

using namespace Qt::Literals::StringLiterals;

namespace BlackBoxTable {

TableDef table()
{
    const auto text = [](const QString& name, int length = 0) {
        return ColumnDef{name, ColumnKind::Text, length, {}, false};
    };
    return {Name,
            Store::Weighing,
            {{u"ID"_s, ColumnKind::AutoNumber, 0, {}, false},
             {u"重量"_s, ColumnKind::Number, 0, u"0"_s, false},
             {u"时间"_s, ColumnKind::DateTime, 0, {}, true},
             text(u"操作人"_s, 50),
             text(CurveColumn),
             text(FlagsColumn),
             text(FlagDetailsColumn),
             text(LoadRecordColumn),
             text(ReviewerColumn, 50),
             {ReviewedAtColumn, ColumnKind::DateTime, 0, {}, false},
             text(ReviewNoteColumn)}};
}

QStringList indexSql()
{
    return {u"CREATE INDEX IF NOT EXISTS ix_blackbox_time ON 黑匣子数据 (时间)"_s, LoadRecordIndexSql};
}

} // namespace BlackBoxTable
