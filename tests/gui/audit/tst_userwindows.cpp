/*
 * Drives the user management and password windows as an operator would and checks what their grids
 * show, what the prompter was asked, and what reached the users, ApiToken and log tables. Each
 * slot builds its own TestFolder and window, so no state carries from one test to the next. The
 * helpers in the anonymous namespace find widgets by object name. typeIntoCell edits through the
 * cell editor, tick writes a check state straight to the grid's model, and right and
 * storedPassword read the result back from the database. Texts and answers for the prompter must
 * be queued before the click that asks for them.
 */
#include "GridDriver.h"
#include "TestFolder.h"
#include "core/api/ApiTokens.h"
#include "core/audit/UserStore.h"
#include "core/data/Catalogue.h"
#include "core/data/Sql.h"
#include "gui/audit/PasswordWindow.h"
#include "gui/audit/UserManagementWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using GridDriver::click;

namespace {

// Every post the grid refuses starts with this line. When the reason comes from the database,
// tests match only this prefix.
const QString Refused = u"数据不正确，没有录入成功,请重新输入!"_s;

/** The grid's refusal with its reason on the line below. */
QString refused(const QString& reason)
{
    // For example, refused(u"用户名称不能为空"_s) gives this fixed line, a newline, then the reason. That
    // is the whole text the prompter must have received.
    return Refused + u'\n' + reason;
}

QTableView* grid(const QWidget& w)
{
    // Every grid helper below starts from this lookup by object name.
    return w.findChild<QTableView*>(u"DBGrid1"_s);
}

/** The names in the grid, top to bottom. */
QStringList gridNames(const QWidget& w)
{
    QStringList names;
    // Reads column 0 in model order, so the result follows the window's own sorting: bob comes
    // before carol even when carol was added first.
    const QAbstractItemModel* model = grid(w)->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 0).data().toString());
    return names;
}

QStringList gridColumns(const QWidget& w)
{
    QStringList columns;
    const QAbstractItemModel* model = grid(w)->model();
    // Horizontal header texts in model order. The position of a text in this list is the column
    // number that tick writes to.
    for (int column = 0; column < model->columnCount(); ++column)
        columns.append(model->headerData(column, Qt::Horizontal).toString());
    return columns;
}

int gridRow(const QWidget& w, const QString& name)
{
    // indexOf returns a qsizetype, hence the cast. An unknown or empty name gives -1, which
    // refusesUnsoundNames then replaces after pressing AddButton.
    return int(gridNames(w).indexOf(name));
}

