/*
 * Drives WeighingSession, the station's weighing decisions, against a fresh TestFolder. takeWeight
 * sorts a live reading into a Take; save then stores a first weighing or completes a pending
 * record and reports a Save result. Station wraps a session opened with every box filled and the
 * plate typed. The two concurrency tests run two stations in threads, each with its own DataModule
 * on the same folder, and step them with semaphores so both take and then both save at the same
 * moment. Further tests cover a record completed by another station, a server connection dropped
 * before the save, and storing a fixed tare at F12.
 */
#include "TestFolder.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"
#include "core/site/Site.h"
#include "core/weighing/WeighingSession.h"

#include <QMutex>
#include <QSemaphore>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

using Take = WeighingSession::Take;
using Save = WeighingSession::Save;

// The reading's text is the weight with no decimals (15000 gives "15000"), and its last field is
// always 1000. Passing present=false or stable=false gives the no-reading and unsteady cases.
LiveReading steady(double weight, bool present = true, bool stable = true)
{
    return {present, stable, QString::number(weight, 'f', 0), weight, 1000};
}

/** The session of a station on a new folder, with the plate typed. */
struct Station
{
    explicit Station(TestFolder& t, const QString& plate) : Station(t.dm(), t.clock, plate) {}
    Station(DataModule& dm, const Clock& clock, const QString& plate)
        : session(dm, clock, StationSettings::read(dm.iniPath()))
    {
        session.open();
        // Every box filled in, so the checks of the boxes pass.
        for (int i = 0; i < session.boxes().count(); ++i)
            session.boxes().setText(i, u"甲"_s);
        // The plate is set last, so it overwrites the 甲 written to the 车号 box. An empty plate
        // leaves 车号 empty, which the "no plate" row and the F12 test rely on.
        session.boxes().SetBoxText(u"车号"_s, plate);
    }
    Save save(TestFolder& t, const LiveReading& reading) { return save(t.dm(), reading); }
    // Each save reads the ini file afresh, and only the Save result of the outcome is returned.
    Save save(DataModule& dm, const LiveReading& reading)
    {
        return session.save(reading, u"admin"_s, IniFile(dm.iniPath())).result;
    }
    WeighingSession session;
};

// A pending record has a tare but no gross; %1 is the tare and %2 its time. The counts of 毛重 < 1
// treat such rows as pending.
const QString PendingSx100 =
    u"INSERT INTO weight (车号, 皮重, 皮重时间, 皮重操作人) VALUES ('SX100', %1, '%2', 'admin')"_s;

} // namespace

/** The station's F1/F2/F12 decisions without its window. */
class SessionTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weighing_data();
    void weighing();
    void completedElsewhereSavesNothing();
    void twoStationsCompleteTheSameRecordAtOnce();
    void twoStationsWeighTheSamePlateAtOnce();
    void lostConnectionKeepsTheWeighing_data();
    void lostConnectionKeepsTheWeighing();
    void fixedTareAtF12();
};

