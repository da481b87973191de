#include "core/reports/Fr3File.h"

#include "core/data/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

/** Where the designer keeps its picture of the form; the original engine skips what it does not know. */
const QString BackgroundAttribute = u"Designer.BackgroundPicture"_s;

// Delphi colours: 0x00BBGGRR; clNone and the system colours (negative) have no colour of their own.
constexpr qint64 ColorNone = 0x1FFFFFFF;

QColor colorOf(const QString& text, const QColor& fallback)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value == ColorNone || value < 0)
        return fallback;
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QString colorText(const QColor& color)
{
    if (!color.isValid())
        return QString::number(ColorNone);
    return QString::number(color.red() | (color.green() << 8) | (color.blue() << 16));
}

bool boolOf(const QString& text)
{
    return text.compare(u"True"_s, Qt::CaseInsensitive) == 0;
}

QString boolText(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

/** Memo.UTF8 holds the UTF-8 bytes of the text, one character per byte. */
QString fromUtf8Bytes(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return text;
    return QString::fromUtf8(text.toLatin1());
}

const QHash<QString, BandKind>& bandKinds()
{
    static const QHash<QString, BandKind> kinds{{u"TfrxReportTitle"_s, BandKind::ReportTitle},
                                                {u"TfrxPageHeader"_s, BandKind::PageHeader},
                                                {u"TfrxMasterData"_s, BandKind::MasterData},
                                                {u"TfrxPageFooter"_s, BandKind::PageFooter},
                                                {u"TfrxReportSummary"_s, BandKind::ReportSummary},
                                                {u"TfrxHeader"_s, BandKind::Header},
                                                {u"TfrxFooter"_s, BandKind::Footer}};
    return kinds;
}

const QHash<QString, ObjectKind>& objectKinds()
{
    static const QHash<QString, ObjectKind> kinds{
        {u"TfrxMemoView"_s, ObjectKind::Memo},       {u"TfrxLineView"_s, ObjectKind::Line},
        {u"TfrxShapeView"_s, ObjectKind::Shape},     {u"TfrxPictureView"_s, ObjectKind::Picture},
        {u"TfrxBarCodeView"_s, ObjectKind::Barcode}, {u"TfrxBarcode2DView"_s, ObjectKind::QrCode},
        {u"TfrxSysMemoView"_s, ObjectKind::Memo},    {u"TfrxDMPMemoView"_s, ObjectKind::Memo},
        {u"TfrxDMPLineView"_s, ObjectKind::Line}};
    return kinds;
}

/** Page classes read as the page: a dot-matrix page holds memos and lines as a normal one does. */
bool isPage(const QString& element)
{
    return element == u"TfrxReportPage"_s || element == u"TfrxDMPPage"_s;
}

/** Bands of the engine this program does not lay out; they are kept as they are. */
bool isOtherBand(const QString& element)
{
    static const QStringList names{u"TfrxChild"_s,        u"TfrxOverlay"_s,       u"TfrxColumnHeader"_s,
                                   u"TfrxColumnFooter"_s, u"TfrxGroupHeader"_s,   u"TfrxGroupFooter"_s,
                                   u"TfrxDetailData"_s,   u"TfrxSubdetailData"_s, u"TfrxNullBand"_s,
                                   u"TfrxDMPPageHeader"_s};
    return names.contains(element) || element.startsWith(u"TfrxDataBand"_s);
}

/** The attributes a kind of object reads into its fields; the writer writes each of them back. */
bool ownsAttribute(ObjectKind kind, const QString& name)
{
    static const QStringList common{u"Name"_s, u"Left"_s, u"Top"_s, u"Width"_s, u"Height"_s};
    if (common.contains(name) || name.startsWith(u"Frame."_s))
        return true;
    switch (kind) {
    case ObjectKind::Memo:
        return name.startsWith(u"Font."_s) || name.startsWith(u"DisplayFormat."_s) ||
               name.startsWith(u"Memo."_s) ||
               QStringList{u"Text"_s, u"Color"_s, u"HAlign"_s, u"VAlign"_s, u"WordWrap"_s, u"Rotation"_s}
                   .contains(name);
    case ObjectKind::Line:
        return name == u"Diagonal"_s;
    case ObjectKind::Shape:
        return name == u"Color"_s || name == u"Shape"_s;
    case ObjectKind::Picture:
        return QStringList{u"Picture.PropData"_s, u"FileLink"_s, u"Stretched"_s, u"KeepAspectRatio"_s}
            .contains(name);
    case ObjectKind::Barcode:
    case ObjectKind::QrCode:
        return name.startsWith(u"Font."_s) ||
               QStringList{u"BarType"_s, u"Expression"_s, u"ShowText"_s, u"Text"_s}.contains(name);
    case ObjectKind::Opaque:
        break;
    }
    return false;
}

QString className(BandKind kind)
{
    return bandKinds().key(kind);
}

QString className(ObjectKind kind)
{
    return kind == ObjectKind::Memo ? u"TfrxMemoView"_s : objectKinds().key(kind);
}

QString numberText(double value)
{
    QString text = QString::number(value, 'f', 5);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text == u"-0"_s ? u"0"_s : text;
}

/** A 32-bit little-endian length at `at`; -1 when the bytes end before it. */
qint64 lengthAt(const QByteArray& bytes, qsizetype at)
{
    if (at < 0 || bytes.size() < at + 4)
        return -1;
    return qint64(quint8(bytes[at])) | qint64(quint8(bytes[at + 1])) << 8 |
           qint64(quint8(bytes[at + 2])) << 16 | qint64(quint8(bytes[at + 3])) << 24;
}

/**
 * Picture.PropData: hex of what the engine's picture writes into a component stream. Files of most
 * versions wrap it as a binary property: the name "Data" (length byte first), the binary value mark
 * 0x0A and a 32-bit length. Inside: the picture class name (length byte first), then for TBitmap and
 * TJPEGImage a 32-bit length and the image file's bytes, for the others the image file's bytes. Some
 * older writers leave the wrapper out, a few the class name too.
 */
QImage decodePicture(const QByteArray& hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    static const QByteArray dataProperty = QByteArrayLiteral("\x04"
                                                             "Data\x0A");
    if (bytes.startsWith(dataProperty)) {
        const qint64 length = lengthAt(bytes, dataProperty.size());
        bytes = bytes.mid(dataProperty.size() + 4, length < 0 ? -1 : qsizetype(length));
    }
    QImage image;
    if (bytes.isEmpty() || image.loadFromData(bytes))
        return image;
    const QByteArray graphic = bytes.mid(1 + quint8(bytes[0]));
    if (const qint64 length = lengthAt(graphic, 0);
        length > 0 && length <= graphic.size() - 4 && image.loadFromData(graphic.mid(4, qsizetype(length))))
        return image;
    image.loadFromData(graphic);
    return image;
}

/** The picture class a PropData names ("TBitmap", "TMetafile" …); empty when it names none. */
QString pictureClass(const QByteArray& hex)
{
    QByteArray bytes = QByteArray::fromHex(hex.left(200));
    if (bytes.startsWith(QByteArrayLiteral("\x04"
                                           "Data\x0A")))
        bytes = bytes.mid(10);
    if (bytes.isEmpty() || bytes.size() < 1 + quint8(bytes[0]))
        return {};
    const QByteArray name = bytes.mid(1, quint8(bytes[0]));
    static const QRegularExpression identifier(u"^T[A-Za-z0-9_]+$"_s);
    return identifier.match(QString::fromLatin1(name)).hasMatch() ? QString::fromLatin1(name) : QString();
}

/** The characters around which a file is decoded run by run: quotes and tag marks. */
bool isMark(char c)
{
    return c == '"' || c == '\'' || c == '<' || c == '>';
}

/**
 * Decodes one run of a file between quotes and tag marks: UTF-8 when it is valid UTF-8, otherwise the
 * file's local code page. Older engine versions write memo texts in UTF-8 and other attributes (printer,
 * font name) in the machine's code page; the marks are ASCII and never the second byte of a character
 * of the code pages such files use, so each attribute value is decoded on its own.
 */
class RunDecoder
{
public:
    /** The code page is found in the file when a run needs it. */
    explicit RunDecoder(const QByteArray& file) : m_file(file) {}

    const QString& codePage()
    {
        if (m_codePage.isEmpty()) {
            m_codePage = Fr3File::codePageOf(m_file);
            m_local = QStringDecoder(m_codePage.toLatin1().constData());
        }
        return m_codePage;
    }

    /** The room decode() may need for a run of that many bytes. */
    qsizetype room(qsizetype bytes)
    {
        codePage();
        return qMax(m_utf8.requiredSpace(bytes), m_local.isValid() ? m_local.requiredSpace(bytes) : bytes);
    }

    /** Writes the run's characters at `out` and returns their end; `converted` tells it was not UTF-8. */
    QChar* decode(QByteArrayView run, QChar* out, bool& converted)
    {
        m_utf8.resetState();
        QChar* end = m_utf8.appendToBuffer(out, run);
        if (!m_utf8.hasError())
            return end;
        converted = true;
        codePage();
        if (!m_local.isValid()) {
            for (const char c : run)
                *out++ = QLatin1Char(c);
            return out;
        }
        m_local.resetState();
        return m_local.appendToBuffer(out, run);
    }

private:
    QStringDecoder m_utf8{QStringConverter::Utf8,
                          QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom};
    const QByteArray& m_file;
    QString m_codePage;
    QStringDecoder m_local;
};

/** The length of a byte order mark the file starts with. */
qsizetype bomLength(const QByteArray& bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

/**
 * A file's text: UTF-8 as a whole when it is, otherwise decoded run by run; then `runLengths` gets the
 * decoded length of each run that is not ASCII, in order, and `converted` whether one was not UTF-8.
 */
QString decodeFile(const QByteArray& bytes, RunDecoder& runs, QList<int>& runLengths, bool& converted)
{
    const QByteArrayView view = QByteArrayView(bytes).sliced(bomLength(bytes));
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    text.resize(view.size());
    QChar* out = text.data();
    qsizetype i = 0;
    while (i < view.size()) {
        if (isMark(view[i])) {
            *out++ = QLatin1Char(view[i++]);
            continue;
        }
        qsizetype end = i;
        bool ascii = true;
        for (; end < view.size() && !isMark(view[end]); ++end)
            ascii = ascii && uchar(view[end]) < 0x80;
        if (ascii) {
            for (; i < end; ++i)
                *out++ = QLatin1Char(view[i]);
            continue;
        }
        qsizetype at = out - text.data();
        if (const qsizetype room = runs.room(end - i) + (view.size() - end); at + room > text.size()) {
            text.resize(at + room);
            out = text.data() + at;
        }
        out = runs.decode(view.sliced(i, end - i), out, converted);
        runLengths.append(int(out - text.data() - at));
        i = end;
    }
    text.truncate(out - text.data());
    return text;
}

/**
 * Where places of a file's decoded text (a tag's '<', the character after its '>') are in its bytes.
 * Asked in increasing order only: it walks the file once.
 */
class ByteCursor
{
public:
    /** `runLengths` as decodeFile gives them; empty when the file is UTF-8 as a whole. */
    ByteCursor(const QByteArray& bytes, const QList<int>& runLengths)
        : m_bytes(bytes), m_runLengths(runLengths), m_byte(bomLength(bytes))
    {}

    const QByteArray& bytes() const { return m_bytes; }

    qsizetype at(qsizetype offset)
    {
        if (m_runLengths.isEmpty()) {
            // UTF-8: a character starts at each byte that does not continue one; four bytes make two.
            while (m_byte < m_bytes.size()) {
                const uchar c = uchar(m_bytes[m_byte]);
                if ((c & 0xC0) != 0x80) {
                    if (m_char >= offset)
                        break;
                    m_char += c >= 0xF0 ? 2 : 1;
                }
                ++m_byte;
            }
            return m_byte;
        }
        while (m_char < offset && m_byte < m_bytes.size()) {
            if (isMark(m_bytes[m_byte])) {
                ++m_char;
                ++m_byte;
                continue;
            }
            qsizetype end = m_byte;
            bool ascii = true;
            for (; end < m_bytes.size() && !isMark(m_bytes[end]); ++end)
                ascii = ascii && uchar(m_bytes[end]) < 0x80;
            const qsizetype chars = ascii ? end - m_byte : m_runLengths.value(m_run, 0);
            // Inside a run is no place the reader asks for.
            if (m_char + chars > offset)
                break;
            m_run += ascii ? 0 : 1;
            m_char += chars;
            m_byte = end;
        }
        return m_byte;
    }

private:
    const QByteArray& m_bytes;
    const QList<int>& m_runLengths;
    qsizetype m_byte = 0;
    qsizetype m_char = 0;
    qsizetype m_run = 0;
};

/** The number a text holds as written (a comma as decimal separator too), infinite or NaN included. */
std::optional<double> writtenNumber(const QString& text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double value = t.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

/** A number of the file as an int within [low, high]; unreadable, infinite or NaN text gives `fallback`. */
int integer(const QString& text, int fallback, int low, int high)
{
    const double value = Fr3File::number(text, fallback);
    return int(std::clamp(value, double(low), double(high)));
}

/*
 * The attributes the writer gives each element, in the order it writes them. A saved element that was
 * read from a file keeps its start tag and changes only the attributes whose written values differ from
 * those of the element as read.
 */

void add(ExtraAttributes& attributes, const QString& name, const QString& value)
{
    attributes.append({name, value});
}

void addNumber(ExtraAttributes& attributes, const QString& name, double value)
{
    attributes.append({name, numberText(value)});
}

void addExtra(ExtraAttributes& attributes, const ExtraAttributes& extra, const QStringList& skip = {})
{
    for (const auto& attribute : extra)
        if (!skip.contains(attribute.first))
            attributes.append(attribute);
}

bool hasAttribute(const ExtraAttributes& attributes, const QString& name)
{
    return std::any_of(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == name; });
}

ExtraAttributes reportAttributes(const ReportTemplate& report)
{
    ExtraAttributes a;
    add(a, u"Version"_s, u"4.0"_s);
    add(a, u"PrintOptions.Printer"_s, report.printerName.isEmpty() ? u"Default"_s : report.printerName);
    add(a, u"ReportOptions.Name"_s, report.reportName);
    if (!report.backgroundPicture.isEmpty())
        add(a, BackgroundAttribute, report.backgroundPicture);
    addExtra(a, report.extra, {u"Version"_s});
    if (!hasAttribute(report.extra, u"ScriptText.Text"_s))
        add(a, u"ScriptText.Text"_s, u"begin\r\n\r\nend."_s);
    return a;
}

ExtraAttributes pageAttributes(const ReportPage& p)
{
    ExtraAttributes a;
    add(a, u"Name"_s, p.name);
    addNumber(a, u"PaperWidth"_s, p.paperWidth);
    addNumber(a, u"PaperHeight"_s, p.paperHeight);
    add(a, u"PaperSize"_s, QString::number(p.paperSize));
    add(a, u"Orientation"_s, p.landscape ? u"poLandscape"_s : u"poPortrait"_s);
    addNumber(a, u"LeftMargin"_s, p.leftMargin);
    addNumber(a, u"RightMargin"_s, p.rightMargin);
    addNumber(a, u"TopMargin"_s, p.topMargin);
    addNumber(a, u"BottomMargin"_s, p.bottomMargin);
    addExtra(a, p.extra);
    return a;
}

double bandWidth(const ReportPage& p)
{
    return (p.paperWidth - p.leftMargin - p.rightMargin) * UnitsPerMm;
}

ExtraAttributes bandAttributes(const ReportBand& b, double width)
{
    ExtraAttributes a;
    add(a, u"Name"_s, b.name);
    addNumber(a, u"Height"_s, b.height);
    addNumber(a, u"Left"_s, 0);
    addNumber(a, u"Top"_s, b.top);
    addNumber(a, u"Width"_s, width);
    if (b.reprintOnNewPage)
        add(a, u"ReprintOnNewPage"_s, u"True"_s);
    if (b.kind == BandKind::MasterData) {
        if (b.dataSet.isEmpty()) {
            add(a, u"RowCount"_s, QString::number(b.rowCount));
        } else {
            add(a, u"DataSet"_s, b.dataSet);
            add(a, u"DataSetName"_s, b.dataSet);
        }
    }
    addExtra(a, b.extra);
    return a;
}

void addFont(ExtraAttributes& a, const ReportFont& f)
{
    add(a, u"Font.Charset"_s, QString::number(f.charset));
    add(a, u"Font.Color"_s, colorText(f.color));
    // Whole pixels, as the engine writes them.
    add(a, u"Font.Height"_s, QString::number(-qMax(1, qRound(f.pixelHeight))));
    add(a, u"Font.Name"_s, f.name);
    add(a, u"Font.Style"_s, QString::number(int(f.bold) | int(f.italic) << 1 | int(f.underline) << 2));
}

void addFrame(ExtraAttributes& a, const ReportObject& o)
{
    if (o.frameColor != Qt::black)
        add(a, u"Frame.Color"_s, colorText(o.frameColor));
    if (o.frameStyle != u"fsSolid"_s && !o.frameStyle.isEmpty())
        add(a, u"Frame.Style"_s, o.frameStyle);
    add(a, u"Frame.Typ"_s, QString::number(o.frameSides));
    addNumber(a, u"Frame.Width"_s, o.frameWidth);
}

void addFormat(ExtraAttributes& a, const DisplayFormat& f)
{
    if (f.kind == FormatKind::Text && f.format.isEmpty())
        return;
    add(a, u"DisplayFormat.DecimalSeparator"_s, f.decimalSeparator);
    add(a, u"DisplayFormat.FormatStr"_s, f.format);
    add(a, u"DisplayFormat.Kind"_s,
        f.kind == FormatKind::DateTime  ? u"fkDateTime"_s
        : f.kind == FormatKind::Numeric ? u"fkNumeric"_s
        : f.kind == FormatKind::Boolean ? u"fkBoolean"_s
                                        : u"fkText"_s);
}

/** An object's attributes; a kept one has only its place, the one thing the designer changes of it. */
ExtraAttributes objectAttributes(const ReportObject& o)
{
    ExtraAttributes a;
    if (o.kind == ObjectKind::Opaque) {
        addNumber(a, u"Left"_s, o.left);
        addNumber(a, u"Top"_s, o.top);
        return a;
    }
    add(a, u"Name"_s, o.name);
    addNumber(a, u"Left"_s, o.left);
    addNumber(a, u"Top"_s, o.top);
    addNumber(a, u"Width"_s, o.width);
    addNumber(a, u"Height"_s, o.height);
    switch (o.kind) {
    case ObjectKind::Memo:
        addFont(a, o.font);
        addFrame(a, o);
        add(a, u"Color"_s, colorText(o.fill));
        add(a, u"HAlign"_s,
            QStringList{u"haLeft"_s, u"haCenter"_s, u"haRight"_s, u"haBlock"_s}[int(o.hAlign)]);
        add(a, u"VAlign"_s, QStringList{u"vaTop"_s, u"vaCenter"_s, u"vaBottom"_s}[int(o.vAlign)]);
        add(a, u"WordWrap"_s, boolText(o.wordWrap));
        if (o.rotation != 0)
            add(a, u"Rotation"_s, QString::number(o.rotation));
        addFormat(a, o.displayFormat);
        break;
    case ObjectKind::Line:
        addFrame(a, o);
        if (o.diagonal)
            add(a, u"Diagonal"_s, u"True"_s);
        break;
    case ObjectKind::Shape:
        addFrame(a, o);
        add(a, u"Color"_s, colorText(o.fill));
        add(a, u"Shape"_s,
            QStringList{u"skRectangle"_s, u"skRoundRectangle"_s, u"skEllipse"_s}[int(o.shape)]);
        break;
    case ObjectKind::Picture:
        if (!o.pictureFile.isEmpty())
            add(a, u"FileLink"_s, o.pictureFile);
        if (!o.pictureData.isEmpty())
            add(a, u"Picture.PropData"_s, QString::fromLatin1(o.pictureData));
        add(a, u"Stretched"_s, boolText(o.stretched));
        add(a, u"KeepAspectRatio"_s, boolText(o.keepAspectRatio));
        addFrame(a, o);
        break;
    case ObjectKind::Barcode:
    case ObjectKind::QrCode:
        add(a, u"BarType"_s, o.barType);
        add(a, u"Expression"_s, o.expression);
        add(a, u"ShowText"_s, boolText(o.showText));
        addFont(a, o.font);
        addFrame(a, o);
        break;
    case ObjectKind::Opaque:
        break;
    }
    addExtra(a, o.extra);
    if (o.kind == ObjectKind::Memo || !o.text.isEmpty())
        add(a, u"Text"_s, o.text);
    return a;
}

class Reader
{
public:
    /** With a cursor over the file's bytes, each element read keeps its source. */
    Reader(const QString& xml, const QString& fileName, ByteCursor* cursor = nullptr)
        : m_source(xml), m_xml(xml), m_fileName(fileName), m_cursor(cursor)
    {}

    Fr3File::Loaded read()
    {
        Fr3File::Loaded loaded;
        ReportTemplate report;
        if (!m_xml.readNextStartElement()) {
            loaded.problem = notXml();
            return loaded;
        }
        if (m_xml.name() != u"TfrxReport"_s) {
            loaded.problem = u"文件%1不是报表模板（根元素是%2）"_s.arg(m_fileName, m_xml.name().toString());
            return loaded;
        }
        report.source = openSource();
        readReportAttributes(report);
        bool hasPage = false;
        while (m_xml.readNextStartElement()) {
            const QString name = m_xml.name().toString();
            if (isPage(name) && !hasPage) {
                if (name != u"TfrxReportPage"_s)
                    report.page.element = name;
                readPage(report.page);
                hasPage = true;
                continue;
            }
            if (isPage(name))
                m_unsupported.append(u"第二页及以后的页面"_s);
            else if (!quietChildren().contains(name))
                m_unsupported.append(describe(name));
            (hasPage ? report.elementsAfter : report.elementsBefore).append(rawElement());
        }
        if (m_xml.hasError()) {
            loaded.problem = notXml();
            return loaded;
        }
        if (m_cursor) {
            report.source.end = m_cursor->bytes().mid(m_end);
            report.source.written = reportAttributes(report);
        }
        loaded.report = std::move(report);
        loaded.unsupported = m_unsupported;
        loaded.unsupported.removeDuplicates();
        loaded.limited = m_limited;
        return loaded;
    }

private:
    /**
     * A number of the file within [low, high]; one outside (infinite and NaN included) is a template
     * problem, named in `limited`, and the nearest bound (or `fallback` for NaN) is used.
     */
    double bounded(const QString& who, const QString& attribute, const QString& text, double low, double high,
                   double fallback)
    {
        const std::optional<double> value = writtenNumber(text);
        if (!value)
            return fallback;
        const double used = std::isnan(*value) ? fallback : std::clamp(*value, low, high);
        if (used != *value)
            limit(who, attribute, text, used);
        return used;
    }

    double length(const QString& who, const QString& attribute, const QString& text)
    {
        return bounded(who, attribute, text, -ReportLimits::Length, ReportLimits::Length, 0);
    }

    void limit(const QString& who, const QString& attribute, const QString& text, double used)
    {
        m_limited.append(
            u"%1的%2“%3”超出范围，按%4处理"_s.arg(who, attribute, text.left(40), numberText(used)));
    }

    /** Counts an object or band; past the limit the element is skipped with one warning. */
    bool roomForObject()
    {
        if (++m_objects <= ReportLimits::Objects)
            return true;
        if (m_objects == ReportLimits::Objects + 1)
            m_limited.append(u"模板中的对象超过%1个，其余的已略过"_s.arg(ReportLimits::Objects));
        m_xml.skipCurrentElement();
        return false;
    }

    static const QStringList& quietChildren()
    {
        // Bookkeeping of the original engine; the data sets are ours to supply.
        static const QStringList names{u"Datasets"_s, u"Variables"_s, u"Style"_s, u"Styles"_s,
                                       u"TfrxDataPage"_s};
        return names;
    }

    QString notXml() const
    {
        return u"文件%1不是有效的报表模板：%2（第%3行）"_s
            .arg(m_fileName, m_xml.errorString().isEmpty() ? u"没有内容"_s : m_xml.errorString())
            .arg(m_xml.lineNumber());
    }

    QString describe(const QString& element) const
    {
        const QString objectName = m_xml.attributes().value(u"Name"_s).toString();
        return objectName.isEmpty() ? element : element + u' ' + objectName;
    }

    /** The start tag the reader stands on, and what comes before it since the last element read. */
    ElementSource openSource()
    {
        ElementSource source;
        if (!m_cursor)
            return source;
        const qint64 offset = m_xml.characterOffset();
        const qsizetype start = m_cursor->at(m_source.lastIndexOf(u'<', offset - 1));
        const qsizetype end = m_cursor->at(offset);
        source.at = start;
        source.before = m_cursor->bytes().mid(m_end, start - m_end);
        source.start = m_cursor->bytes().mid(start, end - start);
        m_end = end;
        return source;
    }

    /** Once the reader stands on the element's end: the rest of it since the last element read. */
    void closeSource(ElementSource& source)
    {
        if (!m_cursor)
            return;
        const qsizetype end = m_cursor->at(m_xml.characterOffset());
        source.end = m_cursor->bytes().mid(m_end, end - m_end);
        m_end = end;
    }

    /** Skips the current element and returns it exactly as the file holds it. */
    QString rawElement()
    {
        // A start tag holds no '<' of its own: the last one before the reader's place opens it.
        const qint64 start = m_source.lastIndexOf(u'<', m_xml.characterOffset() - 1);
        m_xml.skipCurrentElement();
        return start < 0 ? QString() : m_source.mid(start, m_xml.characterOffset() - start);
    }

    /** An element this program does not draw, kept whole, with the place and size it declares. */
    ReportObject opaqueObject()
    {
        ReportObject o;
        o.source = openSource();
        o.kind = ObjectKind::Opaque;
        o.element = m_xml.name().toString();
        const QString who = describe(o.element);
        for (const QXmlStreamAttribute& a : m_xml.attributes()) {
            const QString name = a.name().toString();
            double* length = name == u"Left"_s     ? &o.left
                             : name == u"Top"_s    ? &o.top
                             : name == u"Width"_s  ? &o.width
                             : name == u"Height"_s ? &o.height
                                                   : nullptr;
            if (length)
                *length = this->length(who, name, a.value().toString());
            else if (name == u"Name"_s)
                o.name = a.value().toString();
        }
        m_unsupported.append(who);
        o.xml = rawElement();
        closeSource(o.source);
        if (m_cursor)
            o.source.written = objectAttributes(o);
        return o;
    }

    ReportBand opaqueBand()
    {
        ReportBand band;
        band.source = openSource();
        band.kind = BandKind::Opaque;
        band.element = m_xml.name().toString();
        const QString who = describe(band.element);
        band.name = m_xml.attributes().value(u"Name"_s).toString();
        // For laying the band out only: the writer writes the element as it was read.
        if (const QStringView child = m_xml.attributes().value(u"Child"_s); !child.isEmpty())
            band.extra.append({u"Child"_s, child.toString()});
        band.top = length(who, u"Top"_s, m_xml.attributes().value(u"Top"_s).toString());
        band.height = bounded(who, u"Height"_s, m_xml.attributes().value(u"Height"_s).toString(), 0,
                              ReportLimits::Length, 0);
        m_unsupported.append(who);
        band.xml = rawElement();
        closeSource(band.source);
        // Its objects are read too, for the bands the report lays out (child, column and group bands).
        Reader inner(band.xml, m_fileName);
        inner.m_objects = m_objects;
        band.objects = inner.bandObjects();
        m_objects = inner.m_objects;
        m_limited += inner.m_limited;
        return band;
    }

    /** The objects this program draws of the one band the reader holds; the rest is left out. */
    QList<ReportObject> bandObjects()
    {
        QList<ReportObject> objects;
        if (!m_xml.readNextStartElement())
            return objects;
        while (m_xml.readNextStartElement()) {
            const QString name = m_xml.name().toString();
            if (!objectKinds().contains(name))
                m_xml.skipCurrentElement();
            else if (roomForObject())
                objects.append(readObject(objectKinds().value(name)));
        }
        return objects;
    }

    /** Visits every attribute; `take` returns false for the ones to keep as extra. */
    template <typename Take> ExtraAttributes attributes(Take take)
    {
        ExtraAttributes extra;
        for (const QXmlStreamAttribute& a : m_xml.attributes()) {
            const QString name = a.name().toString();
            const QString value = a.value().toString();
            if (!take(name, value))
                extra.append({name, value});
        }
        return extra;
    }

    void readReportAttributes(ReportTemplate& report)
    {
        report.extra = attributes([&](const QString& name, const QString& value) {
            if (name == u"PrintOptions.Printer"_s) {
                report.printerName = value == u"Default"_s || value == u"默认"_s ? QString() : value;
                return true;
            }
            if (name == u"ReportOptions.Name"_s) {
                report.reportName = value;
                return true;
            }
            if (name == BackgroundAttribute) {
                report.backgroundPicture = value;
                return true;
            }
            if (name == u"ScriptText.Text"_s && hasScript(value))
                m_unsupported.append(u"脚本"_s);
            return false;
        });
    }

    static bool hasScript(const QString& text)
    {
        QString code = text.simplified().toLower();
        code.remove(u' ');
        return !code.isEmpty() && code != u"beginend."_s;
    }

    void readPage(ReportPage& page)
    {
        page.source = openSource();
        page.extra = attributes([&](const QString& name, const QString& value) {
            double* mm = name == u"PaperWidth"_s     ? &page.paperWidth
                         : name == u"PaperHeight"_s  ? &page.paperHeight
                         : name == u"LeftMargin"_s   ? &page.leftMargin
                         : name == u"TopMargin"_s    ? &page.topMargin
                         : name == u"RightMargin"_s  ? &page.rightMargin
                         : name == u"BottomMargin"_s ? &page.bottomMargin
                                                     : nullptr;
            if (mm) {
                const bool paper = name.startsWith(u"Paper"_s);
                *mm = bounded(u"页面"_s, name, value, paper ? 1 : -ReportLimits::PaperMm,
                              ReportLimits::PaperMm, *mm);
                return true;
            }
            if (name == u"Name"_s)
                page.name = value;
            else if (name == u"PaperSize"_s)
                page.paperSize = integer(value, 9, 0, 0xFFFF);
            else if (name == u"Orientation"_s)
                page.landscape = value == u"poLandscape"_s;
            else
                return false;
            return true;
        });
        m_bandWidth = bandWidth(page);
        while (m_xml.readNextStartElement()) {
            const QString name = m_xml.name().toString();
            if (!roomForObject())
                continue;
            if (bandKinds().contains(name))
                page.bands.append(readBand(bandKinds().value(name)));
            else if (objectKinds().contains(name))
                page.objects.append(readObject(objectKinds().value(name)));
            else if (isOtherBand(name))
                page.bands.append(opaqueBand());
            else
                page.objects.append(opaqueObject());
        }
        closeSource(page.source);
        if (m_cursor)
            page.source.written = pageAttributes(page);
    }

    ReportBand readBand(BandKind kind)
    {
        ReportBand band;
        band.source = openSource();
        band.kind = kind;
        const QString who = describe(className(kind));
        band.extra = attributes([&](const QString& name, const QString& value) {
            if (name == u"Name"_s)
                band.name = value;
            else if (name == u"Top"_s)
                band.top = length(who, name, value);
            else if (name == u"Height"_s)
                band.height = bounded(who, name, value, 0, ReportLimits::Length, 0);
            else if (name == u"DataSetName"_s || (name == u"DataSet"_s && band.dataSet.isEmpty()))
                band.dataSet = value;
            else if (name == u"RowCount"_s)
                band.rowCount = int(bounded(who, name, value, 0, ReportLimits::RowCount, 1));
            else if (name == u"ReprintOnNewPage"_s)
                band.reprintOnNewPage = boolOf(value);
            else
                return name == u"Left"_s || name == u"Width"_s || name == u"DataSet"_s;
            return true;
        });
        while (m_xml.readNextStartElement()) {
            const QString name = m_xml.name().toString();
            if (objectKinds().contains(name)) {
                if (roomForObject())
                    band.objects.append(readObject(objectKinds().value(name)));
            } else if (roomForObject()) {
                band.objects.append(opaqueObject());
            }
        }
        closeSource(band.source);
        if (m_cursor)
            band.source.written = bandAttributes(band, m_bandWidth);
        return band;
    }

    ReportObject readObject(ObjectKind kind)
    {
        ReportObject o;
        o.source = openSource();
        o.kind = kind;
        if (const QString element = m_xml.name().toString(); element != className(kind))
            o.element = element;
        // Newer files hold the text in Text, older ones in Memo.UTF8W, Memo.UTF8 or Memo.Text; the first
        // found wins.
        bool hasText = false;
        const QString who = describe(m_xml.name().toString());
        o.extra = attributes([&](const QString& name, const QString& value) {
            return ownsAttribute(kind, name) && readObjectAttribute(o, who, name, value, hasText);
        });
        while (m_xml.readNextStartElement()) {
            m_unsupported.append(describe(m_xml.name().toString()));
            o.children.append(rawElement());
        }
        if (o.kind == ObjectKind::Picture && !o.pictureData.isEmpty()) {
            o.picture = decodePicture(o.pictureData);
            if (o.picture.isNull()) {
                const QString kind = pictureClass(o.pictureData);
                m_limited.append(u"%1的图片数据（%2）无法解码，打印时不显示"_s.arg(
                    who, kind.isEmpty() ? u"格式不明"_s : kind));
            }
        }
        if (o.kind == ObjectKind::Line && o.frameSides == 0)
            o.frameSides = FrameSide::Top;
        closeSource(o.source);
        if (m_cursor)
            o.source.written = objectAttributes(o);
        return o;
    }

    bool readObjectAttribute(ReportObject& o, const QString& who, const QString& name, const QString& value,
                             bool& hasText)
    {
        double* length = name == u"Left"_s     ? &o.left
                         : name == u"Top"_s    ? &o.top
                         : name == u"Width"_s  ? &o.width
                         : name == u"Height"_s ? &o.height
                                               : nullptr;
        if (length) {
            *length = this->length(who, name, value);
            return true;
        }
        if (name == u"Text"_s || name == u"Memo.UTF8W"_s || name == u"Memo.UTF8"_s ||
            name == u"Memo.Text"_s) {
            if (!hasText)
                o.text = name == u"Memo.UTF8"_s ? fromUtf8Bytes(value) : value;
            hasText = true;
            return true;
        }
        if (name.startsWith(u"Font."_s))
            return readFont(o.font, who, name, value);
        if (name.startsWith(u"Frame."_s))
            return readFrame(o, who, name, value);
        if (name.startsWith(u"DisplayFormat."_s))
            return readFormat(o.displayFormat, name.mid(14), value);
        if (name == u"Name"_s)
            o.name = value;
        else if (name == u"HAlign"_s)
            o.hAlign = value == u"haCenter"_s  ? HAlign::Center
                       : value == u"haRight"_s ? HAlign::Right
                       : value == u"haBlock"_s ? HAlign::Block
                                               : HAlign::Left;
        else if (name == u"VAlign"_s)
            o.vAlign = value == u"vaCenter"_s   ? VAlign::Center
                       : value == u"vaBottom"_s ? VAlign::Bottom
                                                : VAlign::Top;
        else if (name == u"WordWrap"_s)
            o.wordWrap = boolOf(value);
        else if (name == u"Color"_s)
            o.fill = colorOf(value, QColor());
        else if (name == u"Shape"_s)
            o.shape = value == u"skEllipse"_s          ? ShapeKind::Ellipse
                      : value == u"skRoundRectangle"_s ? ShapeKind::RoundRectangle
                                                       : ShapeKind::Rectangle;
        else if (name == u"Diagonal"_s)
            o.diagonal = boolOf(value);
        else if (name == u"Picture.PropData"_s)
            o.pictureData = value.toLatin1();
        else if (name == u"FileLink"_s)
            o.pictureFile = value;
        else if (name == u"Stretched"_s)
            o.stretched = boolOf(value);
        else if (name == u"KeepAspectRatio"_s)
            o.keepAspectRatio = boolOf(value);
        else if (name == u"BarType"_s)
            o.barType = value;
        else if (name == u"Expression"_s)
            o.expression = value;
        else if (name == u"ShowText"_s)
            o.showText = boolOf(value);
        else if (name == u"Rotation"_s)
            o.rotation = integer(value, 0, -360, 360);
        else
            return false;
        return true;
    }

    bool readFont(ReportFont& font, const QString& who, const QString& name, const QString& value)
    {
        const QString key = name.mid(5);
        if (key == u"Name"_s) {
            font.name = value;
        } else if (key == u"Height"_s) {
            // A negative height is the pixel height; a positive one includes the internal leading.
            const double height =
                bounded(who, name, value, -ReportLimits::FontPixels, ReportLimits::FontPixels, -13);
            font.pixelHeight = height < 0 ? -height : height * 0.85;
        } else if (key == u"Style"_s) {
            const int style = integer(value, 0, 0, 0xFF);
            font.bold = style & 1;
            font.italic = style & 2;
            font.underline = style & 4;
        } else if (key == u"Color"_s) {
            font.color = colorOf(value, Qt::black);
        } else if (key == u"Charset"_s) {
            font.charset = integer(value, 134, 0, 0xFF);
        } else {
            return false;
        }
        return true;
    }

    bool readFrame(ReportObject& o, const QString& who, const QString& name, const QString& value)
    {
        const QString key = name.mid(6);
        if (key == u"Typ"_s)
            o.frameSides = integer(value, 0, 0, 0xFFFF) & FrameSide::All;
        else if (key == u"Width"_s)
            o.frameWidth = bounded(who, name, value, 0, ReportLimits::FrameWidth, 1);
        else if (key == u"Color"_s)
            o.frameColor = colorOf(value, Qt::black);
        else if (key == u"Style"_s)
            o.frameStyle = value;
        else
            return false;
        return true;
    }

    static bool readFormat(DisplayFormat& format, const QString& key, const QString& value)
    {
        if (key == u"FormatStr"_s) {
            format.format = value;
            if (format.kind == FormatKind::Text)
                format.kind = FormatKind::Numeric;
        } else if (key == u"Kind"_s) {
            format.kind = value == u"fkDateTime"_s  ? FormatKind::DateTime
                          : value == u"fkText"_s    ? FormatKind::Text
                          : value == u"fkBoolean"_s ? FormatKind::Boolean
                                                    : FormatKind::Numeric;
        } else if (key == u"DecimalSeparator"_s) {
            format.decimalSeparator = value;
        } else {
            return false;
        }
        return true;
    }

    const QString& m_source;
    QXmlStreamReader m_xml;
    QString m_fileName;
    QStringList m_unsupported;
    QStringList m_limited;
    int m_objects = 0;
    ByteCursor* m_cursor = nullptr;
    /** Where the last element read (or start tag) ends in the file's bytes. */
    qsizetype m_end = 0;
    double m_bandWidth = 0;
};

/** An attribute value as the file writes it between quotes of that kind. */
QByteArray escaped(const QString& value, char quote = '"')
{
    QString text;
    text.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            text += u"&amp;"_s;
            break;
        case u'<':
            text += u"&lt;"_s;
            break;
        case u'>':
            text += u"&gt;"_s;
            break;
        case u'"':
            text += quote == '"' ? u"&quot;"_s : u"\""_s;
            break;
        case u'\'':
            text += quote == '\'' ? u"&apos;"_s : u"'"_s;
            break;
        case u'\n':
            text += u"&#10;"_s;
            break;
        case u'\r':
            text += u"&#13;"_s;
            break;
        case u'\t':
            text += u"&#9;"_s;
            break;
        default:
            text += c;
        }
    }
    return text.toUtf8();
}

