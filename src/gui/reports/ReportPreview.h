#pragma once

#include "core/reports/PreparedReport.h"

#include <QDialog>
#include <QPrinter>
#include <QWidget>
#include <functional>
#include <optional>

class Prompter;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;

/** Shows one page of a prepared report at a zoom; the designer window embeds it, the preview window too. */
class ReportPreviewPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportPreviewPane)

public:
    explicit ReportPreviewPane(QWidget* parent = nullptr);

    void setReport(const PreparedReport& report);
    const PreparedReport& report() const { return m_report; }
    int page() const { return m_page; }
    int pageCount() const { return int(m_report.pages.size()); }
    void setPage(int page);
    /** 1.0: true size on a 96 dpi screen. */
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    /** Zoom at which the page's width fits the visible area. */
    double pageWidthZoom() const;
    double wholePageZoom() const;
    /** A picture drawn under every page on the screen only (the designer's picture of the form). */
    void setBackground(const QImage& picture);
    const QImage& background() const { return m_background; }
    /** The next page (after the current one, wrapping round) whose texts hold `text`; false when none. */
    bool findNext(const QString& text);

Q_SIGNALS:
    void pageChanged(int page);

private:
    class PageView;
    QScrollArea* m_scroll;
    PageView* m_view;
    PreparedReport m_report;
    int m_page = 0;
    double m_zoom = 1;
    QString m_found;
    QImage m_background;
};

/**
 * The preview window: page navigation, zoom, find, page set-up, print (the print dialog), opening and
 * saving prepared reports (PreparedReportFile), export to PDF, RTF, HTML, pictures (PNG, JPEG, BMP),
 * plain text and CSV. Emits printed() after each print that went to a printer.
 */
class ReportPreviewWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportPreviewWindow)

public:
    /** Prints one prepared report and returns the problem; replaces the print dialog (tests print to PDF). */
    using PrintFunction = std::function<std::optional<QString>(const PreparedReport&)>;

    ReportPreviewWindow(const PreparedReport& report, Prompter& prompter, QWidget* parent = nullptr);

    ReportPreviewPane& pane() { return *m_pane; }
    void setPrintFunction(PrintFunction print) { m_print = std::move(print); }
    /** The site's custom ticket paper ([zdypage]), offered by the page set-up. */
    void setSitePaper(const QString& name, const QSizeF& mm);
    /** What the page set-up offers: the report's own size, the site's paper, the printer's papers. */
    QList<QPageSize> papers() const;
    /** Prints on papers()[index]; the report's own size (0) prints each page on its own paper. */
    void choosePaper(int index, bool landscape);
    const QPrinter& printer() const { return m_printer; }

public Q_SLOTS:
    void printReport();
    void exportPdf();
    void exportPng();
    void exportRtf();
    void exportHtml();
    void exportText();
    void exportCsv();
    /** Saves the report shown as a prepared-report file. */
    void saveReport();
    /** Shows a prepared-report file in place of the report shown; a refused file leaves it as it was. */
    void openReport();
    void pageSetup();
    void findText();

Q_SIGNALS:
    void printed();

private:
    void buildToolBar();
    void showPageNumber();
    void showReport(const PreparedReport& report);
    /** Asks for a file name (the extension added when missing) and exports the report to it. */
    void exportAs(const QString& title, const QString& filter, const QString& extension,
                  PreparedReportExport::Format format);
    std::optional<QString> printWithDialog(const PreparedReport& report);

    Prompter& m_prompter;
    ReportPreviewPane* m_pane;
    QLabel* m_pageLabel = nullptr;
    QLabel* m_warning = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QLineEdit* m_findBox = nullptr;
    PrintFunction m_print;
    QPrinter m_printer;
    /** After the page set-up the pages are fitted onto the paper chosen there. */
    bool m_useChosenPaper = false;
    QString m_siteName;
    QSizeF m_siteMm;
};
