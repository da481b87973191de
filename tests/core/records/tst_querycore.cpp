/*
 * Tests record querying, editing, reporting and export against the weight table.
 * QueryFixture::store fills it with seven records, six of them inside the query range used here.
 * build() turns QueryConditions into a RecordStatement checked against the table's real columns.
 * That same statement feeds totals, deleteMatching, RecordEditing, RecordReport and the edit
 * model. Exports go through RecordExport::write with a row source and an optional progress
 * callback. They are read back as CSV, or through LibreOffice for workbooks and RTF, to show that
 * awkward values survive. The command-line export takes the same path from text arguments and
 * returns 0 or 2.
 */
#include "QueryFixture.h"
#include "ScratchMount.h"
#include "core/data/Errors.h"
#include "core/data/TableEditModel.h"
#include "core/jobs/ExportCommand.h"
#include "core/records/RecordEditing.h"
#include "core/records/RecordExport.h"
#include "core/records/RecordQuery.h"
#include "core/records/RecordReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

using Boxes = QList<std::pair<QString, QString>>;
// Lets QTest data rows carry a list of (field, text) pairs.
Q_DECLARE_METATYPE(Boxes)

namespace {

// The query range used by most tests. Record 6 lies before it.
const QDateTime DecemberFrom(QDate(2026, 12, 1), QTime(0, 0, 0));
const QDateTime DecemberTo(QDate(2026, 12, 31), QTime(23, 59, 59));

// Runs the statement and collects the first column, the record number, in the order the statement
// returns rows.
QList<int> numbersFound(TestFolder& t, const RecordStatement& statement)
{
    QSqlQuery q = Sql::exec(t.dm().weightdatabase(), statement.select(), statement.values);
    QList<int> numbers;
    while (q.next())
        numbers.append(q.value(0).toInt());
    return numbers;
}

// Builds against the weight table's columns as the dialect reads them, so field names are checked
// against the real table.
RecordStatement build(TestFolder& t, const QueryConditions& c)
{
    return RecordQuery::build(c, t.dm().dialect().columns(t.dm().weightdatabase(), u"weight"_s),
                              t.dm().dialect());
}

/** The December records of 鲁F12345: 2, then 1. */
RecordStatement twoRecordsOfOnePlate(TestFolder& t)
{
    QueryConditions c;
    c.from = DecemberFrom;
    c.to = DecemberTo;
    // The plate is given in lower case; the match ignores case.
    c.fields = {{u"车号"_s, u"鲁f12345"_s}};
    return build(t, c);
}

/** Operator, action and content of every log entry, in entry order. */
QList<QStringList> logEntries(TestFolder& t)
{
    QSqlQuery q =
        Sql::exec(t.dm().weightdatabase(), u"SELECT 操作人, 操作类型, 操作内容 FROM LogTab ORDER BY 编号"_s);
    QList<QStringList> entries;
    while (q.next())
        entries.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    return entries;
}

/** Titles and rows with the values an export must carry unharmed. */
const QStringList HostileTitles{u"编号"_s, u"车号"_s, u"备注"_s, u"净重"_s};
// Quotes, commas, CRLF, markup, RTF braces, a tab, a null, a leading '=' and a 300-character text,
// each a hazard for some export format.
const QList<QVariantList> HostileRows{
    {1, u"鲁F\"12,345\""_s, u"第一行\r\n第二行"_s, 20000.5},
    {2, u"<b>&amp;</b>"_s, u"{\\rtf} 'quote' ; tab\there"_s, QVariant()},
    {3, u"=1+2"_s, QString(300, u'长'), -0.25},
};

RecordExport::RowSource hostileSource()
{
    // The counter sits in a shared_ptr, so copies of the returned function advance one shared
    // position. Each call to hostileSource starts again at row 0.
    auto next = std::make_shared<int>(0);
    return [next](QVariantList& values) {
        if (*next >= HostileRows.size())
            return false;
        // Hands out the current row and then advances; false after the third row ends the export.
        values = HostileRows[(*next)++];
        return true;
    };
}

// The expected text of a row: a null becomes an empty cell, and every other value its toString.
QStringList expectedCells(const QVariantList& row)
{
    QStringList cells;
    for (const QVariant& v : row)
        cells.append(v.isNull() ? QString() : v.toString());
    return cells;
}

} // namespace

class QueryCoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueList_data();
    void valueList();
    void conditions_data();
    void conditions();
    void refusedConditions();
    void totalsAndNewest();
    void deleteMatchingNeedsCondition();
    void deletionsAreLoggedByWhoeverIsOnDuty();
    void deletionAndLogEntryStandOrFallTogether_data();
    void deletionAndLogEntryStandOrFallTogether();
    void recordReportReadsTheQueryAndItsFigures();
    void csvReadsBackAsRfc4180();
    void workbookReadsBackInLibreOffice();
    void textHtmlAndRtf();
    void cancelledOrFailedExportLeavesNoFile();
    void failedExportNamesFullDiskOrReadOnlyFile_data();
    void failedExportNamesFullDiskOrReadOnlyFile();
    void extensions();
    void commandLine();
    void commandLineRefusals_data();
    void commandLineRefusals();
};

void QueryCoreTest::valueList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    // Empty and all-blank text both give no values, so the box adds no condition.
    QTest::newRow("empty") << u""_s << QStringList();
    QTest::newRow("blanks only") << u"   "_s << QStringList();
    QTest::newRow("two products") << u"豆油,大米"_s << QStringList{u"豆油"_s, u"大米"_s};
    QTest::newRow("a,b,c") << u"a,b,c"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    // Only the blanks at the ends of the whole text go; " b" keeps its leading blank.
    QTest::newRow("outer blanks trimmed, inner kept") << u" a, b "_s << QStringList{u"a"_s, u" b"_s};
    // An empty part between two commas stays as an empty value.
    QTest::newRow("empty part kept") << u"a,,b"_s << QStringList{u"a"_s, QString(), u"b"_s};
}

void QueryCoreTest::valueList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    QCOMPARE(RecordQuery::valueList(text), values);
}

void QueryCoreTest::conditions_data()
{
    QTest::addColumn<Boxes>("boxes");
    QTest::addColumn<bool>("anyField");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QList<int>>("found");

    // Two products in one box match either product, and descending order puts record 2 before
    // record 1.
    QTest::newRow("plate and two products, descending")
        << Boxes{{u"车号"_s, u"鲁F12345"_s}, {u"品名"_s, u"豆油,大米"_s}} << false << true << DecemberTo
        << QList<int>{2, 1};
    // Blank boxes add no condition, so every record in range comes back in ascending order, with
    // no row limit.
    QTest::newRow("all boxes empty: the whole range, no limit")
        << Boxes{{u"车号"_s, u""_s}, {u"品名"_s, u"  "_s}} << false << false << DecemberTo
        << QList<int>{1, 2, 3, 4, 5, 7};
    // The values a and " b" match only records 4 and 5.
    QTest::newRow("blank after a comma is kept")
        << Boxes{{u"品名"_s, u" a, b "_s}} << false << false << DecemberTo << QList<int>{4, 5};
    // A start after the end finds nothing instead of failing.
    QTest::newRow("from after to") << Boxes{} << false << false << DecemberFrom.addSecs(-1) << QList<int>{};
    // The apostrophe reaches the database as part of a value and matches regardless of letter
    // case.
    QTest::newRow("apostrophe, other letter case")
        << Boxes{{u"车号"_s, u"o'brien"_s}} << false << true << DecemberTo << QList<int>{4};
    // % and _ match only themselves, not as wildcards.
    QTest::newRow("% and _ are plain characters") << Boxes{{u"品名"_s, u"%"_s}, {u"车号"_s, u"100%_X"_s}}
                                                  << false << true << DecemberTo << QList<int>{7};
    QTest::newRow("% matches no other value")
        << Boxes{{u"车号"_s, u"%"_s}} << false << true << DecemberTo << QList<int>{};
    // Record 6 holds 大米 but lies in November: the range bounds every alternative.
    QTest::newRow("或者 within the range") << Boxes{{u"车号"_s, u"苏A00001"_s}, {u"品名"_s, u"大米"_s}}
                                           << true << false << DecemberTo << QList<int>{2, 3};
    // A number field takes a list of numbers, compared as numbers.
    QTest::newRow("number field with a number")
        << Boxes{{u"皮重"_s, u"1000.5,9000"_s}} << false << false << DecemberTo << QList<int>{3, 4};
}

