/*
 * Draws a prepared report one page at a time and wraps it in the preview dialog with navigation,
 * zoom, find, page set-up, printing, saving, opening and exports. ReportPreviewPane holds the
 * report, page index and zoom, and its private PageView reads them back on every layout and paint.
 * The dialog drives the pane from its toolbar and listens to pageChanged to keep the page label
 * current. Printing goes through an injected function when one is set, otherwise through the print
 * dialog, and then either fits pages to the paper chosen in page set-up or prints each page on its
 * own paper.
 */
#include "gui/reports/ReportPreview.h"

#include "core/platform/Prompter.h"
#include "core/reports/ReportRenderer.h"
#include "gui/reports/ReportPrinting.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// Pixels per millimetre at 96 dpi, about 3.78, so a 210 mm wide A4 page is about 794 pixels wide
// at zoom 1.
constexpr double ScreenDotsPerMm = 96 / 25.4;

/** The name with "." + extension added unless it has it; a device or pipe (/dev/stdout) keeps its name. */
QString withExtension(const QString& name, const QString& extension)
{
    // "report.RTF" with extension "rtf" is kept as it is, "out" becomes "out.rtf", and "a.txt"
    // becomes "a.txt.rtf".
    const QFileInfo file(name);
    // An existing path that is not a regular file, such as /dev/stdout, gets no suffix, because
    // appending one would name a different, new file.
    if (file.suffix().compare(extension, Qt::CaseInsensitive) == 0 || (file.exists() && !file.isFile()))
        return name;
    return name + u'.' + extension;
}
} // namespace

/** The page itself, drawn at the zoom on a grey desk. */
class ReportPreviewPane::PageView final : public QWidget
{
public:
    // paintEvent fills every pixel of the widget, so Qt need not clear the background before each
    // paint.
    explicit PageView(ReportPreviewPane& pane) : m_pane(pane) { setAttribute(Qt::WA_OpaquePaintEvent); }

    // The size in pixels comes from the current page's millimetres times the zoom. With no pages
    // it falls back to A4 portrait, so an empty report still shows a blank sheet.
    QSize paperPixels() const
    {
        const PreparedReport& report = m_pane.report();
        const QSizeF mm = report.pages.isEmpty() ? QSizeF(210, 297) : report.pages[m_pane.page()].sizeMm;
        const double dots = ScreenDotsPerMm * m_pane.zoom();
        return QSize(qRound(mm.width() * dots), qRound(mm.height() * dots));
    }

    // The scroll area lays out by the widget's fixed size, so this must run after every change of
    // report, page or zoom. Otherwise the scroll range and the drawn paper stop matching.
    void relayout()
    {
        setFixedSize(paperPixels() + QSize(2 * Desk, 2 * Desk));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Grey desk, then a dark shadow offset by 3 pixels, then the white sheet on top. The order
        // makes the shadow show only at the right and bottom edges.
        p.fillRect(rect(), QColor(128, 128, 128));
        const QRect paper(QPoint(Desk, Desk), paperPixels());
        p.fillRect(paper.translated(3, 3), QColor(70, 70, 70));
        p.fillRect(paper, Qt::white);
        // The form picture is stretched over the whole sheet at half opacity, so the page's own
        // drawing stays readable over it.
        if (!m_pane.background().isNull()) {
            p.setOpacity(0.5);
            p.drawImage(paper, m_pane.background());
            p.setOpacity(1);
        }
        const PreparedReport& report = m_pane.report();
        // An empty report stops after the blank sheet. This also keeps pages[page()] from being
        // indexed on an empty list.
        if (report.pages.isEmpty())
            return;
        // drawPage works from the paper's top-left corner, so the painter is moved past the desk
        // margin first.
        p.translate(paper.topLeft());
        p.setRenderHint(QPainter::TextAntialiasing);
        ReportRenderer::drawPage(p, report.pages[m_pane.page()], ScreenDotsPerMm * m_pane.zoom());
    }

private:
    // Margin in pixels around the paper. relayout adds it on both sides, so the widget is the
    // paper size plus 24 pixels each way.
    static constexpr int Desk = 12;
    ReportPreviewPane& m_pane;
};

