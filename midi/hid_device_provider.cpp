/*
 * Opens HID controllers through the platform backend, shares one handle among a controller's users
 * and brings a vanished device back. The provider counts the users of each entry under its own
 * lock, while each SharedHidDevice guards its device calls with another. Those calls get their
 * handle from reachable, and reads and writes pass their result through checked, which drops the
 * handle on failure. Users keep the same pointer across a loss, because only the handle inside is
 * replaced.
 */
#include "midi/hid_device_provider.h"

#include "midi/midi_utils.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <thread>

namespace dj::midi {

namespace {

// How long a lost device is left alone before it is looked for again.
constexpr double kReopenSeconds = 1.0;

std::unique_ptr<platform::HidDevice> openDevice(const console_id &id)
{
    auto device = platform::hidBackend().open(id.vendorId, id.productId, id.extraText1);
    // This also serves reopening, so a device that comes back is non-blocking whatever mode was
    // set before the loss.
    if (device)
        device->setNonblocking(true);
    return device;
}

} // namespace

SharedHidDevice::SharedHidDevice(const console_id &id, std::unique_ptr<platform::HidDevice> device)
    : m_id(id)
    , m_device(std::move(device))
{
}

std::unique_ptr<SharedHidDevice> SharedHidDevice::open(const console_id &id)
{
    auto device = openDevice(id);
    return device ? std::unique_ptr<SharedHidDevice>(new SharedHidDevice(id, std::move(device))) : nullptr;
}

int SharedHidDevice::setNonblocking(bool nonblocking)
{
    std::lock_guard<std::mutex> locker(m_lock);
    platform::HidDevice *device = reachable();
    return device ? device->setNonblocking(nonblocking) : -1;
}

int SharedHidDevice::readTimeout(unsigned char *buffer, size_t length, int milliseconds)
{
    for (int waited = 0;; ++waited) {
        {
            // The inner scope ends the lock before the sleep; held across it, the lock would shut
            // writers out for the whole wait.
            std::lock_guard<std::mutex> locker(m_lock);
            platform::HidDevice *device = reachable();
            if (!device)
                return -1;
            const int read = checked(device->readTimeout(buffer, length, 0));
            if (read != 0)
                return read;
        }
        // Counts sleeps rather than clock time: a time-out of 5 gives up to six looks with five
        // sleeps between them, and 0 gives a single look.
        if (milliseconds >= 0 && waited >= milliseconds)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int SharedHidDevice::write(const unsigned char *data, size_t length)
{
    std::lock_guard<std::mutex> locker(m_lock);
    platform::HidDevice *device = reachable();
    return device ? checked(device->write(data, length)) : -1;
}

platform::HidDevice *SharedHidDevice::reachable()
{
    if (m_device)
        return m_device.get();
    const double now = MidiClock::now();
    if (now < m_nextReopen)
        return nullptr;
    // Set before the attempt, so that a failed open also waits: after a loss at 10.0 the first try
    // comes from 11.0 on, the next from 12.0.
    m_nextReopen = now + kReopenSeconds;
    m_device = openDevice(m_id);
    if (m_device)
        qInfo().noquote() << "HID device" << m_id.toString() << "is back";
    return m_device.get();
}

int SharedHidDevice::checked(int result)
{
    // A result of 0 only means that no report was waiting, and keeps the handle.
    if (result < 0) {
        // A handle of a vanished device never works again: the next one is a fresh open.
        m_device.reset();
        m_nextReopen = MidiClock::now() + kReopenSeconds;
    }
    return result;
}

HIDDeviceProvider &HIDDeviceProvider::instance()
{
    static HIDDeviceProvider provider;
    return provider;
}

platform::HidDevice *HIDDeviceProvider::getHIDHandleForDevice(const console_id &id)
{
    // Held across the opening too, so two threads asking for the same controller cannot both open
    // it.
    std::lock_guard<std::mutex> locker(m_lock);
    if (const auto entry = find(id); entry != m_entries.end()) {
        ++entry->users;
        return entry->handle.get();
    }
    if (!id.hid) {
        return nullptr;
    }
    auto handle = SharedHidDevice::open(id);
    if (!handle) {
        qWarning().noquote() << "dj::midi::HIDDeviceProvider::getHIDHandleForDevice"
                             << "HID device" << id.toString() << "failed to open!";
        return nullptr;
    }
    // The count starts at 1 for this caller. Growing the vector moves the unique_ptr but not the
    // device, so pointers handed out earlier stay valid.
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
    // False is no error here: with two users the first call lowers the count to 1, and the second
    // closes the device.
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
    // The caller must hold m_lock; the first matching entry is taken.
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &entry) { return entry.id == id; });
}

} // namespace dj::midi
