#pragma once

#include "core/lane/LaneDevices.h"
#include "core/lane/devices/DeviceLog.h"
#include "core/lane/devices/LaneDeviceSettings.h"
#include "core/lane/devices/SerialKeeper.h"

/**
 * The LED board on a serial line. Each show sends both lines, each as GBK text of at most 16 characters
 * ended by CR LF. What is shown while the line is away is shown as soon as it is back.
 */
class SerialLedBoard final : public LedBoard
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SerialLedBoard)

public:
    static constexpr int LineLength = 16;

    SerialLedBoard(const LedSettings& settings, SerialKeeper::LineMaker makeLine, DeviceLog log,
                   QObject* parent = nullptr);
    ~SerialLedBoard() override;

    /** Opens the port, or goes on trying while it is away; false only when no port is set. */
    bool start() override;
    void stop() override;
    bool isConnected() const override { return m_keeper.isOpen(); }
    QString lastError() const override { return m_keeper.lastError(); }
    void show(const QString& line1, const QString& line2) override;

    /** The bytes one show sends. */
    static QByteArray frame(const QString& line1, const QString& line2);

private:
    SerialKeeper m_keeper;
    DeviceLog m_log;
    QByteArray m_shown;
};
