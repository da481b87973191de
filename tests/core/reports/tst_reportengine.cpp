/*
 * Exercises the report engine from template to output. Fr3File parses and serializes the original
 * engine's XML templates; Report loads a template with QSqlRecord rows and prepares pages;
 * Expressions expands the bracketed fields in memo texts; ReportDesign edits a layout;
 * ReportRenderer writes PDFs. templateWith() builds small templates around one master-data band,
 * and weighing() supplies the single record the expression tests compute from. Tests check that
 * hostile or oversized templates are bounded with warnings while the rest prints, that saving
 * keeps untouched content and local code pages byte for byte, and that failed writes leave the old
 * file in place.
 */
#include "core/reports/Expressions.h"
#include "core/reports/Fr3File.h"
#include "core/reports/Report.h"
#include "core/reports/ReportDesign.h"
#include "core/reports/ReportRenderer.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlField>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Wraps band content in the smallest template these tests use: a data page, one report page (100 ×
// 50 by default) and one master-data band bound to frxDBDataset1. reportAttributes goes into the
// TfrxReport tag after Version, and pageAttributes replaces the paper size, so tests can change
// either by text.
QByteArray templateWith(const QByteArray& bandContent, const QByteArray& reportAttributes = {},
                        const QByteArray& pageAttributes = R"(PaperWidth="100" PaperHeight="50")")
{
    return R"(<?xml version="1.0" encoding="utf-8"?><TfrxReport Version="4.9" )" + reportAttributes +
           R"(><TfrxDataPage Name="Data"/><TfrxReportPage Name="Page1" )" + pageAttributes +
           R"(><TfrxMasterData Name="MasterData1" Height="100" Left="0" Top="0" Width="300" DataSet="frxDBDataset1" DataSetName="frxDBDataset1">)" +
           bandContent + "</TfrxMasterData></TfrxReportPage></TfrxReport>";
}

// Each field's type comes from its value's metatype, so numbers stay numbers for arithmetic and
// formats, and texts stay strings.
QSqlRecord record(const QList<QPair<QString, QVariant>>& values)
{
    QSqlRecord r;
    for (const auto& [name, value] : values) {
        QSqlField field(name, value.metaType());
        field.setValue(value);
        r.append(field);
    }
    return r;
}

// One weighing record for the expression tests; for example, 毛重 32500 minus 皮重 12500, divided by
// 1000, gives 20.
QList<QSqlRecord> weighing()
{
    return {record({{u"编号"_s, 7},
                    {u"车号"_s, u"苏A12345"_s},
                    {u"毛重"_s, 32500.0},
                    {u"皮重"_s, 12500.0},
                    {u"净重"_s, 19970.5},
                    {u"金额"_s, 1234.5},
                    {u"毛重时间"_s, u"2026-12-11 08:30:15"_s},
                    {u"扣杂方式"_s, u"净重折扣[-30][皮->毛]"_s},
                    {u"备注"_s, u"含\"引号\"与'单引号' mixed 文字"_s}})};
}

// The byte count written must equal the input's size, so a short write fails the test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Returns an empty array when the file cannot be opened.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/**
 * While it lives, files of this process cannot grow past `bytes`: a write beyond fails as on a full
 * disk (EFBIG), without the signal that would end the process.
 */
class FileSizeLimit final
{
public:
    // The old limit is read first so the destructor can restore it. SIGXFSZ is ignored before the
    // limit is lowered, so no write in between can raise the signal under its default action,
    // which ends the process. Only the soft limit changes, and the hard limit is kept, so the soft
    // limit can be raised back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the old handler, the reverse of the constructor's order.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    Q_DISABLE_COPY_MOVE(FileSizeLimit)

private:
    // The limits and the SIGXFSZ handler in force before construction, both put back by the
    // destructor.
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

QString pdfText(const QString& pdf)
{
    QProcess process;
    // -layout keeps the page's column placement, so cells on one PDF line stay on one output line.
    // A missing pdftotext gives an empty string.
    process.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Each private slot is a test; a slot ending in _data supplies the rows for the slot of the same
// name.
class ReportEngineTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEachObjectKind_data();
    void readsEachObjectKind();
    void refusesWhatIsNoTemplate_data();
    void refusesWhatIsNoTemplate();
    void namesUnsupportedContentOnce();
    void writesWhatItReads();
    void evaluatesExpressions_data();
    void evaluatesExpressions();
    void writesChineseAmounts_data();
    void writesChineseAmounts();
    void recordReportPagesWithTotals();
    void missingTemplateGivesEmptyReport();
    void printsSiteFileOfOriginalEngine();
    void hostileTemplatePrintsTheRest_data();
    void hostileTemplatePrintsTheRest();
    void readsOnlyRegularFilesOfBoundedSize_data();
    void readsOnlyRegularFilesOfBoundedSize();
    void boundsThePagesOfAReport();
    void pdfReplacesAFileOnlyWhenComplete();
    void savesOnlyWhatReadsBack();
    void readsTemplatesInALocalCodePage_data();
    void readsTemplatesInALocalCodePage();
    void warnsOfBrokenTexts_data();
    void warnsOfBrokenTexts();
    void printsADotMatrixPage();
    void keepsWhatItDoesNotSupport();
    void movesAKeptObjectOnly();
    void readsEachAttributeInItsOwnCodePage_data();
    void readsEachAttributeInItsOwnCodePage();
    void savesOnlyWhatWasChanged_data();
    void savesOnlyWhatWasChanged();
    void readsWrappedPictures_data();
    void readsWrappedPictures();
    void printsInLookAlikeFonts_data();
    void printsInLookAlikeFonts();
    void numbersTheLinesOfARepeatedBand();
};

void ReportEngineTest::readsEachObjectKind_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("left");
    QTest::addColumn<QString>("text");

