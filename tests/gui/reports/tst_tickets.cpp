/*
 * Checks ticket printing end to end against a TestFolder holding one completed record.
 * QuickTicketPrinter must write PDFs when no printer is installed, mark reprints with their count,
 * follow the default ticket and its paper, refuse what cannot be printed and choose a printer.
 * Every shipped template must print the record. PDF text is read with pdftotext, and every case is
 * skipped when pdftotext is missing. The command-line cases start the WEIGHT_EXE program with
 * --folder and check its exit code, standard error and output file, including unusual template
 * files and writes that fail.
 */
#include "TestFolder.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/reports/Fr3File.h"
#include "core/reports/ReportRenderer.h"
#include "core/reports/Tickets.h"
#include "gui/platform/QtSound.h"
#include "gui/reports/QuickTicketPrinter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

/** A completed weighing, first weighed empty; returns its record number. */
QString storeCompletedRecord(TestFolder& t)
{
    // The row's numbers agree: 32500 − 12500 − 30 deducted = 19970 net, and 19.97 t × 35.5 =
    // 708.935, stored as 708.94.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO weight (车号, 品名, 发货方, 收货方, 承运方, 单价, 金额, 毛重, 皮重, 净重, "
              u"扣杂方式, 扣重数, "
              "皮重时间, 毛重时间, 皮重操作人, 毛重操作人, 备注) VALUES ('苏A12345', '黄沙', '江阴港务公司', "
              "'无锡建材公司', '顺达物流', 35.5, 708.94, 32500, 12500, 19970, '净重折扣[-30][皮->毛]', 30, "
              "'2026-12-11 07:55:10', '2026-12-11 08:30:15', '张三', '李四', '雨天含水')"_s);
    // The record's number comes back as text through max(编号).
    return t.dm().QueryScalar(u"SELECT max(编号) FROM weight"_s);
}

// An empty printer list makes QuickTicketPrinter write a PDF instead.
QuickTicketPrinter::Printers noPrinter()
{
    return {};
}

// -layout keeps each line's columns in place on the page. An empty string comes back on a timeout
// or a non-zero exit.
QString pdfText(const QString& pdf)
{
    QProcess process;
    process.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Lists only the files in the output folder, so each print shows as one entry.
QStringList outputFiles(TestFolder& t)
{
    return QDir(t.path(QuickTicketPrinter::OutputFolder)).entryList(QDir::Files);
}

} // namespace

class TicketsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void printsDefaultTicketToPdfWithoutPrinter_data();
    void printsDefaultTicketToPdfWithoutPrinter();
    void reprintIsMarkedWithItsCount();
    void followsTheDefaultTicket();
    void nothingPrintableIsRefused_data();
    void nothingPrintableIsRefused();
    void choosesThePrinter_data();
    void choosesThePrinter();
    void everyShippedTemplatePrintsTheRecord_data();
    void everyShippedTemplatePrintsTheRecord();
    void newFolderHoldsTheShippedFiles();
    void commandLineWritesTicket_data();
    void commandLineWritesTicket();
    void commandLineSurvivesHostileTemplates_data();
    void commandLineSurvivesHostileTemplates();
    void commandLineKeepsTheOldPdfOnAFullDisk_data();
    void commandLineKeepsTheOldPdfOnAFullDisk();
};

void TicketsTest::initTestCase()
{
    // Every PDF check reads text through pdftotext, so without it all cases are skipped.
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
}

void TicketsTest::printsDefaultTicketToPdfWithoutPrinter_data()
{
    QTest::addColumn<bool>("kilograms");
    QTest::addColumn<QString>("site"); // [Application] 单位名称; empty: the caption heads the ticket
    QTest::newRow("kg, caption") << true << QString();
    QTest::newRow("t, site's name") << false << u"东方港务磅房"_s;
}

