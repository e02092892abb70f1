#pragma once

#include "common/console_id.h"
#include "platform/controllers/controller_devices.h"

#include <memory>
#include <mutex>
#include <vector>

namespace dj::midi {

// One controller's open HID device as its input thread and output device share
// it. hidapi allows one call at a time on a handle, so every call here holds
// the handle's lock. A failed read or write means the device went away: from
// then on calls fail at once without reaching hidapi, and the device is opened
// afresh, at most once a second, until it is back.
class SharedHidDevice final : public platform::HidDevice
{
public:
    // Null when the device cannot be opened.
    static std::unique_ptr<SharedHidDevice> open(const console_id &id);

    int setNonblocking(bool nonblocking) override;
    // A read that waits looks at the device every millisecond, so that writes
    // get the handle in between; a negative time-out waits until a report comes
    // or the device goes away.
    int readTimeout(unsigned char *buffer, size_t length, int milliseconds) override;
    int write(const unsigned char *data, size_t length) override;

private:
    SharedHidDevice(const console_id &id, std::unique_ptr<platform::HidDevice> device);

    // Under the lock: the handle to call, reopened when the device was lost and
    // a retry is due; null while it stays away.
    platform::HidDevice *reachable();
    // Under the lock: takes the result of a call, a negative one losing the device.
    int checked(int result);

    std::mutex m_lock;
    const console_id m_id;
    std::unique_ptr<platform::HidDevice> m_device;
    double m_nextReopen = 0.0;
};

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
    // caller's matching closeHIDDevice; any thread may call it.
    platform::HidDevice *getHIDHandleForDevice(const console_id &id);
    // Gives one user's hold back; true when that closed the device.
    bool closeHIDDevice(const console_id &id);

private:
    struct Entry
    {
        console_id id;
        std::unique_ptr<SharedHidDevice> handle;
        int users = 0;
    };

    std::vector<Entry>::iterator find(const console_id &id);

    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

} // namespace dj::midi
