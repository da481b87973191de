#include "TestFolder.h"
#include "core/audit/UserStore.h"
#include "core/data/Catalogue.h"
#include "core/data/Sql.h"
#include "core/lane/VehicleRegister.h"
#include "core/site/Schema.h"
#include "core/site/Site.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A null tare stores NULL, meaning no fixed tare; blocked fills the 禁止通行 column.
void addVehicle(TestFolder& t, const QString& plate, const QString& card, const QVariant& tare,
                bool blocked = false)
{
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO 车辆登记 (车号, 卡号, 品名, 发货方, 收货方, 固定皮重, 禁止通行) "
              u"VALUES (?, ?, '黄沙', '甲厂', '乙站', ?, ?)"_s,
              {plate, card, tare, blocked});
}

} // namespace

/** The lane's register of vehicles: its lookups, what a typed row must satisfy, and its upgrade. */
class VehicleRegisterTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookups();
    void rowProblems_data();
    void rowProblems();
    void version7GainsTheRegisterAndRights();
};

void VehicleRegisterTest::lookups()
{
    TestFolder t;
    addVehicle(t, u"鲁A12345"_s, u"00A1B2"_s, 15.5);
    addVehicle(t, u"鲁B00001"_s, QString(), QVariant(), true);
    addVehicle(t, u"鲁C00002"_s, u"77"_s, 0.0);

    // The plate is trimmed and its case ignored, so " 鲁a12345 " finds the row and gets back the
    // stored spelling 鲁A12345.
    const auto byPlate = VehicleRegister::byPlate(t.dm(), u" 鲁a12345 "_s);
    QVERIFY(byPlate);
    QCOMPARE(byPlate->plate, u"鲁A12345"_s);
    QCOMPARE(byPlate->card, u"00A1B2"_s);
    QCOMPARE(byPlate->product, u"黄沙"_s);
    QCOMPARE(byPlate->sender, u"甲厂"_s);
    QCOMPARE(byPlate->receiver, u"乙站"_s);
    QCOMPARE(byPlate->fixedTare, std::optional<double>(15.5));
    QVERIFY(!byPlate->blocked);

    const auto byCard = VehicleRegister::byCard(t.dm(), u"00a1b2"_s);
    QVERIFY(byCard);
    QCOMPARE(byCard->plate, u"鲁A12345"_s);

    const auto blocked = VehicleRegister::byPlate(t.dm(), u"鲁B00001"_s);
    QVERIFY(blocked && blocked->blocked);
    QVERIFY(!blocked->fixedTare);
    // A zero tare is no fixed tare: the truck is weighed twice rather than its whole weight taken as load.
    QVERIFY(!VehicleRegister::byPlate(t.dm(), u"鲁C00002"_s)->fixedTare);

    QVERIFY(!VehicleRegister::byPlate(t.dm(), u"鲁Z99999"_s));
    QVERIFY(!VehicleRegister::byCard(t.dm(), u"0"_s));
    // The vehicle without a card is not found by an empty card.
    QVERIFY(!VehicleRegister::byCard(t.dm(), u"  "_s));
    QVERIFY(!VehicleRegister::byPlate(t.dm(), QString()));
}

