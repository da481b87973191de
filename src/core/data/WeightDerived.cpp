#include "core/data/WeightDerived.h"

#include "core/data/Dialect.h"
#include "core/data/Errors.h"
#include "core/data/Pinyin.h"
#include "core/data/Sql.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

namespace WeightDerived {

namespace {

const QString Triggers[] = {u"weight_derived_insert"_s, u"weight_derived_delete"_s,
                            u"weight_derived_update"_s};
// Words whose codes one statement stores.
constexpr int CodesPerStatement = 300;

QString literal(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', u"''"_s) + u'\'';
}

QStringList textColumns(const QSqlDatabase& db, const Dialect& dialect)
{
    QStringList columns;
    for (const ColumnInfo& c : dialect.columns(db, u"weight"_s))
        if (c.kind == ColumnKind::Text)
            columns.append(c.name);
    return columns;
}

/** Statements that add (+1) or take away (-1) the record `row` ("NEW" or "OLD") from both tables. */
QStringList countRecord(const QStringList& columns, const Dialect& dialect, const QString& row, int sign)
{
    QStringList sql;
    for (const QString& column : columns) {
        const QString word = u"coalesce(%1.%2, '')"_s.arg(row, dialect.quote(column));
        const QString sameWord =
            u"字段 = %1 AND %2"_s.arg(literal(column), dialect.textEquals(u"词"_s, word));
        if (sign > 0)
            sql.append(u"INSERT INTO WordList (字段, 词, 次数) VALUES (%1, %2, 1) ON CONFLICT (字段, %3) "
                       "DO UPDATE SET 次数 = WordList.次数 + 1"_s.arg(literal(column), word,
                                                                      dialect.caselessIndexColumn(u"词"_s)));
        else
            sql << u"UPDATE WordList SET 次数 = 次数 - 1 WHERE "_s + sameWord
                << u"DELETE FROM WordList WHERE "_s + sameWord + u" AND 次数 <= 0"_s;
    }
    const QString block = u"%1.编号 / %2"_s.arg(row).arg(BlockSize);
    const QString cents = u"CAST(round(coalesce(%1.净重, 0) * 100) AS BIGINT)"_s.arg(row);
    if (sign > 0)
        sql.append(
            u"INSERT INTO WeightTotals (块, 车数, 净重分) VALUES (%1, 1, %2) ON CONFLICT (块) DO UPDATE "
            "SET 车数 = WeightTotals.车数 + 1, 净重分 = WeightTotals.净重分 + excluded.净重分"_s.arg(block,
                                                                                                     cents));
    else
        sql.append(u"UPDATE WeightTotals SET 车数 = 车数 - 1, 净重分 = 净重分 - %2 WHERE 块 = %1"_s.arg(
            block, cents));
    return sql;
}

/**
 * The same for all the records of the table `rows` ("new_rows" or "old_rows") at once: each word and
 * each block changes once, by the number of its records.
 */
QStringList countRecords(const QStringList& columns, const Dialect& dialect, const QString& rows, int sign)
{
    QStringList sql;
    for (const QString& column : columns) {
        const QString word = u"coalesce(%1, '')"_s.arg(dialect.quote(column));
        const QString key = dialect.caselessIndexColumn(word);
        if (sign > 0)
            sql.append(
                u"INSERT INTO WordList (字段, 词, 次数) SELECT %1, min(%2), count(*) FROM %3 GROUP BY %4 "
                "ON CONFLICT (字段, %5) DO UPDATE SET 次数 = WordList.次数 + excluded.次数"_s.arg(
                    literal(column), word, rows, key, dialect.caselessIndexColumn(u"词"_s)));
        else
            sql << u"UPDATE WordList SET 次数 = WordList.次数 - r.n FROM (SELECT %1 AS k, count(*) AS n FROM "
                   u"%2 "
                   "GROUP BY %1) AS r WHERE WordList.字段 = %3 AND %4 = r.k"_s.arg(
                       key, rows, literal(column), dialect.caselessIndexColumn(u"WordList.词"_s))
                << u"DELETE FROM WordList WHERE 字段 = %1 AND %2 IN (SELECT %3 FROM %4) AND 次数 <= 0"_s.arg(
                       literal(column), dialect.caselessIndexColumn(u"词"_s), key, rows);
    }
    const QString blocks =
        u"SELECT 编号 / %1 AS b, count(*) AS n, sum(CAST(round(coalesce(净重, 0) * 100) AS "
        "BIGINT)) AS c FROM %2 GROUP BY 编号 / %1"_s.arg(BlockSize)
            .arg(rows);
    if (sign > 0)
        sql.append(
            u"INSERT INTO WeightTotals (块, 车数, 净重分) SELECT b, n, c FROM (%1) AS r ON CONFLICT (块) "
            "DO UPDATE SET 车数 = WeightTotals.车数 + excluded.车数, "
            "净重分 = WeightTotals.净重分 + excluded.净重分"_s.arg(blocks));
    else
        sql.append(
            u"UPDATE WeightTotals SET 车数 = WeightTotals.车数 - r.n, 净重分 = WeightTotals.净重分 - r.c "
            "FROM (%1) AS r WHERE 块 = r.b"_s.arg(blocks));
    return sql;
}

void createTriggers(const QSqlDatabase& db, const Dialect& dialect, const QStringList& columns)
{
    QStringList watched = columns;
    watched << u"编号"_s << u"净重"_s;
    for (QString& c : watched)
        c = dialect.quote(c);
    const bool sets = dialect.triggersSeeRowSets();
    const QStringList removeOld = sets ? countRecords(columns, dialect, u"old_rows"_s, -1)
                                       : countRecord(columns, dialect, u"OLD"_s, -1);
    const QStringList addNew =
        sets ? countRecords(columns, dialect, u"new_rows"_s, 1) : countRecord(columns, dialect, u"NEW"_s, 1);
    using Event = Dialect::TriggerEvent;
    QStringList sql = dialect.createTriggerSql(Triggers[0], Event::Insert, u"weight"_s, watched, addNew);
    sql += dialect.createTriggerSql(Triggers[1], Event::Delete, u"weight"_s, watched, removeOld);
    sql += dialect.createTriggerSql(Triggers[2], Event::Update, u"weight"_s, watched, removeOld + addNew);
    for (const QString& statement : std::as_const(sql))
        Sql::exec(db, statement);
}

/** Stores the codes of words of `column`, a few hundred words a statement. */
void storeCodes(const QSqlDatabase& db, const Dialect& dialect, const QString& column,
                const QStringList& words, const QStringList& codes)
{
    // Found through the word index, whose words are without letter case (one row a word either way).
    const QString sameWord = dialect.textEquals(u"WordList.词"_s, u"v.column1"_s);
    for (qsizetype first = 0; first < words.size(); first += CodesPerStatement) {
        const qsizetype count = qMin<qsizetype>(CodesPerStatement, words.size() - first);
        QStringList rows(count, u"(?, ?)"_s);
        QVariantList values;
        for (qsizetype i = first; i < first + count; ++i)
            values << words[i] << codes[i];
        values << column;
        Sql::exec(
            db,
            u"UPDATE WordList SET 简码 = v.column2 FROM (VALUES %1) AS v WHERE WordList.字段 = ? AND %2"_s
                .arg(rows.join(u", "_s), sameWord),
            values);
    }
}

/** Makes and stores the codes of every word of a column that has none. */
void fillCodes(const QSqlDatabase& db, const Dialect& dialect, const QString& column)
{
    QSqlQuery q = Sql::exec(db, u"SELECT 词 FROM WordList WHERE 字段 = ? AND 简码 IS NULL"_s, {column});
    PinyinCoder coder;
    QStringList words;
    QStringList codes;
    while (q.next()) {
        words.append(q.value(0).toString());
        codes.append(coder.code(words.last()));
    }
    q.finish();
    storeCodes(db, dialect, column, words, codes);
}

void refill(const QSqlDatabase& db, const Dialect& dialect, const QStringList& columns)
{
    for (const QString& column : columns) {
        const QString word = u"coalesce(%1, '')"_s.arg(dialect.quote(column));
        Sql::exec(db, u"INSERT INTO WordList (字段, 词, 次数) SELECT %1, min(%2), count(*) FROM weight "
                      "GROUP BY %3"_s.arg(literal(column), word, dialect.caselessIndexColumn(word)));
        fillCodes(db, dialect, column);
    }
    Sql::exec(db, u"INSERT INTO WeightTotals (块, 车数, 净重分) SELECT 编号 / %1, count(*), "
                  "sum(CAST(round(coalesce(净重, 0) * 100) AS BIGINT)) FROM weight GROUP BY 编号 / %1"_s.arg(
                      BlockSize));
}

} // namespace

void dropTriggers(const QSqlDatabase& db, const Dialect& dialect)
{
    for (const QString& trigger : Triggers)
        Sql::exec(db, dialect.dropTriggerSql(trigger, u"weight"_s));
}

void rebuild(const QSqlDatabase& db, const Dialect& dialect)
{
    const QStringList columns = textColumns(db, dialect);
    if (columns.isEmpty() && !dialect.tableExists(db, u"weight"_s))
        return;
    dropTriggers(db, dialect);
    Sql::exec(db, u"DROP TABLE IF EXISTS WordList"_s);
    Sql::exec(db, u"DROP TABLE IF EXISTS WeightTotals"_s);
    Sql::exec(db, u"CREATE TABLE WordList (字段 TEXT NOT NULL, 词 TEXT NOT NULL, 次数 INTEGER NOT NULL, "
                  "简码 TEXT)"_s);
    Sql::exec(db, u"CREATE UNIQUE INDEX ix_wordlist_word ON WordList (字段, %1)"_s.arg(
                      dialect.caselessIndexColumn(u"词"_s)));
    Sql::exec(db, u"CREATE TABLE WeightTotals (块 INTEGER PRIMARY KEY, 车数 INTEGER NOT NULL, "
                  "净重分 BIGINT NOT NULL)"_s);
    refill(db, dialect, columns);
    createTriggers(db, dialect, columns);
}

std::optional<KeptWords> words(const QSqlDatabase& db, const Dialect& dialect, const QString& column)
{
    const QString wanted = column.trimmed();
    QString name;
    for (const ColumnInfo& c : dialect.columns(db, u"weight"_s))
        if (c.name.compare(wanted, Qt::CaseInsensitive) == 0 && c.kind == ColumnKind::Text)
            name = c.name;
    if (name.isEmpty() || !dialect.tableExists(db, u"WordList"_s))
        return std::nullopt;
    QSqlQuery q = Sql::exec(
        db, u"SELECT 词, 简码 FROM WordList WHERE 字段 = ? ORDER BY "_s + dialect.binaryOrder(u"词"_s),
        {name});
    KeptWords kept;
    QStringList uncoded;
    QStringList newCodes;
    std::optional<PinyinCoder> coder;
    while (q.next()) {
        kept.words.append(q.value(0).toString());
        const QVariant code = q.value(1);
        if (!code.isNull()) {
            kept.codes.append(code.toString());
            continue;
        }
        if (!coder)
            coder.emplace();
        kept.codes.append(coder->code(kept.words.last()));
        uncoded.append(kept.words.last());
        newCodes.append(kept.codes.last());
    }
    q.finish();
    try {
        storeCodes(db, dialect, name, uncoded, newCodes);
    } catch (const DbError&) {
        // Another station holding the database only delays storing them: the next reader makes them again.
    }
    return kept;
}

RecordTotals totalsFrom(const QSqlDatabase& db, const Dialect& dialect, qlonglong first)
{
    RecordTotals totals;
    const auto add = [&](QSqlQuery q, double scale) {
        if (q.next()) {
            totals.trucks += q.value(0).toInt();
            totals.net += q.value(1).toDouble() * scale;
        }
    };
    if (!dialect.tableExists(db, u"WeightTotals"_s)) {
        add(Sql::exec(db, u"SELECT count(*), sum(净重) FROM weight WHERE 编号 >= ?"_s, {first}), 1);
        return totals;
    }
    // The records of the first, partly counted block one by one; the whole blocks after it from their sums.
    const qlonglong firstWholeBlock = (first + BlockSize - 1) / BlockSize;
    add(Sql::exec(db, u"SELECT count(*), sum(净重) FROM weight WHERE 编号 >= ? AND 编号 < ?"_s,
                  {first, firstWholeBlock * BlockSize}),
        1);
    add(Sql::exec(db, u"SELECT sum(车数), sum(净重分) FROM WeightTotals WHERE 块 >= ?"_s, {firstWholeBlock}),
        0.01);
    return totals;
}

} // namespace WeightDerived
