/*
 * Records each load's peak weight once the scale falls back to its lower limit. Loads whose row
 * cannot be written wait in a queue, in order, and are retried on later steps once RetryMs has
 * passed.
 */
#include "BlackBox.h"

#include "data/DataModule.h"
#include "data/Dialect.h"
#include "platform/AppError.h"

using namespace Qt::Literals::StringLiterals;

BlackBox::Step BlackBox::step(double weight, const QString& operatorName, const QDateTime& now)
{
    if (weight > m_lowerLimit) {
        m_peak = qMax(m_peak, weight);
        return {};
    }
    Step result;
    if (m_peak > 0) {
        result.left = m_peak;
        m_peak = 0;
        // A load is written at once only when nothing waits before it, so the rows keep the order
        // in which the loads left.
        if (m_unwritten.isEmpty()) {
            try {
                RecordBlackBox(m_dm, *result.left, operatorName);
                return result;
            } catch (const AppError& e) {
                m_unwritten.append({*result.left, operatorName, now});
                m_lastTry = now;
                result.failure = e.text();
                return result;
            }
        }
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
        // A late row carries the time its load left, not the time the database came back.
        m_dm.InsertRow(
            u"黑匣子数据"_s, u"重量,操作人,时间"_s,
            {QString::number(load.peak, 'f', 2), load.operatorName, Dialect::dateTimeText(load.leftAt)});
        // The load is dropped from the queue only after its insert succeeds, so a throw leaves it
        // and every load behind it queued.
        m_unwritten.removeFirst();
    }
}

void BlackBox::RecordBlackBox(DataModule& dm, double peak, const QString& operatorName)
{
    dm.InsertRow(u"黑匣子数据"_s, u"重量,操作人"_s, {QString::number(peak, 'f', 2), operatorName});
}