ReportPreviewPane::ReportPreviewPane(QWidget* parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_view(new PageView(*this))
{
    setObjectName(u"frxPreview"_s);
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    // Gives the page widget its size before any report is set, so the scroll area shows the
    // fallback A4 sheet at once.
    m_view->relayout();
}

void ReportPreviewPane::setBackground(const QImage& picture)
{
    m_background = picture;
    m_view->update();
}

void ReportPreviewPane::setReport(const PreparedReport& report)
{
    // Always starts again at the first page. The signal is sent even if the index was already 0,
    // so listeners can pick up the new page count.
    m_report = report;
    m_page = 0;
    m_view->relayout();
    Q_EMIT pageChanged(m_page);
}

void ReportPreviewPane::setPage(int page)
{
    // Any request is clamped to the existing pages: with 3 pages, 5 becomes 2 and -1 becomes 0.
    // With no pages the only index is 0.
    const int bounded = qBound(0, page, qMax(0, pageCount() - 1));
    // An unchanged page returns early, so paging past either end sends no signal and leaves the
    // scroll position alone.
    if (bounded == m_page)
        return;
    m_page = bounded;
    m_view->relayout();
    // A different page is shown from its top rather than at the previous page's scroll offset.
    m_scroll->verticalScrollBar()->setValue(0);
    Q_EMIT pageChanged(m_page);
}

void ReportPreviewPane::setZoom(double zoom)
{
    // Zoom is clamped to 10 %–800 %. No signal is sent, because the page number does not change.
    m_zoom = qBound(0.1, zoom, 8.0);
    m_view->relayout();
}

double ReportPreviewPane::pageWidthZoom() const
{
    const QSizeF mm = m_report.pages.isEmpty() ? QSizeF(210, 297) : m_report.pages[m_page].sizeMm;
    // The 40 pixels allow for the 24-pixel desk plus some slack. With an 834-pixel viewport and an
    // A4 page this gives (834 - 40) / (210 × 3.78) ≈ 1.0.
    return (m_scroll->viewport()->width() - 40) / (mm.width() * ScreenDotsPerMm);
}

double ReportPreviewPane::wholePageZoom() const
{
    const QSizeF mm = m_report.pages.isEmpty() ? QSizeF(210, 297) : m_report.pages[m_page].sizeMm;
    // The smaller of the width fit and the height fit, so the whole page is visible in both
    // directions.
    return qMin(pageWidthZoom(), (m_scroll->viewport()->height() - 40) / (mm.height() * ScreenDotsPerMm));
}

bool ReportPreviewPane::findNext(const QString& text)
{
    const QList<int> pages = m_report.pagesContaining(text);
    if (pages.isEmpty())
        return false;
    // A new text starts at the current page; the same text again goes on to the next page holding it.
    const int from = text == m_found ? m_page + 1 : m_page;
    m_found = text;
    // Takes the first listed page at or after `from`. When there is none it wraps to the first
    // listed page: with matches on pages 1 and 4, searching again while on page 4 goes back to 1.
    auto next = std::find_if(pages.begin(), pages.end(), [&](int p) { return p >= from; });
    setPage(next == pages.end() ? pages.first() : *next);
    return true;
}

ReportPreviewWindow::ReportPreviewWindow(const PreparedReport& report, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_prompter(prompter), m_pane(new ReportPreviewPane(this)),
      m_printer(QPrinter::HighResolution)
{
    setObjectName(u"TfrxPreviewForm"_s);
    setWindowTitle(u"预览"_s);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildToolBar();
    // buildToolBar creates exactly one QToolBar child of the dialog, and this is how it is found
    // to put it at the top of the layout.
    layout->addWidget(findChild<QToolBar*>());
    // What the template holds that cannot print, or refers to wrongly, is told without stopping the preview.
    m_warning = new QLabel(this);
    m_warning->setObjectName(u"WarningL"_s);
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(u"background: #fff3c4; color: #6b4e00; padding: 4px;"_s);
    layout->addWidget(m_warning);
    layout->addWidget(m_pane, 1);
    // Connected before showReport, so the pageChanged that setReport sends already fills in the
    // page label.
    connect(m_pane, &ReportPreviewPane::pageChanged, this, &ReportPreviewWindow::showPageNumber);
    showReport(report);
    resize(1000, 760);
    // The report's printer name is used when that printer is installed, otherwise the system
    // default. With no printers at all, QPrinter keeps its own default.
    const QString wanted = ReportPrinting::choosePrinter(report.printerName);
    if (!wanted.isEmpty())
        m_printer.setPrinterName(wanted);
}

void ReportPreviewWindow::buildToolBar()
{
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Generic over the slot, so the same helper takes member function pointers and lambdas.
    const auto add = [&](const QString& text, const QString& name, auto slot) {
        QAction* action = bar->addAction(text, this, slot);
        action->setObjectName(name);
        return action;
    };
    add(u"打开"_s, u"OpenB"_s, &ReportPreviewWindow::openReport)->setShortcut(QKeySequence::Open);
    add(u"保存"_s, u"SaveB"_s, &ReportPreviewWindow::saveReport)->setShortcut(QKeySequence::Save);
    add(u"打印"_s, u"PrintB"_s, &ReportPreviewWindow::printReport)->setShortcut(QKeySequence::Print);
    auto* exports = new QMenu(this);
    const auto addExport = [&](const QString& text, const QString& name, auto slot) {
        exports->addAction(text, this, slot)->setObjectName(name);
    };
    addExport(u"PDF 文件"_s, u"PdfB"_s, &ReportPreviewWindow::exportPdf);
    addExport(u"RTF 文件"_s, u"RtfB"_s, &ReportPreviewWindow::exportRtf);
    addExport(u"HTML 文件"_s, u"HtmlB"_s, &ReportPreviewWindow::exportHtml);
    addExport(u"图片（PNG、JPEG、BMP）"_s, u"PngB"_s, &ReportPreviewWindow::exportPng);
    addExport(u"文本文件"_s, u"TxtB"_s, &ReportPreviewWindow::exportText);
    addExport(u"CSV 文件"_s, u"CsvB"_s, &ReportPreviewWindow::exportCsv);
    auto* exportButton = new QToolButton(bar);
    exportButton->setObjectName(u"ExportB"_s);
    exportButton->setText(u"导出"_s);
    exportButton->setMenu(exports);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(exportButton);
    add(u"页面设置"_s, u"PageSettingsB"_s, &ReportPreviewWindow::pageSetup);
    bar->addSeparator();
    add(u"首页"_s, u"FirstB"_s, [this] { m_pane->setPage(0); });
    add(u"上一页"_s, u"PriorB"_s, [this] {
        m_pane->setPage(m_pane->page() - 1);
    })->setShortcut(Qt::Key_PageUp);
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setObjectName(u"PageE"_s);
    m_pageLabel->setMinimumWidth(70);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_pageLabel);
    add(u"下一页"_s, u"NextB"_s, [this] {
        m_pane->setPage(m_pane->page() + 1);
    })->setShortcut(Qt::Key_PageDown);
    add(u"末页"_s, u"LastB"_s, [this] { m_pane->setPage(m_pane->pageCount() - 1); });
    bar->addSeparator();
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(u"ZoomCB"_s);
    m_zoomBox->addItems({u"50%"_s, u"75%"_s, u"100%"_s, u"150%"_s, u"200%"_s, u"页宽"_s, u"整页"_s});
    // The current index is set to the 100 % entry before the connection is made, so the starting
    // zoom does not run the handler.
    m_zoomBox->setCurrentIndex(2);
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString text = m_zoomBox->itemText(index);
        m_pane->setZoom(text == u"页宽"_s   ? m_pane->pageWidthZoom()
                        : text == u"整页"_s ? m_pane->wholePageZoom()
                                            : text.chopped(1).toDouble() / 100);
    });
    bar->addWidget(m_zoomBox);
    bar->addSeparator();
    m_findBox = new QLineEdit(bar);
    m_findBox->setObjectName(u"FindE"_s);
    m_findBox->setPlaceholderText(u"查找文字"_s);
    m_findBox->setMaximumWidth(160);
    connect(m_findBox, &QLineEdit::returnPressed, this, &ReportPreviewWindow::findText);
    bar->addWidget(m_findBox);
    add(u"查找"_s, u"FindB"_s, &ReportPreviewWindow::findText);
    bar->addSeparator();
    add(u"关闭"_s, u"CancelB"_s, &QDialog::accept);
}

