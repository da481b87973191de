/*
 * Drives WeighStation and the ticket code with no printer installed, so each ticket is written as
 * a PDF into the output folder and read back through pdftotext. A TestFolder with its database, a
 * fixed clock and a fake serial line feeding weight frames surround the station. Key presses then
 * do the weighing and the reprints. Seals and codes are rendered with pdftoppm and read with
 * zbarimg, and the checks that need those tools skip or stop early when the tools are missing.
 */
#include "FakeSerialLine.h"
#include "Frames.h"
#include "TestFolder.h"
#include "core/data/Dialect.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/reports/ReportRenderer.h"
#include "core/reports/Tickets.h"
#include "gui/reports/QuickTicketPrinter.h"
#include "gui/weighing/WeighStation.h"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Waits up to 30 s and returns whatever pdftotext printed, so a missing tool or a failed run gives
// empty or partial text that the contains checks reject.
QString pdfText(const QString& pdf)
{
    QProcess process;
    process.start(u"pdftotext"_s, {pdf, u"-"_s});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

/** The codes a reader finds on the PDF's first page scanned at `dpi`, one text each. */
QStringList scannedCodes(const QString& pdf, int dpi)
{
    // With -singlefile, pdftoppm adds .png to the given base name, which is why the name passed to
    // zbarimg carries that suffix. The dpi in the base name keeps the 200 and 300 dpi renderings
    // apart.
    const QString png = pdf + u"-%1"_s.arg(dpi);
    QProcess render;
    render.start(u"pdftoppm"_s, {u"-r"_s, QString::number(dpi), u"-png"_s, u"-singlefile"_s, pdf, png});
    render.waitForFinished(60000);
    QProcess scan;
    scan.start(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, png + u".png"_s});
    scan.waitForFinished(60000);
    // --raw prints each decoded code alone on its own line, so splitting without empty parts gives
    // one entry per code.
    return QString::fromUtf8(scan.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Both the renderer and the reader must be on the path before any scan.
bool haveScanner()
{
    return !QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty() &&
           !QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty();
}

/** A completed record of 石子 at 0.123 as the station saves it. */
void storeCompletedRecord(TestFolder& t)
{
    // The numbers agree with each other: 32120 − 10000 = 22120 net, and 22120 × 0.123 = 2720.76.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO weight (车号, 品名, 毛重, 皮重, 净重, 单价, 金额, 皮重时间, 毛重时间, 扣杂方式) "
              "VALUES ('苏A12345', '石子', 32120, 10000, 22120, 0.123, 2720.76, '2026-12-11 08:00:00', "
              "'2026-12-11 08:30:00', '[皮->毛]')"_s);
    // As the station's save leaves it: with its journal entry.
    Sql::inTransaction(t.dm().weightdatabase(),
                       [&] { t.dm().journal().sealAll(t.dm().weightdatabase(), u"二次称重"_s, u"admin"_s); });
}

} // namespace

/** The weighing station printing quick tickets through the report engine, with no printer installed. */
class StationTicketTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void completedWeighingPrintsTicketAndF9MarksReprints();
    void aReprintKeepsItsSealReadable();
    void theReprintMarkLeavesEveryCodeClear_data();
    void theReprintMarkLeavesEveryCodeClear();
};

// The vehicle is weighed empty at 12500 one hour before the fixed clock, and the fake line then
// reports 32500 five times. After F1 and F2, the first ticket must show the plate and 32500 −
// 12500 = 20000 kg with no reprint mark.
void StationTicketTest::completedWeighingPrintsTicketAndF9MarksReprints()
{
    TestFolder t;
    // The printer list function returns no printers, so tickets go to the output folder as PDF
    // files.
    QuickTicketPrinter printer(t.dm(), [] { return QuickTicketPrinter::Printers{}; });
    AppContext ctx{t.dm(),        t.prompter,    t.clock,
                   t.shell,       t.sound,       printer,
                   t.spreadsheet, t.ctx().login, t.ctx().makeSerialLine};
    ctx.makeCaptureCard = t.ctx().makeCaptureCard;
    const QDateTime now(QDate(2026, 12, 11), QTime(8, 30, 15));
    t.clock.current = now;
    Sql::exec(
        t.dm().weightdatabase(),
        u"INSERT INTO weight (车号, 品名, 皮重, 皮重时间, 皮重操作人) VALUES ('苏A12345', '黄沙', 12500, ?, '张三')"_s,
        {Dialect::dateTimeText(now.addSecs(-3600))});

    WeighStation station(ctx);
    station.show();
    QApplication::setActiveWindow(&station);
    QVERIFY(QTest::qWaitForWindowActive(&station));
    QLineEdit* plate = nullptr;
    for (QLineEdit* edit : station.findChildren<QLineEdit*>())
        if (edit->property("field").toString() == u"车号"_s)
            plate = edit;
    QVERIFY(plate);
    plate->setFocus();
    // The plate arrives as an input method commit, the way an input method delivers composed text.
    QInputMethodEvent commit;
    commit.setCommitString(u"苏A12345"_s);
    QApplication::sendEvent(plate, &commit);
    for (int i = 0; i < 5; ++i)
        FakeSerialLine::latest()->push(stxFrame(32500));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);

    const QDir output(t.path(QuickTicketPrinter::OutputFolder));
    // Sorted by time and reversed, the oldest ticket comes first and last() is the newest.
    const auto tickets = [&] { return output.entryList(QDir::Files, QDir::Time | QDir::Reversed); };
    QCOMPARE(tickets().size(), 1);
    const QString first = pdfText(output.filePath(tickets()[0]));
    QVERIFY2(first.contains(u"苏A12345"_s) && first.contains(u"20000 千克"_s), qPrintable(first));
    QVERIFY(!first.contains(u"补打"_s));
    // Status pane 4 must report record 1's ticket as printed and end with the PDF's name.
    const QString pane = station.findChild<QLabel*>(u"StatusPane4"_s)->text();
    QVERIFY2(pane.startsWith(u"1号磅单已打印："_s) && pane.endsWith(u".pdf"_s), qPrintable(pane));

    // Each F9 adds one more PDF whose mark carries the count, and the record's 补打次数 column must
    // follow it.
    for (int count = 1; count <= 2; ++count) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
        QCOMPARE(tickets().size(), count + 1);
        const QString reprint = pdfText(output.filePath(tickets().last()));
        QVERIFY2(reprint.contains(u"补打（第%1次）"_s.arg(count)), qPrintable(reprint));
        QCOMPARE(t.dm().QueryScalar(u"SELECT 补打次数 FROM weight WHERE 编号 = 1"_s), QString::number(count));
    }
    // A yes is queued before close in case closing asks a question.
    t.prompter.answers.enqueue(true);
    station.close();
}

