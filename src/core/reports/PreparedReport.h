#pragma once

#include "core/reports/Template.h"

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <variant>

/** One object placed on a prepared page: its texts are final, its place is in millimetres on the paper. */
struct PreparedObject
{
    ReportObject object;
    QRectF mm;
};

struct PreparedPage
{
    QSizeF sizeMm;
    QList<PreparedObject> objects;
};

/** The pages of a report over its data, ready for the preview, a printer or a file. */
struct PreparedReport
{
    QList<PreparedPage> pages;
    /** From the template; empty: the default printer. */
    QString printerName;
    QString title;
    /** The printer's paper form to ask for by name (a custom form of the same size); empty: by size. */
    QString paperName;
    /** Problems met while preparing (unknown columns, broken expressions, unsupported content). */
    QStringList warnings;

    /** Adds a text at the top right of every page (the reprint mark of a ticket), below earlier ones. */
    void stamp(const QString& text);
    /** Pages (from 0) whose texts contain `text`, without regard to letter case. */
    QList<int> pagesContaining(const QString& text) const;
};

/**
 * Prepared reports kept in a file of their own (the preview's "保存" and "打开"), so a report can be
 * looked at or printed again later exactly as it was prepared. The file is UTF-8 JSON:
 *
 *   { "format": "weight-prepared-report", "version": 1,
 *     "title": "…", "printer": "…", "paper": "…", "warnings": ["…"],
 *     "pages": [ { "width": 210, "height": 297,                      (millimetres)
 *                  "objects": [ { "kind": "memo" | "line" | "shape" | "picture" | "barcode" | "qrcode",
 *                                 "name": "…", "mm": [left, top, width, height],
 *                                 "text": "…", "font": { "name", "px", "bold", "italic", "underline",
 *                                                        "color" },
 *                                 "hAlign": "left" | "center" | "right" | "block",
 *                                 "vAlign": "top" | "center" | "bottom", "wordWrap": true,
 *                                 "frame": { "sides", "width", "color" }, "fill": "#rrggbb",
 *                                 "shape": "rectangle" | "roundRectangle" | "ellipse", "diagonal",
 *                                 "picture": "<PNG in base64>", "stretched", "keepAspectRatio",
 *                                 "barType": "…", "showText" } ] } ] }
 *
 * Members left out take the defaults of ReportObject. Colours are "#aarrggbb" or "#rrggbb".
 */
namespace PreparedReportFile {

inline const QString Extension = QStringLiteral("wpr");
/** A file larger than this is refused before it is read. */
inline constexpr qint64 MaxBytes = 64 * 1024 * 1024;
/** Pictures larger than this many pixels on a side, or all together more pixels than this, are refused. */
inline constexpr int MaxPictureSide = 10000;
inline constexpr qint64 MaxPicturePixels = 64 * 1024 * 1024;

/** Writes the report (through AtomicFile); the problem, naming the file and the cause, when it fails. */
std::optional<QString> save(const PreparedReport& report, const QString& path);

/**
 * Reads a report saved by save(). A file that is not one, is broken, or asks for more than the limits
 * (its size, ReportLimits' pages, objects and characters, paper and positions, picture sizes) is refused
 * as a whole: the text says which file and why.
 */
std::variant<PreparedReport, QString> load(const QString& path);

} // namespace PreparedReportFile

/**
 * The prepared pages as documents for other programs, each written through AtomicFile: RTF and HTML keep
 * every object at its place on its page (text in frames, pictures and barcodes as pictures); plain text
 * and CSV give the texts line by line, a line being the objects whose tops stand level, left to right
 * (text: spaced as on the page, CSV: one field each, quoted, separated by ";"). Text files are UTF-8 with
 * a byte-order mark and CRLF lines; text pages are separated by a form feed.
 */
namespace PreparedReportExport {

enum class Format { Rtf, Html, Text, Csv };

/** The problem, naming the file and its cause (a full disk, a read-only file …), when the write fails. */
std::optional<QString> write(const PreparedReport& report, Format format, const QString& path);

} // namespace PreparedReportExport
