/*
 * Drives the weighing journal end to end, each test on a fresh TestFolder: helpers weigh trucks
 * through RecordStore, then tests change the database, key file, head file or journal rows with
 * raw SQL and check the finding text that JournalCheck::verify, TicketSeal::verify or the built
 * program reports. The weighing helpers build a RecordStore from the folder's ini file, build its
 * boxes before setting any text, and take max(编号) as the number of the record just saved. Most
 * tests weigh one or two trucks first, and each complete weighing adds two entries, so the data
 * rows can name Seq 1 to 4. Tests that run WEIGHT_EXE expect exit code 0 for a clean result, 1 for
 * findings and 2 for a bad argument. Some branches run only when TestFolder::onServer is false.
 */
#include "ProgramRun.h"
#include "TestFolder.h"
#include "core/data/Catalogue.h"
#include "core/data/DatabaseCopy.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/RecordLayout.h"
#include "core/data/Sql.h"
#include "core/data/TableEditModel.h"
#include "core/data/WeightDerived.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalCheck.h"
#include "core/journal/JournalFiles.h"
#include "core/journal/JournalTrust.h"
#include "core/journal/SiteKey.h"
#include "core/journal/TicketSeal.h"
#include "core/maintenance/Maintenance.h"
#include "core/records/RecordEditing.h"
#include "core/site/RestoreJob.h"
#include "core/site/Site.h"
#include "core/weighing/RecordStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

/** A truck weighed in and out through the station's record store; returns its record number. */
qlonglong weighTruck(TestFolder& t, const QString& plate, const QString& tare, const QString& gross)
{
    // Each call makes its own store, so no state carries over between trucks except what is in the
    // database and the folder.
    RecordStore store(t.dm(), t.clock, StationSettings::read(t.dm().iniPath()));
    store.BuildWeighingBoxes();
    store.LoadDeduction();
    store.boxes().SetBoxText(u"车号"_s, plate);
    store.prepareFirstWeighing(tare);
    // Set before the first save on the same store that later completes the record;
    // weighingsVerifyClean expects this exact frame in the record's newest entry, the completion.
    store.setReadingFrame("\x02+001500\x03");
    store.SaveFirstWeighing(u"admin"_s);
    // Taking max(编号) as the new record is only right while nothing else inserts into weight
    // between the save and this query.
    const qlonglong number =
        Sql::scalar(t.dm().weightdatabase(), u"SELECT max(编号) FROM weight"_s).toLongLong();
    // The pending row is read back so prepareCompletion gets the record as stored; the gross
    // passed here minus the tare gives the net, e.g. 40000 - 15000 = 25000.
    QSqlQuery pending =
        Sql::exec(t.dm().weightdatabase(), u"SELECT * FROM weight WHERE 编号 = ?"_s, {number});
    pending.next();
    store.prepareCompletion(pending.record(), gross);
    store.CompleteWeighing(u"admin"_s);
    return number;
}

JournalReport verify(TestFolder& t, const QString& key = {})
{
    // The optional key goes to the check together with the folder; tests pass a key id or a shown
    // fingerprint to verify against that key.
    return JournalCheck::verify(t.dm().weightdatabase(), t.dm().dialect(), {t.folder(), key});
}

TicketSeal::Check checkTicket(TestFolder& t, const QString& text)
{
    // The ticket is checked against the anchor read from the folder, so keys found only in the
    // database do not decide validity.
    return TicketSeal::verify(t.dm().weightdatabase(), JournalTrust::anchorOf(t.folder()), text);
}

void reopen(TestFolder& t)
{
    // Closing first makes Site::open redo its start steps, which several tests rely on to see
    // upgrades, adoption and start problems.
    t.dm().close();
    QCOMPARE(Site::open(t.dm()), DataModule::OpenResult::Ok);
}

/** A truck weighed in only: its pending record's number. */
qlonglong weighIn(TestFolder& t, const QString& plate, const QString& weight)
{
    // Unlike weighTruck this neither loads deductions nor sets a reading frame, and leaves the
    // record pending for weighOut.
    RecordStore store(t.dm(), t.clock, StationSettings::read(t.dm().iniPath()));
    store.BuildWeighingBoxes();
    store.boxes().SetBoxText(u"车号"_s, plate);
    store.prepareFirstWeighing(weight);
    store.SaveFirstWeighing(u"admin"_s);
    return Sql::scalar(t.dm().weightdatabase(), u"SELECT max(编号) FROM weight"_s).toLongLong();
}

void weighOut(TestFolder& t, qlonglong number, const QString& weight)
{
    // Completes a record that weighIn left pending; the number must be that of an existing pending
    // row, since pending.next() is not checked.
    RecordStore store(t.dm(), t.clock, StationSettings::read(t.dm().iniPath()));
    store.BuildWeighingBoxes();
    store.LoadDeduction();
    QSqlQuery pending =
        Sql::exec(t.dm().weightdatabase(), u"SELECT * FROM weight WHERE 编号 = ?"_s, {number});
    pending.next();
    store.prepareCompletion(pending.record(), weight);
    store.CompleteWeighing(u"admin"_s);
}

/** Signs the whole chain anew with `key`, as someone who made a key of his own would. */
void resignChain(const QSqlDatabase& db, const SiteKey& key)
{
    // The forged key is registered with placeholder station and creation values so the chain can
    // name its id.
    Sql::exec(db, u"INSERT INTO JournalKey (KeyId, PublicKey, Station, Created) VALUES (?, ?, 'x', 'x')"_s,
              {key.keyId(), QString::fromLatin1(key.publicKey().toHex())});
    QList<JournalEntry> entries;
    // Entries are read in Seq order so that each one is linked to the entry re-signed just before
    // it.
    QSqlQuery q = Sql::exec(db, u"SELECT %1 FROM Journal ORDER BY Seq"_s.arg(Journal::entryColumns()));
    while (q.next())
        entries.append(Journal::readEntry(q));
    QByteArray prevHash, prevSignature;
    // For Seq 1 the previous hash and signature are empty; each later entry takes the new hash and
    // signature of the one before, so the forged chain is consistent from start to end.
    for (JournalEntry& e : entries) {
        e.keyId = key.keyId();
        e.prevHash = prevHash;
        e.prevSignature = prevSignature;
        e.hash = e.computeHash();
        e.signature = key.sign(e.hash);
        // Hash, links and signature are stored as hex text, the same form the chain was read in.
        Sql::exec(db, u"UPDATE Journal SET KeyId = ?, PrevHash = ?, Hash = ?, Signature = ? WHERE Seq = ?"_s,
                  {e.keyId, QString::fromLatin1(e.prevHash.toHex()), QString::fromLatin1(e.hash.toHex()),
                   QString::fromLatin1(e.signature.toHex()), e.seq});
        prevHash = e.hash;
        prevSignature = e.signature;
    }
}

