#include "core/lane/devices/SerialLedBoard.h"

#include "core/data/Gbk.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString DeviceName = u"LED屏"_s;

QByteArray boardLine(QString text)
{
    // A line break or other control character inside a text would split or garble the board's lines.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return toGbk(text.left(SerialLedBoard::LineLength)) + "\r\n";
}

} // namespace

SerialLedBoard::SerialLedBoard(const LedSettings& settings, SerialKeeper::LineMaker makeLine, DeviceLog log,
                               QObject* parent)
    : LedBoard(parent), m_keeper(settings.line, std::move(makeLine), settings.reopenMs), m_log(std::move(log))
{
    connect(&m_keeper, &SerialKeeper::openChanged, this, [this](bool open) {
        if (open && !m_shown.isEmpty())
            m_keeper.send(m_shown);
        if (!open && m_keeper.isRetrying())
            report(m_log, DeviceName, m_keeper.lastError());
        Q_EMIT connectionChanged(open);
    });
}

SerialLedBoard::~SerialLedBoard() = default;

bool SerialLedBoard::start()
{
    // A port that is not there yet is tried again, like a board that is switched off: the lane
    // waits for it instead of refusing to start.
    m_keeper.start();
    return m_keeper.isOpen() || m_keeper.isRetrying();
}

void SerialLedBoard::stop()
{
    m_keeper.stop();
}

void SerialLedBoard::show(const QString& line1, const QString& line2)
{
    m_shown = frame(line1, line2);
    m_keeper.send(m_shown);
}

QByteArray SerialLedBoard::frame(const QString& line1, const QString& line2)
{
    return boardLine(line1) + boardLine(line2);
}
