#include "core/records/RecordEditing.h"

#include "core/audit/RecordSnapshot.h"
#include "core/data/DataModule.h"
#include "core/data/Sql.h"
#include "core/data/TableEditModel.h"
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

namespace {

// Unwinds the transaction of a delete that found no record, taking its log entry back.
struct NothingDeleted
{};

} // namespace

bool RecordEditing::deleteRow(TableEditModel& records, int row) const
{
    const QString content = RecordSnapshot::content(records.rowValues(row));
    try {
        // The entry is written first: a refused entry leaves the record in the table and in the model.
        Sql::inTransaction(m_dm.weightdatabase(), [&] {
            m_dm.WriteLog(m_login.CurrentOperator, u"删除"_s, content);
            if (!records.deleteRow(row))
                throw NothingDeleted{};
        });
    } catch (const NothingDeleted&) {
        return false;
    }
    return true;
}

int RecordEditing::deleteSet(const RecordStatement& query) const
{
    int deleted = 0;
    Sql::inTransaction(m_dm.weightdatabase(), [&] {
        deleted = RecordQuery::deleteMatching(m_dm.weightdatabase(), query);
        m_dm.WriteLog(m_login.CurrentOperator, u"删除集"_s, QString());
    });
    return deleted;
}