QString findings(const JournalReport& report)
{
    // Findings are joined with newlines so a test can search for a fragment with contains and
    // print the whole list when it fails.
    QStringList texts;
    for (const JournalFinding& f : report.findings)
        texts.append(f.text);
    return texts.join(u'\n');
}

QStringList events(TestFolder& t)
{
    QStringList result;
    // Event names in Seq order, so tests can compare whole sequences or slice off the entries of
    // earlier weighings.
    QSqlQuery q = Sql::exec(t.dm().weightdatabase(), u"SELECT Event FROM Journal ORDER BY Seq"_s);
    while (q.next())
        result.append(q.value(0).toString());
    return result;
}

} // namespace

/** The weighing journal: what writes it, what the verification finds, the key, tickets and the commands. */
class JournalTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weighingsVerifyClean();
    void tamperingIsFound_data();
    void tamperingIsFound();
    void editsAndDeletionsAreJournaled();
    void maintenanceIsJournaled();
    void missingKeyRefusesChangesUntilANewKey();
    void olderFolderIsAdopted();
    void checkLetsStationsWrite();
    void recordsNameTheStationOfEachPass();
    void ticketSealHoldsOnlyUnchanged();
    void stationsAppendToOneChain();
    void commandLine();
    void ticketQrFromThePrintedPdfVerifies();
    void adoptionOnlyWhereTheJournalIsMade();
    void keysVouchOnlyFromOutside_data();
    void keysVouchOnlyFromOutside();
    void newKeyTrustedOnlyWhenEndorsed();
    void rollbackIsFound();
    void changesOutsideAreNeverSealed();
    void transitionsAreChecked();
    void verificationWritesNothing();
    void keyFileFaults();
    void restoreNeedsTheBackupsKey();
};

void JournalTest::weighingsVerifyClean()
{
    TestFolder t;
    const qlonglong first = weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    weighTruck(t, u"苏A10002"_s, u"12000"_s, u"31000"_s);
    // Two entries per truck: one for the first weighing and one for its completion.
    QCOMPARE(events(t), QStringList({Journal::FirstWeighing, Journal::Completion, Journal::FirstWeighing,
                                     Journal::Completion}));
    // The newest entry of the first record is its completion, which holds the net 40000 - 15000 =
    // 25000, the raw frame and the station name from the ini file.
    const auto newest = Journal::newestEntryOf(t.dm().weightdatabase(), t.dm().dialect(), first);
    QVERIFY(newest);
    QCOMPARE(newest->net, u"25000"_s);
    QCOMPARE(newest->rawFrame, QByteArray("\x02+001500\x03"));
    QCOMPARE(newest->station, Journal::stationName(t.dm().iniPath()));

    const JournalReport report = verify(t);
    QVERIFY2(report.clean(), qPrintable(findings(report)));
    // Four entries over two records, matching the two weighTruck calls.
    QCOMPARE(report.entries, 4);
    QCOMPARE(report.records, 2);
}

void JournalTest::tamperingIsFound_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("finding");

    // Each row runs against two weighed trucks: record 1 (net 25000, entries Seq 1 and 2) and
    // record 2 (entries Seq 3 and 4).
    QTest::newRow("net weight changed")
        << u"UPDATE weight SET 净重 = 26000 WHERE 编号 = 1"_s
        << u"记录 1 在程序之外被修改：“净重”日志中为 25000，数据库中为 26000"_s;
    QTest::newRow("record deleted") << u"DELETE FROM weight WHERE 编号 = 2"_s << u"记录 2 在程序之外被删除"_s;
    // The inserted row becomes record 3, which no entry mentions.
    QTest::newRow("record inserted") << u"INSERT INTO weight (车号, 皮重) VALUES ('苏B1', 100)"_s
                                     << u"记录 3 没有任何日志"_s;
    // Removing Seq 2 leaves a gap between Seq 1 and 3 in the chain.
    QTest::newRow("entry removed") << u"DELETE FROM Journal WHERE Seq = 2"_s << u"缺少第 2 条日志"_s;
    QTest::newRow("entry changed") << u"UPDATE Journal SET Net = '1' WHERE Seq = 2"_s
                                   << u"第 2 条日志（二次称重）的内容被改动"_s;
    // Only the entry's Content is rewritten; the stored hash no longer matches, so the entry
    // itself is reported.
    QTest::newRow("entry and record changed alike")
        << u"UPDATE Journal SET Content = replace(Content, '25000', '26000') WHERE Seq = 2"_s
        << u"第 2 条日志（二次称重）的内容被改动"_s;
    // Seq 1's signature copied onto Seq 4 cannot be valid for Seq 4's hash.
    QTest::newRow("signature replaced")
        << u"UPDATE Journal SET Signature = (SELECT Signature FROM Journal WHERE Seq = 1) WHERE Seq = 4"_s
        << u"第 4 条日志的签名无效"_s;
    // Every JournalKey row gets a hash in place of its public key, so the stored key no longer
    // fits its id.
    QTest::newRow("key replaced")
        << u"UPDATE JournalKey SET PublicKey = (SELECT Hash FROM Journal WHERE Seq = 1)"_s
        << u"的公钥不是这个编号的公钥（公钥在程序之外被替换）"_s;
    // Text times are SQLite's: a server keeps its timestamps in one form.
    if (!TestFolder::onServer()) {
        // The value is still the same time, but a different spelling of the text is reported as a
        // change.
        QTest::newRow("another spelling of a time")
            << u"UPDATE weight SET 毛重时间 = replace(毛重时间, '-', '/') WHERE 编号 = 1"_s
            << u"记录 1 在程序之外被修改：“毛重时间”"_s;
        QTest::newRow("time with a leading space")
            << u"UPDATE weight SET 皮重时间 = ' ' || 皮重时间 WHERE 编号 = 2"_s
            << u"记录 2 在程序之外被修改：“皮重时间”"_s;
    }
    // A task in JournalPending that the program did not leave there is reported by verification.
    QTest::newRow("pending task planted")
        << u"INSERT INTO JournalPending (Task) VALUES ('接管')"_s << u"JournalPending 中有 1 个待办任务"_s;
}

