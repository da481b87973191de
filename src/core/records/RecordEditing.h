#pragma once

#include <QStringList>
#include <QVariantList>
#include <functional>

class DataModule;
struct ColumnInfo;
class TableEditModel;
struct LoginState;
struct RecordStatement;

/**
 * What the query window changes in the weighing records, each change with its `LogTab` entry in the
 * name of whoever is on duty at that moment: a changed or deleted record's values as they were ("修改",
 * "删除"), and "删除集" for a deleted set. A deletion and its entry are written in one transaction, so
 * neither stands without the other.
 */
class RecordEditing final
{
public:
    /** Said when a record to delete was cleared meanwhile by another window or station. */
    /** The field of a change's journal detail that holds the reason. */
    static inline const QString ReasonField = QStringLiteral("修改原因");
    /** The field of an entry's detail that says how the record's dispatch order changed with it. */
    static inline const QString OrderField = QStringLiteral("派车单");

    static inline const QString AlreadyGone =
        QStringLiteral("该记录已经不存在（可能已被其他窗口或称重电脑删除）。");

    RecordEditing(DataModule& dm, const LoginState& login);

    /**
     * Logs "修改" with a record's values (in column order) as they were before it was written, and the
     * reason the operator gave for a changed weight, deduction or price (none: empty). Throws DbError.
     */
    void logChange(const QVariantList& before, const QString& reason = {}) const;
    /**
     * Journals a change just written in the caller's transaction: the record's row as it is now, and in
     * the entry's detail the reason and the values before (`before` in the order of `columns`). Throws
     * DbError; then the change must not stand.
     */
    void journalChange(const QVariant& key, const QStringList& columns, const QVariantList& before,
                       const QString& reason) const;
    /** Makes the model journal every record it writes back, with the reason `reason` gives at that time. */
    void journalWrites(TableEditModel& records, const std::function<QString()>& reason) const;
    /**
     * Deletes a row of the records model from the table and from the model, and logs "删除" with its
     * values and the reason given (the journal entry keeps it too). A record already gone from the
     * table leaves the model, is not logged and gives false. Throws DbError; then the record stays and
     * nothing is logged.
     */
    bool deleteRow(TableEditModel& records, int row, const QString& reason = {}) const;
    /**
     * Deletes every record that the query's condition selects and logs "删除集"; returns how many went.
     * A statement without a condition is refused (DbError). Throws DbError; then nothing is deleted or
     * logged.
     */
    int deleteSet(const RecordStatement& query) const;

    /**
     * Inserts a deleted record again with its number and values (`values` in the order of `columns`,
     * empty texts as NULL), logs "恢复记录" with them and journals it, in one transaction. Refuses
     * (DbError) when a record with that number exists; returns the number.
     */
    qlonglong restoreDeleted(const QList<ColumnInfo>& columns, const QStringList& values) const;

private:
    DataModule& m_dm;
    const LoginState& m_login;
};
