#include "core/reports/Fr3File.h"

#include "core/data/AtomicFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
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

/** Picture.PropData: hex of the picture class name (length byte first) and the image file's bytes. */
QImage decodePicture(const QByteArray& hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    QImage image;
    if (image.loadFromData(bytes))
        return image;
    if (bytes.isEmpty())
        return {};
    const int nameLength = quint8(bytes[0]);
    const QByteArray rest = bytes.mid(1 + nameLength);
    if (image.loadFromData(rest))
        return image;
    // TBitmap data is preceded by its length.
    image.loadFromData(rest.mid(4));
    return image;
}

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

class Reader
{
public:
    Reader(const QString& xml, const QString& fileName) : m_source(xml), m_xml(xml), m_fileName(fileName) {}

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
        return o;
    }

    ReportBand opaqueBand()
    {
        ReportBand band;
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
    }

    ReportBand readBand(BandKind kind)
    {
        ReportBand band;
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
        return band;
    }

    ReportObject readObject(ObjectKind kind)
    {
        ReportObject o;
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
        if (o.kind == ObjectKind::Picture && !o.pictureData.isEmpty())
            o.picture = decodePicture(o.pictureData);
        if (o.kind == ObjectKind::Line && o.frameSides == 0)
            o.frameSides = FrameSide::Top;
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
};

class Writer
{
public:
    explicit Writer(QIODevice* device) : m_xml(device) { m_xml.setAutoFormatting(true); }

    /** False when the XML could not be written out. */
    bool write(const ReportTemplate& report)
    {
        m_xml.writeStartDocument();
        m_xml.writeStartElement(u"TfrxReport"_s);
        m_xml.writeAttribute(u"Version"_s, u"4.0"_s);
        m_xml.writeAttribute(u"PrintOptions.Printer"_s,
                             report.printerName.isEmpty() ? u"Default"_s : report.printerName);
        m_xml.writeAttribute(u"ReportOptions.Name"_s, report.reportName);
        if (!report.backgroundPicture.isEmpty())
            m_xml.writeAttribute(BackgroundAttribute, report.backgroundPicture);
        extra(report.extra, {u"Version"_s});
        if (!hasAttribute(report.extra, u"ScriptText.Text"_s))
            m_xml.writeAttribute(u"ScriptText.Text"_s, u"begin\r\n\r\nend."_s);
        if (report.elementsBefore.isEmpty() && report.elementsAfter.isEmpty())
            usualElements();
        for (const QString& element : report.elementsBefore)
            raw(element);
        page(report.page);
        for (const QString& element : report.elementsAfter)
            raw(element);
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
        return !m_xml.hasError();
    }

    /** The elements kept as read, in the order of the markers standing for them in the written XML. */
    const QStringList& rawElements() const { return m_raw; }
    static QByteArray marker(qsizetype index) { return "<!--fr3-kept-" + QByteArray::number(index) + "-->"; }

private:
    /** What a new template holds besides its page: the data set and the data page. */
    void usualElements()
    {
        m_xml.writeStartElement(u"Datasets"_s);
        m_xml.writeEmptyElement(u"item"_s);
        m_xml.writeAttribute(u"DataSet"_s, u"frxDBDataset1"_s);
        m_xml.writeAttribute(u"DataSetName"_s, u"frxDBDataset1"_s);
        m_xml.writeEndElement();
        m_xml.writeEmptyElement(u"TfrxDataPage"_s);
        m_xml.writeAttribute(u"Name"_s, u"Data"_s);
        m_xml.writeAttribute(u"Height"_s, u"1000"_s);
        m_xml.writeAttribute(u"Left"_s, u"0"_s);
        m_xml.writeAttribute(u"Top"_s, u"0"_s);
        m_xml.writeAttribute(u"Width"_s, u"1000"_s);
    }

    /** A marker the kept element takes the place of once the XML is written. */
    void raw(const QString& xml)
    {
        m_xml.writeComment(QString::fromLatin1(marker(m_raw.size()).mid(4).chopped(3)));
        m_raw.append(xml);
    }

    static bool hasAttribute(const ExtraAttributes& attributes, const QString& name)
    {
        return std::any_of(attributes.begin(), attributes.end(),
                           [&](const auto& a) { return a.first == name; });
    }

    void extra(const ExtraAttributes& attributes, const QStringList& skip = {})
    {
        for (const auto& [name, value] : attributes)
            if (!skip.contains(name))
                m_xml.writeAttribute(name, value);
    }

    void number(const QString& name, double value) { m_xml.writeAttribute(name, numberText(value)); }

