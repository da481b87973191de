/*
 * Reads the black box table 黑匣子数据 for loads whose 异常 is set, and writes their review. list() is
 * the one query behind the listings, and tallyByDay, tallyByPlate and notesOf build on what it
 * returns. load() and loadsOfRecord() decode the stored curves. markReviewed() and markRecord()
 * write the log and the journal inside Sql::inTransaction. flaggedRecords(), recordFields() and
 * flaggedRecordCondition() look at the flagged loads from the side of the weighing records in the
 * weight table.
 */
#include "core/curves/FlaggedLoads.h"

#include "core/curves/BlackBoxTable.h"
#include "core/curves/Detectors.h"
#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/Errors.h"
#include "core/data/RecordReader.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"

#include <QSqlRecord>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace FlaggedLoads {
namespace {

// This is appended after an AND, or inside a subquery's WHERE, by list, flaggedRecords and
// flaggedRecordCondition, so the same rows count as flagged everywhere.
const QString Flagged = u"异常 IS NOT NULL AND 异常 <> ''"_s;

// Columns 1 to 3 must be 异常, 异常说明 and 记录编号, in the order that load() and loadsOfRecord() select
// them; column 0, the curve, is passed already decoded.
StoredLoad storedFrom(const QSqlQuery& q, const WeightCurve& curve)
{
    return StoredLoad{curve, q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
}

} // namespace

QList<FlaggedLoad> list(DataModule& dm, const Filter& filter)
{
    // The record's plate beside the load; 记录编号 is text, so the key is compared as text.
    const QString plate =
        u"(SELECT w.车号 FROM weight w WHERE CAST(w.编号 AS %1) = 黑匣子数据.记录编号)"_s.arg(
            dm.dialect().typeWords(ColumnKind::Text));
    // The reading loop depends on this column order: the curve is at index 9 and the plate
    // subquery at index 10.
    QString sql = u"SELECT ID, 时间, 重量, 异常, 异常说明, 记录编号, 复核人, 复核时间, 复核说明, 曲线, %1 "
                  u"FROM 黑匣子数据"
                  " WHERE (时间 BETWEEN ? AND ?) AND "_s.arg(plate) +
                  Flagged;
    // Both bounds are bound as dialect text and BETWEEN includes them, so a load exactly at `to`
    // is listed.
    QVariantList values{Dialect::dateTimeText(filter.from), Dialect::dateTimeText(filter.to)};
    if (filter.unreviewedOnly)
        sql += u" AND (复核人 IS NULL OR 复核人 = '')"_s;
    if (!filter.detector.isEmpty()) {
        // The flags are a comma-separated list of fixed names; framed in commas, a name matches whole.
        sql += u" AND (',' || 异常 || ',') LIKE ?"_s;
        // For example, detector X binds "%,X,%", which matches the framed flags ",A,X," but not
        // ",AX,".
        values.append(u"%,"_s + filter.detector + u",%"_s);
    }
    // ID breaks ties between loads of the same time, so the order is the same on every call.
    sql += u" ORDER BY 时间 DESC, ID DESC"_s;
    QSqlQuery q = Sql::exec(dm.weightdatabase(), sql, values);
    QList<FlaggedLoad> loads;
    while (q.next()) {
        FlaggedLoad load;
        load.id = q.value(0).toLongLong();
        load.time = Dialect::toDateTime(q.value(1));
        load.weight = q.value(2).toDouble();
        load.flags = q.value(3).toString();
        load.details = q.value(4).toString();
        load.record = q.value(5).toString();
        load.reviewer = q.value(6).toString();
        load.reviewedAt = Dialect::toDateTime(q.value(7));
        load.reviewNote = q.value(8).toString();
        // The subquery yields NULL when the record is gone or there is none, which reads as an
        // empty plate.
        load.plate = q.value(10).toString();
        // savedWeight stays empty when the curve is missing or unreadable, or has no Saved mark;
        // when there are several Saved marks, the last one is used.
        if (const auto curve = CurveCodec::fromText(q.value(9).toString()))
            if (const auto saved = curve->mark(CurveMark::Kind::Saved))
                load.savedWeight = saved->kg;
        loads.append(load);
    }
    return loads;
}

namespace {

// Tallies keep the order in which keys are first seen, and `index` maps each key to its position.
// For example, keys d1, d2, d1 give two tallies, with d1 at 2 loads. Flags are split on commas,
// with empty parts dropped and names trimmed, so "A, B" adds one to A and one to B.
void count(QList<Tally>& tallies, QHash<QString, qsizetype>& index, const QString& key, const QString& flags)
{
    auto at = index.constFind(key);
    if (at == index.cend()) {
        at = index.insert(key, tallies.size());
        tallies.append({key, 0, {}});
    }
    Tally& tally = tallies[*at];
    ++tally.loads;
    for (const QString& name : flags.split(u',', Qt::SkipEmptyParts))
        ++tally.byDetector[name.trimmed()];
}

/** The plates of the records, by number; a record that is gone has none. */
QHash<QString, QString> platesOf(DataModule& dm, const QList<FlaggedLoad>& loads)
{
    QHash<QString, QString> plates;
    QStringList marks;
    QVariantList numbers;
    for (const FlaggedLoad& load : loads)
        if (const qlonglong n = load.record.toLongLong(); n > 0 && !plates.contains(load.record)) {
            plates.insert(load.record, QString());
            marks.append(u"?"_s);
            numbers.append(n);
        }
    // With no numbers, the query is skipped rather than sent with an empty IN ().
    if (numbers.isEmpty())
        return plates;
    QSqlQuery q =
        Sql::exec(dm.weightdatabase(),
                  u"SELECT 编号, 车号 FROM weight WHERE 编号 IN (%1)"_s.arg(marks.join(u',')), numbers);
    // Rows are keyed by the number's decimal text, which overwrites the empty placeholder for that
    // record.
    while (q.next())
        plates.insert(QString::number(q.value(0).toLongLong()), q.value(1).toString().trimmed());
    return plates;
}

} // namespace

QList<Tally> tallyByDay(DataModule& dm, const Filter& filter)
{
    QList<FlaggedLoad> loads = list(dm, filter);
    // list() is newest first. Reversing it makes count() meet the oldest day first, so days come
    // out oldest first.
    std::reverse(loads.begin(), loads.end());
    QList<Tally> tallies;
    QHash<QString, qsizetype> index;
    for (const FlaggedLoad& load : loads)
        count(tallies, index, load.time.date().toString(u"yyyy-MM-dd"_s), load.flags);
    return tallies;
}

QList<Tally> tallyByPlate(DataModule& dm, const Filter& filter)
{
    const QList<FlaggedLoad> loads = list(dm, filter);
    // Plates are fetched once per distinct record and trimmed. A load with no record, a gone
    // record or a blank plate is counted under NoPlate.
    const QHash<QString, QString> plates = platesOf(dm, loads);
    QList<Tally> tallies;
    QHash<QString, qsizetype> index;
    for (const FlaggedLoad& load : loads) {
        const QString plate = plates.value(load.record);
        count(tallies, index, plate.isEmpty() ? NoPlate : plate, load.flags);
    }
    // NoPlate sorts last, then more loads first, then plate text ascending. For example, A 3,
    // NoPlate 5, C 1, B 3 gives A, B, C, NoPlate.
    std::stable_sort(tallies.begin(), tallies.end(), [](const Tally& a, const Tally& b) {
        if ((a.key == NoPlate) != (b.key == NoPlate))
            return b.key == NoPlate;
        return a.loads != b.loads ? a.loads > b.loads : a.key < b.key;
    });
    return tallies;
}

std::optional<StoredLoad> load(DataModule& dm, qlonglong id)
{
    QSqlQuery q = Sql::exec(dm.weightdatabase(),
                            u"SELECT 曲线, 异常, 异常说明, 记录编号 FROM 黑匣子数据 WHERE ID = ?"_s, {id});
    if (!q.next())
        return std::nullopt;
    const auto curve = CurveCodec::fromText(q.value(0).toString());
    // There is no value both when the row is gone and when its curve is empty or does not decode.
    return curve ? std::optional(storedFrom(q, *curve)) : std::nullopt;
}

QList<StoredLoad> loadsOfRecord(DataModule& dm, qlonglong number)
{
    QSqlQuery q = Sql::exec(dm.weightdatabase(),
                            u"SELECT 曲线, 异常, 异常说明, 记录编号 FROM 黑匣子数据 WHERE 记录编号 = ?"
                            " ORDER BY 时间, ID"_s,
                            {QString::number(number)});
    QList<StoredLoad> loads;
    while (q.next())
        if (const auto curve = CurveCodec::fromText(q.value(0).toString()))
            loads.append(storedFrom(q, *curve));
    return loads;
}

void markReviewed(DataModule& dm, qlonglong id, const QString& reviewer, const QString& note,
                  const QDateTime& at)
{
    const QString text = note.trimmed();
    // An empty or blank note is rejected before any database work.
    if (text.isEmpty())
        throw DbError(EmptyNoteMessage);
    const QSqlDatabase db = dm.weightdatabase();
    Sql::inTransaction(db, [&] {
        QSqlQuery q =
            Sql::exec(db, u"SELECT 时间, 重量, 异常, 记录编号 FROM 黑匣子数据 WHERE ID = ?"_s, {id});
        if (!q.next())
            throw DbError(NotFoundMessage);
        // The weight is shown rounded to whole kilograms; for example, 1234.6 shows as 1235.
        const QString load =
            u"%1 %2 kg（%3）"_s.arg(Dialect::dateTimeText(Dialect::toDateTime(q.value(0))),
                                    QString::number(q.value(1).toDouble(), 'f', 0), q.value(2).toString());
        const QString record = q.value(3).toString();
        // This frees the select's cursor before the update on the same table and connection.
        q.finish();
        Sql::exec(db,
                  u"UPDATE 黑匣子数据 SET %1 = ?, %2 = ?, %3 = ? WHERE ID = ?"_s.arg(
                      BlackBoxTable::ReviewerColumn, BlackBoxTable::ReviewedAtColumn,
                      BlackBoxTable::ReviewNoteColumn),
                  {reviewer, Dialect::dateTimeText(at), text, id});
        const QString detail = load + u"："_s + text;
        // The log and journal writes run inside the same transaction callback as the update.
        dm.WriteLog(reviewer, ReviewAction, detail);
        // An entry naming a record must hold the record as it is, or the record's check would fail; a
        // load without a record (or whose record is gone) is noted on its own.
        const Journal& journal = dm.journal();
        if (const qlonglong number = record.toLongLong();
            number && !journal.recordContent(db, number).isEmpty()) {
            journal.recordChanged(db, ReviewAction, reviewer, number, detail);
        } else {
            JournalEntry entry;
            entry.event = ReviewAction;
            entry.operatorName = reviewer;
            entry.detail = detail;
            journal.append(db, entry);
        }
    });
}

void markRecord(DataModule& dm, qlonglong number, const QString& operatorName, const QList<Finding>& findings)
{
    if (findings.isEmpty())
        return;
    const QString detail =
        Detectors::labels(Detectors::flagText(findings)) + u"："_s + Detectors::detailText(findings);
    const QSqlDatabase db = dm.weightdatabase();
    Sql::inTransaction(
        db, [&] { dm.journal().recordChanged(db, Journal::Flagged, operatorName, number, detail); });
}

QHash<qlonglong, QString> flaggedRecords(DataModule& dm, const QList<qlonglong>& numbers)
{
    QHash<qlonglong, QString> found;
    if (numbers.isEmpty())
        return found;
    QStringList marks, texts;
    QVariantList values;
    for (const qlonglong n : numbers) {
        marks.append(u"?"_s);
        // The numbers are bound as decimal text to match the text 记录编号.
        values.append(QString::number(n));
    }
    QSqlQuery q = Sql::exec(
        dm.weightdatabase(),
        u"SELECT 记录编号, 异常说明 FROM 黑匣子数据 WHERE 记录编号 IN (%1) AND "_s.arg(marks.join(u',')) +
            Flagged + u" ORDER BY ID"_s,
        values);
    while (q.next()) {
        // Several flagged loads of one record are joined with "；" in ID order. A record with none
        // is absent from the hash.
        QString& details = found[q.value(0).toLongLong()];
        details += (details.isEmpty() ? QString() : u"；"_s) + q.value(1).toString();
    }
    return found;
}

QList<std::pair<QString, QString>> recordFields(DataModule& dm, qlonglong number)
{
    QList<std::pair<QString, QString>> fields;
    const std::optional<QSqlRecord> found = RecordReader::byNumber(dm.weightdatabase(), number);
    if (!found)
        return fields;
    const QSqlRecord& row = *found;
    for (int i = 0; i < row.count(); ++i) {
        const QVariant value = row.value(i);
        // Only QDateTime values get the dialect's time text; an invalid one, and every other type,
        // falls back to toString().
        const QDateTime time = value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
        fields.append({row.fieldName(i), time.isValid() ? Dialect::dateTimeText(time) : value.toString()});
    }
    return fields;
}

QString flaggedRecordCondition(const Dialect& dialect)
{
    // 记录编号 is text; comparing the key as text serves both engines (PostgreSQL compares no integer with
    // text) and the time range bounds the rows either way.
    return u"CAST(%1 AS %2) IN (SELECT 记录编号 FROM 黑匣子数据 WHERE "_s.arg(
               dialect.quote(u"编号"_s), dialect.typeWords(ColumnKind::Text)) +
           Flagged + u')';
}

QHash<int, QString> notesOf(DataModule& dm, const QList<GridLoad>& loads)
{
    // The key is the second-precision time text plus the weight to two decimals; for example,
    // 1234.5 gives "…1234.50".
    const auto keyOf = [](const QDateTime& time, double weight) {
        return Dialect::dateTimeText(time) + u' ' + QString::number(weight, 'f', 2);
    };
    QHash<int, QString> notes;
    const auto [first, last] = std::minmax_element(
        loads.cbegin(), loads.cend(), [](const GridLoad& a, const GridLoad& b) { return a.time < b.time; });
    // An empty list returns before any query.
    if (first == loads.cend())
        return notes;
    QHash<QString, QString> flagged;
    // This covers the whole time span of the grid, including reviewed loads and every detector.
    // When two flagged loads share a key, the later insert, the older load, wins.
    for (const FlaggedLoad& f : list(dm, {first->time, last->time, false, {}}))
        flagged.insert(keyOf(f.time, f.weight),
                       u"异常称重：%1（%2）"_s.arg(Detectors::labels(f.flags), f.details));
    for (int i = 0; i < loads.size(); ++i) {
        const auto note = flagged.constFind(keyOf(loads[i].time, loads[i].weight));
        if (note != flagged.cend())
            notes.insert(i, *note);
    }
    return notes;
}

} // namespace FlaggedLoads
