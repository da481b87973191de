/*
 * Turns a stream of displayed weights into black-box rows. step tracks the peak and the span of
 * readings above the lower limit. When the weight drops back, step either discards the excursion
 * as too short or queues a Load. writeUnwritten then drains the queue oldest first, each row with
 * its journal entry in one transaction, and stops at the first failure so that the order is kept.
 */
#include "core/weighing/BlackBox.h"

#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/platform/AppError.h"

using namespace Qt::Literals::StringLiterals;

BlackBox::Step BlackBox::step(double weight, const QString& operatorName, const QDateTime& now,
                              const std::function<Notes()>& notesOf)
{
    // The comparison is strict, so a weight equal to the limit counts as an empty scale. With
    // limit 100, readings 150, 420 and 380 leave a peak of 420 and three readings counted.
    if (weight > m_lowerLimit) {
        m_peak = qMax(m_peak, weight);
        if (m_readingsAbove++ == 0)
            m_firstAbove = now;
        m_lastAbove = now;
        return {};
    }
    Step result;
    if (m_peak > 0) {
        const double peak = std::exchange(m_peak, 0.0);
        // Both conditions must hold: five readings within 1.5 s, or four over 3 s, are too short.
        // The counter and peak reset either way.
        const bool load = std::exchange(m_readingsAbove, 0) >= MinLoadReadings &&
                          m_firstAbove.msecsTo(m_lastAbove) >= MinLoadMs;
        if (!load) {
            result.tooShort = true;
            return result;
        }
        result.left = peak;
        m_unwritten.append({peak, operatorName, now, notesOf ? notesOf() : Notes{}});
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
    // Set before writing, so a failed attempt also delays the next retry by RetryMs.
    m_lastTry = now;
    while (!m_unwritten.isEmpty()) {
        const Load& load = m_unwritten.first();
        QString columns = u"重量,操作人"_s;
        QStringList values{QString::number(load.peak, 'f', 2), load.operatorName};
        // A load written as it leaves gets the database's time; a late one the time it left.
        if (load.leftAt != now) {
            columns += u",时间"_s;
            values.append(Dialect::dateTimeText(load.leftAt));
        }
        if (!load.notes.curve.isEmpty()) {
            columns += u",曲线,异常,异常说明,记录编号"_s;
            values += {load.notes.curve, load.notes.flags, load.notes.details, load.notes.record};
        }
        // The row and its journal entry succeed or fail together. A failure leaves this load at
        // the head of the queue.
        Sql::inTransaction(m_dm.weightdatabase(), [&] {
            m_dm.InsertRow(u"黑匣子数据"_s, columns, values);
            JournalEntry entry;
            entry.event = Journal::BlackBoxLoad;
            entry.operatorName = load.operatorName;
            // The same two-decimal text that went into 重量.
            entry.gross = values.first();
            entry.detail = u"离开时间 %1"_s.arg(Dialect::dateTimeText(load.leftAt));
            if (!load.notes.flags.isEmpty())
                entry.detail += u"；异常 %1"_s.arg(load.notes.flags);
            m_dm.journal().append(m_dm.weightdatabase(), entry);
        });
        // Removed only after its transaction succeeded, so a failed load is retried first and
        // loads are never reordered.
        m_unwritten.removeFirst();
    }
}
