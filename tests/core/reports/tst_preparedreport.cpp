/*
 * Checks that a prepared report survives saving to and loading from its own JSON file and refuses
 * damaged, oversized or non-regular input with a message that names the file and the cause. It
 * also checks that the text, CSV, HTML and RTF exports keep the page's text and layout. A shared
 * sample() report feeds every test: two pages holding memos, lines, a shape, a picture, a barcode
 * and a QR code. withMember() makes damaged files out of a saved sample, and libreOfficeText()
 * reads RTF back through soffice and pdftotext. Write failures are forced with /dev/full and a
 * ScratchMount file system, and tests skip when root or LibreOffice is unavailable.
 */
#include "ScratchMount.h"
#include "core/reports/PreparedReport.h"
#include "core/reports/ReportRenderer.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The name is "O" followed by the enum's integer value, so two objects of the same kind get the
// same name.
PreparedObject placed(ObjectKind kind, const QRectF& mm, const QString& text = {})
{
    PreparedObject p;
    p.object.kind = kind;
    p.object.name = u"O%1"_s.arg(int(kind));
    p.object.text = text;
    p.mm = mm;
    return p;
}

/** Two pages holding every kind of object with the attributes a page draws. */
PreparedReport sample()
{
    PreparedReport report;
    // Non-ASCII title, printer and paper names check that the file keeps Unicode text through a
    // save and a load.
    report.title = u"十二月报表"_s;
    report.printerName = u"仓库打印机"_s;
    report.paperName = u"zdy"_s;
    report.warnings = {u"模板引用的字段“磅号”不存在"_s};

    PreparedPage first;
    first.sizeMm = QSizeF(210, 297);
    // The title mixes double quotes, angle brackets, an ampersand, braces and a backslash, which
    // CSV, HTML and RTF must each escape; the export tests compare its escaped forms.
    PreparedObject title =
        placed(ObjectKind::Memo, QRectF(20, 10, 170, 12), u"某某集团 \"过磅\" <报表> & {\\rtf}"_s);
    title.object.font = {u"黑体"_s, 24, true, true, true, QColor(200, 0, 0), 134};
    title.object.hAlign = HAlign::Center;
    title.object.vAlign = VAlign::Center;
    title.object.frameSides = FrameSide::Bottom | FrameSide::Left;
    title.object.frameWidth = 2;
    title.object.frameColor = QColor(0, 0, 255);
    title.object.fill = QColor(255, 255, 200);
    first.objects.append(title);
    const QStringList row{u"苏A10001"_s, u"黄沙"_s, u"20000.00"_s};
    // Tops step down by 0.4 mm per column (30.5, 30.1, 29.7), less than a text line apart, so the
    // text export must still put the three cells on one line.
    for (int c = 0; c < row.size(); ++c) {
        first.objects.append(placed(ObjectKind::Memo, QRectF(20 + c * 40, 30.5 - c * 0.4, 38, 6), row[c]));
        first.objects.last().object.frameSides = FrameSide::All;
    }
    // The CRLF inside this memo becomes a space in the text export, <br> in HTML and a line break
    // inside a quoted CSV field.
    first.objects.append(placed(ObjectKind::Memo, QRectF(20, 40, 100, 12), u"第一行\r\n第二行"_s));
    // A zero-height line and a diagonal inside a 20 × 20 mm box cover both ways a line is placed.
    first.objects.append(placed(ObjectKind::Line, QRectF(20, 55, 170, 0)));
    PreparedObject diagonal = placed(ObjectKind::Line, QRectF(20, 60, 20, 20));
    diagonal.object.diagonal = true;
    first.objects.append(diagonal);
    PreparedObject ellipse = placed(ObjectKind::Shape, QRectF(50, 60, 30, 20));
    ellipse.object.shape = ShapeKind::Ellipse;
    // Alpha 128 makes the ellipse half transparent, so the image comparison after loading also
    // covers blending.
    ellipse.object.fill = QColor(0, 160, 0, 128);
    first.objects.append(ellipse);
    PreparedObject picture = placed(ObjectKind::Picture, QRectF(90, 60, 30, 15));
    // A 60 × 30 pixel gradient: x*4 reaches at most 236 and y*8 at most 232, both within a colour
    // channel's 0–255 range.
    picture.object.picture = QImage(60, 30, QImage::Format_ARGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            picture.object.picture.setPixelColor(x, y, QColor(x * 4, y * 8, 100));
    // Without kept proportions the 2:1 picture is stretched into its 30 × 15 mm box.
    picture.object.keepAspectRatio = false;
    first.objects.append(picture);
    // The barcode and the QR code are drawn as images, two of the three PNG images the HTML export
    // must hold.
    PreparedObject bars = placed(ObjectKind::Barcode, QRectF(20, 85, 60, 20), u"ABC123"_s);
    bars.object.barType = u"bcCode128"_s;
    first.objects.append(bars);
    PreparedObject qr = placed(ObjectKind::QrCode, QRectF(90, 85, 25, 25), u"苏A10001"_s);
    qr.object.barType = u"bcCodeQR"_s;
    first.objects.append(qr);
    report.pages.append(first);

    PreparedPage second;
    // A second page of another size; the HTML test expects it as width 240.00mm and height
    // 95.00mm.
    second.sizeMm = QSizeF(240, 95);
    second.objects.append(placed(ObjectKind::Memo, QRectF(10, 10, 60, 8), u"车数：2次"_s));
    report.pages.append(second);
    return report;
}

// Returns an empty array when the file cannot be opened, so a missing output shows up as a failed
// comparison.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing QVERIFY here marks the test failed and returns from this helper only.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/** A saved sample with one member of its first memo replaced. */
QByteArray withMember(const QString& key, const QJsonValue& value)
{
    // The sample is saved into a temporary directory that exists only inside the lambda; its bytes
    // are read before the directory is removed when the lambda returns.
    QJsonObject root = QJsonDocument::fromJson([] {
                           QTemporaryDir dir;
                           PreparedReportFile::save(sample(), dir.filePath(u"s.wpr"_s));
                           return readAll(dir.filePath(u"s.wpr"_s));
                       }())
                           .object();
    // QJsonObject and QJsonArray hold values, not references into the document, so each edited
    // level is written back into its parent, from the memo up to the root; skipping one would
    // leave the output unchanged.
    QJsonArray pages = root[u"pages"_s].toArray();
    QJsonObject page = pages[0].toObject();
    QJsonArray objects = page[u"objects"_s].toArray();
    QJsonObject first = objects[0].toObject();
    first[key] = value;
    objects[0] = first;
    page[u"objects"_s] = objects;
    pages[0] = page;
    root[u"pages"_s] = pages;
    return QJsonDocument(root).toJson();
}

/** The text of a document as LibreOffice lays it out (frames included), through a PDF. */
QString libreOfficeText(const QString& path, const QString& outDir)
{
    // A profile directory under outDir keeps soffice away from the user's own profile.
    QProcess office;
    office.start(u"soffice"_s, {u"-env:UserInstallation=file://"_s + outDir + u"/profile"_s, u"--headless"_s,
                                u"--convert-to"_s, u"pdf"_s, u"--outdir"_s, outDir, path});
    // Waits up to two minutes for the conversion. If soffice or pdftotext is missing or fails, the
    // result is empty and the caller skips.
    office.waitForFinished(120000);
    QProcess text;
    // soffice names the PDF after the input's base name, so r.rtf becomes r.pdf in outDir; "-"
    // sends the text to standard output.
    text.start(u"pdftotext"_s, {outDir + u'/' + QFileInfo(path).completeBaseName() + u".pdf"_s, u"-"_s});
    text.waitForFinished(30000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

} // namespace

/** Prepared reports kept in files and exported for other programs. */
class PreparedReportTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each private slot is a test; a slot ending in _data supplies the rows for the slot of the
    // same name.
    void savedReportDrawsTheSamePages();
    void refusesBrokenOrHostileFiles_data();
    void refusesBrokenOrHostileFiles();
    void readsOnlyPlainFilesOfBoundedSize();
    void textAndCsvGiveTheLinesOfThePage();
    void htmlAndRtfKeepEveryText();
    void failedWritesNameTheCause_data();
    void failedWritesNameTheCause();
};

void PreparedReportTest::savedReportDrawsTheSamePages()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"报表.wpr"_s);
    const PreparedReport report = sample();
    // save returns an optional problem, empty on success. load returns either the report or a
    // message, and a message fails the test with its text.
    QVERIFY(!PreparedReportFile::save(report, path));
    const auto loaded = PreparedReportFile::load(path);
    if (const QString* problem = std::get_if<QString>(&loaded))
        QFAIL(qPrintable(*problem));
    const PreparedReport& back = std::get<PreparedReport>(loaded);
    QCOMPARE(back.title, report.title);
    QCOMPARE(back.printerName, report.printerName);
    QCOMPARE(back.paperName, report.paperName);
    QCOMPARE(back.warnings, report.warnings);
    QCOMPARE(back.pages.size(), report.pages.size());
    for (int p = 0; p < report.pages.size(); ++p) {
        QCOMPARE(back.pages[p].sizeMm, report.pages[p].sizeMm);
        QCOMPARE(back.pages[p].objects.size(), report.pages[p].objects.size());
        // Pages are compared as images rendered at 96 dpi, so any drawn attribute lost in the file
        // shows as differing pixels.
        QCOMPARE(ReportRenderer::pageImage(back.pages[p], 96),
                 ReportRenderer::pageImage(report.pages[p], 96));
    }
    // Saved again, the file is the same: nothing is lost or added on the way.
    QVERIFY(!PreparedReportFile::save(back, dir.filePath(u"again.wpr"_s)));
    // The second save must be byte for byte the first, which also shows that the output is
    // deterministic.
    QCOMPARE(readAll(dir.filePath(u"again.wpr"_s)), readAll(path));
}

