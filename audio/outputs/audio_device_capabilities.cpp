// What a device can do: channel counts and latency, read once per endpoint
// and process.

#include "audio/outputs/audio_device.h"

#include "audio/outputs/audio_device_internal.h"

#include <QMutex>

#include <vector>

namespace dj::audio {

namespace {

// Capabilities read once per endpoint and process.
struct CapabilityRecord
{
    // A record matches on type and isInput first, then on identifier, or on name when the endpoint
    // looked up has no identifier. The channel counts and latency are the cached answer.
    QString name;
    QString identifier;
    int type = 0;
    bool isInput = false;
    int outputChannels = 0;
    int inputChannels = 0;
    int latency = 0;
};

QMutex &capabilityMutex()
{
    static QMutex mutex;
    return mutex;
}

std::vector<CapabilityRecord> &capabilityCache()
{
    // Touch the vector only while holding capabilityMutex(); a push_back can move the records, so
    // no pointer into it may outlive the lock.
    static std::vector<CapabilityRecord> cache;
    return cache;
}

} // namespace

void AudioDevice::lookUpCapabilities()
{
    // One snapshot of the identity serves the whole lookup, so the type, side and name compared
    // all belong together.
    const std::shared_ptr<const Identity> id = identity();
    {
        QMutexLocker lock(&capabilityMutex());
        const CapabilityRecord *found = nullptr;
        for (const CapabilityRecord &record : capabilityCache()) {
            if (record.type != id->type || record.isInput != id->isInput)
                continue;
            const bool match = id->identifier.isEmpty()
                                   ? record.name.compare(id->name, Qt::CaseInsensitive) == 0
                                   : record.identifier.compare(id->identifier, Qt::CaseInsensitive) == 0;
            if (match) {
                found = &record;
                break;
            }
        }
        if (found) {
            m_outputChannels.store(found->outputChannels);
            m_inputChannels.store(found->inputChannels);
            m_latency.store(found->latency);
            return;
        }
    }
    // The lock is released by now, so opening a driver, which can be slow, does not hold up other
    // threads' cache lookups.
    queryCapabilities();
    // An endpoint that reported no channels is not cached, so a device that was absent or could
    // not be opened is asked again next time.
    if (inputChannels() > 0 || outputChannels() > 0) {
        QMutexLocker lock(&capabilityMutex());
        capabilityCache().push_back(CapabilityRecord{id->name, identifier(), id->type, id->isInput, outputChannels(),
                                                     inputChannels(), latency()});
    }
}

void AudioDevice::releaseKnownDevices()
{
    QMutexLocker lock(&capabilityMutex());
    // Swapping with an empty vector also gives the storage back, which clear() need not do. Later
    // lookups query the devices again.
    std::vector<CapabilityRecord>().swap(capabilityCache());
}

void AudioDevice::refreshIdentifier(int index)
{
    BASS_DEVICEINFO info{};
    if (!BASS_GetDeviceInfo(DWORD(index), &info))
        return;
    QString id = identifierAfterDriver(info.driver);
    // waveInterfacePath() returns an empty string, so an endpoint without text after its driver
    // name ends up with an empty identifier and is then found by name.
    if (id.isEmpty())
        id = waveInterfacePath(deviceNameText(info.name, DeviceFamilyBass), false);
    updateIdentity([&id](Identity &changed) { changed.identifier = id; });
}

// Stores counts only when the library answers; otherwise the old values stay. Only the core family
// uses `index`. The ASIO branch reads whichever driver is selected, so the caller must select it
// first.
void AudioDevice::readChannelCounts(int index)
{
    const int family = type();
    if (family == DeviceFamilyAsio) {
        BASS_ASIO_INFO info{};
        if (BASS_ASIO_GetInfo(&info)) {
            m_inputChannels.store(int(info.inputs));
            m_outputChannels.store(int(info.outputs));
        }
    } else if (family == DeviceFamilyWasapi) {
        const int endpoint = isInput() ? findWasapiInput(name()) : findWasapiOutput(name());
        BASS_WASAPI_DEVICEINFO info{};
        if (endpoint >= 0 && BASS_WASAPI_GetDeviceInfo(DWORD(endpoint), &info))
            (isInput() ? m_inputChannels : m_outputChannels).store(int(info.mixchans));
    } else if (isInput()) {
        BASS_RECORDINFO info{};
        // The top byte of `formats` holds the channel count: 0x02000000 >> 24 gives 2.
        if (index >= 0 && BASS_RecordSetDevice(DWORD(index)) && BASS_RecordGetInfo(&info))
            m_inputChannels.store(int(info.formats >> 24));
    } else {
        BASS_INFO info{};
        if (index >= 0 && BASS_SetDevice(DWORD(index)) && BASS_GetInfo(&info))
            m_outputChannels.store(int(info.speakers));
    }
}

void AudioDevice::queryCapabilities()
{
    const int family = type();
    if (family == DeviceFamilyAsio) {
        const int index = findAsioDevice(name());
        if (index < 0)
            return;
        withAsioDriver(index, [&] {
            readChannelCounts(index);
            m_latency.store(10);
        });
    } else if (family == DeviceFamilyWasapi) {
        readChannelCounts(-1);
    } else if (isInput()) {
        const int index = findRecordDevice(name(), identifier());
        if (index < 0)
            return;
        const int opened = openRecordDevice(index);
        if (opened == 0)
            return;
        readChannelCounts(index);
        // 1 means this call opened the device, so it closes it again; 2 means it was already open
        // and others may still be using it.
        if (opened == 1)
            BASS_RecordFree();
    } else {
        const int index = findOutputDevice(name(), identifier());
        if (index < 0)
            return;
        const int opened = InitOutputDevice(index, false);
        if (opened == 0)
            return;
        readChannelCounts(index);
        BASS_INFO info{};
        // Converts milliseconds to sample frames: 48000 Hz with 40 ms gives 48000 * 40 / 1000 =
        // 1920. The fallback of 4410 equals 100 ms at 44100 Hz.
        if (BASS_GetInfo(&info))
            m_latency.store(int((info.freq ? info.freq : 44100) * info.latency / 1000.0));
        else
            m_latency.store(4410);
        // Freeing the no-sound device would free every stream of the program.
        if (opened == 1 && index != 0)
            BASS_Free();
    }
}

} // namespace dj::audio
