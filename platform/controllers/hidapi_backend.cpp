/*
 * Opens HID devices through hidapi and hands each out as an object that owns its handle until
 * deleted. A failed open gives null, so the object can count on a real handle.
 */
#include "platform/controllers/system_backends.h"

#include <hidapi.h>

#include <string>

namespace dj::platform {

namespace {

class HidapiDevice final : public HidDevice
{
public:
    explicit HidapiDevice(hid_device *device)
        : m_device(device)
    {
    }

    ~HidapiDevice() override { hid_close(m_device); }

    int setNonblocking(bool nonblocking) override { return hid_set_nonblocking(m_device, nonblocking ? 1 : 0); }

    int readTimeout(unsigned char *buffer, size_t length, int milliseconds) override
    {
        // A null buffer gives the same -1 as a failed read, without a call to hidapi.
        return buffer ? hid_read_timeout(m_device, buffer, length, milliseconds) : -1;
    }

    int write(const unsigned char *data, size_t length) override
    {
        return data && length > 0 ? hid_write(m_device, data, length) : -1;
    }

private:
    hid_device *const m_device;
};

class HidapiBackend final : public HidBackend
{
public:
    std::unique_ptr<HidDevice> open(quint16 vendorId, quint16 productId, const QString &serial) override
    {
        const std::wstring wide = serial.toStdWString();
        // hidapi matches on the ids alone when the serial is null, so an empty one is passed as
        // null.
        hid_device *device = hid_open(vendorId, productId, serial.isEmpty() ? nullptr : wide.c_str());
        return device ? std::make_unique<HidapiDevice>(device) : nullptr;
    }
};

} // namespace

HidBackend &hidapiBackend()
{
    static HidapiBackend backend;
    return backend;
}

} // namespace dj::platform
