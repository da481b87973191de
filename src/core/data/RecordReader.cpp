#include "core/data/RecordReader.h"

#include "core/data/Dialect.h"
#include "core/data/Sql.h"

using namespace Qt::Literals::StringLiterals;

namespace RecordReader {

namespace {

std::optional<QSqlRecord> firstRow(QSqlQuery query)
{
    if (!query.next())
        return std::nullopt;
    return query.record();
}

} // namespace

std::optional<QSqlRecord> byNumber(const QSqlDatabase& db, const QString& recordNumber)
{
    bool isNumber = false;
    const qlonglong number = recordNumber.trimmed().toLongLong(&isNumber);
    if (!isNumber)
        return std::nullopt;
    return byNumber(db, number);
}

std::optional<QSqlRecord> byNumber(const QSqlDatabase& db, qlonglong number)
{
    return firstRow(Sql::exec(db, u"SELECT * FROM weight WHERE 编号 = ?"_s, {number}));
}

std::optional<QSqlRecord> newest(const QSqlDatabase& db, const Dialect& dialect)
{
    return firstRow(Sql::exec(db, dialect.limit(u"SELECT * FROM weight ORDER BY 编号 DESC"_s, 1)));
}

} // namespace RecordReader
