/*
 * Tests the record store's logic with no window. WeighingBoxes builds editable boxes from a
 * structure layout and checks their text widths. Figures::settle applies a deduction to the gross,
 * first-pass and net figures, and the stored deduction description must give the same figures back
 * through RecordFigures. Saves must refuse a layout that names a field twice or names a field that
 * is not a column. OrderTag::readable turns stored deduction codes into words. Every test is
 * driven by QTest data rows, and the tests that touch the database each start from a fresh
 * TestFolder.
 */
#include "TestFolder.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/RecordLayout.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/weighing/RecordFigures.h"
#include "core/weighing/RecordStore.h"
#include "core/weighing/WeighingBoxes.h"
#include "core/weighing/WeighingFigures.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Numbers the structure rows from 1 in the order given. A row takes Chinese input only when its
// name appears in `chinese`; with the default empty list, no row does.
QList<StructureRow> rows(const QStringList& names, const QStringList& chinese = {})
{
    QList<StructureRow> result;
    for (const QString& name : names) {
        StructureRow row;
        // The size is read before the append, so the first row gets number 1, the second 2, and so
        // on.
        row.number = int(result.size()) + 1;
        row.name = name;
        row.chineseInput = chinese.contains(name);
        result.append(row);
    }
    return result;
}

} // namespace

/** The record store without its window: boxes, their check, figures, refusals of a broken layout. */
class RecordStoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void orderCodesInWords_data();
    void orderCodesInWords();
    void boxesFromLayout_data();
    void boxesFromLayout();
    void checkWeighingBoxes_data();
    void checkWeighingBoxes();
    void settle_data();
    void settle();
    void savesRefuseFieldsTheyCannotName_data();
    void savesRefuseFieldsTheyCannotName();
};

// Row one keeps three of six layout rows and puts labels to the left, starting at (100, 100). Row
// two keeps only two boxes yet expects labels above, so by these rows the placement follows the
// layout's row count rather than the box count. Boxes step 43 px down. With labels above they
// start at (20, 133), and a second column begins 150 px to the right after six boxes.
void RecordStoreTest::boxesFromLayout_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("labelAbove");
    QTest::addColumn<QList<QPoint>>("places");

    QTest::newRow("six rows: labels left, one column from (100, 100)")
        << QStringList{u"编号"_s, u"车号"_s, u"毛重备注"_s, u"品名"_s, u"皮重操作人"_s, u"备注"_s}
        << QStringList{u"车号"_s, u"品名"_s, u"备注"_s} << false
        << QList<QPoint>{{100, 100}, {100, 143}, {100, 186}};
    QTest::newRow("seven rows, five of them skipped: labels above")
        << QStringList{u"编号"_s, u"毛重"_s, u"皮重"_s, u"净重"_s, u"毛重时间"_s, u"车号"_s, u"品名"_s}
        << QStringList{u"车号"_s, u"品名"_s} << true << QList<QPoint>{{20, 133}, {20, 176}};
    QTest::newRow("eight boxes: two columns of six")
        << QStringList{u"车号"_s, u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s}
        << QStringList{u"车号"_s, u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s} << true
        << QList<QPoint>{{20, 133}, {20, 176}, {20, 219},  {20, 262},
                         {20, 305}, {20, 348}, {170, 133}, {170, 176}};
}

void RecordStoreTest::boxesFromLayout()
{
    QFETCH(QStringList, layout);
    QFETCH(QStringList, boxes);
    QFETCH(bool, labelAbove);
    QFETCH(QList<QPoint>, places);

    WeighingBoxes b;
    // Only 品名 is marked for Chinese input, so the loop below expects chineseInput on that box
    // alone.
    b.build(rows(layout, {u"品名"_s}));
    QCOMPARE(b.fields(), boxes);
    for (int i = 0; i < b.count(); ++i) {
        const BoxEntry& entry = b.entries()[i];
        // Object names follow the box index, not the layout row number: the first kept box is EIT0
        // even when skipped rows come before it.
        QCOMPARE(entry.objectName, u"EIT"_s + QString::number(i));
        QCOMPARE(entry.labelAbove, labelAbove);
        QCOMPARE(entry.geometry.topLeft(), places[i]);
        QCOMPARE(entry.geometry.width(), 120);
        QCOMPARE(entry.chineseInput, entry.field == u"品名"_s);
    }
}

