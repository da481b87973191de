/*
 * Wraps a pseudo-terminal pair: open creates it and watches the master for input, readSome gathers
 * all bytes then available into one received signal, and write sends bytes without checking how
 * many were taken.
 */
#include "Pty.h"

#include <unistd.h>

Pty::Pty(QObject* parent) : QObject(parent) {}

Pty::~Pty() = default;

QString Pty::open()
{
    const QString path = m_pty.open();
    m_notifier = std::make_unique<QSocketNotifier>(m_pty.master(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &Pty::readSome);
    return path;
}

void Pty::write(const QByteArray& bytes)
{
    const ssize_t written = ::write(m_pty.master(), bytes.constData(), size_t(bytes.size()));
    Q_UNUSED(written);
}

void Pty::readSome()
{
    char buffer[4096];
    QByteArray got;
    for (ssize_t n; (n = ::read(m_pty.master(), buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    if (!got.isEmpty())
        Q_EMIT received(got);
}