void QueryCoreTest::conditions()
{
    QFETCH(Boxes, boxes);
    QFETCH(bool, anyField);
    QFETCH(bool, descending);
    QFETCH(QDateTime, to);
    QFETCH(QList<int>, found);
    TestFolder t;
    QueryFixture::store(t);
    QueryConditions c;
    c.from = DecemberFrom;
    c.to = to;
    c.fields = boxes;
    c.anyField = anyField;
    c.descending = descending;
    const RecordStatement statement = build(t, c);
    QCOMPARE(numbersFound(t, statement), found);
    // The totals count exactly the rows the select returns.
    QCOMPARE(RecordQuery::totals(t.dm().weightdatabase(), statement).count, found.size());
}

void QueryCoreTest::refusedConditions()
{
    TestFolder t;
    QueryConditions c;
    c.from = DecemberFrom;
    c.to = DecemberTo;
    // A text where the field holds numbers or times is refused with what the condition must be.
    const QList<std::pair<QString, QString>> refusals{
        {u"皮重"_s, u"查询条件“皮重”必须是数字，“abc”不是。"_s},
        {u"皮重时间"_s, u"查询条件“皮重时间”必须是日期时间（如 2026-12-01 08:00:00），“abc”不是。"_s}};
    // Each bad text makes build throw ConversionError, with the field's name and what its value
    // must be.
    for (const auto& [field, message] : refusals) {
        c.fields = {{field, u"abc"_s}};
        try {
            build(t, c);
            QFAIL("a text was taken for a number or a time");
        } catch (const ConversionError& e) {
            QCOMPARE(e.text(), message);
        }
    }
    // A field name that is no column of weight makes build throw DbError, so SQL text in a name
    // never reaches the statement.
    c.fields = {{u"车号 = 1 OR 1"_s, u"x"_s}};
    QVERIFY_THROWS_EXCEPTION(DbError, build(t, c));
    c.fields = {};
    // 操作时间 is refused as the time column of the range.
    c.timeColumn = u"操作时间"_s;
    QVERIFY_THROWS_EXCEPTION(DbError, build(t, c));
}

void QueryCoreTest::totalsAndNewest()
{
    TestFolder t;
    QueryFixture::store(t);
    QueryConditions c;
    c.from = DecemberFrom;
    c.to = DecemberTo;
    const QueryTotals totals = RecordQuery::totals(t.dm().weightdatabase(), build(t, c));
    // Sums with one decimal and the unit over the six records in range.
    QCOMPARE(totals.tareLine(), u"皮重：32501.5千克"_s);
    QCOMPARE(totals.grossLine(), u"毛重：64602.3千克"_s);
    QCOMPARE(totals.netLine(), u"净重：41100.8千克"_s);
    QCOMPARE(totals.countLine(), u"车数：6次"_s);

    // A range that ends before it starts gives zero totals, not an error.
    c.to = DecemberFrom.addDays(-5);
    c.from = DecemberFrom;
    const QueryTotals none = RecordQuery::totals(t.dm().weightdatabase(), build(t, c));
    QCOMPARE(none.tareLine(), u"皮重：0.0千克"_s);
    QCOMPARE(none.countLine(), u"车数：0次"_s);

    // newest takes the highest record numbers first across the whole table, not only the range.
    QCOMPARE(numbersFound(t, RecordQuery::newest(5, t.dm().dialect())), (QList<int>{7, 6, 5, 4, 3}));
}

