#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

/** A pseudo-terminal pair: the test writes and reads the master, the device under test opens the slave. */
class PseudoTerminal final
{
public:
    PseudoTerminal()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            qFatal("no pseudo-terminal");
        slave = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~PseudoTerminal() { hangUp(); }
    Q_DISABLE_COPY_MOVE(PseudoTerminal)

    void write(const QByteArray& bytes) const
    {
        if (::write(m_master, bytes.constData(), size_t(bytes.size())) != bytes.size())
            qFatal("pseudo-terminal write failed");
    }
    /** What the other side has sent so far. */
    QByteArray readNow() const
    {
        pollfd p{m_master, POLLIN, 0};
        QByteArray bytes;
        char buffer[256];
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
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
        QTest::qWaitFor([&] {
            bytes += readNow();
            return bytes.size() >= size;
        }, ms);
        return bytes;
    }
    /** Closes the master side, as when the other end goes away. */
    void hangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    QString slave;

private:
    int m_master = -1;
};