// The after column is records/pending/net of the newest record. The first completion row has tare
// 15000 and live 32500, giving net 17500 even though the plate is typed in lower case. With the
// pending weight at 32500 and a live 15000, the net is the same 17500. A pending record whose time
// falls beyond the limit is passed over: a second pending record is made, giving 2/2/0. Two
// matching pending records, a reading of 999, an absent or unstable reading, no plate, or an
// emptied Agio table all save nothing.
void SessionTest::weighing_data()
{
    QTest::addColumn<QStringList>("before"); // statements on the new folder
    QTest::addColumn<QString>("plate");
    QTest::addColumn<LiveReading>("reading");
    QTest::addColumn<int>("take");
    QTest::addColumn<int>("save");
    QTest::addColumn<QString>("after"); // records / pending records / net of the newest record

    const QString pending15000 = PendingSx100.arg(15000).arg(u"2026-05-01 07:00:00"_s);
    QTest::newRow("first weighing") << QStringList{} << u"苏A1"_s << steady(15000) << int(Take::FirstWeighing)
                                    << int(Save::SavedFirst) << u"1/1/0"_s;
    QTest::newRow("completion, empty first, plate in other letter case")
        << QStringList{pending15000} << u"sx100"_s << steady(32500) << int(Take::Completion)
        << int(Save::SavedComplete) << u"1/0/17500"_s;
    QTest::newRow("completion, loaded first")
        << QStringList{PendingSx100.arg(32500).arg(u"2026-05-01 07:00:00"_s)} << u"SX100"_s << steady(15000)
        << int(Take::Completion) << int(Save::SavedComplete) << u"1/0/17500"_s;
    QTest::newRow("fixed tare, plate in other letter case")
        << QStringList{u"INSERT INTO TareWeight (车号, 皮重, 固定存皮, 存皮人) VALUES ('SX100', 15000, TRUE, 'a')"_s}
        << u"Sx100"_s << steady(32500) << int(Take::FixedTare) << int(Save::SavedComplete) << u"1/0/17500"_s;
    QTest::newRow("several pending: nothing saved")
        << QStringList{pending15000, pending15000} << u"SX100"_s << steady(32500) << int(Take::SeveralPending)
        << int(Save::Ignored) << u"2/2/0"_s;
    QTest::newRow("pending beyond the time limit: a new first weighing")
        << QStringList{PendingSx100.arg(15000).arg(u"2026-04-30 19:00:00"_s)} << u"SX100"_s << steady(32500)
        << int(Take::FirstWeighing) << int(Save::SavedFirst) << u"2/2/0"_s;
    QTest::newRow("lighter than the lower limit") << QStringList{} << u"苏A1"_s << steady(999)
                                                  << int(Take::TooLight) << int(Save::Ignored) << u"0/0/0"_s;
    QTest::newRow("no reading from the indicator")
        << QStringList{} << u"苏A1"_s << steady(15000, false) << int(Take::NoReading) << int(Save::Ignored)
        << u"0/0/0"_s;
    QTest::newRow("not stable") << QStringList{} << u"苏A1"_s << steady(15000, true, false)
                                << int(Take::Unsteady) << int(Save::Ignored) << u"0/0/0"_s;
    QTest::newRow("no plate") << QStringList{} << QString() << steady(15000) << int(Take::Ignored)
                              << int(Save::Ignored) << u"0/0/0"_s;
    QTest::newRow("completion without a deduction row")
        << QStringList{pending15000, u"DELETE FROM Agio"_s} << u"SX100"_s << steady(32500)
        << int(Take::NoDeduction) << int(Save::Ignored) << u"1/1/0"_s;
}

// The newest record is found by highest 编号, and an empty net is shown as 0.
void SessionTest::weighing()
{
    QFETCH(QStringList, before);
    QFETCH(QString, plate);
    QFETCH(LiveReading, reading);
    QFETCH(int, take);
    QFETCH(int, save);
    QFETCH(QString, after);

    TestFolder t;
    for (const QString& sql : before)
        Sql::exec(t.dm().weightdatabase(), sql);
    Station s(t, plate);
    QCOMPARE(int(s.session.takeWeight(reading)), take);
    // Saving is allowed after the take exactly for Take values ordered at or after FirstWeighing.
    QCOMPARE(s.session.canSave(), take >= int(Take::FirstWeighing));
    QCOMPARE(int(s.save(t, reading)), save);
    // After any save call, including an ignored one, the session no longer allows saving.
    QVERIFY(!s.session.canSave());
    const QString net = t.dm().QueryScalar(u"SELECT 净重 FROM weight ORDER BY 编号 DESC LIMIT 1"_s);
    QCOMPARE(u"%1/%2/%3"_s.arg(t.count(u"weight"_s))
                 .arg(t.count(u"weight"_s, u"毛重 < 1"_s))
                 .arg(net.isEmpty() ? 0 : net.toDouble()),
             after);
    // After a save a new weighing starts: nothing of the last truck stays on screen.
    if (save == int(Save::SavedFirst) || save == int(Save::SavedComplete)) {
        QCOMPARE(s.session.plateCaption(), QString());
        QCOMPARE(s.session.figures(), WeighFigures());
    }
}

