/*
 * Simulates an indicator on a pseudo-terminal. A precise 5 ms timer runs tick, which asks the load
 * profile for its state at the current clock time and sends frames of it: one per request for a
 * polled format, one per interval, or a stream paced to the line's byte rate. All output goes
 * through write, which first sets the channel's receiver to the coding the reader has put on the
 * terminal. When the profile has ended, ticking stops and drain waits for the reader before
 * finished is emitted.
 */
#include "Simulator.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

Simulator::Simulator(const Options& options, QObject* parent)
    : QObject(parent), m_options(options), m_profile(options.division, options.seed),
      m_channel(options.coding)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    // Pacing is computed from the elapsed clock, not from counted ticks, so a late tick changes
    // when bytes go out but not how many.
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &Simulator::tick);
}

Simulator::~Simulator() = default;

QString Simulator::open()
{
    return m_pty.open();
}

void Simulator::start()
{
    m_clock.start();
    m_timer.start();
}

double Simulator::now() const
{
    return m_clock.isValid() ? m_clock.nsecsElapsed() / 1e9 : 0.0;
}

void Simulator::tick()
{
    const LoadState state = m_profile.stateAt(now());
    if (m_profile.ended()) {
        m_timer.stop();
        drain();
        return;
    }
    // A format with a request string is polled: frames go out only in answer, never on the clock.
    if (!requestOf(m_options.format).isEmpty()) {
        answerRequests(state);
        return;
    }
    const qint64 ms = m_clock.elapsed();
    if (m_options.interval > 0) {
        // m_nextFrame is the clock time of the next frame, and one frame goes out for each
        // interval passed: after a stall from 100 ms to 350 ms with interval 100, the frames due
        // at 200 and 300 go out together.
        for (; m_nextFrame <= ms; m_nextFrame += m_options.interval)
            write(makeFrame(m_options.format, state));
        return;
    }
    // These are the bytes the line could have carried since the start, less those counted as sent:
    // at 9600 baud with 10 bits a byte, 1000 ms gives 960 minus m_sent.
    const qint64 due = ms * m_options.coding.rate / (1000 * m_options.coding.bitsPerByte()) - m_sent;
    if (due <= 0)
        return;
    // After a stall the line does not catch up in one burst.
    write(nextBytes(qMin<qint64>(due, 4096), state));
    // m_sent advances by the whole due, so bytes beyond the 4096 cap are skipped, not sent later.
    m_sent += due;
}

void Simulator::answerRequests(const LoadState& state)
{
    char buffer[256];
    for (ssize_t n; (n = ::read(m_pty.master(), buffer, sizeof buffer)) > 0;)
        m_requests.append(buffer, n);
    const QByteArray request = requestOf(m_options.format);
    // Each request found earns one frame, and everything up to and including it is removed, so
    // stray bytes before a request do not linger.
    for (qsizetype at; (at = m_requests.indexOf(request)) >= 0;) {
        m_requests.remove(0, at + request.size());
        write(makeFrame(m_options.format, state));
    }
    // Anything else the reader sends is no request.
    if (m_requests.size() > 64)
        m_requests.clear();
}

QByteArray Simulator::nextBytes(qint64 count, const LoadState& state)
{
    QByteArray out;
    // m_rest keeps the part of a frame cut off by the count, so the stream resumes mid-frame: with
    // a 20-byte frame and a count of 12, 12 bytes go now and the other 8 come first next time.
    while (out.size() < count) {
        if (m_rest.isEmpty())
            m_rest = makeFrame(m_options.format, state);
        const qsizetype take = qMin<qsizetype>(m_rest.size(), count - out.size());
        out.append(m_rest.first(take));
        m_rest.remove(0, take);
    }
    return out;
}

namespace {

// Speeds not listed map to 0, which readerCoding takes as no change to the indicator's rate.
int rateOf(speed_t speed)
{
    switch (speed) {
    case B50:
        return 50;
    case B75:
        return 75;
    case B110:
        return 110;
    case B134:
        return 134;
    case B150:
        return 150;
    case B200:
        return 200;
    case B300:
        return 300;
    case B600:
        return 600;
    case B1200:
        return 1200;
    case B1800:
        return 1800;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    default:
        return 0;
    }
}

} // namespace

LineCoding Simulator::readerCoding() const
{
    LineCoding reader = m_options.coding;
    termios t{};
    // On the master side the terminal reports the settings its reader made.
    if (tcgetattr(m_pty.master(), &t) != 0)
        return reader;
    if (const int rate = rateOf(cfgetospeed(&t)))
        reader.rate = rate;
    reader.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    const bool odd = t.c_cflag & PARODD;
    const bool stick = t.c_cflag & CMSPAR;
    using P = LineCoding::Parity;
    // PARENB is not read, so none and even look alike: with neither stick nor odd set, an
    // indicator set to odd, mark or space counts the reader as none, while none or even keeps the
    // indicator's own parity.
    if (stick)
        reader.parity = odd ? P::Mark : P::Space;
    else if (odd)
        reader.parity = P::Odd;
    else if (m_options.coding.parity != P::None && m_options.coding.parity != P::Even)
        reader.parity = P::None;
    return reader;
}

void Simulator::write(const QByteArray& sent)
{
    const LineCoding reader = readerCoding();
    if (!(reader == m_channel.receiver()))
        m_channel.setReceiver(reader);
    const QByteArray bytes = m_channel.carry(sent);
    if (bytes.isEmpty())
        return;
    // Nobody reading: the terminal's queue is full and the bytes are lost, as on a real line.
    const ssize_t written = ::write(m_pty.master(), bytes.constData(), size_t(bytes.size()));
    Q_UNUSED(written);
}

void Simulator::drain()
{
    int waiting = 0;
    // FIONREAD on the device counts bytes not yet read; finished comes when none are left, on an
    // error, or after about 2 s of checks 20 ms apart.
    if (::ioctl(m_pty.device(), FIONREAD, &waiting) != 0 || waiting == 0 || ++m_drainTicks > 100) {
        Q_EMIT finished();
        return;
    }
    QTimer::singleShot(20, this, &Simulator::drain);
}
