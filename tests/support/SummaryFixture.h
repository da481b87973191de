#pragma once

#include "TestFolder.h"
#include "core/data/Dialect.h"
#include "core/data/Sql.h"

#include <QDateTime>

/** Weighing records for the summary tests: one day's trucks with their products, senders and amounts. */
namespace SummaryFixture {

using namespace Qt::Literals::StringLiterals;

inline const QDate Day(2026, 5, 1);

struct Weighing
{
    QString plate;
    QString product;
    QString sender;
    double gross;
    double tare;
    double amount;
    QDateTime grossTime = QDateTime(Day, QTime(9, 0));
};

inline void addWeighing(TestFolder& f, const Weighing& w)
{
    Sql::exec(
        f.dm().weightdatabase(),
        u"INSERT INTO weight (车号, 品名, 发货方, 毛重, 皮重, 净重, 金额, 毛重时间) VALUES (?,?,?,?,?,?,?,?)"_s,
        {w.plate, w.product, w.sender.isEmpty() ? QVariant() : QVariant(w.sender), w.gross, w.tare,
         w.gross - w.tare, w.amount, Dialect::dateTimeText(w.grossTime)});
}

/** Three trucks, two records each on the day, and one record of the day before. */
inline void addThreeTrucks(TestFolder& f)
{
    for (const QString& plate : {u"京A001"_s, u"京A002"_s, u"京A003"_s})
        for (int i = 0; i < 2; ++i)
            addWeighing(f, {plate, i ? u"煤"_s : u"砂"_s, u"甲厂"_s, 30000, 10000, 100});
    addWeighing(f,
                {u"京A001"_s, u"煤"_s, u"甲厂"_s, 50000, 10000, 7, QDateTime(Day.addDays(-1), QTime(23, 0))});
}

} // namespace SummaryFixture
