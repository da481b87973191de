#include "gui/orders/DispatchOrderWindow.h"

#include "core/data/DataModule.h"
#include "core/data/Dialect.h"
#include "core/data/FigureText.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompter.h"
#include "gui/widgets/WindowParts.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSqlRecord>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString TimeFormat = u"yyyy-MM-dd HH:mm:ss"_s;

QTableWidget* grid(const QString& name, const QStringList& headers, QWidget* parent)
{
    auto* table = WindowParts::named<QTableWidget>(name, parent, 0, int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

void setRow(QTableWidget* table, int row, const QStringList& texts)
{
    for (int column = 0; column < texts.size(); ++column)
        table->setItem(row, column, new QTableWidgetItem(texts[column]));
}

QString timeText(const QDateTime& time)
{
    return time.isValid() ? time.toString(TimeFormat) : QString();
}

// The lower list shows these columns of a record where the layout has them.
const QStringList RecordColumns{u"编号"_s, u"车号"_s, u"品名"_s,     u"毛重"_s,
                                u"皮重"_s, u"净重"_s, u"皮重时间"_s, u"毛重时间"_s};

} // namespace

DispatchOrderWindow::DispatchOrderWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_store(ctx.dm),
      m_orders(grid(u"OrderGrid"_s,
                    {u"编号"_s, u"车号"_s, u"品名"_s, u"发货方"_s, u"收货方"_s, u"承运方"_s, u"计划重量"_s,
                     u"剩余重量"_s, u"有效期至"_s, u"状态"_s, u"开单人"_s, u"开单时间"_s},
                    this)),
      m_weighings(grid(u"WeighingGrid"_s, RecordColumns, this)),
      m_plate(WindowParts::lineEdit(u"PlateEdit"_s, this)),
      m_product(WindowParts::lineEdit(u"ProductEdit"_s, this)),
      m_sender(WindowParts::lineEdit(u"SenderEdit"_s, this)),
      m_receiver(WindowParts::lineEdit(u"ReceiverEdit"_s, this)),
      m_carrier(WindowParts::lineEdit(u"CarrierEdit"_s, this)),
      m_planned(WindowParts::lineEdit(u"PlannedEdit"_s, this)),
      m_limited(WindowParts::checkBox(u"LimitCheck"_s, u"有效期至"_s, this)),
      m_validUntil(WindowParts::named<QDateTimeEdit>(u"ValidEdit"_s, this))
{
    setObjectName(u"Tdispatchfrm"_s);
    setWindowTitle(Caption);
    setModal(true);
    resize(980, 640);
    m_planned->setPlaceholderText(u"0：一车即完成"_s);
    m_validUntil->setDisplayFormat(TimeFormat);
    m_validUntil->setCalendarPopup(true);
    m_validUntil->setDateTime(QDateTime(m_ctx.clock.now().date(), QTime(23, 59, 59)));
    m_validUntil->setEnabled(false);
    connect(m_limited, &QCheckBox::toggled, m_validUntil, &QWidget::setEnabled);

    auto* form = new QGroupBox(u"新派车单"_s, this);
    auto* fields = new QGridLayout(form);
    const std::pair<QString, QWidget*> boxes[] = {{u"车号"_s, m_plate},     {u"品名"_s, m_product},
                                                  {u"发货方"_s, m_sender},  {u"收货方"_s, m_receiver},
                                                  {u"承运方"_s, m_carrier}, {u"计划重量"_s, m_planned}};
    int i = 0;
    for (const auto& [label, box] : boxes) {
        fields->addWidget(new QLabel(label + u"："_s, form), i / 3, (i % 3) * 2);
        fields->addWidget(box, i / 3, (i % 3) * 2 + 1);
        ++i;
    }
    fields->addWidget(m_limited, 2, 0);
    fields->addWidget(m_validUntil, 2, 1);
    auto* add = WindowParts::button(u"BitBtn1"_s, u"新增"_s, form, u"按上面填写的内容开一张派车单"_s);
    fields->addWidget(add, 2, 5);
    connect(add, &QPushButton::clicked, this, &DispatchOrderWindow::AddClick);

    auto* buttons = new QHBoxLayout;
    WindowParts::addButtons<DispatchOrderWindow>(this, buttons,
                                                 {{u"BitBtn2", u"撤销", &DispatchOrderWindow::CancelClick},
                                                  {u"BitBtn3", u"刷新", &DispatchOrderWindow::RefreshClick}});
    buttons->addStretch();
    auto* close = WindowParts::button(u"BitBtn4"_s, u"返回"_s, this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_orders, 3);
    layout->addWidget(new QLabel(u"所选派车单的过磅记录："_s, this));
    layout->addWidget(m_weighings, 2);
    layout->addWidget(form);
    layout->addLayout(buttons);
    connect(m_orders, &QTableWidget::itemSelectionChanged, this, &DispatchOrderWindow::showWeighings);
    guarded(m_ctx.prompter, [&] { listOrders(); });
}

void DispatchOrderWindow::listOrders(qint64 choose)
{
    const QList<DispatchOrder> orders = m_store.list();
    m_orders->clearSelection();
    m_orders->setRowCount(int(orders.size()));
    for (int row = 0; row < orders.size(); ++row) {
        const DispatchOrder& o = orders[row];
        setRow(m_orders, row,
               {QString::number(o.id), o.plate, o.product, o.sender, o.receiver, o.carrier,
                Figures::twoDecimals(o.plannedWeight), Figures::twoDecimals(o.remainingWeight),
                timeText(o.validUntil), o.status, o.createdBy, timeText(o.createdAt)});
        if (o.id == choose)
            m_orders->selectRow(row);
    }
    m_orders->resizeColumnsToContents();
    showWeighings();
}

std::optional<qint64> DispatchOrderWindow::chosenOrder() const
{
    const QList<QTableWidgetItem*> chosen = m_orders->selectedItems();
    if (chosen.isEmpty())
        return std::nullopt;
    return m_orders->item(chosen.first()->row(), 0)->text().toLongLong();
}

void DispatchOrderWindow::showWeighings()
{
    m_weighings->setRowCount(0);
    const std::optional<qint64> order = chosenOrder();
    if (!order)
        return;
    guarded(m_ctx.prompter, [&] {
        for (const QSqlRecord& record : m_store.weighingRecordsOf(*order)) {
            QStringList texts;
            for (const QString& column : RecordColumns) {
                const QVariant value = record.value(column);
                if (column.endsWith(u"时间"_s))
                    texts.append(timeText(Dialect::toDateTime(value)));
                else if (column.endsWith(u"重"_s))
                    texts.append(Figures::twoDecimals(value.toDouble()));
                else
                    texts.append(value.toString());
            }
            const int row = m_weighings->rowCount();
            m_weighings->insertRow(row);
            setRow(m_weighings, row, texts);
        }
        m_weighings->resizeColumnsToContents();
    });
}

void DispatchOrderWindow::AddClick()
{
    guarded(m_ctx.prompter, [&] {
        DispatchOrder order;
        order.plate = m_plate->text();
        order.product = m_product->text();
        order.sender = m_sender->text();
        order.receiver = m_receiver->text();
        order.carrier = m_carrier->text();
        const QString planned = m_planned->text().trimmed();
        bool ok = true;
        order.plannedWeight = planned.isEmpty() ? 0 : planned.toDouble(&ok);
        if (!ok)
            throw AppError(BadWeightMessage.arg(planned));
        if (m_limited->isChecked())
            order.validUntil = m_validUntil->dateTime();
        const qint64 id = m_store.add(order, m_ctx.login.CurrentOperator);
        for (QLineEdit* box : {m_plate, m_product, m_sender, m_receiver, m_carrier, m_planned})
            box->clear();
        listOrders(id);
        m_ctx.prompter.information(AddedMessage.arg(id), u"提示"_s);
    });
}

void DispatchOrderWindow::CancelClick()
{
    guarded(m_ctx.prompter, [&] {
        const std::optional<qint64> id = chosenOrder();
        if (!id) {
            m_ctx.prompter.information(NoOrderChosenMessage, u"提示"_s);
            return;
        }
        const std::optional<DispatchOrder> order = m_store.find(*id);
        if (!order)
            return listOrders();
        if (order->status != DispatchOrder::OpenStatus) {
            m_ctx.prompter.information(NotOpenMessage.arg(*id).arg(order->status), u"提示"_s);
            return;
        }
        if (!m_ctx.prompter.askYesNo(CancelQuestion.arg(*id).arg(order->plate), u"提示"_s))
            return;
        // Another station or the office may have finished it meanwhile: the store cancels only open ones.
        if (!m_store.cancel(*id, m_ctx.login.CurrentOperator))
            m_ctx.prompter.information(NotOpenMessage.arg(*id).arg(m_store.find(*id)->status), u"提示"_s);
        listOrders(*id);
    });
}

void DispatchOrderWindow::RefreshClick()
{
    guarded(m_ctx.prompter, [&] { listOrders(chosenOrder().value_or(0)); });
}