    void page(const ReportPage& p)
    {
        m_xml.writeStartElement(p.element.isEmpty() ? u"TfrxReportPage"_s : p.element);
        m_xml.writeAttribute(u"Name"_s, p.name);
        number(u"PaperWidth"_s, p.paperWidth);
        number(u"PaperHeight"_s, p.paperHeight);
        m_xml.writeAttribute(u"PaperSize"_s, QString::number(p.paperSize));
        m_xml.writeAttribute(u"Orientation"_s, p.landscape ? u"poLandscape"_s : u"poPortrait"_s);
        number(u"LeftMargin"_s, p.leftMargin);
        number(u"RightMargin"_s, p.rightMargin);
        number(u"TopMargin"_s, p.topMargin);
        number(u"BottomMargin"_s, p.bottomMargin);
        extra(p.extra);
        const double width = (p.paperWidth - p.leftMargin - p.rightMargin) * UnitsPerMm;
        for (const ReportBand& b : p.bands)
            band(b, width);
        for (const ReportObject& o : p.objects)
            object(o);
        m_xml.writeEndElement();
    }

    void band(const ReportBand& b, double width)
    {
        if (b.kind == BandKind::Opaque) {
            raw(b.xml);
            return;
        }
        m_xml.writeStartElement(className(b.kind));
        m_xml.writeAttribute(u"Name"_s, b.name);
        number(u"Height"_s, b.height);
        number(u"Left"_s, 0);
        number(u"Top"_s, b.top);
        number(u"Width"_s, width);
        if (b.reprintOnNewPage)
            m_xml.writeAttribute(u"ReprintOnNewPage"_s, u"True"_s);
        if (b.kind == BandKind::MasterData) {
            if (b.dataSet.isEmpty()) {
                m_xml.writeAttribute(u"RowCount"_s, QString::number(b.rowCount));
            } else {
                m_xml.writeAttribute(u"DataSet"_s, b.dataSet);
                m_xml.writeAttribute(u"DataSetName"_s, b.dataSet);
            }
        }
        extra(b.extra);
        for (const ReportObject& o : b.objects)
            object(o);
        m_xml.writeEndElement();
    }