// Both stations take the same pending record before either saves. The one saving first wins with
// 33000. The other's save throws CompletedElsewhereMessage naming record 1, and the stored gross
// stays 33000 with no extra record.
void SessionTest::completedElsewhereSavesNothing()
{
    TestFolder t;
    Sql::exec(t.dm().weightdatabase(), PendingSx100.arg(15000).arg(u"2026-05-01 07:00:00"_s));
    Station here(t, u"SX100"_s);
    Station there(t, u"SX100"_s);
    QCOMPARE(here.session.takeWeight(steady(32500)), Take::Completion);
    QCOMPARE(there.session.takeWeight(steady(33000)), Take::Completion);
    QCOMPARE(there.save(t, steady(33000)), Save::SavedComplete);
    try {
        here.save(t, steady(32500));
        QFAIL("the second completion was saved");
    } catch (const DbError& e) {
        QCOMPARE(e.text(), RecordStore::CompletedElsewhereMessage.arg(1));
    }
    QCOMPARE(t.dm().QueryScalar(u"SELECT 毛重 FROM weight"_s).toDouble(), 33000.0);
    QCOMPARE(t.count(u"weight"_s), 1);
}

/**
 * Two stations, each with its own connection and session in a thread of its own, press F2 on the same
 * pending record at the same moment: exactly one completion is saved, the other station is told.
 */
void SessionTest::twoStationsCompleteTheSameRecordAtOnce()
{
    TestFolder t;
    constexpr int Rounds = 100;
    QSemaphore ready;
    QSemaphore go[2]; // one per station, so a quick station cannot take the other's turn
    QAtomicInt saved, refused;
    QStringList failures;
    QMutex failuresLock;
    // Each thread opens its own DataModule on the shared folder. Every round it builds a fresh
    // Station for that round's plate, takes the weight, and meets the main thread twice: once
    // before saving and once after. A refusal counts only when its message names this round's
    // record; any other DbError text is collected under the lock and fails the test.
    const auto station = [&](int which, double gross) {
        DataModule dm(t.folder());
        if (Site::open(dm) != DataModule::OpenResult::Ok)
            qFatal("station cannot open the folder: %s", qPrintable(dm.lastOpenError()));
        for (int round = 1; round <= Rounds; ++round) {
            Station s(dm, t.clock, u"SX%1"_s.arg(round));
            // A station whose take is not Completion skips the save, so that round lacks a
            // completion and ends up in badRounds.
            const bool completion = s.session.takeWeight(steady(gross)) == Take::Completion;
            ready.release();
            go[which].acquire();
            try {
                if (completion && s.save(dm, steady(gross)) == Save::SavedComplete)
                    saved.fetchAndAddOrdered(1);
            } catch (const DbError& e) {
                if (e.text() == RecordStore::CompletedElsewhereMessage.arg(round)) {
                    refused.fetchAndAddOrdered(1);
                } else {
                    const QMutexLocker lock(&failuresLock);
                    failures.append(e.text());
                }
            }
            // This second handshake holds both threads until the main thread has checked the
            // counters, so no station starts the next round early.
            ready.release();
            go[which].acquire();
        }
    };
    // The pending records are inserted before the threads start, with 编号 equal to the round, so a
    // refusal message for round n names record n.
    for (int round = 1; round <= Rounds; ++round)
        Sql::exec(t.dm().weightdatabase(),
                  u"INSERT INTO weight (编号, 车号, 皮重, 皮重时间, 皮重操作人) "
                  "VALUES (?, ?, 15000, '2026-05-01 07:00:00', 'admin')"_s,
                  {round, u"SX%1"_s.arg(round)});
    QList<int> badRounds; // rounds without exactly one completion
    std::unique_ptr<QThread> first(QThread::create(station, 0, 32500.0));
    std::unique_ptr<QThread> second(QThread::create(station, 1, 33000.0));
    first->start();
    second->start();
    for (int round = 1; round <= Rounds; ++round) {
        // Both saves are released only after both takes are done, so the two completions race on
        // the same record.
        ready.acquire(2); // both have taken the weight
        go[0].release();
        go[1].release();
        ready.acquire(2); // both have saved or been refused
        // The counters are cumulative: after round n, both equal to n means this round had exactly
        // one save and one refusal.
        if (saved.loadAcquire() != round || refused.loadAcquire() != round)
            badRounds.append(round);
        go[0].release();
        go[1].release();
    }
    first->wait();
    second->wait();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    QCOMPARE(badRounds, QList<int>());
    QCOMPARE(saved.loadAcquire(), Rounds);
    QCOMPARE(refused.loadAcquire(), Rounds);
    QCOMPARE(t.count(u"weight"_s), Rounds);
    // No record is left pending, and every net equals gross minus tare with one of the two
    // stations' weights.
    QCOMPARE(t.count(u"weight"_s, u"毛重 < 1"_s), 0);
    QCOMPARE(t.count(u"weight"_s, u"净重 = 毛重 - 皮重 AND 毛重 IN (32500, 33000)"_s), Rounds);
}

