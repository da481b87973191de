/*
 * Turns a prepared report into one of four byte documents and writes it through AtomicFile.
 * write() asks document() for the bytes, which come from plainText() or csv() (both built on
 * textLines(), which groups memo objects into rows), html() (divs placed absolutely in
 * millimetres) or rtf() (one section per page, one positioned frame per object). Pictures,
 * barcodes and QR codes are drawn by ReportRenderer through objectPng() for both HTML and RTF. The
 * RTF path passes one RtfTables through every object, so the font and colour numbers used in the
 * body match the tables at its head; that is why the head is put together only after the body.
 */
#include "core/data/AtomicFile.h"
#include "core/reports/PreparedReport.h"
#include "core/reports/ReportRenderer.h"

#include <QBuffer>
#include <QDir>
#include <QHash>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The UTF-8 encoding of U+FEFF, put in front of the text and CSV exports only.
const QByteArray ByteOrderMark("\xEF\xBB\xBF");
/** Objects whose tops differ by less than this stand on one line of a text or CSV export. */
constexpr double LevelMm = 2;
/** Width of one character column of the text export (ten characters to the inch). */
constexpr double ColumnMm = 2.54;
// About 56.69 twips to the millimetre, so an A4 width of 210 mm becomes 11906 twips.
constexpr double TwipsPerMm = 1440 / 25.4;
/** Pictures and barcodes are drawn at this resolution for the documents that embed them. */
constexpr double PictureDpi = 150;

// These three kinds have no text the exports can write, so they go out as rendered PNGs instead.
bool isPictured(const PreparedObject& placed)
{
    const ObjectKind kind = placed.object.kind;
    return kind == ObjectKind::Picture || kind == ObjectKind::Barcode || kind == ObjectKind::QrCode;
}

/** The object alone, drawn as the page would draw it. */
QByteArray objectPng(const PreparedObject& placed)
{
    // A page exactly the object's size, with the object moved to its top-left corner, so the image
    // holds nothing but the object.
    PreparedPage alone;
    alone.sizeMm = placed.mm.size();
    PreparedObject shifted = placed;
    shifted.mm.moveTopLeft(QPointF(0, 0));
    alone.objects.append(shifted);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ReportRenderer::pageImage(alone, PictureDpi).save(&buffer, "PNG");
    return png;
}

/** The texts of a page by lines: the text objects whose tops stand level, left to right. */
QList<QList<const PreparedObject*>> textLines(const PreparedPage& page)
{
    // Only memos with visible text take part; lines, shapes, pictures and blank memos are left out
    // of the text and CSV exports.
    QList<const PreparedObject*> texts;
    for (const PreparedObject& placed : page.objects)
        if (placed.object.kind == ObjectKind::Memo && !placed.object.text.trimmed().isEmpty())
            texts.append(&placed);
    // The sort is stable, so objects with equal tops keep their order on the page.
    std::stable_sort(texts.begin(), texts.end(), [](const PreparedObject* a, const PreparedObject* b) {
        return a->mm.top() < b->mm.top();
    });
    QList<QList<const PreparedObject*>> lines;
    double lineTop = 0;
    for (const PreparedObject* placed : texts) {
        // A line is measured from its first, highest object, not from the previous one. Tops of
        // 10, 11.5 and 12.5 mm give one line holding 10 and 11.5, and a new line at 12.5, since
        // 12.5 − 10 ≥ LevelMm. The starting value of lineTop is never compared, because the first
        // object always opens a line.
        if (lines.isEmpty() || placed->mm.top() - lineTop >= LevelMm) {
            lines.append(QList<const PreparedObject*>());
            lineTop = placed->mm.top();
        }
        lines.last().append(placed);
    }
    // Within each line the objects go left to right; the sort is stable, so objects with the same
    // left edge keep their top-to-bottom order.
    for (auto& line : lines)
        std::stable_sort(line.begin(), line.end(), [](const PreparedObject* a, const PreparedObject* b) {
            return a->mm.left() < b->mm.left();
        });
    return lines;
}

// Flattens a memo to one row. CRLF is replaced first so that a Windows line break gives one space,
// not two; any remaining line feed, carriage return or tab then becomes one space.
QString oneLine(const QString& text)
{
    QString flat = text.trimmed();
    flat.replace(u"\r\n"_s, u" "_s);
    for (QChar& c : flat)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    return flat;
}