void PreparedReportTest::refusesBrokenOrHostileFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QTemporaryDir dir;
    // A real saved sample supplies the bytes for the truncation row; half of it is no longer
    // complete JSON.
    PreparedReportFile::save(sample(), dir.filePath(u"s.wpr"_s));
    const QByteArray saved = readAll(dir.filePath(u"s.wpr"_s));
    QTest::newRow("empty") << QByteArray() << u"不是本程序保存的预览文件"_s;
    QTest::newRow("cut short") << saved.left(saved.size() / 2) << u"不是本程序保存的预览文件"_s;
    // Valid JSON with another format name gets the same message as unreadable bytes.
    QTest::newRow("another program's")
        << QByteArray(R"({"format":"report","pages":[]})") << u"不是本程序保存的预览文件"_s;
    QTest::newRow("a later version") << QByteArray(R"({"format":"weight-prepared-report","version":2})")
                                     << u"文件版本 2 不能读取"_s;
    // One page plus ReportLimits::Pages more makes Pages + 1 entries, one over the limit that the
    // expected message names.
    QByteArray manyPages = R"({"format":"weight-prepared-report","version":1,"pages":[{})";
    for (int i = 0; i < ReportLimits::Pages; ++i)
        manyPages += ",{}";
    QTest::newRow("too many pages") << manyPages + "]}" << u"“pages”超过了 10000 项的上限"_s;
    // 100000 unclosed brackets, refused with the message for a file of another program.
    QTest::newRow("nested without end") << QByteArray(100000, '[') << u"不是本程序保存的预览文件"_s;
    QTest::newRow("unknown kind") << withMember(u"kind"_s, u"bomb"_s) << u"内容已损坏（kind）"_s;
    // The mm array is read as x, y, w, h: a width of 1e300 is reported as w, and text in the first
    // slot as x.
    QTest::newRow("place far off the paper")
        << withMember(u"mm"_s, QJsonArray{0, 0, 1e300, 5}) << u"内容已损坏（w）"_s;
    QTest::newRow("place as text") << withMember(u"mm"_s, QJsonArray{u"a"_s, 0, 1, 5})
                                   << u"内容已损坏（x）"_s;
    // A colour given as a name with trailing punctuation is refused, and the message names the
    // member fill.
    QTest::newRow("colour by name") << withMember(u"fill"_s, u"red; }"_s) << u"内容已损坏（fill）"_s;
    QTest::newRow("picture of no picture") << withMember(u"picture"_s, u"AAAA"_s) << u"图片过大或已损坏"_s;
    // A picture claiming 50000 × 50000 pixels is refused by its header, before any memory is taken.
    QImage small(1, 1, QImage::Format_RGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    // Offsets 16 and 20 are the width and height fields of the PNG IHDR chunk. Both become
    // 0x0000C350, while the pixel data stays that of a 1 × 1 image.
    for (int at : {16, 20})
        png.replace(at, 4, QByteArray::fromHex("0000C350"));
    QTest::newRow("picture of 50000 pixels a side")
        << withMember(u"picture"_s, QString::fromLatin1(png.toBase64())) << u"图片过大或已损坏"_s;
}