void QueryCoreTest::deleteMatchingNeedsCondition()
{
    TestFolder t;
    QueryFixture::store(t);
    // An empty statement has no condition, so deleteMatching refuses it and the table keeps all
    // seven records.
    QVERIFY_THROWS_EXCEPTION(DbError,
                             RecordQuery::deleteMatching(t.dm().weightdatabase(), RecordStatement{}));
    QCOMPARE(t.count(u"weight"_s), 7);
    QueryConditions c;
    c.from = DecemberFrom;
    c.to = DecemberTo;
    c.fields = {{u"车号"_s, u"鲁f12345"_s}};
    // Only the plate's two records in range are deleted.
    QCOMPARE(RecordQuery::deleteMatching(t.dm().weightdatabase(), build(t, c)), 2);
    QCOMPARE(t.count(u"weight"_s), 5);
}

void QueryCoreTest::deletionsAreLoggedByWhoeverIsOnDuty()
{
    TestFolder t;
    QueryFixture::store(t);
    const RecordStatement query = twoRecordsOfOnePlate(t);
    // The model edits weight rows by the key column and loads the same WHERE clause, values and
    // order as the query.
    TableEditModel records(t.dm().weightdatabase(), t.dm().dialect(), RecordQuery::Table,
                           RecordQuery::KeyColumn);
    records.load({}, query.where, query.values, query.orderBy);
    // editing is built with this login, and the operator is changed afterwards.
    LoginState login{u"张三"_s, {}};
    const RecordEditing editing(t.dm(), login);
    const int before = t.count(u"LogTab"_s);

    // The entries below are expected to carry this operator, the one on duty at each call.
    login.CurrentOperator = u"李四"_s;
    // Row 1 is record 1, because the query returns 2 and then 1.
    editing.logChange(records.rowValues(1));
    // Deleting row 0 removes record 2 from both the table and the model.
    editing.deleteRow(records, 0);
    QCOMPARE(records.rowCount(), 1);
    QCOMPARE(records.keyOf(0).toInt(), 1);
    QCOMPARE(t.count(u"weight"_s, u"编号 = 2"_s), 0);
    // An empty set is refused, as in deleteMatching.
    QVERIFY_THROWS_EXCEPTION(DbError, editing.deleteSet(RecordStatement{}));
    // Only record 1 still matches, so the set deletion removes one record.
    QCOMPARE(editing.deleteSet(query), 1);
    QCOMPARE(t.count(u"weight"_s), 5);

    const QList<QStringList> entries = logEntries(t).mid(before);
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].mid(0, 2), (QStringList{u"李四"_s, u"修改"_s}));
    QVERIFY2(entries[0][2].startsWith(u"[1][鲁F12345][豆油]"_s), qPrintable(entries[0][2]));
    QCOMPARE(entries[1].mid(0, 2), (QStringList{u"李四"_s, u"删除"_s}));
    QVERIFY2(entries[1][2].startsWith(u"[2][鲁F12345][大米]"_s), qPrintable(entries[1][2]));
    // The set deletion is logged once, with empty content.
    QCOMPARE(entries[2], (QStringList{u"李四"_s, u"删除集"_s, QString()}));
}

void QueryCoreTest::deletionAndLogEntryStandOrFallTogether_data()
{
    QTest::addColumn<bool>("wholeSet");
    QTest::addColumn<QString>("refusedKind");
    QTest::addColumn<QString>("refusedTable");
    // One record's entry is written before the record goes, a set's after: each refusal comes second.
    QTest::newRow("record refused after its entry") << false << u"DELETE"_s << u"weight"_s;
    QTest::newRow("record's entry refused") << false << u"INSERT"_s << u"LogTab"_s;
    QTest::newRow("set's entry refused after the set") << true << u"INSERT"_s << u"LogTab"_s;
    QTest::newRow("set refused") << true << u"DELETE"_s << u"weight"_s;
}

