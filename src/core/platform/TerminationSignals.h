#pragma once

#include <QObject>

class QSocketNotifier;

/**
 * Turns the signals that ask the program to end (SIGTERM from a power-off or `kill`, SIGHUP when the
 * session ends, SIGINT) into the Qt signal `received`, delivered by the event loop, so that the program
 * can end in order instead of being cut off. Only one object may exist at a time; destroying it gives
 * the signals their default action back.
 */
class TerminationSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    /** Emitted once, for the first such signal; later ones are ignored while the program ends. */
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
    bool m_emitted = false;
};
