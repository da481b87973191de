// Modbus as in the maker's manual "MODBUS Application Protocol", V1.1b3 (modbus.org): Read Coils (0x01),
// Read Discrete Inputs (0x02) and Write Single Coil (0x05), at most 2000 bits per read (6.1, 6.2, 6.5);
// on TCP each request carries the unit identifier of the board behind the address (Modbus Messaging on
// TCP/IP Implementation Guide V1.0b, 3.1.3). Qt Serial Bus builds the frames; this class decides what
// to ask and when.

#include "core/lane/devices/ModbusRelayBoard.h"

#include <QModbusDataUnit>
#include <QModbusReply>
#include <QModbusRtuSerialClient>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QVariant>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString DeviceName = u"继电器板"_s;
constexpr int MaxBitsPerRead = 2000;

const QStringList OutputNames{u"入口道闸"_s, u"出口道闸"_s, u"红灯"_s, u"绿灯"_s};

/** The numbers, sorted, cut into spans that one read can cover. */
QList<std::pair<int, int>> readSpans(QList<int> numbers)
{
    numbers.removeAll(-1);
    std::sort(numbers.begin(), numbers.end());
    QList<std::pair<int, int>> spans;
    for (const int n : numbers) {
        if (!spans.isEmpty() && n - spans.last().first < MaxBitsPerRead)
            spans.last().second = n - spans.last().first + 1;
        else
            spans.append({n, 1});
    }
    return spans;
}

std::unique_ptr<QModbusClient> makeClient(const RelaySettings& s)
{
    if (s.transport == RelayTransport::Tcp) {
        auto client = std::make_unique<QModbusTcpClient>();
        client->setConnectionParameter(QModbusDevice::NetworkAddressParameter, s.host);
        client->setConnectionParameter(QModbusDevice::NetworkPortParameter, s.port);
        return client;
    }
    auto client = std::make_unique<QModbusRtuSerialClient>();
    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                   QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                   QSerialPort::SpaceParity};
    client->setConnectionParameter(QModbusDevice::SerialPortNameParameter, s.line.portName);
    client->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, s.line.baudRate);
    client->setConnectionParameter(QModbusDevice::SerialParityParameter, parities[int(s.line.parity)]);
    client->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, s.line.dataBits);
    client->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                   s.line.stopBits == LineSettings::StopBits::Two ? QSerialPort::TwoStop
                                                                                  : QSerialPort::OneStop);
    return client;
}

QString where(const RelaySettings& s)
{
    return s.transport == RelayTransport::Tcp ? u"%1:%2"_s.arg(s.host).arg(s.port) : s.line.portName;
}

} // namespace

ModbusRelayBoard::ModbusRelayBoard(RelaySettings settings, DeviceLog log, QObject* parent)
    : RelayBoard(parent), m_settings(std::move(settings)), m_log(std::move(log))
{
    m_poll.setInterval(m_settings.pollMs);
    m_reconnect.setSingleShot(true);
    m_reconnect.setInterval(m_settings.reconnectMs);
    connect(&m_poll, &QTimer::timeout, this, &ModbusRelayBoard::poll);
    connect(&m_reconnect, &QTimer::timeout, this, &ModbusRelayBoard::connectBoard);
}

ModbusRelayBoard::~ModbusRelayBoard()
{
    m_running = false;
    if (m_client)
        m_client->disconnectDevice();
}

bool ModbusRelayBoard::start()
{
    if (m_running)
        return true;
    if (m_settings.transport == RelayTransport::Rtu && m_settings.line.portName.isEmpty()) {
        m_error = u"继电器板未设置串口"_s;
        return false;
    }
    m_client = makeClient(m_settings);
    m_client->setTimeout(m_settings.timeoutMs);
    // A lost answer means a lost board: the next poll asks again anyway.
    m_client->setNumberOfRetries(0);
    connect(m_client.get(), &QModbusDevice::stateChanged, this,
            [this](QModbusDevice::State state) { stateChanged(int(state)); });
    m_running = true;
    m_error = u"正在连接继电器板 %1"_s.arg(where(m_settings));
    connectBoard();
    return true;
}

void ModbusRelayBoard::stop()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_generation;
    m_poll.stop();
    m_reconnect.stop();
    m_client->disconnectDevice();
    m_error = u"已停止"_s;
    if (std::exchange(m_connected, false))
        Q_EMIT connectionChanged(false);
}

void ModbusRelayBoard::connectBoard()
{
    if (!m_running)
        return;
    ++m_generation;
    m_readsInFlight = 0;
    m_writesInFlight = 0;
    if (!m_client->connectDevice())
        lose(m_client->errorString());
}

void ModbusRelayBoard::stateChanged(int state)
{
    if (!m_running)
        return;
    if (state == QModbusDevice::ConnectedState) {
        poll();
        m_poll.start();
    } else if (state == QModbusDevice::UnconnectedState && !m_reconnect.isActive()) {
        const QString why =
            m_client->error() == QModbusDevice::NoError ? u"连接已断开"_s : m_client->errorString();
        lose(why);
    }
}

