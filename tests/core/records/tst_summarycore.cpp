/*
 * Exercises the summary rules and the universal ticket against a fresh TestFolder that init
 * creates and cleanup destroys for every test. The covered rules are how grouping combinations get
 * their numbers, which grouping texts are accepted, and how figures are shown. The fake
 * spreadsheet, prompter and shell in the fixture record what they were asked to do, and the tests
 * compare those records. Tests named real drive an installed LibreOffice through
 * LibreOfficeSpreadsheet and skip when either its office program or its Python program cannot be
 * found.
 */
#include "SummaryFixture.h"
#include "core/data/Errors.h"
#include "core/data/FigureText.h"
#include "core/data/IniFile.h"
#include "core/data/RecordLayout.h"
#include "core/platform/LibreOfficeSpreadsheet.h"
#include "core/records/Summary.h"
#include "core/records/UniversalTicket.h"
#include "core/site/Site.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <latch>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace SummaryFixture;

// Both programs must be found, because driving the office through Python needs the two together.
bool officeInstalled()
{
    return !LibreOfficeSpreadsheet::officeProgram().isEmpty() &&
           !LibreOfficeSpreadsheet::pythonProgram().isEmpty();
}

QString pdfText(const QString& file)
{
    // pdftotext writes to standard output when given "-", so nothing lands on disk. If it is
    // missing or runs past 30 seconds, the text may be empty, and the caller's contains checks
    // then fail and print it.
    QProcess p;
    p.start(u"pdftotext"_s, {file, u"-"_s});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QList<std::pair<int, QString>> storedCombinations(TestFolder& f)
{
    // Rows are read back ordered by number, so the comparison does not depend on the order the
    // database returns them in.
    QSqlQuery q = Sql::exec(f.dm().weightdatabase(), u"SELECT 编号, 汇总项目 FROM TotalTab ORDER BY 编号"_s);
    QList<std::pair<int, QString>> stored;
    while (q.next())
        stored.append({q.value(0).toInt(), q.value(1).toString()});
    return stored;
}

} // namespace