void JournalTest::tamperingIsFound()
{
    QFETCH(QString, sql);
    QFETCH(QString, finding);

    TestFolder t;
    weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    weighTruck(t, u"苏A10002"_s, u"12000"_s, u"31000"_s);
    // Runs the row's SQL straight on the database, bypassing the program and its journal.
    Sql::exec(t.dm().weightdatabase(), sql);
    const JournalReport report = verify(t);
    QVERIFY(!report.clean());
    QVERIFY2(findings(report).contains(finding), qPrintable(findings(report)));
}

void JournalTest::editsAndDeletionsAreJournaled()
{
    TestFolder t;
    weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    weighTruck(t, u"苏A10002"_s, u"12000"_s, u"31000"_s);
    // RecordEditing ties model writes to the journal; journalWrites below supplies the reason
    // asked for each change.
    RecordEditing editing(t.dm(), t.ctx().login);
    TableEditModel model(t.dm().weightdatabase(), t.dm().dialect(), u"weight"_s, u"编号"_s);
    model.load({}, {}, {}, u"编号"_s);
    editing.journalWrites(model, [] { return u"称重时车未停稳"_s; });
    // Both fields of row 0 are changed before one post, which yields a single Edited entry (Seq
    // 5); the delete then adds Seq 6.
    QVERIFY(model.setData(model.index(0, model.columnIndex(u"毛重"_s)), u"41000"_s, Qt::EditRole));
    QVERIFY(model.setData(model.index(0, model.columnIndex(u"净重"_s)), u"26000"_s, Qt::EditRole));
    model.post();
    QVERIFY(editing.deleteRow(model, 1));

    // mid(4) skips the four entries of the two weighings.
    QCOMPARE(events(t).mid(4), QStringList({Journal::Edited, Journal::Deleted}));
    const auto edited = Journal::entry(t.dm().weightdatabase(), 5);
    // The entry's detail keeps the reason and the old 毛重 (40000), while the entry's own gross
    // holds the new value 41000.
    const RecordFields detail = JournalEncoding::decodeContent(edited->detail);
    QCOMPARE(JournalEncoding::fieldOf(detail, RecordEditing::ReasonField), u"称重时车未停稳"_s);
    QCOMPARE(JournalEncoding::fieldOf(detail, u"毛重"_s), u"40000"_s);
    QCOMPARE(edited->gross, u"41000"_s);
    const JournalReport report = verify(t);
    QVERIFY2(report.clean(), qPrintable(findings(report)));

    // An edit whose entry cannot be written is not made.
    QFile::remove(t.path(SiteKey::FileName));
    // Reopening the journal after the key file is gone leaves it without a key, so the next post
    // must fail.
    t.dm().journal().open(t.dm().weightdatabase());
    QVERIFY(model.setData(model.index(0, model.columnIndex(u"皮重"_s)), u"14000"_s, Qt::EditRole));
    QVERIFY_THROWS_EXCEPTION(DbError, model.post());
    // The failed post left 皮重 at its old value of 15000.
    QCOMPARE(t.joined(u"SELECT 皮重 FROM weight WHERE 编号 = 1"_s, u","_s), u"15000"_s);
}

void JournalTest::maintenanceIsJournaled()
{
    TestFolder t;
    weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    weighTruck(t, u"苏A10002"_s, u"12000"_s, u"31000"_s);
    const QDateTime now = t.clock.now();
    // A window from one day before to one day after the test clock covers both records; each
    // cleared record gets its own Cleared entry.
    Maintenance::clearRecords(t.dm(), now.addDays(-1), now.addDays(1), u"admin"_s);
    QCOMPARE(t.count(u"weight"_s), 0);
    QCOMPARE(events(t).mid(4), QStringList({Journal::Cleared, Journal::Cleared}));
    weighTruck(t, u"苏A10003"_s, u"15000"_s, u"40000"_s);
    // Initialisation is journaled as the last entry, and the chain still verifies clean after the
    // clearing and the new truck.
    Maintenance::initialise(t.dm(), {true, false, false, false}, {}, u"admin"_s);
    QCOMPARE(events(t).last(), Journal::Initialised);
    const JournalReport report = verify(t);
    QVERIFY2(report.clean(), qPrintable(findings(report)));
}

void JournalTest::missingKeyRefusesChangesUntilANewKey()
{
    TestFolder t;
    weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    // With the key file removed, reopening neither finds a key nor makes one; weighing then throws
    // and the record count stays at 1.
    QVERIFY(QFile::remove(t.path(SiteKey::FileName)));
    t.dm().close();
    QCOMPARE(Site::open(t.dm()), DataModule::OpenResult::Ok);
    QVERIFY(!t.dm().journal().hasKey());
    QVERIFY(!QFile::exists(t.path(SiteKey::FileName)));
    QVERIFY_THROWS_EXCEPTION(DbError, weighTruck(t, u"苏A10002"_s, u"12000"_s, u"31000"_s));
    QCOMPARE(t.count(u"weight"_s), 1);

    t.dm().journal().makeNewKey(t.dm().weightdatabase(), u"admin"_s);
    // Nobody but the program's user may read the key.
    QCOMPARE(QFile::permissions(t.path(SiteKey::FileName)) & 0x00FF, QFileDevice::Permissions());
    weighTruck(t, u"苏A10002"_s, u"12000"_s, u"31000"_s);
    // The two entries of the first truck come first, so NewKey sits at index 2, which is Seq 3.
    QCOMPARE(events(t).at(2), Journal::NewKey);
    // The old key was lost: nothing vouches for the new one, and every later verification says so.
    const JournalReport report = verify(t);
    // Exactly one finding: the key used from Seq 3 on was made without the old key and is named by
    // its id.
    QCOMPARE(report.findings.size(), 1);
    QVERIFY2(findings(report).contains(u"第 3 条日志起使用的密钥 %1 是在没有原来的密钥时新建的"_s.arg(
                 SiteKey::load(t.path(SiteKey::FileName))->keyId())),
             qPrintable(findings(report)));
}

