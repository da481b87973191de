#pragma once

#include <QSqlRecord>
#include <QString>
#include <optional>

class Dialect;
class QSqlDatabase;

/** Reads single weighing records, whole, for the tickets and the ticket designer. */
namespace RecordReader {

/**
 * The row of `weight` with that record number (blanks around it ignored); none when there is no such
 * record or the text is not a whole number. Throws DbError.
 */
std::optional<QSqlRecord> byNumber(const QSqlDatabase& db, const QString& recordNumber);
/** The row of `weight` with that record number; none when there is no such record. Throws DbError. */
std::optional<QSqlRecord> byNumber(const QSqlDatabase& db, qlonglong number);

/** The newest record (the highest number); none for an empty table. Throws DbError. */
std::optional<QSqlRecord> newest(const QSqlDatabase& db, const Dialect& dialect);

} // namespace RecordReader