QByteArray startTag(const QString& element, const ExtraAttributes& attributes, bool empty)
{
    QByteArray tag = '<' + element.toUtf8();
    for (const auto& [name, value] : attributes)
        tag += ' ' + name.toUtf8() + "=\"" + escaped(value) + '"';
    return tag + (empty ? "/>" : ">");
}

/** An attribute of a start tag as places in its bytes. */
struct TagAttribute
{
    QString name;
    /** Where the space before the name starts, where the value starts and where it ends (its quote). */
    qsizetype from = 0;
    qsizetype valueFrom = 0;
    qsizetype valueTo = 0;
    char quote = '"';
};

/** The attributes of a start tag read from a file; `insertAt` is where one more would go. */
QList<TagAttribute> tagAttributes(const QByteArray& tag, qsizetype& insertAt)
{
    QList<TagAttribute> attributes;
    const auto space = [&](qsizetype i) { return i < tag.size() && QChar(tag[i]).isSpace(); };
    qsizetype i = 1;
    while (i < tag.size() && !space(i) && tag[i] != '/' && tag[i] != '>')
        ++i;
    insertAt = i;
    while (i < tag.size()) {
        const qsizetype from = i;
        while (space(i))
            ++i;
        if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') {
            insertAt = from;
            break;
        }
        TagAttribute a;
        a.from = from;
        const qsizetype nameFrom = i;
        while (i < tag.size() && tag[i] != '=' && !space(i))
            ++i;
        a.name = QString::fromUtf8(tag.mid(nameFrom, i - nameFrom));
        while (i < tag.size() && (space(i) || tag[i] == '='))
            ++i;
        if (i >= tag.size())
            break;
        a.quote = tag[i];
        a.valueFrom = ++i;
        while (i < tag.size() && tag[i] != a.quote)
            ++i;
        a.valueTo = i++;
        attributes.append(a);
    }
    return attributes;
}