void PreparedReportTest::refusesBrokenOrHostileFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"坏.wpr"_s);
    writeAll(path, bytes);
    const auto loaded = PreparedReportFile::load(path);
    QVERIFY(std::holds_alternative<QString>(loaded));
    const QString problem = std::get<QString>(loaded);
    // Each message starts with a fixed prefix, the path and a full-width colon, then contains the
    // row's reason.
    QVERIFY2(problem.startsWith(u"无法打开预览文件"_s + path + u"："_s) && problem.contains(why),
             qPrintable(problem));
}

void PreparedReportTest::readsOnlyPlainFilesOfBoundedSize()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"fifo.wpr"_s);
    // A FIFO nobody writes to would block a read waiting for data; it must be refused as not a
    // regular file.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir.filePath(u"huge.wpr"_s);
    QFile file(huge);
    // Resizing the empty file extends it to one byte past MaxBytes without writing any data.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(PreparedReportFile::MaxBytes + 1));
    file.close();
    // /dev/zero never ends and a directory has no content; both share the FIFO's message. A
    // missing file and the oversized one each get their own.
    const QList<std::pair<QString, QString>> cases{{fifo, u"不是普通文件"_s},
                                                   {u"/dev/zero"_s, u"不是普通文件"_s},
                                                   {dir.path(), u"不是普通文件"_s},
                                                   {dir.filePath(u"none.wpr"_s), u"文件不存在"_s},
                                                   {huge, u"文件超过了 64 MB 的上限"_s}};
    for (const auto& [path, why] : cases) {
        const auto loaded = PreparedReportFile::load(path);
        QVERIFY(std::holds_alternative<QString>(loaded));
        // Only the end of the message is checked, since the reason follows the path.
        QVERIFY2(std::get<QString>(loaded).endsWith(why), qPrintable(std::get<QString>(loaded)));
    }
}