    // Left 37.7953 is 10 mm in the file's units, which are 96 dpi pixels (96 / 25.4 ≈ 3.7795 per
    // mm), and must come through unchanged as a double. The &#34; entities become the quotes of
    // the field reference.
    QTest::newRow("memo Text")
        << QByteArray(
               R"(<TfrxMemoView Name="M" Left="37.7953" Top="1" Width="100" Height="20" Font.Height="-16" Font.Style="1" Frame.Typ="15" HAlign="haCenter" Text="[frxDBDataset1.&#34;车号&#34;]"/>)")
        << int(ObjectKind::Memo) << 37.7953 << u"[frxDBDataset1.\"车号\"]"_s;
    // A decimal comma reads as 18.89765, and the &#13;&#10; entities give CRLF in the text.
    QTest::newRow("memo Memo.UTF8W, comma decimals")
        << QByteArray(
               R"(<TfrxMemoView Name="M" Left="18,89765" Top="0" Width="10" Height="10" Memo.UTF8W="毛重&#13;&#10;净重"/>)")
        << int(ObjectKind::Memo) << 18.89765 << u"毛重\r\n净重"_s;
    // Older files: the UTF-8 bytes of 车号, one character each.
    QTest::newRow("memo Memo.UTF8")
        << QByteArray(
               R"(<TfrxMemoView Name="M" Left="0" Top="0" Width="10" Height="10" Memo.UTF8="&#232;&#189;&#166;&#229;&#143;&#183;"/>)")
        << int(ObjectKind::Memo) << 0.0 << u"车号"_s;
    // Lines, shapes and pictures carry no text, so an empty QString is expected.
    QTest::newRow("line")
        << QByteArray(R"(<TfrxLineView Name="L" Left="5" Top="0" Width="200" Height="0" Frame.Width="2"/>)")
        << int(ObjectKind::Line) << 5.0 << QString();
    QTest::newRow("shape")
        << QByteArray(
               R"(<TfrxShapeView Name="S" Left="6" Top="0" Width="20" Height="20" Shape="skEllipse"/>)")
        << int(ObjectKind::Shape) << 6.0 << QString();
    QTest::newRow("picture")
        << QByteArray(
               R"(<TfrxPictureView Name="P" Left="7" Top="0" Width="20" Height="20" FileLink="Picture\logo.png"/>)")
        << int(ObjectKind::Picture) << 7.0 << QString();
    // The barcode's text comes from its Text attribute; writesWhatItReads checks that the
    // Expression attribute is read into a member of its own.
    QTest::newRow("barcode")
        << QByteArray(
               R"(<TfrxBarCodeView Name="B" Left="8" Top="0" Width="120" Height="40" BarType="bcCode128" Expression="&#60;frxDBDataset1.&#34;编号&#34;&#62;" Text="12345678"/>)")
        << int(ObjectKind::Barcode) << 8.0 << u"12345678"_s;
    QTest::newRow("qr code")
        << QByteArray(
               R"(<TfrxBarcode2DView Name="Q" Left="9" Top="0" Width="60" Height="60" BarType="bcCodeQR" Text="苏A12345"/>)")
        << int(ObjectKind::QrCode) << 9.0 << u"苏A12345"_s;
}

void ReportEngineTest::readsEachObjectKind()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, kind);
    QFETCH(double, left);
    QFETCH(QString, text);
    const Fr3File::Loaded loaded = Fr3File::parse(templateWith(xml), u"t.fr3"_s);
    QVERIFY2(loaded.report, qPrintable(loaded.problem));
    // None of these kinds may be listed as unsupported.
    QVERIFY2(loaded.unsupported.isEmpty(), qPrintable(loaded.unsupported.join(u',')));
    // value(0) yields an empty band when none was read, so a missing band fails the size
    // comparison instead of indexing out of range.
    const QList<ReportObject>& objects = loaded.report->page.bands.value(0).objects;
    QCOMPARE(objects.size(), 1);
    QCOMPARE(int(objects[0].kind), kind);
    QCOMPARE(objects[0].left, left);
    QCOMPARE(objects[0].text, text);
}

void ReportEngineTest::refusesWhatIsNoTemplate_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");
    // Bytes that are not XML and an empty file share the message for an invalid template;
    // well-formed XML without the report root gets a different one.
    QTest::newRow("not XML") << QByteArray("PK\x03\x04 a zip file") << u"不是有效的报表模板"_s;
    QTest::newRow("empty") << QByteArray() << u"不是有效的报表模板"_s;
    QTest::newRow("other XML") << QByteArray("<html><body/></html>") << u"不是报表模板"_s;
    // 200 bytes end inside the master-data start tag, before the memo, so the XML is never closed.
    QTest::newRow("cut short") << templateWith("<TfrxMemoView Name=\"M\"").left(200)
                               << u"不是有效的报表模板"_s;
}

void ReportEngineTest::refusesWhatIsNoTemplate()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    const Fr3File::Loaded loaded = Fr3File::parse(content, u"坏磅单.fr3"_s);
    QVERIFY(!loaded.report);
    // The message must name the file as it was passed to parse.
    QVERIFY2(loaded.problem.contains(problem) && loaded.problem.contains(u"坏磅单.fr3"_s),
             qPrintable(loaded.problem));
}

void ReportEngineTest::namesUnsupportedContentOnce()
{
    // The script reaches the report tag through templateWith's second argument; the chart view
    // sits beside a printable memo in the band.
    const QByteArray xml = templateWith(
        R"(<TfrxMemoView Name="M" Left="0" Top="0" Width="50" Height="20" Text="[frxDBDataset1.&#34;车号&#34;]"/><TfrxChartView Name="Chart1" Left="0" Top="0" Width="5" Height="5"/>)",
        R"(ScriptText.Text="begin&#13;&#10;  ShowMessage('x');&#13;&#10;end.")");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"t.fr3"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(xml);
    file.close();

    Report report;
    QVERIFY(report.load(path));
    // load lists the script first, then the chart by class and name, each once.
    QCOMPARE(report.unsupported(), (QStringList{u"脚本"_s, u"TfrxChartView Chart1"_s}));
    report.setRows(weighing());
    const PreparedReport prepared = report.prepare();
    // Preparing warns only of the chart, not of the script.
    QCOMPARE(prepared.warnings.size(), 1);
    QVERIFY(prepared.warnings[0].contains(u"TfrxChartView Chart1"_s));
    // The rest still prints.
    QCOMPARE(prepared.pages.value(0).objects.value(0).object.text, u"苏A12345"_s);
}

void ReportEngineTest::writesWhatItReads()
{
    // Each attribute has a value other than its default, so a serializer that dropped or rewrote
    // one would change what the second parse reads.
    const QByteArray xml = templateWith(
        R"(<TfrxMemoView Name="M" Left="10,5" Top="2" Width="100" Height="20" Font.Name="黑体" Font.Height="-20" Font.Style="3" Font.Color="255" Frame.Typ="9" Frame.Width="2" Color="16777215" HAlign="haRight" VAlign="vaCenter" WordWrap="False" DisplayFormat.FormatStr="%2.2f" DisplayFormat.Kind="fkNumeric" Tag="5" Text="[frxDBDataset1.&#34;净重&#34;]"/>)"
        R"(<TfrxBarcode2DView Name="Q" Left="9" Top="0" Width="60" Height="60" BarType="bcCodeQR" Expression="&#60;frxDBDataset1.&#34;车号&#34;&#62;"/>)",
        R"(PrintOptions.Printer="票据打印机")",
        R"(PaperWidth="241" PaperHeight="93,1" PaperSize="256" Orientation="poLandscape" LeftMargin="5")");
    const Fr3File::Loaded first = Fr3File::parse(xml, u"a.fr3"_s);
    QVERIFY(first.report);
    // The template is parsed, written with serialize and parsed again, so every check below is on
    // the second reading.
    const Fr3File::Loaded second = Fr3File::parse(Fr3File::serialize(*first.report), u"b.fr3"_s);
    QVERIFY2(second.report, qPrintable(second.problem));
    const ReportTemplate& a = *first.report;
    const ReportTemplate& b = *second.report;
    QCOMPARE(b.printerName, u"票据打印机"_s);
    // Decimal commas in PaperHeight and Left read as 93.1 and 10.5.
    QCOMPARE(b.page.paperHeight, 93.1);
    QCOMPARE(b.page.landscape, true);
    QCOMPARE(b.page.leftMargin, 5.0);
    const ReportObject& m = b.page.bands[0].objects[0];
    const ReportObject& original = a.page.bands[0].objects[0];
    QCOMPARE(m.left, 10.5);
    QCOMPARE(m.font.name, u"黑体"_s);
    // Font.Height -20 gives a pixel height of 20; the sign is dropped.
    QCOMPARE(m.font.pixelHeight, 20.0);
    // Font.Style 3 sets both bold and italic.
    QVERIFY(m.font.bold && m.font.italic);
    // Font.Color 255 reads as pure red, because the colour's low byte is red.
    QCOMPARE(m.font.color, QColor(255, 0, 0));
    // Frame.Typ 9 reads as the left and bottom sides.
    QCOMPARE(m.frameSides, FrameSide::Left | FrameSide::Bottom);
    QCOMPARE(m.hAlign, HAlign::Right);
    QCOMPARE(m.vAlign, VAlign::Center);
    QCOMPARE(m.wordWrap, false);
    QCOMPARE(m.displayFormat.format, u"%2.2f"_s);
    QCOMPARE(m.text, original.text);
    // extra must come through the round trip equal to the first reading's.
    QCOMPARE(m.extra, original.extra);
    // The &#60; and &#62; entities of the Expression attribute read as angle brackets around the
    // field reference.
    QCOMPARE(b.page.bands[0].objects[1].expression, u"<frxDBDataset1.\"车号\">"_s);
}

void ReportEngineTest::evaluatesExpressions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("field") << u"车号：[frxDBDataset1.\"车号\"]"_s << QString() << u"车号：苏A12345"_s;
    // Angle brackets around a reference inside square brackets give the same field value, 编号 7.
    QTest::newRow("field in angle brackets") << u"[<frxDBDataset1.\"编号\">]"_s << QString() << u"7"_s;
    // %2.2f gives two decimals, so 19970.5 becomes 19970.50, followed by the literal text outside
    // the brackets.
    QTest::newRow("fixed decimals") << u"[frxDBDataset1.\"净重\"] kg"_s << u"%2.2f"_s << u"19970.50 kg"_s;
    // %2.1n adds thousands separators and one decimal: 19,970.5.
    QTest::newRow("thousands") << u"[frxDBDataset1.\"净重\"]"_s << u"%2.1n"_s << u"19,970.5"_s;
    // (32500 − 12500) / 1000 = 20, printed without decimals because the result is whole.
    QTest::newRow("arithmetic") << u"[(frxDBDataset1.\"毛重\" - frxDBDataset1.\"皮重\") / 1000]"_s
                                << QString() << u"20"_s;
    // 19970.5 / 1000 = 19.9705, which '0.000' rounds to three places as 19.971.
    QTest::newRow("FormatFloat") << u"[FormatFloat('0.000', frxDBDataset1.\"净重\" / 1000)] t"_s << QString()
                                 << u"19.971 t"_s;
    // Eight zeros pad 7 to 00000007.
    QTest::newRow("zero padded") << u"[FormatFloat('00000000', frxDBDataset1.\"编号\")]"_s << QString()
                                 << u"00000007"_s;
    // yyyy, mm, dd, hh and nn take the year, month, day, hour and minute from the stored time
    // text; its seconds are not asked for.
    QTest::newRow("date format") << u"[FormatDateTime('yyyy年mm月dd日 hh:nn', frxDBDataset1.\"毛重时间\")]"_s
                                 << QString() << u"2026年12月11日 08:30"_s;
    // 1234.5 in capital figures; writesChineseAmounts covers the rules.
    QTest::newRow("capital amount") << u"[ChineseAmount(frxDBDataset1.\"金额\")]"_s << QString()
                                    << u"壹仟贰佰叁拾肆元伍角整"_s;
    // DeductionText turns 净重折扣[-30][皮->毛] into the name and the number, dropping the second
    // bracket.
    QTest::newRow("deduction for people")
        << u"[DeductionText(frxDBDataset1.\"扣杂方式\")]"_s << QString() << u"净重折扣 -30"_s;
    // Title1 and PZ come from the first and third arguments that evaluatesExpressions passes to
    // recordReportVariables.
    QTest::newRow("variables any case")
        << u"[Title1]/[PZ]"_s << QString() << u"**集团公司/皮重：45000.0千克"_s;
    // Date and Time come from the scope's fixed now, and Page# is 1 here.
    QTest::newRow("Date and page") << u"[Date] [Time] 第[Page#]页"_s << QString()
                                   << u"2026-12-11 09:00:05 第1页"_s;
    // Quotes inside a field's value pass through unchanged; only the template's own quoting is
    // parsed.
    QTest::newRow("quotes and mixed text as stored")
        << u"[frxDBDataset1.\"备注\"]"_s << QString() << u"含\"引号\"与'单引号' mixed 文字"_s;
    // + joins a field's text and a quoted literal.
    QTest::newRow("text concatenation")
        << u"[frxDBDataset1.\"车号\" + '号车']"_s << QString() << u"苏A12345号车"_s;
    // An unknown column prints nothing between the literal angle brackets and adds the one warning
    // checked in the test.
    QTest::newRow("unknown column prints empty") << u"<[frxDBDataset1.\"没有\"]>"_s << QString() << u"<>"_s;
    // An unparsable bracket prints empty and keeps the text around it; its warning starts with the
    // memo name.
    QTest::newRow("broken expression prints empty") << u"a[SUM(]b"_s << QString() << u"ab"_s;
    QTest::newRow("unknown function") << u"a[Foo(1)]b"_s << QString() << u"ab"_s;
    // After #, n selects a number format that applies to this bracket alone.
    QTest::newRow("inline number format")
        << u"[frxDBDataset1.\"净重\" #n%2.2f] kg"_s << QString() << u"19970.50 kg"_s;
    // %2,2n writes a decimal comma with dots between thousands: 19.970,50.
    QTest::newRow("inline format with decimal comma")
        << u"[frxDBDataset1.\"净重\" #n%2,2n]"_s << QString() << u"19.970,50"_s;
    // #d takes the rest, dd/mm/yyyy, as a date format for the scope's current time.
    QTest::newRow("inline date format") << u"[Date #ddd/mm/yyyy]"_s << QString() << u"11/12/2026"_s;
    // The inline %2.1f applies only to the first bracket, giving 7.0; the second falls back to the
    // memo's %2.3f, giving 7.000.
    QTest::newRow("inline format over the memo's")
        << u"[frxDBDataset1.\"编号\" #n%2.1f]/[frxDBDataset1.\"编号\"]"_s << u"%2.3f"_s << u"7.0/7.000"_s;
    // #b takes a false text and a true text separated by a comma; 7 counts as true, so the second
    // is printed.
    QTest::newRow("inline boolean format") << u"[frxDBDataset1.\"编号\" #b否,是]"_s << QString() << u"是"_s;
    // A # inside a quoted literal is text, not the start of a format.
    QTest::newRow("a hash inside a text is no format")
        << u"[frxDBDataset1.\"车号\" + ' #n']"_s << QString() << u"苏A12345 #n"_s;
    // 10^20 is beyond the 64-bit integer range (about 1.8 × 10^19), yet every digit must print.
    QTest::newRow("whole number beyond 64 bits")
        << u"[FormatFloat('%d', 100000000000000000000)]"_s << QString() << u"100000000000000000000"_s;
    // Comparisons and IIF, a reference before a '>' included.
    QTest::newRow("IIF over a comparison")
        << u"[IIF(<frxDBDataset1.\"净重\"> > 10000, '超重', '正常')]"_s << QString() << u"超重"_s;
    // 编号 7 >= 7 is true and the plate is not empty, so the and is true and 'a' is printed.
    QTest::newRow("IIF with and, or, not")
        << u"[IIF((<frxDBDataset1.\"编号\"> >= 7) and not (frxDBDataset1.\"车号\" = ''), 'a', 'b')]"_s
        << QString() << u"a"_s;
    // The plate equals the literal, so <> is false and the else branch, 2, is taken.
    QTest::newRow("texts compare as texts")
        << u"[IIF(frxDBDataset1.\"车号\" <> '苏A12345', 1, 2)]"_s << QString() << u"2"_s;
    // Foo is unknown: evaluated, it would empty the bracket as in the unknown-function row, so
    // 'ok' shows that only the taken branch runs.
    QTest::newRow("IIF evaluates only its branch") << u"[IIF(1 < 2, 'ok', Foo(1))]"_s << QString() << u"ok"_s;
}

void ReportEngineTest::evaluatesExpressions()
{
    QFETCH(QString, text);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    const QList<QSqlRecord> rows = weighing();
    QStringList warnings;
    ExpressionScope scope;
    // The scope points at the rows and the warning list owned by this function, so it must not
    // outlive them.
    scope.rows = &rows;
    scope.row = 0;
    scope.last = 1;
    // A fixed now makes Date and Time expand to known values.
    scope.now = QDateTime(QDate(2026, 12, 11), QTime(9, 0, 5));
    scope.warnings = &warnings;
    // Only the first and third arguments are read by these rows; the others stay empty.
    scope.variables =
        Report::recordReportVariables(u"**集团公司"_s, u"月报"_s, u"皮重：45000.0千克"_s, {}, {}, {});
    // An empty format column gives a plain text memo, any other a numeric format.
    const DisplayFormat display{format.isEmpty() ? FormatKind::Text : FormatKind::Numeric, format};
    QCOMPARE(Expressions::expand(text, display, scope, u"Memo1"_s), expected);
    // Only some rows check warnings; in the others, whatever the expansion adds goes unchecked.
    if (QTest::currentDataTag() == u"unknown column prints empty"_s)
        QCOMPARE(warnings, QStringList{u"模板引用的字段“没有”不存在"_s});
    // The tags that contain "broken" or "function" are the broken-expression and unknown-function
    // rows; "FormatFloat" has a capital F and does not match.
    if (QString(QTest::currentDataTag()).contains(u"broken"_s) ||
        QString(QTest::currentDataTag()).contains(u"function"_s)) {
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].startsWith(u"Memo1的表达式"_s), qPrintable(warnings[0]));
    }
}

void ReportEngineTest::warnsOfBrokenTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warning");
    // 编号 − 7 is 0, so the division prints 0 and the warning quotes the whole expression.
    QTest::newRow("division by zero")
        << u"[frxDBDataset1.\"净重\" / (frxDBDataset1.\"编号\" - 7)]"_s << u"0"_s
        << u"表达式“frxDBDataset1.\"净重\" / (frxDBDataset1.\"编号\" - 7)”中除数为零"_s;
    // A [ with no ] is printed as written, not expanded, with a warning that names the memo.
    QTest::newRow("unclosed bracket")
        << u"车号 [frxDBDataset1.\"车号\""_s << u"车号 [frxDBDataset1.\"车号\""_s
        << u"Memo1的文字中“[”没有对应的“]”"_s;
}

