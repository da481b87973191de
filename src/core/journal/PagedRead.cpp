/*
 * Reads a large query in pages ordered by key, each page a separate statement that resumes after
 * the last key seen.
 */
#include "core/journal/PagedRead.h"

#include "core/data/Sql.h"

#include <QSqlRecord>
#include <QVariant>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace PagedRead {

void readInPages(const QSqlDatabase& db, const QString& select, const QString& key,
                 const std::function<void(const QSqlQuery&)>& row)
{
    constexpr int PageRows = 5000;
    // This stays unset until a row has been read, so the first page carries no key condition.
    std::optional<QVariant> after;
    for (;;) {
        QSqlQuery page(db);
        page.setForwardOnly(Sql::mayReadForwardOnly(db));
        Sql::execOn(page,
                    select.arg(after ? u"WHERE %1 > ?"_s.arg(key) : QString()) +
                        u" ORDER BY %1 LIMIT %2"_s.arg(key).arg(PageRows),
                    after ? QVariantList{*after} : QVariantList{});
        const int keyField = page.record().indexOf(key);
        int rows = 0;
        while (page.next()) {
            ++rows;
            after = page.value(keyField);
            row(page);
        }
        // Reading ends on the first short page: 12000 rows come as 5000, 5000 and 2000, while
        // exactly 10000 rows cost a third, empty page.
        if (rows < PageRows)
            return;
    }
}

} // namespace PagedRead
