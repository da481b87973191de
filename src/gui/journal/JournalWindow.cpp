/*
 * The 数据校验 dialog shows this station and its site keys, runs the full journal verification, checks
 * a ticket's pasted text, and lets an administrator make a new site key. VerifyClick lists the
 * notes, then the findings in red, then the summary, and emits verified. The constructor wires
 * verified to the parent's JournalPane, so a clean run here hides the main window's warning.
 * showKey runs again after NewKeyClick so the label and the new-key button follow the key file.
 */
#include "gui/journal/JournalWindow.h"

#include "core/audit/SiteKeys.h"
#include "core/audit/UserStore.h"
#include "core/data/DataModule.h"
#include "core/journal/Journal.h"
#include "core/journal/TicketSeal.h"
#include "core/platform/AppContext.h"
#include "core/platform/AppError.h"
#include "core/platform/Prompter.h"
#include "gui/journal/JournalPane.h"
#include "gui/widgets/WindowParts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

JournalWindow::JournalWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_key(new QLabel(this)), m_results(new QListWidget(this)),
      m_ticket(WindowParts::lineEdit(u"TicketEdit"_s, this))
{
    setObjectName(u"Tjournalfrm"_s);
    setWindowTitle(Caption);
    setModal(true);
    resize(760, 520);
    m_key->setObjectName(u"KeyLabel"_s);
    m_key->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_results->setObjectName(u"ResultList"_s);
    m_results->setWordWrap(true);
    m_ticket->setPlaceholderText(u"粘贴或扫描磅单上二维码的内容"_s);

    auto* verify = WindowParts::button(u"BitBtn1"_s, u"开始校验"_s, this, u"校验全部称重日志和称重记录"_s);
    auto* ticket = WindowParts::button(u"BitBtn2"_s, u"校验磅单"_s, this);
    m_newKey = WindowParts::button(u"BitBtn3"_s, u"建立新密钥"_s, this);
    auto* close = WindowParts::button(u"BitBtn4"_s, u"返回"_s, this);
    connect(verify, &QPushButton::clicked, this, &JournalWindow::VerifyClick);
    connect(ticket, &QPushButton::clicked, this, &JournalWindow::TicketClick);
    connect(m_ticket, &QLineEdit::returnPressed, this, &JournalWindow::TicketClick);
    connect(m_newKey, &QPushButton::clicked, this, &JournalWindow::NewKeyClick);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_key);
    layout->addWidget(m_results, 1);
    auto* ticketRow = new QHBoxLayout;
    ticketRow->addWidget(new QLabel(u"磅单校验码："_s, this));
    ticketRow->addWidget(m_ticket, 1);
    ticketRow->addWidget(ticket);
    layout->addLayout(ticketRow);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(verify);
    buttons->addWidget(m_newKey);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    showKey();
    // The main window's warning stays until a verification here is clean.
    if (parent)
        if (auto* pane = parent->findChild<JournalPane*>())
            connect(this, &JournalWindow::verified, pane, &JournalPane::showResult);
}

void JournalWindow::showKey()
{
    const Journal& journal = m_ctx.dm.journal();
    QStringList keys;
    // A key list that cannot be read leaves the list empty rather than failing the window.
    try {
        for (const QString& id : SiteKey::publicKeys(m_ctx.dm.weightdatabase()).keys())
            keys.append(id);
    } catch (const AppError&) {
    }
    const QString anchored = Journal::anchoredFingerprint(m_ctx.dm.ProgramFolder());
    // Without a key, the text says records cannot be signed and turns red, and an empty anchored
    // fingerprint is shown as having no Journal.pub.
    m_key->setText((journal.hasKey()
                        ? u"本站：%1　　站点密钥：%2"_s.arg(journal.station(), keys.join(u"、"_s))
                        : u"本站：%1　　站点密钥文件缺失，称重记录无法签名"_s.arg(journal.station())) +
                   u"\n站点密钥指纹：%1"_s.arg(anchored.isEmpty() ? u"（没有 Journal.pub）"_s : anchored));
    m_key->setStyleSheet(journal.hasKey() ? QString() : u"color: red;"_s);
    // Making a new key is offered only while this station has none.
    m_newKey->setEnabled(!journal.hasKey());
}

void JournalWindow::addLine(const QString& text, bool bad)
{
    auto* item = new QListWidgetItem(text, m_results);
    if (bad)
        item->setForeground(Qt::red);
}

void JournalWindow::VerifyClick()
{
    m_results->clear();
    // The cursor is restored before any line is added on success and before the error box on an
    // AppError.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const JournalReport report =
            JournalCheck::verify(m_ctx.dm.weightdatabase(), m_ctx.dm.dialect(), {m_ctx.dm.ProgramFolder()});
        QApplication::restoreOverrideCursor();
        for (const QString& note : report.notes)
            addLine(note, false);
        for (const JournalFinding& finding : report.findings)
            addLine(finding.text, true);
        addLine(report.summary(), !report.clean());
        // This is emitted only when verify returns, so an AppError leaves the main window's
        // warning as it was.
        Q_EMIT verified(report.clean());
    } catch (const AppError& e) {
        QApplication::restoreOverrideCursor();
        m_ctx.prompter.error(e.text());
    }
}

void JournalWindow::TicketClick()
{
    const QString text = m_ticket->text().trimmed();
    // An empty or blank box does nothing and keeps the previous results.
    if (text.isEmpty())
        return;
    m_results->clear();
    try {
        // The ticket is checked against the trust anchor taken from the program folder.
        const TicketSeal::Check check = TicketSeal::verify(
            m_ctx.dm.weightdatabase(), JournalTrust::anchorOf(m_ctx.dm.ProgramFolder()), text);
        // Each check line takes the ticket's overall verdict as its colour, and the verdict itself
        // comes last.
        for (const QString& line : check.lines)
            addLine(line, !check.valid);
        addLine(check.valid ? u"磅单有效"_s : u"磅单无效"_s, !check.valid);
    } catch (const AppError& e) {
        m_ctx.prompter.error(e.text());
    }
}

void JournalWindow::NewKeyClick()
{
    try {
        const QSqlDatabase db = m_ctx.dm.weightdatabase();
        // The right is checked on every click, before the confirmation, so a user without it is
        // never asked.
        if (!UserStore::isAdministrator(db, m_ctx.login.CurrentOperator)) {
            m_ctx.prompter.warning(NoRightMessage, u"提示"_s);
            return;
        }
        if (!m_ctx.prompter.confirm(NewKeyQuestion, u"提示"_s))
            return;
        SiteKeys::makeNew(m_ctx.dm, m_ctx.login.CurrentOperator);
        m_ctx.prompter.information(u"已建立新的站点密钥。"_s, u"提示"_s);
    } catch (const AppError& e) {
        m_ctx.prompter.error(e.text());
    }
    // This runs after success, refusal, cancel or error alike, so the label and the button match
    // the key file afterwards.
    showKey();
}