// problem is the exact expected message, empty for none, or * for any non-empty message; storedRow
// checks 鲁A12345 against its own stored row.
void VehicleRegisterTest::rowProblems_data()
{
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("tare");
    QTest::addColumn<bool>("storedRow");
    QTest::addColumn<QString>("problem");

    QTest::newRow("new vehicle") << u"鲁D1"_s << u"99"_s << u"12.3"_s << false << QString();
    QTest::newRow("no card, no tare") << u"鲁D1"_s << QString() << QString() << false << QString();
    QTest::newRow("empty plate") << u" "_s << u"99"_s << QString() << false << u"车号不能为空"_s;
    // Duplicates are found whatever their case, and the message quotes the value as it was typed.
    QTest::newRow("plate taken, other case")
        << u"鲁a12345"_s << QString() << QString() << false << u"车号“鲁a12345”已经存在"_s;
    QTest::newRow("card taken, other case")
        << u"鲁D1"_s << u"00a1b2"_s << QString() << false << u"卡号“00a1b2”已经存在"_s;
    // 鲁B00001 already has no card, yet a second vehicle without a card is allowed.
    QTest::newRow("second vehicle without card") << u"鲁D1"_s << QString() << QString() << false << QString();
    QTest::newRow("negative tare") << u"鲁D1"_s << QString() << u"-1"_s << false << u"固定皮重不能小于0"_s;
    QTest::newRow("tare not a number") << u"鲁D1"_s << QString() << u"abc"_s << false << u"*"_s;
    // When the stored row's key is passed, that row's own plate and card do not count as taken.
    QTest::newRow("stored row keeps its plate and card")
        << u"鲁A12345"_s << u"00A1B2"_s << u"16"_s << true << QString();
}

void VehicleRegisterTest::rowProblems()
{
    QFETCH(QString, plate);
    QFETCH(QString, card);
    QFETCH(QString, tare);
    QFETCH(bool, storedRow);
    QFETCH(QString, problem);

    TestFolder t;
    addVehicle(t, u"鲁A12345"_s, u"00A1B2"_s, 15.5);
    addVehicle(t, u"鲁B00001"_s, QString(), QVariant());
    const QSqlDatabase db = t.dm().weightdatabase();
    // Only the stored-row case passes a key; the other rows pass a null QVariant, as for a new
    // row.
    const QVariant key =
        storedRow ? Sql::scalar(db, u"SELECT ID FROM 车辆登记 WHERE 车号 = '鲁A12345'"_s) : QVariant();
    const std::optional<QString> found =
        VehicleRegister::rowProblem(db, t.dm().dialect(), plate, card, tare, key);
    if (problem.isEmpty())
        QVERIFY2(!found, qPrintable(found.value_or(QString())));
    else if (problem == u"*"_s)
        QVERIFY(found && !found->isEmpty());
    else
        QCOMPARE(found.value_or(QString()), problem);
}

/** A folder of version 7 gains the register, and only the administrator the lane's rights. */
void VehicleRegisterTest::version7GainsTheRegisterAndRights()
{
    // Takes a current folder back to version 7 by dropping the register and every lane right
    // column, then reopens it so that Site::open upgrades it.
    TestFolder t;
    t.addUser(u"clerk"_s, {u"修改"_s});
    const QSqlDatabase db = t.dm().weightdatabase();
    Sql::exec(db, u"DROP TABLE 车辆登记"_s);
    const QStringList laneRights = Catalogue::laneMenuRights() + Catalogue::laneOperatorRights();
    for (const QString& right : laneRights)
        Sql::exec(db, u"ALTER TABLE users DROP COLUMN %1"_s.arg(right));
    Sql::exec(db, u"UPDATE SchemaVersion SET version = 7"_s);
    // The folder's connection is closed before a second DataModule opens the same folder.
    t.dm().close();

    DataModule dm(t.folder());
    QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
    const QSqlDatabase upgraded = dm.weightdatabase();
    QCOMPARE(Catalogue::schemaVersion(upgraded, dm.dialect()), Schema::Version);
    // After the upgrade, admin holds every lane right, while clerk, who had only 修改, holds none.
    for (const QString& right : laneRights) {
        QVERIFY2(UserStore::rightsOf(upgraded, u"admin"_s).value(right), qPrintable(right));
        QVERIFY2(!UserStore::rightsOf(upgraded, u"clerk"_s).value(right), qPrintable(right));
    }
    // The recreated table accepts a row with only a plate and a card, and byCard finds it.
    Sql::exec(upgraded, u"INSERT INTO 车辆登记 (车号, 卡号) VALUES ('鲁E1', '5')"_s);
    QCOMPARE(VehicleRegister::byCard(dm, u"5"_s)->plate, u"鲁E1"_s);
}

QTEST_GUILESS_MAIN(VehicleRegisterTest)
#include "tst_vehicleregister.moc"
