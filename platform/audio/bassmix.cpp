// The mixer family of the audio layer: decoding mixers and split streams, over
// the shared engine.

#include "platform/audio/bassmix.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/channel.h"
#include "platform/audio/engine/handles.h"
#include "platform/audio/engine/mixer.h"
#include "platform/audio/engine/resampler.h"
#include "platform/audio/engine/split.h"

#include <algorithm>

using namespace dj::audiolayer;

namespace {

// Graph changes wait for pulls, so a pull (a stream procedure or DSP) may
// not make them.
bool refuseInsidePull()
{
    // Outside a pull the error code is left as it was; the caller sets its own. When this returns
    // true the code is already set, so callers just return their failure value.
    if (!insidePull())
        return false;
    setError(BASS_ERROR_NOTAVAIL);
    return true;
}

} // namespace

QUAVEX_AUDIO_API HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags)
{
    if (!currentDeviceReady())
        return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    if (freq == 0 || freq > kMaxRate || chans == 0 || chans > kMaxChannels)
        return fail<HSTREAM>(BASS_ERROR_FORMAT, 0);
    // The table takes ownership of the mixer; a handle of 0 means it could not be registered.
    const HSTREAM handle = registerChannel(std::make_unique<Mixer>(freq, chans, flags));
    return handle ? succeed(handle) : fail<HSTREAM>(BASS_ERROR_MEM, 0);
}

QUAVEX_AUDIO_API BOOL BASS_Mixer_StreamAddChannel(HSTREAM mixer, DWORD channel, DWORD flags)
{
    if (refuseInsidePull())
        return FALSE;
    ChannelRef target(mixer);
    ChannelRef source(channel);
    // The cast gives null for an empty reference as well as for a channel of another kind, so an
    // unknown handle and a handle that is no mixer both end as BASS_ERROR_HANDLE.
    auto *m = dynamic_cast<Mixer *>(target.get());
    if (!m || !source)
        return fail(BASS_ERROR_HANDLE, FALSE);
    std::lock_guard<std::mutex> lock(graphMutex());
    const int error = m->addSource(*source, flags);
    // Set on success too, where BASS_OK replaces the code of an earlier failure.
    setError(error);
    return error == BASS_OK;
}

