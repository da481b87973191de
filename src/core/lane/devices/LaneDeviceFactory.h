#pragma once

#include "core/lane/LaneDevices.h"
#include "core/lane/devices/DeviceLog.h"
#include "core/lane/devices/EspeakVoice.h"
#include "core/lane/devices/LaneDeviceSettings.h"
#include "core/lane/devices/SerialKeeper.h"

/** What the factory builds the serial devices and the voice on; the program's defaults, or test stand-ins. */
struct LaneDeviceParts
{
    SerialKeeper::LineMaker makeLine = makeSystemSerialLine;
    VoicePrograms voice;
};

/**
 * The real devices of a lane as the settings describe them, parented to owner and not yet started. The
 * card reader and the LED board are null when no port is set for them; the others are always made.
 */
LaneDeviceSet makeLaneDevices(const LaneDeviceSettings& settings, QObject* owner, const DeviceLog& log = {},
                              const LaneDeviceParts& parts = {});

// The set-up window's "测试" buttons: each tries its device once with the settings being edited and
// returns what it found, in Chinese. They wait for the device (the relay board up to its time-out and a
// second) while the event loop runs; a device the running lane holds (the listener's port, a serial
// port) reports itself busy.
QString testCamera(const CameraSettings& settings);
QString testCardReader(const CardReaderSettings& settings,
                       const SerialKeeper::LineMaker& makeLine = makeSystemSerialLine);
QString testRelayBoard(const RelaySettings& settings);
/** Shows "测试" and the time text on the board. */
QString testLedBoard(const LedSettings& settings, const QString& timeText,
                     const SerialKeeper::LineMaker& makeLine = makeSystemSerialLine);
/** Says "测试"; the voice goes on after the function returns. */
QString testVoice(const VoicePrograms& programs = {});
