#include "core/weighing/BlackBox.h"

#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/platform/AppError.h"

using namespace Qt::Literals::StringLiterals;

BlackBox::Step BlackBox::step(double weight, const QString& operatorName, const QDateTime& now)
{
    if (weight > m_lowerLimit) {
        m_peak = qMax(m_peak, weight);
        return {};
    }
    Step result;
    if (m_peak > 0) {
        result.left = std::exchange(m_peak, 0.0);
        m_unwritten.append({*result.left, operatorName, now});
    } else if (m_unwritten.isEmpty() || m_lastTry.msecsTo(now) < RetryMs) {
        return result;
    }
    try {
        writeUnwritten(now);
    } catch (const AppError& e) {
        result.failure = e.text();
    }
    return result;
}

void BlackBox::writeUnwritten(const QDateTime& now)
{
    m_lastTry = now;
    while (!m_unwritten.isEmpty()) {
        const Load& load = m_unwritten.first();
        // A load written as it leaves gets the database's time; a late one the time it left.
        const QString weight = QString::number(load.peak, 'f', 2);
        Sql::inTransaction(m_dm.weightdatabase(), [&] {
            if (load.leftAt == now)
                RecordBlackBox(m_dm, load.peak, load.operatorName);
            else
                m_dm.InsertRow(u"黑匣子数据"_s, u"重量,操作人,时间"_s,
                               {weight, load.operatorName, Dialect::dateTimeText(load.leftAt)});
            JournalEntry entry;
            entry.event = Journal::BlackBoxLoad;
            entry.operatorName = load.operatorName;
            entry.gross = weight;
            entry.detail = u"离开时间 %1"_s.arg(Dialect::dateTimeText(load.leftAt));
            m_dm.journal().append(m_dm.weightdatabase(), entry);
        });
        m_unwritten.removeFirst();
    }
}

void BlackBox::RecordBlackBox(DataModule& dm, double peak, const QString& operatorName)
{
    dm.InsertRow(u"黑匣子数据"_s, u"重量,操作人"_s, {QString::number(peak, 'f', 2), operatorName});
}