// Whichever step is refused, the whole deletion must be undone: records, log entries and the
// model's rows all stay as they were.
void QueryCoreTest::deletionAndLogEntryStandOrFallTogether()
{
    QFETCH(bool, wholeSet);
    QFETCH(QString, refusedKind);
    QFETCH(QString, refusedTable);
    TestFolder t;
    QueryFixture::store(t);
    const RecordStatement query = twoRecordsOfOnePlate(t);
    TableEditModel records(t.dm().weightdatabase(), t.dm().dialect(), RecordQuery::Table,
                           RecordQuery::KeyColumn);
    records.load({}, query.where, query.values, query.orderBy);
    const RecordEditing editing(t.dm(), t.ctx().login);
    const int logged = t.count(u"LogTab"_s);
    // Makes the next statement of that kind on that table fail with the given message.
    t.refuse(refusedKind, refusedTable, u"磁盘已满"_s);
    try {
        if (wholeSet)
            editing.deleteSet(query);
        else
            editing.deleteRow(records, 0);
        QFAIL("the refusal did not come through");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(u"磁盘已满"_s), qPrintable(e.text()));
    }
    // Allowed again first, so that the counts below are not refused themselves.
    t.allow(refusedTable);
    QCOMPARE(t.count(u"weight"_s), 7);
    QCOMPARE(t.count(u"LogTab"_s), logged);
    QCOMPARE(records.rowCount(), 2);
}

void QueryCoreTest::recordReportReadsTheQueryAndItsFigures()
{
    TestFolder t;
    QueryFixture::store(t);
    const QStringList lines{u"皮重：22000.0千克"_s, u"毛重：62000.0千克"_s, u"净重：40000.0千克"_s,
                            u"车数：2次"_s};
    const RecordReport report =
        RecordReport::prepare(t.dm(), twoRecordsOfOnePlate(t), u"某某集团"_s, u"十二月报表"_s);
    // The template is taken from the folder's 磅单 directory.
    QCOMPARE(report.templateFile, t.path(u"磅单/weight.fr3"_s));
    QCOMPARE(report.rows.size(), 2);
    // Rows keep the query's descending order.
    QCOMPARE(report.rows[0].value(u"编号"_s).toInt(), 2);
    QCOMPARE(report.rows[1].value(u"编号"_s).toInt(), 1);
    QCOMPARE(report.variables(u"Title1"_s), QVariant(u"某某集团"_s));
    QCOMPARE(report.variables(u"Title2"_s), QVariant(u"十二月报表"_s));
    QVERIFY(!report.variables(u"title1"_s)); // titles by their exact names, figures in any case
    // PZ gives the tare line and cs the count line.
    QCOMPARE(report.variables(u"PZ"_s), QVariant(lines[0]));
    QCOMPARE(report.variables(u"cs"_s), QVariant(lines[3]));
    // Both records and the second title fit on the first page, index 0.
    const PreparedReport pages = report.layOut(DecemberTo);
    QCOMPARE(pages.pagesContaining(u"鲁F12345"_s), QList<int>{0});
    QCOMPARE(pages.pagesContaining(u"十二月报表"_s), QList<int>{0});

    // The footer counts the rows printed; a missing template still gives a report, saying why.
    const RecordReport bare =
        RecordReport::prepare(t.dm(), RecordQuery::newest(3, t.dm().dialect()), u"a"_s, u"b"_s);
    // The count follows the rows in the report, whatever the table holds.
    QCOMPARE(bare.variables(u"cs"_s), QVariant(u"车数：%1次"_s.arg(bare.rows.size())));
    QVERIFY(QFile::remove(bare.templateFile));
    const PreparedReport empty = bare.layOut(DecemberTo);
    // Without its template, layOut still returns a result, and its first warning names the missing
    // file.
    QVERIFY(!empty.warnings.isEmpty());
    QVERIFY2(empty.warnings.first().contains(bare.templateFile), qPrintable(empty.warnings.first()));
}