void PreparedReportTest::textAndCsvGiveTheLinesOfThePage()
{
    QTemporaryDir dir;
    const QString txt = dir.filePath(u"r.txt"_s);
    QVERIFY(!PreparedReportExport::write(sample(), PreparedReportExport::Format::Text, txt));
    const QByteArray text = readAll(txt);
    // Both text exports start with a UTF-8 byte-order mark, which mid(3) skips before decoding.
    QVERIFY(text.startsWith("\xEF\xBB\xBF"));
    // Pages are separated by form feeds and lines end with CRLF, so the sample's two pages give
    // two parts.
    const QStringList pages = QString::fromUtf8(text.mid(3)).split(u'\f');
    QCOMPARE(pages.size(), 2);
    const QStringList lines = pages[0].split(u"\r\n"_s);
    // Cells whose tops differ by less than a line stand on one line, left to right, spaced as on paper.
    QCOMPARE(lines[1], u"        苏A10001        黄沙           20000.00"_s);
    // The two-line memo at x = 20 mm gets the same eight leading spaces as the row above, and its
    // CRLF becomes a single space.
    QCOMPARE(lines[2], u"        第一行 第二行"_s);
    // The second page's memo at x = 10 mm gets four spaces, half the eight given for 20 mm, and
    // the page ends with CRLF.
    QCOMPARE(pages[1], u"    车数：2次\r\n"_s);

    const QString csv = dir.filePath(u"r.csv"_s);
    QVERIFY(!PreparedReportExport::write(sample(), PreparedReportExport::Format::Csv, csv));
    // Rows are split on CRLF, which also splits the quoted two-line field across rows 2 and 3.
    const QStringList rows = QString::fromUtf8(readAll(csv).mid(3)).split(u"\r\n"_s);
    // Each field is quoted and inner quotes are doubled; the title is alone on its row.
    QCOMPARE(rows[0], u"\"某某集团 \"\"过磅\"\" <报表> & {\\rtf}\""_s);
    // The three cells on one line share a row, separated by semicolons.
    QCOMPARE(rows[1], u"\"苏A10001\";\"黄沙\";\"20000.00\""_s);
    QCOMPARE(rows[2], u"\"第一行"_s); // a line break stays inside its quoted field
    QCOMPARE(rows[3], u"第二行\""_s);
    // The second page's memo is the fifth row, so the barcode and QR code on page one add no rows
    // before it.
    QCOMPARE(rows[4], u"\"车数：2次\""_s);
}

