#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <optional>

class DataModule;
class Dialect;
class QSqlDatabase;
struct TableDef;

/** A dispatch order (派车单): the office tells the weighbridge which vehicle comes for what. */
struct DispatchOrder
{
    inline static const QString OpenStatus = QStringLiteral("未完成");
    inline static const QString DoneStatus = QStringLiteral("已完成");
    inline static const QString CancelledStatus = QStringLiteral("已撤销");

    qint64 id = 0;
    QString plate;
    QString product;
    QString sender;
    QString receiver;
    QString carrier;
    /** Planned net weight in the records' unit; 0: the first completed weighing closes the order. */
    double plannedWeight = 0;
    /** What is left to weigh of the planned weight. */
    double remainingWeight = 0;
    /** Invalid: valid without a limit. */
    QDateTime validUntil;
    QDateTime createdAt;
    QString createdBy;
    QString status = OpenStatus;
};

/** The dispatch orders of the weighing database. Every method throws DbError. */
class DispatchOrders
{
public:
    explicit DispatchOrders(DataModule& dm) : m_dm(dm) {}

    /** Stores a new open order and returns its id; throws AppError with a Chinese text for bad input. */
    qint64 add(const DispatchOrder& order, const QString& user);
    std::optional<DispatchOrder> find(qint64 id) const;
    /** The 编号 of the records weighed for the order, oldest first. */
    QList<qint64> weighingsOf(qint64 id) const;
    /**
     * The records weighed for the order, oldest first, every column, read in one statement; a linked
     * record deleted since is left out.
     */
    QList<QSqlRecord> weighingRecordsOf(qint64 id) const;
    /** Cancels an open order; false when there is no such order or it is no longer open. */
    bool cancel(qint64 id, const QString& user);
    /** The oldest open order of the plate (letter case ignored) still valid at that time. */
    std::optional<DispatchOrder> openForPlate(const QString& plate, const QDateTime& now) const;

    /** Every order, the open ones first, then the newest first; at most `limit` of them. */
    QList<DispatchOrder> list(int limit = 2000) const;
    /** Which orders a page shows: empty or invalid fields do not filter. */
    struct Filter
    {
        QString status;
        /** Letter case ignored. */
        QString plate;
        /** Bounds of the creation time, both included. */
        QDateTime from;
        QDateTime to;
    };
    struct Page
    {
        QList<DispatchOrder> orders;
        /** How many orders the filter finds in all. */
        qint64 total = 0;
    };
    /** The filter's orders, newest first, `limit` of them from `offset`. */
    Page page(const Filter& filter, int limit, int offset) const;
    /** The order a weighing record was weighed for; nullopt when it has none. */
    std::optional<qint64> orderOf(qint64 record) const;
    /**
     * In the caller's transaction on `db`: the record was weighed for the order (a first weighing or a
     * completed one); its link is kept once.
     */
    static void linkRecord(const QSqlDatabase& db, qint64 order, qint64 record);
    /**
     * In the caller's transaction on `db`: the record linked to an order was completed with `net`. An
     * order without a planned weight is done; otherwise its remaining weight shrinks by the net and the
     * order is done when nothing remains. A record counts once, however often it is completed.
     */
    static void recordCompleted(const QSqlDatabase& db, qint64 record, double net);
    /**
     * In the caller's transaction on `db`: a record counted for an order was edited, deleted or restored.
     * The order's remaining weight and state follow again from the nets of its counted records as they
     * are now (what is left of the plan, never below zero; done when nothing remains, open again when
     * something does; an order without a plan is done while it has a counted record). A cancelled order
     * stays as it is. Returns what changed ("派车单 5：剩余重量 34700.00 → 34600.00"), empty when the
     * record counts for no order or the order did not change.
     */
    static QString recordRevised(const QSqlDatabase& db, qint64 record);

    /** The tables of the orders and of the records' links to them. */
    static QList<TableDef> tables();
    static QStringList indexSql(const Dialect& dialect);

    inline static const QString Table = QStringLiteral("DispatchOrder");
    inline static const QString LinkTable = QStringLiteral("DispatchWeighing");

private:
    DataModule& m_dm;
};