// Each row gives the texts for 车号, 品名 and 备注, the index of the failing box (or -1 when all pass),
// and the texts after the check. Width is counted with a Chinese character as two. For example,
// 六个汉字六个 counts 12 and fails the 10 allowed for 品名, while 五个汉字五 counts exactly 10 and fits.
// 苏A12345678 counts 2 + 9 = 11, so 车号 fails. A box holding only blanks is cleared and fails. Boxes
// after a failing one keep their spaces.
void RecordStoreTest::checkWeighingBoxes_data()
{
    QTest::addColumn<QStringList>("texts"); // boxes 车号, 品名, 备注
    QTest::addColumn<int>("failing");
    QTest::addColumn<QStringList>("after");

    // [CheckWidth]: 车号 10, 品名 10, 备注 not set (20).
    QTest::newRow("all fit, trimmed") << QStringList{u" 苏A123 "_s, u"黄沙一号"_s, u"x"_s} << -1
                                      << QStringList{u"苏A123"_s, u"黄沙一号"_s, u"x"_s};
    QTest::newRow("six Chinese characters are twelve bytes")
        << QStringList{u"苏A1"_s, u"六个汉字六个"_s, u" y "_s} << 1
        << QStringList{u"苏A1"_s, u"六个汉字六个"_s, u" y "_s};
    QTest::newRow("five Chinese characters fit ten") << QStringList{u"苏A1"_s, u"五个汉字五"_s, u"y"_s} << -1
                                                     << QStringList{u"苏A1"_s, u"五个汉字五"_s, u"y"_s};
    QTest::newRow("mixed: 苏 counts two") << QStringList{u"苏A12345678"_s, u"b"_s, u"c"_s} << 0
                                          << QStringList{u"苏A12345678"_s, u"b"_s, u"c"_s};
    QTest::newRow("ten ASCII fit") << QStringList{u"AB'1\"34567"_s, u"b"_s, u"c"_s} << -1
                                   << QStringList{u"AB'1\"34567"_s, u"b"_s, u"c"_s};
    QTest::newRow("blanks only are empty")
        << QStringList{u"A"_s, u"   "_s, u" c "_s} << 1 << QStringList{u"A"_s, QString(), u" c "_s};
    QTest::newRow("default width 20") << QStringList{u"A"_s, u"B"_s, QString(21, u'x')} << 2
                                      << QStringList{u"A"_s, u"B"_s, QString(21, u'x')};
}

void RecordStoreTest::checkWeighingBoxes()
{
    QFETCH(QStringList, texts);
    QFETCH(int, failing);
    QFETCH(QStringList, after);

    TestFolder t;
    IniFile ini(t.dm().iniPath());
    ini.writeInteger(Option::CheckWidthSection, u"车号"_s, 10);
    ini.writeInteger(Option::CheckWidthSection, u"品名"_s, 10);
    ini.writeString(Option::CheckWidthSection, u"备注"_s, u"多"_s); // does not convert: the default
    WeighingBoxes boxes;
    boxes.build(rows({u"车号"_s, u"品名"_s, u"备注"_s}));
    for (int i = 0; i < 3; ++i)
        boxes.setText(i, texts[i]);
    // The check returns the index of the failing box, -1 when every box passes, and trims the
    // texts as a side effect.
    QCOMPARE(boxes.CheckWeighingBoxes(ini), failing);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(boxes.text(i), after[i]);
}

