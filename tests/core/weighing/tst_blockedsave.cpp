// Which cheat findings stop a save at the station and at the lane, and who releases one.
#include "TestFolder.h"
#include "core/audit/UserStore.h"
#include "core/curves/CheatSettings.h"
#include "core/data/Passwords.h"
#include "core/weighing/BlockedSave.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

using Place = BlockedSave::Place;
// Registers Place as a metatype so it can sit in a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(BlockedSave::Place)

class BlockedSaveTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blocking_data();
    void blocking();
    void administratorReleases();
};

// At the station only Jump and Unstable block, and only with blockSave on; OffPlateau and Fast
// never block there. At the lane every finding blocks whatever blockSave says. No findings means
// nothing blocks at either place.
void BlockedSaveTest::blocking_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("blockSave");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("blocked");
    const QStringList all{Detectors::Jump, Detectors::OffPlateau, Detectors::Unstable, Detectors::Fast};
    QTest::newRow("station, not blocking") << Place::Station << false << all << QStringList{};
    QTest::newRow("station, jump and unstable block")
        << Place::Station << true << all << QStringList{Detectors::Jump, Detectors::Unstable};
    QTest::newRow("station, other findings only mark")
        << Place::Station << true << QStringList{Detectors::OffPlateau, Detectors::Fast} << QStringList{};
    QTest::newRow("station, nothing found") << Place::Station << true << QStringList{} << QStringList{};
    QTest::newRow("lane, every finding, whatever the setting") << Place::Lane << false << all << all;
    QTest::newRow("lane, blocking on")
        << Place::Lane << true << QStringList{Detectors::Fast} << QStringList{Detectors::Fast};
    QTest::newRow("lane, nothing found") << Place::Lane << false << QStringList{} << QStringList{};
}

void BlockedSaveTest::blocking()
{
    QFETCH(Place, place);
    QFETCH(bool, blockSave);
    QFETCH(QStringList, found);
    QFETCH(QStringList, blocked);
    CheatSettings settings;
    settings.blockSave = blockSave;
    // Each finding's detail is its detector name plus a suffix; only the detector names of the
    // result are compared.
    QList<Finding> findings;
    for (const QString& detector : found)
        findings.append({detector, detector + u" 细节"_s});
    QStringList out;
    for (const Finding& f : BlockedSave::blocking(findings, settings, place))
        out << f.detector;
    // QCOMPARE on lists also checks order, so the blocking findings must come back in the order
    // they were passed in.
    QCOMPARE(out, blocked);
    // Only the station has somebody to type an administrator's password.
    QCOMPARE(BlockedSave::releasable(place), place == Place::Station);
}

// A user's own password, even a correct one, is refused, as is a wrong one, and neither refusal
// writes to LogTab. Only the administrator's initial password releases the save.
void BlockedSaveTest::administratorReleases()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    t.addUser(u"张三"_s, {u"查询"_s});
    UserStore::setPassword(db, u"张三"_s, u"zs-secret"_s);
    const int before = t.count(u"LogTab"_s);
    QVERIFY(!BlockedSave::release(t.dm(), u"zs-secret"_s, u"跳变"_s));
    QVERIFY(!BlockedSave::release(t.dm(), u"wrong"_s, u"跳变"_s));
    QCOMPARE(t.count(u"LogTab"_s), before);
    // A successful release returns the releasing user's name, here admin. It writes exactly one
    // LogTab row with that user, ReleasedAction and the finding text.
    QCOMPARE(BlockedSave::release(t.dm(), Passwords::AdminInitial, u"跳变"_s).value_or(QString()),
             u"admin"_s);
    QCOMPARE(t.count(u"LogTab"_s, u"操作人 = 'admin' AND 操作类型 = '%1' AND 操作内容 = '跳变'"_s.arg(
                                      BlockedSave::ReleasedAction)),
             1);
}

QTEST_GUILESS_MAIN(BlockedSaveTest)
#include "tst_blockedsave.moc"