void JournalTest::olderFolderIsAdopted()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    // A folder as version 4 left it: records, no journal.
    for (const QString& sql :
         {u"INSERT INTO weight (车号, 皮重, 毛重, 净重) VALUES ('苏A1', 15000, 40000, 25000)"_s,
          u"INSERT INTO weight (车号, 皮重) VALUES ('苏A2', 12000)"_s, u"DROP TABLE Journal"_s,
          u"DROP TABLE JournalKey"_s, u"DROP TABLE JournalPending"_s,
          u"UPDATE SchemaVersion SET version = 4"_s})
        Sql::exec(db, sql);
    // Key, anchor and head files are removed as well, so the open starts with no trust state at
    // all.
    for (const QString& file : {SiteKey::FileName, KeyAnchor::FileName, JournalHead::FileName})
        QFile::remove(t.path(file));
    t.dm().close();
    // The open upgrades from version 4, makes a key, and seals each existing record with one
    // Adopted entry.
    QCOMPARE(Site::open(t.dm()), DataModule::OpenResult::Ok);
    QVERIFY(t.dm().journal().hasKey());
    QCOMPARE(events(t), QStringList({Journal::Adopted, Journal::Adopted}));
    JournalReport report = verify(t);
    QVERIFY2(report.clean(), qPrintable(findings(report)));
    // One note says the earlier history of the adopted records cannot be known.
    QCOMPARE(report.notes.filter(u"修改历史无法得知"_s).size(), 1);

    // Sealed once: a later start adds nothing, a later change outside the program is found.
    t.dm().close();
    QCOMPARE(Site::open(t.dm()), DataModule::OpenResult::Ok);
    QCOMPARE(events(t).size(), 2);
    Sql::exec(t.dm().weightdatabase(), u"UPDATE weight SET 车号 = '苏A9' WHERE 车号 = '苏A1'"_s);
    report = verify(t);
    QVERIFY(findings(report).contains(u"“车号”日志中为 苏A1，数据库中为 苏A9"_s));
}

void JournalTest::checkLetsStationsWrite()
{
    // An older folder of three pages of records, sealed page by page at its upgrade.
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    // More than two pages: enough for the check to read between writes, few enough for the server.
    const int Records = TestFolder::onServer() ? 6000 : 11000;
    Sql::inTransaction(db, [&] {
        for (int i = 0; i < Records; ++i)
            Sql::exec(db, u"INSERT INTO weight (车号, 皮重, 毛重, 净重) VALUES (?, 15000, 40000, 25000)"_s,
                      {u"苏A%1"_s.arg(i)});
        for (const QString& sql : {u"DROP TABLE Journal"_s, u"DROP TABLE JournalKey"_s,
                                   u"DROP TABLE JournalPending"_s, u"UPDATE SchemaVersion SET version = 4"_s})
            Sql::exec(db, sql);
    });
    for (const QString& file : {SiteKey::FileName, KeyAnchor::FileName, JournalHead::FileName})
        QFile::remove(t.path(file));
    t.dm().close();
    QCOMPARE(Site::open(t.dm()), DataModule::OpenResult::Ok);
    // Adoption writes one Adopted entry per record, so the count equals Records.
    QCOMPARE(t.count(u"Journal"_s, u"Event = '%1'"_s.arg(Journal::Adopted)), Records);

    // The check reads on its own connection while the station edits: no write waits for the whole
    // check, and the edits made meanwhile are no findings.
    if (!TestFolder::onServer())
        Sql::exec(t.dm().weightdatabase(), u"PRAGMA busy_timeout = 1000"_s);
    JournalReport report;
    // The check runs in its own thread on its own connection; report is written there and read
    // here only after wait().
    std::unique_ptr<QThread> check(QThread::create([&] {
        t.dm().withOwnWeighingConnection([&](const QSqlDatabase& own) {
            report = JournalCheck::verify(own, t.dm().dialect(), {t.folder()});
        });
    }));
    check->start();
    int edits = 0;
    // Edits start at the highest record and go down, at most 300, and stop as soon as the check
    // finishes; editAsTheProgram makes them through the program so they are journaled.
    for (qlonglong record = Records; !check->isFinished() && edits < 300; --record, ++edits)
        t.editAsTheProgram(record, u"UPDATE weight SET 车号 = '苏B%1' WHERE 编号 = %1"_s.arg(record));
    check->wait();
    // The check was still running when the loop started, so at least one edit was tried alongside
    // it.
    QVERIFY(edits > 0);
    QVERIFY2(report.clean(), qPrintable(findings(report)));
    // The concurrent check still covered every record.
    QCOMPARE(report.records, qlonglong(Records));
    // A second check after all edits, on the main connection, is clean too.
    report = verify(t);
    QVERIFY2(report.clean(), qPrintable(findings(report)));
}

namespace {

void reopenAs(TestFolder& t, const QString& station)
{
    // The station name is written to the ini file before reopening so that later stores and the
    // journal read it.
    IniFile(t.dm().iniPath()).writeString(u"Station"_s, u"Name"_s, station);
    t.dm().close();
    QCOMPARE(Site::open(t.dm()), DataModule::OpenResult::Ok);
}

QString stationsOf(TestFolder& t, qlonglong record)
{
    // NULL stations show as '-', giving e.g. "东门磅/-" after only the first pass.
    return t.joined(u"SELECT COALESCE(一次过磅站点, '-') || '/' || COALESCE(二次过磅站点, '-') FROM weight "
                    "WHERE 编号 = %1"_s.arg(record),
                    u","_s);
}

} // namespace

