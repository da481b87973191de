/*
 * Picks printers and papers for prepared reports and sends reports to a printer. choosePrinter
 * resolves a wanted name to an installed printer. papersFor and cupsOptions match the report's
 * first page size against the printer's named papers. Both print overloads end in
 * ReportRenderer::render, and on Unix other than macOS they first add a media option to the job.
 */
#include "gui/reports/ReportPrinting.h"

#include "core/reports/ReportRenderer.h"

#include <QPageSize>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>

using namespace Qt::Literals::StringLiterals;

QString ReportPrinting::choosePrinter(const QString& wanted)
{
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    // The wanted name is compared after trimming, so surrounding spaces in a stored name still
    // match an installed printer.
    if (!wanted.trimmed().isEmpty() && installed.contains(wanted.trimmed()))
        return wanted.trimmed();
    const QString fallback = QPrinterInfo::defaultPrinterName();
    // When the default is not among the installed names, the first installed one is used. With an
    // empty list, value(0) gives an empty string.
    return installed.contains(fallback) ? fallback : installed.value(0);
}

namespace {

/** The print engine property Qt's CUPS engine passes on to the spooler with the job (its cups options). */
constexpr auto CupsOptionsProperty = QPrintEngine::PrintEnginePropertyKey(0xfe00);

QString millimetres(double mm)
{
    QString text = QString::number(mm, 'f', 2);
    // Trailing zeros and then the point are dropped: 240.00 gives "240", 95.50 gives "95.5", and
    // 12.25 stays "12.25".
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text;
}

/** The printer's paper of this size (either way round), if it has one. */
std::optional<QPageSize> namedPaper(const QPrinterInfo& printer, const QSizeF& mm)
{
    for (const QPageSize& paper : printer.supportedPageSizes()) {
        const QSizeF size = paper.size(QPageSize::Millimeter);
        for (const QSizeF& wanted : {mm, mm.transposed()})
            if (qAbs(size.width() - wanted.width()) < 0.5 && qAbs(size.height() - wanted.height()) < 0.5)
                return paper;
    }
    return std::nullopt;
}

} // namespace

bool ReportPrinting::reachable(const QString& printerName)
{
    if (printerName.isEmpty())
        return false;
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    return !info.isNull() && info.state() != QPrinter::Error;
}

QStringList ReportPrinting::cupsOptions(const PreparedReport& report, const QPrinterInfo& printer)
{
    if (report.pages.isEmpty())
        return {};
    // Only the first page's size is sent, so a report with pages of mixed sizes asks for that one
    // paper.
    const QSizeF mm = report.pages.first().sizeMm;
    // A paper without a key falls through to the custom size, e.g. "Custom.240x95mm" for a 240 ×
    // 95 mm page.
    if (const std::optional<QPageSize> named = namedPaper(printer, mm); named && !named->key().isEmpty())
        return {u"media"_s, named->key()};
    return {u"media"_s, u"Custom.%1x%2mm"_s.arg(millimetres(mm.width()), millimetres(mm.height()))};
}

QList<QPageSize> ReportPrinting::papersFor(const PreparedReport& report, const QPrinterInfo& printer,
                                           const QString& siteName, const QSizeF& siteMm)
{
    QList<QPageSize> papers;
    if (!report.pages.isEmpty()) {
        const QSizeF own = report.pages.first().sizeMm;
        papers.append(
            QPageSize(own, QPageSize::Millimeter,
                      u"磅单尺寸 %1×%2 mm"_s.arg(millimetres(own.width()), millimetres(own.height())),
                      QPageSize::ExactMatch));
    }
    if (siteMm.width() > 0 && siteMm.height() > 0)
        papers.append(QPageSize(
            siteMm, QPageSize::Millimeter,
            u"%1 %2×%3 mm"_s.arg(siteName, millimetres(siteMm.width()), millimetres(siteMm.height())),
            QPageSize::ExactMatch));
    papers += printer.supportedPageSizes();
    return papers;
}

std::optional<QString> ReportPrinting::print(const PreparedReport& report, const QString& printerName)
{
    // An empty argument falls back to the printer the report names, and choosePrinter then falls
    // back to the default printer.
    const QString name = choosePrinter(printerName.isEmpty() ? report.printerName : printerName);
    if (name.isEmpty())
        return u"没有可用的打印机"_s;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(name);
    return print(report, printer);
}

std::optional<QString> ReportPrinting::print(const PreparedReport& report, QPrinter& printer)
{
    // Full-page mode puts the origin at the paper's corner rather than at the printable area, so
    // positions in millimetres match the paper.
    printer.setFullPage(true);
    if (!report.title.isEmpty())
        printer.setDocName(report.title);
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The paper goes with the job; Windows registers a paper form with the driver instead.
    if (printer.outputFormat() == QPrinter::NativeFormat && printer.printEngine()) {
        QStringList options = printer.printEngine()->property(CupsOptionsProperty).toStringList();
        // Options already on the engine, such as those set by a print dialog, are kept and the
        // media option is appended.
        options += cupsOptions(report, QPrinterInfo::printerInfo(printer.printerName()));
        printer.printEngine()->setProperty(CupsOptionsProperty, options);
    }
#endif
    if (const std::optional<QString> problem = ReportRenderer::render(printer, report))
        return u"打印机%1：%2"_s.arg(printer.printerName(), *problem);
    return std::nullopt;
}