void ModbusRelayBoard::poll()
{
    if (!m_running || m_client->state() != QModbusDevice::ConnectedState || m_readsInFlight > 0)
        return;
    m_pollFailed = false;
    for (const auto& [start, count] : readSpans(m_settings.inputs))
        if (!sendRead(QModbusDataUnit::DiscreteInputs, start, count))
            return;
    for (const auto& [start, count] : readSpans(m_settings.coils))
        if (!sendRead(QModbusDataUnit::Coils, start, count))
            return;
}

bool ModbusRelayBoard::sendRead(int table, int start, int count)
{
    QModbusReply* reply = m_client->sendReadRequest(
        QModbusDataUnit(QModbusDataUnit::RegisterType(table), start, quint16(count)), m_settings.unitId);
    if (!reply) {
        lose(m_client->errorString());
        return false;
    }
    ++m_readsInFlight;
    const quint64 generation = m_generation;
    const quint64 writesBefore = m_writesSent;
    connect(reply, &QModbusReply::finished, this, [this, reply, generation, writesBefore] {
        reply->deleteLater();
        if (isCurrent(generation))
            readReplied(reply, writesBefore);
    });
    return true;
}

void ModbusRelayBoard::readReplied(QModbusReply* reply, quint64 writesBefore)
{
    --m_readsInFlight;
    if (reply->error() != QModbusDevice::NoError) {
        m_pollFailed = true;
        lose(u"读取失败：%1"_s.arg(reply->errorString()));
        return;
    }
    const QModbusDataUnit unit = reply->result();
    const auto covers = [&unit](int n) {
        return n >= 0 && n >= int(unit.startAddress()) && n < int(unit.startAddress() + unit.valueCount());
    };
    if (unit.registerType() == QModbusDataUnit::DiscreteInputs) {
        for (size_t i = 0; i < m_inputs.size(); ++i) {
            const int n = m_settings.inputs.value(qsizetype(i), -1);
            const bool on = covers(n) && unit.value(n - unit.startAddress()) != 0;
            if (covers(n) && std::exchange(m_inputs[i], on) != on)
                Q_EMIT inputChanged(Input(i), on);
        }
    } else if (m_writesInFlight == 0 && writesBefore == m_writesSent) {
        // A read that crossed a write may still show the coil as it was; the next poll tells the truth.
        for (size_t i = 0; i < m_outputs.size(); ++i) {
            const int n = m_settings.coils.value(qsizetype(i), -1);
            const bool on = covers(n) && unit.value(n - unit.startAddress()) != 0;
            if (covers(n) && std::exchange(m_outputs[i], on) != on)
                Q_EMIT outputChanged(Output(i), on);
        }
    }
    if (m_readsInFlight == 0)
        pollDone();
}

void ModbusRelayBoard::pollDone()
{
    if (m_pollFailed || m_connected)
        return;
    m_connected = true;
    m_error.clear();
    m_logged.clear();
    Q_EMIT connectionChanged(true);
}

void ModbusRelayBoard::setOutput(Output output, bool on)
{
    const int coil = m_settings.coil(output);
    if (!m_connected || coil < 0) {
        report(m_log, DeviceName,
               u"继电器板未连接，%1未能%2"_s.arg(OutputNames.value(int(output)), on ? u"打开"_s : u"关闭"_s));
        return;
    }
    QModbusReply* reply = m_client->sendWriteRequest(
        QModbusDataUnit(QModbusDataUnit::Coils, coil, QList<quint16>{quint16(on)}), m_settings.unitId);
    if (!reply) {
        lose(m_client->errorString());
        return;
    }
    ++m_writesInFlight;
    ++m_writesSent;
    const quint64 generation = m_generation;
    connect(reply, &QModbusReply::finished, this, [this, reply, generation, output, on] {
        reply->deleteLater();
        if (isCurrent(generation))
            writeReplied(reply, output, on);
    });
}

void ModbusRelayBoard::writeReplied(QModbusReply* reply, Output output, bool on)
{
    --m_writesInFlight;
    if (reply->error() != QModbusDevice::NoError) {
        lose(u"写入失败：%1"_s.arg(reply->errorString()));
        return;
    }
    if (std::exchange(m_outputs[size_t(output)], on) != on)
        Q_EMIT outputChanged(output, on);
}

void ModbusRelayBoard::lose(const QString& why)
{
    if (!m_running || m_reconnect.isActive())
        return;
    ++m_generation;
    m_poll.stop();
    m_readsInFlight = 0;
    m_writesInFlight = 0;
    m_error = u"继电器板 %1 断开：%2"_s.arg(where(m_settings), why);
    // The same failure every few seconds while the board is away is logged once.
    if (m_error != m_logged)
        report(m_log, DeviceName, m_error);
    m_logged = m_error;
    m_reconnect.start();
    if (m_client->state() != QModbusDevice::UnconnectedState)
        m_client->disconnectDevice();
    if (std::exchange(m_connected, false))
        Q_EMIT connectionChanged(false);
}
