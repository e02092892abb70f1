#pragma once

// Numbers the devices of one list for the whole run, as the API hands them
// out: a device keeps its number while it is unplugged and when it comes back,
// so that a number a caller holds never names another device. A device is
// known by its driver text (host API and identifier) and its direction.

#include "platform/audio/engine/device_backend.h"

#include <mutex>
#include <vector>

namespace dj::audiolayer {

class DeviceRegistry
{
public:
    struct Change
    {
        unsigned number;
        bool present;
    };

    // Merges the backend's list as it is now; returns the devices that came
    // or went since the last update. The registry starts afresh when a test
    // has replaced the backend.
    std::vector<Change> update(const std::vector<DeviceDescription> &now);
    // Every device known, by number; those unplugged now have present false.
    std::vector<DeviceDescription> devices() const;

    static bool sameDevice(const DeviceDescription &a, const DeviceDescription &b);
    // The index of `device` in a backend list, -1 when it is not there.
    static int indexIn(const std::vector<DeviceDescription> &list, const DeviceDescription &device);

private:
    mutable std::mutex m_mutex;
    std::vector<DeviceDescription> m_devices;
    unsigned m_generation = 0;
};

} // namespace dj::audiolayer