QUAVEX_AUDIO_API BOOL BASS_Mixer_StreamPrepare(HSTREAM mixer, DWORD freq)
{
    ChannelRef target(mixer);
    auto *m = dynamic_cast<Mixer *>(target.get());
    if (!m)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (freq == 0 || freq > kMaxRate)
        return fail(BASS_ERROR_FORMAT, FALSE);
    // The result is dropped on purpose: the call is made so that the design exists by the time a
    // source of this rate is added. The order of the arguments is source rate, then mixer rate.
    if (freq != m->freq())
        ResamplerDesign::forRates(int(freq), int(m->freq()));
    return succeed(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_Mixer_ChannelRemove(DWORD channel)
{
    if (refuseInsidePull())
        return FALSE;
    ChannelRef source(channel);
    if (!source)
        return fail(BASS_ERROR_HANDLE, FALSE);
    // mixerChannel is read under the same lock that adding and removing hold, so the source cannot
    // leave its mixer between the check and the call on it.
    std::lock_guard<std::mutex> lock(graphMutex());
    if (!source->mixerChannel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    static_cast<Mixer *>(source->mixerChannel)->removeSource(*source);
    return succeed(TRUE);
}

QUAVEX_AUDIO_API DWORD BASS_Mixer_ChannelFlags(DWORD channel, DWORD flags, DWORD mask)
{
    if (refuseInsidePull())
        return kFailDword;
    ChannelRef source(channel);
    if (!source)
        return fail(BASS_ERROR_HANDLE, kFailDword);
    std::lock_guard<std::mutex> lock(graphMutex());
    if (!source->mixerChannel)
        return fail(BASS_ERROR_HANDLE, kFailDword);
    // The cast needs no check: a set mixerChannel is the mixer that holds this source.
    return succeed(static_cast<Mixer *>(source->mixerChannel)->changeSourceFlags(*source, flags, mask));
}

QUAVEX_AUDIO_API BOOL BASS_Mixer_ChannelSetMatrix(DWORD channel, const void *matrix)
{
    if (refuseInsidePull())
        return FALSE;
    ChannelRef source(channel);
    if (!source)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (!matrix)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    std::lock_guard<std::mutex> lock(graphMutex());
    if (!source->mixerChannel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    // No size comes with the matrix, so the caller must supply mixer channels times source
    // channels floats: a stereo source in a 4-channel mixer needs 8.
    static_cast<Mixer *>(source->mixerChannel)->setSourceMatrix(*source, static_cast<const float *>(matrix));
    return succeed(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_Mixer_ChannelSetPosition(DWORD channel, QWORD pos, DWORD mode)
{
    if (refuseInsidePull())
        return FALSE;
    ChannelRef source(channel);
    if (!source)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    // Positions are bytes in the source's own format and are rounded down to a whole frame: in
    // 16-bit stereo a frame is 4 bytes, so byte 10 seeks to frame 2.
    const DWORD frameBytes = source->chans() * DWORD(bytesPerSample(source->flags()));
    if (!source->seek(int64_t(pos / frameBytes)))
        return fail(BASS_ERROR_POSITION, FALSE);
    std::lock_guard<std::mutex> lock(graphMutex());
    // A source in no mixer is simply seeked and the call succeeds, unlike the other channel calls
    // here that need a mixer. A mixer is told after the seek, so that it can deal with what it
    // holds from the old position.
    if (source->mixerChannel)
        static_cast<Mixer *>(source->mixerChannel)->sourceSeeked(*source);
    return succeed(TRUE);
}

QUAVEX_AUDIO_API HSTREAM BASS_Mixer_ChannelGetMixer(DWORD channel)
{
    ChannelRef source(channel);
    if (!source)
        return fail<HSTREAM>(BASS_ERROR_HANDLE, 0);
    // Reads the stored handle rather than the mixerChannel pointer, so this needs no graph lock
    // and is not refused inside a pull.
    const DWORD mixer = source->mixer.load();
    return mixer ? succeed(mixer) : fail<HSTREAM>(BASS_ERROR_HANDLE, 0);
}

QUAVEX_AUDIO_API DWORD BASS_Mixer_StreamGetChannels(HSTREAM mixer, DWORD *channels, DWORD count)
{
    ChannelRef target(mixer);
    auto *m = dynamic_cast<Mixer *>(target.get());
    if (!m)
        return fail(BASS_ERROR_HANDLE, kFailDword);
    // Without an array the count is forced to 0, whatever the caller passed, so nothing is written
    // through the null pointer.
    return succeed(DWORD(m->sourceHandles(channels, channels ? count : 0)));
}

QUAVEX_AUDIO_API HSTREAM BASS_Split_StreamCreate(DWORD channel, DWORD flags, const int *chanmap)
{
    if (refuseInsidePull())
        return 0;
    if (!currentDeviceReady())
        return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    ChannelRef source(channel);
    if (!source)
        return fail<HSTREAM>(BASS_ERROR_HANDLE, 0);
    // Held over both creation and registration, so that no other graph change comes between them.
    std::lock_guard<std::mutex> lock(graphMutex());
    int error = BASS_OK;
    std::unique_ptr<SplitStream> split = createSplit(*source, flags, chanmap, &error);
    if (!split)
        return fail<HSTREAM>(error, 0);
    // Ownership moves to the table here; split must not be used afterwards.
    const HSTREAM handle = registerChannel(std::move(split));
    return handle ? succeed(handle) : fail<HSTREAM>(BASS_ERROR_MEM, 0);
}

QUAVEX_AUDIO_API BOOL BASS_Split_StreamReset(DWORD handle)
{
    if (refuseInsidePull())
        return FALSE;
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    return resetSplits(*channel) ? succeed(TRUE) : fail(BASS_ERROR_HANDLE, FALSE);
}

QUAVEX_AUDIO_API DWORD BASS_Split_StreamGetAvailable(DWORD handle)
{
    ChannelRef channel(handle);
    auto *split = dynamic_cast<SplitStream *>(channel.get());
    if (!split)
        return fail(BASS_ERROR_HANDLE, kFailDword);
    // Counts in the split's own frames, whose channel count can differ from the source's through
    // chanmap: 100 frames of a stereo float split are 800 bytes.
    const DWORD frameBytes = split->chans() * DWORD(bytesPerSample(split->flags()));
    return succeed(DWORD(split->availableFrames() * frameBytes));
}
