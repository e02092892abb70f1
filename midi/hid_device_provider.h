#pragma once

#include "common/console_id.h"
#include "platform/controllers/controller_devices.h"

#include <memory>
#include <mutex>
#include <vector>

namespace dj::midi {

// Owns the open HID devices, shared by count between a controller's input
// thread and its output device: opened by the first user, closed by the last.
class HIDDeviceProvider
{
public:
    HIDDeviceProvider() = default;
    HIDDeviceProvider(const HIDDeviceProvider &) = delete;
    HIDDeviceProvider &operator=(const HIDDeviceProvider &) = delete;

    // The process-wide provider.
    static HIDDeviceProvider &instance();

    // The controller's device, opened (non-blocking) for its first user; null
    // when it cannot be opened or is not a HID controller. Valid until the
    // caller's matching closeHIDDevice.
    platform::HidDevice *getHIDHandleForDevice(const console_id &id);
    // Gives one user's hold back; true when that closed the device.
    bool closeHIDDevice(const console_id &id);

private:
    struct Entry
    {
        console_id id;
        std::unique_ptr<platform::HidDevice> handle;
        int users = 0;
    };

    std::vector<Entry>::iterator find(const console_id &id);

    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

} // namespace dj::midi
