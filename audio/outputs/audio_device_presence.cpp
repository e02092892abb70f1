// Whether an endpoint is there and whether it is the system's default.

#include "audio/outputs/audio_device.h"

#include "audio/outputs/audio_device_internal.h"
#include "common/settings_manager.h"

#include <QDir>
#include <QFile>

namespace dj::audio {

// Compares a device name with the USB descriptions under `usbRoot`. Only the vendor of the first
// configured entry counts: "1234:5678;9ABC:0001" gives 1234. Among that vendor's devices, the
// product text or the text of one of its interfaces must match.
bool AudioDevice::isMakerUsbDevicePresent(const QString &name, const QString &makerIds, const QString &usbRoot)
{
    const QString firstEntry = makerIds.section(QLatin1Char(';'), 0, 0).trimmed();
    const QString vendor = firstEntry.section(QLatin1Char(':'), 0, 0).trimmed().toUpper();
    // A vendor id has four hex digits; anything else, including an empty setting, counts as not
    // present.
    if (vendor.size() != 4)
        return false;
    auto readText = [](const QDir &dir, const QString &file) {
        QFile f(dir.filePath(file));
        // A file that is missing or unreadable yields an empty text, which matches nothing.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.read(1024)).trimmed() : QString();
    };
    auto matches = [&name](const QString &description) {
        // Either text may be the longer one: "Deck" matches "Deck Audio" and the reverse. The
        // empty check is needed because every string contains the empty one.
        return !description.isEmpty() && (name.contains(description) || description.contains(name));
    };
    const QDir root(usbRoot);
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir device(root.filePath(entry));
        if (readText(device, QStringLiteral("idVendor")).toUpper() != vendor)
            continue;
        if (matches(readText(device, QStringLiteral("product"))))
            return true;
        // The interface texts sit in subdirectories of the device, one level down.
        for (const QString &child : device.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (matches(readText(QDir(device.filePath(child)), QStringLiteral("interface"))))
                return true;
        }
    }
    return false;
}

bool AudioDevice::isDevicePresent()
{
    // -1 means that no endpoint has been found for this object yet, so nothing is asked of the
    // library.
    const int index = this->index();
    if (index == -1)
        return false;
    const int family = type();
    if (family == DeviceFamilyBass) {
        const int found = findOutputDevice(name(), identifier());
        BASS_DEVICEINFO info{};
        return found >= 0 && BASS_GetDeviceInfo(DWORD(found), &info) && (info.flags & BASS_DEVICE_ENABLED);
    }
    if (family == DeviceFamilyWasapi) {
        BASS_WASAPI_DEVICEINFO info{};
        // WASAPI is checked by the stored index, not by a new search for the name.
        return BASS_WASAPI_GetDeviceInfo(DWORD(index), &info) && (info.flags & BASS_DEVICE_ENABLED);
    }
    // Without the maker's ids configured, the family's own list tells.
    const QString makerIds =
        settings_manager::instance()->get_value(SETTINGS_AUDIO, QStringLiteral("maker-usb-ids")).trimmed();
    if (makerIds.isEmpty())
        return findAsioDevice(name()) >= 0;
    return isMakerUsbDevicePresent(name(), makerIds);
}

// Asks the library afresh on each call, so a default changed in the system shows at once. ASIO
// drivers and WASAPI inputs report false.
bool AudioDevice::isSystemDefault()
{
    const int family = type();
    if (family == DeviceFamilyWasapi && !isInput()) {
        const int index = findWasapiOutput(name());
        BASS_WASAPI_DEVICEINFO info{};
        return index >= 0 && BASS_WASAPI_GetDeviceInfo(DWORD(index), &info) && (info.flags & BASS_DEVICE_DEFAULT);
    }
    if (family == DeviceFamilyBass) {
        const int index = findOutputDevice(name(), identifier());
        BASS_DEVICEINFO info{};
        return index >= 0 && BASS_GetDeviceInfo(DWORD(index), &info) && (info.flags & BASS_DEVICE_DEFAULT);
    }
    return false;
}

void AudioDevice::useDefaultDevice(bool input)
{
    int found = -1;
    QString deviceName;
    BASS_DEVICEINFO info{};
    // Outputs from 1 (0 is the no-sound device), recording devices from 0.
    for (DWORD i = input ? 0 : 1; input ? BASS_RecordGetDeviceInfo(i, &info) : BASS_GetDeviceInfo(i, &info); ++i) {
        // The loop does not stop at a match, so the last enabled default would win if several were
        // flagged.
        if ((info.flags & BASS_DEVICE_ENABLED) && (info.flags & BASS_DEVICE_DEFAULT)) {
            found = int(i);
            deviceName = deviceNameText(info.name, DeviceFamilyBass);
        }
    }
    // Family and side change even when no default exists; the old name is then kept and the index
    // becomes -1. This comes before queryCapabilities(), which picks its branch and searches by
    // these values.
    updateIdentity([&](Identity &id) {
        id.isInput = input;
        id.type = DeviceFamilyBass;
        if (found >= 0)
            id.name = deviceName;
    });
    m_index.store(found);
    if (found >= 0)
        queryCapabilities();
}

void AudioDevice::useDefaultOutput()
{
    useDefaultDevice(false);
}

void AudioDevice::useDefaultInput()
{
    useDefaultDevice(true);
}

} // namespace dj::audio
