// Flagged loads: the review window's listing and review, and the records they flag, on both engines.
#include "FlaggedFixture.h"
#include "core/curves/Detectors.h"
#include "core/curves/FlaggedLoads.h"
#include "core/data/Errors.h"
#include "core/journal/JournalCheck.h"
#include "core/journal/JournalTrust.h"
#include "core/journal/TicketSeal.h"
#include "core/records/RecordQuery.h"
#include "core/reports/Tickets.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Parses only the fixed yyyy-MM-dd HH:mm:ss form. Text in any other form gives an invalid
// QDateTime, so every time here is written in that form.
QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
}

// Turns loads into their time texts in list order, so one comparison checks both which loads a
// filter keeps and the order they come in.
QStringList timesOf(const QList<FlaggedLoad>& loads)
{
    QStringList times;
    for (const FlaggedLoad& l : loads)
        times.append(Dialect::dateTimeText(l.time));
    return times;
}

// Covers all of December 2026 down to its last second. The false takes reviewed and unreviewed
// loads alike, and the empty last member names no detector. Tests copy it and change one member.
const FlaggedLoads::Filter December{at(u"2026-12-01 00:00:00"_s), at(u"2026-12-31 23:59:59"_s), false, {}};

} // namespace

class FlaggedLoadsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsByPeriodAndDetector_data();
    void listsByPeriodAndDetector();
    void reviewIsLoggedAndJournaled();
    void reviewRefusesAnEmptyNoteAndAGoneLoad();
    void recordsOfFlaggedLoads();
    void gridLoadsGetTheirNotes();
    void talliesByDayAndPlate();
    void flaggedRecordMarksItsTicketAndSeal();
};

void FlaggedLoadsTest::listsByPeriodAndDetector_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("detector");
    QTest::addColumn<QStringList>("times");
    const QString all = u"2026-12-01 00:00:00"_s;
    // The fixture's three flagged loads are at 12-05, 12-10 and 12-15, and list returns them
    // newest first.
    QTest::newRow("all, newest first")
        << all << QString()
        << QStringList{u"2026-12-15 12:00:00"_s, u"2026-12-10 10:00:00"_s, u"2026-12-05 10:00:00"_s};
    // Starting at 12-10 10:00:00 exactly keeps the load of that second, so the period's start is
    // inclusive.
    QTest::newRow("period") << u"2026-12-10 10:00:00"_s << QString()
                            << QStringList{u"2026-12-15 12:00:00"_s, u"2026-12-10 10:00:00"_s};
    // The 12-15 load carries both unstable and offplateau. Naming the second still finds it, so
    // each flag of a load is matched, not only its first.
    QTest::newRow("second flag of a list") << all << u"offplateau"_s << QStringList{u"2026-12-15 12:00:00"_s};
    QTest::newRow("one flag") << all << u"tare"_s << QStringList{u"2026-12-10 10:00:00"_s};
    // A name matches whole: "plateau" is no detector's and finds nothing.
    QTest::newRow("part of a name") << all << u"plateau"_s << QStringList{};
}

void FlaggedLoadsTest::listsByPeriodAndDetector()
{
    QFETCH(QString, from);
    QFETCH(QString, detector);
    QFETCH(QStringList, times);
    // TestFolder makes a fresh program folder, and FlaggedFixture::store fills it with the flagged
    // loads and records used below.
    TestFolder t;
    FlaggedFixture::store(t);
    FlaggedLoads::Filter filter = December;
    filter.from = at(from);
    filter.detector = detector;
    QCOMPARE(timesOf(FlaggedLoads::list(t.dm(), filter)), times);
}

