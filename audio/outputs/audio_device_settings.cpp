// Rates, latency and volume of an endpoint.

#include "audio/outputs/audio_device.h"

#include "audio/outputs/audio_device_internal.h"
#include "common/app_settings.h"

#include <QDebug>

#include <algorithm>

namespace dj::audio {

namespace {

const QString kSource = QStringLiteral(__FILE__);

// The first microphone-type input of the current recording device, -1 (the
// master input) when there is none.
int microphoneInput()
{
    // The loop has no upper bound of its own: BASS_RecordGetInput returns -1 for an index past the
    // last input, and that ends it. It reads the current recording device, so the caller must have
    // selected that with BASS_RecordSetDevice.
    for (int i = 0;; ++i) {
        const DWORD kind = BASS_RecordGetInput(i, nullptr);
        if (kind == DWORD(-1))
            return -1;
        // The top byte of the result holds the input's type; the lower bits carry its settings and
        // must be masked off before the comparison.
        if ((kind & 0xff000000u) == BASS_INPUT_TYPE_MIC)
            return i;
    }
}

} // namespace

// Looks the device up by name on each call and asks the driver for its rate, opening the device
// for the query where that is needed. If the device is not found, cannot be opened or reports no
// usable rate, the answer is 44100, so callers get a positive rate.
int AudioDevice::getDeviceSampleRate()
{
    const int family = type();
    if (family == DeviceFamilyAsio) {
        const int index = findAsioDevice(name());
        int rate = 44100;
        if (index < 0)
            return rate;
        withAsioDriver(index, [&rate] {
            const double value = BASS_ASIO_GetRate();
            rate = int(value);
            // The test is on the truncated value: a reported 0.5 becomes 0 and is replaced by
            // 44100 as well.
            if (rate < 1) {
                qWarning() << "BASS_ASIO_GetRate() returned invalid value(driver issue?):" << value;
                rate = 44100;
            }
        });
        return rate;
    }
    if (family == DeviceFamilyWasapi) {
        // WASAPI lists the endpoint's mix rate in its device info, so nothing has to be opened
        // here.
        const int index = isInput() ? findWasapiInput(name()) : findWasapiOutput(name());
        BASS_WASAPI_DEVICEINFO info{};
        if (index >= 0 && BASS_WASAPI_GetDeviceInfo(DWORD(index), &info) && info.mixfreq > 0)
            return int(info.mixfreq);
        return 44100;
    }
    if (isInput()) {
        const int index = findRecordDevice(name(), identifier());
        const int opened = index >= 0 ? openRecordDevice(index) : 0;
        if (opened == 0)
            return 44100;
        BASS_RECORDINFO info{};
        const int rate = BASS_RecordGetInfo(&info) && info.freq > 0 ? int(info.freq) : 44100;
        // Only a result of 1 is undone here; any other nonzero result leaves the recording device
        // open. The rate has to be read before this, since BASS_RecordFree ends access to it.
        if (opened == 1)
            BASS_RecordFree();
        return rate;
    }
    const int index = findOutputDevice(name(), identifier());
    const int opened = index >= 0 ? InitOutputDevice(index, true) : 0;
    if (opened == 0)
        return 44100;
    BASS_INFO info{};
    const int rate = BASS_GetInfo(&info) && info.freq > 0 ? int(info.freq) : 44100;
    // BASS_Free releases the current device with all its streams. Device 0 is exempt because it is
    // the no-sound device, on which the mixers' decoding streams live.
    if (opened == 1 && index != 0)
        BASS_Free();
    return rate;
}

// Only an ASIO driver that can be asked may say no. For the other families, for a driver that is
// not found, and when the callback is not run, the answer is true.
bool AudioDevice::isSampleRateSupported(int rate)
{
    if (type() != DeviceFamilyAsio)
        return true;
    const int index = findAsioDevice(name());
    if (index < 0)
        return true;
    bool result = true;
    withAsioDriver(index, [&] { result = BASS_ASIO_CheckRate(rate) != FALSE; });
    return result;
}

// Changes the rate of the ASIO driver itself; other families return false untouched. A driver
// opened just for this call (result 1) is freed again afterwards.
bool AudioDevice::SetSamplingRate(int rate)
{
    if (type() != DeviceFamilyAsio)
        return false;
    const int index = findAsioDevice(name());
    if (index < 0)
        return false;
    const int opened = InitASIODevice(index);
    // BASS_ASIO_SetRate acts on the calling thread's current device, so the driver is selected
    // first.
    BASS_ASIO_SetDevice(DWORD(index));
    const bool ok = BASS_ASIO_SetRate(rate) != FALSE;
    if (opened == 1)
        BASS_ASIO_Free();
    if (!ok)
        qDebug() << "dj::audio::AudioDevice::SetSamplingRate"
                 << "could not set ASIO rate" << rate;
    return ok;
}

// Makes the device current and, for a plain BASS output only, works out and sets the playback
// buffer length. ASIO and recording devices are just selected, and WASAPI needs no step here.
bool AudioDevice::SetLatency()
{
    const int family = type();
    const int index = this->index();
    if (family == DeviceFamilyAsio) {
        BASS_ASIO_SetDevice(DWORD(index));
        return true;
    }
    if (family == DeviceFamilyWasapi)
        return true;
    if (isInput()) {
        BASS_RecordSetDevice(DWORD(index));
        return true;
    }
    BASS_SetDevice(DWORD(index));
    // The update period goes first because the fallback below reads it back as part of the buffer
    // length.
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, kUpdatePeriodMs);
    const int frames = app_settings::instance().outputLatency.load();
    const int rate = app_settings::instance().outputSampleRate.load();
    DWORD ms = 0;
    if (frames > 0 && rate > 0) {
        // Frames become whole milliseconds, rounded down: 512 frames at 44100 Hz are 11.6 ms and
        // give 11.
        ms = DWORD(double(frames) / rate * 1000.0);
        qDebug() << "Set Latency:" << frames << "(" << ms << "ms)";
    } else {
        BASS_INFO info{};
        // Without a configured latency the buffer is the device's minimum plus one update period
        // plus 20 ms: a minbuf of 30 and a period of 10 give 60 ms. If the device info cannot be
        // read, 500 takes the place of minbuf.
        ms = (BASS_GetInfo(&info) ? info.minbuf : 500) + BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD) + 20;
    }
    const bool ok = BASS_SetConfig(BASS_CONFIG_BUFFER, ms) != FALSE;
    if (!ok)
        logBassError(QStringLiteral("dj::audio::AudioDevice::SetLatency"), kSource, __LINE__);
    m_latency.store(int(ms));
    return ok;
}

