#pragma once

#include "common/console_id.h"

namespace dj::platform {
class HidDevice;
}

namespace dj::midi {

// The shared HID handles of the controllers, counted per user.
class HIDDeviceProvider
{
public:
    static platform::HidDevice *getHIDHandleForDevice(const console_id &device);
    static bool closeHIDDevice(const console_id &device);
};

} // namespace dj::midi
