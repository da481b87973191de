/*
 * Tests that one station's grid and F2 react to rows that another station writes to the same
 * database. OtherStation opens its own DataModule and WeighingSession on the test folder and saves
 * through the core, while StationDriver drives the window under test. Only on a server are the
 * other station's saves heard: on database files the first test checks the grid stays unchanged,
 * and the second test is skipped.
 */
#include "StationDriver.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/site/Site.h"
#include "core/weighing/WeighingSession.h"

#include <QAbstractItemModel>

using namespace Qt::Literals::StringLiterals;

/** Two stations on one database: what one saves, the other's grid shows without F10 (on a server). */
class StationNoticesTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anotherStationsSaveShowsWithoutF10();
    void aCompletionTakenElsewhereIsToldBeforeF2();
};

namespace {

/** The second station: its own connection to the folder's database, weighing through the core. */
struct OtherStation
{
    explicit OtherStation(TestFolder& t)
        : dm(t.folder()), session(dm, t.clock, StationSettings::read(t.dm().iniPath()))
    {
        // Site::open must succeed before session.open(), or the session starts on an unopened
        // module.
        QCOMPARE(Site::open(dm), DataModule::OpenResult::Ok);
        session.open();
    }
    WeighingSession::Save weigh(const QString& plate, double weight)
    {
        // Every box gets the filler first, then the plate box is set, so only 车号 differs from the
        // filler.
        for (int i = 0; i < session.boxes().count(); ++i)
            session.boxes().setText(i, u"乙"_s);
        session.boxes().SetBoxText(u"车号"_s, plate);
        const LiveReading reading{true, true, QString::number(weight, 'f', 0), weight, 1000};
        session.takeWeight(reading);
        return session.save(reading, u"admin"_s, IniFile(dm.iniPath())).result;
    }
    DataModule dm;
    WeighingSession session;
};

// Counts the rows of the grid's model, which starts empty in a new folder.
int rows(StationDriver& station)
{
    return station.grid()->model()->rowCount();
}

} // namespace

void StationNoticesTest::anotherStationsSaveShowsWithoutF10()
{
    TestFolder t;
    StationDriver a(t);
    a.type(u"品名"_s, u"正在输入"_s);
    QCOMPARE(rows(a), 0);
    {
        OtherStation b(t);
        QCOMPARE(b.weigh(u"苏B1"_s, 15000), WeighingSession::Save::SavedFirst);
    }
    if (TestFolder::onServer()) {
        QTRY_COMPARE_WITH_TIMEOUT(rows(a), 1, 1000);
        // The operator's typing stays.
        QCOMPARE(a.box(u"品名"_s)->text(), u"正在输入"_s);
    } else {
        // Waits long enough to show that nothing arrives from the other station.
        QTest::qWait(300);
        QCOMPARE(rows(a), 0);
    }
}

void StationNoticesTest::aCompletionTakenElsewhereIsToldBeforeF2()
{
    if (!TestFolder::onServer())
        QSKIP("database files have no other station to hear from; F2 itself refuses (the session tests)");
    TestFolder t;
    // A tare-only row, so SX100 awaits its gross pass at both stations.
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO weight (车号, 皮重, 皮重时间, 皮重操作人) "
                                       "VALUES ('SX100', 15000, '2026-05-01 07:00:00', 'admin')"_s);
    StationDriver a(t);
    a.typeFields(u"SX100"_s);
    a.weigh(32500);
    a.key(Qt::Key_F1);
    QVERIFY(a.canSave());

    OtherStation b(t);
    QCOMPARE(b.weigh(u"SX100"_s, 33000), WeighingSession::Save::SavedComplete);
    QTRY_COMPARE_WITH_TIMEOUT(t.prompter.textsOf(u"warning"_s),
                              QStringList{WeighingSession::TakenElsewhereMessage.arg(u"SX100"_s, u"1"_s)},
                              1000);
    QVERIFY(!a.canSave());
    a.key(Qt::Key_F2);
    // Only b's 33000 gross is kept and journaled once; a's refused F2 adds nothing.
    QCOMPARE(t.joined(u"SELECT 毛重 FROM weight"_s, u"|"_s), u"33000"_s);
    QCOMPARE(t.count(Journal::Table, u"Event = '二次称重'"_s), 1);
}

QTEST_MAIN(StationNoticesTest)
#include "tst_stationnotices.moc"