void ReportEngineTest::warnsOfBrokenTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, warning);
    const QList<QSqlRecord> rows = weighing();
    QStringList warnings;
    ExpressionScope scope;
    scope.rows = &rows;
    scope.row = 0;
    scope.last = 1;
    scope.warnings = &warnings;
    QCOMPARE(Expressions::expand(text, {}, scope, u"Memo1"_s), expected);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(warning), qPrintable(warnings[0]));
}

void ReportEngineTest::writesChineseAmounts_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0.0 << u"零元整"_s;
    // Below one 元 only the 分 digit is written, with no leading zero.
    QTest::newRow("0.05") << 0.05 << u"伍分"_s;
    // With no 分 the amount ends in 整.
    QTest::newRow("10.10") << 10.10 << u"壹拾元壹角整"_s;
    QTest::newRow("1234.50") << 1234.50 << u"壹仟贰佰叁拾肆元伍角整"_s;
    QTest::newRow("100000000") << 100000000.0 << u"壹亿元整"_s;
    // A run of zeros writes one 零: 1005.05 gives 壹仟零伍元, then 零伍分 for the zero 角.
    QTest::newRow("1005.05") << 1005.05 << u"壹仟零伍元零伍分"_s;
    // The 万 group is named, and the empty thousands digit after it becomes 零.
    QTest::newRow("100500") << 100500.0 << u"壹拾万零伍佰元整"_s;
    // The zero run between 亿 and the last digit still writes a single 零.
    QTest::newRow("100000001") << 100000001.0 << u"壹亿零壹元整"_s;
    // 710.009 rounds to 710.01, so the zero 角 shows as 零 before 壹分.
    QTest::newRow("710.009 rounds to the fen") << 710.009 << u"柒佰壹拾元零壹分"_s;
    // A negative amount starts with 负 and is otherwise written from its absolute value.
    QTest::newRow("negative") << -3.2 << u"负叁元贰角整"_s;
}

void ReportEngineTest::writesChineseAmounts()
{
    QFETCH(double, amount);
    QFETCH(QString, expected);
    QCOMPARE(Expressions::chineseAmount(amount), expected);
}

void ReportEngineTest::recordReportPagesWithTotals()
{
    // Title, a header on every page, a row per record, a footer with the page number, the totals.
    const QByteArray xml =
        R"(<?xml version="1.0" encoding="utf-8"?><TfrxReport><TfrxReportPage PaperWidth="210" PaperHeight="100" TopMargin="10" BottomMargin="10">
<TfrxReportTitle Name="T" Height="37.7953"><TfrxMemoView Name="Title" Left="0" Top="0" Width="500" Height="30" Text="[Title1]"/></TfrxReportTitle>
<TfrxPageHeader Name="H" Height="18.89765"><TfrxMemoView Name="Head" Left="0" Top="0" Width="300" Height="18" Text="车号 净重"/></TfrxPageHeader>
<TfrxMasterData Name="MasterData1" Height="18.89765" DataSet="frxDBDataset1"><TfrxMemoView Name="Row" Left="0" Top="0" Width="400" Height="18" Text="[Line#]:[frxDBDataset1.&#34;车号&#34;]"/></TfrxMasterData>
<TfrxPageFooter Name="F" Height="18.89765"><TfrxMemoView Name="Pg" Left="0" Top="0" Width="300" Height="18" Text="第[Page#]页/共[TotalPages#]页 本页[COUNT(MasterData1)]车"/></TfrxPageFooter>
<TfrxReportSummary Name="S" Height="18.89765"><TfrxMemoView Name="Sum" Left="0" Top="0" Width="600" Height="18" Text="[jz] 合计[SUM(&#60;frxDBDataset1.&#34;净重&#34;&#62;,MasterData1)]"/></TfrxReportSummary>
</TfrxReportPage></TfrxReport>)";
    // 25 rows with 净重 1 to 25, which sum to 325.
    QList<QSqlRecord> rows;
    for (int i = 1; i <= 25; ++i)
        rows.append(record({{u"车号"_s, u"车%1"_s.arg(i)}, {u"净重"_s, double(i)}}));
    const auto loaded = Fr3File::parse(xml, u"weight.fr3"_s);
    QVERIFY2(loaded.report, qPrintable(loaded.problem));
    Report report;
    report.setTemplate(*loaded.report);
    report.setRows(rows);
    // The fifth argument fills jz, which the summary memo prints before the sum.
    report.setVariables(
        Report::recordReportVariables(u"**集团公司"_s, u"季度月报表"_s, {}, {}, u"净重：325.0千克"_s, {}));
    const PreparedReport prepared = report.prepare();
    // Nothing in this template is unsupported, so preparing gives no warning.
    QVERIFY2(prepared.warnings.isEmpty(), qPrintable(prepared.warnings.join(u'\n')));
    // 80 mm of content: title 10 mm, header 5 mm and footer 5 mm leave 12 rows on the first page, 14 after.
    QCOMPARE(prepared.pages.size(), 2);
    QStringList texts;
    for (const PreparedPage& page : prepared.pages)
        for (const PreparedObject& o : page.objects)
            texts.append(o.object.text);
    QVERIFY(texts.contains(u"1:车1"_s));
    QVERIFY(texts.contains(u"25:车25"_s));
    // COUNT(MasterData1) counts the rows of its own page, and TotalPages# needs the final count on
    // the first page too.
    QVERIFY(texts.contains(u"第1页/共2页 本页12车"_s));
    QVERIFY(texts.contains(u"第2页/共2页 本页13车"_s));
    QVERIFY(texts.contains(u"净重：325.0千克 合计325"_s));
    // The page header repeats on both pages.
    QCOMPARE(texts.count(u"车号 净重"_s), 2);

    // Only the PDF part needs pdftotext; the checks above have already run.
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext is not installed");
    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"r.pdf"_s);
    QVERIFY(!ReportRenderer::writePdf(prepared, pdf));
    const QString text = pdfText(pdf);
    // Text from the title, the last row and the last footer must reach the PDF.
    QVERIFY2(text.contains(u"**集团公司"_s) && text.contains(u"25:车25"_s) && text.contains(u"第2页/共2页"_s),
             qPrintable(text));
}

