/*
 * Stores a prepared report as compact JSON and reads it back with every member checked. save()
 * builds the tree with reportJson() and objectJson() and writes it through AtomicFile. load()
 * makes sure the path is a regular file within MaxBytes, parses it and hands the root to a new
 * Reader. Reader walks the pages and objects, checking each value's type and range, and keeps
 * running totals of characters, objects and picture pixels over the whole file. Any breach throws
 * Refusal, which load() turns into one message naming the file, so a file is taken whole or not at
 * all.
 */
#include "core/data/AtomicFile.h"
#include "core/reports/PreparedReport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString FormatName = u"weight-prepared-report"_s;
constexpr int Version = 1;

// Enum values are written and read as indices into these lists, so each list's order has to match
// its enum; choice() maps a name back to its index.
const QStringList KindNames{u"memo"_s, u"line"_s, u"shape"_s, u"picture"_s, u"barcode"_s, u"qrcode"_s};
const QStringList HAlignNames{u"left"_s, u"center"_s, u"right"_s, u"block"_s};
const QStringList VAlignNames{u"top"_s, u"center"_s, u"bottom"_s};
const QStringList ShapeNames{u"rectangle"_s, u"roundRectangle"_s, u"ellipse"_s};

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString colourText(const QColor& colour)
{
    // Opaque colours as #rrggbb, others as #aarrggbb; colour() reads both forms back.
    return colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

QJsonObject fontJson(const ReportFont& f)
{
    return {{u"name"_s, f.name},     {u"px"_s, f.pixelHeight},      {u"bold"_s, f.bold},
            {u"italic"_s, f.italic}, {u"underline"_s, f.underline}, {u"color"_s, colourText(f.color)}};
}

QString pngBase64(const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

QJsonObject objectJson(const PreparedObject& placed)
{
    const ReportObject& o = placed.object;
    // Every member is written, defaults included; only fill and picture are added below, and only
    // when present.
    QJsonObject json{
        {u"kind"_s, KindNames[int(o.kind)]},
        {u"name"_s, o.name},
        {u"mm"_s, QJsonArray{placed.mm.x(), placed.mm.y(), placed.mm.width(), placed.mm.height()}},
        {u"text"_s, o.text},
        {u"font"_s, fontJson(o.font)},
        {u"hAlign"_s, HAlignNames[int(o.hAlign)]},
        {u"vAlign"_s, VAlignNames[int(o.vAlign)]},
        {u"wordWrap"_s, o.wordWrap},
        {u"frame"_s, QJsonObject{{u"sides"_s, o.frameSides},
                                 {u"width"_s, o.frameWidth},
                                 {u"color"_s, colourText(o.frameColor)}}},
        {u"shape"_s, ShapeNames[int(o.shape)]},
        {u"diagonal"_s, o.diagonal},
        {u"stretched"_s, o.stretched},
        {u"keepAspectRatio"_s, o.keepAspectRatio},
        {u"barType"_s, o.barType},
        {u"showText"_s, o.showText},
    };
    // An invalid fill means no fill and is left out; the reader reads a missing fill back as an
    // invalid colour.
    if (o.fill.isValid())
        json.insert(u"fill"_s, colourText(o.fill));
    // A picture is encoded as PNG whatever its source.
    if (!o.picture.isNull())
        json.insert(u"picture"_s, pngBase64(o.picture));
    return json;
}

QJsonObject reportJson(const PreparedReport& report)
{
    QJsonArray pages;
    for (const PreparedPage& page : report.pages) {
        QJsonArray objects;
        for (const PreparedObject& placed : page.objects)
            objects.append(objectJson(placed));
        pages.append(QJsonObject{
            {u"width"_s, page.sizeMm.width()}, {u"height"_s, page.sizeMm.height()}, {u"objects"_s, objects}});
    }
    // format and version let load() refuse a file of another kind or version before it looks at
    // anything else.
    return {{u"format"_s, FormatName},
            {u"version"_s, Version},
            {u"title"_s, report.title},
            {u"printer"_s, report.printerName},
            {u"paper"_s, report.paperName},
            {u"warnings"_s, QJsonArray::fromStringList(report.warnings)},
            {u"pages"_s, pages}};
}

/** Why a file is refused; thrown while reading, caught once in load(). */
struct Refusal
{
    QString why;
};

/**
 * Reads the JSON back into a report, checking every member's type and range and counting what the
 * file asks for against the limits of a report prepared here.
 */
class Reader
{
public:
    PreparedReport read(const QJsonObject& root)
    {
        // A missing or non-string format reads as an empty string and is refused like a wrong one.
        if (root.value(u"format"_s).toString() != FormatName)
            throw Refusal{u"不是本程序保存的预览文件"_s};
        const QJsonValue version = root.value(u"version"_s);
        // toInt(-1) gives -1 for a missing or non-integer version, so only exactly 1 passes; the
        // message shows what the file held.
        if (version.toInt(-1) != Version)
            throw Refusal{u"文件版本 %1 不能读取"_s.arg(version.toVariant().toString())};
        PreparedReport report;
        // Title, printer and paper fall back to empty when missing. Their characters count toward
        // the limit like every other text.
        report.title = text(root, u"title"_s);
        report.printerName = text(root, u"printer"_s);
        report.paperName = text(root, u"paper"_s);
        for (const QJsonValue& warning : array(root, u"warnings"_s, ReportLimits::Warnings))
            report.warnings.append(text(warning));
        for (const QJsonValue& page : array(root, u"pages"_s, ReportLimits::Pages))
            report.pages.append(readPage(object(page)));
        return report;
    }

private:
    // Marked noreturn, so a caller never goes on past a failed check with the bad value.
    [[noreturn]] static void broken(const QString& member)
    {
        throw Refusal{u"内容已损坏（%1）"_s.arg(member)};
    }

    static QJsonObject object(const QJsonValue& v)
    {
        if (!v.isObject())
            broken(u"应为对象"_s);
        return v.toObject();
    }

    static QJsonArray array(const QJsonObject& o, const QString& key, qsizetype most)
    {
        const QJsonValue v = o.value(key);
        // A missing array counts as empty. An array that is present but too long is refused before
        // any of its elements is read.
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            broken(key);
        if (v.toArray().size() > most)
            throw Refusal{u"“%1”超过了 %2 项的上限"_s.arg(key).arg(most)};
        return v.toArray();
    }

    QString text(const QJsonValue& v)
    {
        if (!v.isString())
            broken(u"应为文字"_s);
        const QString s = v.toString();
        // The count runs over every text in the file, not per string: titles, names, memo texts,
        // font names, warnings, and even the base64 of pictures.
        m_characters += s.size();
        if (m_characters > ReportLimits::PlacedCharacters)
            throw Refusal{u"文字超过了 %1 个字符的上限"_s.arg(ReportLimits::PlacedCharacters)};
        return s;
    }

    QString text(const QJsonObject& o, const QString& key, const QString& fallback = {})
    {
        const QJsonValue v = o.value(key);
        return v.isUndefined() ? fallback : text(v);
    }

    static double number(const QJsonObject& o, const QString& key, double fallback, double least, double most)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return fallback;
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || !std::isfinite(d) || d < least || d > most)
            broken(key);
        return d;
    }

    static bool flag(const QJsonObject& o, const QString& key, bool fallback)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return fallback;
        if (!v.isBool())
            broken(key);
        return v.toBool();
    }

    static int choice(const QJsonObject& o, const QString& key, const QStringList& names, int fallback)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return fallback;
        // A non-string converts to an empty string, which matches no name, so it fails the same
        // check.
        const int index = int(names.indexOf(v.toString()));
        if (!v.isString() || index < 0)
            broken(key);
        return index;
    }

    static QColor colour(const QJsonObject& o, const QString& key, const QColor& fallback)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return fallback;
        // The leading '#' is required, so colour names such as "red", which QColor accepts, are
        // refused; only the forms colourText() writes pass.
        const QColor c = QColor::fromString(v.toString());
        if (!v.isString() || !v.toString().startsWith(u'#') || !c.isValid())
            broken(key);
        return c;
    }

    QImage picture(const QString& base64)
    {
        const QByteArray png = QByteArray::fromBase64(base64.toLatin1());
        QBuffer buffer;
        buffer.setData(png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        // size() reads only the PNG header, so a picture that is too large is refused before its
        // pixels are decoded.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > PreparedReportFile::MaxPictureSide ||
            size.height() > PreparedReportFile::MaxPictureSide)
            throw Refusal{u"图片过大或已损坏"_s};
        // Pixels are added up over every picture in the file. Two 5000 × 5000 pictures make 50
        // million, which is still under 64 × 1024 × 1024; a third one goes past the limit.
        m_pixels += qint64(size.width()) * size.height();
        if (m_pixels > PreparedReportFile::MaxPicturePixels)
            throw Refusal{u"图片合计超过了 %1 个像素的上限"_s.arg(PreparedReportFile::MaxPicturePixels)};
        QImage image = reader.read();
        if (image.isNull())
            throw Refusal{u"图片已损坏"_s};
        return image;
    }

    PreparedPage readPage(const QJsonObject& json)
    {
        PreparedPage page;
        // Missing sizes default to A4, 210 × 297 mm. Sizes that are present must lie between 1 mm
        // and ReportLimits::PaperMm.
        page.sizeMm = QSizeF(number(json, u"width"_s, 210, 1, ReportLimits::PaperMm),
                             number(json, u"height"_s, 297, 1, ReportLimits::PaperMm));
        // Each page's list is first checked against the limit on its own, then the running total
        // over all pages is checked as well.
        const QJsonArray objects = array(json, u"objects"_s, ReportLimits::PlacedObjects);
        m_objects += objects.size();
        if (m_objects > ReportLimits::PlacedObjects)
            throw Refusal{u"对象超过了 %1 个的上限"_s.arg(ReportLimits::PlacedObjects)};
        for (const QJsonValue& placed : objects)
            page.objects.append(readObject(object(placed)));
        return page;
    }

    QRectF place(const QJsonObject& json)
    {
        const QJsonValue v = json.value(u"mm"_s);
        const QJsonArray mm = v.toArray();
        if (!v.isArray() || mm.size() != 4)
            broken(u"mm"_s);
        // The four numbers are put under names so that number() can check each one's type and
        // range and name the one that is broken.
        const QJsonObject rect{{u"x"_s, mm[0]}, {u"y"_s, mm[1]}, {u"w"_s, mm[2]}, {u"h"_s, mm[3]}};
        const double far = ReportLimits::PaperMm;
        // Positions may lie up to one paper size beyond either edge; width and height may not be
        // negative.
        return QRectF(number(rect, u"x"_s, 0, -far, far), number(rect, u"y"_s, 0, -far, far),
                      number(rect, u"w"_s, 0, 0, far), number(rect, u"h"_s, 0, 0, far));
    }

    ReportFont font(const QJsonObject& json)
    {
        ReportFont f;
        // Members that are missing keep ReportFont's defaults.
        f.name = text(json, u"name"_s, f.name);
        f.pixelHeight = number(json, u"px"_s, f.pixelHeight, 0, ReportLimits::FontPixels);
        f.bold = flag(json, u"bold"_s, f.bold);
        f.italic = flag(json, u"italic"_s, f.italic);
        f.underline = flag(json, u"underline"_s, f.underline);
        f.color = colour(json, u"color"_s, f.color);
        return f;
    }

    PreparedObject readObject(const QJsonObject& json)
    {
        PreparedObject placed;
        placed.mm = place(json);
        ReportObject& o = placed.object;
        o.kind = ObjectKind(choice(json, u"kind"_s, KindNames, int(o.kind)));
        o.name = text(json, u"name"_s);
        o.text = text(json, u"text"_s);
        // Without a font member the object keeps ReportObject's default font.
        if (json.contains(u"font"_s))
            o.font = font(object(json.value(u"font"_s)));
        o.hAlign = HAlign(choice(json, u"hAlign"_s, HAlignNames, int(o.hAlign)));
        o.vAlign = VAlign(choice(json, u"vAlign"_s, VAlignNames, int(o.vAlign)));
        o.wordWrap = flag(json, u"wordWrap"_s, o.wordWrap);
        if (json.contains(u"frame"_s)) {
            const QJsonObject frame = object(json.value(u"frame"_s));
            // When a frame is present but has no sides value, it has no sides, rather than the
            // object's default. The sides value must lie between 0 and FrameSide::All.
            o.frameSides = int(number(frame, u"sides"_s, 0, 0, FrameSide::All));
            o.frameWidth = number(frame, u"width"_s, o.frameWidth, 0, ReportLimits::FrameWidth);
            o.frameColor = colour(frame, u"color"_s, o.frameColor);
        }
        o.fill = colour(json, u"fill"_s, QColor());
        o.shape = ShapeKind(choice(json, u"shape"_s, ShapeNames, int(o.shape)));
        o.diagonal = flag(json, u"diagonal"_s, o.diagonal);
        if (json.contains(u"picture"_s))
            o.picture = picture(text(json, u"picture"_s));
        o.stretched = flag(json, u"stretched"_s, o.stretched);
        o.keepAspectRatio = flag(json, u"keepAspectRatio"_s, o.keepAspectRatio);
        o.barType = text(json, u"barType"_s);
        o.showText = flag(json, u"showText"_s, o.showText);
        return placed;
    }

    // Running totals over the whole file. A new Reader is made for each load, so they start at
    // zero.
    qint64 m_characters = 0;
    qsizetype m_objects = 0;
    qint64 m_pixels = 0;
};

} // namespace