/**
 * F9 at the station on the amount ticket: the price printed with its digits beside the amount worked out
 * from it, and the reprint's seal read by a scanner at 200 and 300 dpi.
 */
void StationTicketTest::aReprintKeepsItsSealReadable()
{
    // The seal checks need both tools, so the whole case is skipped without them.
    if (!haveScanner())
        QSKIP("zbarimg or pdftoppm is not installed");
    TestFolder t;
    QuickTicketPrinter printer(t.dm(), [] { return QuickTicketPrinter::Printers{}; });
    AppContext ctx{t.dm(),        t.prompter,    t.clock,
                   t.shell,       t.sound,       printer,
                   t.spreadsheet, t.ctx().login, t.ctx().makeSerialLine};
    ctx.makeCaptureCard = t.ctx().makeCaptureCard;
    // The default ticket is pointed at the H金额磅单 template, which must print the price and the
    // amount.
    IniFile(t.dm().iniPath())
        .write(Option::DefaultTicket(t.folder()), Tickets::templatePath(t.folder(), u"H金额磅单"_s));
    storeCompletedRecord(t);
    WeighStation station(ctx);
    station.show();
    QApplication::setActiveWindow(&station);
    QVERIFY(QTest::qWaitForWindowActive(&station));
    auto* grid = station.findChild<QTableView*>(u"DBGrid1"_s);
    // Clicking row 0 of DBGrid1 selects the stored record for F9.
    const QModelIndex newest = grid->model()->index(0, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(newest).center());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);

    const QDir output(t.path(QuickTicketPrinter::OutputFolder));
    const QStringList tickets = output.entryList(QDir::Files);
    QCOMPARE(tickets.size(), 1);
    const QString pdf = output.filePath(tickets.first());
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(u"补打（第1次）"_s) && text.contains(u"0.123 元/千克"_s) &&
                 text.contains(u"2720.76"_s),
             qPrintable(text));
    // At both resolutions the reader must find exactly one code, and it must start with WJ1|.
    for (int dpi : {200, 300}) {
        const QStringList codes = scannedCodes(pdf, dpi);
        QVERIFY2(codes.size() == 1 && codes.first().startsWith(u"WJ1|"_s), qPrintable(QString::number(dpi)));
    }
    t.prompter.answers.enqueue(true);
    station.close();
}

void StationTicketTest::theReprintMarkLeavesEveryCodeClear_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : Tickets::catalogueNames())
        QTest::newRow(qPrintable(name)) << name;
}

/** On every shipped ticket with a barcode or a QR code, the reprint mark stands clear of each code. */
void StationTicketTest::theReprintMarkLeavesEveryCodeClear()
{
    QFETCH(QString, name);
    // The folder is static, so all rows share one database, and the comma expression stores the
    // record only on the first row.
    static TestFolder t;
    static const bool stored = (storeCompletedRecord(t), true);
    Q_UNUSED(stored);
    const Tickets::Prepared ticket =
        Tickets::prepare(t.dm(), u"1"_s, Tickets::templatePath(t.folder(), name), 1);
    QVERIFY2(ticket.report, qPrintable(ticket.problem));
    int codes = 0;
    for (const PreparedPage& page : ticket.report->pages) {
        // The object named Stamp is the reprint mark; its rectangle in mm must be valid and lie
        // within the page.
        QRectF mark;
        for (const PreparedObject& placed : page.objects)
            if (placed.object.name == u"Stamp"_s)
                mark = placed.mm;
        QVERIFY(mark.isValid());
        QVERIFY(QRectF(QPointF(0, 0), page.sizeMm).contains(mark));
        // Every barcode and QR code is counted and must not overlap the mark.
        for (const PreparedObject& placed : page.objects)
            if (placed.object.kind == ObjectKind::Barcode || placed.object.kind == ObjectKind::QrCode) {
                ++codes;
                QVERIFY2(!placed.mm.intersects(mark), qPrintable(placed.object.name));
            }
    }
    // A ticket without codes, or a machine without the tools, ends after the geometry checks.
    if (codes == 0 || !haveScanner())
        return;
    const QString pdf = t.path(name + u".pdf"_s);
    QVERIFY(!ReportRenderer::writePdf(*ticket.report, pdf));
    // The 300 dpi scan must decode as many codes as were counted on the pages.
    QCOMPARE(scannedCodes(pdf, 300).size(), codes);
}

QTEST_MAIN(StationTicketTest)
#include "tst_stationticket.moc"
