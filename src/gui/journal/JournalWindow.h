#pragma once

#include "core/journal/JournalCheck.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
struct AppContext;

/**
 * 数据管理 → 数据校验: verifies the weighing journal and the records (findings in red), checks a
 * ticket's text pasted or scanned into the box, and lets a user with the right 用户管理 make a new site
 * key when the key file is missing. Opening it counts as an administrator having looked: the main
 * window's warning goes once a verification is clean.
 */
class JournalWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JournalWindow)

public:
    inline static const QString Caption = QStringLiteral("数据校验");
    inline static const QString NewKeyQuestion = QStringLiteral(
        "建立新的站点密钥后，旧密钥签发的磅单仍可校验，但此后的记录用新密钥签名。\n确定要建立新的密钥吗？");
    inline static const QString NoRightMessage =
        QStringLiteral("只有具有“用户管理”权限的用户才能建立新的密钥。");

    JournalWindow(AppContext& ctx, QWidget* parent = nullptr);

    QListWidget* results() const { return m_results; }

public Q_SLOTS:
    /** 开始校验: the findings of the whole journal, red, after the notes; the summary last. */
    void VerifyClick();
    /** 校验磅单: the checks of the text in the box. */
    void TicketClick();
    /** 建立新密钥. */
    void NewKeyClick();

Q_SIGNALS:
    /** A verification ran; `clean` when it found nothing. */
    void verified(bool clean);

private:
    void addLine(const QString& text, bool bad);
    void showKey();

    AppContext& m_ctx;
    QLabel* m_key;
    QListWidget* m_results;
    QLineEdit* m_ticket;
    QPushButton* m_newKey;
};
