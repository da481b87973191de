#include "Pty.h"

#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

Pty::Pty(QObject* parent) : QObject(parent) {}

Pty::~Pty()
{
    m_notifier.reset();
    if (m_device >= 0)
        ::close(m_device);
    if (m_master >= 0)
        ::close(m_master);
}

QString Pty::open()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    const char* name = ptsname(m_master);
    if (!name)
        throw std::runtime_error("the pseudo-terminal has no name");
    const QString path = QString::fromLocal8Bit(name);
    m_device = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_device < 0)
        throw std::runtime_error("cannot open the pseudo-terminal's device");
    termios t{};
    if (tcgetattr(m_device, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(m_device, TCSANOW, &t);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &Pty::readSome);
    return path;
}

void Pty::write(const QByteArray& bytes)
{
    const ssize_t written = ::write(m_master, bytes.constData(), size_t(bytes.size()));
    Q_UNUSED(written);
}

void Pty::readSome()
{
    char buffer[4096];
    QByteArray got;
    for (ssize_t n; (n = ::read(m_master, buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    if (!got.isEmpty())
        Q_EMIT received(got);
}
