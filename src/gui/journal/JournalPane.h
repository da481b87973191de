#pragma once

#include <QLabel>
#include <QThread>
#include <atomic>
#include <memory>

class DataModule;

/**
 * The main window's status pane of the journal: the verification runs once off the interface thread
 * after the first login, on its own connection and page by page, so the station writes meanwhile. A
 * failure shows "称重记录校验失败" in red until a verification in the 数据校验 window is clean.
 * Weighing goes on either way.
 */
class JournalPane final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JournalPane)

public:
    inline static const QString FailedText = QStringLiteral("称重记录校验失败");

    JournalPane(DataModule& dm, QWidget* parent);
    ~JournalPane() override;

    /** Starts the verification in the background. */
    void check();
    /** Waits for a running verification (tests, shutdown). */
    void waitForCheck();

public Q_SLOTS:
    void showResult(bool clean);

private:
    DataModule& m_dm;
    std::unique_ptr<QThread> m_thread;
    /** Ends a running check when the window goes (the program is ending). */
    std::atomic_bool m_stop = false;
};