void FlaggedLoadsTest::reviewIsLoggedAndJournaled()
{
    TestFolder t;
    FlaggedFixture::store(t);
    // The list is newest first, so last() is the 12-05 load, the jump flagged on record 1.
    const FlaggedLoad jump = FlaggedLoads::list(t.dm(), December).last();
    // The note has blanks around it, and markReviewed stores it trimmed.
    FlaggedLoads::markReviewed(t.dm(), jump.id, u"admin"_s, u"  已调看监控，遥控器已没收 "_s,
                               at(u"2026-12-06 08:30:00"_s));

    // With unreviewedOnly set, the reviewed 12-05 load drops out, leaving the two newer loads
    // newest first.
    FlaggedLoads::Filter unreviewed = December;
    unreviewed.unreviewedOnly = true;
    QCOMPARE(timesOf(FlaggedLoads::list(t.dm(), unreviewed)),
             (QStringList{u"2026-12-15 12:00:00"_s, u"2026-12-10 10:00:00"_s}));
    const FlaggedLoad reviewed = FlaggedLoads::list(t.dm(), December).last();
    QCOMPARE(reviewed.reviewer, u"admin"_s);
    QCOMPARE(reviewed.reviewedAt, at(u"2026-12-06 08:30:00"_s));
    QCOMPARE(reviewed.reviewNote, u"已调看监控，遥控器已没收"_s);

    // The same text goes to the log and the journal: the load's time, its weight in kg, its flags
    // in parentheses and the trimmed note.
    const QString logged = u"2026-12-05 10:00:00 30400 kg（jump）：已调看监控，遥控器已没收"_s;
    // The log row names the reviewer as 操作人 and has the type 异常复核, and the journal entry names
    // record 1.
    QCOMPARE(t.joined(u"SELECT 操作人 || '|' || 操作内容 FROM LogTab WHERE 操作类型 = '异常复核'"_s, u"\n"_s),
             u"admin|"_s + logged);
    QCOMPARE(t.joined(u"SELECT RecordNo || '|' || Detail FROM Journal WHERE Event = '异常复核'"_s, u"\n"_s),
             u"1|"_s + logged);
    // The entry holds the record as it is: the record still passes its check.
    QVERIFY(
        JournalCheck::recordProblems(t.dm().weightdatabase(), t.dm().dialect(), t.folder(), {1}).isEmpty());
    // A load without a record is journaled without one.
    const FlaggedLoad unstable = FlaggedLoads::list(t.dm(), December).first();
    FlaggedLoads::markReviewed(t.dm(), unstable.id, u"admin"_s, u"风大"_s, at(u"2026-12-16 08:00:00"_s));
    // Either NULL or 0 counts as an entry without a record.
    QCOMPARE(t.count(u"Journal"_s, u"Event = '异常复核' AND (RecordNo IS NULL OR RecordNo = 0)"_s), 1);
}

void FlaggedLoadsTest::reviewRefusesAnEmptyNoteAndAGoneLoad()
{
    TestFolder t;
    FlaggedFixture::store(t);
    const qlonglong id = FlaggedLoads::list(t.dm(), December).first().id;
    // The log's row count before the failing calls, to show that none of them adds a row.
    const int logged = t.count(u"LogTab"_s);
    // A note of blanks is empty once trimmed and is refused with DbError.
    QVERIFY_THROWS_EXCEPTION(
        DbError, FlaggedLoads::markReviewed(t.dm(), id, u"admin"_s, u"  "_s, at(u"2026-12-06 08:30:00"_s)));
    // id + 100 names no stored load, so markReviewed throws DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, FlaggedLoads::markReviewed(t.dm(), id + 100, u"admin"_s, u"x"_s,
                                                                 at(u"2026-12-06 08:30:00"_s)));
    // A journal that refuses the entry leaves the load unreviewed and the log without it.
    t.refuse(u"INSERT"_s, u"Journal"_s, u"磁盘已满"_s);
    QVERIFY_THROWS_EXCEPTION(
        DbError, FlaggedLoads::markReviewed(t.dm(), id, u"admin"_s, u"x"_s, at(u"2026-12-06 08:30:00"_s)));
    t.allow(u"Journal"_s);
    // The log is unchanged and no load has gained a reviewer, so the review's writes do not stand
    // when the journal refuses its entry.
    QCOMPARE(t.count(u"LogTab"_s), logged);
    QCOMPARE(t.count(u"黑匣子数据"_s, u"复核人 IS NOT NULL"_s), 0);
}

