#pragma once

#include <QSqlQuery>
#include <QString>
#include <functional>

class QSqlDatabase;

namespace PagedRead {

/**
 * Reads `select` ("%1" stands for the key condition) page by page in the order of `key`, handing each row
 * to `row`. Every page is a short statement of its own: a pass over millions of rows never holds the
 * database's read lock for long, so a station writes in between, and memory stays that of one page.
 */
void readInPages(const QSqlDatabase& db, const QString& select, const QString& key,
                 const std::function<void(const QSqlQuery&)>& row);

} // namespace PagedRead
