#pragma once

#include "core/lane/LaneDevices.h"
#include "core/lane/devices/DeviceLog.h"
#include "core/lane/devices/LaneDeviceSettings.h"

#include <QTimer>
#include <array>
#include <memory>

class QModbusClient;
class QModbusReply;

/**
 * A relay and I/O board on Modbus TCP or Modbus RTU (Qt Serial Bus). The outputs are coils, the inputs
 * discrete inputs, both numbered as the settings give them. The board is polled: every poll reads the
 * inputs and reads the coils back, and a change is reported once. The board counts as connected once it
 * has answered a whole poll; an error or a request left unanswered within the time-out loses it, and it
 * is connected again by itself after the reconnect delay, re-reading everything.
 */
class ModbusRelayBoard final : public RelayBoard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModbusRelayBoard)

public:
    ModbusRelayBoard(RelaySettings settings, DeviceLog log, QObject* parent = nullptr);
    ~ModbusRelayBoard() override;

    /** Starts connecting; false with lastError() when the transport cannot even be tried. */
    bool start() override;
    void stop() override;
    bool isConnected() const override { return m_connected; }
    QString lastError() const override { return m_error; }

    /** Ignored (and logged) while the board is not connected: a stale command must not move a barrier later.
     */
    void setOutput(Output output, bool on) override;
    bool output(Output output) const override { return m_outputs[size_t(output)]; }
    bool input(Input input) const override { return m_inputs[size_t(input)]; }
    bool hasInput(Input input) const override { return m_settings.input(input) >= 0; }

private:
    void connectBoard();
    void stateChanged(int state);
    void poll();
    bool sendRead(int table, int start, int count);
    void readReplied(QModbusReply* reply, quint64 writesBefore);
    void writeReplied(QModbusReply* reply, Output output, bool on);
    void pollDone();
    void lose(const QString& why);
    bool isCurrent(quint64 generation) const { return m_running && generation == m_generation; }

    RelaySettings m_settings;
    DeviceLog m_log;
    std::unique_ptr<QModbusClient> m_client;
    QTimer m_poll;
    QTimer m_reconnect;
    std::array<bool, 4> m_outputs{};
    std::array<bool, 6> m_inputs{};
    bool m_running = false;
    bool m_connected = false;
    /** Counts connections, so that an answer from before a loss is not taken for a current one. */
    quint64 m_generation = 0;
    int m_readsInFlight = 0;
    bool m_pollFailed = false;
    int m_writesInFlight = 0;
    quint64 m_writesSent = 0;
    QString m_error;
    QString m_logged;
};