void ReportPreviewWindow::showPageNumber()
{
    // Shown 1-based. With no pages it reads "1 / 1" rather than "1 / 0".
    m_pageLabel->setText(u"%1 / %2"_s.arg(m_pane->page() + 1).arg(qMax(1, m_pane->pageCount())));
}

std::optional<QString> ReportPreviewWindow::printWithDialog(const PreparedReport& report)
{
    QPrintDialog dialog(&m_printer, this);
    dialog.setWindowTitle(u"打印"_s);
    if (dialog.exec() != QDialog::Accepted)
        return u""_s;
    // After a paper is picked in page set-up, pages are fitted onto that paper. Otherwise each
    // page goes through ReportPrinting on its own size.
    if (m_useChosenPaper)
        return ReportRenderer::renderFitted(m_printer, report);
    return ReportPrinting::print(report, m_printer);
}

void ReportPreviewWindow::printReport()
{
    // The injected print function replaces the dialog entirely when one is set.
    const std::optional<QString> problem =
        m_print ? m_print(m_pane->report()) : printWithDialog(m_pane->report());
    if (!problem) {
        Q_EMIT printed();
        return;
    }
    // An empty problem: the print dialog was cancelled.
    if (!problem->isEmpty())
        m_prompter.error(*problem);
}

void ReportPreviewWindow::exportPdf()
{
    const auto file =
        m_prompter.chooseSaveFile(u"导出PDF"_s, m_pane->report().title + u".pdf"_s, u"PDF(*.pdf)"_s);
    if (!file)
        return;
    QString name = *file;
    // Only ".pdf", compared case-insensitively, counts as present. Any other name gets ".pdf"
    // appended.
    if (!name.endsWith(u".pdf"_s, Qt::CaseInsensitive))
        name += u".pdf"_s;
    if (const auto problem = ReportRenderer::writePdf(m_pane->report(), name))
        m_prompter.error(*problem);
}