void FlaggedLoadsTest::recordsOfFlaggedLoads()
{
    TestFolder t;
    FlaggedFixture::store(t);
    // Of records 1 to 4, only 1 (the +400 kg jump) and 2 (a tare of 12000 kg) have flagged loads,
    // so the hash holds two keys, each with a text of its findings.
    const QHash<qlonglong, QString> flagged = FlaggedLoads::flaggedRecords(t.dm(), {1, 2, 3, 4});
    QCOMPARE(flagged.keys().size(), 2);
    QVERIFY(flagged.value(1).contains(u"跳变 +400 kg"_s));
    QVERIFY(flagged.value(2).startsWith(u"皮重 12000 kg"_s));

    // "只看异常称重" of the query window: the records of December with a flagged load.
    QueryConditions c;
    c.from = December.from;
    c.to = December.to;
    c.flaggedOnly = true;
    // One field condition on 品名 with an empty value.
    c.fields = {{u"品名"_s, QString()}};
    const QSqlDatabase db = t.dm().weightdatabase();
    // The statement is built against the weight table's columns as the dialect reads them.
    const RecordStatement statement =
        RecordQuery::build(c, t.dm().dialect().columns(db, RecordQuery::Table), t.dm().dialect());
    QSqlQuery q = Sql::exec(db, statement.select(), statement.values);
    QStringList numbers;
    while (q.next())
        numbers.append(q.value(u"编号"_s).toString());
    // The two flagged December records come back highest number first, and the totals count the
    // same two.
    QCOMPARE(numbers, (QStringList{u"2"_s, u"1"_s}));
    QCOMPARE(RecordQuery::totals(db, statement).count, 2);

    // Record 1's single stored load peaks at 30400 kg, the weight after the jump. Record 3 has no
    // stored load.
    const QList<StoredLoad> loads = FlaggedLoads::loadsOfRecord(t.dm(), 1);
    QCOMPARE(loads.size(), 1);
    QCOMPARE(loads.first().curve.peakKg(), 30400);
    QVERIFY(FlaggedLoads::loadsOfRecord(t.dm(), 3).isEmpty());
}

void FlaggedLoadsTest::gridLoadsGetTheirNotes()
{
    TestFolder t;
    FlaggedFixture::store(t);
    const QList<FlaggedLoad> flagged = FlaggedLoads::list(t.dm(), December);
    const FlaggedLoad& newest = flagged.first();
    const FlaggedLoad& oldest = flagged.last();
    // A grid row is its flagged load by the second and the weight to two decimals.
    const QList<FlaggedLoads::GridLoad> grid{{oldest.time, oldest.weight},
                                             {oldest.time, oldest.weight + 0.01},
                                             {oldest.time.addSecs(1), oldest.weight},
                                             {newest.time, newest.weight + 0.001}};
    // Notes are keyed by the row's index in the grid.
    const QHash<int, QString> notes = FlaggedLoads::notesOf(t.dm(), grid);
    QCOMPARE(notes.keys().size(), 2);
    // A note reads 异常称重： followed by the load's flag labels and, in parentheses, its details.
    QCOMPARE(notes.value(0), u"异常称重：%1（%2）"_s.arg(Detectors::labels(oldest.flags), oldest.details));
    QVERIFY(notes.value(3).startsWith(u"异常称重："_s));
    // An empty grid gives no notes.
    QVERIFY(FlaggedLoads::notesOf(t.dm(), {}).isEmpty());
}

