#pragma once

#include "core/data/Dialect.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

/** One thing the verification found wrong, with the record it concerns (0: none). */
struct JournalFinding
{
    qlonglong record = 0;
    QString text;
};

struct JournalReport
{
    /** What the reader should know but is no fault: earlier history unknown, keys in use. */
    QStringList notes;
    QList<JournalFinding> findings;
    qlonglong entries = 0;
    qlonglong records = 0;
    bool clean() const { return findings.isEmpty(); }
    QString summary() const;
};

/**
 * The verification of the weighing journal: walks the chain from its first entry (numbers without
 * gaps, each entry linked to the one before, its hash recomputed, its signature checked with the public
 * key it names) and compares every record of `weight` with its newest journal state: a field changed
 * outside the program (with both values), a record deleted outside the program, a record without any
 * entry. Signatures are checked on every core of the machine. Throws DbError.
 */
namespace JournalCheck {

/** Times "yyyy-MM-dd HH:mm:ss"; empty: no bound. Findings outside the range are not reported. */
struct Range
{
    QString from;
    QString to;
    bool contains(const QString& time) const
    {
        return (from.isEmpty() || time >= from) && (to.isEmpty() || time <= to);
    }
};

JournalReport verify(const QSqlDatabase& db, const Dialect& dialect, const Range& range = {});

/**
 * For the records shown in a window: why each record whose row differs from its newest entry, or
 * whose newest entry does not hold, fails (record → reason). Records that pass are left out.
 */
QHash<qlonglong, QString> recordProblems(const QSqlDatabase& db, const Dialect& dialect,
                                         const QList<qlonglong>& records);

} // namespace JournalCheck