void ReportPreviewWindow::exportPng()
{
    const auto file = m_prompter.chooseSaveFile(u"导出图片"_s, m_pane->report().title + u".png"_s,
                                                u"PNG(*.png);;JPEG(*.jpg);;BMP(*.bmp)"_s);
    if (!file)
        return;
    QString name = *file;
    // A name ending in png, jpg, jpeg or bmp keeps its suffix. Anything else gets ".png" appended,
    // so "ticket.gif" becomes "ticket.gif.png".
    if (!QStringList{u"png"_s, u"jpg"_s, u"jpeg"_s, u"bmp"_s}.contains(QFileInfo(name).suffix().toLower()))
        name += u".png"_s;
    if (const auto problem = ReportRenderer::writeImages(m_pane->report(), name))
        m_prompter.error(*problem);
}

void ReportPreviewWindow::exportAs(const QString& title, const QString& filter, const QString& extension,
                                   PreparedReportExport::Format format)
{
    const auto file = m_prompter.chooseSaveFile(title, m_pane->report().title + u'.' + extension, filter);
    if (!file)
        return;
    const QString name = withExtension(*file, extension);
    if (const auto problem = PreparedReportExport::write(m_pane->report(), format, name))
        m_prompter.error(*problem);
}

void ReportPreviewWindow::exportRtf()
{
    exportAs(u"导出RTF"_s, u"RTF(*.rtf)"_s, u"rtf"_s, PreparedReportExport::Format::Rtf);
}

void ReportPreviewWindow::exportHtml()
{
    exportAs(u"导出HTML"_s, u"HTML(*.html)"_s, u"html"_s, PreparedReportExport::Format::Html);
}

void ReportPreviewWindow::exportText()
{
    exportAs(u"导出文本"_s, u"文本文件(*.txt)"_s, u"txt"_s, PreparedReportExport::Format::Text);
}

void ReportPreviewWindow::exportCsv()
{
    exportAs(u"导出CSV"_s, u"CSV(*.csv)"_s, u"csv"_s, PreparedReportExport::Format::Csv);
}