/** Columns a character takes in a fixed-width font: two for Chinese and other wide characters. */
int columnsOf(const QString& text)
{
    int columns = 0;
    // A character at or above U+2E80 counts two columns. The low half of a surrogate pair counts
    // nothing, so a pair counts two, since its high half lies above U+2E80. "重量" gives 4 and "kg"
    // gives 2.
    for (const QChar c : text)
        columns += c.unicode() >= 0x2E80 && !c.isLowSurrogate() ? 2 : 1;
    return columns;
}

QByteArray plainText(const PreparedReport& report)
{
    QString out;
    for (qsizetype p = 0; p < report.pages.size(); ++p) {
        // Pages are divided by a form feed: the last row of a page ends in CRLF, and \f follows
        // it.
        if (p > 0)
            out += u"\f"_s;
        for (const auto& line : textLines(report.pages[p])) {
            QString row;
            int used = 0;
            for (const PreparedObject* placed : line) {
                // The object's left edge in character columns: 25.4 mm gives column 10.
                const int column = qRound(placed->mm.left() / ColumnMm);
                // Pads up to the object's column, but after earlier text the gap is never less
                // than one space, so texts that overlap still stay apart. Example: "重量" at column
                // 10 leaves used at 14. A next object at column 12 still gets a gap of 1, and used
                // becomes 15 plus that object's width.
                const int gap = qMax(used > 0 ? 1 : 0, column - used);
                row += QString(gap, u' ');
                const QString text = oneLine(placed->object.text);
                row += text;
                used += gap + columnsOf(text);
            }
            out += row + u"\r\n"_s;
        }
    }
    return ByteOrderMark + out.toUtf8();
}

QByteArray csv(const PreparedReport& report)
{
    QString out;
    for (const PreparedPage& page : report.pages)
        for (const auto& line : textLines(page)) {
            QStringList fields;
            for (const PreparedObject* placed : line) {
                // Unlike the text export, line breaks inside a memo are kept and stay inside the
                // quotes of the field. Quotes are doubled, so a"b becomes "a""b".
                QString text = placed->object.text.trimmed();
                text.replace(u'"', u"\"\""_s);
                fields.append(u'"' + text + u'"');
            }
            // Every field is quoted, so a ";" inside a text does not split it. A change of page
            // adds no separator row.
            out += fields.join(u';') + u"\r\n"_s;
        }
    return ByteOrderMark + out.toUtf8();
}

// HTML: every page a box of its paper's size, every object placed in it in millimetres.

QString mm(double value)
{
    // Always two decimals: 12.5 gives "12.50mm".
    return QString::number(value, 'f', 2) + u"mm"_s;
}

/** CSS pixels are the file's units (96 to the inch). */
QString px(double units)
{
    return QString::number(units, 'f', 2) + u"px"_s;
}

QString cssColour(const QColor& colour)
{
    // Opaque colours use #rrggbb. Any colour with alpha below 255 goes out as rgba(), with the
    // alpha as a fraction from 0 to 1.
    return colour.alpha() == 255 ? colour.name()
                                 : u"rgba(%1,%2,%3,%4)"_s.arg(colour.red())
                                       .arg(colour.green())
                                       .arg(colour.blue())
                                       .arg(colour.alphaF());
}

QString htmlEscaped(const QString& text)
{
    // Escaping comes first, so the <br> put in for line breaks is not escaped itself. CRLF is
    // replaced before a bare LF so that it yields one <br>, not two.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u"\r\n"_s, u"<br>"_s);
    escaped.replace(u'\n', u"<br>"_s);
    return escaped;
}

QString frameCss(const ReportObject& o)
{
    // One border value is shared by every side the frame has; sides not in frameSides get no
    // border at all.
    const QString border = px(o.frameWidth) + u" solid "_s + cssColour(o.frameColor);
    QString css;
    const std::pair<int, QString> sides[] = {{FrameSide::Left, u"left"_s},
                                             {FrameSide::Right, u"right"_s},
                                             {FrameSide::Top, u"top"_s},
                                             {FrameSide::Bottom, u"bottom"_s}};
    for (const auto& [side, name] : sides)
        if (o.frameSides & side)
            css += u"border-"_s + name + u':' + border + u';';
    return css;
}

