#pragma once

#include <QString>
#include <QVariant>

/**
 * The one rule for a pending record, one waiting for its second weighing: its gross weight is below 1
 * (a completed record has a gross weight of at least 1 in any unit). Saves, completions, the pending
 * search, the stale tares and the query window's colour all use it.
 */
namespace PendingRecord {

/** The rule as a condition on the weighing table's columns, for a WHERE clause. */
inline const QString Condition = QStringLiteral("毛重 < 1");

/** The rule on a gross weight read from a record; a missing value counts as 0. */
inline bool isPending(const QVariant& gross)
{
    return gross.toDouble() < 1;
}

} // namespace PendingRecord
