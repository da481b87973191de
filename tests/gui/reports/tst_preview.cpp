/*
 * Builds a prepared report from the shipped weight.fr3 over generated rows and drives
 * ReportPreviewWindow's toolbar actions by object name, with a FakePrompter answering the file and
 * message prompts. Covers paging, find and zoom, printing through a replaceable print function and
 * the printed signal, and exporting to PDF, PNG, JPEG, RTF, HTML, text and CSV. Also saves and
 * reopens prepared pages as .wpr files. Checks the CUPS media options for a ticket's paper and the
 * site paper offered for printing. The PDF page count is read with the external pdfinfo program.
 */
#include "Fakes.h"
#include "core/reports/Fr3File.h"
#include "core/reports/Report.h"
#include "core/reports/ReportRenderer.h"
#include "core/reports/Tickets.h"
#include "gui/reports/ReportPreview.h"
#include "gui/reports/ReportPrinting.h"

#include <QAction>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPrinterInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlField>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

/** The shipped record report over `count` records. */
PreparedReport recordReport(int count)
{
    Report report;
    const QString shipped = QStringLiteral(WEIGHT_SOURCE_DIR "/resources/磅单/weight.fr3");
    // Every test relies on this template, so failing to load it ends the whole run.
    if (!report.load(shipped))
        qFatal("%s", qPrintable(report.problem()));
    QList<QSqlRecord> rows;
    // Rows are numbered from 1, with plates 苏A10001 upward, so with 80 rows 苏A10080 is on the last
    // record.
    for (int i = 1; i <= count; ++i) {
        QSqlRecord r;
        for (const auto& [name, value] :
             QList<QPair<QString, QVariant>>{{u"编号"_s, i},
                                             {u"车号"_s, u"苏A%1"_s.arg(10000 + i)},
                                             {u"品名"_s, u"黄沙"_s},
                                             {u"发货方"_s, u"江阴港务公司"_s},
                                             {u"收货方"_s, u"无锡建材公司"_s},
                                             {u"毛重"_s, 32500.0},
                                             {u"皮重"_s, 12500.0},
                                             {u"净重"_s, 20000.0},
                                             {u"毛重时间"_s, u"2026-12-11 08:30:15"_s},
                                             {u"皮重时间"_s, u"2026-12-11 07:55:10"_s},
                                             {u"毛重操作人"_s, u"李四"_s}}) {
            // The field's type comes from the value, so weights stay numeric.
            QSqlField field(name, value.metaType());
            field.setValue(value);
            r.append(field);
        }
        rows.append(r);
    }
    report.setRows(rows);
    // The tare total is 12500 per record, so 80 records give 1000000.
    report.setVariables(Report::recordReportVariables(u"**集团公司"_s, u"季度月报表"_s,
                                                      u"皮重：%1千克"_s.arg(12500 * count), u"毛重：…"_s,
                                                      u"净重：…"_s, u"车数：%1次"_s.arg(count)));
    return report.prepare();
}

void trigger(QWidget& w, const QString& action)
{
    QAction* a = w.findChild<QAction*>(action);
    // A missing action is recorded as a failure and the helper returns without triggering
    // anything.
    QVERIFY2(a, qPrintable(action));
    a->trigger();
}

} // namespace

/** The preview window as an operator uses it. */
class PreviewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void navigatesFindsPrintsAndExports();
    void savesOpensAndExportsToOtherPrograms();
    void asksThePrinterForTheTicketsPaper_data();
    void asksThePrinterForTheTicketsPaper();
    void offersTheSitesPaper();
};

