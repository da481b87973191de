// The cheat detectors at the weighing station: the note, the flagged load and record, and F2 held back
// for an administrator.
#include "StationDriver.h"
#include "core/curves/WeightCurve.h"
#include "core/data/Dialect.h"
#include "core/data/IniFile.h"
#include "core/reports/Tickets.h"
#include "core/data/Sql.h"
#include "core/weighing/IndicatorReader.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class StationCheatsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unstableWeighingWaitsForAnAdministrator();
    void aJumpShowsBeforeF2AndMarksTheRecord();
    void theTimeRuleIsForTwoPasses();
};

namespace {

/** Frames ten a second on the folder's clock. */
void send(TestFolder& t, StationDriver& s, const QList<int>& weights)
{
    for (const int kg : weights) {
        t.clock.current = t.clock.current.addMSecs(100);
        s.line->push(stxFrame(kg));
    }
}

} // namespace

void StationCheatsTest::unstableWeighingWaitsForAnAdministrator()
{
    TestFolder t;
    IniFile(t.dm().iniPath()).writeBool(u"防作弊"_s, u"阻止保存"_s, true);
    t.addUser(u"张三"_s); // an operator, not an administrator
    StationDriver s(t);
    s.typeFields(u"苏A12345"_s);
    // Ten seconds of a platform that never settles, then equal readings light the lamp (the reader parses
    // the first frame of its three-chunk window, so five are sent).
    QList<int> swinging;
    for (int i = 0; i < 100; ++i)
        swinging.append(i % 2 ? 15100 : 14900);
    send(t, s, swinging);
    send(t, s, {15000, 15000, 15000, 15000, 15000});
    s.key(Qt::Key_F1);
    QVERIFY(s.canSave());

    // Cancelled, then an operator's password: nothing saved, F2 still ready.
    t.prompter.texts.enqueue(std::nullopt);
    s.key(Qt::Key_F2);
    t.prompter.texts.enqueue(u"123"_s);
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), 0);
    QVERIFY(s.canSave());
    QCOMPARE(t.prompter.textsOf(u"warning"_s), QStringList{WeighStation::CheatRefusedMessage});
    const QString note = s.w->findChild<QLabel*>(u"CheatNote"_s)->text();
    QVERIFY2(note.startsWith(WeighStation::CheatNotePrefix) && note.contains(u"未稳定"_s), qPrintable(note));
    const QStringList asked = t.prompter.textsOf(u"input"_s);
    QCOMPARE(asked.size(), 2);
    QVERIFY(asked[0].startsWith(u"重量异常（"_s));

    // The administrator's password saves it and is logged.
    t.prompter.texts.enqueue(u"admin"_s);
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), 1);
    QCOMPARE(t.logActions(), QStringList{WeighStation::CheatReleasedAction});

    // The truck leaves: its black box row carries the flag, the record and the curve with F1 and F2.
    send(t, s, {15000, 15000, 0, 0, 0});
    QCOMPARE(t.joined(u"SELECT 异常 FROM 黑匣子数据"_s, u","_s), u"unstable"_s);
    QCOMPARE(t.joined(u"SELECT 记录编号 FROM 黑匣子数据"_s, u","_s), u"1"_s);
    const auto curve = CurveCodec::fromText(t.joined(u"SELECT 曲线 FROM 黑匣子数据"_s, u","_s));
    QVERIFY(curve);
    QVERIFY(curve->mark(CurveMark::Kind::Taken) && curve->mark(CurveMark::Kind::Saved));
    QCOMPARE(t.logActions(),
             (QStringList{WeighStation::CheatReleasedAction, IndicatorReader::CheatLogAction}));
}

