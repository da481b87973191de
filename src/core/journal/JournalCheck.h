#pragma once

#include "core/data/Dialect.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <atomic>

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
 * gaps, each entry linked to the one before, its hash recomputed, its signature checked with the key it
 * names, which must be trusted: JournalTrust), checks each entry of a record against the one before
 * (a print changes nothing, a reprint only its count, a completion keeps the first weighing, an edit
 * only the fields it names, a removal or restore the row as it was, an adoption only before anything
 * else), compares the newest entry with the head file, and compares every record of `weight` with its
 * newest journal state: a field changed outside the program (with both values), a record deleted
 * outside the program, a record without any entry. Signatures are checked on every core of the
 * machine. Reads only. Throws DbError.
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

/** What a verification trusts and looks at. */
struct Scope
{
    /** The program folder: its Journal.pub anchors the trust, its Journal.head the newest entry. */
    QString folder;
    /** A fingerprint given by the verifier; when set, trust starts there instead of Journal.pub. */
    QString key;
    Range range;
    /** Set from another thread to end the check early (the program is ending): verify() throws Stopped. */
    const std::atomic_bool* stop = nullptr;
};

/** What verify() throws when its scope's stop flag was set. */
struct Stopped
{
};

JournalReport verify(const QSqlDatabase& db, const Dialect& dialect, const Scope& scope);

/**
 * For the records shown in a window: why each record whose row differs from its newest entry, or
 * whose newest entry does not hold or is signed by a key the site does not trust, fails (record →
 * reason). Records that pass are left out.
 */
QHash<qlonglong, QString> recordProblems(const QSqlDatabase& db, const Dialect& dialect,
                                         const QString& folder, const QList<qlonglong>& records);

} // namespace JournalCheck