void PreviewTest::navigatesFindsPrintsAndExports()
{
    const PreparedReport report = recordReport(80);
    QVERIFY2(report.warnings.isEmpty(), qPrintable(report.warnings.join(u'\n')));
    const int pages = int(report.pages.size());
    // 80 records must fill at least three pages for the navigation steps to mean anything.
    QVERIFY(pages >= 3);
    FakePrompter prompter;
    ReportPreviewWindow w(report, prompter);
    w.show();
    QVERIFY(!w.findChild<QLabel*>(u"WarningL"_s)->isVisible());
    QLabel* page = w.findChild<QLabel*>(u"PageE"_s);
    QCOMPARE(page->text(), u"1 / %1"_s.arg(pages));
    trigger(w, u"NextB"_s);
    QCOMPARE(page->text(), u"2 / %1"_s.arg(pages));
    trigger(w, u"LastB"_s);
    QCOMPARE(page->text(), u"%1 / %1"_s.arg(pages));
    // NextB on the last page stays there; page() counts from zero, hence pages - 1.
    trigger(w, u"NextB"_s);
    QCOMPARE(w.pane().page(), pages - 1);

    // Find goes to the page holding the text; an absent text is told.
    QLineEdit* find = w.findChild<QLineEdit*>(u"FindE"_s);
    find->setText(u"苏A10002"_s);
    trigger(w, u"FindB"_s);
    // 苏A10002 is the second record and lies on the first page; 苏A10080 lies on the last.
    QCOMPARE(w.pane().page(), 0);
    find->setText(u"苏A10080"_s);
    trigger(w, u"FindB"_s);
    QCOMPARE(w.pane().page(), pages - 1);
    find->setText(u"没有的车号"_s);
    trigger(w, u"FindB"_s);
    QCOMPARE(prompter.textsOf(u"information"_s), QStringList{u"没有找到“没有的车号”"_s});

    w.findChild<QComboBox*>(u"ZoomCB"_s)->setCurrentText(u"200%"_s);
    // The zoom text 200% becomes the factor 2.0.
    QCOMPARE(w.pane().zoom(), 2.0);
    w.findChild<QComboBox*>(u"ZoomCB"_s)->setCurrentText(u"100%"_s);

    // Print: the hook fires once per print that went out, not for a failed one.
    QTemporaryDir dir;
    QSignalSpy printed(&w, &ReportPreviewWindow::printed);
    w.setPrintFunction(
        [&](const PreparedReport& r) { return ReportRenderer::writePdf(r, dir.filePath(u"p.pdf"_s)); });
    trigger(w, u"PrintB"_s);
    QCOMPARE(printed.size(), 1);
    w.setPrintFunction([](const PreparedReport&) { return std::optional<QString>(u"打印机没有纸"_s); });
    trigger(w, u"PrintB"_s);
    // A failed print does not emit printed; its message goes to an error prompt.
    QCOMPARE(printed.size(), 1);
    QCOMPARE(prompter.textsOf(u"error"_s), QStringList{u"打印机没有纸"_s});

    // The name is given without an extension; the export adds .pdf.
    prompter.texts.enqueue(dir.filePath(u"报表"_s));
    trigger(w, u"PdfB"_s);
    QProcess pdfinfo;
    pdfinfo.start(u"pdfinfo"_s, {dir.filePath(u"报表.pdf"_s)});
    pdfinfo.waitForFinished(30000);
    // The PDF must have as many pages as the preview, as reported by pdfinfo.
    QVERIFY(QString::fromUtf8(pdfinfo.readAllStandardOutput()).contains(u"Pages:           %1"_s.arg(pages)));
    prompter.texts.enqueue(dir.filePath(u"报表.png"_s));
    trigger(w, u"PngB"_s);
    QVERIFY(!QImage(dir.filePath(u"报表.png"_s)).isNull());
    // The PNG export writes a file under the given name and a numbered file for the last page.
    QVERIFY(!QImage(dir.filePath(u"报表_%1.png"_s.arg(pages))).isNull());
    prompter.texts.enqueue(dir.filePath(u"第一页.jpg"_s));
    trigger(w, u"PngB"_s);
    // A .jpg name chooses JPEG output even through the PNG action.
    QCOMPARE(QImageReader(dir.filePath(u"第一页.jpg"_s)).format(), QByteArray("jpeg"));

    // A template's problems show above the pages.
    PreparedReport broken = report;
    // A copy that differs only in its warnings shows the first warning in the label.
    broken.warnings = {u"模板引用的字段“磅号”不存在"_s};
    ReportPreviewWindow warned(broken, prompter);
    QCOMPARE(warned.findChild<QLabel*>(u"WarningL"_s)->text(), broken.warnings[0]);

    if (const QByteArray shot = qgetenv("WEIGHT_SCREENSHOTS"); !shot.isEmpty()) {
        w.resize(1100, 800);
        w.pane().setPage(0);
        w.grab().save(QString::fromLocal8Bit(shot) + u"/preview.png"_s);
    }
}

