#include "core/lane/devices/SerialKeeper.h"

using namespace Qt::Literals::StringLiterals;

SerialKeeper::SerialKeeper(LineSettings settings, LineMaker makeLine, int retryMs, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_makeLine(std::move(makeLine))
{
    m_retry.setInterval(retryMs);
    connect(&m_retry, &QTimer::timeout, this, &SerialKeeper::tryOpen);
}

SerialKeeper::~SerialKeeper() = default;

bool SerialKeeper::start()
{
    if (isOpen())
        return true;
    if (m_settings.portName.isEmpty()) {
        m_error = u"未设置串口"_s;
        return false;
    }
    const bool opened = tryOpen();
    if (!opened)
        m_retry.start();
    return opened;
}

void SerialKeeper::stop()
{
    m_retry.stop();
    const bool wasOpen = isOpen();
    m_line.reset();
    m_error = u"已停止"_s;
    if (wasOpen)
        Q_EMIT openChanged(false);
}

bool SerialKeeper::send(const QByteArray& bytes)
{
    return isOpen() && m_line->send(bytes);
}

bool SerialKeeper::tryOpen()
{
    m_line = m_makeLine();
    connect(m_line.get(), &SerialLine::chunkReceived, this, &SerialKeeper::chunkReceived);
    // Queued: the line announces its loss from inside its own handler, so it is released only later;
    // by then a stop and start may have put another line in its place.
    connect(
        m_line.get(), &SerialLine::deviceLost, this,
        [this, line = m_line.get()] {
            if (m_line.get() == line)
                lineLost();
        },
        Qt::QueuedConnection);
    try {
        m_line->open(m_settings);
    } catch (const SerialError& e) {
        m_error = u"串口 %1 打不开：%2"_s.arg(m_settings.portName, e.text());
        m_line.reset();
        return false;
    }
    m_error.clear();
    m_retry.stop();
    Q_EMIT openChanged(true);
    return true;
}

void SerialKeeper::lineLost()
{
    m_line.reset();
    m_error = u"串口 %1 已断开"_s.arg(m_settings.portName);
    m_retry.start();
    Q_EMIT openChanged(false);
}