QString memoCss(const ReportObject& o)
{
    // Both lists are indexed by the enum's integer value, so their order has to match HAlign and
    // VAlign. A block-aligned memo becomes justify.
    static const QStringList across{u"left"_s, u"center"_s, u"right"_s, u"justify"_s};
    static const QStringList down{u"flex-start"_s, u"center"_s, u"flex-end"_s};
    // A flex column lets justify-content put the single inner div at the top, middle or bottom of
    // the box, which text-align alone cannot do.
    QString css =
        u"display:flex;flex-direction:column;justify-content:%1;text-align:%2;padding:1px 2px;"_s.arg(
            down[int(o.vAlign)], across[int(o.hAlign)]);
    // The font name is HTML-escaped because the CSS goes into a double-quoted style attribute.
    css += u"font-family:'%1';font-size:%2;color:%3;"_s.arg(o.font.name.toHtmlEscaped(),
                                                            px(o.font.pixelHeight), cssColour(o.font.color));
    if (o.font.bold)
        css += u"font-weight:bold;"_s;
    if (o.font.italic)
        css += u"font-style:italic;"_s;
    if (o.font.underline)
        css += u"text-decoration:underline;"_s;
    // Without word wrap the text keeps to its own lines, overriding the pre-wrap of class .o.
    if (!o.wordWrap)
        css += u"white-space:nowrap;"_s;
    if (o.fill.isValid())
        css += u"background:"_s + cssColour(o.fill) + u';';
    return css + frameCss(o);
}

QString lineOrShapeCss(const PreparedObject& placed)
{
    const ReportObject& o = placed.object;
    // Lines and shapes are drawn at least one CSS pixel wide, so a frame width of 0 still shows.
    const QString border = px(qMax(1.0, o.frameWidth)) + u" solid "_s + cssColour(o.frameColor);
    if (o.kind == ObjectKind::Line) {
        // A diagonal line gets no border here; objectHtml() draws it as an SVG instead.
        if (o.diagonal)
            return {};
        // A line counts as horizontal when it has almost no height or is more than twenty times as
        // wide as it is high. A 100 × 2 mm line is drawn along the top; a 100 × 10 mm one is drawn
        // as a left border.
        const bool across = placed.mm.height() <= 0.01 || placed.mm.width() > placed.mm.height() * 20;
        return u"border-"_s + (across ? u"top:"_s : u"left:"_s) + border + u';';
    }
    QString css = u"border:"_s + border + u';';
    if (o.shape == ShapeKind::Ellipse)
        css += u"border-radius:50%;"_s;
    else if (o.shape == ShapeKind::RoundRectangle)
        css += u"border-radius:"_s + px(8) + u';';
    if (o.fill.isValid())
        css += u"background:"_s + cssColour(o.fill) + u';';
    return css;
}

QString objectHtml(const PreparedObject& placed)
{
    const ReportObject& o = placed.object;
    const QRectF& r = placed.mm;
    // Each object is placed absolutely, in millimetres, inside its page div, which is
    // position:relative.
    QString css =
        u"left:%1;top:%2;width:%3;height:%4;"_s.arg(mm(r.x()), mm(r.y()), mm(r.width()), mm(r.height()));
    QString inner;
    if (isPictured(placed)) {
        // The rendered PNG is embedded as a data URL, so the HTML file needs no files beside it.
        inner = u"<img src=\"data:image/png;base64,"_s + QString::fromLatin1(objectPng(placed).toBase64()) +
                u"\" alt=\"\">"_s;
    } else if (o.kind == ObjectKind::Memo) {
        css += memoCss(o);
        inner = u"<div>"_s + htmlEscaped(o.text) + u"</div>"_s;
    } else {
        css += lineOrShapeCss(placed);
        // The SVG is stretched to the box (preserveAspectRatio none) and its stroke does not
        // scale, so the diagonal runs corner to corner at an even width.
        if (o.kind == ObjectKind::Line && o.diagonal)
            inner = u"<svg width=\"100%\" height=\"100%\" preserveAspectRatio=\"none\" viewBox=\"0 0 1 1\">"
                    "<line x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\" stroke=\"%1\" "
                    "vector-effect=\"non-scaling-stroke\"/></svg>"_s.arg(cssColour(o.frameColor));
    }
    return u"<div class=\"o\" style=\""_s + css + u"\">"_s + inner + u"</div>\r\n"_s;
}

QByteArray html(const PreparedReport& report)
{
    // The title is escaped for the head. The style sheet puts the pages on grey with a page break
    // after each one for printing, and class .o clips each object to its box.
    QString out = u"<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>"_s +
                  report.title.toHtmlEscaped() +
                  u"</title>\r\n<style>\r\n"
                  "body{background:#808080;margin:0;padding:8px}\r\n"
                  ".page{position:relative;background:#fff;margin:8px auto;overflow:hidden;"
                  "page-break-after:always}\r\n"
                  ".o{position:absolute;box-sizing:border-box;overflow:hidden;white-space:pre-wrap}\r\n"
                  ".o img{width:100%;height:100%;display:block}\r\n"
                  "</style>\r\n</head>\r\n<body>\r\n"_s;
    for (const PreparedPage& page : report.pages) {
        // The page div takes the paper's size, and its overflow:hidden cuts off anything placed
        // beyond the paper.
        out += u"<div class=\"page\" style=\"width:%1;height:%2\">\r\n"_s.arg(mm(page.sizeMm.width()),
                                                                              mm(page.sizeMm.height()));
        for (const PreparedObject& placed : page.objects)
            out += objectHtml(placed);
        out += u"</div>\r\n"_s;
    }
    return (out + u"</body>\r\n</html>\r\n"_s).toUtf8();
}

