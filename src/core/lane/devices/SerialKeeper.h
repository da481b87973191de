#pragma once

#include "core/platform/SerialLine.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

/**
 * Keeps a lane device's serial line open: opens it on start, and while it is closed (it failed to open,
 * or the adapter went away) tries again every few seconds until stopped. The card reader and the LED
 * board are built on it.
 */
class SerialKeeper final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SerialKeeper)

public:
    using LineMaker = std::function<std::unique_ptr<SerialLine>()>;
    /** retryMs: how long a closed line waits before it is tried again. */
    SerialKeeper(LineSettings settings, LineMaker makeLine, int retryMs, QObject* parent = nullptr);
    ~SerialKeeper() override;

    /** Opens the line; false with lastError() when it cannot, and the keeper goes on trying. */
    bool start();
    void stop();
    bool isOpen() const { return m_line && m_line->isOpen(); }
    QString lastError() const { return m_error; }
    /** True while the line is lost (or never opened) and the keeper is trying again. */
    bool isRetrying() const { return m_retry.isActive(); }
    /** Sends the bytes when the line is open; false otherwise. */
    bool send(const QByteArray& bytes);

Q_SIGNALS:
    void openChanged(bool open);
    void chunkReceived(const QByteArray& chunk);

private:
    bool tryOpen();
    void lineLost();

    LineSettings m_settings;
    LineMaker m_makeLine;
    std::unique_ptr<SerialLine> m_line;
    QTimer m_retry;
    QString m_error;
};
