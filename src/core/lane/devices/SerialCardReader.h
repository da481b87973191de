#pragma once

#include "core/lane/LaneDevices.h"
#include "core/lane/devices/DeviceLog.h"
#include "core/lane/devices/LaneDeviceSettings.h"
#include "core/lane/devices/SerialKeeper.h"

#include <QElapsedTimer>

/**
 * A card reader that sends each card number as one text line (hex or decimal digits ended by CR LF or
 * LF). Lines are assembled across chunks; a line holding anything else is dropped and logged. A card
 * held at the reader is read again and again: the same number within the repeat time is reported once.
 */
class SerialCardReader final : public CardReader
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SerialCardReader)

public:
    /** A line longer than this without an end is noise, not a card. */
    static constexpr int MaxLine = 64;

    SerialCardReader(const CardReaderSettings& settings, SerialKeeper::LineMaker makeLine, DeviceLog log,
                     QObject* parent = nullptr);
    ~SerialCardReader() override;

    /** Opens the port, or goes on trying while it is away; false only when no port is set. */
    bool start() override;
    void stop() override;
    bool isConnected() const override { return m_keeper.isOpen(); }
    QString lastError() const override { return m_keeper.lastError(); }

private:
    void chunkArrived(const QByteArray& chunk);
    void lineArrived(const QByteArray& line);

    SerialKeeper m_keeper;
    DeviceLog m_log;
    int m_repeatMs;
    QByteArray m_pending;
    /** The line being received is too long; it is dropped up to its end. */
    bool m_overlong = false;
    QString m_lastCard;
    QElapsedTimer m_sinceLast;
};