void ReportEngineTest::missingTemplateGivesEmptyReport()
{
    Report report;
    // A missing file fails load with a problem that names the file; prepare still returns one
    // empty page rather than none.
    QVERIFY(!report.load(u"/nonexistent/磅单/H标准磅单.fr3"_s));
    QVERIFY(report.problem().contains(u"H标准磅单.fr3"_s));
    const PreparedReport prepared = report.prepare();
    QCOMPARE(prepared.pages.size(), 1);
    QVERIFY(prepared.pages[0].objects.isEmpty());
}

void ReportEngineTest::printsSiteFileOfOriginalEngine()
{
    // Saved under a locale with decimal commas, an older text attribute, a header on each page, a
    // footer after the rows, a system memo and one object this engine does not draw.
    Report report;
    // WEIGHT_TEST_DATA is a string macro for the test data directory.
    QVERIFY2(report.load(QStringLiteral(WEIGHT_TEST_DATA "/site-report.fr3")), qPrintable(report.problem()));
    QCOMPARE(report.unsupported(), QStringList{u"TfrxCheckBoxView CheckBox1"_s});
    QList<QSqlRecord> rows;
    for (int i = 1; i <= 20; ++i)
        rows.append(record({{u"车号"_s, u"苏E%1"_s.arg(i)}, {u"净重"_s, 1000.5 * i}}));
    report.setRows(rows);
    const PreparedReport prepared = report.prepare();
    // The checkbox is listed as unsupported, and preparing gives exactly one warning.
    QCOMPARE(prepared.warnings.size(), 1);
    QVERIFY(prepared.pages.size() >= 2);
    QStringList first;
    QStringList last;
    for (const PreparedObject& o : prepared.pages.first().objects)
        first.append(o.object.text);
    for (const PreparedObject& o : prepared.pages.last().objects)
        last.append(o.object.text);
    QVERIFY(first.contains(u"称重明细"_s));
    // The first row's 1000.5 appears as 1,000.50, with a thousands separator and two decimals.
    QVERIFY(first.contains(u"1,000.50"_s));
    QCOMPARE(last.count(u"车号"_s), 1); // the header again on the following page
    QVERIFY2(last.contains(u"合计：210105 共20车"_s), qPrintable(last.join(u'|')));
    // On the last page the footer's page number and page total both equal the page count.
    QVERIFY(last.contains(u"第 %1 页 / 共 %1 页"_s.arg(prepared.pages.size())));
}

void ReportEngineTest::hostileTemplatePrintsTheRest_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("warning");
    // Each row pairs a hostile memo named Bad with a memo named Ok, 40 units lower, that prints
    // the plate; the test checks that Ok still prints.
    const auto memo = [](const QByteArray& text, const QByteArray& attributes = {}) {
        return templateWith(
            R"(<TfrxMemoView Name="Bad" Left="0" Top="0" Width="300" Height="20" )" + attributes +
            R"( Text=")" + text + R"("/>)" +
            R"(<TfrxMemoView Name="Ok" Left="0" Top="40" Width="300" Height="20" Text="[frxDBDataset1.&#34;车号&#34;]"/>)");
    };
    // Parentheses, unary minus, angle brackets and square brackets below all share the warning for
    // nesting beyond 64 levels.
    const QByteArray deep = "嵌套超过64层";
    QTest::newRow("20,000 nested brackets, 40 KB")
        << memo("[" + QByteArray(20000, '(') + "1" + QByteArray(20000, ')') + "]") << QString::fromUtf8(deep);
    // 80000 unary minus signs nest as deeply as parentheses would.
    QTest::newRow("80,000 leading minus")
        << memo("[" + QByteArray(80000, '-') + "1]") << QString::fromUtf8(deep);
    // The &lt; and &gt; entities become angle brackets once parsed, 20000 levels of reference
    // nesting.
    QTest::newRow("20,000 nested <") << memo("[" + QByteArray("&lt;").repeated(20000) + "1" +
                                             QByteArray("&gt;").repeated(20000) + "]")
                                     << QString::fromUtf8(deep);
    QTest::newRow("20,000 nested [") << memo(QByteArray(20000, '[') + "1" + QByteArray(20000, ']'))
                                     << QString::fromUtf8(deep);
    // Nested SUMs would go over all rows once per level, rows to the power of the depth, so a SUM
    // inside another draws this warning.
    QTest::newRow("SUM in SUM: rows to the power of the nesting")
        << memo("[SUM(SUM(SUM(&lt;frxDBDataset1.&#34;净重&#34;&gt;)))]") << u"不能嵌套在统计函数中"_s;
    // %.999999999f asks for nearly a billion decimals; the warning says 20 are shown.
    QTest::newRow("a billion decimals")
        << memo("[frxDBDataset1.&#34;净重&#34;]",
                R"(DisplayFormat.FormatStr="%.999999999f" DisplayFormat.Kind="fkNumeric")")
        << u"小数位数超出范围，按20位显示"_s;
    // Huge, infinite and NaN values for font, frame and position; the warning checked is for Left,
    // taken as 100000.
    QTest::newRow("1e300 and NaN as lengths, font and frame")
        << memo(
               "x",
               R"(Font.Height="1e300" Font.Style="1e300" Font.Charset="nan" Frame.Typ="-1e300" Frame.Width="inf")")
               .replace(R"(Name="Bad" Left="0")", R"(Name="Bad" Left="1e300")")
        << u"Bad的Left“1e300”超出范围，按100000处理"_s;
    // Paper width 1e300, with PaperSize too, is taken as 2000.
    QTest::newRow("paper of 1e300 mm")
        << memo("x").replace(R"(PaperWidth="100")", R"(PaperWidth="1e300" PaperSize="1e300")")
        << u"页面的PaperWidth“1e300”超出范围，按2000处理"_s;
    // RowCount replaces the data set, so the band repeats by count alone, taken as 1000.
    QTest::newRow("RowCount of two billion")
        << memo("x").replace(R"(DataSet="frxDBDataset1" DataSetName="frxDBDataset1")",
                             R"(RowCount="2000000000")")
        << u"RowCount“2000000000”超出范围，按1000处理"_s;
    // A 1 followed by 300 zeros, beyond the range that the row name puts at 万亿.
    const QByteArray huge = "1" + QByteArray(300, '0');
    QTest::newRow("capital amount beyond 万亿")
        << memo("[ChineseAmount(" + huge + ")]") << u"超出大写金额的范围"_s;
}

void ReportEngineTest::hostileTemplatePrintsTheRest()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"hostile.fr3"_s);
    writeFile(path, xml);
    Report report;
    // load must succeed, since hostile content is warned about while preparing, not refused.
    QVERIFY2(report.load(path), qPrintable(report.problem()));
    report.setRows(weighing());
    const PreparedReport prepared = report.prepare();
    const QString warnings = prepared.warnings.join(u'\n');
    QVERIFY2(warnings.contains(warning), qPrintable(warnings));
    // Warnings name a long expression by its beginning, so their joined text stays under 1000
    // characters.
    QVERIFY2(warnings.size() < 1000, "a warning names a long expression by its beginning");
    QStringList texts;
    for (const PreparedPage& page : prepared.pages)
        for (const PreparedObject& o : page.objects)
            texts.append(o.object.text);
    QVERIFY(texts.contains(u"苏A12345"_s));
    // The page count must not exceed ReportLimits::RowCount.
    QVERIFY(prepared.pages.size() <= ReportLimits::RowCount);
    // Rendering the clamped sizes to PDF must also succeed.
    QVERIFY(!ReportRenderer::writePdf(prepared, dir.filePath(u"hostile.pdf"_s)));
}

void ReportEngineTest::readsOnlyRegularFilesOfBoundedSize_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("/dev/zero") << u"/dev/zero"_s << u"不是普通文件"_s;
    // A symbolic link to /dev/zero is refused like the device itself, so the check applies to the
    // file the link leads to.
    QTest::newRow("link to /dev/zero") << u"link"_s << u"不是普通文件"_s;
    // Reading a FIFO with no writer would block, so it must be refused as not a regular file.
    QTest::newRow("named pipe nobody writes to") << u"fifo"_s << u"不是普通文件"_s;
    // The message names the 32 MB limit.
    QTest::newRow("file beyond the size limit") << u"big"_s << u"太大（超过32 MB）"_s;
}