/**
 * Two stations weigh the same plate for the first time at the same moment: each save names the record
 * it made itself (the one with its own weight), never the other station's newer record of the plate.
 */
void SessionTest::twoStationsWeighTheSamePlateAtOnce()
{
    // There are no pending records, so in each round both stations make a first weighing of the
    // same plate, with tares 15000 and 16000.
    TestFolder t;
    constexpr int Rounds = 50;
    QSemaphore ready;
    QSemaphore go[2];
    QStringList wrong;
    QMutex wrongLock;
    const auto station = [&](int which, double tare) {
        DataModule dm(t.folder());
        if (Site::open(dm) != DataModule::OpenResult::Ok)
            qFatal("station cannot open the folder: %s", qPrintable(dm.lastOpenError()));
        for (int round = 1; round <= Rounds; ++round) {
            Station s(dm, t.clock, u"SX%1"_s.arg(round));
            const bool first = s.session.takeWeight(steady(tare)) == Take::FirstWeighing;
            ready.release();
            go[which].acquire();
            // outcome.record is the 编号 the save reports. Reading its 皮重 back must give this
            // station's own tare, not the other station's record of the plate.
            const WeighingSession::SaveOutcome outcome =
                s.session.save(steady(tare), u"admin"_s, IniFile(dm.iniPath()));
            const double stored = Sql::scalar(dm.weightdatabase(),
                                              u"SELECT 皮重 FROM weight WHERE 编号 = ?"_s, {outcome.record})
                                      .toDouble();
            if (!first || outcome.result != Save::SavedFirst || stored != tare) {
                const QMutexLocker lock(&wrongLock);
                wrong.append(u"round %1: record %2 holds %3, not %4"_s.arg(round)
                                 .arg(outcome.record)
                                 .arg(stored)
                                 .arg(tare));
            }
            ready.release();
            go[which].acquire();
        }
    };
    std::unique_ptr<QThread> first(QThread::create(station, 0, 15000.0));
    std::unique_ptr<QThread> second(QThread::create(station, 1, 16000.0));
    first->start();
    second->start();
    // The main thread only paces the two handshakes of each round; all checks come after both
    // threads finish.
    for (int round = 1; round <= Rounds; ++round)
        for (int step = 0; step < 2; ++step) {
            ready.acquire(2);
            go[0].release();
            go[1].release();
        }
    first->wait();
    second->wait();
    QCOMPARE(wrong, QStringList());
    // Each round must leave two records, one per station.
    QCOMPARE(t.count(u"weight"_s), 2 * Rounds);
}