    void object(const ReportObject& o)
    {
        if (o.kind == ObjectKind::Opaque) {
            raw(placed(o));
            return;
        }
        if (o.children.isEmpty())
            m_xml.writeEmptyElement(o.element.isEmpty() ? className(o.kind) : o.element);
        else
            m_xml.writeStartElement(o.element.isEmpty() ? className(o.kind) : o.element);
        m_xml.writeAttribute(u"Name"_s, o.name);
        number(u"Left"_s, o.left);
        number(u"Top"_s, o.top);
        number(u"Width"_s, o.width);
        number(u"Height"_s, o.height);
        switch (o.kind) {
        case ObjectKind::Memo:
            font(o.font);
            frame(o);
            m_xml.writeAttribute(u"Color"_s, colorText(o.fill));
            m_xml.writeAttribute(u"HAlign"_s, QStringList{u"haLeft"_s, u"haCenter"_s, u"haRight"_s,
                                                          u"haBlock"_s}[int(o.hAlign)]);
            m_xml.writeAttribute(u"VAlign"_s,
                                 QStringList{u"vaTop"_s, u"vaCenter"_s, u"vaBottom"_s}[int(o.vAlign)]);
            m_xml.writeAttribute(u"WordWrap"_s, boolText(o.wordWrap));
            if (o.rotation != 0)
                m_xml.writeAttribute(u"Rotation"_s, QString::number(o.rotation));
            format(o.displayFormat);
            break;
        case ObjectKind::Line:
            frame(o);
            if (o.diagonal)
                m_xml.writeAttribute(u"Diagonal"_s, u"True"_s);
            break;
        case ObjectKind::Shape:
            frame(o);
            m_xml.writeAttribute(u"Color"_s, colorText(o.fill));
            m_xml.writeAttribute(u"Shape"_s, QStringList{u"skRectangle"_s, u"skRoundRectangle"_s,
                                                         u"skEllipse"_s}[int(o.shape)]);
            break;
        case ObjectKind::Picture:
            if (!o.pictureFile.isEmpty())
                m_xml.writeAttribute(u"FileLink"_s, o.pictureFile);
            if (!o.pictureData.isEmpty())
                m_xml.writeAttribute(u"Picture.PropData"_s, QString::fromLatin1(o.pictureData));
            m_xml.writeAttribute(u"Stretched"_s, boolText(o.stretched));
            m_xml.writeAttribute(u"KeepAspectRatio"_s, boolText(o.keepAspectRatio));
            frame(o);
            break;
        case ObjectKind::Barcode:
        case ObjectKind::QrCode:
            m_xml.writeAttribute(u"BarType"_s, o.barType);
            m_xml.writeAttribute(u"Expression"_s, o.expression);
            m_xml.writeAttribute(u"ShowText"_s, boolText(o.showText));
            font(o.font);
            frame(o);
            break;
        case ObjectKind::Opaque:
            break;
        }
        extra(o.extra);
        if (o.kind == ObjectKind::Memo || !o.text.isEmpty())
            m_xml.writeAttribute(u"Text"_s, o.text);
        for (const QString& child : o.children)
            raw(child);
        if (!o.children.isEmpty())
            m_xml.writeEndElement();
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

    void font(const ReportFont& f)
    {
        m_xml.writeAttribute(u"Font.Charset"_s, QString::number(f.charset));
        m_xml.writeAttribute(u"Font.Color"_s, colorText(f.color));
        // Whole pixels, as the engine writes them.
        m_xml.writeAttribute(u"Font.Height"_s, QString::number(-qMax(1, qRound(f.pixelHeight))));
        m_xml.writeAttribute(u"Font.Name"_s, f.name);
        m_xml.writeAttribute(u"Font.Style"_s,
                             QString::number(int(f.bold) | int(f.italic) << 1 | int(f.underline) << 2));
    }

    void frame(const ReportObject& o)
    {
        if (o.frameColor != Qt::black)
            m_xml.writeAttribute(u"Frame.Color"_s, colorText(o.frameColor));
        if (o.frameStyle != u"fsSolid"_s && !o.frameStyle.isEmpty())
            m_xml.writeAttribute(u"Frame.Style"_s, o.frameStyle);
        m_xml.writeAttribute(u"Frame.Typ"_s, QString::number(o.frameSides));
        number(u"Frame.Width"_s, o.frameWidth);
    }

    void format(const DisplayFormat& f)
    {
        if (f.kind == FormatKind::Text && f.format.isEmpty())
            return;
        m_xml.writeAttribute(u"DisplayFormat.DecimalSeparator"_s, f.decimalSeparator);
        m_xml.writeAttribute(u"DisplayFormat.FormatStr"_s, f.format);
        m_xml.writeAttribute(u"DisplayFormat.Kind"_s, f.kind == FormatKind::DateTime  ? u"fkDateTime"_s
                                                      : f.kind == FormatKind::Numeric ? u"fkNumeric"_s
                                                      : f.kind == FormatKind::Boolean ? u"fkBoolean"_s
                                                                                      : u"fkText"_s);
    }

    QXmlStreamWriter m_xml;
    QStringList m_raw;
};

/** The template as XML with its kept elements in place; none when the writer failed. */
std::optional<QByteArray> toXml(const ReportTemplate& report)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Writer writer(&buffer);
    if (!writer.write(report))
        return std::nullopt;
    QByteArray result;
    qsizetype from = 0;
    const QStringList& kept = writer.rawElements();
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const QByteArray marker = Writer::marker(i);
        const qsizetype at = bytes.indexOf(marker, from);
        if (at < 0)
            return std::nullopt;
        result += bytes.mid(from, at - from) + kept[i].toUtf8();
        from = at + marker.size();
    }
    return result + bytes.mid(from);
}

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
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(xml);
    if (!utf8.hasError())
        return Reader(text, fileName).read();
    // Older versions of the engine declare UTF-8 but write the local code page of the machine.
    const QString codePage = codePageOf(xml);
    QStringDecoder local(codePage.toLatin1().constData());
    text = local.isValid() ? local.decode(xml) : QString::fromLatin1(xml);
    Loaded loaded = Reader(text, fileName).read();
    if (loaded.report)
        loaded.limited.prepend(u"模板%1不是有效的UTF-8文本，已按%2编码转换读取"_s.arg(fileName, codePage));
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
    return toXml(report).value_or(QByteArray());
}

std::optional<QString> Fr3File::write(const ReportTemplate& report, const QString& path)
{
    // Renaming a new file into place would replace a device or a pipe itself.
    if (const QFileInfo target(path); target.exists() && !target.isFile())
        return u"无法保存报表模板%1：它不是普通文件"_s.arg(path);
    const std::optional<QByteArray> written = toXml(report);
    if (!written)
        return u"无法保存报表模板%1：内容无法写成XML（例如文字中有控制字符），原模板没有改动"_s.arg(path);
    const QByteArray& bytes = *written;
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