/** A changed value; a number keeps the decimal comma the file wrote it with. */
QByteArray changedValue(const QString& value, const QByteArray& old, char quote)
{
    static const QRegularExpression decimal(u"^-?\\d+\\.\\d+$"_s);
    if (old.contains(',') && !old.contains('.') && decimal.match(value).hasMatch())
        return escaped(QString(value).replace(u'.', u','), quote);
    return escaped(value, quote);
}

/**
 * A start tag read from a file, with the attributes whose written value differs between `was` (the
 * element as read) and `now` changed in place, added at its end or removed; all else stays byte for byte.
 */
QByteArray patched(const QByteArray& tag, const ExtraAttributes& was, const ExtraAttributes& now)
{
    QHash<QString, QString> before;
    QHash<QString, QString> after;
    for (const auto& [name, value] : was)
        before.insert(name, value);
    for (const auto& [name, value] : now)
        after.insert(name, value);
    QSet<QString> touched;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()) || before.value(it.key()) != it.value())
            touched.insert(it.key());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            touched.insert(it.key());
    if (touched.isEmpty())
        return tag;
    qsizetype insertAt = tag.size();
    const QList<TagAttribute> attributes = tagAttributes(tag, insertAt);
    struct Edit
    {
        qsizetype from;
        qsizetype to;
        QByteArray with;
    };
    QList<Edit> edits;
    QSet<QString> inTag;
    // The text of a memo is written as Text; the older attribute it was read from would still hold the old.
    const bool textChanged = touched.contains(u"Text"_s) && after.contains(u"Text"_s);
    static const QStringList olderText{u"Memo.UTF8W"_s, u"Memo.UTF8"_s, u"Memo.Text"_s};
    for (const TagAttribute& a : attributes) {
        const bool stale = textChanged && olderText.contains(a.name) && !after.contains(a.name);
        if (!touched.contains(a.name) && !stale)
            continue;
        if (after.contains(a.name) && !inTag.contains(a.name))
            edits.append(
                {a.valueFrom, a.valueTo,
                 changedValue(after.value(a.name), tag.mid(a.valueFrom, a.valueTo - a.valueFrom), a.quote)});
        else
            edits.append({a.from, a.valueTo + 1, {}});
        inTag.insert(a.name);
    }
    QByteArray added;
    for (const auto& [name, value] : now)
        if (touched.contains(name) && !inTag.contains(name)) {
            added += ' ' + name.toUtf8() + "=\"" + escaped(value) + '"';
            inTag.insert(name);
        }
    if (!added.isEmpty())
        edits.append({insertAt, insertAt, added});
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from > b.from; });
    QByteArray result = tag;
    for (const Edit& e : edits)
        result.replace(e.from, e.to - e.from, e.with);
    return result;
}