void ReportEngineTest::readsOnlyRegularFilesOfBoundedSize()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = kind.startsWith(u'/') ? kind : dir.filePath(kind + u".fr3"_s);
    // /dev/zero already exists, so the empty branch creates nothing.
    if (kind == u"/dev/zero"_s)
        ;
    else if (kind == u"link"_s)
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    else if (kind == u"fifo"_s)
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else {
        QFile big(path);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // A valid template start, then a resize past ReportLimits::FileBytes, so only the size can
        // cause the refusal.
        big.write(templateWith({}));
        QVERIFY(big.resize(ReportLimits::FileBytes + 1)); // sparse: no disk taken
    }
    Report report;
    QVERIFY(!report.load(path));
    QVERIFY2(report.problem().contains(problem) && report.problem().contains(path),
             qPrintable(report.problem()));
}

void ReportEngineTest::boundsThePagesOfAReport()
{
    // Each row on its own page: the data asks for more pages than a report may have.
    const Fr3File::Loaded loaded = Fr3File::parse(
        templateWith(R"(<TfrxMemoView Name="Row" Left="0" Top="0" Width="300" Height="20" Text="[Line#]"/>)")
            .replace(R"(Height="100")", R"(Height="200")"),
        u"pages.fr3"_s);
    QVERIFY(loaded.report);
    Report report;
    report.setTemplate(*loaded.report);
    // Band height 200 is about 52.9 mm (200 / 3.7795), more than the 50 mm paper, so each of the
    // Pages + 5 rows needs its own page, five pages more than allowed.
    report.setRows(QList<QSqlRecord>(ReportLimits::Pages + 5, record({{u"车号"_s, u"苏A12345"_s}})));
    const PreparedReport prepared = report.prepare();
    QCOMPARE(prepared.pages.size(), ReportLimits::Pages);
    // The last page's Line# equals Pages, so preparing stops after exactly that many rows instead
    // of skipping some.
    QCOMPARE(prepared.pages.last().objects.value(0).object.text, QString::number(ReportLimits::Pages));
    // One warning names all three limits and says how many pages were prepared.
    QCOMPARE(prepared.warnings,
             QStringList{u"报表内容过多（超过10000页、1000000个对象或其文字过长），只准备了前10000页"_s});
}

void ReportEngineTest::pdfReplacesAFileOnlyWhenComplete()
{
    Report report;
    report.setTemplate(
        *Fr3File::parse(
             templateWith(
                 R"(<TfrxMemoView Name="M" Left="0" Top="0" Width="300" Height="20" Text="[frxDBDataset1.&#34;车号&#34;]"/>)"),
             u"t.fr3"_s)
             .report);
    report.setRows(weighing());
    const PreparedReport prepared = report.prepare();

    // The device stands for a full disk it cannot replace.
    const std::optional<QString> onFullDevice = ReportRenderer::writePdf(prepared, u"/dev/full"_s);
    // Writing to /dev/full fails with a message that names the device and a full disk.
    QVERIFY(onFullDevice);
    QVERIFY2(onFullDevice->contains(u"/dev/full"_s) && onFullDevice->contains(u"磁盘已满"_s),
             qPrintable(*onFullDevice));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"磅单.pdf"_s);
    // The old content is a marker, not a valid PDF; only its bytes are compared later.
    const QByteArray old = "%PDF-1.4 the ticket printed yesterday";
    writeFile(pdf, old);
    {
        // A 1024-byte size limit lets the new PDF start but fails it with EFBIG before it is
        // complete.
        const FileSizeLimit full(1024);
        const std::optional<QString> problem = ReportRenderer::writePdf(prepared, pdf);
        QVERIFY(problem);
        QVERIFY2(problem->contains(pdf) && problem->contains(QString::fromLocal8Bit(strerror(EFBIG))),
                 qPrintable(*problem));
    }
    // After the failure the old file is unchanged.
    QCOMPARE(readFile(pdf), old);
    // Hidden files are listed too, so a temporary file left beside the target would show here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"磅单.pdf"_s});

    QVERIFY(!ReportRenderer::writePdf(prepared, pdf));
    // Without the limit the write replaces the file with a real PDF, larger than the marker, and
    // again leaves no other file.
    QVERIFY(readFile(pdf).startsWith("%PDF") && readFile(pdf).size() > old.size());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"磅单.pdf"_s});
}

void ReportEngineTest::savesOnlyWhatReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"H标准磅单.fr3"_s);
    const QByteArray original =
        templateWith(R"(<TfrxMemoView Name="M" Left="0" Top="0" Width="300" Height="20" Text="车号"/>)");
    writeFile(path, original);
    // read loads from disk, and its report is dereferenced because the file was written just
    // above.
    ReportTemplate layout = *Fr3File::read(path).report;

    // XML has no way to hold a control character: such a save is refused and the file kept.
    layout.page.bands[0].objects[0].text = u"车号\x01"_s;
    // The control character makes the write fail before the file is touched, and the message says
    // the template on disk is unchanged.
    const std::optional<QString> problem = Fr3File::write(layout, path);
    QVERIFY(problem);
    QVERIFY2(problem->contains(path) && problem->contains(u"原模板没有改动"_s), qPrintable(*problem));
    QCOMPARE(readFile(path), original);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"H标准磅单.fr3"_s});
    // Writing the same layout to /dev/null is refused too, so the refusal depends on the content,
    // not on where it goes.
    QVERIFY(Fr3File::write(layout, u"/dev/null"_s));

    layout.page.bands[0].objects[0].text = u"车牌号"_s;
    {
        // 256 bytes is less than this template, so the new copy fails with EFBIG, while the
        // existing file, written before the limit, is kept.
        const FileSizeLimit full(256);
        const std::optional<QString> onFullDisk = Fr3File::write(layout, path);
        QVERIFY(onFullDisk);
        QVERIFY2(onFullDisk->contains(QString::fromLocal8Bit(strerror(EFBIG))), qPrintable(*onFullDisk));
    }
    QCOMPARE(readFile(path), original);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"H标准磅单.fr3"_s});
    // With the limit gone the same layout saves, and the changed text reads back.
    QVERIFY(!Fr3File::write(layout, path));
    QCOMPARE(Fr3File::read(path).report->page.bands[0].objects[0].text, u"车牌号"_s);
}

void ReportEngineTest::readsTemplatesInALocalCodePage_data()
{
    QTest::addColumn<QByteArray>("memos");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("codePage");
    // 宋体 and 过磅单 in GBK; an English font with the Western character set beside them.
    QTest::newRow("GBK") << QByteArray(
                                "<TfrxMemoView Name=\"A\" Left=\"0\" Top=\"0\" Width=\"80\" Height=\"20\" "
                                "Font.Charset=\"134\" Font.Name=\"\xCB\xCE\xCC\xE5\" "
                                "Text=\"\xB9\xFD\xB0\xF5\xB5\xA5\"/>"
                                "<TfrxMemoView Name=\"B\" Left=\"0\" Top=\"30\" Width=\"80\" Height=\"20\" "
                                "Font.Charset=\"0\" Font.Name=\"Arial\" Text=\"No.\"/>")
                         << u"过磅单"_s << u"宋体"_s << u"GBK"_s;
    // Rechnung für Müller, in Windows-1252; the older Memo.Text attribute.
    QTest::newRow("cp1252") << QByteArray(
                                   "<TfrxMemoView Name=\"A\" Left=\"0\" Top=\"0\" Width=\"80\" Height=\"20\" "
                                   "Font.Charset=\"1\" Font.Name=\"Arial\" "
                                   "Memo.Text=\"Rechnung f\xFCr M\xFCller\"/>")
                            << u"Rechnung für Müller"_s << u"Arial"_s << u"windows-1252"_s;
    // With neither Font.Charset nor Font.Name, the text is still read as GBK and the font name is
    // expected to be 宋体.
    QTest::newRow("no character set")
        << QByteArray("<TfrxMemoView Name=\"A\" Left=\"0\" Top=\"0\" Width=\"80\" "
                      "Height=\"20\" Text=\"\xB9\xFD\xB0\xF5\xB5\xA5\"/>")
        << u"过磅单"_s << u"宋体"_s << u"GBK"_s;
}

void ReportEngineTest::readsTemplatesInALocalCodePage()
{
    QFETCH(QByteArray, memos);
    QFETCH(QString, text);
    QFETCH(QString, font);
    QFETCH(QString, codePage);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"old.fr3"_s);
    writeFile(path, templateWith(memos));
    Report report;
    QVERIFY2(report.load(path), qPrintable(report.problem()));
    const ReportObject& memo = report.layout().page.bands[0].objects[0];
    QCOMPARE(memo.text, text);
    QCOMPARE(memo.font.name, font);
    // limited holds one note naming the code page the text was converted from.
    QCOMPARE(report.limited().size(), 1);
    QVERIFY2(report.limited()[0].contains(u"已按%1编码转换"_s.arg(codePage)),
             qPrintable(report.limited()[0]));
    // It prints, and saved unchanged it stays as it was, in its code page.
    report.setRows(weighing());
    QCOMPARE(report.prepare().pages.value(0).objects.value(0).object.text, text);
    const QString saved = dir.filePath(u"saved.fr3"_s);
    QVERIFY(!Fr3File::write(report.layout(), saved));
    // Saved unchanged, the output is byte for byte the input, its local-code-page bytes included.
    QCOMPARE(readFile(saved), templateWith(memos));
    const Fr3File::Loaded again = Fr3File::read(saved);
    // Reading the saved file again gives the same note, since its bytes are still in that code
    // page.
    QCOMPARE(again.limited.size(), 1);
    QCOMPARE(again.report->page.bands[0].objects[0].text, text);
}