void JournalTest::recordsNameTheStationOfEachPass()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    // A folder as version 7 left it: no station columns, a record sealed without them.
    WeightDerived::dropTriggers(db, t.dm().dialect());
    for (const QString& field : {RecordLayout::FirstStationField, RecordLayout::SecondStationField}) {
        Sql::exec(db, u"ALTER TABLE weight DROP COLUMN %1"_s.arg(field));
        Sql::exec(db, u"DELETE FROM structure WHERE 项目名称 = ?"_s, {field});
    }
    WeightDerived::rebuild(db, t.dm().dialect());
    // Weighed and sealed while the station columns do not exist.
    const qlonglong old = weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    // Setting version 7 makes the next open run the upgrade that adds the columns.
    Sql::exec(db, u"UPDATE SchemaVersion SET version = 7"_s);

    reopenAs(t, u"东门磅"_s);
    const QList<StructureRow> rows = RecordLayout::read(t.dm().weightdatabase());
    // The upgrade appends both station fields at the end of the structure, the second one hidden,
    // and the layout reports no problem.
    QCOMPARE(rows.at(rows.size() - 2).name, RecordLayout::FirstStationField);
    QCOMPARE(rows.last().name, RecordLayout::SecondStationField);
    QVERIFY(!rows.last().visible);
    QVERIFY(!RecordLayout::problem(rows));
    // The older record has NULL in both new columns and still verifies clean.
    QCOMPARE(stationsOf(t, old), u"-/-"_s);
    JournalReport report = verify(t);
    QVERIFY2(report.clean(), qPrintable(findings(report)));

    // First pass at one station, second at another.
    RecordStore first(t.dm(), t.clock, StationSettings::read(t.dm().iniPath()));
    first.BuildWeighingBoxes();
    first.boxes().SetBoxText(u"车号"_s, u"苏A10002"_s);
    first.prepareFirstWeighing(u"15000"_s);
    first.SaveFirstWeighing(u"admin"_s);
    const qlonglong number =
        Sql::scalar(t.dm().weightdatabase(), u"SELECT max(编号) FROM weight"_s).toLongLong();
    // The first pass records only the station that made it.
    QCOMPARE(stationsOf(t, number), u"东门磅/-"_s);
    reopenAs(t, u"西门磅"_s);
    RecordStore second(t.dm(), t.clock, StationSettings::read(t.dm().iniPath()));
    second.BuildWeighingBoxes();
    second.LoadDeduction();
    QSqlQuery pending =
        Sql::exec(t.dm().weightdatabase(), u"SELECT * FROM weight WHERE 编号 = ?"_s, {number});
    QVERIFY(pending.next());
    second.prepareCompletion(pending.record(), u"40000"_s);
    // Completion after reopening as another station fills only the second station column.
    second.CompleteWeighing(u"admin"_s);
    QCOMPARE(stationsOf(t, number), u"东门磅/西门磅"_s);
    report = verify(t);
    QVERIFY2(report.clean(), qPrintable(findings(report)));

    // A station's column changed outside the program is a finding like any other.
    Sql::exec(t.dm().weightdatabase(), u"UPDATE weight SET 一次过磅站点 = '西门磅' WHERE 编号 = ?"_s,
              {number});
    // The station columns are compared with the journal like any other field.
    QVERIFY(findings(verify(t)).contains(u"“一次过磅站点”日志中为 东门磅，数据库中为 西门磅"_s));
}

void JournalTest::ticketSealHoldsOnlyUnchanged()
{
    TestFolder t;
    // The plate holds '|' and '%', which must be escaped in the ticket text so its '|' separators
    // stay unambiguous.
    const qlonglong number = weighTruck(t, u"苏A|1%"_s, u"15000"_s, u"40000"_s);
    const QSqlDatabase db = t.dm().weightdatabase();
    const QString text = TicketSeal::textFor(db, t.dm().dialect(), number);
    QVERIFY(text.startsWith(u"WJ1|"_s));
    // The fields follow the plate as gross, tare and net, with '|' and '%' in the plate written as
    // %7C and %25.
    QVERIFY(text.contains(u"|苏A%7C1%25|40000|15000|25000|"_s));
    QVERIFY2(checkTicket(t, text).valid, qPrintable(checkTicket(t, text).lines.join(u'\n')));

    QString changed = text;
    // Changing the net in the text breaks the signature.
    changed.replace(u"|25000|"_s, u"|26000|"_s);
    const TicketSeal::Check forged = checkTicket(t, changed);
    QVERIFY(!forged.valid);
    QVERIFY(forged.lines.join(u'\n').contains(u"签名无效"_s));
    // Text that starts with the right prefix but has no valid fields is rejected.
    QVERIFY(!checkTicket(t, u"WJ1|nonsense"_s).valid);

    // Once the record is changed outside the program, a ticket that was valid before no longer
    // holds, and the check names the field with both values.
    Sql::exec(db, u"UPDATE weight SET 净重 = 1 WHERE 编号 = ?"_s, {number});
    const TicketSeal::Check stale = checkTicket(t, text);
    QVERIFY(!stale.valid);
    QVERIFY(stale.lines.join(u'\n').contains(u"“净重”磅单上为 25000，数据库中为 1"_s));
}

void JournalTest::stationsAppendToOneChain()
{
    TestFolder t;
    // Two stations on one database, each on its own connection and thread, completing at the same time.
    const auto station = [&] {
        // Each thread opens its own DataModule, so each station has its own connection and both
        // write into the same Journal table.
        DataModule dm(t.folder());
        if (Site::open(dm) != DataModule::OpenResult::Ok)
            return;
        // 25 notes per station, 50 in all.
        for (int i = 0; i < 25; ++i)
            dm.journal().note(dm.weightdatabase(), Journal::BlackBoxLoad, u"admin"_s, QString::number(i));
    };
    std::unique_ptr<QThread> a(QThread::create(station));
    std::unique_ptr<QThread> b(QThread::create(station));
    a->start();
    b->start();
    // Each thread gets up to 60 seconds; both must finish.
    QVERIFY(a->wait(60000) && b->wait(60000));
    // 50 entries with a largest Seq of 50 means no Seq was used twice and none was skipped.
    QCOMPARE(t.count(u"Journal"_s), 50);
    QCOMPARE(t.joined(u"SELECT max(Seq) FROM Journal"_s, u","_s), u"50"_s);
    const JournalReport report = verify(t);
    QVERIFY2(report.clean(), qPrintable(findings(report)));
}

void JournalTest::commandLine()
{
    TestFolder t;
    weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    const QString text = TicketSeal::textFor(t.dm().weightdatabase(), t.dm().dialect(), 1);
    const QStringList folder{u"--folder"_s, t.folder()};

    // A clean folder exits 0 with a summary of 2 entries, 1 record and no problems.
    ProgramRun run = runProgram(WEIGHT_EXE, folder + QStringList{u"--verify"_s});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(u"校验完成：2 条日志，1 条记录，0 处问题"_s));
    QCOMPARE(runProgram(WEIGHT_EXE, folder + QStringList{u"--verify-ticket"_s, text}).exitCode, 0);

    Sql::exec(t.dm().weightdatabase(), u"UPDATE weight SET 净重 = 20000 WHERE 编号 = 1"_s);
    run = runProgram(WEIGHT_EXE, folder + QStringList{u"--verify"_s});
    // One change outside the program gives exit code 1, that finding, and a count of one problem
    // at the end of the output.
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.contains(u"记录 1 在程序之外被修改：“净重”日志中为 25000，数据库中为 20000\n"_s));
    QVERIFY(run.out.endsWith(u"1 处问题\n"_s));
    // The ticket made before the change no longer verifies.
    QCOMPARE(runProgram(WEIGHT_EXE, folder + QStringList{u"--verify-ticket"_s, text}).exitCode, 1);
    // A range that leaves the record out reports nothing.
    run = runProgram(WEIGHT_EXE, folder + QStringList{u"--verify"_s, u"--from"_s, u"2000-01-01 00:00:00"_s,
                                                      u"--to"_s, u"2000-12-31 23:59:59"_s});
    QCOMPARE(run.exitCode, 0);
    // A --from value that is not a date is a bad argument, exit code 2.
    QCOMPARE(runProgram(WEIGHT_EXE, folder + QStringList{u"--verify"_s, u"--from"_s, u"gestern"_s}).exitCode,
             2);

    // The version output includes the SHA-256 of the executable file itself, compared here against
    // a hash of its bytes.
    run = runProgram(WEIGHT_EXE, {u"--version"_s});
    QCOMPARE(run.exitCode, 0);
    QFile exe(QStringLiteral(WEIGHT_EXE));
    QVERIFY(exe.open(QIODevice::ReadOnly));
    QVERIFY(run.out.contains(
        QString::fromLatin1(QCryptographicHash::hash(exe.readAll(), QCryptographicHash::Sha256).toHex())));
}