/** A start tag that closed its element, opened for children. */
QByteArray opened(const QByteArray& tag)
{
    QByteArray open = tag.chopped(tag.endsWith("/>") ? 2 : 1);
    while (!open.isEmpty() && QChar(open.back()).isSpace())
        open.chop(1);
    return open + '>';
}

QByteArray tagName(const QByteArray& tag)
{
    qsizetype end = 1;
    while (end < tag.size() && !QChar(tag[end]).isSpace() && tag[end] != '/' && tag[end] != '>')
        ++end;
    return tag.mid(1, end - 1);
}

bool isSpaceOnly(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return QChar(c).isSpace(); });
}

/**
 * Writes a template. An element read from a file is written as it was read, its start tag changed only
 * where the template changed, and whatever lay between elements (comments, line ends, indentation) is
 * kept; new elements take the line breaks of their neighbours.
 */
class Writer
{
public:
    QByteArray write(const ReportTemplate& report)
    {
        if (report.source.isValid() && report.page.source.isValid())
            return report.source.before +
                   patched(report.source.start, report.source.written, reportAttributes(report)) +
                   page(report.page, {}) + report.source.end;
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                         startTag(u"TfrxReport"_s, reportAttributes(report), false);
        const QByteArray line = "\n    ";
        if (report.elementsBefore.isEmpty() && report.elementsAfter.isEmpty())
            xml +=
                line + "<Datasets>" + line + "    " +
                startTag(u"item"_s,
                         {{u"DataSet"_s, u"frxDBDataset1"_s}, {u"DataSetName"_s, u"frxDBDataset1"_s}}, true) +
                line + "</Datasets>" + line +
                startTag(u"TfrxDataPage"_s,
                         {{u"Name"_s, u"Data"_s},
                          {u"Height"_s, u"1000"_s},
                          {u"Left"_s, u"0"_s},
                          {u"Top"_s, u"0"_s},
                          {u"Width"_s, u"1000"_s}},
                         true);
        for (const QString& element : report.elementsBefore)
            xml += line + element.toUtf8();
        xml += page(report.page, line);
        for (const QString& element : report.elementsAfter)
            xml += line + element.toUtf8();
        return xml + "\n</TfrxReport>\n";
    }

private:
    /** Before a new element: the line break and indentation of the last kept one, or `fallback`. */
    template <typename List> static QByteArray lineOf(const List& siblings, const QByteArray& fallback)
    {
        for (auto it = siblings.crbegin(); it != siblings.crend(); ++it)
            if (it->source.isValid() && isSpaceOnly(it->source.before) && !it->source.before.isEmpty())
                return it->source.before;
        return fallback;
    }

