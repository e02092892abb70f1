// The deck's high-pass and low-pass filters on its mixer, and the prelisten
// channel on the headphones.

#include "audio/deck/bass_stream.h"

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/bass_stream_chain.h"
#include "audio/engine/engine_helpers.h"
#include "audio/tracks/file_in_use_guard.h"
#include "audio/tracks/track_stream.h"
#include "common/app_settings.h"
#include "platform/audio/bass_fx.h"

#include <algorithm>

namespace dj::audio {

using namespace chain;

namespace {
// Puts high-pass and low-pass filters on the deck mixer, and plays the start of a track on the
// headphones without loading it into the deck. Both filters share applyPassFilter, which adds,
// updates or removes one effect. Prelistening decodes the excerpt into memory first, then pushes
// it into a new stream routed to the headphones, so the file is no longer needed once playback
// begins. Only one prelisten channel exists at a time, and a new request releases the previous
// one.
constexpr int kFilterPriority = 1000;
constexpr DWORD kPrelistenOpenFlags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;
constexpr DWORD kPrelistenStreamFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
const QString kPrelistenFunction = QStringLiteral("dj::audio::BassStream::PrelistenTrack");
} // namespace

bool BassStream::SetHPF(float frequency, bool on)
{
    m_highPass.on = on;
    m_highPass.frequency = frequency;
    return applyPassFilter(m_highPass, BASS_BFX_BQF_HIGHPASS, kHighPassFunction);
}

bool BassStream::SetLPF(float frequency, bool on)
{
    m_lowPass.on = on;
    m_lowPass.frequency = frequency;
    return applyPassFilter(m_lowPass, BASS_BFX_BQF_LOWPASS, kLowPassFunction);
}

// Switching off removes the effect and clears its handle, so the next switch-on creates a new one.
// While on, the existing effect is reused, so moving the frequency updates it instead of stacking
// filters.
bool BassStream::applyPassFilter(PassFilter &filter, int type, const QString &function)
{
    if (!filter.on) {
        if (filter.effect && !BASS_ChannelRemoveFX(m_deckMixer, filter.effect))
            logBassError(function, kSourceFile, __LINE__);
        filter.effect = 0;
        return true;
    }
    if (!filter.effect) {
        filter.effect = BASS_ChannelSetFX(m_deckMixer, BASS_FX_BFX_BQF, kFilterPriority);
        if (!filter.effect) {
            logBassError(function, kSourceFile, __LINE__);
            return false;
        }
    }
    BASS_BFX_BQF parameters{};
    parameters.lFilter = type;
    parameters.fCenter = filter.frequency;
    if (type == BASS_BFX_BQF_LOWPASS) {
        // Below half the track's rate.
        const float nyquist = float(m_scratcherProxy.ring()->sampleRate()) / 2.0f;
        // At a rate of 44100 Hz the limit is 22050 - 1 = 22049 Hz; a lower request passes
        // unchanged.
        parameters.fCenter = std::min(filter.frequency, nyquist - 1.0f);
    }
    parameters.fQ = 0.1f;
    parameters.lChannel = BASS_BFX_CHANALL;
    if (!BASS_FXSetParameters(filter.effect, &parameters)) {
        logBassError(function, kSourceFile, __LINE__);
        return false;
    }
    return true;
}

bool BassStream::PrelistenTrack(const QString &path)
{
    // Device 0 is BASS's "no sound" device, and streams created afterwards on this thread belong
    // to it.
    BASS_SetDevice(0);
    // Done before m_prelistenBuffer is refilled, and even if the new track then fails to open, so
    // the old excerpt stops either way.
    releasePrelisten();
    BASS_CHANNELINFO info{};
    DWORD decoded = 0;
    {
        // The file is read from disk until the decoder is freed.
        const FileInUseGuard inUse(path);
        const HSTREAM decoder = CreateBassStream(false, path, 0, 0, kPrelistenOpenFlags);
        if (!decoder) {
            logBassError(kPrelistenFunction, kSourceFile, __LINE__);
            return false;
        }
        // Accepts mono and stereo; the decoder has to be freed by hand on this early return.
        if (!BASS_ChannelGetInfo(decoder, &info) || info.chans > 2) {
            BASS_StreamFree(decoder);
            return false;
        }
        const double trackSeconds = BASS_ChannelBytes2Seconds(decoder, GetChannelLength(decoder));
        // The shorter of the two wins: a 240 s track with a 30 s setting decodes 30 s, and a 12 s
        // sample is taken whole. A length that is zero or negative yields no bytes.
        const double seconds =
            std::min(trackSeconds, double(app_settings::instance().browserSettings.get()->preListenTime));
        const QWORD bytes = seconds > 0.0 ? BASS_ChannelSeconds2Bytes(decoder, seconds) : 0;
        m_prelistenBuffer.assign(size_t(bytes), 0);
        while (decoded < bytes) {
            const DWORD got = BASS_ChannelGetData(decoder, m_prelistenBuffer.data() + decoded, DWORD(bytes) - decoded);
            // Stops on an error or at the end of the data. Since that can come before the
            // requested length, decoded, not the buffer's size, says how much is pushed later.
            if (got == DWORD(-1) || got == 0)
                break;
            decoded += got;
        }
        BASS_StreamFree(decoder);
    }

    // Uses the decoder's rate and channel count, so the decoded samples fit without conversion.
    const HSTREAM channel = BASS_StreamCreate(info.freq, info.chans, kPrelistenStreamFlags, STREAMPROC_PUSH, nullptr);
    if (!channel) {
        logBassError(kPrelistenFunction, kSourceFile, __LINE__);
        return false;
    }
    setPrelistenStream(channel);
    AddPrelistenToHeadphones(channel);
    BASS_StreamPutData(channel, m_prelistenBuffer.data(), decoded);
    return true;
}

// Takes the channel out of its mixer before stopping and freeing it, and clears the stored handle
// last so that a second call does nothing.
void BassStream::releasePrelisten()
{
    const HSTREAM channel = prelistenStream();
    if (!channel)
        return;
    RemoveFromMixer(channel);
    BASS_ChannelStop(channel);
    BASS_StreamFree(channel);
    setPrelistenStream(0);
}

} // namespace dj::audio