namespace PreparedReportFile {

std::optional<QString> save(const PreparedReport& report, const QString& path)
{
    AtomicFile out(path);
    if (!out.open())
        return u"无法保存预览文件%1：%2"_s.arg(native(path), out.errorString());
    // Written as compact JSON, without indentation.
    out.device().write(QJsonDocument(reportJson(report)).toJson(QJsonDocument::Compact));
    if (const std::optional<QString> problem = out.commit())
        return u"无法保存预览文件%1：%2"_s.arg(native(path), *problem);
    return std::nullopt;
}

std::variant<PreparedReport, QString> load(const QString& path)
{
    const auto refused = [&](const QString& why) {
        return u"无法打开预览文件%1：%2"_s.arg(native(path), why);
    };
    const QFileInfo info(path);
    // A device or pipe could be endless or never answer; only a plain file of bounded size is read.
    if (!info.isFile())
        return refused(info.exists() ? u"不是普通文件"_s : u"文件不存在"_s);
    // The size the file system reports is checked before the file is opened.
    if (info.size() > MaxBytes)
        return refused(u"文件超过了 %1 MB 的上限"_s.arg(MaxBytes / (1024 * 1024)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(file.errorString());
    // Reads at most one byte over the limit, so a file that grew after the size check is caught by
    // the next test without being read in full.
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (bytes.size() > MaxBytes)
        return refused(u"文件超过了 %1 MB 的上限"_s.arg(MaxBytes / (1024 * 1024)));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refused(u"不是本程序保存的预览文件，或内容已损坏（第 %1 个字节处）"_s.arg(error.offset));
    try {
        // A Refusal thrown anywhere in Reader ends the reading, and the partly read report is
        // discarded.
        return Reader().read(document.object());
    } catch (const Refusal& refusal) {
        return refused(refusal.why);
    }
}

} // namespace PreparedReportFile
