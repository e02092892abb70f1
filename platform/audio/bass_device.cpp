// The device family of the audio layer: output devices, playing channels on
// them, configuration and recording.

#include "platform/audio/bass.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/channel.h"
#include "platform/audio/engine/handles.h"
#include "platform/audio/engine/output_device.h"
#include "platform/audio/engine/record.h"

#include <cmath>
#include <mutex>
#include <set>
#include <string>

using namespace dj::audiolayer;

namespace {

// Serves both the output and the recording device lists. The texts go through internDeviceText
// because the callers' lists are locals that die when the call returns; a pointer into one of
// their strings would dangle in the caller's record.
void describe(const DeviceDescription &device, bool opened, BASS_DEVICEINFO *info)
{
    info->name = internDeviceText(device.name);
    // An empty driver text is reported as a null pointer, so a reader of the record must test it
    // before use.
    info->driver = device.driver.empty() ? nullptr : internDeviceText(device.driver);
    info->flags = (device.present ? BASS_DEVICE_ENABLED : 0) | (device.isDefault ? BASS_DEVICE_DEFAULT : 0)
                  | (opened ? BASS_DEVICE_INIT : 0);
}

// Rounds to the nearest millisecond rather than truncating: 0.0116 s gives 12. A latency under
// half a millisecond comes out as 0.
DWORD milliseconds(double seconds)
{
    return DWORD(std::lround(seconds * 1000.0));
}

} // namespace

// Only device and freq reach initDevice; flags, window and clsid have no effect here.
QUAVEX_AUDIO_API BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *window, const void *clsid)
{
    return recordResult([&](int *error) { return initDevice(device, freq, error); });
}

QUAVEX_AUDIO_API BOOL BASS_Free()
{
    return recordResult([&](int *error) { return freeDevice(error); });
}

QUAVEX_AUDIO_API BOOL BASS_SetDevice(DWORD device)
{
    return recordResult([&](int *error) { return setCurrentDevice(device, error); });
}

QUAVEX_AUDIO_API DWORD BASS_GetDevice()
{
    const int device = currentDevice();
    // Failure needs its own value, kFailDword, because 0 is a valid device number. The negative
    // test must come before the cast to DWORD, which would turn -1 into a large number.
    return device < 0 ? fail(BASS_ERROR_INIT, kFailDword) : succeed(DWORD(device));
}

