#pragma once

#include "core/orders/DispatchOrders.h"

#include <QDialog>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QTableWidget;
struct AppContext;

/**
 * 数据管理 → 派车单管理: the dispatch orders, the open ones first; a new order from the boxes below the
 * list, the chosen order cancelled, and the weighing records of the chosen order in the lower list.
 * Every new and cancelled order is logged with the operator on duty.
 */
class DispatchOrderWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DispatchOrderWindow)

public:
    inline static const QString Caption = QStringLiteral("派车单管理");
    inline static const QString NoOrderChosenMessage = QStringLiteral("请先在列表中选择一张派车单。");
    inline static const QString CancelQuestion = QStringLiteral("确定要撤销派车单 %1（车号 %2）吗？");
    inline static const QString NotOpenMessage =
        QStringLiteral("派车单 %1 的状态是“%2”，只有未完成的派车单可以撤销。");
    inline static const QString BadWeightMessage = QStringLiteral("计划重量“%1”不是数字。");
    inline static const QString AddedMessage = QStringLiteral("派车单已保存，编号 %1。");

    DispatchOrderWindow(AppContext& ctx, QWidget* parent = nullptr);

    QTableWidget* orderGrid() const { return m_orders; }
    QTableWidget* weighingGrid() const { return m_weighings; }

public Q_SLOTS:
    /** 新增: stores the order the boxes describe; the boxes empty again after a save. */
    void AddClick();
    /** 撤销: cancels the chosen open order after the operator confirms. */
    void CancelClick();
    /** 刷新: lists the orders afresh. */
    void RefreshClick();

private:
    void listOrders(qint64 choose = 0);
    void showWeighings();
    std::optional<qint64> chosenOrder() const;

    AppContext& m_ctx;
    DispatchOrders m_store;
    QTableWidget* m_orders;
    QTableWidget* m_weighings;
    QLineEdit* m_plate;
    QLineEdit* m_product;
    QLineEdit* m_sender;
    QLineEdit* m_receiver;
    QLineEdit* m_carrier;
    QLineEdit* m_planned;
    QCheckBox* m_limited;
    QDateTimeEdit* m_validUntil;
};