// RTF: every page a section of its paper's size, every object a frame placed on the page in twips.

/** RTF keeps 7-bit text: other characters as \uN? (N a signed 16-bit unit), specials escaped. */
QByteArray rtfText(const QString& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\\' || u == u'{' || u == u'}')
            out += '\\' + QByteArray(1, char(u));
        else if (u == u'\n')
            out += "\\line ";
        else if (u == u'\r')
            continue;
        else if (u == u'\t')
            out += "\\tab ";
        else if (u < 0x80)
            out += char(u);
        else
            out += "\\u" + QByteArray::number(int(qint16(u))) + '?';
    }
    return out;
}

QByteArray twips(double millimetres)
{
    // Rounds to whole twips: 10 mm gives 567.
    return QByteArray::number(qRound(millimetres * TwipsPerMm));
}

/** Fonts and colours are numbered in tables at the head of the document. */
class RtfTables
{
public:
    // Fonts are numbered from 0 in the order they are first used. rtf() registers the default font
    // first, so it becomes \f0, the document's \deff0.
    int font(const QString& name)
    {
        if (!m_fonts.contains(name))
            m_fonts.insert(name, int(m_fonts.size()));
        return m_fonts.value(name);
    }
    int colour(const QColor& c)
    {
        // The key is the RGB value only; alpha is dropped because the colour table has none.
        const QRgb rgb = c.rgb();
        if (!m_colours.contains(rgb))
            m_colours.insert(rgb, int(m_colours.size()) + 1);
        return m_colours.value(rgb);
    }
    QByteArray head() const
    {
        QByteArray fonts = "{\\fonttbl";
        // The font table names each font's number itself, so the hash's arbitrary order does not
        // matter. Every font is declared with the same charset.
        for (auto it = m_fonts.cbegin(); it != m_fonts.cend(); ++it)
            fonts +=
                "{\\f" + QByteArray::number(it.value()) + "\\fnil\\fcharset134 " + rtfText(it.key()) + ";}";
        // The colour table, on the other hand, is read by position, so its entries are sorted by
        // their numbers before they are written.
        QList<std::pair<int, QRgb>> ordered;
        for (auto it = m_colours.cbegin(); it != m_colours.cend(); ++it)
            ordered.append({it.value(), it.key()});
        std::sort(ordered.begin(), ordered.end());
        QByteArray colours = "{\\colortbl;";
        for (const auto& [index, rgb] : ordered)
            colours += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" + QByteArray::number(qGreen(rgb)) +
                       "\\blue" + QByteArray::number(qBlue(rgb)) + ';';
        return fonts + "}\r\n" + colours + "}\r\n";
    }

private:
    QHash<QString, int> m_fonts;
    QHash<QRgb, int> m_colours;
};

QByteArray rtfFrame(const PreparedObject& placed)
{
    const QRectF& r = placed.mm;
    // \pvpg and \phpg make the position relative to the page. The negative \absh asks for exactly
    // that height rather than at least that height. Width and height are at least 0.5 mm, so a
    // line with no height still gets a frame.
    return "{\\pard\\pvpg\\phpg\\posx" + twips(r.x()) + "\\posy" + twips(r.y()) + "\\absw" +
           twips(qMax(0.5, r.width())) + "\\absh-" + twips(qMax(0.5, r.height())) + "\\nowrap";
}

QByteArray rtfBorders(const ReportObject& o, int sides, RtfTables& tables)
{
    // The frame width is multiplied by 15 and kept between 1 and 75 twips, so a width of 1 gives
    // 15.
    const QByteArray width = QByteArray::number(qBound(1, qRound(o.frameWidth * 15), 75));
    const QByteArray colour = QByteArray::number(tables.colour(o.frameColor));
    QByteArray out;
    const std::pair<int, const char*> names[] = {
        {FrameSide::Top, "t"}, {FrameSide::Left, "l"}, {FrameSide::Bottom, "b"}, {FrameSide::Right, "r"}};
    for (const auto& [side, name] : names)
        if (sides & side)
            out += QByteArray("\\brdr") + name + "\\brdrs\\brdrw" + width + "\\brdrcf" + colour;
    return out;
}

