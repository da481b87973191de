#pragma once

#include <QDialog>

class QLabel;
class QTableWidget;
class QTimer;
struct AppContext;

/**
 * 数据管理 → 推送队列: the pushes to the webhook not yet delivered, oldest first, each with its attempts,
 * next try and last error; 立即重试 makes every one of them due at once.
 */
class PushQueueWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PushQueueWindow)

public:
    inline static const QString Caption = QStringLiteral("推送队列");
    inline static const QString NoWebhookNote =
        QStringLiteral("没有设置推送地址（Option.ini 的 [Api] Webhook），称重记录不会推送。");
    inline static const QString WebhookNote = QStringLiteral("推送地址：%1　　未送达：%2 条");
    inline static const QString WaitingStatus = QStringLiteral("等待发送");
    inline static const QString FailedStatus = QStringLiteral("发送失败");
    inline static const QString RetryMessage = QStringLiteral("%1 条推送将立即重新发送。");
    inline static const QString NothingToRetryMessage = QStringLiteral("没有等待发送的推送。");

    PushQueueWindow(AppContext& ctx, QWidget* parent = nullptr);

    /** How often the open window looks whether the queue changed. */
    static constexpr int FollowMilliseconds = 1000;
    QTableWidget* grid() const { return m_grid; }

public Q_SLOTS:
    void RetryClick();
    void RefreshClick();

private:
    void listPending();
    /** Lists the queue again when it changed since it was listed (a push sent or failed meanwhile). */
    void followQueue();
    /** The queue as it stands, in the form of m_shownState. */
    QStringList queueState() const;

    AppContext& m_ctx;
    QLabel* m_note;
    QTableWidget* m_grid;
    QTimer* m_follow;
    QStringList m_shownState;
};
