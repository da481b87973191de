#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

/*
 * A report template in the layout of the .fr3 files: one page with its paper, bands from top to bottom,
 * objects inside the bands. Lengths are in the file's units (96 per inch, so 1 cm = 37.7953) and
 * relative to the band; paper and margins are in millimetres.
 */

inline constexpr double UnitsPerMm = 3.779527559;

/**
 * What a template may ask for. A file beyond these is a template problem: it is refused (file size) or
 * read within them with a warning (the rest), so no template can exhaust memory, time or the stack.
 */
namespace ReportLimits {
inline constexpr qint64 FileBytes = 32 * 1024 * 1024;
/** Objects of one template, bands and page included. */
inline constexpr int Objects = 5000;
/** Master data without a data set: how often it is printed. */
inline constexpr int RowCount = 1000;
/** Prepared pages, the objects placed on them and their texts' characters, of one report. */
inline constexpr int Pages = 10000;
inline constexpr int PlacedObjects = 1000000;
inline constexpr qint64 PlacedCharacters = 64 * 1024 * 1024;
/** Decimals, and least integer digits ("00000000"), of a number shown by a display format or FormatFloat. */
inline constexpr int Decimals = 20;
inline constexpr int IntegerDigits = 64;
/** Different warnings one report lists. */
inline constexpr int Warnings = 100;
/** Brackets, signs and calls nested in one expression. */
inline constexpr int ExpressionDepth = 64;
/** Paper sides and margins, in mm. */
inline constexpr double PaperMm = 2000;
/** Positions and sizes of bands and objects, in the file's units (±26 m). */
inline constexpr double Length = 100000;
/** Font height in pixels at 96 dpi, and frame width in the file's units. */
inline constexpr double FontPixels = 1000;
inline constexpr double FrameWidth = 100;
} // namespace ReportLimits

/** Attributes a file holds that the model does not interpret, kept in file order for writing back. */
using ExtraAttributes = QList<QPair<QString, QString>>;

/**
 * The bytes an element was read from, so that a save writes back what was not changed exactly as the
 * file held it, in whatever code page it was written.
 */
struct ElementSource
{
    /** From the end of the element before it (or of its parent's start tag) up to its start tag. */
    QByteArray before;
    /** The start tag. */
    QByteArray start;
    /**
     * The rest of the element: after its last band or object up to and including its end tag (for an
     * object or a kept band everything after the start tag); empty when the start tag closes it. For the
     * report, everything after its page up to the end of the file.
     */
    QByteArray end;
    /** The attributes the writer gives the element as it was read: those that differ now were changed. */
    ExtraAttributes written;
    /** Where the element starts in the file; -1: not read from a file. */
    qint64 at = -1;

    bool isValid() const { return at >= 0; }
};

struct ReportFont
{
    QString name = QStringLiteral("宋体");
    /** Pixel height at 96 dpi (the file's negative Font.Height). */
    double pixelHeight = 13;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    int charset = 134;
};

enum class HAlign { Left, Center, Right, Block };
enum class VAlign { Top, Center, Bottom };

/** Frame.Typ: a bit set of the sides drawn. */
namespace FrameSide {
inline constexpr int Left = 1;
inline constexpr int Right = 2;
inline constexpr int Top = 4;
inline constexpr int Bottom = 8;
inline constexpr int All = 15;
} // namespace FrameSide

/** Boolean: the format holds the texts for false and true ("No,Yes"). */
enum class FormatKind { Text, Numeric, DateTime, Boolean };

struct DisplayFormat
{
    FormatKind kind = FormatKind::Text;
    /** As stored: "%2.2f", "%2.2n", "%g" for numbers, "yyyy-mm-dd hh:nn:ss" for dates. */
    QString format;
    QString decimalSeparator = QStringLiteral(".");
};

/** Opaque: an object this program does not draw, kept as the file's XML (shown as a placeholder). */
enum class ObjectKind { Memo, Line, Shape, Picture, Barcode, QrCode, Opaque };