void SessionTest::lostConnectionKeepsTheWeighing_data()
{
    QTest::addColumn<QString>("pending"); // statement on the new folder, or empty
    QTest::addColumn<int>("save");
    QTest::newRow("first weighing") << QString() << int(Save::SavedFirst);
    QTest::newRow("completion") << PendingSx100.arg(15000).arg(u"2026-05-01 07:00:00"_s)
                                << int(Save::SavedComplete);
}

/** The server drops the station's connection between F1 and F2: nothing is saved, F2 saves it once back. */
void SessionTest::lostConnectionKeepsTheWeighing()
{
    // Runs only against a database server, because a connection has to be dropped.
    if (!TestFolder::onServer())
        QSKIP("a database server's connection");
    QFETCH(QString, pending);
    QFETCH(int, save);
    TestFolder t;
    if (!pending.isEmpty())
        Sql::exec(t.dm().weightdatabase(), pending);
    Station s(t, u"SX100"_s);
    QVERIFY(s.session.takeWeight(steady(32500)) != Take::Ignored);
    // The product is typed before the connection drops, and the failed save must keep it.
    s.session.boxes().SetBoxText(u"品名"_s, u"黄沙"_s);
    t.endServerConnection();
    try {
        s.save(t, steady(32500));
        QFAIL("a save on a lost connection succeeded");
    } catch (const DbError& e) {
        // The DbError must report the lost connection. After it, the session still allows saving
        // and keeps its boxes.
        QVERIFY2(e.connectionLost(), qPrintable(e.text()));
    }
    QVERIFY(s.session.canSave());
    QCOMPARE(s.session.boxes().GetBoxText(u"品名"_s), u"黄沙"_s);

    QVERIFY(t.dm().reconnect());
    QCOMPARE(int(s.save(t, steady(32500))), save);
    QVERIFY(!s.session.canSave());
    // A first weighing stores gross 0, while a completion stores the live 32500; both keep the
    // typed product.
    QCOMPARE(t.joined(u"SELECT 品名 || '/' || 毛重 FROM weight"_s, u","_s),
             pending.isEmpty() ? u"黄沙/0"_s : u"黄沙/32500"_s);
}

// The plate callback counts how often it is asked. It stays at 0 for no reading and for the
// too-light tare of 999, so those checks come before asking for a plate. A blank answer gives
// NoPlate. After SX1 is stored, sx1 with a different tare gives Exists, and the table keeps SX1 at
// 15000.
void SessionTest::fixedTareAtF12()
{
    TestFolder t;
    Station s(t, QString());
    int asked = 0;
    const auto plate = [&](const QString& answer) {
        // answer is captured by value because the outer parameter is gone once plate returns;
        // asked is captured by reference so the test sees the count.
        return [&asked, answer]() -> std::optional<QString> {
            ++asked;
            return answer;
        };
    };
    using Tare = WeighingSession::StoreTare;
    QCOMPARE(s.session.storeFixedTare(steady(15000, false), plate(u"SX1"_s), u"admin"_s), Tare::NoReading);
    QCOMPARE(s.session.storeFixedTare(steady(999), plate(u"SX1"_s), u"admin"_s), Tare::BadTare);
    QCOMPARE(asked, 0);
    QCOMPARE(s.session.storeFixedTare(steady(15000), plate(u"  "_s), u"admin"_s), Tare::NoPlate);
    QCOMPARE(s.session.storeFixedTare(steady(15000), plate(u"SX1"_s), u"admin"_s), Tare::Stored);
    QCOMPARE(s.session.storeFixedTare(steady(16000), plate(u"sx1"_s), u"admin"_s), Tare::Exists);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 车号 FROM TareWeight"_s), u"SX1"_s);
    QCOMPARE(t.dm().QueryScalar(u"SELECT 皮重 FROM TareWeight"_s).toDouble(), 15000.0);
}

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
