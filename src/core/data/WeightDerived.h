#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class Dialect;
class QSqlDatabase;

/** The shift totals from a record number on. */
struct RecordTotals
{
    int trucks = 0;
    double net = 0;
};

/** The kept words of a column in word order, each with its pinyin code (PinyinCoder). */
struct KeptWords
{
    QStringList words;
    QStringList codes;
};

/**
 * What the station and the word picker read on every open, save and double click, kept beside `weight`
 * so that reading it costs no scan of the records: the distinct words of every text column (one entry
 * per word whatever its letter case, with the number of records holding it and its pinyin code) in
 * `WordList`, and the count and net weight of every block of BlockSize record numbers in
 * `WeightTotals`. Triggers on `weight` keep both right through every insert, change and delete,
 * whoever makes it. A word the triggers add has no pinyin code yet (the database cannot make one): the
 * first reader of the list makes it and stores it.
 */
namespace WeightDerived {

constexpr int BlockSize = 4096;

/**
 * Makes the two tables and the triggers anew for the current columns of `weight` and fills the tables
 * from the records; run after `weight` is made or remade (its triggers go with the old table). Throws
 * DbError. Does nothing while there is no `weight`.
 */
void rebuild(const QSqlDatabase& db, const Dialect& dialect);

/** Removes the triggers, for a bulk load that rebuild() follows. */
void dropTriggers(const QSqlDatabase& db, const Dialect& dialect);

/**
 * The words of a text column of `weight` (named in any letter case) in code-point order, with their
 * codes; nullopt when the column is not a text column of `weight` or no word list is kept.
 */
std::optional<KeptWords> words(const QSqlDatabase& db, const Dialect& dialect, const QString& column);

/** Count and sum of 净重 of the records numbered `first` or higher. */
RecordTotals totalsFrom(const QSqlDatabase& db, const Dialect& dialect, qlonglong first);

} // namespace WeightDerived
