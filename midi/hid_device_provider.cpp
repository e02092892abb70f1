#include "midi/hid_device_provider.h"

#include "platform/controllers/controller_devices.h"

#include <memory>

namespace dj::midi {

namespace {
std::unique_ptr<platform::HidDevice> g_handle;
int g_users = 0;
} // namespace

platform::HidDevice *HIDDeviceProvider::getHIDHandleForDevice(const console_id &device)
{
    if (!g_handle)
        g_handle = platform::hidBackend().open(device.vendorId, device.productId, device.extraText1);
    if (g_handle)
        ++g_users;
    return g_handle.get();
}

bool HIDDeviceProvider::closeHIDDevice(const console_id &)
{
    if (g_users > 0 && --g_users == 0) {
        g_handle.reset();
        return true;
    }
    return false;
}

} // namespace dj::midi