// The test runs without a GUI; the moc include follows because JournalTest is declared in this
// file.
QTEST_GUILESS_MAIN(JournalTest)
#include "tst_journal.moc"

void JournalTest::ticketQrFromThePrintedPdfVerifies()
{
    // The test needs both external tools and is skipped when either is not on the PATH.
    const QString zbarimg = QStandardPaths::findExecutable(u"zbarimg"_s);
    const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
    if (zbarimg.isEmpty() || pdftoppm.isEmpty())
        QSKIP("zbarimg or pdftoppm is not installed");
    TestFolder t;
    const qlonglong number = weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    const QStringList folder{u"--folder"_s, t.folder()};
    const QString pdf = t.path(u"ticket.pdf"_s);
    ProgramRun run =
        runProgram(WEIGHT_EXE, folder + QStringList{u"--ticket"_s, QString::number(number), u"--pdf"_s, pdf});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // As a scanner sees the printed paper.
    run = runProgram(pdftoppm, {u"-r"_s, u"300"_s, u"-png"_s, u"-singlefile"_s, pdf, t.path(u"ticket"_s)});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // zbarimg prints only the raw QR payload, which is then compared with the fields of the
    // weighed record.
    run = runProgram(zbarimg, {u"--raw"_s, u"-q"_s, u"-Sqrcode.enable"_s, t.path(u"ticket.png"_s)});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString text = run.out.trimmed();
    QVERIFY2(text.startsWith(u"WJ1|"_s) && text.contains(u"|苏A10001|40000|15000|25000|"_s),
             qPrintable(text));

    QCOMPARE(runProgram(WEIGHT_EXE, folder + QStringList{u"--verify-ticket"_s, text}).exitCode, 0);
    QString changed = text;
    // One changed digit of the net in the scanned text makes the ticket check fail with exit code
    // 1.
    changed.replace(u"|25000|"_s, u"|25008|"_s);
    run = runProgram(WEIGHT_EXE, folder + QStringList{u"--verify-ticket"_s, changed});
    QCOMPARE(run.exitCode, 1);
}

void JournalTest::adoptionOnlyWhereTheJournalIsMade()
{
    TestFolder t;
    weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    const QSqlDatabase db = t.dm().weightdatabase();
    // A planted task is no order: the next open seals nothing, and the tampered record stays found.
    Sql::exec(db, u"UPDATE weight SET 净重 = 1 WHERE 编号 = 1"_s);
    Sql::exec(db, u"INSERT INTO JournalPending (Task) VALUES ('接管')"_s);
    reopen(t);
    // The planted task did not add Adopted entries: only the two weighing entries remain.
    QCOMPARE(events(t), QStringList({Journal::FirstWeighing, Journal::Completion}));
    QVERIFY(findings(verify(t)).contains(u"记录 1 在程序之外被修改"_s));

    // An emptied journal and key table: the key file is not registered again, nothing is adopted.
    Sql::exec(t.dm().weightdatabase(), u"DELETE FROM Journal"_s);
    Sql::exec(t.dm().weightdatabase(), u"DELETE FROM JournalKey"_s);
    reopen(t);
    QVERIFY(!t.dm().journal().hasKey());
    QCOMPARE(t.count(u"Journal"_s), 0);
    QCOMPARE(t.count(u"JournalKey"_s), 0);
    const QString found = findings(verify(t));
    // With both tables emptied, verification reports the record as having no entries and the
    // journal as two entries shorter than the head file says.
    QVERIFY2(found.contains(u"记录 1 没有任何日志"_s) && found.contains(u"日志比上次记录的少 2 条"_s),
             qPrintable(found));
}

void JournalTest::keysVouchOnlyFromOutside_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QString>("finding");
    // "add" plants a foreign key; "resign" forges the record, its entry and the whole chain;
    // "swap" replaces the site key's public key under its id.
    QTest::newRow("key added")
        << u"add"_s << u"不是站点可信的密钥，也没有经可信的密钥以“新密钥”日志引入（在程序之外加入）"_s;
    QTest::newRow("chain signed anew") << u"resign"_s << u"第 1 条日志起使用的密钥"_s;
    QTest::newRow("public key swapped under the site's id") << u"swap"_s << u"公钥在程序之外被替换"_s;
}

void JournalTest::keysVouchOnlyFromOutside()
{
    QFETCH(QString, attack);
    QFETCH(QString, finding);
    TestFolder t;
    const qlonglong number = weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    const QSqlDatabase db = t.dm().weightdatabase();
    // The id of the key in the folder's key file, used below as the key to swap and as the
    // fingerprint for the outside check.
    const QString siteKey = SiteKey::load(t.path(SiteKey::FileName))->keyId();
    const SiteKey mine = SiteKey::generate();
    if (attack == u"add") {
        Sql::exec(db,
                  u"INSERT INTO JournalKey (KeyId, PublicKey, Station, Created) VALUES (?, ?, 'x', 'x')"_s,
                  {mine.keyId(), QString::fromLatin1(mine.publicKey().toHex())});
    } else if (attack == u"resign") {
        // The record, its completion entry's content and its Net are all changed to 30000, then
        // the chain is signed anew, so hashes and signatures agree and only the key's trust can
        // fail.
        Sql::exec(db, u"UPDATE weight SET 净重 = 30000 WHERE 编号 = 1"_s);
        Sql::exec(db, u"UPDATE Journal SET Content = replace(Content, '5:25000', '5:30000'), Net = '30000' "
                      "WHERE Seq = 2"_s);
        resignChain(db, mine);
        // A ticket the forger signs for the forged record.
        const QString forged = TicketSeal::textFor(db, t.dm().dialect(), number);
        // A ticket signed by the forged chain fails because its key is not one the site trusts.
        QVERIFY(!checkTicket(t, forged).valid);
        QVERIFY(checkTicket(t, forged).lines.join(u'\n').contains(u"不是本站点可信的密钥"_s));
    } else {
        Sql::exec(db, u"UPDATE JournalKey SET PublicKey = ? WHERE KeyId = ?"_s,
                  {QString::fromLatin1(mine.publicKey().toHex()), siteKey});
    }
    JournalReport report = verify(t);
    QVERIFY2(findings(report).contains(finding), qPrintable(findings(report)));
    // A third party with the fingerprint finds the same; the database's keys never vouch for themselves.
    report = verify(t, SiteKey::shownFingerprint(siteKey));
    QVERIFY2(findings(report).contains(finding), qPrintable(findings(report)));
}

