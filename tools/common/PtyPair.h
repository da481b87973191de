#pragma once

#include <QString>
#include <QtGlobal>

/**
 * A pseudo-terminal: the master side, kept by whoever stands in for the device, and the device path that
 * the program under test opens as its serial port. Both file descriptors close with the object.
 */
class PtyPair final
{
public:
    struct Options
    {
        /** The master's reads and writes return at once instead of waiting. */
        bool nonBlocking = true;
        /**
         * The device is held open, raw: the line stays up while no reader has it, and no byte is echoed
         * or translated before a reader sets it up.
         */
        bool holdDevice = true;
    };

    PtyPair() = default;
    ~PtyPair();
    Q_DISABLE_COPY_MOVE(PtyPair)

    /** Opens a new pseudo-terminal and returns the device path; throws std::runtime_error. */
    QString open(Options options);
    /** Opens it as the simulators use it: non-blocking, the device held open raw. */
    QString open() { return open(Options{}); }
    /** Closes the master side, as when the device goes away; the held device stays open. */
    void closeMaster();

    /** The master's file descriptor; -1 before open() and after closeMaster(). */
    int master() const { return m_master; }
    /** The held device's file descriptor; -1 when it is not held. */
    int device() const { return m_device; }
    /** The device path; empty before open(). */
    QString devicePath() const { return m_path; }

private:
    int m_master = -1;
    int m_device = -1;
    QString m_path;
};
