#include "midi/hid_device_provider.h"

#include <QDebug>

#include <algorithm>
#include <mutex>

namespace dj::midi {

HIDDeviceProvider &HIDDeviceProvider::instance()
{
    static HIDDeviceProvider provider;
    return provider;
}

platform::HidDevice *HIDDeviceProvider::getHIDHandleForDevice(const console_id &id)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (const auto entry = find(id); entry != m_entries.end()) {
        ++entry->users;
        return entry->handle.get();
    }
    if (!id.hid) {
        return nullptr;
    }
    auto handle = platform::hidBackend().open(id.vendorId, id.productId, id.extraText1);
    if (!handle) {
        qWarning().noquote() << "dj::midi::HIDDeviceProvider::getHIDHandleForDevice"
                             << "HID device" << id.toString() << "failed to open!";
        return nullptr;
    }
    handle->setNonblocking(true);
    m_entries.push_back({id, std::move(handle), 1});
    return m_entries.back().handle.get();
}

bool HIDDeviceProvider::closeHIDDevice(const console_id &id)
{
    std::lock_guard<std::mutex> locker(m_lock);
    const auto entry = find(id);
    if (entry == m_entries.end()) {
        qWarning().noquote() << "dj::midi::HIDDeviceProvider::closeHIDDevice"
                             << "HID device" << id.toString() << "not yet opened!";
        return false;
    }
    if (--entry->users > 0) {
        return false;
    }
    // Only this entry goes: another that the same identity matches has users of its own.
    m_entries.erase(entry);
    qDebug().noquote() << "dj::midi::HIDDeviceProvider::closeHIDDevice"
                       << "HID device" << id.toString() << "closed!";
    return true;
}

std::vector<HIDDeviceProvider::Entry>::iterator HIDDeviceProvider::find(const console_id &id)
{
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &entry) { return entry.id == id; });
}

} // namespace dj::midi