void ReportEngineTest::printsADotMatrixPage()
{
    // A dot-matrix page with a memo, a line and a printer command; the band repeats once by
    // RowCount, with no data set.
    const QByteArray xml =
        R"(<?xml version="1.0" encoding="utf-8"?><TfrxReport Version="4.9"><TfrxDMPPage Name="Page1" PaperWidth="241" PaperHeight="140" FontStyle="0">)"
        R"(<TfrxMasterData Name="MasterData1" Height="40" Top="0" Width="900" RowCount="1">)"
        R"(<TfrxDMPMemoView Name="DMPMemo1" Left="9,6" Top="0" Width="192" Height="17" Text="车号：[frxDBDataset1.&#34;车号&#34;]"/>)"
        R"(<TfrxDMPLineView Name="DMPLine1" Left="0" Top="20" Width="400" Height="0"/>)"
        R"(<TfrxDMPCommand Name="DMPCommand1" Left="0" Top="30" Width="10" Height="10" Command="#27#64"/>)"
        "</TfrxMasterData></TfrxDMPPage></TfrxReport>";
    const Fr3File::Loaded loaded = Fr3File::parse(xml, u"dmp.fr3"_s);
    QVERIFY(loaded.report);
    Report report;
    report.setTemplate(*loaded.report);
    report.setRows(weighing());
    const PreparedReport prepared = report.prepare();
    QCOMPARE(prepared.pages.size(), 1);
    // The page size comes from PaperWidth and PaperHeight in mm.
    QCOMPARE(prepared.pages[0].sizeMm, QSizeF(241, 140));
    // Only the memo and the line are printed; the command does not become a page object.
    QCOMPARE(prepared.pages[0].objects.size(), 2);
    QCOMPARE(prepared.pages[0].objects[0].object.text, u"车号：苏A12345"_s);
    // Saved, it stays a dot-matrix page with its own objects.
    const QByteArray saved = Fr3File::serialize(*loaded.report);
    // The command element must be written back exactly, Command value included.
    for (
        const char* kept :
        {"<TfrxDMPPage", "<TfrxDMPMemoView", "<TfrxDMPLineView",
         R"(<TfrxDMPCommand Name="DMPCommand1" Left="0" Top="30" Width="10" Height="10" Command="#27#64"/>)"})
        QVERIFY2(saved.contains(kept), kept);
}

namespace {

/** Every element of an XML text with its attributes, as "depth class Name=… Left=…", in document order. */
QStringList elementTree(const QByteArray& xml, bool withAttributes)
{
    QStringList tree;
    QXmlStreamReader reader(xml);
    // depth counts open elements: an end element lowers it before the next start, and a start
    // records the depth, then raises it.
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement())
            --depth;
        if (!reader.isStartElement())
            continue;
        // Each line begins with depth, element name and Name attribute, so trees without
        // attributes still compare both position and identity.
        QString line = u"%1 %2 %3"_s.arg(depth++).arg(reader.name().toString(),
                                                      reader.attributes().value(u"Name"_s).toString());
        QStringList attributes;
        for (const QXmlStreamAttribute& a : reader.attributes())
            attributes.append(a.name().toString() + u'=' + a.value().toString());
        // Attributes are sorted, so two serializations that order them differently compare equal.
        attributes.sort();
        if (withAttributes)
            line += u' ' + attributes.join(u' ');
        tree.append(line);
    }
    return tree;
}

/** An invoice of the original engine with much that this program does not lay out. */
const QByteArray Invoice =
    R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="2024.1" DotMatrixReport="False" ReportOptions.Name="Invoice" ScriptText.Text="begin&#13;&#10;end.">
  <Datasets>
    <item DataSet="frxDBDataset1" DataSetName="frxDBDataset1"/>
    <item DataSet="Lines" DataSetName="Lines"/>
  </Datasets>
  <Variables>
    <item Name=" Invoice"/>
    <item Name="Tax" Value="0.13"/>
  </Variables>
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000"/>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" Columns="2" ColumnWidth="95">
    <TfrxReportTitle Name="ReportTitle1" Height="60" Left="0" Top="18" Width="718" Stretched="True" Child="Child1">
      <TfrxMemoView Name="Title" Left="0" Top="0" Width="300" Height="30" Font.Name="Arial" Font.Height="-21,33333" AllowHTMLTags="True" Text="INVOICE">
        <Formats>
          <item/>
          <item FormatStr="%2.2n" Kind="fkNumeric"/>
        </Formats>
      </TfrxMemoView>
      <TfrxCheckBoxView Name="Paid" Left="400" Top="5" Width="20" Height="20" CheckStyle="csCross" Checked="True"/>
      <TfrxSubreport Name="Subreport1" Left="450" Top="0" Width="200" Height="40" Page="Page2"/>
    </TfrxReportTitle>
    <TfrxChild Name="Child1" Height="30" Left="0" Top="100" Width="718">
      <TfrxMemoView Name="ChildMemo" Left="0" Top="0" Width="300" Height="20" Text="Terms &#38; conditions"/>
    </TfrxChild>
    <TfrxColumnHeader Name="ColumnHeader1" Height="20" Left="0" Top="140" Width="718"/>
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="180" Width="718" DataSet="Lines" DataSetName="Lines" Filter="">
      <TfrxMemoView Name="Qty" Left="0" Top="0" Width="60" Height="20" Text="[Lines.&#34;Qty&#34; #n%2,2n]"/>
    </TfrxMasterData>
    <TfrxColumnFooter Name="ColumnFooter1" Height="20" Left="0" Top="220" Width="718"/>
    <TfrxOverlay Name="Overlay1" Height="200" Left="0" Top="260" Width="718">
      <TfrxPictureView Name="Stamp" Left="10" Top="10" Width="100" Height="100"/>
    </TfrxOverlay>
  </TfrxReportPage>
  <TfrxReportPage Name="Page2" PaperWidth="210" PaperHeight="297">
    <TfrxMasterData Name="MasterData2" Height="20" Left="0" Top="20" Width="718"/>
  </TfrxReportPage>
</TfrxReport>
)";

} // namespace

void ReportEngineTest::keepsWhatItDoesNotSupport()
{
    const Fr3File::Loaded loaded = Fr3File::parse(Invoice, u"invoice.fr3"_s);
    QVERIFY2(loaded.report, qPrintable(loaded.problem));
    // Each construct that is not laid out is listed by class and name, along with the later pages
    // and the memo's Formats list.
    for (const QString& named : {u"TfrxChild Child1"_s, u"TfrxOverlay Overlay1"_s,
                                 u"TfrxSubreport Subreport1"_s, u"TfrxColumnHeader ColumnHeader1"_s,
                                 u"TfrxCheckBoxView Paid"_s, u"第二页及以后的页面"_s, u"Formats"_s})
        QVERIFY2(loaded.unsupported.contains(named), qPrintable(named + loaded.unsupported.join(u',')));
    const QByteArray saved = Fr3File::serialize(*loaded.report);
    // Saved unchanged, it is the file as read.
    QCOMPARE(saved, Invoice);
    // Every element is still there, in its place; those not laid out here with every attribute.
    QCOMPARE(elementTree(saved, false), elementTree(Invoice, false));
    // The comparison above proved both lists the same length, so indexing after with before's
    // positions stays in range.
    const QStringList before = elementTree(Invoice, true);
    const QStringList after = elementTree(saved, true);
    for (qsizetype i = 0; i < before.size(); ++i) {
        // Only the classes this engine lays out are exempt; \d+ matches the depth at the start of
        // each line.
        static const QRegularExpression laidOut(
            u"^\\d+ (TfrxReport|TfrxReportPage|TfrxReportTitle|TfrxMasterData|TfrxMemoView) "_s);
        if (!laidOut.match(before[i]).hasMatch())
            QCOMPARE(after[i], before[i]);
    }
    // Kept parts byte for byte; the memo's own attributes the engine does not know are kept too.
    for (const char* kept :
         {R"(<TfrxChild Name="Child1" Height="30" Left="0" Top="100" Width="718">
      <TfrxMemoView Name="ChildMemo" Left="0" Top="0" Width="300" Height="20" Text="Terms &#38; conditions"/>
    </TfrxChild>)",
          R"(<Variables>
    <item Name=" Invoice"/>
    <item Name="Tax" Value="0.13"/>
  </Variables>)",
          R"(<TfrxSubreport Name="Subreport1" Left="450" Top="0" Width="200" Height="40" Page="Page2"/>)",
          R"(AllowHTMLTags="True")", R"(Stretched="True")", R"(Filter="")", R"(Columns="2")",
          R"(Font.Height="-21,33333")"})
        QVERIFY2(saved.contains(kept), kept);
    // What is saved reads back the same.
    QCOMPARE(Fr3File::serialize(*Fr3File::parse(saved, u"again.fr3"_s).report), saved);

    // The child band prints below its parent and the column header too; the rest is named as skipped.
    QTemporaryDir dir;
    writeFile(dir.filePath(u"invoice.fr3"_s), Invoice);
    Report report;
    QVERIFY(report.load(dir.filePath(u"invoice.fr3"_s)));
    // No rows are set, so the check is on the bands outside the master data.
    const PreparedReport prepared = report.prepare();
    QStringList texts;
    for (const PreparedObject& placed : prepared.pages.value(0).objects)
        texts.append(placed.object.text);
    // The child band's memo prints, with &#38; decoded to &.
    QVERIFY2(texts.contains(u"Terms & conditions"_s), qPrintable(texts.join(u'|')));
    // TfrxChild is listed as unsupported at load, yet it draws no warning when preparing, while
    // the subreport does.
    QVERIFY(!prepared.warnings.join(u' ').contains(u"TfrxChild"_s));
    QVERIFY(prepared.warnings.join(u' ').contains(u"TfrxSubreport Subreport1"_s));
}