void ReportPreviewWindow::saveReport()
{
    const QString extension = PreparedReportFile::Extension;
    const auto file = m_prompter.chooseSaveFile(u"保存预览报表"_s, m_pane->report().title + u'.' + extension,
                                                u"预览报表(*.%1)"_s.arg(extension));
    if (!file)
        return;
    const QString name = withExtension(*file, extension);
    if (const auto problem = PreparedReportFile::save(m_pane->report(), name))
        m_prompter.error(*problem);
}

void ReportPreviewWindow::openReport()
{
    const auto file = m_prompter.chooseOpenFile(u"打开预览报表"_s, QString(),
                                                u"预览报表(*.%1)"_s.arg(PreparedReportFile::Extension));
    if (!file)
        return;
    auto loaded = PreparedReportFile::load(*file);
    // load returns either a problem text or a report. On a problem the report already shown stays
    // in place.
    if (const QString* problem = std::get_if<QString>(&loaded)) {
        m_prompter.error(*problem);
        return;
    }
    showReport(std::get<PreparedReport>(loaded));
}

void ReportPreviewWindow::showReport(const PreparedReport& report)
{
    m_warning->setText(report.warnings.join(u'\n'));
    // The warning strip is hidden whenever the report has no warnings, including when a newly
    // opened report replaces one that had them.
    m_warning->setVisible(!report.warnings.isEmpty());
    m_pane->setReport(report);
}

void ReportPreviewWindow::setSitePaper(const QString& name, const QSizeF& mm)
{
    m_siteName = name;
    m_siteMm = mm;
}

QList<QPageSize> ReportPreviewWindow::papers() const
{
    return ReportPrinting::papersFor(m_pane->report(), QPrinterInfo(m_printer), m_siteName, m_siteMm);
}

void ReportPreviewWindow::choosePaper(int index, bool landscape)
{
    const QList<QPageSize> offered = papers();
    // Index 0 is the report's own size, so choosing it, or any index out of range, turns fitting
    // off and leaves the printer's orientation and paper untouched.
    if (index <= 0 || index >= offered.size()) {
        m_useChosenPaper = false;
        return;
    }
    // Orientation is set before the page size, both on the shared printer, so the next dialog
    // print uses them.
    m_printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    m_printer.setPageSize(offered[index]);
    m_useChosenPaper = true;
}

void ReportPreviewWindow::pageSetup()
{
    QDialog dialog(this);
    dialog.setObjectName(u"PageSetupDialog"_s);
    dialog.setWindowTitle(u"页面设置"_s);
    auto* form = new QFormLayout(&dialog);
    auto* paper = new QComboBox(&dialog);
    paper->setObjectName(u"PaperCB"_s);
    for (const QPageSize& size : papers())
        paper->addItem(size.name());
    // The combo lists papers() in the same order choosePaper indexes. A saved paper whose name is
    // not found falls back to entry 0, the report's own size.
    paper->setCurrentIndex(
        m_useChosenPaper ? qMax(0, paper->findText(m_printer.pageLayout().pageSize().name())) : 0);
    auto* orientation = new QComboBox(&dialog);
    orientation->setObjectName(u"OrientationCB"_s);
    orientation->addItems({u"纵向"_s, u"横向"_s});
    orientation->setCurrentIndex(m_printer.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);
    form->addRow(u"打印机"_s,
                 new QLabel(m_printer.printerName().isEmpty() ? u"（没有打印机）"_s : m_printer.printerName(),
                            &dialog));
    form->addRow(u"纸张"_s, paper);
    form->addRow(u"方向"_s, orientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() == QDialog::Accepted)
        choosePaper(paper->currentIndex(), orientation->currentIndex() == 1);
}

void ReportPreviewWindow::findText()
{
    const QString text = m_findBox->text().trimmed();
    // Text is trimmed, and an empty search does nothing. Only a non-empty search that finds
    // nothing tells the user.
    if (!text.isEmpty() && !m_pane->findNext(text))
        m_prompter.information(u"没有找到“%1”"_s.arg(text), u"提示"_s);
}