// Returns 0 when the device has no index and a negative value when the driver call fails, so a
// caller can tell a failed read from silence.
float AudioDevice::getDeviceVolume()
{
    const int index = this->index();
    if (index == -1)
        return 0.0f;
    const QString function = QStringLiteral("dj::audio::AudioDevice::getDeviceVolume");
    float volume = -1.0f;
    const int family = type();
    if (family == DeviceFamilyAsio) {
        BASS_ASIO_SetDevice(DWORD(index));
        volume = BASS_ASIO_ChannelGetVolume(FALSE, -1);
        if (volume < 0.0f)
            logAsio(function, kSource, __LINE__);
    } else if (family == DeviceFamilyWasapi) {
        BASS_WASAPI_SetDevice(DWORD(index));
        volume = BASS_WASAPI_GetVolume(BASS_WASAPI_CURVE_LINEAR);
        if (volume < 0.0f)
            logWasapi(function, kSource, __LINE__);
    } else if (isInput()) {
        BASS_RecordSetDevice(DWORD(index));
        // The recording device must already be selected, because microphoneInput searches the
        // current one.
        const int input = microphoneInput();
        if (BASS_RecordGetInput(input, &volume) == DWORD(-1)) {
            logBassError(function, kSource, __LINE__);
            // If the microphone input cannot be read, the master input (-1) is tried before giving
            // up.
            if (BASS_RecordGetInput(-1, &volume) == DWORD(-1)) {
                logBassError(function, kSource, __LINE__);
                volume = -1.0f;
            }
        }
    } else {
        BASS_SetDevice(DWORD(index));
        volume = BASS_GetVolume();
        if (volume < 0.0f)
            logBassError(function, kSource, __LINE__);
    }
    return volume;
}

bool AudioDevice::setDeviceVolume(float volume)
{
    const int index = this->index();
    if (index == -1)
        return false;
    // Out-of-range requests are limited, not refused: 1.3 sets 1.0 and -0.2 sets 0.
    const float v = std::clamp(volume, 0.0f, 1.0f);
    const int family = type();
    if (family == DeviceFamilyAsio) {
        BASS_ASIO_SetDevice(DWORD(index));
        return BASS_ASIO_ChannelSetVolume(isInput(), -1, v) != FALSE;
    }
    if (family == DeviceFamilyWasapi) {
        BASS_WASAPI_SetDevice(DWORD(index));
        return BASS_WASAPI_SetVolume(BASS_WASAPI_CURVE_LINEAR, v) != FALSE;
    }
    if (isInput()) {
        BASS_RecordSetDevice(DWORD(index));
        // Flags of 0 change the volume only and leave the input's on/off state alone. The master
        // input is the second choice when this one refuses.
        if (BASS_RecordSetInput(microphoneInput(), 0, v))
            return true;
        return BASS_RecordSetInput(-1, 0, v) != FALSE;
    }
    BASS_SetDevice(DWORD(index));
    return BASS_SetVolume(v) != FALSE;
}

} // namespace dj::audio