void QueryCoreTest::csvReadsBackAsRfc4180()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"hostile.csv"_s);
    // write returns the number of data rows, here 3.
    QCOMPARE(RecordExport::write(ExportFormat::Csv, path, HostileTitles, hostileSource()), qint64(3));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF\"编号\",")); // byte-order mark, every value quoted
    const QList<QStringList> rows = QueryFixture::readCsv(path);
    // The title row plus the three data rows.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0], HostileTitles);
    for (int r = 0; r < HostileRows.size(); ++r)
        QCOMPARE(rows[r + 1], expectedCells(HostileRows[r]));
}

void QueryCoreTest::workbookReadsBackInLibreOffice()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"hostile.xlsx"_s);
    QCOMPARE(RecordExport::write(ExportFormat::Excel, path, HostileTitles, hostileSource()), qint64(3));
    // LibreOffice turns the workbook into CSV with the filter options given, so the same reader
    // can check it.
    const QString csv =
        QueryFixture::convertWithLibreOffice(path, u"csv:Text - txt - csv (StarCalc):44,34,76"_s, dir.path());
    const QList<QStringList> rows = QueryFixture::readCsv(csv);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0], HostileTitles);
    // A workbook keeps a line break as a line feed alone.
    QStringList first = expectedCells(HostileRows[0]);
    first[2].replace(u"\r\n"_s, u"\n"_s);
    QCOMPARE(rows[1], first);
    // Numbers are number cells; the formula-like text stays text.
    QCOMPARE(rows[3], expectedCells(HostileRows[2]));
    // The markup text is kept literally, not interpreted.
    QCOMPARE(rows[2][1], u"<b>&amp;</b>"_s);
}

void QueryCoreTest::textHtmlAndRtf()
{
    QTemporaryDir dir;
    const QString txt = dir.filePath(u"r.txt"_s);
    // Tab-separated text with CRLF line ends.
    RecordExport::write(ExportFormat::Text, txt, HostileTitles, hostileSource());
    QFile text(txt);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QByteArray textBytes = text.readAll();
    QVERIFY(textBytes.startsWith("\xEF\xBB\xBF编号\t车号")); // the byte-order mark, as in CSV
    const QStringList lines = QString::fromUtf8(textBytes.mid(3)).split(u"\r\n"_s);
    QCOMPARE(lines.size(), 5); // four rows and the empty rest after the last CRLF
    // The CRLF inside a cell becomes two blanks, so each record stays on one line.
    QCOMPARE(lines[1], u"1\t鲁F\"12,345\"\t第一行  第二行\t20000.5"_s);
    // The tab inside the remark does not add a field, so the row still has four.
    QCOMPARE(lines[2].split(u'\t').size(), 4);

    const QString htm = dir.filePath(u"r.htm"_s);
    RecordExport::write(ExportFormat::Html, htm, HostileTitles, hostileSource());
    QFile html(htm);
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(html.readAll());
    // Markup is escaped, including the & of the &amp; already in the value.
    QVERIFY(page.contains(u"<td>&lt;b&gt;&amp;amp;&lt;/b&gt;</td>"_s));
    // A line break inside a cell becomes <br>.
    QVERIFY(page.contains(u"<td>第一行<br>第二行</td>"_s));

    const QString rtf = dir.filePath(u"r.rtf"_s);
    RecordExport::write(ExportFormat::Rtf, rtf, HostileTitles, hostileSource());
    QFile rtfFile(rtf);
    QVERIFY(rtfFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = rtfFile.readAll();
    // Every byte of the RTF is ASCII, so characters beyond it must be escaped.
    QVERIFY(std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }));
    QVERIFY(bytes.contains("\\u-25471?")); // 鲁 (U+9C81) as a signed 16-bit unit
    // Reading the RTF back through LibreOffice as UTF-8 text shows the escaped values survive.
    const QString back = QueryFixture::convertWithLibreOffice(rtf, u"txt:Text (encoded):UTF8"_s, dir.path());
    QFile plain(back);
    QVERIFY(plain.open(QIODevice::ReadOnly));
    const QString read = QString::fromUtf8(plain.readAll());
    for (const QString& expected : {u"鲁F\"12,345\""_s, u"{\\rtf} 'quote'"_s, u"第二行"_s, u"<b>&amp;</b>"_s})
        QVERIFY2(read.contains(expected), qPrintable(expected));
}

