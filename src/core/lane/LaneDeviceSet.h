#pragma once

#include "core/lane/LaneDevices.h"

/**
 * The five devices of one lane, as the lane uses them. Nothing is owned: whoever made the devices (the
 * factory from the settings, or a test with fakes) keeps them alive while the lane runs. A device that a
 * site does not have may be null (a lane without a card reader, without an LED board or without voice);
 * the camera or the card reader must be there, and the relay board always.
 */
struct LaneDeviceSet
{
    PlateCamera* camera = nullptr;
    CardReader* cardReader = nullptr;
    RelayBoard* relay = nullptr;
    LedBoard* led = nullptr;
    Voice* voice = nullptr;
};
