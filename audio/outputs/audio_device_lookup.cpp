// Finding a device by the name (or identifier) the settings keep.

#include "audio/outputs/audio_device.h"

#include "audio/outputs/audio_device_internal.h"

#include <cstring>

namespace dj::audio {

namespace {

int findWasapi(const QString &name, bool input)
{
    BASS_WASAPI_DEVICEINFO info{};
    for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i) {
        if (!(info.flags & BASS_DEVICE_ENABLED) || bool(info.flags & BASS_DEVICE_INPUT) != input)
            continue;
        if (AudioDevice::deviceNameText(info.name, DeviceFamilyWasapi) == name)
            return int(i);
    }
    return -1;
}

} // namespace

// The identifier stored after the driver text's terminating zero.
QString identifierAfterDriver(const char *driver)
{
    if (!driver)
        return QString();
    return QString::fromUtf8(driver + std::strlen(driver) + 1);
}

QString AudioDevice::deviceNameText(const char *text, int family)
{
    if (!text)
        return QString();
    if (family != DeviceFamilyAsio && BASS_GetConfig(BASS_CONFIG_UNICODE) == 1)
        return QString::fromUtf8(text);
    return QString::fromLatin1(text);
}

int AudioDevice::findAsioDevice(const QString &name)
{
    BASS_ASIO_DEVICEINFO info{};
    for (DWORD i = 0; BASS_ASIO_GetDeviceInfo(i, &info); ++i) {
        if (deviceNameText(info.name, DeviceFamilyAsio) == name)
            return int(i);
    }
    return -1;
}

int AudioDevice::findOutputDevice(const QString &name, const QString &identifier)
{
    BASS_DEVICEINFO info{};
    for (DWORD i = 1; BASS_GetDeviceInfo(i, &info); ++i) {
        if (!(info.flags & BASS_DEVICE_ENABLED))
            continue;
        const QString deviceName = deviceNameText(info.name, DeviceFamilyBass);
        if (identifier.isEmpty()) {
            if (deviceName == name)
                return int(i);
            continue;
        }
        if (!info.driver)
            continue;
        QString id = identifierAfterDriver(info.driver);
        if (id.isEmpty())
            id = waveInterfacePath(deviceName, false);
        if (id == identifier)
            return int(i);
    }
    // The no-sound device plays in real time without a card: it is found
    // only by its own name.
    if (identifier.isEmpty() && BASS_GetDeviceInfo(0, &info)
        && deviceNameText(info.name, DeviceFamilyBass) == name)
        return 0;
    return -1;
}

int AudioDevice::findRecordDevice(const QString &name, const QString &identifier)
{
    BASS_DEVICEINFO info{};
    for (DWORD i = 0; BASS_RecordGetDeviceInfo(i, &info); ++i) {
        if (!(info.flags & BASS_DEVICE_ENABLED))
            continue;
        if (identifier.isEmpty() ? deviceNameText(info.name, DeviceFamilyBass) == name
                                 : identifierAfterDriver(info.driver) == identifier)
            return int(i);
    }
    return -1;
}

int AudioDevice::findWasapiInput(const QString &name)
{
    return findWasapi(name, true);
}

int AudioDevice::findWasapiOutput(const QString &name)
{
    return findWasapi(name, false);
}

// The audio layer's devices carry their stable identifier in their driver
// text; there are no wave devices behind them.
QString AudioDevice::waveInterfacePath(const QString &, bool)
{
    return QString();
}

int AudioDevice::firstAsioDevice()
{
    BASS_ASIO_DEVICEINFO info{};
    return BASS_ASIO_GetDeviceInfo(0, &info) ? 0 : -1;
}

} // namespace dj::audio