/** Types into a grid cell as the operator does: open the editor, type, press Enter. */
void typeIntoCell(const QWidget& w, int row, const QString& text)
{
    QTableView* view = grid(w);
    // Only column 0, the name column, is ever typed into.
    const QModelIndex index = view->model()->index(row, 0);
    view->setCurrentIndex(index);
    view->edit(index);
    // The delegate's editor is a QLineEdit inside the viewport. If QVERIFY fails here it returns
    // from this helper only, and the calling test goes on to fail on its later checks.
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    // Empty text clears the selected old value with a Delete key press. Otherwise insert replaces
    // the selection.
    if (text.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    else
        editor->insert(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes its editor from the event loop.
    QCoreApplication::processEvents();
    // A closed editor is removed through deferred deletion, so those events must be flushed before
    // the check below can tell that no editor remains. A remaining editor would mean the commit
    // did not happen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!view->viewport()->findChild<QLineEdit*>());
}

/** Ticks a right's check box in the grid, as a click on the cell does; false when the grid refused. */
bool tick(const QWidget& w, int row, const QString& right, bool on = true)
{
    QAbstractItemModel* model = grid(w)->model();
    // Looks the right's column up by header text. qFatal stops the whole run when the header is
    // missing, rather than writing to an invalid index.
    const int column = int(gridColumns(w).indexOf(right));
    if (column < 0)
        qFatal("no column %s", qPrintable(right));
    // Returns the model's own verdict from setData, so a refused post on leaving the row shows up
    // here as false.
    return model->setData(model->index(row, column), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

bool right(TestFolder& t, const QString& user, const QString& column)
{
    // A column name cannot be bound as a parameter, so it is put into the SQL text with arg. The
    // user name is bound.
    return Sql::scalar(t.dm().weightdatabase(), u"SELECT %1 FROM users WHERE 用户名称 = ?"_s.arg(column),
                       {user})
        .toBool();
}

QString storedPassword(TestFolder& t, const QString& user)
{
    // Returns the stored column as text. Tests only compare it with an earlier value or check that
    // it lacks the plain password.
    return t.dm().QueryScalar(u"SELECT 用户密码 FROM users WHERE 用户名称 = ?"_s, {user});
}

QLineEdit* edit(const QWidget& w, const QString& name)
{
    return w.findChild<QLineEdit*>(name);
}

// ComboBox1 chooses the user, Edit1 takes the old password, Edit2 the new one and Edit3 its
// confirmation.
void fillPasswordWindow(const QWidget& w, const QString& user, const QString& old, const QString& fresh,
                        const QString& confirmation)
{
    w.findChild<QComboBox*>(u"ComboBox1"_s)->setCurrentText(user);
    edit(w, u"Edit1"_s)->setText(old);
    edit(w, u"Edit2"_s)->setText(fresh);
    edit(w, u"Edit3"_s)->setText(confirmation);
}

} // namespace

// Each private slot is one Qt Test case. A slot ending in _data supplies the table rows for the
// slot of the same name.
class UserWindowsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsUsersWithoutAdminOrPassword();
    void addThenCancelLeavesLogEntryOnly();
    void addedUserLogsInWithInitialPassword();
    void refusesUnsoundNames_data();
    void refusesUnsoundNames();
    void renameOnlyInLetterCaseIsAllowed();
    void failedPostDiscardsEdit();
    void deleteAsksAndLogs();
    void listsAndRevokesApiTokens();
    void findThenSaveWritesOnlyLoadedColumns();

    void passwordWindowListsEveryUser();
    void passwordRefusals_data();
    void passwordRefusals();
    void passwordChangeStoresNewHash();
    void passwordEnterMovesOn();
};

// A fresh folder already holds admin, yet admin never appears in the grid.
void UserWindowsTest::listsUsersWithoutAdminOrPassword()
{
    TestFolder t;
    t.addUser(u"carol"_s);
    t.addUser(u"bob"_s, {u"查询"_s});
    UserManagementWindow w(t.ctx());
    w.show();
    QCOMPARE(w.objectName(), u"Tmangerusersfrm"_s);
    QCOMPARE(w.windowTitle(), u"用户管理"_s);
    QCOMPARE(gridNames(w), (QStringList{u"bob"_s, u"carol"_s}));
    QCOMPARE(gridColumns(w),
             QStringList{u"用户名称"_s} + Catalogue::windowRights() + Catalogue::menuRights());
    // Row 0 is bob and column 1 is the first right column. It reads checked because bob was
    // created with 查询.
    QCOMPARE(grid(w)->model()->index(0, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Label2 tells the operator the initial password.
    QVERIFY(w.findChild<QLabel*>(u"Label2"_s)->text().contains(u"123456"_s));
    // Only opening and showing the window must write nothing to the log.
    QVERIFY(t.logActions().isEmpty());
}

// Pressing AddButton logs 添加用户 at once, before anything is saved. Cancel then drops the unsaved
// row without a second entry.
void UserWindowsTest::addThenCancelLeavesLogEntryOnly()
{
    TestFolder t;
    UserManagementWindow w(t.ctx());
    w.show();
    click(w, u"AddButton"_s);
    QCOMPARE(grid(w)->model()->rowCount(), 1);
    QCOMPARE(t.logActions(), QStringList{u"添加用户"_s});
    typeIntoCell(w, 0, u"bob"_s);
    click(w, u"CancelButton"_s);
    QCOMPARE(grid(w)->model()->rowCount(), 0);
    // The one remaining user is the hidden admin.
    QCOMPARE(t.count(u"users"_s), 1);
    QCOMPARE(t.logActions(), QStringList{u"添加用户"_s});
}

void UserWindowsTest::addedUserLogsInWithInitialPassword()
{
    TestFolder t;
    t.addUser(u"bob"_s);
    UserManagementWindow w(t.ctx());
    w.show();
    click(w, u"AddButton"_s);
    // The new row's position is read from the current index instead of being assumed.
    const int row = grid(w)->currentIndex().row();
    typeIntoCell(w, row, u"张三"_s);
    QVERIFY(tick(w, row, u"打印"_s));
    QVERIFY(tick(w, row, u"称重过磅"_s));
    click(w, u"SaveButton"_s);

    // No prompt at all means the post passed every check.
    QVERIFY(t.prompter.calls.isEmpty());
    QCOMPARE(t.logActions(), (QStringList{u"添加用户"_s, u"修改用户"_s}));
    // The new user logs in with the initial password 123456 and gets exactly the rights ticked in
    // the grid.
    const auto rights = UserStore::authenticate(t.dm().weightdatabase(), u"张三"_s, u"123456"_s);
    QVERIFY(rights.has_value());
    QVERIFY(rights->value(u"打印"_s));
    QVERIFY(rights->value(u"称重过磅"_s));
    QVERIFY(!rights->value(u"查询"_s));
    // What is stored is not the plain password.
    QVERIFY(!storedPassword(t, u"张三"_s).contains(u"123456"_s));

    // A second user added after the first is saved on its own.
    click(w, u"AddButton"_s);
    typeIntoCell(w, grid(w)->currentIndex().row(), u"王五"_s);
    click(w, u"SaveButton"_s);
    // Four users: admin, bob, 张三 and 王五.
    QCOMPARE(t.count(u"users"_s), 4);
    // Refresh reloads from the database, so this proves that both rows were saved.
    click(w, u"RefreshButton"_s);
    QCOMPARE(gridNames(w), (QStringList{u"bob"_s, u"张三"_s, u"王五"_s}));
}

void UserWindowsTest::refusesUnsoundNames_data()
{
    QTest::addColumn<QString>("renamed"); // empty: a new row is added
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    const QString empty = u"用户名称不能为空"_s;
    // Both the empty and the blank name are refused with the same text.
    QTest::newRow("empty") << QString() << QString() << empty;
    QTest::newRow("blanks") << QString() << u"   "_s << empty;
    QTest::newRow("existing") << QString() << u"bob"_s << u"用户名称“bob”已经存在"_s;
    // The duplicate check ignores letter case.
    QTest::newRow("existing in other case") << QString() << u"BOB"_s << u"用户名称“BOB”已经存在"_s;
    // It also counts the hidden admin.
    QTest::newRow("hidden admin") << QString() << u"Admin"_s << u"用户名称“Admin”已经存在"_s;
    // The name is trimmed before it is checked, and the message quotes the trimmed name.
    QTest::newRow("existing with blanks") << QString() << u" bob "_s << u"用户名称“bob”已经存在"_s;
    // Renaming carol to Bob collides with bob, whatever the letter case.
    QTest::newRow("rename to another user") << u"carol"_s << u"Bob"_s << u"用户名称“Bob”已经存在"_s;
    QTest::newRow("rename to empty") << u"carol"_s << QString() << empty;
}

void UserWindowsTest::refusesUnsoundNames()
{
    QFETCH(QString, renamed);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    TestFolder t;
    t.addUser(u"bob"_s);
    t.addUser(u"carol"_s, {u"查询"_s});
    UserManagementWindow w(t.ctx());
    w.show();
    // For the add rows, renamed is empty, so this row is -1 until AddButton supplies the new row.
    int row = gridRow(w, renamed);
    if (renamed.isEmpty()) {
        click(w, u"AddButton"_s);
        row = grid(w)->currentIndex().row();
    }
    typeIntoCell(w, row, name);
    // Ticking 删除 gives the refused row a change that can later be shown not to have reached carol
    // or a new user.
    QVERIFY(tick(w, row, u"删除"_s));
    click(w, u"SaveButton"_s);

    QCOMPARE(t.prompter.textsOf(u"information"_s), QStringList{refused(reason)});
    QCOMPARE(t.prompter.calls.last().title, u"提示!"_s);
    // Still admin, bob and carol, so no refused row was inserted.
    QCOMPARE(t.count(u"users"_s), 3);
    // The grid dropped the refused new row or rename, not only the database.
    QCOMPARE(gridNames(w), (QStringList{u"bob"_s, u"carol"_s}));
    // Carol's stored rights are as they were before the refused edit.
    QVERIFY(right(t, u"carol"_s, u"查询"_s));
    QVERIFY(!right(t, u"carol"_s, u"删除"_s));
    QVERIFY(!t.logActions().contains(u"修改用户"_s));
}

// The duplicate check does not count the row being renamed, so changing only the letter case
// passes.
void UserWindowsTest::renameOnlyInLetterCaseIsAllowed()
{
    TestFolder t;
    t.addUser(u"carol"_s, {u"查询"_s});
    UserManagementWindow w(t.ctx());
    w.show();
    typeIntoCell(w, 0, u"Carol"_s);
    // Ticking a box in the same row keeps the edit; the rename is saved with it.
    QVERIFY(tick(w, 0, u"修改"_s));
    click(w, u"SaveButton"_s);
    QVERIFY(t.prompter.calls.isEmpty());
    // Leaving out admin, the one remaining user now reads Carol.
    QCOMPARE(t.dm().QueryScalar(u"SELECT 用户名称 FROM users WHERE 用户名称 <> 'admin'"_s), u"Carol"_s);
    QVERIFY(right(t, u"Carol"_s, u"查询"_s));
    QVERIFY(right(t, u"Carol"_s, u"修改"_s));
}

void UserWindowsTest::failedPostDiscardsEdit()
{
    TestFolder t;
    t.addUser(u"bob"_s);
    // Makes every UPDATE on users fail with the text "locked", so the first save of bob's row is
    // refused by the database.
    t.refuse(u"UPDATE"_s, u"users"_s, u"locked"_s);
    UserManagementWindow w(t.ctx());
    w.show();
    QVERIFY(tick(w, 0, u"打印"_s));
    click(w, u"SaveButton"_s);
    // The database's own text follows the grid's message.
    QCOMPARE(t.prompter.textsOf(u"information"_s).size(), 1);
    const QString shown = t.prompter.textsOf(u"information"_s).first();
    QVERIFY2(shown.startsWith(Refused + u'\n') && shown.contains(u"locked"_s), qPrintable(shown));
    // The ticked box is back to unchecked: the grid discarded the failed edit instead of keeping
    // it.
    QCOMPARE(grid(w)->model()->index(0, 2).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(t.logActions().isEmpty());

    // Moving to another row posts the edit too, with the same checks.
    click(w, u"AddButton"_s);
    // The new row is named bob, which collides with the existing bob.
    typeIntoCell(w, 1, u"bob"_s);
    QCOMPARE(t.logActions(), QStringList{u"添加用户"_s});
    // Moving to row 0 posts row 1 first. The return value is ignored because the move can be
    // refused along with it.
    tick(w, 0, u"打印"_s);
    QCOMPARE(t.prompter.textsOf(u"information"_s), (QStringList{shown, refused(u"用户名称“bob”已经存在"_s)}));
    // Only admin and bob are stored, and the refused new row has left the grid.
    QCOMPARE(t.count(u"users"_s), 2);
    QCOMPARE(gridNames(w), QStringList{u"bob"_s});
}

void UserWindowsTest::deleteAsksAndLogs()
{
    TestFolder t;
    {
        // With an empty grid there is nothing selected, so DeleteButton asks nothing.
        UserManagementWindow empty(t.ctx());
        click(empty, u"DeleteButton"_s);
        QVERIFY(t.prompter.calls.isEmpty());
    }
    t.addUser(u"bob"_s);
    t.addUser(u"carol"_s);
    ApiTokens::create(t.dm().weightdatabase(), u"carol"_s, false);
    ApiTokens::create(t.dm().weightdatabase(), u"bob"_s, false);
    UserManagementWindow w(t.ctx());
    w.show();
    // Any cell of carol's row selects her; column 3 is used here rather than the name column.
    grid(w)->setCurrentIndex(grid(w)->model()->index(gridRow(w, u"carol"_s), 3));
    // The first confirmation is answered no, so nothing is deleted or logged.
    t.prompter.answers.enqueue(false);
    click(w, u"DeleteButton"_s);
    QCOMPARE(t.count(u"users"_s), 3);
    QVERIFY(t.logActions().isEmpty());

    // No answer is queued for this second click. The deletion goes through, and the question is
    // asked again.
    click(w, u"DeleteButton"_s);
    QCOMPARE(t.prompter.textsOf(u"confirm"_s), (QStringList{u"您确定要删除吗？"_s, u"您确定要删除吗？"_s}));
    // The title ends in a full-width mark, unlike the grid's 提示! refusal title.
    QCOMPARE(t.prompter.calls.last().title, u"提示！"_s);
    QCOMPARE(t.count(u"users"_s, u"用户名称 = 'carol'"_s), 0);
    QCOMPARE(t.count(u"users"_s), 2);
    QCOMPARE(gridNames(w), QStringList{u"bob"_s});
    QCOMPARE(t.logActions(), QStringList{u"删除用户"_s});
    // Her tokens went with her; bob keeps his.
    QCOMPARE(t.joined(u"SELECT 用户名称 FROM ApiToken"_s, u","_s), u"bob"_s);
    // The token grid was reloaded along with the user grid.
    QCOMPARE(w.findChild<QTableWidget*>(u"TokenGrid"_s)->rowCount(), 1);
}

void UserWindowsTest::findThenSaveWritesOnlyLoadedColumns()
{
    TestFolder t;
    t.addUser(u"bob"_s, {u"查询"_s, u"用户管理"_s, u"称重过磅"_s});
    t.addUser(u"carol"_s);
    UserManagementWindow w(t.ctx());
    w.show();

    // A blank search text lists every user again.
    t.prompter.texts.enqueue(u"  "_s);
    click(w, u"FindButton"_s);
    QCOMPARE(gridNames(w), (QStringList{u"bob"_s, u"carol"_s}));
    QCOMPARE(t.prompter.calls.last().title, u"查找"_s);
    QCOMPARE(t.prompter.calls.last().text, u"请输入用户名   ."_s);

    // The search ignores letter case and loads only the six columns listed. Saving then writes
    // only those columns.
    t.prompter.texts.enqueue(u"BOB"_s);
    click(w, u"FindButton"_s);
    QCOMPARE(gridNames(w), QStringList{u"bob"_s});
    QCOMPARE(gridColumns(w),
             (QStringList{u"用户名称"_s, u"查询"_s, u"打印"_s, u"删除"_s, u"修改"_s, u"修改重量"_s}));
    QVERIFY(tick(w, 0, u"查询"_s, false));
    QVERIFY(tick(w, 0, u"打印"_s));
    click(w, u"SaveButton"_s);
    QVERIFY(!right(t, u"bob"_s, u"查询"_s));
    QVERIFY(right(t, u"bob"_s, u"打印"_s));
    // 用户管理 and 称重过磅 were not loaded by the search, so the save leaves them true.
    QVERIFY(right(t, u"bob"_s, u"用户管理"_s));
    QVERIFY(right(t, u"bob"_s, u"称重过磅"_s));
    // The save also leaves the password alone.
    QVERIFY(UserStore::authenticate(t.dm().weightdatabase(), u"bob"_s, u"123456"_s).has_value());

    // admin stays hidden from a find too.
    t.prompter.texts.enqueue(u"admin"_s);
    click(w, u"FindButton"_s);
    QVERIFY(gridNames(w).isEmpty());
    // Refresh brings back the full set of right columns.
    click(w, u"RefreshButton"_s);
    QCOMPARE(gridColumns(w).size(), 1 + Catalogue::windowRights().size() + Catalogue::menuRights().size());
    QCOMPARE(gridNames(w), (QStringList{u"bob"_s, u"carol"_s}));
}

void UserWindowsTest::passwordWindowListsEveryUser()
{
    TestFolder t;
    t.addUser(u"bob"_s);
    PasswordWindow w(t.ctx());
    w.show();
    QCOMPARE(w.objectName(), u"Tpasswordfrm"_s);
    QCOMPARE(w.windowTitle(), u"修改密码"_s);
    auto* users = w.findChild<QComboBox*>(u"ComboBox1"_s);
    // Unlike the management grid, this list includes admin: two users in all.
    QCOMPARE(users->count(), 2);
    QVERIFY(users->findText(u"admin"_s) >= 0);
    QVERIFY(users->findText(u"bob"_s) >= 0);
    // The old password is shown as typed; the new password and its confirmation are masked.
    QCOMPARE(edit(w, u"Edit1"_s)->echoMode(), QLineEdit::Normal);
    QCOMPARE(edit(w, u"Edit2"_s)->echoMode(), QLineEdit::Password);
    QCOMPARE(edit(w, u"Edit3"_s)->echoMode(), QLineEdit::Password);
}

void UserWindowsTest::passwordRefusals_data()
{
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("emptied"); // boxes cleared by the refusal; the last one has the focus
    // The two new passwords are compared before the old one is checked.
    QTest::newRow("new passwords differ")
        << u"wrong"_s << u" new1 "_s << u"new2"_s << u"您输入的验证密码不一致,请重新输入!"_s
        << QStringList{u"Edit2"_s, u"Edit3"_s};
    // The admin's password is not bob's.
    QTest::newRow("wrong old password") << u"admin"_s << u"abc"_s << u"abc"_s
                                        << u"您输入的旧密码不正确,请重新输入!"_s << QStringList{u"Edit1"_s};
}

void UserWindowsTest::passwordRefusals()
{
    QFETCH(QString, old);
    QFETCH(QString, fresh);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    QFETCH(QStringList, emptied);
    TestFolder t;
    t.addUser(u"bob"_s);
    // Bob's stored value is kept so the test can show that a refusal leaves it untouched.
    const QString before = storedPassword(t, u"bob"_s);
    PasswordWindow w(t.ctx());
    w.show();
    fillPasswordWindow(w, u"bob"_s, old, fresh, confirmation);
    click(w, u"BitBtn1"_s);
    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].text, message);
    QCOMPARE(t.prompter.calls[0].title, u"警告"_s);
    const QStringList given{old, fresh, confirmation};
    // The boxes are named Edit1 to Edit3 in the same order as given. Each one that is not in
    // emptied must still hold what was typed.
    for (int box = 0; box < 3; ++box) {
        const QString name = u"Edit"_s + QString::number(box + 1);
        QCOMPARE(edit(w, name)->text(), emptied.contains(name) ? QString() : given[box]);
    }
    // Focus goes to the last box cleared, which is the one the operator must type into again.
    QCOMPARE(w.focusWidget(), edit(w, emptied.last()));
    QVERIFY(w.isVisible());
    QCOMPARE(storedPassword(t, u"bob"_s), before);
    QVERIFY(t.logActions().isEmpty());
}

void UserWindowsTest::passwordChangeStoresNewHash()
{
    TestFolder t;
    t.addUser(u"bob"_s);
    // carol is not a user. The log entry takes its operator from the login, not from the user
    // whose password changes.
    t.ctx().login.CurrentOperator = u"carol"_s;
    PasswordWindow w(t.ctx());
    w.show();
    // " se'cret " and "se'cret" are accepted as equal, and the password is stored trimmed. The
    // quote character makes it through to the database.
    fillPasswordWindow(w, u"BOB"_s, u"123456"_s, u" se'cret "_s, u"se'cret"_s);
    click(w, u"BitBtn1"_s);

    QCOMPARE(t.prompter.calls.size(), 1);
    QCOMPARE(t.prompter.calls[0].text, u"您的新密码修改成功！请您切记！"_s);
    QCOMPARE(t.prompter.calls[0].title, u"警告"_s);
    const QString stored = storedPassword(t, u"bob"_s);
    // The value is stored as an Argon2id encoded hash.
    QVERIFY(stored.startsWith(u"$argon2id$"_s));
    QVERIFY(!stored.contains(u"se'cret"_s));
    QVERIFY(UserStore::authenticate(t.dm().weightdatabase(), u"bob"_s, u"se'cret"_s).has_value());
    QVERIFY(!UserStore::authenticate(t.dm().weightdatabase(), u"bob"_s, u"123456"_s).has_value());
    // Admin's password is unaffected by the change to bob's.
    QVERIFY(UserStore::authenticate(t.dm().weightdatabase(), u"admin"_s, u"admin"_s).has_value());
    QCOMPARE(t.logActions(), QStringList{u"修改密码"_s});
    QCOMPARE(t.dm().QueryScalar(u"SELECT 操作人 FROM LogTab"_s), u"carol"_s);
    QVERIFY(!w.isVisible());
    // After a successful change the dialog closes with Accepted.
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

void UserWindowsTest::passwordEnterMovesOn()
{
    TestFolder t;
    PasswordWindow w(t.ctx());
    w.show();
    // Key clicks go to the application's focus widget, so the window must really be active first.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* users = w.findChild<QComboBox*>(u"ComboBox1"_s);
    users->setFocus();
    const QList<QWidget*> order{edit(w, u"Edit1"_s), edit(w, u"Edit2"_s), edit(w, u"Edit3"_s),
                                w.findChild<QPushButton*>(u"BitBtn1"_s)};
    for (QWidget* next : order) {
        // Each Return goes to whatever widget has focus at that moment, so the focus passes from
        // ComboBox1 through the three boxes to BitBtn1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Return on Edit3 moved the focus instead of submitting. The loop ends on BitBtn1 without
    // pressing it.
    QVERIFY(t.prompter.calls.isEmpty());
    QVERIFY(w.isVisible());
    // Escape closes the window and changes nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QVERIFY(t.logActions().isEmpty());
}

void UserWindowsTest::listsAndRevokesApiTokens()
{
    TestFolder t;
    t.addUser(u"bob"_s);
    const QSqlDatabase db = t.dm().weightdatabase();
    ApiTokens::create(db, u"admin"_s, false);
    // Bob's token is created with true, which shows as 是 in column 3.
    ApiTokens::create(db, u"bob"_s, true);
    UserManagementWindow w(t.ctx());
    w.show();
    auto* tokens = w.findChild<QTableWidget*>(u"TokenGrid"_s);
    QCOMPARE(tokens->rowCount(), 2);
    // Every user's tokens, admin's too although admin is not in the grid above.
    QCOMPARE(tokens->item(0, 0)->text(), u"admin"_s);
    QCOMPARE(tokens->item(1, 0)->text(), u"bob"_s);
    QCOMPARE(tokens->item(1, 2)->text(), u"从未使用"_s);
    QCOMPARE(tokens->item(1, 3)->text(), u"是"_s);

    // With no token selected, only an information prompt appears.
    click(w, u"RevokeTokenButton"_s);
    QCOMPARE(t.prompter.textsOf(u"information"_s), QStringList{u"请先选择要撤销的令牌。"_s});
    tokens->setCurrentCell(1, 0);
    // The first confirmation is declined, so both tokens remain.
    t.prompter.answers.enqueue(false);
    click(w, u"RevokeTokenButton"_s);
    QCOMPARE(t.count(u"ApiToken"_s), 2);
    // The second confirmation has no queued answer. Bob's token is revoked and logged, and the
    // grid drops its row.
    click(w, u"RevokeTokenButton"_s);
    QCOMPARE(t.count(u"ApiToken"_s, u"用户名称 = 'bob'"_s), 0);
    QCOMPARE(tokens->rowCount(), 1);
    QCOMPARE(t.logActions(), QStringList{u"撤销接口令牌"_s});
    // Saves a picture of the window in the temp folder each run.
    w.grab().save(QDir::temp().filePath(u"usermanagement-tokens.png"_s));
}

QTEST_MAIN(UserWindowsTest)
#include "tst_userwindows.moc"