QUAVEX_AUDIO_API BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO *info)
{
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    const std::vector<DeviceDescription> list = outputDeviceList();
    // The index is unsigned, so a caller's -1 arrives as 4294967295 and is refused by this same
    // test.
    if (device >= list.size())
        return fail(BASS_ERROR_DEVICE, FALSE);
    bool opened = false;
    for (const auto &open : openDevices())
        opened = opened || open->number() == int(device);
    describe(list[device], opened, info);
    // Entry 0 reports no driver, whatever text its description holds, so this must follow
    // describe.
    if (device == 0)
        info->driver = nullptr;
    return succeed(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_GetInfo(BASS_INFO *info)
{
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    const std::shared_ptr<OutputDevice> device = currentOutputDevice();
    if (!device)
        return fail(BASS_ERROR_INIT, FALSE);
    *info = BASS_INFO{};
    info->speakers = DWORD(device->channels());
    info->freq = device->freq();
    info->minrate = 1;
    info->maxrate = kMaxRate;
    // For device 0 both minbuf and latency keep the zeros from the reset above.
    if (device->number() > 0) {
        // The list is fetched anew and may be shorter than when the device was opened, hence the
        // bounds check; if the number no longer fits, minbuf stays 0.
        const std::vector<DeviceDescription> list = outputDeviceList();
        if (size_t(device->number()) < list.size())
            info->minbuf = milliseconds(list[size_t(device->number())].lowLatency);
        info->latency = milliseconds(device->latency());
    }
    return succeed(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_SetConfig(DWORD option, DWORD value)
{
    return recordResult([&](int *error) { return setConfigValue(option, value, error); });
}

QUAVEX_AUDIO_API DWORD BASS_GetConfig(DWORD option)
{
    DWORD value = 0;
    int error = BASS_OK;
    if (!configValue(option, &value, &error))
        return fail(error, kFailDword);
    // An option may hold the same bits as kFailDword; only the error code then tells a value from
    // a failure.
    return succeed(value);
}

// PortAudio offers no system mixer.
QUAVEX_AUDIO_API float BASS_GetVolume()
{
    // The call fails either way, but the error code tells a caller whether a device is missing or
    // the volume is unsupported.
    if (!currentOutputDevice())
        return fail(BASS_ERROR_INIT, -1.0f);
    return fail(BASS_ERROR_NOTAVAIL, -1.0f);
}

QUAVEX_AUDIO_API BOOL BASS_SetVolume(float volume)
{
    if (!currentOutputDevice())
        return fail(BASS_ERROR_INIT, FALSE);
    return fail(BASS_ERROR_NOTAVAIL, FALSE);
}

QUAVEX_AUDIO_API BOOL BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    // Recordings are handled before the device lookup, since they are not played on an output
    // device. Playing one just lifts its pause, and restart is ignored.
    if (auto *recording = dynamic_cast<RecordChannel *>(channel.get())) {
        if (recording->activity() == BASS_ACTIVE_STOPPED)
            return fail(BASS_ERROR_ENDED, FALSE);
        recording->setPaused(false);
        return succeed(TRUE);
    }
    // A channel with a mixer set is refused like a decoding one, even when it lacks the decode
    // flag.
    if ((channel->flags() & BASS_STREAM_DECODE) || channel->mixer.load())
        return fail(BASS_ERROR_DECODE, FALSE);
    int error = BASS_OK;
    const std::shared_ptr<OutputDevice> device = deviceForChannel(handle, &error);
    if (!device)
        return fail(error, FALSE);
    const bool ok = device->play(handle, restart, &error);
    // The code is stored on success too: error starts as BASS_OK, so a play that leaves it
    // untouched clears the thread's earlier error.
    setError(error);
    return ok;
}

QUAVEX_AUDIO_API BOOL BASS_ChannelPause(DWORD handle)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (auto *recording = dynamic_cast<RecordChannel *>(channel.get())) {
        if (recording->activity() == BASS_ACTIVE_STOPPED)
            return fail(BASS_ERROR_ENDED, FALSE);
        recording->setPaused(true);
        return succeed(TRUE);
    }
    if (channel->flags() & BASS_STREAM_DECODE)
        return fail(BASS_ERROR_DECODE, FALSE);
    for (const auto &device : openDevices()) {
        // A negative activity means this device does not hold the channel. The first device that
        // does takes the pause, and its result is final.
        if (device->activity(handle) >= 0) {
            int error = BASS_OK;
            const bool ok = device->pause(handle, &error);
            setError(error);
            return ok;
        }
    }
    return fail(BASS_ERROR_NOTAVAIL, FALSE);
}

QUAVEX_AUDIO_API BOOL BASS_ChannelStop(DWORD handle)
{
    {
        // The inner block ends this reference before freeChannel runs below, so the call does not
        // hold the recording while freeing it.
        ChannelRef channel(handle);
        if (!channel)
            return fail(BASS_ERROR_HANDLE, FALSE);
        auto *recording = dynamic_cast<RecordChannel *>(channel.get());
        // On the recording thread the handle stays valid after finish; a later stop from another
        // thread frees it.
        if (recording && onRecordingThread()) {
            recording->finish(); // a RECORDPROC cannot free a recording
            return succeed(TRUE);
        }
        if (!recording) {
            // Every open device is told and no result is checked, so stopping a channel that is
            // not playing still succeeds.
            for (const auto &device : openDevices())
                device->stop(handle);
            return succeed(TRUE);
        }
    }
    // Stopping a recording frees it.
    return freeChannel(handle);
}

QUAVEX_AUDIO_API DWORD BASS_ChannelIsActive(DWORD handle)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail<DWORD>(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
    if (auto *recording = dynamic_cast<RecordChannel *>(channel.get()))
        return succeed(DWORD(recording->activity()));
    // Devices are asked before the channel's own flags, because a playing channel's state is kept
    // by its device.
    for (const auto &device : openDevices()) {
        const int activity = device->activity(handle);
        if (activity >= 0)
            return succeed(DWORD(activity));
    }
    // With no device holding it, a non-decoding channel counts as stopped even if it has data
    // left. Only a decoding channel that has not ended goes on to the stalled or playing choice.
    if (channel->ended() || !(channel->flags() & BASS_STREAM_DECODE))
        return succeed<DWORD>(BASS_ACTIVE_STOPPED);
    return succeed<DWORD>(channel->stalled() ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING);
}

QUAVEX_AUDIO_API BOOL BASS_RecordGetDeviceInfo(DWORD device, BASS_DEVICEINFO *info)
{
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    const std::vector<DeviceDescription> list = recordDeviceList();
    if (device >= list.size())
        return fail(BASS_ERROR_DEVICE, FALSE);
    // The opened argument is fixed at false, so BASS_DEVICE_INIT is not reported for recording
    // devices, even after BASS_RecordInit.
    describe(list[device], false, info);
    return succeed(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_RecordInit(int device)
{
    return recordResult([&](int *error) { return initRecordDevice(device, error); });
}

QUAVEX_AUDIO_API BOOL BASS_RecordFree()
{
    return recordResult([&](int *error) { return freeRecordDevice(error); });
}

QUAVEX_AUDIO_API BOOL BASS_RecordSetDevice(DWORD device)
{
    return recordResult([&](int *error) { return setCurrentRecordDevice(device, error); });
}

QUAVEX_AUDIO_API DWORD BASS_RecordGetDevice()
{
    const int device = currentRecordDevice();
    return device < 0 ? fail(BASS_ERROR_INIT, kFailDword) : succeed(DWORD(device));
}

QUAVEX_AUDIO_API BOOL BASS_RecordGetInfo(BASS_RECORDINFO *info)
{
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    const int device = currentRecordDevice();
    const std::vector<DeviceDescription> list = recordDeviceList();
    // Readiness is tested before the list is indexed. A device number past the end of the fresh
    // list is reported as BASS_ERROR_INIT too.
    if (!recordDeviceReady() || device >= int(list.size()))
        return fail(BASS_ERROR_INIT, FALSE);
    const DeviceDescription &description = list[size_t(device)];
    *info = BASS_RECORDINFO{};
    // The channel count sits in the top byte: 2 channels give 0x02000000. Without the cap, 256
    // would shift out of the 32 bits and read as 0.
    info->formats = DWORD(std::min(description.channels, 255)) << 24;
    info->freq = DWORD(description.defaultRate);
    return succeed(TRUE);
}

// PortAudio offers no input mixer.
QUAVEX_AUDIO_API DWORD BASS_RecordGetInput(int input, float *volume)
{
    // The volume pointer is not written on either path, so the caller's variable keeps its old
    // value.
    if (!recordDeviceReady())
        return fail(BASS_ERROR_INIT, kFailDword);
    return fail(BASS_ERROR_NOTAVAIL, kFailDword);
}

QUAVEX_AUDIO_API BOOL BASS_RecordSetInput(int input, DWORD flags, float volume)
{
    if (!recordDeviceReady())
        return fail(BASS_ERROR_INIT, FALSE);
    return fail(BASS_ERROR_NOTAVAIL, FALSE);
}

QUAVEX_AUDIO_API HSTREAM BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC *proc, void *user)
{
    int error = BASS_OK;
    const HSTREAM handle = startRecording(freq, chans, flags, proc, user, &error);
    // Stored whether or not the start succeeded, so the thread's last error belongs to this call
    // and not to an earlier one.
    setError(error);
    return handle;
}