void PreparedReportTest::htmlAndRtfKeepEveryText()
{
    QTemporaryDir dir;
    const QString htm = dir.filePath(u"r.html"_s);
    QVERIFY(!PreparedReportExport::write(sample(), PreparedReportExport::Format::Html, htm));
    const QString page = QString::fromUtf8(readAll(htm));
    // One element with class "page" per prepared page.
    QCOMPARE(page.count(u"class=\"page\""_s), 2);
    QVERIFY(page.contains(u"width:240.00mm;height:95.00mm"_s));
    // HTML escapes the quotes, angle brackets and ampersand but leaves braces and the backslash as
    // they are.
    QVERIFY(page.contains(u"某某集团 &quot;过磅&quot; &lt;报表&gt; &amp; {\\rtf}"_s));
    QVERIFY(page.contains(u"第一行<br>第二行"_s));
    QCOMPARE(page.count(u"<img src=\"data:image/png;base64,"_s), 3); // the picture, the barcode, the QR code

    const QString rtf = dir.filePath(u"r.rtf"_s);
    QVERIFY(!PreparedReportExport::write(sample(), PreparedReportExport::Format::Rtf, rtf));
    const QByteArray bytes = readAll(rtf);
    // Every RTF byte is below 0x80, so the Chinese text must be written as RTF escapes.
    QVERIFY(std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }));
    // Unescaped opening and closing braces balance; the escaped ones, \{ and \}, are subtracted
    // from both counts.
    QCOMPARE(bytes.count('{') - bytes.count("\\{"), bytes.count('}') - bytes.count("\\}"));
    // Blanks are left out of the comparison: PDF text puts some between Chinese and Latin letters.
    const QString read = libreOfficeText(rtf, dir.path()).remove(QRegularExpression(u"\\s"_s));
    // An empty result means soffice or pdftotext could not run.
    if (read.isEmpty())
        QSKIP("reading RTF back needs LibreOffice Writer");
    for (const QString& expected : {u"某某集团\"过磅\"<报表>&{\\rtf}"_s, u"苏A10001"_s, u"黄沙20000.00"_s,
                                    u"第一行第二行"_s, u"车数：2次"_s})
        QVERIFY2(read.contains(expected), qPrintable(read));
}

void PreparedReportTest::failedWritesNameTheCause_data()
{
    QTest::addColumn<int>("format"); // -1: the prepared-report file
    QTest::addColumn<bool>("full");
    // The integers are cast to PreparedReportExport::Format in the test, so the row names assume
    // that enum's order rtf, html, txt, csv.
    const QList<std::pair<int, QByteArray>> formats{
        {-1, "wpr"}, {0, "rtf"}, {1, "html"}, {2, "txt"}, {3, "csv"}};
    for (const auto& [format, name] : formats) {
        // Each format gets a full-disk row and a read-only row.
        QTest::newRow(name + " on a full disk") << format << true;
        QTest::newRow(name + " on a read-only disk") << format << false;
    }
}

void PreparedReportTest::failedWritesNameTheCause()
{
    QFETCH(int, format);
    QFETCH(bool, full);
    // One lambda covers both writers; each returns an optional problem that is empty on success.
    const auto write = [format](const QString& path) {
        return format < 0 ? PreparedReportFile::save(sample(), path)
                          : PreparedReportExport::write(sample(), PreparedReportExport::Format(format), path);
    };
    const QString expected = full ? u"磁盘已满"_s : u"文件为只读"_s;
    // Every write to /dev/full fails as on a full disk, so the full case is checked there even
    // without root.
    if (full) {
        const std::optional<QString> problem = write(u"/dev/full"_s);
        QVERIFY(problem);
        QVERIFY2(problem->contains(u"/dev/full："_s) && problem->endsWith(expected), qPrintable(*problem));
    }
    // ScratchMount provides a small file system that is either full or read-only. Mounting it
    // needs root, so without root the test skips after the /dev/full check.
    const ScratchMount disk(full ? ScratchMount::State::Full : ScratchMount::State::ReadOnly);
    if (!disk.isMounted())
        QSKIP("mounting a small file system needs root");
    const QString path = disk.filePath(u"报表.out"_s);
    const std::optional<QString> problem = write(path);
    QVERIFY(problem);
    QVERIFY2(problem->contains(path + u"："_s) && problem->contains(expected), qPrintable(*problem));
    // A failed write must leave no partial file at the target.
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_MAIN(PreparedReportTest)
#include "tst_preparedreport.moc"