void StationCheatsTest::aJumpShowsBeforeF2AndMarksTheRecord()
{
    TestFolder t;
    StationDriver s(t);
    s.typeFields(u"苏A12345"_s);
    const auto note = [&] { return s.w->findChild<QLabel*>(u"CheatNote"_s)->text(); };
    // The truck stands still for three seconds on the indicator of a new folder (no motion flag), then
    // a remote control adds 400 kg: the station says so while the truck is still on the scale.
    send(t, s, QList<int>(30, 15000));
    QVERIFY(note().isEmpty());
    send(t, s, QList<int>(30, 15400));
    QVERIFY2(note().startsWith(WeighStation::CheatNotePrefix) && note().contains(u"跳变"_s),
             qPrintable(note()));
    // F1 starts a new weighing and clears the note; the load on the scale shows it again.
    s.key(Qt::Key_F1);
    send(t, s, QList<int>(12, 15400));
    QVERIFY2(note().contains(u"跳变"_s), qPrintable(note()));

    // Saved all the same (阻止保存 is off): the record's journal carries the flag, and so its ticket.
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s), 1);
    QCOMPARE(t.count(u"Journal"_s, u"Event = '异常称重' AND RecordNo = 1"_s), 1);
    QCOMPARE(Tickets::flaggedMark(t.dm(), 1), u"异常称重：跳变"_s);
}

/**
 * A product with a history: a one-pass weighing against the fixed tare is no "too fast" turnaround (its
 * two times are one), and one-pass records do not make the usual turnaround shorter; a hurried second
 * pass still is one.
 */
void StationCheatsTest::theTimeRuleIsForTwoPasses()
{
    TestFolder t;
    const QSqlDatabase db = t.dm().weightdatabase();
    const QDateTime start = t.clock.current.addDays(-1);
    for (int i = 0; i < 8; ++i) {
        const QDateTime tare = start.addSecs(3600 * i);
        Sql::exec(db,
                  u"INSERT INTO weight (车号, 品名, 皮重, 毛重, 净重, 皮重时间, 毛重时间, 扣杂方式) "
                  "VALUES (?, '水泥', 15000, 40000, 25000, ?, ?, ?)"_s,
                  {u"苏H%1"_s.arg(i), Dialect::dateTimeText(tare),
                   Dialect::dateTimeText(tare.addSecs(i % 2 ? 0 : 1800)),
                   i % 2 ? u"[皮->毛][固]"_s : u"[皮->毛]"_s});
    }
    Sql::exec(db,
              u"INSERT INTO weight (车号, 品名, 皮重, 毛重, 净重, 皮重时间, 毛重时间) "
              "VALUES ('苏H9', '水泥', 15000, 40000, 25000, ?, ?)"_s,
              {Dialect::dateTimeText(start.addSecs(-7200)), Dialect::dateTimeText(start.addSecs(-5400))});
    Sql::exec(
        db, u"INSERT INTO TareWeight (车号, 皮重, 固定存皮, 存皮人) VALUES ('苏C1', 15000, TRUE, 'admin')"_s);
    StationDriver s(t);
    auto* note = s.w->findChild<QLabel*>(u"CheatNote"_s);

    s.typeFields(u"苏C1"_s, u"水泥"_s);
    s.weigh(40000);
    s.key(Qt::Key_F1);
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s, u"车号 = '苏C1' AND 净重 = 25000"_s), 1);
    QVERIFY2(!note->text().contains(u"相隔"_s), qPrintable(note->text()));

    s.typeFields(u"苏D1"_s, u"水泥"_s);
    s.weigh(15000);
    s.key(Qt::Key_F1);
    s.key(Qt::Key_F2);
    t.clock.current = t.clock.current.addSecs(60);
    s.typeFields(u"苏D1"_s, u"水泥"_s);
    s.weigh(40000);
    s.key(Qt::Key_F1);
    s.key(Qt::Key_F2);
    QCOMPARE(t.count(u"weight"_s, u"车号 = '苏D1' AND 净重 = 25000"_s), 1);
    QVERIFY2(note->text().contains(u"两次过磅相隔 1.0 分钟"_s), qPrintable(note->text()));
}

QTEST_MAIN(StationCheatsTest)
#include "tst_stationcheats.moc"