// Worked rows: 毛重比例 98 on gross 100 and tare 40 gives gross 98.00, net 58.00 and 2 taken. 净重比例
// 98.5 of net 20000 leaves 19700, so 300 is taken. 不扣 leaves the figures but reformats the net as
// 60.00, and its description drops the value 5. When the first pass is heavier than the live
// gross, the two swap and loadedFirst is set: 400 live against 1000 first gives gross 1000, which
// 毛重比例 90 cuts to 900, leaving net 500 and 100 taken.
void RecordStoreTest::settle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<QStringList>("before"); // gross, first pass, net, live
    QTest::addColumn<QStringList>("after");  // gross, first pass, net
    QTest::addColumn<bool>("loadedFirst");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("description");

    const QStringList g100t40{u"100"_s, u"40"_s, u"60"_s, u"100"_s};
    QTest::newRow("毛重比例 98: gross 98, net 58, 2 taken")
        << u"毛重比例"_s << 98.0 << g100t40 << QStringList{u"98.00"_s, u"40"_s, u"58.00"_s} << false << 2.0
        << u"毛重比例[×98%]"_s;
    QTest::newRow("毛重折扣 -300") << u"毛重折扣"_s << -300.0
                                   << QStringList{u"32500"_s, u"15000"_s, u"17500"_s, u"32500"_s}
                                   << QStringList{u"32200.00"_s, u"15000"_s, u"17200.00"_s} << false << 300.0
                                   << u"毛重折扣[-300]"_s;
    QTest::newRow("净重折扣 -30 of 600")
        << u"净重折扣"_s << -30.0 << QStringList{u"1000"_s, u"400"_s, u"600"_s, u"1000"_s}
        << QStringList{u"1000"_s, u"400"_s, u"570.00"_s} << false << 30.0 << u"净重折扣[-30]"_s;
    QTest::newRow("净重比例 98.5") << u"净重比例"_s << 98.5
                                   << QStringList{u"32500"_s, u"12500"_s, u"20000"_s, u"32500"_s}
                                   << QStringList{u"32500"_s, u"12500"_s, u"19700.00"_s} << false << 300.0
                                   << u"净重比例[×98.5%]"_s;
    QTest::newRow("no deduction: the name as stored")
        << u"不扣"_s << 5.0 << g100t40 << QStringList{u"100"_s, u"40"_s, u"60.00"_s} << false << 0.0
        << u"不扣[]"_s;
    QTest::newRow("loaded first: the first pass is the gross")
        << u"净重折扣"_s << 0.0 << QStringList{u"15000"_s, u"32500"_s, u"-17500"_s, u"15000"_s}
        << QStringList{u"32500"_s, u"15000"_s, u"17500.00"_s} << true << 0.0 << u"净重折扣[0]"_s;
    QTest::newRow("loaded first with 毛重比例 90")
        << u"毛重比例"_s << 90.0 << QStringList{u"400"_s, u"1000"_s, u"-600"_s, u"400"_s}
        << QStringList{u"900.00"_s, u"400"_s, u"500.00"_s} << true << 100.0 << u"毛重比例[×90%]"_s;
}

void RecordStoreTest::settle()
{
    QFETCH(QString, kind);
    QFETCH(double, value);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(bool, loadedFirst);
    QFETCH(double, amount);
    QFETCH(QString, description);

    // kindOf maps the deduction name to the numeric kind that settle and RecordFigures switch on.
    const DeductionSetting deduction{kind, DeductionSetting::kindOf(kind), value};
    const SettledFigures s = Figures::settle({before[0], before[1], before[2]}, before[3], deduction);
    QCOMPARE(s.figures, (WeighFigures{after[0], after[1], after[2]}));
    QCOMPARE(s.loadedFirst, loadedFirst);
    QCOMPARE(s.amount, amount);
    QCOMPARE(deduction.description(), description);

    // The record as stored, read back as the query window reads it, yields the same figures.
    const DeductionSetting stored = DeductionSetting::fromDescription(description + OrderTag::LoadedFirst);
    QCOMPARE(stored.kind, deduction.kind);
    QCOMPARE(stored.value, stored.kind == 0 ? 0.0 : value);
    // RecordFigures::of is given only the gross and first pass, so it recomputes the net itself.
    // It is checked against the settled net, and its amount must be 2.5 × net rounded by
    // Figures::rounded.
    const RecordFigures figures = RecordFigures::of(after[0].toDouble(), after[1].toDouble(), stored, 2.5);
    QCOMPARE(figures.net, after[2].toDouble());
    QCOMPARE(figures.amount, Figures::rounded(2.5 * after[2].toDouble()));
    // A missing deducted amount is accepted only for kind 2; for every other kind it must equal
    // the amount settle took.
    if (figures.deducted)
        QCOMPARE(*figures.deducted, amount);
    else
        QCOMPARE(stored.kind, 2);
}