void QueryCoreTest::cancelledOrFailedExportLeavesNoFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"big.xlsx"_s);
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("earlier file");
    old.close();
    int rows = 0;
    // Could supply 5000 rows, but the progress callback below stops the export first.
    const RecordExport::RowSource many = [&](QVariantList& values) {
        values = {++rows, u"x"_s};
        return rows <= 5000;
    };
    // The callback returns false once 1000 rows are done, which cancels the export.
    const auto cancelled = RecordExport::write(ExportFormat::Excel, path, {u"a"_s, u"b"_s}, many,
                                               [](qint64 done) { return done < 1000; });
    // A cancelled export returns an empty result.
    QVERIFY(!cancelled);
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    // The earlier file at the target path is left as it was.
    QCOMPARE(again.readAll(), QByteArray("earlier file"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no partial file left

    const QString missing = dir.filePath(u"no-such-folder/r.csv"_s);
    // A target in a missing folder throws FileError and creates nothing.
    QVERIFY_THROWS_EXCEPTION(FileError,
                             RecordExport::write(ExportFormat::Csv, missing, HostileTitles, hostileSource()));
    QVERIFY(!QFileInfo::exists(missing));

    // A pipe of the target's name stays a pipe: the export never renames a file over it.
    const QString pipe = dir.filePath(u"pipe.csv"_s);
    // Puts a named pipe at the target path, on which the export must fail.
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY_THROWS_EXCEPTION(FileError,
                             RecordExport::write(ExportFormat::Csv, pipe, HostileTitles, hostileSource()));
    QVERIFY(!QFileInfo(pipe).isFile());
}

void QueryCoreTest::failedExportNamesFullDiskOrReadOnlyFile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("full");
    // One full-disk row and one read-only row for each format value from 0 through Text, named by
    // extension.
    for (int format = 0; format <= int(ExportFormat::Text); ++format) {
        const QByteArray name = RecordExport::extension(ExportFormat(format)).toLatin1();
        QTest::newRow(name + " on a full disk") << format << true;
        QTest::newRow(name + " on a read-only disk") << format << false;
    }
}

void QueryCoreTest::failedExportNamesFullDiskOrReadOnlyFile()
{
    QFETCH(int, format);
    QFETCH(bool, full);
    // A small mounted file system, either full or read-only. Mounting needs root, so the test
    // skips without it.
    const ScratchMount disk(full ? ScratchMount::State::Full : ScratchMount::State::ReadOnly);
    if (!disk.isMounted())
        QSKIP("mounting a small file system needs root");
    const QString path = disk.filePath(u"报表."_s + RecordExport::extension(ExportFormat(format)));
    try {
        RecordExport::write(ExportFormat(format), path, HostileTitles, hostileSource());
        QFAIL("the export reported success");
    } catch (const FileError& e) {
        // The message starts with the path and names the cause.
        QVERIFY2(e.text().startsWith(u"无法写入文件 "_s + path + u"："_s) &&
                     e.text().contains(full ? u"磁盘已满"_s : u"文件为只读"_s),
                 qPrintable(e.text()));
    }
    // No partial file stays behind.
    QVERIFY(!QFileInfo::exists(path));
}

