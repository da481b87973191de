#include "core/audit/StaleTares.h"

#include "core/audit/RecordSnapshot.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/PendingRecord.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"

using namespace Qt::Literals::StringLiterals;

namespace StaleTares {

QSqlQuery query(DataModule& dm, const QDateTime& now, int hours)
{
    const QString cutOff = Dialect::dateTimeText(now.addSecs(-qint64(hours) * 3600));
    return Sql::exec(dm.weightdatabase(),
                     u"SELECT * FROM weight WHERE (%1) AND (皮重时间 < ?) ORDER BY 编号 DESC"_s.arg(
                         PendingRecord::Condition),
                     {cutOff});
}

QString countMessage(int count, int hours)
{
    return u"有%1条皮重数据在超过%2小时以上没有使用！建议核实后删除"_s.arg(count).arg(hours);
}

bool canDelete(double gross)
{
    return gross < 0.01;
}

void deleteRecord(DataModule& dm, const QSqlRecord& record, const QString& operatorName)
{
    const QVariant number = record.value(u"编号"_s);
    Sql::inTransaction(dm.weightdatabase(), [&] {
        dm.WriteLog(operatorName, u"删除"_s, RecordSnapshot::content(record));
        dm.journal().recordsGone(dm.weightdatabase(), Journal::Deleted, operatorName, u"编号 = ?"_s, {number},
                                 u"超时的皮重记录"_s);
        QSqlQuery deleted = Sql::exec(dm.weightdatabase(), u"DELETE FROM weight WHERE 编号 = ?"_s, {number});
        if (deleted.numRowsAffected() == 0)
            throw DbError(u"没有找到编号为 %1 的称重记录，它可能已被删除"_s.arg(number.toString()));
    });
}

} // namespace StaleTares
