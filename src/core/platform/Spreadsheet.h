#pragma once

#include "core/platform/AppError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

/** The spreadsheet application failed: it is missing or hung, or a workbook could not be used. */
class SpreadsheetError final : public AppError
{
public:
    using AppError::AppError;
};

/**
 * One workbook held open in the spreadsheet application. Worksheets, rows and columns count from 1, as
 * in the application. Every failure throws SpreadsheetError; the file changes only through save().
 * Destroying the workbook closes it without saving and quits the application that held it.
 */
class Workbook
{
public:
    virtual ~Workbook() = default;

    virtual int sheetCount() = 0;
    /**
     * Writes texts into a worksheet from (row, column) on, one list per row; every written cell gets the
     * font size (0: fonts as they are). Numbers go in as numbers, an empty value leaves an empty cell, and
     * texts that look like numbers or dates stay texts. Cells outside the rows are untouched.
     */
    virtual void writeCells(int sheet, int row, int column, const QList<QVariantList>& rows,
                            double fontSize) = 0;
    /** The text a cell shows. */
    virtual QString cellText(int sheet, int row, int column) = 0;
    /** Saves the workbook in its own format (.xls stays .xls); a read-only or locked file throws. */
    virtual void save() = 0;
    /**
     * Prints one worksheet with the application's default settings on the default printer; when the
     * system has no printer, writes it as a PDF file to `pdfFile`. Returns the printer's name or the file.
     */
    virtual QString printSheet(int sheet, const QString& pdfFile) = 0;
};

/** The spreadsheet application: each workbook it opens runs in an instance of its own. */
class Spreadsheet
{
public:
    virtual ~Spreadsheet() = default;
    /** Opens an existing workbook (.xls, .xlsx, .ods); throws SpreadsheetError. */
    virtual std::unique_ptr<Workbook> open(const QString& path) = 0;

    /** The universal-ticket workbook held open for printing tickets; null while none is held. */
    Workbook* ticketWorkbook() const { return m_ticketWorkbook.get(); }
    void holdTicketWorkbook(std::unique_ptr<Workbook> workbook) { m_ticketWorkbook = std::move(workbook); }
    /** Closes the held workbook without saving and quits its application, so the file is free. */
    void releaseTicketWorkbook() { m_ticketWorkbook.reset(); }
    /**
     * The held workbook, once the one still being opened (see setTicketWorkbookWait) is open; null when
     * none is held then.
     */
    Workbook* awaitTicketWorkbook()
    {
        if (!m_ticketWorkbook && m_ticketWorkbookWait)
            m_ticketWorkbookWait();
        return m_ticketWorkbook.get();
    }
    /** What waits for the workbook being opened in the background; empty while none is. */
    void setTicketWorkbookWait(std::function<void()> wait) { m_ticketWorkbookWait = std::move(wait); }

    inline static const QString CancelledText = QStringLiteral("电子表格操作已取消");
    /**
     * Stops the operation in progress, from any thread: it throws SpreadsheetError(CancelledText), and so
     * does every later one until resume(). The workbook it worked on is closed without saving.
     */
    void cancel() { m_cancelled = true; }
    void resume() { m_cancelled = false; }
    bool cancelled() const { return m_cancelled; }

private:
    std::unique_ptr<Workbook> m_ticketWorkbook;
    std::function<void()> m_ticketWorkbookWait;
    std::atomic<bool> m_cancelled = false;
};