// Each row is a statement that breaks the layout, paired with text the refusal's DbError must
// contain.
void RecordStoreTest::savesRefuseFieldsTheyCannotName_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");

    // Making 扣杂方式 visible puts it in the layout, so the save would name that column twice.
    QTest::newRow("a visible 扣杂方式 would be named twice")
        << u"UPDATE structure SET 是否可见 = TRUE WHERE 项目名称 = '扣杂方式'"_s << u"扣杂方式"_s;
    // The field name holds a double quote and is no column of weight, so a save that lists layout
    // fields cannot name it.
    QTest::newRow("a layout field that is no column")
        << u"INSERT INTO structure (编号, 项目名称, 项目类型, 项目宽度, 是否可见) VALUES (99, '车\"队', "
           u"'String', "
           "'20', TRUE)"_s
        << u"车\"队"_s;
}

// The test sets up one pending record for 苏A1 with tare 15000 and loads a store with boxes, a
// deduction and figures. Both the completion and the fixed-tare save must then throw. Afterwards
// the table still holds just that one record, still pending (毛重 < 1), so neither refused save
// wrote anything.
void RecordStoreTest::savesRefuseFieldsTheyCannotName()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);

    TestFolder t;
    Sql::exec(t.dm().weightdatabase(), sql);
    Sql::exec(t.dm().weightdatabase(), u"INSERT INTO weight (车号, 皮重) VALUES ('苏A1', 15000)"_s);
    RecordStore store(t.dm(), t.clock, StationSettings::read(t.dm().iniPath()));
    store.BuildWeighingBoxes();
    QVERIFY(store.LoadDeduction());
    store.boxes().SetBoxText(u"车号"_s, u"苏A1"_s);
    store.setFigures({u"32500"_s, u"15000"_s, u"17500"_s});
    // Counts as refused only when the save throws a DbError whose text contains the expected
    // field. Returning normally, or a DbError with other text, counts as not refused. Other
    // exception types are not caught.
    const auto refused = [&](const std::function<void()>& save) {
        try {
            save();
        } catch (const DbError& e) {
            return e.text().contains(message);
        }
        return false;
    };
    QSqlQuery pending = Sql::exec(t.dm().weightdatabase(), u"SELECT * FROM weight"_s);
    QVERIFY(pending.next());
    // Binds the pending row and the live gross 32500, which is the state CompleteWeighing saves
    // from.
    store.prepareCompletion(pending.record(), u"32500"_s);
    QVERIFY(refused([&] { store.CompleteWeighing(u"admin"_s); }));
    QVERIFY(refused([&] { store.SaveFixedTareWeighing(u"admin"_s); }));
    QCOMPARE(t.count(u"weight"_s), 1);
    QCOMPARE(t.count(u"weight"_s, u"毛重 < 1"_s), 1);
}

// The stored text is a deduction description followed by order tags: [毛->皮] shows as 先毛后皮, [皮->毛]
// as 先皮后毛, and a trailing [固] as a fixed-tare single pass. 无[] and 不扣杂[] both read as 不扣杂. Text
// that does not parse, including a non-numeric value, is shown exactly as stored.
void RecordStoreTest::orderCodesInWords_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none, loaded first") << u"无[][毛->皮]"_s << u"不扣杂，先毛后皮"_s;
    QTest::newRow("net less, empty first") << u"净重折扣[-30][皮->毛]"_s << u"净重折扣 -30，先皮后毛"_s;
    QTest::newRow("gross share") << u"毛重比例[×98%][毛->皮]"_s << u"毛重比例 98%，先毛后皮"_s;
    QTest::newRow("one pass") << u"不扣杂[][皮->毛][固]"_s << u"不扣杂，固定皮重一次过磅"_s;
    QTest::newRow("hand-written text stays") << u"司机自带"_s << u"司机自带"_s;
    QTest::newRow("broken value stays") << u"净重折扣[x][皮->毛]"_s << u"净重折扣[x][皮->毛]"_s;
}

void RecordStoreTest::orderCodesInWords()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(OrderTag::readable(stored), shown);
}

QTEST_GUILESS_MAIN(RecordStoreTest)
#include "tst_recordstore.moc"