enum class ShapeKind { Rectangle, RoundRectangle, Ellipse };

struct ReportObject
{
    ObjectKind kind = ObjectKind::Memo;
    QString name;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;

    /** Memo: the text with [expressions]; barcode and QR code: the text when there is no expression. */
    QString text;
    /** Barcode and QR code: an expression giving the data (as the file's Expression). */
    QString expression;

    ReportFont font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    int frameSides = 0;
    double frameWidth = 1;
    QColor frameColor = Qt::black;
    /** Invalid: no fill. */
    QColor fill;
    DisplayFormat displayFormat;

    ShapeKind shape = ShapeKind::Rectangle;
    /** Line: drawn from the top left to the bottom right instead of along an edge. */
    bool diagonal = false;

    /** Picture: decoded picture data, or the file it links to (relative to the program folder). */
    QImage picture;
    QByteArray pictureData;
    QString pictureFile;
    bool stretched = true;
    bool keepAspectRatio = true;

    /** Barcode: the file's BarType ("bcCode128", "bcCodeQR" …); the human-readable line under the bars. */
    QString barType;
    bool showText = true;

    /** Memo: degrees counter-clockwise (the file's Rotation). */
    int rotation = 0;
    /** Frame: the style of the lines (the file's Frame.Style, "fsSolid" …) and the sides drawn per side. */
    QString frameStyle = QStringLiteral("fsSolid");

    /** The file's class when it is not the kind's usual one (TfrxDMPMemoView …); empty: the usual one. */
    QString element;
    /** Opaque: the element as the file held it. Others: child elements this program does not read. */
    QString xml;
    QStringList children;

    ExtraAttributes extra;
    ElementSource source;
};

/** Header and Footer belong to the master data: before its first row and after its last. */
/** Opaque: a band this program does not lay out (child, overlay, group …), kept as the file's XML. */
enum class BandKind {
    ReportTitle,
    PageHeader,
    Header,
    MasterData,
    Footer,
    PageFooter,
    ReportSummary,
    Opaque
};

struct ReportBand
{
    BandKind kind = BandKind::MasterData;
    QString name;
    double top = 0;
    double height = 0;
    /** Master data: the data set it repeats over; empty: printed RowCount times. */
    QString dataSet;
    int rowCount = 1;
    /** Header: printed again at the top of every page the rows go on to. */
    bool reprintOnNewPage = false;
    QList<ReportObject> objects;
    /** Opaque: the element as the file held it, and its class. */
    QString xml;
    QString element;
    ExtraAttributes extra;
    ElementSource source;
};

struct ReportPage
{
    QString name = QStringLiteral("Page1");
    double paperWidth = 210;
    double paperHeight = 297;
    /** The file's PaperSize: 9 A4, 256 a size of its own. */
    int paperSize = 9;
    bool landscape = false;
    double leftMargin = 10;
    double topMargin = 10;
    double rightMargin = 10;
    double bottomMargin = 10;
    QList<ReportBand> bands;
    /** Objects placed on the page outside any band: drawn on every page. */
    QList<ReportObject> objects;
    /** The file's page class when it is not TfrxReportPage (TfrxDMPPage: a dot-matrix page). */
    QString element;
    ExtraAttributes extra;
    ElementSource source;
};

struct ReportTemplate
{
    ReportPage page;
    /** Empty or "Default" (as the files write it): the system's default printer. */
    QString printerName;
    QString reportName;
    /**
     * The other elements of the report, as the file held them, before and after the page: data sets,
     * variables, further pages … Written back unchanged; when both are empty the usual ones are written.
     */
    QStringList elementsBefore;
    QStringList elementsAfter;
    /** Designer only (the renderer ignores it): a picture of the pre-printed form, laid under the page. */
    QString backgroundPicture;
    ExtraAttributes extra;
    /** Its `before` holds what precedes the report element (the XML declaration …). */
    ElementSource source;
};
