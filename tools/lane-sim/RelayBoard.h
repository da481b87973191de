#pragma once

#include <QModbusTcpServer>
#include <QObject>
#include <QTimer>
#include <array>

/**
 * The lane's relay and input board as a Modbus TCP server (Modbus Application Protocol v1.1b3: coils read
 * with function 1 and written with 5 or 15, discrete inputs read with function 2).
 * Coils: 0 entry barrier (on = raise), 1 exit barrier, 2 red light, 3 green light.
 * Discrete inputs: 0 front beam, 1 back beam (on = broken), 2 entry loop, 3 exit loop (on = vehicle),
 * 4 entry barrier up, 5 exit barrier up (limit switches).
 * A barrier takes its time to open: its limit switch reports "up" only when it is fully open, and drops as
 * soon as it starts to close.
 */
class SimRelayBoard final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimRelayBoard)

public:
    enum Coil { EntryBarrier, ExitBarrier, RedLight, GreenLight, CoilCount };
    enum Input { FrontBeam, BackBeam, EntryLoop, ExitLoop, EntryBarrierUp, ExitBarrierUp, InputCount };
    enum class Barrier { Entry, Exit };

    SimRelayBoard(double openSeconds, double closeSeconds, QObject* parent = nullptr);
    ~SimRelayBoard() override;

    /** Listens on address:port with the unit id; false with the reason in `error`. */
    bool listen(const QString& address, int port, int unit, QString& error);
    void setInput(Input input, bool on);
    /** The barrier no longer moves: its coil switches, its "up" switch never comes. */
    void setStuck(Barrier barrier) { m_stuck[int(barrier)] = true; }
    bool input(Input input) const { return m_inputs[input]; }
    bool coil(Coil coil) const { return m_coils[coil]; }
    /** The barrier is fully open (its limit switch is on). */
    bool isUp(Barrier barrier) const
    {
        return input(barrier == Barrier::Entry ? EntryBarrierUp : ExitBarrierUp);
    }

    static QString coilName(Coil coil);
    static QString inputName(Input input);

Q_SIGNALS:
    /** The first request from a client: the lane is there. */
    void clientArrived();
    /** The program switched a coil. */
    void coilChanged(SimRelayBoard::Coil coil, bool on);
    /** A barrier's limit switch changed. */
    void barrierChanged(SimRelayBoard::Barrier barrier, bool up);

private:
    class Server;
    void coilsWritten(QModbusDataUnit::RegisterType table, int address, int size);
    void moveBarrier(Barrier barrier, bool raise);

    Server* m_server;
    std::array<bool, CoilCount> m_coils{};
    std::array<bool, InputCount> m_inputs{};
    std::array<QTimer, 2> m_opening;
    std::array<QTimer, 2> m_closing;
    std::array<bool, 2> m_stuck{};
    int m_openMs;
    int m_closeMs;
};
