/*
 * Merges each fresh device list into one that only grows, so an entry's index can serve as its
 * number until the backend is replaced. update() does the merge and reports arrivals and
 * departures, and devices() hands out a copy under the same mutex.
 */
#include "platform/audio/engine/device_registry.h"

#include <algorithm>

namespace dj::audiolayer {

std::vector<DeviceRegistry::Change> DeviceRegistry::update(const std::vector<DeviceDescription> &now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const unsigned generation = deviceBackendGeneration();
    if (generation != m_generation) {
        m_devices.clear();
        m_generation = generation;
    }
    // Grows in step with m_devices, so the last loop can index both. With A and B known as 0 and
    // 1, a list of B and C gives C number 2 and reports 2 as come, then 0 as gone.
    std::vector<bool> seen(m_devices.size(), false);
    std::vector<Change> changes;
    for (const DeviceDescription &d : now) {
        const int known = indexIn(m_devices, d);
        if (known < 0) {
            m_devices.push_back(d);
            m_devices.back().present = true;
            seen.push_back(true);
            changes.push_back({unsigned(m_devices.size() - 1), true});
            continue;
        }
        DeviceDescription &entry = m_devices[size_t(known)];
        if (!entry.present)
            changes.push_back({unsigned(known), true});
        entry = d;
        entry.present = true;
        seen[size_t(known)] = true;
    }
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (!seen[i] && m_devices[i].present) {
            m_devices[i].present = false;
            m_devices[i].isDefault = false;
            changes.push_back({unsigned(i), false});
        }
    }
    return changes;
}

std::vector<DeviceDescription> DeviceRegistry::devices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

bool DeviceRegistry::sameDevice(const DeviceDescription &a, const DeviceDescription &b)
{
    // The name is not compared, and channel counts only as zero or not: 2 and 6 channels match.
    return a.driver == b.driver && (a.channels > 0) == (b.channels > 0);
}

int DeviceRegistry::indexIn(const std::vector<DeviceDescription> &list, const DeviceDescription &device)
{
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const DeviceDescription &d) { return sameDevice(d, device); });
    return it == list.end() ? -1 : int(it - list.begin());
}

} // namespace dj::audiolayer
