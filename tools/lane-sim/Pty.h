#pragma once

#include "PtyPair.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <memory>

/**
 * A pseudo-terminal standing in for a serial device: the program opens the path, the simulator keeps the
 * other end. The simulator also holds the device open (raw), so the line stays up while the program is away
 * and no byte is echoed or translated before the program sets it up.
 */
class Pty final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Pty)

public:
    explicit Pty(QObject* parent = nullptr);
    ~Pty() override;

    /** Opens it and returns the device path; throws std::runtime_error. */
    QString open();
    /** Sends bytes to the program; lost when its queue is full, as on a real line. */
    void write(const QByteArray& bytes);

Q_SIGNALS:
    /** Bytes the program sent. */
    void received(const QByteArray& bytes);

private:
    void readSome();

    PtyPair m_pty;
    // Declared after the pseudo-terminal it watches, so it goes first.
    std::unique_ptr<QSocketNotifier> m_notifier;
};