void ReportEngineTest::movesAKeptObjectOnly()
{
    ReportTemplate report = *Fr3File::parse(Invoice, u"invoice.fr3"_s).report;
    // Objects keep document order, so index 2 is the title band's third element, the subreport,
    // kept as an opaque object.
    ReportObject& subreport = report.page.bands[0].objects[2];
    QCOMPARE(subreport.kind, ObjectKind::Opaque);
    QCOMPARE(subreport.name, u"Subreport1"_s);
    subreport.left = 420.5;
    subreport.top = 7;
    // Only Left and Top change in the written element; its other attributes, Page included, stay
    // as read.
    const QByteArray saved = Fr3File::serialize(report);
    QVERIFY2(
        saved.contains(
            R"(<TfrxSubreport Name="Subreport1" Left="420.5" Top="7" Width="200" Height="40" Page="Page2"/>)"),
        saved.constData());
    // A removed one is gone, the rest stays.
    report.page.bands[0].objects.removeAt(2);
    const QByteArray without = Fr3File::serialize(report);
    QVERIFY(!without.contains("Subreport1"));
    // The checkbox before it is still written with its own attributes.
    QVERIFY(without.contains("CheckStyle=\"csCross\""));
}

namespace {

// The texts of all placed objects, page by page, in placement order.
QStringList printedTexts(const PreparedReport& prepared)
{
    QStringList texts;
    for (const PreparedPage& page : prepared.pages)
        for (const PreparedObject& placed : page.objects)
            texts.append(placed.object.text);
    return texts;
}

} // namespace

void ReportEngineTest::readsEachAttributeInItsOwnCodePage_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QString>("font");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QByteArray>("localBytes");
    QTest::addColumn<QString>("codePage");
    // Only the font name (宋体) is in GBK; labels and field names are UTF-8.
    QTest::newRow("Chinese font name in GBK")
        << templateWith("<TfrxMemoView Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" "
                        "Font.Charset=\"134\" Font.Name=\"\xCB\xCE\xCC\xE5\" "
                        "Text=\"\xE8\xBF\x87\xE7\xA3\x85\xE5\x8D\x95\"/>"
                        "<TfrxMemoView Name=\"Plate\" Left=\"0\" Top=\"30\" Width=\"200\" Height=\"20\" "
                        "Font.Charset=\"134\" Font.Name=\"\xCB\xCE\xCC\xE5\" "
                        "Text=\"\xE8\xBD\xA6\xE5\x8F\xB7\xEF\xBC\x9A[frxDBDataset1.&#34;"
                        "\xE8\xBD\xA6\xE5\x8F\xB7&#34;]\"/>")
        << QString() << u"宋体"_s << QStringList{u"过磅单"_s, u"车号：苏A12345"_s}
        << QByteArray("\xCB\xCE\xCC\xE5") << u"GBK"_s;
    // The printer name in Windows-1252, the memos in UTF-8 (one of them in the older Memo.UTF8W).
    QTest::newRow("Portuguese printer name in Windows-1252")
        << templateWith("<TfrxMemoView Name=\"Head\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" "
                        "Font.Charset=\"0\" Font.Name=\"Arial\" Text=\"Recibo N\xC2\xBA "
                        "[frxDBDataset1.&#34;\xE7\xBC\x96\xE5\x8F\xB7&#34;]\"/>"
                        "<TfrxMemoView Name=\"Order\" Left=\"0\" Top=\"30\" Width=\"200\" Height=\"20\" "
                        "Font.Charset=\"0\" Font.Name=\"Arial\" Memo.UTF8W=\"Ordem de servi\xC3\xA7o - "
                        "Concession\xC3\xA1ria\"/>",
                        "PrintOptions.Printer=\"Impressora Concession\xE1ria\"")
        << u"Impressora Concessionária"_s << u"Arial"_s
        << QStringList{u"Recibo Nº 7"_s, u"Ordem de serviço - Concessionária"_s}
        << QByteArray("Concession\xE1ria") << u"windows-1252"_s;
}

void ReportEngineTest::readsEachAttributeInItsOwnCodePage()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, printer);
    QFETCH(QString, font);
    QFETCH(QStringList, printed);
    QFETCH(QByteArray, localBytes);
    QFETCH(QString, codePage);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ticket.fr3"_s);
    writeFile(path, xml);
    Report report;
    QVERIFY2(report.load(path), qPrintable(report.problem()));
    QCOMPARE(report.layout().printerName, printer);
    QCOMPARE(report.layout().page.bands[0].objects[0].font.name, font);
    // One limited note per file, naming the code page used.
    QCOMPARE(report.limited().size(), 1);
    QVERIFY2(report.limited()[0].contains(codePage), qPrintable(report.limited()[0]));

    // Printed: every label and field, to a PDF as well.
    report.setRows(weighing());
    const PreparedReport prepared = report.prepare();
    // Each label and field prints, in order, with the single record's values.
    QCOMPARE(printedTexts(prepared), printed);
    // The PDF part runs only when pdftotext is installed.
    if (!QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty()) {
        const QString pdf = dir.filePath(u"ticket.pdf"_s);
        QVERIFY(!ReportRenderer::writePdf(prepared, pdf));
        const QString text = pdfText(pdf);
        // simplified() collapses the spacing of the layout, so words match however pdftotext
        // spaces them.
        for (const QString& words : printed)
            QVERIFY2(text.simplified().contains(words), qPrintable(text));
    }

    // Saved unchanged it is the same file; one object moved, only its Left differs, the code page stays.
    QCOMPARE(Fr3File::serialize(report.layout()), xml);
    ReportDesign design(report.layout());
    // ObjectRef {0, 1} is the band's second memo; moving it 10 across and 0 down changes only its
    // Left.
    design.moveObjects({{0, 1}}, 10, 0);
    const QString saved = dir.filePath(u"saved.fr3"_s);
    QVERIFY(!Fr3File::write(design.layout(), saved));
    QByteArray expected = xml;
    // The second memo's tag is found after the first one, and its first Left="0", eight bytes
    // long, becomes Left="10".
    const qsizetype secondMemo = expected.indexOf("<TfrxMemoView", expected.indexOf("<TfrxMemoView") + 1);
    expected.replace(expected.indexOf("Left=\"0\"", secondMemo), 8, "Left=\"10\"");
    QCOMPARE(readFile(saved), expected);
    // The local-code-page bytes are still in the saved file, not rewritten as UTF-8.
    QVERIFY(readFile(saved).contains(localBytes));
    Report again;
    QVERIFY(again.load(saved));
    QCOMPARE(again.limited().size(), 1);
    again.setRows(weighing());
    QCOMPARE(printedTexts(again.prepare()), printed);
}

namespace {

/** A template of an engine version with its own spelling: CRLF, comments, decimal commas, quotes … */
const QByteArray Quirky =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"
    "<TfrxReport Version=\"6.9.3\" DotMatrixReport=\"False\" PreviewOptions.Buttons=\"4095\" "
    "ReportOptions.CreateDate=\"43500,5\" ScriptLanguage=\"PascalScript\" "
    "ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\">\r\n"
    "  <Datasets>\r\n    <item DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\"/>\r\n  </Datasets>\r\n"
    "  <!-- kept as it is -->\r\n"
    "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
    "LeftMargin=\"10\" "
    "RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" HGuides.Text=\"\" VGuides.Text=\"\">\r\n"
    "    <TfrxPictureView Name=\"Background\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"50\" "
    "Stretched=\"False\"/>\r\n"
    "    <TfrxReportTitle Name=\"ReportTitle1\" FillType=\"ftBrush\" Height=\"60,47246\" Top=\"18,89765\" "
    "Width=\"718,1107\">\r\n"
    "      <TfrxMemoView Name=\"Memo1\" Left=\"10,5\" Top=\"4\" Width=\"200\" Height=\"18,89765\" "
    "Font.Charset=\"1\" Font.Color=\"-16777208\" Font.Height=\"-13,5\" Font.Name=\"Arial\" Font.Style=\"0\" "
    "Frame.Typ=\"15\" ParentFont=\"False\" Text='Ticket \"A\"'/>\r\n"
    "      <TfrxMemoView Name=\"Memo2\" Left=\"10\" Top=\"30\" Width=\"200\" Height=\"20\" "
    "DisplayFormat.FormatStr=\"dd/mm/yyyy\" DisplayFormat.Kind=\"fkDateTime\" Memo.UTF8W=\"[Date]\"/>\r\n"
    "    </TfrxReportTitle>\r\n"
    "    <TfrxMasterData Name=\"MasterData1\" Height=\"20\" Top=\"100\" Width=\"718\" "
    "DataSet=\"frxDBDataset1\" "
    "DataSetName=\"Tickets\" RowCount=\"0\"/>\r\n"
    "  </TfrxReportPage>\r\n"
    "</TfrxReport>\r\n";

// Returns an empty array when from is absent, so a row whose pattern does not match fails its
// comparison instead of expecting the unchanged file.
QByteArray replaced(QByteArray text, const QByteArray& from, const QByteArray& to)
{
    const qsizetype at = text.indexOf(from);
    return at < 0 ? QByteArray() : text.replace(at, from.size(), to);
}

} // namespace

void ReportEngineTest::savesOnlyWhatWasChanged_data()
{
    QTest::addColumn<int>("edit");
    QTest::addColumn<QByteArray>("expected");
    // With no edit, the output must equal the input byte for byte, with its CRLFs, comment and
    // single-quoted attribute.
    QTest::newRow("nothing") << 0 << Quirky;
    // The new place, with the decimal comma the file writes numbers with.
    QTest::newRow("a memo moved") << 1 << replaced(Quirky, "Left=\"10,5\"", "Left=\"20,5\"");
    // Bold changes only the Font.Style value, from 0 to 1.
    QTest::newRow("bold") << 2 << replaced(Quirky, "Font.Style=\"0\"", "Font.Style=\"1\"");
    // The older attribute the text was read from goes; the text is written as Text.
    QTest::newRow("text of an older memo")
        << 3 << replaced(Quirky, " Memo.UTF8W=\"[Date]\"/>", " Text=\"[Date] &amp; [Time]\"/>");
    // The self-closed empty band opens to hold the new memo, which is written with a full set of
    // attributes, the file's CRLFs and an eight-space indent.
    QTest::newRow("an object added to an empty band")
        << 4
        << replaced(
               Quirky, "RowCount=\"0\"/>\r\n",
               "RowCount=\"0\">\r\n        <TfrxMemoView Name=\"Memo3\" Left=\"0\" Top=\"0\" Width=\"150\" "
               "Height=\"20\" Font.Charset=\"134\" Font.Color=\"0\" Font.Height=\"-13\" Font.Name=\"宋体\" "
               "Font.Style=\"0\" Frame.Typ=\"0\" Frame.Width=\"1\" Color=\"536870911\" HAlign=\"haLeft\" "
               "VAlign=\"vaCenter\" WordWrap=\"True\" Text=\"净重\"/>\r\n    </TfrxMasterData>\r\n");
}