void TicketsTest::printsDefaultTicketToPdfWithoutPrinter()
{
    QFETCH(bool, kilograms);
    QFETCH(QString, site);
    TestFolder t;
    IniFile ini(t.dm().iniPath());
    ini.write(Option::UnitKilograms, kilograms);
    ini.write(Option::ApplicationCaption, u"江阴港务称重站"_s);
    ini.write(Option::SiteName, site);
    // The heading is the site name when one is set and otherwise the caption.
    const QString title = site.isEmpty() ? u"江阴港务称重站"_s : site;
    const QString number = storeCompletedRecord(t);
    QuickTicketPrinter printer(t.dm(), &noPrinter);

    const TicketResult result = printer.PrintTicket(number);
    QVERIFY2(result.printed, qPrintable(result.problem));
    const QFileInfo pdf(result.destination);
    QCOMPARE(pdf.absolutePath(), QFileInfo(t.path(u"磅单输出"_s)).absoluteFilePath());
    // The file name is the record number followed by 8 and then 6 digits.
    QVERIFY2(QRegularExpression(u"^%1_\\d{8}_\\d{6}\\.pdf$"_s.arg(number)).match(pdf.fileName()).hasMatch(),
             qPrintable(pdf.fileName()));

    const QString text = pdfText(pdf.absoluteFilePath());
    const QString unit = kilograms ? u"千克"_s : u"吨"_s;
    for (const QString& expected :
         {title, u"编号：%1"_s.arg(number), u"苏A12345"_s, u"黄沙"_s, u"江阴港务公司"_s, u"无锡建材公司"_s,
          u"顺达物流"_s, u"32500 "_s + unit, u"12500 "_s + unit, u"19970 "_s + unit, u"净重折扣 -30"_s,
          u"2026-12-11 08:30:15"_s, u"2026-12-11 07:55:10"_s, u"李四"_s, u"存"_s})
        QVERIFY2(text.contains(expected), qPrintable(expected + u" missing from:\n"_s + text));
    // The deduction prints as 净重折扣 -30, while the bracketed [皮->毛] part stays off the ticket; the
    // caption must appear exactly when no site name is set.
    QVERIFY(!text.contains(u"[皮->毛]"_s));
    QCOMPARE(text.contains(u"江阴港务称重站"_s), site.isEmpty());
    QVERIFY(!text.contains(u"补打"_s));

    // A second print of the same record in the same second gets a file of its own.
    const TicketResult again = printer.PrintTicket(number);
    QVERIFY(again.printed);
    QVERIFY(again.destination != result.destination);
    QCOMPARE(outputFiles(t).size(), 2);
}

void TicketsTest::reprintIsMarkedWithItsCount()
{
    TestFolder t;
    const QString number = storeCompletedRecord(t);
    QuickTicketPrinter printer(t.dm(), &noPrinter);
    // The station counts a reprint after it went out; the ticket shows the count it will have.
    const TicketResult first = printer.ReprintTicket(number);
    QVERIFY2(first.printed, qPrintable(first.problem));
    QVERIFY2(pdfText(first.destination).contains(u"补打（第1次）"_s), qPrintable(pdfText(first.destination)));
    Sql::exec(t.dm().weightdatabase(), u"UPDATE weight SET 补打次数 = 1"_s);
    const TicketResult second = printer.ReprintTicket(number);
    QVERIFY(pdfText(second.destination).contains(u"补打（第2次）"_s));
}