    /** An element with its children; `line` goes before it when it was not read from a file. */
    static QByteArray element(const ElementSource& source, const QString& className,
                              const ExtraAttributes& attributes, const QByteArray& children,
                              const QByteArray& line)
    {
        if (!source.isValid()) {
            if (children.isEmpty())
                return line + startTag(className, attributes, true);
            return line + startTag(className, attributes, false) + children + line + "</" +
                   className.toUtf8() + '>';
        }
        QByteArray start = patched(source.start, source.written, attributes);
        QByteArray end = source.end;
        if (!children.isEmpty() && end.isEmpty()) {
            start = opened(start);
            end = (isSpaceOnly(source.before) ? source.before : line) + "</" + tagName(start) + '>';
        }
        return source.before + start + children + end;
    }

    QByteArray page(const ReportPage& p, const QByteArray& line)
    {
        // Bands and objects in the order the file held them; new ones after the one before them.
        struct Child
        {
            qint64 at;
            const ReportBand* band;
            const ReportObject* object;
        };
        QList<Child> children;
        qint64 at = -1;
        for (const ReportBand& b : p.bands)
            children.append({at = b.source.isValid() ? b.source.at : at, &b, nullptr});
        at = -1;
        for (const ReportObject& o : p.objects)
            children.append({at = o.source.isValid() ? o.source.at : at, nullptr, &o});
        std::stable_sort(children.begin(), children.end(),
                         [](const Child& a, const Child& b) { return a.at < b.at; });
        const QByteArray inner = lineOf(p.bands, lineOf(p.objects, line + "    "));
        const double width = bandWidth(p);
        QByteArray xml;
        for (const Child& child : children)
            xml += child.band ? band(*child.band, width, inner) : object(*child.object, inner);
        return element(p.source, p.element.isEmpty() ? u"TfrxReportPage"_s : p.element, pageAttributes(p),
                       xml, line);
    }

