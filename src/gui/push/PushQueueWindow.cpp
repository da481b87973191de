#include "gui/push/PushQueueWindow.h"

#include "core/data/DataModule.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Prompter.h"
#include "core/push/PushQueue.h"
#include "gui/widgets/WindowParts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString TimeFormat = u"yyyy-MM-dd HH:mm:ss"_s;

QString eventCaption(const QString& event)
{
    if (event == PushQueue::Completed)
        return u"称重完成"_s;
    if (event == PushQueue::Edited)
        return u"修改"_s;
    if (event == PushQueue::Deleted)
        return u"删除"_s;
    return event;
}

/** What tells one listing of the queue from another: id, attempts and next try of each push. */
QStringList stateOf(const QList<PendingPush>& pushes)
{
    QStringList state;
    for (const PendingPush& p : pushes)
        state.append(u"%1/%2/%3"_s.arg(p.id).arg(p.attempts).arg(p.nextTry.toString(TimeFormat)));
    return state;
}

} // namespace

PushQueueWindow::PushQueueWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_note(WindowParts::note(QString(), this)),
      m_grid(WindowParts::named<QTableWidget>(u"PushGrid"_s, this, 0, 8)), m_follow(new QTimer(this))
{
    setObjectName(u"Tpushfrm"_s);
    setWindowTitle(Caption);
    setModal(true);
    resize(980, 520);
    m_note->setObjectName(u"WebhookLabel"_s);
    m_grid->setHorizontalHeaderLabels({u"序号"_s, u"状态"_s, u"事件"_s, u"记录编号"_s, u"产生时间"_s,
                                       u"尝试次数"_s, u"下次发送"_s, u"最后错误"_s});
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QHBoxLayout;
    WindowParts::addButtons<PushQueueWindow>(this, buttons,
                                             {{u"BitBtn1", u"立即重试", &PushQueueWindow::RetryClick},
                                              {u"BitBtn2", u"刷新", &PushQueueWindow::RefreshClick}});
    buttons->addStretch();
    auto* close = WindowParts::button(u"BitBtn3"_s, u"返回"_s, this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_note);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    guarded(m_ctx.prompter, [&] { listPending(); });
    // The sender works in the background: what it sends or fails shows without 刷新.
    m_follow->setObjectName(u"FollowTimer"_s);
    m_follow->setInterval(FollowMilliseconds);
    connect(m_follow, &QTimer::timeout, this, &PushQueueWindow::followQueue);
    m_follow->start();
}

QStringList PushQueueWindow::queueState() const
{
    return stateOf(PushQueue::pending(m_ctx.dm.weightdatabase()));
}

void PushQueueWindow::followQueue()
{
    try {
        if (queueState() != m_shownState)
            listPending();
    } catch (const AppError&) {
        // A database out of reach for a moment: the list stays as it is until the next look.
    }
}

void PushQueueWindow::listPending()
{
    const QList<PendingPush> pushes = PushQueue::pending(m_ctx.dm.weightdatabase());
    m_shownState = stateOf(pushes);
    const QString url = PushQueue::webhook(m_ctx.dm.iniPath());
    m_note->setText(url.isEmpty() ? NoWebhookNote : WebhookNote.arg(url).arg(pushes.size()));
    m_grid->setRowCount(int(pushes.size()));
    for (int row = 0; row < pushes.size(); ++row) {
        const PendingPush& p = pushes[row];
        const QStringList texts{QString::number(p.id),
                                p.attempts > 0 ? FailedStatus : WaitingStatus,
                                eventCaption(p.event),
                                QString::number(p.record),
                                p.created.toString(TimeFormat),
                                QString::number(p.attempts),
                                p.nextTry.isValid() ? p.nextTry.toString(TimeFormat) : u"立即"_s,
                                p.lastError};
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setToolTip(column == 2 ? p.eventId : QString());
            if (p.attempts > 0)
                item->setForeground(Qt::red);
            m_grid->setItem(row, column, item);
        }
    }
    m_grid->resizeColumnsToContents();
}

void PushQueueWindow::RetryClick()
{
    guarded(m_ctx.prompter, [&] {
        const qsizetype waiting = PushQueue::pending(m_ctx.dm.weightdatabase()).size();
        if (waiting == 0) {
            m_ctx.prompter.information(NothingToRetryMessage, u"提示"_s);
            return;
        }
        PushQueue::retryNow(m_ctx.dm.weightdatabase());
        listPending();
        m_ctx.prompter.information(RetryMessage.arg(waiting), u"提示"_s);
    });
}

void PushQueueWindow::RefreshClick()
{
    guarded(m_ctx.prompter, [&] { listPending(); });
}
