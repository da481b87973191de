#pragma once

#include "PtyPair.h"

#include <QByteArray>
#include <QString>
#include <QTest>

#include <poll.h>
#include <stdexcept>
#include <unistd.h>

/** A pseudo-terminal pair: the test writes and reads the master, the device under test opens the slave. */
class PseudoTerminal final
{
public:
    PseudoTerminal()
    {
        try {
            // A test's write arrives whole, and the device is the program's alone.
            slave = m_pty.open({.nonBlocking = false, .holdDevice = false});
        } catch (const std::runtime_error& e) {
            qFatal("%s", e.what());
        }
    }
    Q_DISABLE_COPY_MOVE(PseudoTerminal)

    void write(const QByteArray& bytes) const
    {
        if (::write(m_pty.master(), bytes.constData(), size_t(bytes.size())) != bytes.size())
            qFatal("pseudo-terminal write failed");
    }
    /** What the other side has sent so far. */
    QByteArray readNow() const
    {
        pollfd p{m_pty.master(), POLLIN, 0};
        QByteArray bytes;
        char buffer[256];
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(m_pty.master(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }
    /** Reads, while the event loop runs, until `size` bytes came or the time is up. */
    QByteArray readAtLeast(qsizetype size, int ms = 3000) const
    {
        QByteArray bytes;
        QTest::qWaitFor(
            [&] {
                bytes += readNow();
                return bytes.size() >= size;
            },
            ms);
        return bytes;
    }
    /** Closes the master side, as when the other end goes away. */
    void hangUp() { m_pty.closeMaster(); }

    QString slave;

private:
    PtyPair m_pty;
};
