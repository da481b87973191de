#pragma once

#include "core/reports/Template.h"

#include <QStringList>
#include <optional>

/** Reading and writing templates in the XML layout of .fr3 files. */
namespace Fr3File {

struct Loaded
{
    /** Empty when the file could not be read as a template; `problem` says why, naming the file. */
    std::optional<ReportTemplate> report;
    QString problem;
    /** What the file holds outside the supported subset ("脚本", "TfrxChartView Chart1" …); it is skipped. */
    QStringList unsupported;
    /**
     * What the file asks for beyond ReportLimits, each with what is used instead; also that its text was
     * converted from a local code page.
     */
    QStringList limited;
};

/**
 * The bytes of a template file: only a regular file (no device or pipe) of at most
 * ReportLimits::FileBytes; otherwise none, with `problem` naming the file.
 */
std::optional<QByteArray> readBytes(const QString& path, QString& problem);

Loaded read(const QString& path);
/**
 * Reads UTF-8; bytes that are not valid UTF-8 are read in the code page the file's Font.Charset values
 * point to (GBK when none does), with a warning in `limited`.
 */
Loaded parse(const QByteArray& xml, const QString& fileName);

/** The code page a template written in a local code page was written in, from its Font.Charset values. */
QString codePageOf(const QByteArray& xml);

/**
 * Writes through a temporary file renamed into place, and only what reads back as a template: the old
 * file stays whole on any failure. Returns the problem, naming the file, when it cannot be written.
 */
std::optional<QString> write(const ReportTemplate& report, const QString& path);
QByteArray serialize(const ReportTemplate& report);

/**
 * A number of the file: a comma is read as the decimal separator too; unreadable text, infinity and NaN
 * give `fallback`.
 */
double number(const QString& text, double fallback = 0);

} // namespace Fr3File
