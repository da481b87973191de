/*
 * Simulates the lane's relay board on a Modbus TCP server. When the program writes coils, the
 * server's dataWritten signal reaches coilsWritten, which mirrors each changed coil in m_coils
 * and, for the two barrier coils, calls moveBarrier to start that barrier's opening or closing
 * timer. An opening timer that fires sets the barrier's "up" discrete input and emits
 * barrierChanged; lowering clears that input at once, and the closing timer only logs that the
 * barrier is down. Inputs set from outside go through setInput, which keeps m_inputs and the
 * server's discrete-input table in step. A barrier marked stuck never moves, though its coil still
 * switches.
 */
#include "RelayBoard.h"

#include "EventLog.h"

#include <QModbusPdu>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

/** The TCP server, telling when the first request comes in. */
class SimRelayBoard::Server final : public QModbusTcpServer
{
public:
    explicit Server(SimRelayBoard* board) : QModbusTcpServer(board), m_board(board) {}

protected:
    // Only the first request the server ever handles emits clientArrived, because m_seen stays set
    // afterwards. The base class then answers every request as usual.
    QModbusResponse processRequest(const QModbusPdu& request) override
    {
        if (!m_seen) {
            m_seen = true;
            Q_EMIT m_board->clientArrived();
        }
        return QModbusTcpServer::processRequest(request);
    }

private:
    SimRelayBoard* m_board;
    bool m_seen = false;
};

// Seconds become whole milliseconds by truncation: 1.5 s gives 1500 ms, and 0.0009 s gives 0. The
// server is parented to the board, so Qt deletes it along with the board.
SimRelayBoard::SimRelayBoard(double openSeconds, double closeSeconds, QObject* parent)
    : QObject(parent), m_server(new Server(this)), m_openMs(int(openSeconds * 1000)),
      m_closeMs(int(closeSeconds * 1000))
{
    QModbusDataUnitMap map;
    // Both tables hold 8 entries from address 0, more than the 4 coils and 6 inputs used here. The
    // server accepts coil writes beyond CoilCount, but coilsWritten skips them.
    map.insert(QModbusDataUnit::Coils, {QModbusDataUnit::Coils, 0, 8});
    map.insert(QModbusDataUnit::DiscreteInputs, {QModbusDataUnit::DiscreteInputs, 0, 8});
    m_server->setMap(map);
    connect(m_server, &QModbusServer::dataWritten, this, &SimRelayBoard::coilsWritten);
    for (int i = 0; i < 2; ++i) {
        m_opening[i].setSingleShot(true);
        // Fires once the barrier has been rising for m_openMs; only then does its limit switch
        // report up. Index 0 maps to Entry and 1 to Exit, following the enum order.
        connect(&m_opening[i], &QTimer::timeout, this, [this, i] {
            const auto barrier = Barrier(i);
            setInput(barrier == Barrier::Entry ? EntryBarrierUp : ExitBarrierUp, true);
            Q_EMIT barrierChanged(barrier, true);
        });
        m_closing[i].setSingleShot(true);
        // Changes no input, since the limit switch already dropped when closing began. It only
        // logs when the barrier reaches the bottom.
        connect(&m_closing[i], &QTimer::timeout, this,
                [i] { logEvent(u"board"_s, i == 0 ? u"entry barrier down"_s : u"exit barrier down"_s); });
    }
}

SimRelayBoard::~SimRelayBoard()
{
    m_server->disconnectDevice();
}

bool SimRelayBoard::listen(const QString& address, int port, int unit, QString& error)
{
    m_server->setConnectionParameter(QModbusDevice::NetworkAddressParameter, address);
    m_server->setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
    m_server->setServerAddress(unit);
    if (!m_server->connectDevice()) {
        error = m_server->errorString();
        return false;
    }
    return true;
}

// Returns early when the value is unchanged, so each log line and server write marks a real
// change. The enum value is the discrete-input address.
void SimRelayBoard::setInput(Input input, bool on)
{
    if (m_inputs[input] == on)
        return;
    m_inputs[input] = on;
    m_server->setData(QModbusDataUnit::DiscreteInputs, quint16(input), on ? 1 : 0);
    logEvent(u"board"_s, u"%1 %2"_s.arg(inputName(input), on ? u"on"_s : u"off"_s));
}

// Writes to other tables are ignored. The loop walks the written range clipped to CoilCount: a
// function-15 write of 8 coils from address 2 visits only coils 2 and 3. coilChanged is emitted
// after moveBarrier, so listeners already see the limit input dropped when a barrier is lowered.
void SimRelayBoard::coilsWritten(QModbusDataUnit::RegisterType table, int address, int size)
{
    if (table != QModbusDataUnit::Coils)
        return;
    for (int a = address; a < address + size && a < CoilCount; ++a) {
        quint16 value = 0;
        m_server->data(QModbusDataUnit::Coils, quint16(a), &value);
        const auto coil = Coil(a);
        if (m_coils[coil] == bool(value))
            continue;
        m_coils[coil] = bool(value);
        logEvent(u"board"_s, u"%1 %2"_s.arg(coilName(coil), value ? u"on"_s : u"off"_s));
        if (coil == EntryBarrier || coil == ExitBarrier)
            moveBarrier(coil == EntryBarrier ? Barrier::Entry : Barrier::Exit, bool(value));
        Q_EMIT coilChanged(coil, bool(value));
    }
}

// A stuck barrier only logs raise commands. A raise stops any closing and starts the opening only
// if the barrier is not already up or rising, so repeated raises don't restart its travel. A lower
// stops any opening, starts the closing timer and drops the limit switch at once. Example:
// lowering 1 s into a 1.5 s opening cancels it, and "up" is never reported.
void SimRelayBoard::moveBarrier(Barrier barrier, bool raise)
{
    QTimer& opening = m_opening[int(barrier)];
    QTimer& closing = m_closing[int(barrier)];
    const Input limit = barrier == Barrier::Entry ? EntryBarrierUp : ExitBarrierUp;
    if (m_stuck[int(barrier)]) {
        if (raise)
            logEvent(u"board"_s, u"%1 stuck"_s.arg(
                                     coilName(Coil(barrier == Barrier::Entry ? EntryBarrier : ExitBarrier))));
        return;
    }
    if (raise) {
        closing.stop();
        if (!m_inputs[limit] && !opening.isActive())
            opening.start(m_openMs);
        return;
    }
    opening.stop();
    closing.start(m_closeMs);
    if (m_inputs[limit]) {
        setInput(limit, false);
        Q_EMIT barrierChanged(barrier, false);
    }
}

// The names follow the order of the Coil enum.
QString SimRelayBoard::coilName(Coil coil)
{
    static const QString names[] = {u"entry barrier"_s, u"exit barrier"_s, u"red light"_s, u"green light"_s};
    return names[coil];
}

QString SimRelayBoard::inputName(Input input)
{
    static const QString names[] = {u"front beam"_s, u"back beam"_s,        u"entry loop"_s,
                                    u"exit loop"_s,  u"entry barrier up"_s, u"exit barrier up"_s};
    return names[input];
}