void PreviewTest::savesOpensAndExportsToOtherPrograms()
{
    const PreparedReport report = recordReport(80);
    FakePrompter prompter;
    ReportPreviewWindow w(report, prompter);
    QTemporaryDir dir;
    prompter.texts.enqueue(dir.filePath(u"十二月"_s));
    trigger(w, u"SaveB"_s);
    // The save adds the .wpr extension and writes a non-empty file.
    QVERIFY(QFileInfo(dir.filePath(u"十二月.wpr"_s)).size() > 0);

    // Another preview shows the saved pages in place of its own; a broken file leaves them shown.
    PreparedReport other;
    // This report has no pages, only a warning, which the label shows.
    other.warnings = {u"模板 weight.fr3 不存在"_s};
    ReportPreviewWindow later(other, prompter);
    later.show();
    QVERIFY(later.findChild<QLabel*>(u"WarningL"_s)->isVisible());
    prompter.texts.enqueue(dir.filePath(u"十二月.wpr"_s));
    trigger(later, u"OpenB"_s);
    // After opening, the page count matches the saved report and the warning is hidden.
    QCOMPARE(later.pane().pageCount(), int(report.pages.size()));
    QVERIFY(!later.findChild<QLabel*>(u"WarningL"_s)->isVisible());
    // The same pages hold the last plate as in the report that was saved.
    QCOMPARE(later.pane().report().pagesContaining(u"苏A10080"_s), report.pagesContaining(u"苏A10080"_s));
    QFile broken(dir.filePath(u"坏.wpr"_s));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // A well-formed file whose page width is the text "A4" is refused.
    broken.write("{\"format\":\"weight-prepared-report\",\"version\":1,\"pages\":[{\"width\":\"A4\"}]}");
    broken.close();
    prompter.texts.enqueue(broken.fileName());
    trigger(later, u"OpenB"_s);
    // The error names the file and the offending key, and the pages already shown are kept.
    QCOMPARE(prompter.textsOf(u"error"_s).last(),
             u"无法打开预览文件"_s + broken.fileName() + u"：内容已损坏（width）"_s);
    QCOMPARE(later.pane().pageCount(), int(report.pages.size()));

    // Each export asks for a name and adds its extension.
    for (const auto& [action, extension] : {std::pair{u"RtfB"_s, u"rtf"_s}, std::pair{u"HtmlB"_s, u"html"_s},
                                            std::pair{u"TxtB"_s, u"txt"_s}, std::pair{u"CsvB"_s, u"csv"_s}}) {
        prompter.texts.enqueue(dir.filePath(u"报表"_s));
        trigger(w, action);
        QFile file(dir.filePath(u"报表."_s + extension));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // RTF writes non-ASCII characters as escapes, so only the ASCII part of the plate is
        // looked for there.
        QVERIFY(
            file.readAll().contains(extension == u"rtf"_s ? QByteArray("A10080") : u"苏A10080"_s.toUtf8()));
    }
    prompter.texts.enqueue(u"/dev/full"_s);
    trigger(w, u"CsvB"_s); // a device keeps its name
    // Writing to /dev/full gives a disk-full error that quotes the device name.
    QCOMPARE(prompter.textsOf(u"error"_s).last(), u"无法写入文件/dev/full：磁盘已满"_s);
}

void PreviewTest::asksThePrinterForTheTicketsPaper_data()
{
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<QStringList>("options");
    // The page size in millimetres becomes a CUPS media option, keeping a fraction such as 93.1.
    QTest::newRow("custom ticket") << QSizeF(240, 95) << QStringList{u"media"_s, u"Custom.240x95mm"_s};
    QTest::newRow("fraction of a millimetre")
        << QSizeF(241, 93.1) << QStringList{u"media"_s, u"Custom.241x93.1mm"_s};
}

void PreviewTest::asksThePrinterForTheTicketsPaper()
{
    QFETCH(QSizeF, page);
    QFETCH(QStringList, options);
    PreparedReport report;
    report.pages.append(PreparedPage{page, {}});
    // No printer here names a paper of that size: the job carries the size itself.
    QCOMPARE(ReportPrinting::cupsOptions(report, QPrinterInfo()), options);
    // A report without pages gives no options.
    QVERIFY(ReportPrinting::cupsOptions({}, QPrinterInfo()).isEmpty());
    // An unknown printer name and an empty name both count as unreachable.
    QVERIFY(!ReportPrinting::reachable(u"没有这台打印机"_s));
    QVERIFY(!ReportPrinting::reachable(QString()));
}

void PreviewTest::offersTheSitesPaper()
{
    PreparedReport report;
    report.pages.append(PreparedPage{{210, 140}, {}});
    FakePrompter prompter;
    ReportPreviewWindow preview(report, prompter);
    // The site's custom paper is offered second, after the report's own page size.
    preview.setSitePaper(u"zdy"_s, {240, 95});
    const QList<QPageSize> papers = preview.papers();
    QVERIFY(papers.size() >= 2);
    QCOMPARE(papers[0].size(QPageSize::Millimeter), QSizeF(210, 140));
    // Its entry names the paper and its size in millimetres.
    QCOMPARE(papers[1].name(), u"zdy 240×95 mm"_s);
    // Choosing it with the flag set gives the printer that paper in landscape orientation.
    preview.choosePaper(1, true);
    QCOMPARE(preview.printer().pageLayout().pageSize().size(QPageSize::Millimeter), QSizeF(240, 95));
    QCOMPARE(preview.printer().pageLayout().orientation(), QPageLayout::Landscape);
}

QTEST_MAIN(PreviewTest)
#include "tst_preview.moc"