void FlaggedLoadsTest::talliesByDayAndPlate()
{
    TestFolder t;
    FlaggedFixture::store(t);
    // One more flagged load, of a plate that sorts before the one flagged twice.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO 黑匣子数据 (重量, 时间, 操作人, 异常, 异常说明, 记录编号)"
              " VALUES (600, '2026-12-15 18:00:00', 'admin', 'jump', 'x', '5')"_s);
    // Shows each tally as its key, its load count and its nonzero per-detector counts in
    // Detectors::names() order.
    const auto text = [](const QList<FlaggedLoads::Tally>& tallies) {
        QStringList out;
        for (const FlaggedLoads::Tally& tally : tallies) {
            QStringList counts;
            for (const QString& name : Detectors::names())
                if (const int n = tally.byDetector.value(name))
                    counts.append(name + u'=' + QString::number(n));
            out.append(u"%1 %2 %3"_s.arg(tally.key).arg(tally.loads).arg(counts.join(u',')));
        }
        return out;
    };
    // Days come in ascending order. 12-15 has two loads, the new jump and the stored load flagged
    // both unstable and offplateau, so a load counts once under loads but once under each of its
    // flags.
    QCOMPARE(text(FlaggedLoads::tallyByDay(t.dm(), December)),
             (QStringList{u"2026-12-05 1 jump=1"_s, u"2026-12-10 1 tare=1"_s,
                          u"2026-12-15 2 jump=1,unstable=1,offplateau=1"_s}));
    // Cheating is a habit: the plate flagged twice comes first, loads saved as no record last.
    QCOMPARE(text(FlaggedLoads::tallyByPlate(t.dm(), December)),
             (QStringList{u"鲁F12345 2 jump=1,tare=1"_s, u"苏B22222 1 jump=1"_s,
                          FlaggedLoads::NoPlate + u" 1 unstable=1,offplateau=1"_s}));
    // Filtered to the jump detector, each plate has one load. The tare load and the load without a
    // record drop out.
    FlaggedLoads::Filter jumps = December;
    jumps.detector = Detectors::Jump;
    QCOMPARE(text(FlaggedLoads::tallyByPlate(t.dm(), jumps)),
             (QStringList{u"苏B22222 1 jump=1"_s, u"鲁F12345 1 jump=1"_s}));
}

void FlaggedLoadsTest::flaggedRecordMarksItsTicketAndSeal()
{
    TestFolder t;
    FlaggedFixture::store(t);
    // A jump finding whose 6000 and 6100 match the 6.0 s and 0.1 s of its text.
    const Finding jump{Detectors::Jump, u"6.0 秒处重量在 0.1 秒内无晃动跳变 +400 kg（30000 → 30400 kg）"_s,
                       6000, 6100};
    // Marking with no findings leaves the ticket without a mark.
    FlaggedLoads::markRecord(t.dm(), 1, u"admin"_s, {});
    QVERIFY(Tickets::flaggedMark(t.dm(), 1).isEmpty());
    FlaggedLoads::markRecord(t.dm(), 1, u"admin"_s, {jump});
    // Marking with the jump gives record 1 the mark 异常称重：跳变, while record 2's ticket stays
    // unmarked.
    QCOMPARE(Tickets::flaggedMark(t.dm(), 1), u"异常称重：跳变"_s);
    QVERIFY(Tickets::flaggedMark(t.dm(), 2).isEmpty());
    // The seal stands on the flag's entry, and its check tells the flag; the record still checks clean.
    const QSqlDatabase db = t.dm().weightdatabase();
    // verify checks record 1's ticket text against the journal from the folder's anchor. Its lines
    // tell what it found, the last naming the flag and its +400 kg.
    const TicketSeal::Check check = TicketSeal::verify(db, JournalTrust::anchorOf(t.folder()),
                                                       TicketSeal::textFor(db, t.dm().dialect(), 1));
    QVERIFY2(check.valid, qPrintable(check.lines.join(u'\n')));
    QVERIFY2(check.lines.last().contains(u"异常称重"_s) && check.lines.last().contains(u"+400 kg"_s),
             qPrintable(check.lines.join(u'\n')));
    QVERIFY(JournalCheck::recordProblems(db, t.dm().dialect(), t.folder(), {1}).isEmpty());
}

QTEST_GUILESS_MAIN(FlaggedLoadsTest)
#include "tst_flaggedloads.moc"
