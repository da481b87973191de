#include "core/records/RecordEditing.h"

#include "core/audit/RecordSnapshot.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/Sql.h"
#include "core/data/TableEditModel.h"
#include "core/journal/Journal.h"
#include "core/orders/DispatchOrders.h"
#include "core/platform/AppContext.h"
#include "core/records/RecordQuery.h"

using namespace Qt::Literals::StringLiterals;

RecordEditing::RecordEditing(DataModule& dm, const LoginState& login) : m_dm(dm), m_login(login) {}

void RecordEditing::logChange(const QVariantList& before, const QString& reason) const
{
    if (reason.isEmpty())
        m_dm.WriteLog(m_login.CurrentOperator, u"修改"_s, RecordSnapshot::content(before));
    else
        m_dm.WriteLog(m_login.CurrentOperator, u"修改"_s, RecordSnapshot::content(before), reason);
}

void RecordEditing::journalChange(const QVariant& key, const QStringList& columns, const QVariantList& before,
                                  const QString& reason) const
{
    const QSqlDatabase db = m_dm.weightdatabase();
    const QList<ColumnInfo> stored = m_dm.dialect().columns(db, u"weight"_s);
    RecordFields detail{{ReasonField, reason}};
    for (qsizetype i = 0; i < columns.size() && i < before.size(); ++i) {
        ColumnKind kind = ColumnKind::Text;
        for (const ColumnInfo& c : stored)
            if (c.name.compare(columns[i], Qt::CaseInsensitive) == 0)
                kind = c.kind;
        detail.append({columns[i], JournalEncoding::canonicalValue(kind, before[i])});
    }
    // The order the record was weighed for follows its new net in the same transaction, and the entry
    // says how.
    if (const QString order = DispatchOrders::recordRevised(db, key.toLongLong()); !order.isEmpty())
        detail.append({OrderField, order});
    m_dm.journal().recordChanged(db, Journal::Edited, m_login.CurrentOperator, key.toLongLong(),
                                 JournalEncoding::encodeContent(detail));
}

void RecordEditing::journalWrites(TableEditModel& records, const std::function<QString()>& reason) const
{
    records.setWriteHook([this, &records, reason](const QVariant& key, const QVariantList& before) {
        journalChange(key, records.columnNames(), before, reason());
    });
}

namespace {

/**
 * An entry's detail: the reason given and the change of the record's dispatch order, each when there is
 * one; empty when there is neither.
 */
QString entryDetail(const QString& change, const QString& reason = {})
{
    RecordFields fields;
    if (!reason.isEmpty())
        fields.append({RecordEditing::ReasonField, reason});
    if (!change.isEmpty())
        fields.append({RecordEditing::OrderField, change});
    return fields.isEmpty() ? QString() : JournalEncoding::encodeContent(fields);
}

// Unwinds the transaction of a delete that found no record, taking its log entry back.
struct NothingDeleted
{
};

} // namespace

bool RecordEditing::deleteRow(TableEditModel& records, int row, const QString& reason) const
{
    const QString content = RecordSnapshot::content(records.rowValues(row));
    const qlonglong key = records.keyOf(row).toLongLong();
    const QSqlDatabase db = m_dm.weightdatabase();
    try {
        // The entry is written first: a refused entry leaves the record in the table and in the model.
        Sql::inTransaction(db, [&] {
            if (reason.isEmpty())
                m_dm.WriteLog(m_login.CurrentOperator, u"删除"_s, content);
            else
                m_dm.WriteLog(m_login.CurrentOperator, u"删除"_s, content, reason);
            const QString stored = m_dm.journal().recordContent(db, key);
            if (!records.deleteRow(row))
                throw NothingDeleted{};
            m_dm.journal().recordGone(db, Journal::Deleted, m_login.CurrentOperator, key, stored,
                                      entryDetail(DispatchOrders::recordRevised(db, key), reason));
        });
    } catch (const NothingDeleted&) {
        return false;
    }
    return true;
}

qlonglong RecordEditing::restoreDeleted(const QList<ColumnInfo>& columns, const QStringList& values) const
{
    const QSqlDatabase db = m_dm.weightdatabase();
    QStringList names;
    QVariantList bound;
    qlonglong number = 0;
    for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i) {
        const QString text = values[i].trimmed();
        if (columns[i].name == u"编号"_s)
            number = text.toLongLong();
        names.append(m_dm.dialect().quote(columns[i].name));
        bound.append(text.isEmpty() ? QVariant()
                                    : Dialect::toColumnValue(columns[i].kind, text, columns[i].name));
    }
    if (number <= 0)
        throw DbError(u"日志中没有这条记录的编号，不能恢复。"_s);
    Sql::inTransaction(db, [&] {
        if (Sql::scalar(db, u"SELECT count(*) FROM weight WHERE 编号 = ?"_s, {number}).toInt() > 0)
            throw DbError(u"编号为 %1 的记录仍然存在，不能恢复。"_s.arg(number));
        Sql::exec(db,
                  u"INSERT INTO weight (%1) VALUES (%2)"_s.arg(
                      names.join(u", "_s), QStringList(names.size(), u"?"_s).join(u", "_s)),
                  bound);
        m_dm.WriteLog(m_login.CurrentOperator, Journal::RecordRestored, RecordSnapshot::content(bound));
        m_dm.journal().recordChanged(db, Journal::RecordRestored, m_login.CurrentOperator, number,
                                     entryDetail(DispatchOrders::recordRevised(db, number)));
    });
    return number;
}

int RecordEditing::deleteSet(const RecordStatement& query) const
{
    int deleted = 0;
    Sql::inTransaction(m_dm.weightdatabase(), [&] {
        if (query.hasCondition())
            m_dm.journal().recordsGone(m_dm.weightdatabase(), Journal::Deleted, m_login.CurrentOperator,
                                       query.where, query.values, u"删除集"_s);
        deleted = RecordQuery::deleteMatching(m_dm.weightdatabase(), query);
        m_dm.WriteLog(m_login.CurrentOperator, u"删除集"_s, QString());
    });
    return deleted;
}
