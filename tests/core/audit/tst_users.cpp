// Who is an administrator, and the window actions that write their log entry with them.
#include "TestFolder.h"
#include "core/api/ApiTokens.h"
#include "core/audit/SiteKeys.h"
#include "core/audit/UserStore.h"
#include "core/data/Errors.h"
#include "core/data/Passwords.h"
#include "core/journal/Journal.h"
#include "core/journal/SiteKey.h"
#include "core/site/Site.h"

#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class UsersTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void administrators_data();
    void administrators();
    void administratorByPassword();
    void newSiteKeyAndItsLogEntryGoTogether();
    void tokenRevokeAndItsLogEntryGoTogether();
};

void UsersTest::administrators_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("administrator");
    QTest::newRow("admin") << u"admin"_s << true;
    // The name "admin" matches whatever its letter case.
    QTest::newRow("admin in other letter case") << u"ADMIN"_s << true;
    // 王五 is an administrator only through the AdministratorRight granted in administrators().
    QTest::newRow("user with 用户管理") << u"王五"_s << true;
    QTest::newRow("user without it") << u"张三"_s << false;
    QTest::newRow("unknown user") << u"无此人"_s << false;
    // An empty name matches no user.
    QTest::newRow("empty name") << QString() << false;
}

void UsersTest::administrators()
{
    QFETCH(QString, name);
    QFETCH(bool, administrator);
    // Each row gets a fresh folder, so the two users are added anew every time.
    TestFolder t;
    t.addUser(u"王五"_s, {UserStore::AdministratorRight});
    t.addUser(u"张三"_s, {u"查询"_s, u"打印"_s});
    QCOMPARE(UserStore::isAdministrator(t.dm().weightdatabase(), name), administrator);
}

void UsersTest::administratorByPassword()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    t.addUser(u"张三"_s, {u"查询"_s});
    UserStore::setPassword(db, u"张三"_s, u"zs-secret"_s);
    t.addUser(u"王五"_s, {UserStore::AdministratorRight});
    UserStore::setPassword(db, u"王五"_s, u"ww-secret"_s);
    // A failed lookup turns into "-", which makes each miss a plain string comparison.
    const auto byPassword = [&db](const QString& password) {
        return UserStore::administratorWithPassword(db, password).value_or(u"-"_s);
    };
    // The folder's own admin account answers to the initial password, though this test never adds
    // it.
    QCOMPARE(byPassword(Passwords::AdminInitial), u"admin"_s);
    QCOMPARE(byPassword(u"ww-secret"_s), u"王五"_s);
    // A right password of a user who is no administrator releases nothing.
    QCOMPARE(byPassword(u"zs-secret"_s), u"-"_s);
    // Only the letter case differs from 王五's password, and it still releases nothing.
    QCOMPARE(byPassword(u"WW-SECRET"_s), u"-"_s);
}

void UsersTest::newSiteKeyAndItsLogEntryGoTogether()
{
    TestFolder t;
    // With the key file gone, the site is reopened so that it runs without a registered key before
    // makeNew.
    QVERIFY(QFile::remove(t.path(SiteKey::FileName)));
    t.dm().close();
    QCOMPARE(Site::open(t.dm()), DataModule::OpenResult::Ok);
    const QString newKeys = u"Event = '%1'"_s.arg(Journal::NewKey);

    // The log entry cannot be written: the key is not registered either.
    t.refuse(u"INSERT"_s, u"LogTab"_s, u"日志已满"_s);
    // Because the log entry fails, makeNew throws DbError and leaves no NewKey event in Journal,
    // so key and entry are written together or not at all.
    QVERIFY_THROWS_EXCEPTION(DbError, SiteKeys::makeNew(t.dm(), u"admin"_s));
    QCOMPARE(t.count(u"Journal"_s, newKeys), 0);
    t.allow(u"LogTab"_s);

    SiteKeys::makeNew(t.dm(), u"admin"_s);
    QCOMPARE(t.count(u"Journal"_s, newKeys), 1);
    QCOMPARE(t.logActions().last(), SiteKeys::LogAction);
    // The log entry records the key file that the journal now uses.
    QCOMPARE(t.count(u"LogTab"_s, u"操作内容 = '%1'"_s.arg(t.dm().journal().keyFile())), 1);
}

void UsersTest::tokenRevokeAndItsLogEntryGoTogether()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    ApiTokens::create(db, u"admin"_s, true);
    // The one token just created, found by listing tokens with an empty filter.
    const qint64 id = ApiTokens::of(db, t.dm().dialect(), QString()).first().id;

    t.refuse(u"INSERT"_s, u"LogTab"_s, u"日志已满"_s);
    // A failing log insert makes revoke throw and keeps the token row.
    QVERIFY_THROWS_EXCEPTION(DbError, ApiTokens::revoke(t.dm(), id, u"admin"_s, u"admin"_s));
    QCOMPARE(t.count(ApiTokens::Table), 1);
    t.allow(u"LogTab"_s);

    QVERIFY(ApiTokens::revoke(t.dm(), id, u"admin"_s, u"admin"_s));
    QCOMPARE(t.count(ApiTokens::Table), 0);
    QCOMPARE(t.logActions().last(), ApiTokens::RevokeAction);
    const int entries = t.count(u"LogTab"_s);
    // A second revoke of the same id returns false and adds no log entry.
    QVERIFY(!ApiTokens::revoke(t.dm(), id, u"admin"_s, u"admin"_s));
    QCOMPARE(t.count(u"LogTab"_s), entries);
}

QTEST_GUILESS_MAIN(UsersTest)
#include "tst_users.moc"
