#include "gui/app/TicketWorkbookOpening.h"

#include "core/data/DataModule.h"
#include "core/platform/AppContext.h"
#include "core/platform/Prompter.h"
#include "core/platform/Spreadsheet.h"
#include "core/records/UniversalTicket.h"
#include "gui/widgets/OffThread.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

TicketWorkbookOpening::TicketWorkbookOpening(AppContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{}

TicketWorkbookOpening::~TicketWorkbookOpening()
{
    stop();
}

void TicketWorkbookOpening::start()
{
    if (m_thread)
        return;
    const QString path = m_ctx.dm.path(UniversalTicketPrinter::WorkbookName);
    m_ctx.spreadsheet.resume();
    m_failure.clear();
    m_thread = QThread::create([this, path] {
        try {
            m_workbook = m_ctx.spreadsheet.open(path);
        } catch (const AppError& e) {
            m_failure = e.text();
        } catch (const std::exception& e) {
            m_failure = QString::fromLocal8Bit(e.what());
        }
    });
    connect(m_thread, &QThread::finished, this, &TicketWorkbookOpening::finished);
    m_ctx.spreadsheet.setTicketWorkbookWait([this] { wait(); });
    m_thread->start();
}

void TicketWorkbookOpening::finished()
{
    if (!m_thread)
        return;
    m_thread->wait();
    delete std::exchange(m_thread, nullptr);
    m_ctx.spreadsheet.setTicketWorkbookWait({});
    // A cancel stops every spreadsheet step in progress; the next steps must run again.
    const bool cancelled = m_ctx.spreadsheet.cancelled();
    m_ctx.spreadsheet.resume();
    if (m_workbook) {
        m_ctx.spreadsheet.holdTicketWorkbook(std::move(m_workbook));
        return;
    }
    if (!cancelled && m_failure != Spreadsheet::CancelledText)
        m_ctx.prompter.information(UniversalTicket::openFailedMessage(m_failure), u"提示!"_s);
}

void TicketWorkbookOpening::wait()
{
    if (!m_thread)
        return;
    QEventLoop loop;
    connect(m_thread, &QThread::finished, &loop, &QEventLoop::quit);
    QProgressDialog dialog(WaitingText, u"取消"_s, 0, 0, QApplication::activeWindow());
    dialog.setObjectName(OffThread::DialogName);
    dialog.setWindowTitle(u"请稍候"_s);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    connect(&dialog, &QProgressDialog::canceled, &dialog, [this, &dialog] {
        dialog.setLabelText(u"正在取消…"_s);
        m_ctx.spreadsheet.cancel();
    });
    dialog.show();
    if (m_thread->isRunning())
        loop.exec();
    dialog.hide();
    finished();
}

void TicketWorkbookOpening::stop()
{
    if (!m_thread)
        return;
    m_ctx.spreadsheet.cancel();
    m_thread->wait();
    delete std::exchange(m_thread, nullptr);
    m_ctx.spreadsheet.setTicketWorkbookWait({});
    m_workbook.reset();
}
