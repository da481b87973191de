#include "gui/audit/UserManagementWindow.h"

#include "core/api/ApiTokens.h"
#include "core/audit/UserStore.h"
#include "core/data/Catalogue.h"
#include "core/data/DataModule.h"
#include "core/data/Errors.h"
#include "core/data/Passwords.h"
#include "core/data/TableEditModel.h"
#include "core/platform/AppContext.h"
#include "core/platform/Prompter.h"
#include "gui/widgets/EditGrid.h"
#include "gui/widgets/WindowParts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString NameColumn = u"用户名称"_s;

QStringList allColumns()
{
    return QStringList{NameColumn} + Catalogue::windowRights() + Catalogue::menuRights();
}

QStringList findColumns()
{
    return QStringList{NameColumn} + Catalogue::recordRights();
}

} // namespace

UserManagementWindow::UserManagementWindow(AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(u"Tmangerusersfrm"_s);
    setWindowTitle(u"用户管理"_s);
    setModal(true);

    m_model = new TableEditModel(m_ctx.dm.weightdatabase(), m_ctx.dm.dialect(), u"users"_s, NameColumn, this);
    buildControls();
    RefreshButtonClick();
}

void UserManagementWindow::buildControls()
{
    m_grid = new EditGrid(*m_model, m_ctx.prompter, this);
    m_grid->setObjectName(u"DBGrid1"_s);
    m_grid->setRowCheck([this](int row, const QVariant& original) {
        return UserStore::nameProblem(m_ctx.dm.weightdatabase(), m_ctx.dm.dialect(),
                                      m_model->value(row, NameColumn).toString(), original);
    });

    auto* notes = new QVBoxLayout;
    const QStringList texts{u"1、本程序将高级管理员admin权限隐藏，使任何人员不得修改。"_s,
                            u"2、新注册用户的初始密码为%1。"_s.arg(Passwords::NewUserInitial),
                            u"3、用户注册后，需要用户修改自己的密码。以便保证数据的安全性。"_s};
    for (int i = 0; i < texts.size(); ++i) {
        auto* label = new QLabel(texts[i], this);
        label->setObjectName(u"Label%1"_s.arg(i + 1));
        notes->addWidget(label);
    }

    auto* left = new QVBoxLayout;
    left->addWidget(m_grid, 1);
    left->addLayout(notes);
    left->addWidget(buildTokenPane());

    auto* buttons = new QVBoxLayout;
    WindowParts::addButtons<UserManagementWindow>(
        this, buttons,
        {{u"AddButton", u"添加(&A)", &UserManagementWindow::AddButtonClick},
         {u"DeleteButton", u"删除(&D)", &UserManagementWindow::DeleteButtonClick},
         {u"SaveButton", u"保存(&S)", &UserManagementWindow::SaveButtonClick},
         {u"CancelButton", u"取消(&Q)", &UserManagementWindow::CancelButtonClick},
         {u"FindButton", u"查找(&F)", &UserManagementWindow::FindButtonClick},
         {u"RefreshButton", u"刷新(&P)", &UserManagementWindow::RefreshButtonClick}});
    buttons->addStretch();
    WindowParts::addButtons<UserManagementWindow>(this, buttons, {{u"CloseButton", u"关闭(&C)", nullptr}});

    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addLayout(buttons);
    resize(980, 720);
}

QWidget* UserManagementWindow::buildTokenPane()
{
    auto* box = new QGroupBox(u"数据接口令牌"_s, this);
    box->setObjectName(u"TokenBox"_s);
    m_tokens = new QTableWidget(0, 4, box);
    m_tokens->setObjectName(u"TokenGrid"_s);
    m_tokens->setHorizontalHeaderLabels({u"用户名称"_s, u"创建时间"_s, u"最后使用"_s, u"只读"_s});
    m_tokens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tokens->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tokens->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tokens->horizontalHeader()->setStretchLastSection(true);
    m_tokens->verticalHeader()->hide();
    m_tokens->setMaximumHeight(160);
    auto* revoke = new QPushButton(u"撤销令牌(&R)"_s, box);
    revoke->setObjectName(u"RevokeTokenButton"_s);
    connect(revoke, &QPushButton::clicked, this, &UserManagementWindow::RevokeTokenClick);
    auto* layout = new QHBoxLayout(box);
    layout->addWidget(m_tokens, 1);
    layout->addWidget(revoke, 0, Qt::AlignTop);
    return box;
}