void QueryCoreTest::extensions()
{
    // A name without an extension gets the format's extension.
    QCOMPARE(RecordExport::withExtension(u"report"_s, ExportFormat::Excel), u"report.xlsx"_s);
    // The format's own extension in other letter case is kept as it is.
    QCOMPARE(RecordExport::withExtension(u"report.TXT"_s, ExportFormat::Text), u"report.TXT"_s);
    // Another format's extension is kept, and the right one appended.
    QCOMPARE(RecordExport::withExtension(u"report.txt"_s, ExportFormat::Csv), u"report.txt.csv"_s);
    QCOMPARE(RecordExport::formatOfPath(u"a.Htm"_s), ExportFormat::Html);
    // .xls is no export format, so formatOfPath gives no format.
    QVERIFY(!RecordExport::formatOfPath(u"a.xls"_s));
}

void QueryCoreTest::commandLine()
{
    TestFolder t;
    QueryFixture::store(t);
    const QString out = t.path(u"out.csv"_s);
    QString printed, errors;
    QTextStream o(&printed), e(&errors);
    // The range as text, the 毛重时间 time column, two field conditions, and a final true that asks
    // for descending order.
    const ExportCommandArguments args{t.folder(),
                                      out,
                                      u"2026-12-01 00:00:00"_s,
                                      u"2026-12-31 23:59:59"_s,
                                      u"毛重时间"_s,
                                      {u"车号=苏A00001"_s, u"品名=大米"_s},
                                      true};
    QCOMPARE(runExportCommand(args, o, e), 0);
    // Prints the number of records exported.
    QCOMPARE(printed, u"2\n"_s);
    QVERIFY(errors.isEmpty());
    const QList<QStringList> rows = QueryFixture::readCsv(out);
    // The header and the two matching records.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[1].value(0), u"3"_s); // descending
    QCOMPARE(rows[2].value(0), u"2"_s);
}

void QueryCoreTest::commandLineRefusals_data()
{
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QStringList>("fields");
    // Month 13 makes the start time invalid.
    QTest::newRow("bad time") << u"r.csv"_s << u"2026-13-01 00:00:00"_s << u"毛重时间"_s << QStringList();
    QTest::newRow("unknown field") << u"r.csv"_s << u"2026-12-01 00:00:00"_s << u"毛重时间"_s
                                   << QStringList{u"无此字段=1"_s};
    QTest::newRow("field without =") << u"r.csv"_s << u"2026-12-01 00:00:00"_s << u"毛重时间"_s
                                     << QStringList{u"车号"_s};
    QTest::newRow("other time column")
        << u"r.csv"_s << u"2026-12-01 00:00:00"_s << u"操作时间"_s << QStringList();
    // An unknown extension is refused like the other rows.
    QTest::newRow("unknown extension")
        << u"r.xls"_s << u"2026-12-01 00:00:00"_s << u"毛重时间"_s << QStringList();
    QTest::newRow("number field with text")
        << u"r.csv"_s << u"2026-12-01 00:00:00"_s << u"毛重时间"_s << QStringList{u"皮重=abc"_s};
}

void QueryCoreTest::commandLineRefusals()
{
    QFETCH(QString, out);
    QFETCH(QString, from);
    QFETCH(QString, time);
    QFETCH(QStringList, fields);
    TestFolder t;
    QString printed, errors;
    QTextStream o(&printed), e(&errors);
    const ExportCommandArguments args{t.folder(), t.path(out), from, u"2026-12-31 23:59:59"_s,
                                      time,       fields,      false};
    // Every refusal exits with 2, prints nothing to standard output and leaves no file.
    QCOMPARE(runExportCommand(args, o, e), 2);
    QVERIFY(printed.isEmpty());
    QVERIFY(errors.startsWith(u"weight: "_s));
    QVERIFY(!QFileInfo::exists(t.path(out)));
}

QTEST_GUILESS_MAIN(QueryCoreTest)
#include "tst_querycore.moc"
