/*
 * Qt Test cases for the summary window, the Summary query and chart functions, the weight
 * executable's summary job, the combination window, the summary export to a spreadsheet and the
 * main window's timed opening of the ticket workbook. Each test gets a fresh TestFolder, whose
 * database, fake clock, fake spreadsheet and prompter are reached through m_f. The prompter
 * records every dialog and hands out queued texts and answers in order. Tests set up rows and the
 * clock first, then build a window from m_f->ctx(), press its buttons through GridDriver and read
 * back the result, the grid, the prompts or the written files.
 */
#include "GridDriver.h"
#include "SummaryFixture.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"
#include "core/records/Summary.h"
#include "core/records/UniversalTicket.h"
#include "gui/app/MainWindow.h"
#include "gui/app/TicketWorkbookOpening.h"
#include "gui/records/SummaryWindow.h"
#include "gui/weighing/WeighStation.h"
#include "gui/widgets/OffThread.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace GridDriver;
using namespace SummaryFixture;

QStringList column(const SummaryResult& r, const QString& name)
{
    QStringList values;
    const qsizetype c = r.columns.indexOf(name);
    for (const QVariantList& row : r.rows)
        values.append(row.value(c).isNull() ? u"-"_s : row.value(c).toString());
    return values;
}

/** The summary window with its grouping button chosen and "汇总(&T)" pressed. */
void summarise(SummaryWindow& w, const QString& grouping)
{
    // Checks every radio button whose caption equals grouping. If none matches, nothing is checked
    // and the press runs with whatever was chosen before.
    for (QRadioButton* radio : w.findChildren<QRadioButton*>())
        if (radio->text() == grouping)
            radio->setChecked(true);
    click(w, u"BitBtn2"_s);
}

} // namespace

class TestSummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new folder per test keeps the database, clock, prompter and spreadsheet state of one test
    // out of the next. cleanup destroys it.
    void init() { m_f = std::make_unique<TestFolder>(); }
    void cleanup() { m_f.reset(); }

    void threeTrucksGiveThreeGroupsAndTheTotalLast()
    {
        addThreeTrucks(*m_f);
        // A truck waiting for its second weighing is no delivery yet: its first pass is summed nowhere.
        addWeighing(*m_f, {u"京A001"_s, u"煤"_s, u"甲厂"_s, 0, 15000, 0});
        // The window's range follows the fake clock: the empty-range test moves it five days on
        // and finds nothing.
        m_f->clock.current = QDateTime(Day, QTime(17, 0));
        SummaryWindow w(m_f->ctx());
        summarise(w, u"车号"_s);
        const SummaryResult& r = w.result();
        QCOMPARE(r.columns, (QStringList{u"车号"_s, u"皮重"_s, u"毛重"_s, u"净重"_s, u"金额"_s, u"车数"_s}));
        // Group rows come first and the 合计 row is always last.
        QCOMPARE(column(r, u"车号"_s), (QStringList{u"京A003"_s, u"京A002"_s, u"京A001"_s, u"合计"_s}));
        QCOMPARE(column(r, u"车数"_s), (QStringList{u"2"_s, u"2"_s, u"2"_s, u"6"_s}));
        QCOMPARE(column(r, u"净重"_s).last(), u"120000"_s);
        QCOMPARE(column(r, u"金额"_s), (QStringList{u"200"_s, u"200"_s, u"200"_s, u"600"_s}));
        // The total row's gross minus its tare must equal the net total of 120000, so the three
        // weight sums agree.
        const double tare = column(r, u"皮重"_s).last().toDouble();
        const double gross = column(r, u"毛重"_s).last().toDouble();
        QCOMPARE(gross - tare, 120000.0);
        // The grid shows the same rows, centred.
        auto* grid = w.findChild<QTableView*>(u"DBGrid1"_s);
        QCOMPARE(grid->model()->rowCount(), 4);
        QCOMPARE(cell(grid, 3, u"车数"_s), u"6"_s);
        // Alignment is read from the model's TextAlignmentRole, not from the view.
        QCOMPARE(grid->model()->index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        // A normal summary raises no dialog at all.
        QVERIFY(m_f->prompter.calls.isEmpty());
    }

    /** The range is of the time column asked for: here every tare weighing was on the day before. */
    void theRangeIsOfTheChosenTimeColumn()
    {
        addThreeTrucks(*m_f);
        const QSqlDatabase db = m_f->dm().weightdatabase();
        // Every tare time is moved to the day before at 08:00, while the gross times stay as the
        // fixture wrote them.
        Sql::exec(db, u"UPDATE weight SET 皮重时间 = ?"_s,
                  {Dialect::dateTimeText(QDateTime(Day.addDays(-1), QTime(8, 0)))});
        const QDateTime from(Day.addDays(-1), QTime(0, 0));
        const QDateTime to(Day.addDays(-1), QTime(23, 59, 59));
        // Only the chosen column is filtered on. The same previous-day range counts 1 truck by
        // gross time and 7 by tare time.
        for (const auto& [timeColumn, trucks] :
             {std::pair{Summary::GrossTimeColumn, u"1"_s}, std::pair{u"皮重时间"_s, u"7"_s}}) {
            // statement builds the grouped SQL from the field list, the range, the database's
            // dialect and the time column, and run executes it on db.
            const SummaryResult r = Summary::run(
                db, Summary::statement({u"品名"_s}, std::nullopt, from, to, m_f->dm().dialect(), timeColumn));
            QCOMPARE(column(r, u"车数"_s).last(), trucks);
        }
    }

    void combinationKeepsTheTotalLastAndAddsOneNullPerField()
    {
        // Combination number 0 groups by sender, then by product.
        Sql::exec(m_f->dm().weightdatabase(),
                  u"INSERT INTO TotalTab (编号, 汇总项目) VALUES (0, '发货方,品名')"_s);
        addWeighing(*m_f, {u"京A001"_s, u"煤"_s, u"甲厂"_s, 30000, 10000, 0});
        addWeighing(*m_f, {u"京A002"_s, u"砂"_s, u"甲厂"_s, 20000, 10000, 0});
        // A null sender sorts before 甲厂 and shows as "-".
        addWeighing(*m_f, {u"京A003"_s, u"煤"_s, QString(), 25000, 10000, 0}); // no sender: sorts with nulls
        m_f->clock.current = QDateTime(Day, QTime(17, 0));
        SummaryWindow w(m_f->ctx());
        summarise(w, u"发货方,品名"_s);
        const SummaryResult& r = w.result();
        QCOMPARE(r.columns.mid(0, 2), (QStringList{u"发货方"_s, u"品名"_s}));
        // In the total row the first field carries 合计 and each further field is null, hence the
        // "-" at the end of the product column.
        QCOMPARE(column(r, u"发货方"_s), (QStringList{u"-"_s, u"甲厂"_s, u"甲厂"_s, u"合计"_s}));
        QCOMPARE(column(r, u"品名"_s), (QStringList{u"煤"_s, u"砂"_s, u"煤"_s, u"-"_s}));
        QCOMPARE(column(r, u"车数"_s), (QStringList{u"1"_s, u"1"_s, u"1"_s, u"3"_s}));
    }

    void aCombinationNamingAWeightStillSumsIt()
    {
        // A combination may name a weight field. The tare value then becomes the group key and is
        // still summed in its own column.
        Sql::exec(m_f->dm().weightdatabase(), u"INSERT INTO TotalTab (编号, 汇总项目) VALUES (0, '皮重')"_s);
        for (int i = 0; i < 11; ++i)
            addWeighing(*m_f, {u"京A%1"_s.arg(i), u"煤"_s, u"甲厂"_s, 40000, 15000, 1235802.37});
        m_f->clock.current = QDateTime(Day, QTime(17, 0));
        SummaryWindow w(m_f->ctx());
        summarise(w, u"皮重"_s);
        const SummaryResult& r = w.result();
        // All 11 trucks share tare 15000, so there is one group plus the total.
        QCOMPARE(r.rows.size(), 2);
        QCOMPARE(r.rows[0].value(0).toDouble(), 15000.0);
        QCOMPARE(m_f->joined(u"SELECT sum(皮重) FROM weight"_s, u","_s).toDouble(), 165000.0);
        // Column 1 is the tare sum, 11 × 15000 = 165000. Column 3 is the net sum, 11 × (40000 −
        // 15000) = 275000.
        QCOMPARE(r.rows[0].value(1).toDouble(), 165000.0);
        QCOMPARE(r.rows[0].value(3).toDouble(), 275000.0);
        // Figures of any size show with two decimals, the total row labelled.
        auto* grid = w.findChild<QTableView*>(u"DBGrid1"_s);
        QCOMPARE(grid->model()->index(0, 0).data().toString(), u"15000.00"_s);
        QCOMPARE(grid->model()->index(1, 0).data().toString(), u"合计"_s);
        // Column 4 is the amount total, 11 × 1235802.37 = 13593826.07, shown with two decimals and
        // no thousands grouping.
        QCOMPARE(grid->model()->index(1, 4).data().toString(), u"13593826.07"_s);
        QCOMPARE(grid->model()->index(1, 5).data().toString(), u"11"_s);
    }

    void letterCaseDoesNotSplitAGroupWhichShowsItsMostFrequentSpelling()
    {
        // Four spellings of one plate and one distinct plate. Sx100 appears twice, so it is the
        // most frequent spelling and becomes the group's label.
        for (const QString& plate : {u"SX100"_s, u"Sx100"_s, u"sx100"_s, u"Sx100"_s, u"SX200"_s})
            addWeighing(*m_f, {plate, u"煤"_s, u"甲厂"_s, 30000, 10000, 100});
        m_f->clock.current = QDateTime(Day, QTime(17, 0));
        SummaryWindow w(m_f->ctx());
        summarise(w, u"车号"_s);
        const SummaryResult& r = w.result();
        QCOMPARE(column(r, u"车号"_s), (QStringList{u"Sx100"_s, u"SX200"_s, u"合计"_s}));
        QCOMPARE(column(r, u"车数"_s), (QStringList{u"4"_s, u"1"_s, u"5"_s}));
        // Each truck nets 30000 − 10000 = 20000, so the merged group has 4 × 20000 and the total 5
        // × 20000.
        QCOMPARE(r.rows[0].value(3).toDouble(), 80000.0);
        QCOMPARE(r.rows[2].value(3).toDouble(), 100000.0);
    }

    void summaryJobWritesTheWindowsResult_data()
    {
        // Each row runs the executable once. exitCode 0 means a file is expected; any other code
        // means stderr must contain expected and no file may be left behind.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>(
            "expected"); // the file's text after its byte-order mark, or a part of the message
        const QStringList day{u"--from"_s, u"2026-05-01 00:00:00"_s, u"--to"_s, u"2026-05-01 23:59:59"_s};
        // The CSV is quoted, CRLF-terminated and in the window's column order. Sx100 merges three
        // trucks: amounts 1235802.37 + 0.09 + 12000.09 = 1247802.55, tare 3 × 10000 and gross 3 ×
        // 30000. Adding SX200's 0.09 makes the total 1247802.64.
        QTest::newRow("csv")
            << u"s.csv"_s << day + QStringList{u"--group"_s, u"车号"_s} << 0
            << u"\"车号\",\"皮重\",\"毛重\",\"净重\",\"金额\",\"车数\"\r\n"
               u"\"Sx100\",\"30000.00\",\"90000.00\",\"60000.00\",\"1247802.55\",\"3\"\r\n"
               u"\"SX200\",\"10000.00\",\"30000.00\",\"20000.00\",\"0.09\",\"1\"\r\n"
               u"\"合计\",\"40000.00\",\"120000.00\",\"80000.00\",\"1247802.64\",\"4\"\r\n"_s;
        // An empty expected marks the PDF case, where only the file header is checked.
        QTest::newRow("pdf") << u"s.pdf"_s << day + QStringList{u"--group"_s, u"车号"_s} << 0 << QString();
        // A group name that is not a weighing field is refused with exit code 1.
        QTest::newRow("unknown column")
            << u"s.csv"_s << day + QStringList{u"--group"_s, u"产地"_s} << 1 << u"不是称重数据的项目名称"_s;
        // A --from value that is not a valid time is refused before anything is written.
        QTest::newRow("bad time") << u"s.csv"_s << QStringList{u"--from"_s,  u"2026-13-01"_s,
                                                               u"--to"_s,    u"2026-05-02 00:00:00"_s,
                                                               u"--group"_s, u"车号"_s}
                                  << 1 << u"时间格式不正确"_s;
        // The folder missing does not exist, so the write fails with exit code 1.
        QTest::newRow("unwritable") << u"missing/s.csv"_s << day + QStringList{u"--group"_s, u"车号"_s} << 1
                                    << u"无法写入"_s;
        // An unsupported extension exits with 2 and lists the supported ones.
        QTest::newRow("unknown format")
            << u"s.doc"_s << day + QStringList{u"--group"_s, u"车号"_s} << 2 << u".xlsx .csv .pdf"_s;
    }

    void summaryJobWritesTheWindowsResult()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        const QList<std::pair<QString, double>> trucks{
            {u"SX200"_s, 0.09}, {u"Sx100"_s, 1235802.37}, {u"sx100"_s, 0.09}, {u"Sx100"_s, 12000.09}};
        for (const auto& [plate, amount] : trucks)
            addWeighing(*m_f, {plate, u"煤"_s, u"甲厂"_s, 30000, 10000, amount});
        const QString out = m_f->path(file);
        QProcess weight;
        weight.start(QStringLiteral(WEIGHT_EXE),
                     QStringList{u"--folder"_s, m_f->folder(), u"--summary"_s, out} + arguments);
        // The job is given up to 60 seconds. A timeout fails the test here, before the exit code
        // is checked.
        QVERIFY(weight.waitForFinished(60000));
        const QString err = QString::fromUtf8(weight.readAllStandardError());
        // stderr is printed on mismatch so a failing run shows its message.
        QVERIFY2(weight.exitCode() == exitCode, qPrintable(err));
        if (exitCode != 0) {
            QVERIFY2(err.contains(expected), qPrintable(err));
            QVERIFY(!QFileInfo::exists(out));
            return;
        }
        // Standard output carries the number of group rows: Sx100 and SX200 make 2, the total row
        // not counted.
        QCOMPARE(weight.readAllStandardOutput().trimmed(), QByteArray("2"));
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        if (expected.isEmpty()) {
            QVERIFY(bytes.startsWith("%PDF"));
            return;
        }
        // The CSV starts with a UTF-8 byte-order mark. expected holds only the text after it.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(QString::fromUtf8(bytes), expected);
    }

    void theChartNamesTheEmptyGroupAndFoldsTheSmallestIntoOther()
    {
        // The result is built by hand, so chartBars is tested without a database. The last row is
        // the total and is kept out of the bars.
        SummaryResult r{{u"发货方"_s, u"皮重"_s, u"毛重"_s, u"净重"_s, u"金额"_s, u"车数"_s}, {}};
        r.rows.append({QVariant(), 0.0, 0.0, 500.0, 70.0, 1});
        r.rows.append({u" "_s, 0.0, 0.0, 100.0, 10.0, 1});
        for (int i = 0; i < 20; ++i)
            r.rows.append({u"厂%1"_s.arg(i), 0.0, 0.0, 1000.0 + i, 1.0, 1});
        r.rows.append({u"合计"_s, 0.0, 0.0, 0.0, 0.0, 22});
        // With room for 30 bars all 22 groups get one. A null key and a blank-only key are both
        // labelled （空）.
        const QList<Summary::ChartBar> few = Summary::chartBars(r, 30);
        QCOMPARE(few.size(), 22);
        QCOMPARE(few[0].label, u"（空）"_s);
        QCOMPARE(few[0].amount, 70.0);
        QCOMPARE(few[1].label, u"（空）"_s);
        // With room for 12 bars, the 11 largest by net stay in the result's order (厂9 to 厂19, nets
        // 1009 to 1019). Everything else folds into 其他: nets 500 + 100 + (1000 + … + 1008) = 500 +
        // 100 + 9000 + 36, and amounts 70 + 10 + 9 × 1.
        const QList<Summary::ChartBar> bars = Summary::chartBars(r, 12);
        QCOMPARE(bars.size(), 12);
        QCOMPARE(bars[0].label, u"厂9"_s); // the eleven largest in the result's order
        QCOMPARE(bars[10].label, u"厂19"_s);
        QCOMPARE(bars[11].label, u"其他"_s);
        QCOMPARE(bars[11].net, 500.0 + 100.0 + 9 * 1000.0 + 36.0);
        QCOMPARE(bars[11].amount, 70.0 + 10.0 + 9.0);
    }

    void withoutAnAmountFieldThereIsNoAmountColumn()
    {
        // Hiding the 金额 row in structure removes the amount column, leaving 车数 as the last column.
        Sql::exec(m_f->dm().weightdatabase(), u"UPDATE structure SET 是否可见 = ? WHERE 项目名称 = '金额'"_s,
                  {false});
        SummaryWindow w(m_f->ctx());
        summarise(w, u"品名"_s);
        QVERIFY(!w.result().columns.contains(u"金额"_s));
        QCOMPARE(w.result().columns.last(), u"车数"_s);
    }

    void anEmptyRangeGivesOneEmptyTotalRow()
    {
        addThreeTrucks(*m_f);
        // Five days after the fixture's weighings the range holds none of them.
        m_f->clock.current = QDateTime(Day.addDays(5), QTime(8, 0));
        SummaryWindow w(m_f->ctx());
        summarise(w, u"品名"_s);
        const SummaryResult& r = w.result();
        // An empty range still yields the total row, with null sums and a count of 0.
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(column(r, u"净重"_s), QStringList{u"-"_s});
        QCOMPARE(column(r, u"车数"_s), QStringList{u"0"_s});
    }

    void summariseRefusesWithoutAGroupingOrWithABrokenCombination()
    {
        // This combination ends in a comma, so its second field name is empty.
        Sql::exec(m_f->dm().weightdatabase(),
                  u"INSERT INTO TotalTab (编号, 汇总项目) VALUES (0, '发货方,')"_s);
        SummaryWindow w(m_f->ctx());
        // Pressing summarise with no grouping chosen only prompts.
        click(w, u"BitBtn2"_s);
        QCOMPARE(m_f->prompter.lastText(), u"请您选择一个汇总的项目内容"_s);
        QCOMPARE(m_f->prompter.calls.last().title, u"提示！"_s);
        summarise(w, u"发货方,"_s);
        // A combination with an empty field name is reported as information and leaves the result
        // empty.
        QVERIFY(m_f->prompter.lastText().contains(u"空的项目名称"_s));
        QCOMPARE(m_f->prompter.calls.last().kind, u"information"_s);
        QVERIFY(w.result().rows.isEmpty());
    }

    void rightsGateTheButtonsAndOnlyAdminMayCombine()
    {
        // This user holds only the 打印 right.
        m_f->addUser(u"张三"_s, {u"打印"_s});
        m_f->ctx().login.CurrentOperator = u"张三"_s;
        SummaryWindow user(m_f->ctx());
        // Without the summarise right its button is disabled, while the export button stays
        // enabled.
        QVERIFY(!user.findChild<QPushButton*>(u"BitBtn2"_s)->isEnabled());
        QVERIFY(user.findChild<QPushButton*>(u"BitBtn3"_s)->isEnabled());
        QVERIFY(user.findChild<QPushButton*>(u"BitBtn4"_s)->isHidden());
        // Neither the window nor the group box gets context actions for this user.
        QVERIFY(user.actions().isEmpty());
        QVERIFY(user.findChild<QGroupBox*>(u"GroupBox1"_s)->actions().isEmpty());

        // ADMIN sees BitBtn4, and the group box's first action is the new-combination item.
        m_f->ctx().login.CurrentOperator = u"ADMIN"_s;
        SummaryWindow admin(m_f->ctx());
        QVERIFY(!admin.findChild<QPushButton*>(u"BitBtn4"_s)->isHidden());
        QCOMPARE(admin.findChild<QGroupBox*>(u"GroupBox1"_s)->actions().value(0)->text(),
                 SummaryWindow::NewCombinationItem);
    }

    void gridWidthsAreStoredUnderTheCaption()
    {
        SummaryWindow w(m_f->ctx());
        summarise(w, u"品名"_s);
        auto* grid = w.findChild<QTableView*>(u"DBGrid1"_s);
        // The default column width is 100.
        QCOMPARE(grid->columnWidth(0), 100);
        grid->setColumnWidth(0, 140);
        // N1 on the grid stores the widths in the INI file under section 汇总与打印, keyed by the
        // grouping caption 品名.
        grid->findChild<QAction*>(u"N1"_s)->trigger();
        QCOMPARE(IniFile(m_f->dm().iniPath()).readInteger(u"汇总与打印"_s, u"品名"_s, 0), 140);
        // A new window grouped the same way reads the stored width back.
        SummaryWindow again(m_f->ctx());
        summarise(again, u"品名"_s);
        QCOMPARE(again.findChild<QTableView*>(u"DBGrid1"_s)->columnWidth(0), 140);
    }

    void theChartIsSavedAsAPictureAndPrintedWithTheResult()
    {
        addThreeTrucks(*m_f);
        m_f->clock.current = QDateTime(Day, QTime(17, 0));
        SummaryWindow w(m_f->ctx());
        summarise(w, u"车号"_s);
        const QString picture = m_f->path(u"图表.png"_s);
        const QString pdf = m_f->path(u"汇总.pdf"_s);
        // The queued texts answer the two file choosers in order: the picture first, then the PDF.
        m_f->prompter.texts << picture << pdf;
        w.saveChartPicture();
        QVERIFY(!QImage(picture).isNull());
        // The test stops here when a default printer exists, so no page goes to real paper.
        if (!QPrinterInfo::defaultPrinterName().isEmpty())
            QSKIP("this machine has a printer; the result would go to it");
        w.printResult();
        // The grid and the chart go onto the page as pictures.
        QFile written(pdf);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.read(5) == "%PDF-");
        // More than 10000 bytes shows the page holds the pictures and is more than an empty
        // document.
        QVERIFY(written.size() > 10000);

        // A full disk is reported, not taken for a written file.
        m_f->prompter.texts << u"/dev/full"_s;
        w.printResult();
        QCOMPARE(m_f->prompter.textsOf(u"error"_s).size(), 1);
        QVERIFY2(m_f->prompter.textsOf(u"error"_s).first().startsWith(u"无法写入文件/dev/full："_s),
                 qPrintable(m_f->prompter.lastText()));
    }

    void combinationsAreNumberedFromZero()
    {
        CombinationWindow w(m_f->ctx());
        // Three name prompts: two entries, then nullopt, which cancels the third press.
        m_f->prompter.texts << u"发货方,品名"_s << u"车号,品名"_s << std::nullopt;
        click(w, u"BitBtn1"_s);
        click(w, u"BitBtn1"_s);
        click(w, u"BitBtn1"_s); // cancelled
        QSqlQuery q =
            Sql::exec(m_f->dm().weightdatabase(), u"SELECT 编号, 汇总项目 FROM TotalTab ORDER BY 编号"_s);
        QVERIFY(q.next());
        // The first combination gets number 0 and the second gets 1.
        QCOMPARE(q.value(0).toInt(), 0);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(q.value(1).toString(), u"车号,品名"_s);
        QVERIFY(!q.next());
        QCOMPARE(m_f->prompter.calls.first().title, u"新建组合汇总项目"_s);

        // The answers go to the two delete confirmations: the first is declined and keeps both
        // rows, the second is accepted and removes one.
        m_f->prompter.answers << false << true;
        click(w, u"BitBtn2"_s);
        QCOMPARE(m_f->count(u"TotalTab"_s), 2);
        click(w, u"BitBtn2"_s);
        QCOMPARE(m_f->count(u"TotalTab"_s), 1);
        QCOMPARE(m_f->prompter.lastText(), u"您确定要删除吗？"_s);
    }

    void exportWritesTheFirstSheetAndPrintsTheSecond()
    {
        addThreeTrucks(*m_f);
        m_f->clock.current = QDateTime(Day, QTime(17, 0));
        const QString book = m_f->path(u"汇总 表.xls"_s);
        // A cell is written before export. Keys are {sheet, row, column}, counted from 1.
        m_f->spreadsheet.books[book].cells[{1, 9, 9}] = u"站点填写"_s;
        SummaryWindow w(m_f->ctx());
        summarise(w, u"车号"_s);
        m_f->prompter.texts << book;
        click(w, u"BitBtn3"_s);
        const FakeSpreadsheet::Book& saved = m_f->spreadsheet.books[book];
        QCOMPARE(saved.saves, 1);
        // Row 1 holds the captions and rows 2 to 5 the three groups and the total.
        QCOMPARE(saved.cells.value({1, 1, 1}), u"车号"_s);
        QCOMPARE(saved.cells.value({1, 1, 6}), u"车数"_s);
        QCOMPARE(saved.cells.value({1, 2, 1}), u"京A003"_s);
        QCOMPARE(saved.cells.value({1, 5, 1}), u"合计"_s);
        QCOMPARE(saved.cells.value({1, 5, 6}), u"6"_s);
        // Figures go in as numbers, so the print sheet can add them up; texts stay texts.
        QVERIFY(saved.numbers.contains({1, 5, 6}));
        QVERIFY(saved.numbers.contains({1, 2, 4}));
        QCOMPARE(saved.cells.value({1, 5, 4}), u"120000"_s);
        QVERIFY(!saved.numbers.contains({1, 2, 1}));
        QVERIFY(!saved.numbers.contains({1, 1, 4}));
        QCOMPARE(saved.fontSizes.value({1, 5, 6}), 10.0);
        // The export writes into the existing book without clearing cells it does not touch.
        QCOMPARE(saved.cells.value({1, 9, 9}), u"站点填写"_s);
        QCOMPARE(saved.printed.size(), 1);
        // Only the second sheet is printed.
        QCOMPARE(saved.printed.first().first, 2);
        // The spreadsheet is released once after save and print.
        QCOMPARE(m_f->spreadsheet.released, 1);
        QCOMPARE(m_f->logActions().last(), u"汇总导出"_s);
        QVERIFY2(
            m_f->prompter.lastText().startsWith(u"导出成功!\n工作簿："_s + QDir::toNativeSeparators(book)),
            qPrintable(m_f->prompter.lastText()));
        QVERIFY(m_f->prompter.lastText().contains(u"\n打印："_s));
    }

    void exportFailuresAreShownAfterTheRelease()
    {
        SummaryWindow w(m_f->ctx());
        // nullopt cancels the file chooser, which prompts and stops.
        m_f->prompter.texts << std::nullopt;
        click(w, u"BitBtn3"_s);
        QCOMPARE(m_f->prompter.lastText(), u"您没有输入文件名称！"_s);
        QCOMPARE(m_f->prompter.calls.last().title, u"提示！"_s);

        const int logged = m_f->count(u"LogTab"_s);
        // A book with only one sheet is refused with an error naming the second sheet, and nothing
        // is saved.
        m_f->spreadsheet.books[u"/a.xls"_s].sheets = 1;
        m_f->prompter.texts << u"/a.xls"_s;
        click(w, u"BitBtn3"_s);
        QCOMPARE(m_f->prompter.calls.last().kind, u"error"_s);
        QVERIFY(m_f->prompter.lastText().contains(u"第二个工作表"_s));
        QCOMPARE(m_f->spreadsheet.books[u"/a.xls"_s].saves, 0);

        // A print failure is shown as its own message. released reaches 2 because both failed runs
        // still release the spreadsheet.
        m_f->spreadsheet.printFailure = u"没有打印机"_s;
        m_f->prompter.texts << u"/b.xls"_s;
        click(w, u"BitBtn3"_s);
        QCOMPARE(m_f->prompter.lastText(), u"没有打印机"_s);
        QCOMPARE(m_f->spreadsheet.released, 2);
        // None of the failed exports logs an action.
        QCOMPARE(m_f->count(u"LogTab"_s), logged);
    }

    void theMainWindowOpensTheWorkbookAtTheSecondTickOnly()
    {
        MainWindow w(m_f->ctx());
        m_f->spreadsheet.openFailure = u"没有电子表格程序"_s;
        // The first tick opens nothing, so no failure prompt can appear yet.
        w.Timer1Timer();
        QVERIFY(m_f->prompter.calls.isEmpty());
        // Four more ticks still report the open failure only once, and only as information.
        for (int tick = 2; tick <= 5; ++tick)
            w.Timer1Timer();
        // QTRY polls because the opening finishes off the ticking call.
        QTRY_COMPARE(m_f->prompter.textsOf(u"information"_s),
                     QStringList{UniversalTicket::openFailedMessage(u"没有电子表格程序"_s)});

        MainWindow fresh(m_f->ctx());
        m_f->spreadsheet.openFailure.clear();
        // Two ticks on a new window reach the opening, and this time it succeeds.
        fresh.Timer1Timer();
        fresh.Timer1Timer();
        QTRY_VERIFY(m_f->spreadsheet.ticketWorkbook());
        // N46 releases the held ticket workbook and logs 修改磅单.
        fresh.action(u"N46"_s)->trigger();
        QVERIFY(!m_f->spreadsheet.ticketWorkbook());
        QCOMPARE(m_f->logActions().last(), u"修改磅单"_s);
    }

    // An office that does not answer: the window keeps handling events (the watcher below runs only
    // then), shows a dialog whose button ends the wait, and a cancelled step tells nothing and logs
    // nothing. At start-up nothing waits for it but a universal ticket.
    void aHangingOfficeIsCancelledFromItsDialog_data()
    {
        QTest::addColumn<bool>("mainWindow");
        QTest::newRow("summary export") << false;
        QTest::newRow("universal ticket at start") << true;
    }

    void aHangingOfficeIsCancelledFromItsDialog()
    {
        QFETCH(bool, mainWindow);
        // The fake spreadsheet blocks each call until its dialog is cancelled.
        m_f->spreadsheet.hangsUntilCancelled = true;
        storeRecord();
        const int logged = m_f->count(u"LogTab"_s);
        QString label;
        QTimer watcher;
        // Every 50 ms the watcher looks for the progress dialog. The first time it finds one, it
        // keeps the label and clicks the dialog's button, so one cancel is sent.
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (QProgressDialog* dialog = progressDialog(); dialog && label.isEmpty()) {
                label = dialog->labelText();
                QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
            }
        });
        watcher.start(50);
        if (mainWindow) {
            MainWindow w(m_f->ctx());
            w.Timer1Timer();
            w.Timer1Timer();
            // After the two ticks and 600 ms of events, no dialog has appeared, so start-up itself
            // is not blocked.
            QTest::qWait(600);
            QVERIFY2(label.isEmpty(), qPrintable(label));
            UniversalTicketPrinter printer(m_f->dm(), m_f->spreadsheet);
            // Printing a ticket waits for the workbook, is cancelled by the watcher and reports
            // NotOpenProblem.
            QCOMPARE(printer.PrintTicket(u"1"_s).problem, UniversalTicketPrinter::NotOpenProblem);
            QVERIFY(!m_f->spreadsheet.ticketWorkbook());
        } else {
            SummaryWindow w(m_f->ctx());
            m_f->prompter.texts << m_f->path(u"zdy.xls"_s);
            click(w, u"BitBtn3"_s);
        }
        // The kept label tells which of the two waits was cancelled.
        QVERIFY2(label.startsWith(mainWindow ? TicketWorkbookOpening::WaitingText : u"正在导出到工作簿"_s),
                 qPrintable(label));
        // In the export case the only prompt is the file chooser. No result or error message
        // follows the cancel.
        QCOMPARE(m_f->prompter.calls.size(), mainWindow ? 0 : 1); // the export's file chooser
        QCOMPARE(m_f->count(u"LogTab"_s), logged);
        QVERIFY(!m_f->spreadsheet.cancelled()); // the held ticket workbook goes on printing
    }

    // An office that takes its time to start holds nothing up: the station opens at once, and a universal
    // ticket printed meanwhile waits for the workbook, showing so, and prints once it is open.
    void aSlowOfficeLeavesTheStationFree()
    {
        storeRecord();
        m_f->spreadsheet.books[m_f->path(u"zdy.xls"_s)] = {};
        // The fake spreadsheet takes its time to start until startsSlowly is cleared.
        m_f->spreadsheet.startsSlowly = true;
        MainWindow w(m_f->ctx());
        w.Timer1Timer();
        w.Timer1Timer();
        QTest::qWait(600);
        // Neither a progress dialog nor any modal widget holds the window, and N19 still opens the
        // weighing station.
        QVERIFY(!progressDialog());
        QVERIFY(!QApplication::activeModalWidget());
        w.action(u"N19"_s)->trigger();
        QVERIFY(w.findChild<WeighStation*>());

        QString label;
        // After 300 ms, inside the waiting print, the label is taken and the spreadsheet is let
        // finish starting.
        QTimer::singleShot(300, this, [&] {
            if (QProgressDialog* dialog = progressDialog())
                label = dialog->labelText();
            m_f->spreadsheet.startsSlowly = false;
        });
        UniversalTicketPrinter printer(m_f->dm(), m_f->spreadsheet);
        // PrintTicket returns only after the workbook opens, and problem explains a failure.
        const TicketResult printed = printer.PrintTicket(u"1"_s);
        QVERIFY2(printed.printed, qPrintable(printed.problem));
        QCOMPARE(label, TicketWorkbookOpening::WaitingText);
        QCOMPARE(m_f->spreadsheet.books[m_f->path(u"zdy.xls"_s)].printed.size(), 1);
        // The waiting dialog is gone once the print is done.
        QVERIFY(!progressDialog());
    }

private:
    /** The visible progress dialog of a spreadsheet step or of the waiting print; null when none shows. */
    static QProgressDialog* progressDialog()
    {
        // The dialog is either a top-level widget named OffThread::DialogName or a child with that
        // name under one. Hidden dialogs are passed over.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(top);
            if (!dialog || dialog->objectName() != OffThread::DialogName)
                dialog = top->findChild<QProgressDialog*>(OffThread::DialogName);
            if (dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    void storeRecord()
    {
        // One complete weighing row goes straight into the database, with net 30000 − 10000 =
        // 20000.
        Sql::exec(
            m_f->dm().weightdatabase(),
            u"INSERT INTO weight (车号, 品名, 毛重, 皮重, 净重) VALUES ('苏A1', '黄沙', 30000, 10000, 20000)"_s);
    }

    // Owned per test, created in init and destroyed in cleanup.
    std::unique_ptr<TestFolder> m_f;
};

// The class is declared in this .cpp file, so its moc output has to be included here for Q_OBJECT.
QTEST_MAIN(TestSummary)
#include "tst_summary.moc"