    QByteArray band(const ReportBand& b, double width, const QByteArray& line)
    {
        if (b.kind == BandKind::Opaque)
            return b.source.isValid() ? b.source.before + b.source.start + b.source.end
                                      : line + b.xml.toUtf8();
        const QByteArray inner = lineOf(b.objects, line + "    ");
        QByteArray xml;
        for (const ReportObject& o : b.objects)
            xml += object(o, inner);
        return element(b.source, className(b.kind), bandAttributes(b, width), xml, line);
    }

    static QByteArray object(const ReportObject& o, const QByteArray& line)
    {
        if (o.source.isValid())
            return o.source.before + patched(o.source.start, o.source.written, objectAttributes(o)) +
                   o.source.end;
        if (o.kind == ObjectKind::Opaque)
            return line + placed(o).toUtf8();
        QByteArray children;
        for (const QString& child : o.children)
            children += line + "    " + child.toUtf8();
        return element({}, o.element.isEmpty() ? className(o.kind) : o.element, objectAttributes(o), children,
                       line);
    }

    /** A kept element as read; moved in the designer, with its new Left and Top and nothing else changed. */
    static QString placed(const ReportObject& o)
    {
        QXmlStreamReader in(o.xml);
        if (!in.readNextStartElement())
            return o.xml;
        const QXmlStreamAttributes attributes = in.attributes();
        const auto moved = [&](const QString& name, double now) {
            return attributes.hasAttribute(name) || now != 0
                       ? std::abs(Fr3File::number(attributes.value(name).toString()) - now) > 1e-4
                       : false;
        };
        if (!moved(u"Left"_s, o.left) && !moved(u"Top"_s, o.top))
            return o.xml;
        QString text;
        QXmlStreamWriter out(&text);
        out.writeStartElement(in.qualifiedName().toString());
        for (const QXmlStreamAttribute& a : attributes)
            if (a.qualifiedName() != u"Left"_s && a.qualifiedName() != u"Top"_s)
                out.writeAttribute(a);
        out.writeAttribute(u"Left"_s, numberText(o.left));
        out.writeAttribute(u"Top"_s, numberText(o.top));
        for (in.readNext(); !in.atEnd() && !in.hasError(); in.readNext())
            if (in.tokenType() != QXmlStreamReader::EndDocument)
                out.writeCurrentToken(in);
        return text;
    }
};

} // namespace