void ReportEngineTest::savesOnlyWhatWasChanged()
{
    QFETCH(int, edit);
    QFETCH(QByteArray, expected);
    const Fr3File::Loaded loaded = Fr3File::parse(Quirky, u"quirky.fr3"_s);
    QVERIFY2(loaded.report, qPrintable(loaded.problem));
    ReportDesign design(*loaded.report);
    // Quirky has one object on the page outside any band, the background picture, and two bands:
    // the title and the master data.
    QCOMPARE(design.layout().page.objects.size(), 1);
    QCOMPARE(design.layout().page.bands.size(), 2);
    // ObjectRef holds the band index, then the object index; Memo1 and Memo2 are the title band's
    // two memos.
    const ObjectRef memo1{0, 0};
    const ObjectRef memo2{0, 1};
    if (edit == 1) {
        // Moving by 10 turns Left 10,5 into 20,5, written with the file's decimal comma.
        design.moveObjects({memo1}, 10, 0);
    } else if (edit == 2) {
        ReportObject o = design.object(memo1);
        o.font.bold = true;
        design.setObject(memo1, o);
    } else if (edit == 3) {
        ReportObject o = design.object(memo2);
        QCOMPARE(o.text, u"[Date]"_s);
        o.text = u"[Date] & [Time]"_s;
        design.setObject(memo2, o);
    } else if (edit == 4) {
        // addObject puts a new memo at (0, 0) in band 1, the empty master-data band; isValid
        // checks the reference it returns.
        QVERIFY(design.isValid(design.addObject(1, ObjectKind::Memo, {0, 0}, u"净重"_s)));
    }
    const QByteArray saved = Fr3File::serialize(design.layout());
    QCOMPARE(saved, expected);
    // What is saved reads back, and saved again is the same.
    const Fr3File::Loaded again = Fr3File::parse(saved, u"again.fr3"_s);
    QVERIFY2(again.report, qPrintable(again.problem));
    QCOMPARE(Fr3File::serialize(*again.report), saved);
}

namespace {

/** Picture.PropData as files write it: hex of the Data property holding the class name and the picture. */
QByteArray propData(const QByteArray& className, const QByteArray& picture, bool lengthFirst, bool wrapped)
{
    // Writes n as four little-endian bytes; 300, for example, becomes 2C 01 00 00.
    const auto length = [](qsizetype n) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char((n >> (8 * i)) & 0xFF);
        return bytes;
    };
    // The graphic is a one-byte name length, the class name, optionally the picture's four-byte
    // length, then the picture bytes.
    QByteArray graphic =
        char(className.size()) + className + (lengthFirst ? length(picture.size()) : QByteArray()) + picture;
    // Wrapping puts a prefix holding the property name Data and the graphic's four-byte length in
    // front.
    if (wrapped)
        graphic = QByteArray("\x04"
                             "Data\x0A") +
                  length(graphic.size()) + graphic;
    // The hex is upper case; the bare PNG row below uses lower case.
    return graphic.toHex().toUpper();
}

// A 12 × 6 red picture in the given format; readsWrappedPictures expects exactly that size back.
QByteArray imageFile(const char* format)
{
    QImage image(12, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

void ReportEngineTest::readsWrappedPictures_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("decoded");
    QTest::newRow("TBitmap in a Data property") << propData("TBitmap", imageFile("BMP"), true, true) << true;
    // The PNG row leaves out the length field before the picture.
    QTest::newRow("TPngImage in a Data property")
        << propData("TPngImage", imageFile("PNG"), false, true) << true;
    QTest::newRow("TJPEGImage in a Data property")
        << propData("TJPEGImage", imageFile("JPG"), true, true) << true;
    QTest::newRow("TBitmap without the property")
        << propData("TBitmap", imageFile("BMP"), true, false) << true;
    // A PNG with no class name or wrapper, in lower-case hex.
    QTest::newRow("bare PNG") << imageFile("PNG").toHex() << true;
    // A metafile class with filler bytes: not decoded, and noted in limited with the object's name
    // and class.
    QTest::newRow("a metafile") << propData("TMetafile", QByteArray(64, '\x01'), true, true) << false;
}

void ReportEngineTest::readsWrappedPictures()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, decoded);
    const QByteArray xml = templateWith(
        R"(<TfrxPictureView Name="Logo" Left="0" Top="0" Width="120" Height="60" Picture.PropData=")" + data +
        "\"/>");
    const Fr3File::Loaded loaded = Fr3File::parse(xml, u"logo.fr3"_s);
    QVERIFY2(loaded.report, qPrintable(loaded.problem));
    const ReportObject& logo = loaded.report->page.bands[0].objects[0];
    // The picture must be non-null exactly when the row expects it to be decoded.
    QCOMPARE(logo.picture.isNull(), !decoded);
    if (decoded) {
        QCOMPARE(logo.picture.size(), QSize(12, 6));
        QVERIFY(loaded.limited.isEmpty());
        // It is printed.
        Report report;
        report.setTemplate(*loaded.report);
        report.setRows(weighing());
        const PreparedReport prepared = report.prepare();
        QCOMPARE(prepared.pages.value(0).objects.size(), 1);
        QCOMPARE(prepared.pages[0].objects[0].object.picture.size(), QSize(12, 6));
    } else {
        QCOMPARE(loaded.limited.size(), 1);
        QVERIFY2(loaded.limited[0].contains(u"Logo"_s) && loaded.limited[0].contains(u"TMetafile"_s),
                 qPrintable(loaded.limited[0]));
    }
    // The picture is saved as it was read.
    QCOMPARE(Fr3File::serialize(*loaded.report), xml);
}

void ReportEngineTest::printsInLookAlikeFonts_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("embedded");
    // Each row expects the PDF to embed a substitute font whose name contains the last column.
    QTest::newRow("Arial") << u"Arial"_s << u"СВІДОЦТВО"_s << u"LiberationSans"_s;
    QTest::newRow("Times New Roman") << u"Times New Roman"_s << u"Recibo"_s << u"LiberationSerif"_s;
    QTest::newRow("Courier New (dot-matrix)") << u"Courier New"_s << u"+----+"_s << u"LiberationMono"_s;
    QTest::newRow("宋体") << u"宋体"_s << u"过磅单"_s << u"UMing"_s;
}

void ReportEngineTest::printsInLookAlikeFonts()
{
    QFETCH(QString, font);
    QFETCH(QString, text);
    QFETCH(QString, embedded);
    if (QStandardPaths::findExecutable(u"pdffonts"_s).isEmpty())
        QSKIP("pdffonts (poppler-utils) is not installed");
    QProcess match;
    // "fc-list : family" prints the installed font families.
    match.start(u"fc-list"_s, {u":"_s, u"family"_s});
    match.waitForFinished(30000);
    const QString installed = QString::fromUtf8(match.readAllStandardOutput());
    // Both the Liberation and the AR PL UMing families must be installed, or the test skips.
    if (!installed.contains(u"Liberation Sans"_s) || !installed.contains(u"AR PL UMing"_s))
        QSKIP("the look-alike fonts (fonts-liberation2, fonts-arphic-uming) are not installed");
    const QByteArray xml =
        templateWith(R"(<TfrxMemoView Name="M" Left="0" Top="0" Width="300" Height="30" Font.Name=")" +
                     font.toUtf8() + R"(" Font.Height="-16" Text=")" + text.toUtf8() + "\"/>");
    Report report;
    report.setTemplate(*Fr3File::parse(xml, u"fonts.fr3"_s).report);
    report.setRows(weighing());
    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"fonts.pdf"_s);
    QVERIFY(!ReportRenderer::writePdf(report.prepare(), pdf));
    QProcess fonts;
    fonts.start(u"pdffonts"_s, {pdf});
    fonts.waitForFinished(30000);
    const QString used = QString::fromUtf8(fonts.readAllStandardOutput());
    // pdffonts lists the embedded font names, matched here regardless of case.
    QVERIFY2(used.contains(embedded, Qt::CaseInsensitive), qPrintable(used));
}

void ReportEngineTest::numbersTheLinesOfARepeatedBand()
{
    // RowCount 3 with no DataSet repeats the band three times: Line# counts 1 to 3, while the
    // field comes from the one record, 编号 7.
    const QByteArray xml =
        R"(<?xml version="1.0" encoding="utf-8"?><TfrxReport Version="4.9"><TfrxReportPage Name="Page1">)"
        R"(<TfrxMasterData Name="MasterData1" Height="20" Top="0" Width="300" RowCount="3">)"
        R"(<TfrxMemoView Name="Line" Left="0" Top="0" Width="100" Height="20" Text="[Line#]/[frxDBDataset1.&#34;编号&#34;]"/>)"
        "</TfrxMasterData></TfrxReportPage></TfrxReport>";
    Report report;
    report.setTemplate(*Fr3File::parse(xml, u"lines.fr3"_s).report);
    report.setRows(weighing());
    QCOMPARE(printedTexts(report.prepare()), (QStringList{u"1/7"_s, u"2/7"_s, u"3/7"_s}));
}

QTEST_MAIN(ReportEngineTest)
#include "tst_reportengine.moc"
