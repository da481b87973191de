#pragma once

#include <QObject>
#include <QString>
#include <memory>

struct AppContext;
class QThread;
class Workbook;

/**
 * The universal-ticket workbook zdy.xls opening in the background at start-up, so that no window waits
 * for the office to start. Once open it is held for printing; a failure is told once, naming its cause
 * (a cancelled open is not told). A universal ticket printed meanwhile waits for it, showing its
 * progress with a button that gives up the opening.
 */
class TicketWorkbookOpening final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TicketWorkbookOpening)

public:
    explicit TicketWorkbookOpening(AppContext& ctx, QObject* parent = nullptr);
    /** Gives up an opening still under way and waits for its thread. */
    ~TicketWorkbookOpening() override;

    /** Starts opening zdy.xls of the program folder; returns at once. Nothing happens while one runs. */
    void start();
    bool running() const { return m_thread != nullptr; }
    /** Returns once the opening has ended; a progress dialog shows meanwhile. */
    void wait();
    /** Gives up an opening under way (the program ends) and waits for its thread. */
    void stop();

    inline static const QString ProgressText = QStringLiteral("正在打开万能磅单工作簿zdy.xls…");
    inline static const QString WaitingText =
        QStringLiteral("正在打开万能磅单工作簿zdy.xls，打开后即打印万能磅单…");

private:
    void finished();

    AppContext& m_ctx;
    QThread* m_thread = nullptr;
    std::unique_ptr<Workbook> m_workbook;
    QString m_failure;
};
