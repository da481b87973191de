#pragma once

#include "core/reports/PreparedReport.h"

#include <optional>

class QPageSize;
class QPrinter;
class QPrinterInfo;
class QWidget;

/** Printing prepared reports on the system's printers. */
namespace ReportPrinting {

/**
 * The printer to use: `wanted` when it is installed, else the system's default printer; empty when
 * there is no printer at all.
 */
QString choosePrinter(const QString& wanted);

/** Whether a printer is installed and not in an error state (it can take a job). */
bool reachable(const QString& printerName);

/**
 * What a print job asks the spooler for, as CUPS options (name, value, name, value …): the paper of the
 * report's first page, by the printer's own name when it has a paper of that size, else as the custom
 * size "Custom.240x95mm", so a dot-matrix printer feeds the ticket's exact length.
 */
QStringList cupsOptions(const PreparedReport& report, const QPrinterInfo& printer);

/**
 * Papers to offer for a report: the report's own size first, then the site's custom paper ([zdypage])
 * when it has a size, then the printer's named papers.
 */
QList<QPageSize> papersFor(const PreparedReport& report, const QPrinterInfo& printer, const QString& siteName,
                           const QSizeF& siteMm);

/** Prints every page without a dialog on the report's printer (or the default one); returns the problem. */
std::optional<QString> print(const PreparedReport& report, const QString& printerName = {});

/** Prints on a printer set up by the caller (after a print dialog). */
std::optional<QString> print(const PreparedReport& report, QPrinter& printer);

} // namespace ReportPrinting