void TicketsTest::followsTheDefaultTicket()
{
    TestFolder t;
    const QString number = storeCompletedRecord(t);
    // With nothing set in the ini, the default ticket is H标准磅单.fr3 in the 磅单 folder.
    QCOMPARE(Tickets::defaultTicketPath(t.dm()), t.folder() + u"/磅单/H标准磅单.fr3"_s);
    IniFile(t.dm().iniPath())
        .write(Option::DefaultTicket(t.folder()), Tickets::templatePath(t.folder(), u"POS58"_s));
    QuickTicketPrinter printer(t.dm(), &noPrinter);
    const TicketResult result = printer.PrintTicket(number);
    QVERIFY(result.printed);
    // The 58 mm roll: paper narrower than any form.
    QProcess info;
    info.start(u"pdfinfo"_s, {result.destination});
    info.waitForFinished(30000);
    const QString pageSize = QString::fromUtf8(info.readAllStandardOutput());
    // 164 pt is about 57.9 mm (164 × 25.4 / 72).
    QVERIFY2(pageSize.contains(u"Page size:       164 x 454 pts"_s), qPrintable(pageSize));
    // The roll's page gets no paper name.
    QCOMPARE(Tickets::prepare(t.dm(), number, Tickets::defaultTicketPath(t.dm())).report->paperName,
             QString());

    // The H family is laid out on the custom paper of [zdypage], which the printer knows by its name.
    ReportPage custom;
    custom.paperWidth = 240;
    custom.paperHeight = 95;
    // A 240×95 page is named zdy. After PaperName is written to the ini and the sides are swapped
    // to 95×240, the ini's name comes back instead.
    QCOMPARE(Tickets::customPaperName(t.dm(), custom), u"zdy"_s);
    IniFile(t.dm().iniPath()).write(Option::PaperName, u"三联单"_s);
    std::swap(custom.paperWidth, custom.paperHeight);
    QCOMPARE(Tickets::customPaperName(t.dm(), custom), u"三联单"_s);
}

void TicketsTest::nothingPrintableIsRefused_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("ticket"); // the default ticket's content; empty: no file
    QTest::addColumn<QString>("problem");
    // "keep" leaves the shipped template as it is, an empty array deletes it, and any other bytes
    // replace it; the last row writes the start of a PNG file.
    const QByteArray good = "keep";
    QTest::newRow("no such record") << u"9999"_s << good << u"没有找到编号为9999的称重记录"_s;
    // The text goes into the message unchanged and finds no record.
    QTest::newRow("not a number") << u"1 or 1=1"_s << good << u"没有找到编号为1 or 1=1的称重记录"_s;
    QTest::newRow("none chosen") << QString() << good << u"没有选择要打印的称重记录"_s;
    QTest::newRow("template missing") << u"1"_s << QByteArray() << u"不存在"_s;
    QTest::newRow("not a template") << u"1"_s << QByteArray("\x89PNG\r\n") << u"不是有效的报表模板"_s;
}

void TicketsTest::nothingPrintableIsRefused()
{
    QFETCH(QString, number);
    QFETCH(QByteArray, ticket);
    QFETCH(QString, problem);
    TestFolder t;
    storeCompletedRecord(t);
    const QString file = t.path(u"磅单/H标准磅单.fr3"_s);
    if (ticket.isEmpty()) {
        QVERIFY(QFile::remove(file));
    } else if (ticket != "keep") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ticket);
    }
    QuickTicketPrinter printer(t.dm(), &noPrinter);
    const TicketResult result = printer.PrintTicket(number);
    QVERIFY(!result.printed);
    QVERIFY2(result.problem.contains(problem), qPrintable(result.problem));
    // A template problem must name the template's path, and no file may be left in the output
    // folder.
    if (ticket != "keep")
        QVERIFY(result.problem.contains(file));
    QVERIFY(outputFiles(t).isEmpty());
}

void TicketsTest::choosesThePrinter_data()
{
    QTest::addColumn<QStringList>("wanted"); // the template's printer, then [Print] Printer
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("systemDefault");
    QTest::addColumn<QString>("used"); // empty: a PDF file

    // choosePrinter takes the template's printer if it is installed, then the ini's, then the
    // system default. It gives an empty name, meaning a PDF, when none of these exists.
    const QStringList both{u"HP LaserJet"_s, u"磅房针式打印机"_s};
    QTest::newRow("template's printer") << QStringList{u"磅房针式打印机"_s, u"HP LaserJet"_s} << both
                                        << u"HP LaserJet"_s << u"磅房针式打印机"_s;
    QTest::newRow("template's missing: Option.ini's")
        << QStringList{u"旧打印机"_s, u"磅房针式打印机"_s} << both << u"HP LaserJet"_s << u"磅房针式打印机"_s;
    QTest::newRow("no names: default")
        << QStringList{QString(), QString()} << both << u"HP LaserJet"_s << u"HP LaserJet"_s;
    QTest::newRow("named ones missing, no default")
        << QStringList{u"旧打印机"_s} << both << QString() << QString();
    QTest::newRow("no printer at all")
        << QStringList{u"磅房针式打印机"_s} << QStringList{} << QString() << QString();
}