double Fr3File::number(const QString& text, double fallback)
{
    const std::optional<double> value = writtenNumber(text);
    return value && std::isfinite(*value) ? *value : fallback;
}

QString Fr3File::codePageOf(const QByteArray& xml)
{
    // The Windows character sets (Font.Charset) and their code pages; DEFAULT_CHARSET (1) counts as
    // ANSI_CHARSET (0), the Western one.
    static const QHash<int, QString> codePages{
        {0, u"windows-1252"_s},   {1, u"windows-1252"_s},   {128, u"Shift_JIS"_s},
        {129, u"windows-949"_s},  {134, u"GBK"_s},          {136, u"Big5"_s},
        {161, u"windows-1253"_s}, {162, u"windows-1254"_s}, {163, u"windows-1258"_s},
        {177, u"windows-1255"_s}, {178, u"windows-1256"_s}, {186, u"windows-1257"_s},
        {204, u"windows-1251"_s}, {222, u"windows-874"_s},  {238, u"windows-1250"_s}};
    static const QRegularExpression charset(u"Font\\.Charset=\"(\\d+)\""_s);
    QHash<QString, int> votes;
    QRegularExpressionMatchIterator it = charset.globalMatch(QString::fromLatin1(xml));
    while (it.hasNext()) {
        const QString codePage = codePages.value(it.next().captured(1).toInt());
        if (!codePage.isEmpty())
            ++votes[codePage];
    }
    // A Chinese or other national character set outvotes the Western one that a few English fonts carry.
    QString best;
    for (auto vote = votes.cbegin(); vote != votes.cend(); ++vote) {
        const bool western = vote.key() == u"windows-1252"_s;
        const bool bestWestern = best == u"windows-1252"_s;
        if (best.isEmpty() || (bestWestern && !western) ||
            (western == bestWestern && vote.value() > votes.value(best)))
            best = vote.key();
    }
    return best.isEmpty() ? u"GBK"_s : best;
}