QByteArray rtfObject(const PreparedObject& placed, RtfTables& tables)
{
    const ReportObject& o = placed.object;
    QByteArray out = rtfFrame(placed);
    if (isPictured(placed)) {
        const QByteArray png = objectPng(placed);
        // The picture is written as hex PNG data with its goal size in twips, so the reader scales
        // the 150-dpi drawing to the object's box.
        return out + "{\\pict\\pngblip\\picwgoal" + twips(placed.mm.width()) + "\\pichgoal" +
               twips(placed.mm.height()) + "\r\n" + png.toHex() + "}\\par}\r\n";
    }
    if (o.kind == ObjectKind::Line) {
        const bool across = placed.mm.height() <= 0.01 || placed.mm.width() > placed.mm.height() * 20;
        // A line becomes the top or left border of its frame, by the same rule as
        // lineOrShapeCss(), and the frame holds an empty paragraph in a 1-point font (\fs2).
        return out + rtfBorders(o, across ? FrameSide::Top : FrameSide::Left, tables) + "\\fs2\\par}\r\n";
    }
    // Shapes get all four borders, whatever their shape kind.
    if (o.kind == ObjectKind::Shape)
        return out + rtfBorders(o, FrameSide::All, tables) + "\\fs2\\par}\r\n";
    // Indexed by HAlign's integer value; block becomes justified.
    static const char* const across[] = {"\\ql", "\\qc", "\\qr", "\\qj"};
    out += across[int(o.hAlign)] + rtfBorders(o, o.frameSides, tables);
    // \fs counts half-points. At 96 pixels to the inch a pixel is 0.75 pt, so 16 px gives 24, that
    // is 12 pt. It is never less than 2.
    out += "\\f" + QByteArray::number(tables.font(o.font.name)) + "\\fs" +
           QByteArray::number(qMax(2, qRound(o.font.pixelHeight * 1.5))) + "\\cf" +
           QByteArray::number(tables.colour(o.font.color));
    if (o.font.bold)
        out += "\\b";
    if (o.font.italic)
        out += "\\i";
    if (o.font.underline)
        out += "\\ul";
    // The space ends the last control word before the text begins.
    return out + ' ' + rtfText(o.text) + "\\par}\r\n";
}

QByteArray rtf(const PreparedReport& report)
{
    RtfTables tables;
    // The default font is registered before any object, so it takes number 0.
    tables.font(ReportFont().name);
    QByteArray body;
    for (qsizetype p = 0; p < report.pages.size(); ++p) {
        const PreparedPage& page = report.pages[p];
        // Each page after the first starts a new section. \sectd resets the section's properties
        // before the page size and the zero margins are set.
        if (p > 0)
            body += "\\sect";
        body += "\\sectd\\pgwsxn" + twips(page.sizeMm.width()) + "\\pghsxn" + twips(page.sizeMm.height()) +
                "\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0\r\n";
        for (const PreparedObject& placed : page.objects)
            body += rtfObject(placed, tables);
    }
    // The tables are complete only after every object has been written, so the head is put
    // together last and placed in front of the body.
    return "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1\r\n" + tables.head() + body + "}\r\n";
}

QByteArray document(const PreparedReport& report, PreparedReportExport::Format format)
{
    // Csv leaves the switch, and any other value also ends in csv().
    switch (format) {
    case PreparedReportExport::Format::Rtf:
        return rtf(report);
    case PreparedReportExport::Format::Html:
        return html(report);
    case PreparedReportExport::Format::Text:
        return plainText(report);
    case PreparedReportExport::Format::Csv:
        break;
    }
    return csv(report);
}

} // namespace

namespace PreparedReportExport {

std::optional<QString> write(const PreparedReport& report, Format format, const QString& path)
{
    // Every failure message names the file with native separators and adds the cause.
    const auto problem = [&](const QString& cause) {
        return u"无法写入文件%1：%2"_s.arg(QDir::toNativeSeparators(path), cause);
    };
    AtomicFile out(path);
    if (!out.open())
        return problem(out.errorString());
    // The whole document is built in memory before anything is written.
    out.device().write(document(report, format));
    // commit() gives the cause when the file could not be put in place; nullopt means it was.
    if (const std::optional<QString> failed = out.commit())
        return problem(*failed);
    return std::nullopt;
}

} // namespace PreparedReportExport