void JournalTest::newKeyTrustedOnlyWhenEndorsed()
{
    TestFolder t;
    weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    const QString first = SiteKey::load(t.path(SiteKey::FileName))->keyId();
    // The new key is made while the first key is present, so the chain hands trust from the first
    // key to the new one.
    t.dm().journal().makeNewKey(t.dm().weightdatabase(), u"admin"_s);
    weighTruck(t, u"苏A10002"_s, u"12000"_s, u"31000"_s);
    JournalReport report = verify(t);
    QVERIFY2(report.clean(), qPrintable(findings(report)));
    // Verifying against the first key id is clean, since the chain leads from that key to the new
    // one.
    QVERIFY(verify(t, first).clean());
    // The verifier given another fingerprint trusts nothing here.
    report = verify(t, SiteKey::generate().keyId());
    QVERIFY(findings(report).contains(u"数据库中没有指纹为"_s));
    // A malformed --key value is a bad argument, exit code 2.
    QCOMPARE(
        runProgram(WEIGHT_EXE, {u"--folder"_s, t.folder(), u"--verify"_s, u"--key"_s, u"xyz"_s}).exitCode, 2);
}

void JournalTest::rollbackIsFound()
{
    TestFolder t;
    weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    const QString copy = t.path(u"older.db"_s);
    // The copy taken after the first truck is used at the end for the file rollback, which only
    // SQLite runs.
    if (!TestFolder::onServer())
        DatabaseCopy::backup(t.path(Catalogue::WeighingFile), copy);
    weighTruck(t, u"苏A10002"_s, u"12000"_s, u"31000"_s);
    // The head file has recorded Seq 4 after two trucks.
    QCOMPARE(JournalHead::load(t.folder())->seq, 4);

    // The newest entries removed together with their record.
    const QSqlDatabase db = t.dm().weightdatabase();
    // Removing the last two entries and their record leaves a consistent chain, but two entries
    // fewer than the head file recorded.
    Sql::exec(db, u"DELETE FROM Journal WHERE Seq > 2"_s);
    Sql::exec(db, u"DELETE FROM weight WHERE 编号 = 2"_s);
    QVERIFY(findings(verify(t)).contains(u"日志比上次记录的少 2 条"_s));
    // The station sees it at start, and goes on without moving the head file past the gap.
    reopen(t);
    QVERIFY(t.dm().journal().startProblems().join(u'\n').contains(u"日志比上次记录的少 2 条"_s));
    // The new truck reuses Seq 3 and 4, so entry 4 now differs from the one the head file
    // recorded.
    weighTruck(t, u"苏A10003"_s, u"12000"_s, u"31000"_s);
    QVERIFY(findings(verify(t)).contains(u"第 4 条与上次记录的不同"_s));

    if (TestFolder::onServer())
        return;
    // An older backup copied over the database.
    t.dm().close();
    // Copying the older file over the database gives the same shortfall of two entries, found by
    // the command line too.
    QVERIFY(QFile::remove(t.path(Catalogue::WeighingFile)));
    QVERIFY(QFile::copy(copy, t.path(Catalogue::WeighingFile)));
    ProgramRun run = runProgram(WEIGHT_EXE, {u"--folder"_s, t.folder(), u"--verify"_s});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(u"日志比上次记录的少 2 条"_s), qPrintable(run.out));
}

void JournalTest::changesOutsideAreNeverSealed()
{
    TestFolder t;
    // Only the first weighing is done; the record stays pending with 40000.
    const qlonglong pending = weighIn(t, u"苏A10001"_s, u"40000"_s);
    const QSqlDatabase db = t.dm().weightdatabase();
    const int entries = t.count(u"Journal"_s);
    // 皮重 is changed outside the program while the record is still pending.
    Sql::exec(db, u"UPDATE weight SET 皮重 = 30000 WHERE 编号 = ?"_s, {pending});
    try {
        weighOut(t, pending, u"15000"_s);
        QFAIL("the completion sealed a record changed outside the program");
    } catch (const DbError& e) {
        // Completion is refused with an error naming the record and the changed field, and no
        // entry is added.
        QCOMPARE(e.text(), u"记录%1已在程序之外被改动（字段皮重），请先在数据校验中处理"_s.arg(pending));
    }
    QCOMPARE(t.count(u"Journal"_s), entries);

    // An edit in the query window, a print, a delete: refused alike.
    const qlonglong done = weighTruck(t, u"苏A10002"_s, u"12000"_s, u"31000"_s);
    // After the change outside the program, printing, editing and deleting the record each throw
    // DbError.
    Sql::exec(db, u"UPDATE weight SET 车号 = '苏A99999' WHERE 编号 = ?"_s, {done});
    RecordStore store(t.dm(), t.clock, StationSettings::read(t.dm().iniPath()));
    QVERIFY_THROWS_EXCEPTION(DbError, store.ticketPrinted(QString::number(done), false, u"admin"_s));
    RecordEditing editing(t.dm(), t.ctx().login);
    TableEditModel model(t.dm().weightdatabase(), t.dm().dialect(), u"weight"_s, u"编号"_s);
    model.load({}, {}, {}, u"编号"_s);
    editing.journalWrites(model, [] { return u"改错了"_s; });
    const int row = model.rowCount() - 1;
    QVERIFY(model.setData(model.index(row, model.columnIndex(u"毛重"_s)), u"32000"_s, Qt::EditRole));
    QVERIFY_THROWS_EXCEPTION(DbError, model.post());
    QVERIFY_THROWS_EXCEPTION(DbError, editing.deleteRow(model, row));
    // The refused edit left 毛重 at 31000.
    QCOMPARE(t.joined(u"SELECT 毛重 FROM weight WHERE 编号 = %1"_s.arg(done), u","_s), u"31000"_s);
    QVERIFY(findings(verify(t)).contains(u"“车号”日志中为 苏A10002，数据库中为 苏A99999"_s));
}