/** The summary's rules and the universal ticket, without the windows. */
class SummaryCoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new folder per test keeps TotalTab empty at the start, so numbering begins at 0.
    void init() { m_f = std::make_unique<TestFolder>(); }
    void cleanup() { m_f.reset(); }

    void combinationsAreNumberedAfterTheHighest()
    {
        const QSqlDatabase db = m_f->dm().weightdatabase();
        Summary::addCombination(db, m_f->dm().dialect(), u"发货方,品名"_s);
        Summary::addCombination(db, m_f->dm().dialect(), u"车号,"_s); // checked when it is used, not here
        using Stored = QList<std::pair<int, QString>>;
        QCOMPARE(storedCombinations(*m_f), (Stored{{0, u"发货方,品名"_s}, {1, u"车号,"_s}}));
        // Deleting row 0 and renumbering the remaining row to 7 leaves one row. The next number is
        // 8, the highest plus one, rather than 1 (the row count) or 0 (the freed gap).
        Sql::exec(db, u"DELETE FROM TotalTab WHERE 编号 = 0"_s);
        Sql::exec(db, u"UPDATE TotalTab SET 编号 = 7"_s);
        Summary::addCombination(db, m_f->dm().dialect(), u"品名"_s);
        QCOMPARE(storedCombinations(*m_f), (Stored{{7, u"车号,"_s}, {8, u"品名"_s}}));
    }

    // Two stations adding at the same moment: the lock makes the second wait for the first's number.
    void stationsAddingAtOnceTakeDifferentNumbers()
    {
        // 25 additions per station give 50 rows. 50 distinct numbers with a maximum of 49 means
        // the numbers from 0 to 49 were each used exactly once.
        constexpr int PerStation = 25;
        const QString folder = m_f->folder();
        QStringList failures;
        std::mutex failuresLock;
        // Both threads meet here after opening, so their additions overlap in time. A station that
        // failed to open still arrives before returning, which keeps the other thread from waiting
        // forever.
        std::latch bothOpen(2);
        const auto station = [&](const QString& name) {
            // Each station opens its own DataModule on the same folder, as two separate programs
            // would.
            DataModule dm(folder);
            const bool opened = Site::open(dm) == DataModule::OpenResult::Ok;
            bothOpen.arrive_and_wait();
            if (!opened) {
                // The failure list is shared by both threads, so every append takes the mutex.
                const std::lock_guard lock(failuresLock);
                failures.append(dm.lastOpenError());
                return;
            }
            try {
                for (int i = 0; i < PerStation; ++i)
                    Summary::addCombination(dm.weightdatabase(), dm.dialect(), name);
            } catch (const DbError& e) {
                const std::lock_guard lock(failuresLock);
                failures.append(e.text());
            }
        };
        std::thread first(station, u"甲站"_s);
        std::thread second(station, u"乙站"_s);
        first.join();
        second.join();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QCOMPARE(m_f->joined(u"SELECT count(DISTINCT 编号) FROM TotalTab"_s, u","_s),
                 QString::number(2 * PerStation));
        QCOMPARE(m_f->joined(u"SELECT max(编号) FROM TotalTab"_s, u","_s),
                 QString::number(2 * PerStation - 1));
    }

    void groupingChoicesLeaveOutWeightsNumberAndAmount()
    {
        // Single fields come first and the stored combinations follow them.
        const QStringList choices = Summary::groupingChoices(RecordLayout::defaultRows(), {u"发货方,品名"_s});
        QCOMPARE(choices, (QStringList{u"车号"_s, u"品名"_s, u"发货方"_s, u"收货方"_s, u"承运方"_s, u"单价"_s,
                                       u"发货方,品名"_s}));
    }

    void figuresShowTwoDecimalsWhateverTheirSize_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("shown");
        // -0.0 shows as "0.00" with no sign.
        QTest::newRow("zero") << QVariant(0.0) << QVariant(u"0.00"_s);
        QTest::newRow("negative zero") << QVariant(-0.0) << QVariant(u"0.00"_s);
        QTest::newRow("small") << QVariant(0.09) << QVariant(u"0.09"_s);
        // Large values still get exactly two decimals; for example 64920119.0 becomes
        // "64920119.00".
        QTest::newRow("twelve thousand") << QVariant(12000.09) << QVariant(u"12000.09"_s);
        QTest::newRow("six digits") << QVariant(135802.47) << QVariant(u"135802.47"_s);
        QTest::newRow("an amount of millions") << QVariant(1235802.37) << QVariant(u"1235802.37"_s);
        QTest::newRow("a total net") << QVariant(64920119.0) << QVariant(u"64920119.00"_s);
        QTest::newRow("a deduction") << QVariant(-200.5) << QVariant(u"-200.50"_s);
        // A float is formatted the same way as a double.
        QTest::newRow("a float") << QVariant(float(12.5)) << QVariant(u"12.50"_s);
        // Values with more than two decimals keep all of them: 0.123 stays "0.123" and is not
        // rounded to "0.12".
        QTest::newRow("a unit price keeps its digits") << QVariant(0.123) << QVariant(u"0.123"_s);
        QTest::newRow("a four-decimal price") << QVariant(0.4567) << QVariant(u"0.4567"_s);
        // Integers, text and an invalid QVariant pass through unchanged, keeping their type.
        QTest::newRow("a count stays") << QVariant(qlonglong(11)) << QVariant(qlonglong(11));
        QTest::newRow("text stays") << QVariant(u"SX100"_s) << QVariant(u"SX100"_s);
        QTest::newRow("empty stays") << QVariant() << QVariant();
    }

    void figuresShowTwoDecimalsWhateverTheirSize()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, shown);
        QCOMPARE(Figures::gridValue(stored), shown);
    }

    void groupingTextsAreChecked_data()
    {
        QTest::addColumn<QString>("grouping");
        QTest::addColumn<bool>("accepted");
        // For rejected rows the third column only needs to appear somewhere in the message, so
        // wording around it may change.
        QTest::addColumn<QString>("expected"); // the fields joined by commas, or a part of the message
        QTest::newRow("two fields") << u"发货方,品名"_s << true << u"发货方,品名"_s;
        // Blanks around each field are trimmed, and letter case is lowered to match the known name
        // pinming.
        QTest::newRow("blanks around") << u" 发货方 , 品名"_s << true << u"发货方,品名"_s;
        QTest::newRow("letter case") << u"发货方,PinMing"_s << true << u"发货方,pinming"_s;
        // Splitting on commas leaves an empty item, and any empty item rejects the whole text.
        QTest::newRow("trailing comma") << u"发货方,"_s << false << u"空的项目名称"_s;
        QTest::newRow("doubled comma") << u"发货方,,品名"_s << false << u"空的项目名称"_s;
        QTest::newRow("blank") << u"  "_s << false << u"空的项目名称"_s;
        QTest::newRow("unknown") << u"发货方,产地"_s << false << u"“产地”不是称重数据的项目名称"_s;
        // A quote is not a separator, so the whole text is one unknown field name and never
        // reaches a query.
        QTest::newRow("quote") << u"品名') or 1=1 --"_s << false << u"不是称重数据的项目名称"_s;
        // The full-width comma is not a separator either, so the text stays one field that matches
        // no known name.
        QTest::newRow("Chinese comma") << u"发货方，品名"_s << false << u"不是称重数据的项目名称"_s;
    }

    void groupingTextsAreChecked()
    {
        QFETCH(QString, grouping);
        QFETCH(bool, accepted);
        QFETCH(QString, expected);
        // Only the three names passed here count as known fields in this test.
        const auto fields = Summary::groupingFields(grouping, {u"发货方"_s, u"品名"_s, u"pinming"_s});
        if (accepted)
            QCOMPARE(std::get<QStringList>(fields).join(u','), expected);
        else
            QVERIFY2(std::get<QString>(fields).contains(expected), qPrintable(std::get<QString>(fields)));
    }

    void universalTicketFillsRowTwoAndPrintsTheLayout()
    {
        // The weighing's 10000.5 is the value the sheet later shows in column 8 as tare.
        addWeighing(*m_f, {u"京A001"_s, u"煤"_s, u"甲厂"_s, 30000, 10000.5, 12});
        FakeTicketPrinter quick;
        UniversalTicketPrinter universal(m_f->dm(), m_f->spreadsheet);
        TicketKindPrinter printer(m_f->dm().iniPath(), quick, universal);
        // Until the workbook is opened, the universal printer refuses with NotOpenProblem instead
        // of printing.
        QCOMPARE(universal.PrintTicket(u"1"_s).problem, UniversalTicketPrinter::NotOpenProblem);

        UniversalTicket::openWorkbook(m_f->ctx());
        QCOMPARE(m_f->spreadsheet.opened, QStringList{m_f->path(u"zdy.xls"_s)});
        // With the ini as it stands before Type is written false, the kind printer sends the
        // ticket to the quick printer.
        printer.PrintTicket(u"1"_s);
        QCOMPARE(quick.printed, QStringList{u"1"_s});

        IniFile ini(m_f->dm().iniPath());
        ini.writeBool(u"Print"_s, u"Type"_s, false);
        // With Print/Type false, the same call goes to the universal printer.
        const TicketResult result = printer.PrintTicket(u"1"_s);
        QVERIFY2(result.printed, qPrintable(result.problem));
        Workbook& book = *m_f->spreadsheet.ticketWorkbook();
        // cellText takes sheet, row and column: row 1 holds field names and row 2 the record's
        // values.
        QCOMPARE(book.cellText(1, 1, 1), u"编号"_s);
        QCOMPARE(book.cellText(1, 2, 1), u"1"_s);
        QCOMPARE(book.cellText(1, 1, 2), u"车号"_s);
        QCOMPARE(book.cellText(1, 2, 2), u"京A001"_s);
        // Tare uses the same two-decimal rule as the grid, so 10000.5 becomes "10000.50".
        QCOMPARE(book.cellText(1, 2, 8), u"10000.50"_s);             // 皮重
        QCOMPARE(book.cellText(1, 2, 15), u"2026-05-01 09:00:00"_s); // 毛重时间
        // The quick printer still has one ticket, so the second print went only to the universal
        // printer.
        QCOMPARE(quick.printed.size(), 1);
        // Record 99 does not exist, so nothing is printed.
        QCOMPARE(printer.PrintTicket(u"99"_s).printed, false);
    }

    void theWorkbookIsToldOnceAndReleasedForDesign()
    {
        m_f->spreadsheet.openFailure = u"没有电子表格程序"_s;
        UniversalTicket::openWorkbook(m_f->ctx());
        // The failure is shown once, as an information prompt carrying the spreadsheet's own
        // message.
        QCOMPARE(m_f->prompter.textsOf(u"information"_s),
                 QStringList{UniversalTicket::openFailedMessage(u"没有电子表格程序"_s)});
        QCOMPARE(m_f->prompter.calls.last().title, u"提示!"_s);

        m_f->spreadsheet.openFailure.clear();
        UniversalTicket::openWorkbook(m_f->ctx());
        QVERIFY(m_f->spreadsheet.ticketWorkbook());
        // With the shell unable to open the file, design must still log, release and tell.
        m_f->shell.openSucceeds = false;
        UniversalTicket::design(m_f->ctx());
        QCOMPARE(m_f->logActions().last(), u"修改磅单"_s);
        // Design releases the held workbook, so an outside program can edit zdy.xls; released
        // counts one release.
        QVERIFY(!m_f->spreadsheet.ticketWorkbook());
        QCOMPARE(m_f->spreadsheet.released, 1);
        QCOMPARE(m_f->shell.opened, QStringList{m_f->path(u"zdy.xls"_s)});
        const QStringList told = m_f->prompter.textsOf(u"information"_s);
        // told.at(0) is the earlier open failure, at(1) the design note, and at(2) the notice
        // about the missing file that follows the failed shell open.
        QCOMPARE(told.at(1), UniversalTicket::DesignMessage);
        QCOMPARE(told.at(2), u"缺少zdy.xls电子表格文件，用户可以在"_s + m_f->folder() +
                                 u"目录下自己新建一个zdy.xls文件！"_s);
    }

    // With LibreOffice installed: the real workbook of a new program folder, in a folder named with
    // Chinese characters and blanks.
    void realExportIsReadBackThroughLibreOffice()
    {
        if (!officeInstalled())
            QSKIP("LibreOffice Calc with Python's uno module is not installed");
        addThreeTrucks(*m_f);
        // The folder and file names contain Chinese characters and blanks, so any path handling
        // that splits on blanks or mangles non-ASCII text would fail here.
        QDir().mkpath(m_f->path(u"站点 报表"_s));
        const QString book = m_f->path(u"站点 报表/月 汇总.xls"_s);
        QVERIFY(QFile::copy(m_f->path(u"zdy.xls"_s), book));
        LibreOfficeSpreadsheet office({});
        // Headers come first, then rows; the empty QVariant in the second row reads back as empty
        // text.
        SummaryResult result{{u"车号"_s, u"车数"_s}, {{u"京A001"_s, 2}, {QVariant(), 6}}};
        // The export returns the path of a PDF, which must exist afterwards.
        const QString pdf = Summary::exportToWorkbook(office, book, result);
        QVERIFY(QFile::exists(pdf));

        const std::unique_ptr<Workbook> again = office.open(book);
        // Writing the summary keeps both sheets of the copied workbook.
        QCOMPARE(again->sheetCount(), 2);
        QCOMPARE(again->cellText(1, 1, 1), u"车号"_s);
        QCOMPARE(again->cellText(1, 2, 1), u"京A001"_s);
        QCOMPARE(again->cellText(1, 3, 2), u"6"_s);
        QCOMPARE(again->cellText(1, 3, 1), QString());
        QCOMPARE(again->cellText(1, 1, 3), u"品名"_s); // beyond the written area: as the file had it
    }

    void realWorkbookRefusesReadOnlyFilesAndNonWorkbooks()
    {
        if (!officeInstalled())
            QSKIP("LibreOffice Calc with Python's uno module is not installed");
        LibreOfficeSpreadsheet office({});
        const QString book = m_f->path(u"只读.xls"_s);
        QVERIFY(QFile::copy(m_f->path(u"zdy.xls"_s), book));
        // The copy is made read-only for its owner and group.
        QFile::setPermissions(book, QFile::ReadOwner | QFile::ReadGroup);
        // Open in an office program elsewhere: its lock file sits beside the workbook (this also holds
        // where read-only permissions do not bind, as for root).
        QFile lock(m_f->path(u".~lock.只读.xls#"_s));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The lock line names another user and machine, so the workbook counts as open elsewhere.
        lock.write(",其他用户,other-pc,01.05.2026 08:00,file:///home/other/.config/libreoffice/4;");
        lock.close();
        // The bytes read now are compared after the refused export, to show that the file was left
        // untouched.
        const QByteArray before = [&] {
            QFile f(book);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const SummaryResult result{{u"车号"_s}, {{u"京A001"_s}}};
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError, Summary::exportToWorkbook(office, book, result));
        QFile after(book);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);

        QFile text(m_f->path(u"说明.txt"_s));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a workbook\n");
        text.close();
        // Both a plain text file and a missing path raise SpreadsheetError instead of yielding a
        // workbook.
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError, office.open(text.fileName()));
        QVERIFY_THROWS_EXCEPTION(SpreadsheetError, office.open(m_f->path(u"没有.xls"_s)));
    }

    void realUniversalTicketPrintsTheSecondSheet()
    {
        if (!officeInstalled())
            QSKIP("LibreOffice Calc with Python's uno module is not installed");
        addWeighing(*m_f, {u"京A777"_s, u"煤"_s, u"甲厂"_s, 30000, 10000, 12});
        LibreOfficeSpreadsheet office({});
        // A real workbook is handed to the fixture's spreadsheet to hold, so the universal printer
        // finds it open.
        m_f->spreadsheet.holdTicketWorkbook(office.open(m_f->path(u"zdy.xls"_s)));
        const TicketResult result = UniversalTicketPrinter(m_f->dm(), m_f->spreadsheet).PrintTicket(u"1"_s);
        QVERIFY2(result.printed, qPrintable(result.problem));
        QVERIFY(result.destination.endsWith(u".pdf"_s));
        // The printed PDF is read back as text to check what actually reached the page.
        const QString text = pdfText(result.destination);
        // 20000.00 is 30000 less 10000, printed with two decimals.
        QVERIFY2(text.contains(u"称重计量单"_s) && text.contains(u"京A777"_s) && text.contains(u"20000.00"_s),
                 qPrintable(text));
        // Release the held workbook before cleanup removes the folder.
        m_f->spreadsheet.releaseTicketWorkbook();
    }

private:
    // Created in init and reset in cleanup, so no test sees another's data.
    std::unique_ptr<TestFolder> m_f;
};

// Runs without a GUI application object, as the class comment's "without the windows" asks.
QTEST_GUILESS_MAIN(SummaryCoreTest)
#include "tst_summarycore.moc"
