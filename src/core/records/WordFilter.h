#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Dialect;
class QSqlDatabase;

/**
 * The word list of the word picker: the distinct values of one field with their pinyin codes
 * (PinyinCoder), and the filter by typed pinyin initials.
 */
class WordFilter final
{
public:
    WordFilter() = default;
    explicit WordFilter(const QStringList& words);
    /** Words with their pinyin codes made already. */
    WordFilter(const QStringList& words, const QStringList& codes);

    /**
     * The distinct values of `field` in `table` (as distinctValues) with their codes: the kept word list
     * of `weight` where there is one. Throws DbError as distinctValues.
     */
    static WordFilter ofField(const QSqlDatabase& db, const Dialect& dialect, const QString& field,
                              const QString& table);

    /** The initials as the pinyin box shows them: upper case. */
    static QString normalizedInitials(const QString& typed);

    /**
     * Words whose code begins with the upper-cased initials, in list order; every word for empty
     * initials. Words are returned exactly as stored, surrounding blanks included.
     */
    QStringList matching(const QString& typed) const;

    const QStringList& words() const { return m_words; }

    /**
     * The distinct values of `field` in `table`, as text (null as empty text), sorted by the database.
     * The table name may carry blanks and any letter case; table and field are checked against the
     * database's real tables and columns before they enter the statement, so an unknown name throws
     * DbError naming it and runs nothing. Other failures throw DbError with the database's text.
     */
    static QStringList distinctValues(const QSqlDatabase& db, const Dialect& dialect, const QString& field,
                                      const QString& table);

private:
    QStringList m_words;
    QStringList m_codes;
};