void TicketsTest::choosesThePrinter()
{
    QFETCH(QStringList, wanted);
    QFETCH(QStringList, installed);
    QFETCH(QString, systemDefault);
    QFETCH(QString, used);
    QCOMPARE(QuickTicketPrinter::choosePrinter(wanted, {installed, systemDefault}), used);
}

void TicketsTest::everyShippedTemplatePrintsTheRecord_data()
{
    QTest::addColumn<QString>("name");
    // RecordReport joins the catalogue so it is checked as well.
    const QStringList names = Tickets::catalogueNames() << Tickets::RecordReport;
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void TicketsTest::everyShippedTemplatePrintsTheRecord()
{
    QFETCH(QString, name);
    // One static folder serves all rows, and the record is stored once by the static's first
    // initialization.
    static TestFolder t;
    static const QString number = storeCompletedRecord(t);
    const QString file = Tickets::resolveTemplate(t.dm(), name);
    const Tickets::Prepared ticket = Tickets::prepare(t.dm(), number, file);
    QVERIFY2(ticket.report, qPrintable(ticket.problem));
    QStringList warnings = ticket.report->warnings;
    if (name == Tickets::RecordReport) // its titles and totals come from the query window
        warnings.removeIf([](const QString& w) { return w.startsWith(u"模板引用的变量"_s); });
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    QCOMPARE(ticket.report->pages.size(), 1);

    const QString pdf = t.path(name + u".pdf"_s);
    QVERIFY(!ReportRenderer::writePdf(*ticket.report, pdf));
    const QString text = pdfText(pdf);
    // The second fill prints only what the second weighing adds to a form printed at the first.
    QVERIFY2(text.contains(u"19970"_s) && (name == u"二次填充套打"_s || text.contains(u"苏A12345"_s)),
             qPrintable(text));
    // 柒佰零捌元玖角肆分 is the stored amount 708.94 written out in Chinese capital numerals.
    if (name.contains(u"金额"_s))
        QVERIFY2(text.contains(u"柒佰零捌元玖角肆分"_s), qPrintable(text));
    // Pre-printed forms carry the labels themselves.
    if (name.startsWith(u'T') || name == u"二次填充套打"_s)
        QVERIFY2(!text.contains(u"车号"_s) && !text.contains(u"毛重"_s), qPrintable(text));
    else if (name != Tickets::RecordReport)
        QVERIFY2(text.contains(u"Hemlo"_s), qPrintable(text));
}

void TicketsTest::newFolderHoldsTheShippedFiles()
{
    TestFolder t;
    const QStringList names = Tickets::catalogueNames() << Tickets::RecordReport;
    for (const QString& name : names) {
        // Every template must read with nothing unsupported and its file must be writable.
        const Fr3File::Loaded loaded = Fr3File::read(Tickets::templatePath(t.folder(), name));
        QVERIFY2(loaded.report, qPrintable(loaded.problem));
        QVERIFY2(loaded.unsupported.isEmpty(), qPrintable(name));
        QVERIFY(QFileInfo(Tickets::templatePath(t.folder(), name)).isWritable());
    }
    QVERIFY(!QImage(t.path(u"Picture/logo.png"_s)).isNull());

    const QString bell = t.path(u"打铃音/1.wav"_s);
    QFile file(bell);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Bytes 8 to 11 of a RIFF file hold "WAVE".
    QVERIFY(file.readAll().mid(8, 4) == "WAVE");
    QtSound sound;
    // Playing 2.wav leaves no current file, while 1.wav is then reported by its absolute path.
    sound.play(t.path(u"打铃音/2.wav"_s));
    QCOMPARE(sound.currentFile(), QString());
    sound.play(bell);
    QCOMPARE(sound.currentFile(), QFileInfo(bell).absoluteFilePath());
}

void TicketsTest::commandLineWritesTicket_data()
{
    QTest::addColumn<QStringList>("arguments"); // after --folder DIR; OUT stands for the PDF file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // in the PDF on success, on standard error otherwise
    // OUT becomes the PDF's path and DIR the test folder. Exit code 1 marks a record or template
    // that cannot be used, and 2 a missing --pdf.
    const QStringList ticket{u"--ticket"_s, u"1"_s, u"--pdf"_s, u"OUT"_s};
    QTest::newRow("default ticket") << ticket << 0 << u"江阴港务公司"_s;
    QTest::newRow("catalogue name") << ticket + QStringList{u"--template"_s, u"H金额磅单"_s} << 0
                                    << u"柒佰零捌元玖角肆分"_s;
    QTest::newRow("template file") << ticket + QStringList{u"--template"_s, u"DIR/磅单/POS58.fr3"_s} << 0
                                   << u"司机签字"_s;
    QTest::newRow("unknown record") << QStringList{u"--ticket"_s, u"42"_s, u"--pdf"_s, u"OUT"_s} << 1
                                    << u"没有找到编号为42的称重记录"_s;
    QTest::newRow("missing template")
        << ticket + QStringList{u"--template"_s, u"DIR/没有.fr3"_s} << 1 << u"没有.fr3"_s;
    QTest::newRow("not a template") << ticket + QStringList{u"--template"_s, u"DIR/Option.ini"_s} << 1
                                    << u"不是有效的报表模板"_s;
    QTest::newRow("no --pdf") << QStringList{u"--ticket"_s, u"1"_s} << 2 << u"--pdf"_s;
}

void TicketsTest::commandLineWritesTicket()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    TestFolder t;
    storeCompletedRecord(t);
    const QString pdf = t.path(u"out.pdf"_s);
    QStringList args{u"--folder"_s, t.folder()};
    // Each argument is taken by value so replace can change it without touching the row's data.
    for (QString a : arguments)
        args << (a == u"OUT"_s ? pdf : a.replace(u"DIR"_s, t.folder()));
    QProcess weight;
    // WEIGHT_EXE is a macro holding the program's path.
    weight.start(QStringLiteral(WEIGHT_EXE), args);
    QVERIFY(weight.waitForFinished(60000));
    QCOMPARE(weight.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(weight.readAllStandardError());
    QVERIFY2(weight.exitCode() == exitCode, qPrintable(err));
    // On failure no PDF may be left at the output path.
    if (exitCode == 0) {
        QVERIFY2(pdfText(pdf).contains(expected), qPrintable(pdfText(pdf)));
    } else {
        QVERIFY2(err.contains(expected), qPrintable(err));
        QVERIFY(!QFileInfo::exists(pdf));
    }
}

QTEST_MAIN(TicketsTest)
void TicketsTest::commandLineSurvivesHostileTemplates_data()
{
    QTest::addColumn<QString>("kind"); // a template file holding a hostile memo, or what stands in for one
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // on standard error
    // The deep memo wraps a 1 in 20000 pairs of brackets. The program must stop at 64 levels, say
    // so and still exit 0 with a PDF. /dev/zero and a named pipe are refused with exit 1 as files
    // that are not regular.
    QTest::newRow("20,000 nested brackets") << u"deep"_s << 0 << u"嵌套超过64层"_s;
    QTest::newRow("/dev/zero") << u"/dev/zero"_s << 1 << u"不是普通文件"_s;
    QTest::newRow("named pipe") << u"fifo"_s << 1 << u"不是普通文件"_s;
}

void TicketsTest::commandLineSurvivesHostileTemplates()
{
    QFETCH(QString, kind);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    TestFolder t;
    const QString number = storeCompletedRecord(t);
    QString hostile = kind;
    // The second memo prints the plate, which the PDF must still hold after the deep memo fails.
    if (kind == u"deep"_s) {
        hostile = t.path(u"磅单/deep.fr3"_s);
        QFile file(hostile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            R"(<?xml version="1.0" encoding="utf-8"?><TfrxReport><TfrxReportPage Name="Page1" PaperWidth="100" PaperHeight="50"><TfrxMasterData Name="MasterData1" Height="100" DataSet="frxDBDataset1">)"
            R"(<TfrxMemoView Name="Bad" Left="0" Top="0" Width="300" Height="20" Text="[)" +
            QByteArray(20000, '(') + "1" + QByteArray(20000, ')') +
            R"(]"/><TfrxMemoView Name="Ok" Left="0" Top="40" Width="300" Height="20" Text="[frxDBDataset1.&#34;车号&#34;]"/></TfrxMasterData></TfrxReportPage></TfrxReport>)");
    } else if (kind == u"fifo"_s) {
        hostile = t.path(u"磅单/fifo.fr3"_s);
        // mkfifo with mode 0600 must succeed, leaving a pipe where the template file would be.
        QCOMPARE(mkfifo(QFile::encodeName(hostile).constData(), 0600), 0);
    }
    const QString pdf = t.path(u"out.pdf"_s);
    QProcess weight;
    weight.start(QStringLiteral(WEIGHT_EXE), {u"--folder"_s, t.folder(), u"--ticket"_s, number, u"--pdf"_s,
                                              pdf, u"--template"_s, hostile});
    QVERIFY(weight.waitForFinished(60000));
    QCOMPARE(weight.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(weight.readAllStandardError());
    QVERIFY2(weight.exitCode() == exitCode && err.contains(expected), qPrintable(err));
    if (exitCode == 0)
        QVERIFY2(pdfText(pdf).contains(u"苏A12345"_s), qPrintable(pdfText(pdf)));
}

void TicketsTest::commandLineKeepsTheOldPdfOnAFullDisk_data()
{
    QTest::addColumn<QString>("target"); // OUT: a file beside an older ticket
    QTest::addColumn<QString>("cause");
    // /dev/full fails every write with its disk-full error.
    QTest::newRow("/dev/full") << u"/dev/full"_s << u"磁盘已满"_s;
    // The file size limit makes writes fail as a full disk does, on any file system.
    QTest::newRow("file that cannot grow") << u"OUT"_s << QString::fromLocal8Bit(strerror(EFBIG));
}

void TicketsTest::commandLineKeepsTheOldPdfOnAFullDisk()
{
    QFETCH(QString, target);
    QFETCH(QString, cause);
    TestFolder t;
    const QString number = storeCompletedRecord(t);
    QTemporaryDir out;
    // OUT is a file in its own temporary folder, preset with older bytes.
    const QString pdf = target == u"OUT"_s ? out.filePath(u"磅单.pdf"_s) : target;
    const QByteArray old = "%PDF-1.4 yesterday's ticket";
    if (target == u"OUT"_s) {
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    // The shell sets the limit and then execs the program in its own place: "$0" is WEIGHT_EXE and
    // "$@" the arguments after it. ulimit -f caps the size of any file the program writes.
    QProcess weight;
    // Ignored, the signal of an exceeded limit leaves the write to fail with EFBIG.
    weight.start(u"/bin/sh"_s,
                 {u"-c"_s, u"trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\""_s, QStringLiteral(WEIGHT_EXE),
                  u"--folder"_s, t.folder(), u"--ticket"_s, number, u"--pdf"_s, pdf});
    QVERIFY(weight.waitForFinished(60000));
    QCOMPARE(weight.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(weight.readAllStandardError());
    // The run must exit with 1 and name both the path and the cause on standard error.
    QVERIFY2(weight.exitCode() == 1 && err.contains(pdf) && err.contains(cause), qPrintable(err));
    // The older PDF must keep its bytes and be the only file in its folder, hidden files included,
    // so a failed write leaves no partial or extra file beside it.
    if (target == u"OUT"_s) {
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"磅单.pdf"_s});
    }
}

#include "tst_tickets.moc"