Fr3File::Loaded Fr3File::parse(const QByteArray& xml, const QString& fileName)
{
    // Older versions of the engine declare UTF-8 but write some attributes in the machine's code page.
    RunDecoder runs(xml);
    QList<int> runLengths;
    bool converted = false;
    const QString text = decodeFile(xml, runs, runLengths, converted);
    ByteCursor cursor(xml, runLengths);
    Loaded loaded = Reader(text, fileName, &cursor).read();
    if (loaded.report && converted)
        loaded.limited.prepend(
            u"模板%1中有不是UTF-8的文字，已按%2编码转换读取（保存时未改动的部分原样保留）"_s.arg(
                fileName, runs.codePage()));
    return loaded;
}

std::optional<QByteArray> Fr3File::readBytes(const QString& path, QString& problem)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        problem = u"报表模板%1不存在"_s.arg(path);
        return std::nullopt;
    }
    // A device or a pipe never ends or never answers; only a file can be a template.
    if (!info.isFile()) {
        problem = u"报表模板%1不是普通文件，不能读取"_s.arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = u"无法读取报表模板%1：%2"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.read(ReportLimits::FileBytes + 1);
    if (bytes.size() > ReportLimits::FileBytes) {
        problem =
            u"报表模板%1太大（超过%2 MB），不能读取"_s.arg(path).arg(ReportLimits::FileBytes / (1024 * 1024));
        return std::nullopt;
    }
    if (file.error() != QFileDevice::NoError) {
        problem = u"无法读取报表模板%1：%2"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    return bytes;
}

Fr3File::Loaded Fr3File::read(const QString& path)
{
    Loaded loaded;
    const std::optional<QByteArray> bytes = readBytes(path, loaded.problem);
    return bytes ? parse(*bytes, path) : loaded;
}

QByteArray Fr3File::serialize(const ReportTemplate& report)
{
    return Writer().write(report);
}

std::optional<QString> Fr3File::write(const ReportTemplate& report, const QString& path)
{
    // Renaming a new file into place would replace a device or a pipe itself.
    if (const QFileInfo target(path); target.exists() && !target.isFile())
        return u"无法保存报表模板%1：它不是普通文件"_s.arg(path);
    const QByteArray bytes = Writer().write(report);
    // What the writer cannot express (a control character in a text …) gives XML that no reader takes;
    // such a file must never take the place of one that opens.
    const Loaded check = parse(bytes, path);
    if (!check.report)
        return u"无法保存报表模板%1：写出的内容不能再读取（%2），原模板没有改动"_s.arg(path, check.problem);
    AtomicFile file(path);
    if (!file.open())
        return u"无法保存报表模板%1：%2，原模板没有改动"_s.arg(path, file.errorString());
    file.device().write(bytes);
    if (const std::optional<QString> problem = file.commit())
        return u"无法保存报表模板%1：%2，原模板没有改动"_s.arg(path, *problem);
    return std::nullopt;
}
