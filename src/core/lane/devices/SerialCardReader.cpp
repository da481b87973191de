#include "core/lane/devices/SerialCardReader.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString DeviceName = u"读卡器"_s;

bool isCardNumber(const QString& text)
{
    static const QRegularExpression digits(u"^[0-9A-Fa-f]+$"_s);
    return digits.match(text).hasMatch();
}

} // namespace

SerialCardReader::SerialCardReader(const CardReaderSettings& settings, SerialKeeper::LineMaker makeLine,
                                   DeviceLog log, QObject* parent)
    : CardReader(parent), m_keeper(settings.line, std::move(makeLine), settings.reopenMs),
      m_log(std::move(log)), m_repeatMs(settings.repeatMs)
{
    connect(&m_keeper, &SerialKeeper::chunkReceived, this, &SerialCardReader::chunkArrived);
    connect(&m_keeper, &SerialKeeper::openChanged, this, [this](bool open) {
        m_pending.clear();
        m_overlong = false;
        if (!open && m_keeper.isRetrying())
            report(m_log, DeviceName, m_keeper.lastError());
        Q_EMIT connectionChanged(open);
    });
}

SerialCardReader::~SerialCardReader() = default;

bool SerialCardReader::start()
{
    // A port that is not there yet is tried again, like a board that is switched off: the lane
    // waits for it instead of refusing to start.
    m_keeper.start();
    return m_keeper.isOpen() || m_keeper.isRetrying();
}

void SerialCardReader::stop()
{
    m_keeper.stop();
}

void SerialCardReader::chunkArrived(const QByteArray& chunk)
{
    m_pending += chunk;
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        // The tail of a runaway line is not a card of its own.
        if (!std::exchange(m_overlong, false))
            lineArrived(line);
    }
    if (m_pending.size() > MaxLine) {
        if (!m_overlong)
            report(m_log, DeviceName, u"读卡器送来超过%1字节没有行尾，已丢弃到行尾"_s.arg(MaxLine));
        m_overlong = true;
        m_pending.clear();
    }
}

void SerialCardReader::lineArrived(const QByteArray& line)
{
    const QString card = QString::fromLatin1(line).trimmed();
    if (card.isEmpty())
        return;
    if (card.size() > MaxLine || !isCardNumber(card)) {
        // Shown escaped, so a line of control characters cannot mangle the log.
        report(m_log, DeviceName,
               u"读卡器送来无效卡号，已丢弃：%1"_s.arg(QString::fromLatin1(line.toPercentEncoding())));
        return;
    }
    if (card == m_lastCard && m_sinceLast.isValid() && m_sinceLast.elapsed() < m_repeatMs) {
        m_sinceLast.start();
        return;
    }
    m_lastCard = card;
    m_sinceLast.start();
    Q_EMIT cardRead(card);
}