void JournalTest::transitionsAreChecked()
{
    TestFolder t;
    const qlonglong number = weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    const QSqlDatabase db = t.dm().weightdatabase();
    // Changed outside, then sealed by a later entry as if the program had made it: the chain holds,
    // the step from one entry to the next does not.
    Sql::exec(db, u"UPDATE weight SET 净重 = 26000 WHERE 编号 = ?"_s, {number});
    Sql::inTransaction(db, [&] {
        JournalEntry entry;
        entry.event = Journal::Printed;
        entry.record = number;
        // The content is read from the record as it now is, so the entry's figures match the
        // changed database.
        entry.content = t.dm().journal().recordContent(db, number);
        entry.takeFiguresFromContent();
        t.dm().journal().append(db, entry);
    });
    // A second sealing marks every record as Adopted in a new entry after the journal is already
    // in use.
    Sql::inTransaction(db, [&] { t.dm().journal().sealAll(db, Journal::Adopted, {}); });
    const QString found = findings(verify(t));
    // Entry 3 is reported for changing 净重 between entries and entry 4 for adopting a record that
    // was already journaled.
    QVERIFY2(found.contains(u"第 3 条日志（打印磅单）改动了记录 1 的“净重”"_s), qPrintable(found));
    QVERIFY2(found.contains(u"第 4 条日志在称重日志启用之后“接管”了记录 1"_s), qPrintable(found));
}

void JournalTest::verificationWritesNothing()
{
    if (TestFolder::onServer())
        QSKIP("the file's bytes are the SQLite engine's");
    TestFolder t;
    weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    const QString text = TicketSeal::textFor(t.dm().weightdatabase(), t.dm().dialect(), 1);
    // A planted pending task gives the verification something it could act on.
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO JournalPending (Task) VALUES ('接管')"_s);
    // The database is closed so its file is hashed only after the program has released it.
    t.dm().close();
    const auto digest = [&] {
        QFile file(t.path(Catalogue::WeighingFile));
        file.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    };
    const QByteArray before = digest();
    // Every file in the folder is made read-only for all, so any attempt to write would fail.
    for (const QString& name : QDir(t.folder()).entryList(QDir::Files))
        QFile::setPermissions(t.path(name),
                              QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QStringList folder{u"--folder"_s, t.folder()};
    ProgramRun run = runProgram(WEIGHT_EXE, folder + QStringList{u"--verify"_s});
    // The pending task is reported, exit code 1, and the ticket made earlier still verifies.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(u"JournalPending 中有 1 个待办任务"_s), qPrintable(run.out + run.err));
    QCOMPARE(runProgram(WEIGHT_EXE, folder + QStringList{u"--verify-ticket"_s, text}).exitCode, 0);
    // The database file's SHA-256 is unchanged after both commands.
    QCOMPARE(digest(), before);
}

void JournalTest::keyFileFaults()
{
    TestFolder t;
    weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    // Readable by others: used, and said at start.
    QFile::setPermissions(t.path(SiteKey::FileName), QFile::permissions(t.path(SiteKey::FileName)) |
                                                         QFileDevice::ReadGroup | QFileDevice::ReadOther);
    reopen(t);
    QVERIFY(t.dm().journal().hasKey());
    // The key is still used, and the start problems say others can read it.
    QVERIFY(t.dm().journal().startProblems().join(u'\n').contains(u"其他用户也能读取"_s));
    // One hex digit of the seed changed: no key at all, not a key that signs what nobody can check.
    QFile file(t.path(SiteKey::FileName));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // One character after the first line is flipped between '0' and '1', so it always differs from
    // before.
    const qsizetype digit = bytes.indexOf('\n') + 5;
    bytes[digit] = bytes[digit] == '0' ? '1' : '0';
    file.seek(0);
    file.write(bytes);
    file.close();
    reopen(t);
    // The changed key file loads as no key, so weighing throws.
    QVERIFY(!t.dm().journal().hasKey());
    QVERIFY_THROWS_EXCEPTION(DbError, weighTruck(t, u"苏A10002"_s, u"12000"_s, u"31000"_s));
    const JournalReport report = verify(t);
    // The only finding left is the one about the key file being readable by others.
    QCOMPARE(report.findings.size(), 1);
    QVERIFY2(findings(report).contains(u"其他用户也能读取"_s), qPrintable(findings(report)));
}

void JournalTest::restoreNeedsTheBackupsKey()
{
    if (TestFolder::onServer())
        QSKIP("a file backup");
    TestFolder t;
    weighTruck(t, u"苏A10001"_s, u"15000"_s, u"40000"_s);
    const QString backup = t.path(u"saved.db"_s);
    // The backup holds only the first truck; the second truck is weighed after it.
    DatabaseCopy::backup(t.path(Catalogue::WeighingFile), backup);
    weighTruck(t, u"苏A10002"_s, u"12000"_s, u"31000"_s);
    t.dm().close();
    const QDateTime now = t.clock.now();

    // Another key file: refused before anything changes.
    QVERIFY(QFile::rename(t.path(SiteKey::FileName), t.path(u"kept.key"_s)));
    SiteKey::generate().save(t.path(SiteKey::FileName));
    QVERIFY_THROWS_EXCEPTION(FileError, RestoreJob::restore(t.folder(), backup, now));
    QCOMPARE(Site::open(t.dm()), DataModule::OpenResult::Ok);
    QCOMPARE(t.count(u"weight"_s), 2);
    t.dm().close();

    // With the key: restored, journaled, and the older journal is no rollback.
    QVERIFY(QFile::remove(t.path(SiteKey::FileName)));
    QVERIFY(QFile::rename(t.path(u"kept.key"_s), t.path(SiteKey::FileName)));
    // With the original key restored, the backup is put back; the database then has one record,
    // ends with a Restored entry and verifies clean.
    RestoreJob::restore(t.folder(), backup, now);
    QCOMPARE(Site::open(t.dm()), DataModule::OpenResult::Ok);
    QCOMPARE(t.count(u"weight"_s), 1);
    QCOMPARE(events(t).last(), Journal::Restored);
    const JournalReport report = verify(t);
    QVERIFY2(report.clean(), qPrintable(findings(report)));
}