void UserManagementWindow::loadTokens()
{
    const QList<ApiToken> tokens = ApiTokens::of(m_ctx.dm.weightdatabase(), m_ctx.dm.dialect(), QString());
    m_tokens->setRowCount(int(tokens.size()));
    const auto timeText = [](const QDateTime& t) {
        return t.isValid() ? Dialect::dateTimeText(t) : u"从未使用"_s;
    };
    for (int row = 0; row < tokens.size(); ++row) {
        const ApiToken& token = tokens[row];
        const QStringList cells{token.user, timeText(token.created), timeText(token.lastUsed),
                                token.readOnly ? u"是"_s : u"否"_s};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setData(Qt::UserRole, token.id);
            m_tokens->setItem(row, column, item);
        }
    }
    m_tokens->resizeColumnsToContents();
}

void UserManagementWindow::RevokeTokenClick()
{
    guarded(m_ctx.prompter, [this] {
        const QTableWidgetItem* item = m_tokens->item(m_tokens->currentRow(), 0);
        if (!item) {
            m_ctx.prompter.information(u"请先选择要撤销的令牌。"_s, u"提示"_s);
            return;
        }
        const QString user = item->text();
        if (!m_ctx.prompter.confirm(
                u"确实要撤销用户“%1”的这个接口令牌吗？撤销后使用它的程序将无法再访问。"_s.arg(user),
                u"提示"_s))
            return;
        ApiTokens::revoke(m_ctx.dm, item->data(Qt::UserRole).toLongLong(), user, m_ctx.login.CurrentOperator);
        loadTokens();
    });
}

void UserManagementWindow::loadUsers(const QStringList& columns, const std::optional<QString>& name)
{
    const UserStore::UserFilter filter = UserStore::listedUsers(m_ctx.dm.dialect(), name);
    m_model->load(columns, filter.where, filter.values, m_ctx.dm.dialect().quote(NameColumn));
}

void UserManagementWindow::AddButtonClick()
{
    guarded(m_ctx.prompter, [this] {
        if (!m_grid->appendRow())
            return;
        // Logged as soon as the row is offered, whether or not it is saved.
        m_ctx.dm.WriteLog(m_ctx.login.CurrentOperator, u"添加用户"_s, QString());
    });
}

void UserManagementWindow::DeleteButtonClick()
{
    guarded(m_ctx.prompter, [this] {
        // A row that was never saved is only dropped: there is no user to delete, nothing to log.
        if (m_grid->deleteCurrentRow()) {
            // A deleted user's tokens go with it: a later user of the same name starts without any.
            ApiTokens::revokeWithoutUser(m_ctx.dm.weightdatabase());
            m_ctx.dm.WriteLog(m_ctx.login.CurrentOperator, u"删除用户"_s, QString());
            loadTokens();
        }
    });
}

void UserManagementWindow::SaveButtonClick()
{
    guarded(m_ctx.prompter, [this] {
        if (m_grid->postEdits()) {
            // A renamed user's tokens named the old name; they end with it.
            ApiTokens::revokeWithoutUser(m_ctx.dm.weightdatabase());
            m_ctx.dm.WriteLog(m_ctx.login.CurrentOperator, u"修改用户"_s, QString());
            loadTokens();
        }
    });
}

void UserManagementWindow::CancelButtonClick()
{
    m_grid->cancelEdits();
}

void UserManagementWindow::FindButtonClick()
{
    guarded(m_ctx.prompter, [this] {
        const auto answer = m_ctx.prompter.inputText(u"查找"_s, u"请输入用户名   ."_s, QString());
        if (!answer || answer->trimmed().isEmpty())
            return;
        // Only these five columns are loaded, so a save after a find writes no other column.
        loadUsers(findColumns(), answer->trimmed());
    });
}

void UserManagementWindow::RefreshButtonClick()
{
    guarded(m_ctx.prompter, [this] {
        loadUsers(allColumns());
        loadTokens();
    });
}
