// The core family of the audio layer: streams, channels, DSPs and effects,
// over the shared engine. Devices and recording are in bass_device.cpp.

#include "platform/audio/bass.h"

#include "platform/audio/bassdsp.h"
#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/conversions.h"
#include "platform/audio/engine/channel.h"
#include "platform/audio/engine/decoder.h"
#include "platform/audio/engine/dsp_chain.h"
#include "platform/audio/engine/handles.h"
#include "platform/audio/engine/output_device.h"
#include "platform/audio/engine/syncs.h"
#include "platform/audio/engine/user_streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

using namespace dj::audiolayer;

namespace {

// The low 28 bits of a BASS_ChannelGetData length are the byte count, the four above them are
// flags.
constexpr DWORD kDataLengthMask = 0x0FFFFFFF;

// Byte positions and lengths are in the channel's own sample format: 4 bytes per frame for 16-bit
// stereo, 8 for float stereo. BASS_ChannelGetData works out its own size, since a caller may ask
// for float from a channel of another format.
DWORD bytesPerFrame(const Channel &channel)
{
    return channel.chans() * DWORD(bytesPerSample(channel.flags()));
}


// The shared end of both file functions: opens the decoder, hands its ownership to the handle
// table and notes the device it belongs to. Each failure returns handle 0 with an error code.
HSTREAM openStream(const DecoderSource &source, DWORD flags)
{
    if (!currentDeviceReady())
        return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    int error = BASS_ERROR_UNKNOWN;
    // BASS_UNICODE only describes how the caller wrote the path, which has been converted by now,
    // so the decoder is not given it.
    std::unique_ptr<Channel> channel = openDecoder(source, flags & ~BASS_UNICODE, &error);
    if (!channel)
        return fail<HSTREAM>(error == BASS_OK ? BASS_ERROR_UNKNOWN : error, 0);
    const HSTREAM handle = registerChannel(std::move(channel));
    if (!handle)
        return fail<HSTREAM>(BASS_ERROR_MEM, 0);
    // Has to follow the registration, which makes the handle.
    noteChannelDevice(handle, currentDevice());
    return succeed(handle);
}

} // namespace

QUAVEX_AUDIO_API int BASS_ErrorGetCode()
{
    return lastError();
}

QUAVEX_AUDIO_API HPLUGIN BASS_PluginLoad(const void *file, DWORD flags)
{
    // Every format this layer reads is built in.
    return fail<HPLUGIN>(BASS_ERROR_NOTAVAIL, 0);
}

// Checks the device, then the format, then the callback, and the first failure decides the error
// code.
QUAVEX_AUDIO_API HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user)
{
    if (!currentDeviceReady())
        return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    if (freq == 0 || freq > kMaxRate || chans == 0 || chans > kMaxChannels)
        return fail<HSTREAM>(BASS_ERROR_FORMAT, 0);
    if (!proc)
        return fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
    std::unique_ptr<Channel> stream;
    // STREAMPROC_PUSH is a marker compared by value. Such a stream gets neither callback nor
    // `user`; its data arrives through BASS_StreamPutData.
    if (proc == STREAMPROC_PUSH)
        stream = std::make_unique<PushStream>(freq, chans, flags);
    else
        stream = std::make_unique<ProcStream>(freq, chans, flags, proc, user);
    const HSTREAM handle = registerChannel(std::move(stream));
    if (!handle)
        return fail<HSTREAM>(BASS_ERROR_MEM, 0);
    noteChannelDevice(handle, currentDevice());
    return succeed(handle);
}

// `file` is an address when `mem` is set and a path otherwise. A null pointer gives
// BASS_ERROR_FILEOPEN in both cases.
QUAVEX_AUDIO_API HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags)
{
    if (!file)
        return fail<HSTREAM>(BASS_ERROR_FILEOPEN, 0);
    DecoderSource source;
    source.offset = offset;
    source.length = length;
    if (mem) {
        // A block of memory has no end that could be looked up, so its length must be given. For a
        // file, 0 is passed on to the decoder.
        if (length == 0)
            return fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
        source.kind = DecoderSource::Kind::Memory;
        source.memory = file;
    } else {
        source.kind = DecoderSource::Kind::File;
        // With BASS_UNICODE the path is read as UTF-16 and converted to UTF-8; without it the
        // bytes are taken as they are.
        source.path = (flags & BASS_UNICODE) ? utf16ToUtf8(static_cast<const char16_t *>(file))
                                             : std::string(static_cast<const char *>(file));
    }
    return openStream(source, flags);
}

QUAVEX_AUDIO_API HSTREAM BASS_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS *procs,
                                                   void *user)
{
    if (system != STREAMFILE_NOBUFFER)
        return fail<HSTREAM>(BASS_ERROR_NOTAVAIL, 0);
    // All four callbacks are required, so the decoder can call them without testing each.
    if (!procs || !procs->read || !procs->length || !procs->seek || !procs->close)
        return fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
    DecoderSource source;
    source.kind = DecoderSource::Kind::User;
    // The callback table is copied, so the caller's struct may go away after the call; `user` is
    // kept as a bare pointer.
    source.procs = *procs;
    source.user = user;
    return openStream(source, flags);
}

QUAVEX_AUDIO_API BOOL BASS_StreamFree(HSTREAM handle)
{
    return freeChannel(handle);
}

QUAVEX_AUDIO_API DWORD BASS_StreamPutData(HSTREAM handle, const void *buffer, DWORD length)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, kFailDword);
    // Only streams made with STREAMPROC_PUSH can be fed. Any other channel has a valid handle but
    // gives BASS_ERROR_NOTAVAIL.
    auto *push = dynamic_cast<PushStream *>(channel.get());
    if (!push)
        return fail(BASS_ERROR_NOTAVAIL, kFailDword);
    int error = BASS_OK;
    const DWORD queued = push->put(buffer, length, &error);
    // Set on success as well, so the error code always belongs to this call and not to an earlier
    // one.
    setError(error);
    return queued;
}

QUAVEX_AUDIO_API BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO *info)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    info->freq = channel->freq();
    info->chans = channel->chans();
    info->flags = channel->flags();
    info->ctype = channel->ctype();
    info->origres = channel->origres();
    // No path is reported, even for a stream opened from a file.
    info->filename = nullptr;
    return succeed(TRUE);
}

QUAVEX_AUDIO_API QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, kFailQword);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, kFailQword);
    const int64_t frames = channel->lengthFrames();
    // A negative length means the source cannot tell it, which is an error here and not a length
    // of zero.
    if (frames < 0)
        return fail(BASS_ERROR_NOTAVAIL, kFailQword);
    // Widened before multiplying: in float stereo, 32 bits would overflow after 536870912 frames,
    // about 3.4 hours at 44.1 kHz. Ten seconds of 16-bit stereo give 441000 * 4 = 1764000 bytes.
    return succeed(QWORD(frames) * bytesPerFrame(*channel));
}

QUAVEX_AUDIO_API QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, kFailQword);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, kFailQword);
    return succeed(QWORD(channel->positionFrames()) * bytesPerFrame(*channel));
}

QUAVEX_AUDIO_API BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    // A byte position inside the frame after the last one is past the end too,
    // so a caller probing for the length byte by byte finds it exactly.
    const QWORD frameBytes = bytesPerFrame(*channel);
    const int64_t length = channel->lengthFrames();
    // With 100 frames of 4 bytes, position 401 is refused here, while 400 goes on to seek() as
    // frame 100. An unknown length skips this test and leaves the decision to seek().
    if (length >= 0 && pos % frameBytes != 0 && int64_t(pos / frameBytes) >= length)
        return fail(BASS_ERROR_POSITION, FALSE);
    // Rounds down to a whole frame: with 4 bytes per frame, byte 10 seeks to frame 2.
    if (!channel->seek(int64_t(pos / frameBytes)))
        return fail(BASS_ERROR_POSITION, FALSE);
    return succeed(TRUE);
}

// Pulls float frames from the channel and delivers them as float or in the channel's own format.
// Returns the bytes written, which can be fewer than asked for.
QUAVEX_AUDIO_API DWORD BASS_ChannelGetData(DWORD handle, void *buffer, DWORD length)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, kFailDword);
    // BASS_DATA_FLOAT is the one flag accepted; any other bit above the count refuses the call.
    if ((length & ~kDataLengthMask) & ~BASS_DATA_FLOAT)
        return fail(BASS_ERROR_NOTAVAIL, kFailDword);
    if (!buffer)
        return fail(BASS_ERROR_ILLPARAM, kFailDword);
    // A float channel delivers float even when the flag is not given.
    const bool asFloat = (length & BASS_DATA_FLOAT) || (channel->flags() & BASS_SAMPLE_FLOAT);
    const int sampleBytes = asFloat ? 4 : bytesPerSample(channel->flags());
    const DWORD chans = channel->chans();
    // Only whole frames are read: 4099 bytes of 16-bit stereo ask for 1024 frames and fill 4096
    // bytes.
    const int frames = int((length & kDataLengthMask) / (chans * sampleBytes));
    int done = 0;
    // The channel can write straight into the caller's buffer only if the result is float and the
    // address suits a float.
    if (asFloat && reinterpret_cast<uintptr_t>(buffer) % alignof(float) == 0) {
        done = channel->pull(static_cast<float *>(buffer), frames);
    } else {
        // Through a block on the stack, converted on the way out.
        float block[4096];
        // 2048 frames per round in stereo. The loop needs this to be at least 1, so a channel may
        // not have more than 4096 channels.
        const int blockFrames = int(std::size(block) / chans);
        auto *out = static_cast<unsigned char *>(buffer);
        while (done < frames) {
            const int want = std::min(blockFrames, frames - done);
            const int got = channel->pull(block, want);
            unsigned char *to = out + size_t(done) * chans * sampleBytes;
            // A byte copy, because float output reaches this branch only when the buffer is not
            // aligned for floats.
            if (asFloat)
                std::memcpy(to, block, size_t(got) * chans * sizeof(float));
            else
                fromFloat(block, size_t(got) * chans, sampleBytes, to);
            done += got;
            // A short pull means the source has no more for now, so asking again would gain
            // nothing.
            if (got < want)
                break;
        }
    }
    // An error only when nothing at all was read and the channel has ended. The last partial read
    // still succeeds and the next call reports the end; a source that is merely out of data
    // returns 0 bytes as a success.
    if (done == 0 && channel->ended())
        return fail(channel->sourceFailed() ? BASS_ERROR_FILEFORM : BASS_ERROR_ENDED, kFailDword);
    return succeed(DWORD(done) * chans * sampleBytes);
}

QUAVEX_AUDIO_API double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, -1.0);
    // The integer division drops a partial frame first: at 44.1 kHz in 16-bit stereo, byte 176403
    // is frame 44100 and gives exactly 1.0.
    return succeed(double(pos / bytesPerFrame(*channel)) / channel->freq());
}

QUAVEX_AUDIO_API QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, kFailQword);
    // Refuses NaN along with negative times.
    if (!(pos >= 0.0))
        return fail(BASS_ERROR_ILLPARAM, kFailQword);
    // Rounded down in frames and only then multiplied, so the result always lies on a frame
    // boundary. Half a second at 44.1 kHz in 16-bit stereo is 22050 * 4 = 88200.
    return succeed(QWORD(std::floor(pos * channel->freq())) * bytesPerFrame(*channel));
}

QUAVEX_AUDIO_API BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float *value)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (!value)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    switch (attrib) {
    case BASS_ATTRIB_FREQ:
        *value = float(channel->freq());
        break;
    case BASS_ATTRIB_VOL:
        *value = channel->volume();
        break;
    case BASS_ATTRIB_CPU:
        *value = channel->cpuPercent();
        break;
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    return succeed(TRUE);
}

// Volume is the only attribute that can be set. Known but read-only attributes give
// BASS_ERROR_NOTAVAIL, unknown ones BASS_ERROR_ILLTYPE.
QUAVEX_AUDIO_API BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    switch (attrib) {
    case BASS_ATTRIB_VOL:
        // There is no upper limit here, so values above 1 are passed on; NaN, infinity and
        // negative values are refused.
        if (!std::isfinite(value) || value < 0.0f)
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        channel->setVolume(value);
        return succeed(TRUE);
    case BASS_ATTRIB_FREQ:
    case BASS_ATTRIB_CPU:
        return fail(BASS_ERROR_NOTAVAIL, FALSE); // read only here
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
}

QUAVEX_AUDIO_API BOOL BASS_ChannelLock(DWORD handle, BOOL lock)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    channel->setLocked(lock);
    return succeed(TRUE);
}

// Accepts exactly BASS_SYNC_STALL, so a type with extra flag bits is refused as well. `param` has
// no effect.
QUAVEX_AUDIO_API HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC *proc, void *user)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail<HSYNC>(BASS_ERROR_HANDLE, 0);
    if (type != BASS_SYNC_STALL)
        return fail<HSYNC>(BASS_ERROR_ILLTYPE, 0);
    if (!proc)
        return fail<HSYNC>(BASS_ERROR_ILLPARAM, 0);
    return succeed(addStallSync(handle, proc, user));
}

QUAVEX_AUDIO_API HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC *proc, void *user, int priority)
{
    return BASS_ChannelSetDSPEx(handle, proc, user, priority, 0);
}

// The flags exclude each other: either one alone or 0 is accepted, both together give
// BASS_ERROR_ILLPARAM. The channel's chain takes ownership of the new stage.
QUAVEX_AUDIO_API HDSP BASS_ChannelSetDSPEx(DWORD handle, DSPPROC *proc, void *user, int priority, DWORD flags)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail<HDSP>(BASS_ERROR_HANDLE, 0);
    if (!proc || (flags != 0 && flags != BASS_DSP_READONLY && flags != BASS_DSP_RESTS))
        return fail<HDSP>(BASS_ERROR_ILLPARAM, 0);
    const ProcDsp::Kind kind = flags == BASS_DSP_READONLY ? ProcDsp::Kind::ReadsOnly
                               : flags == BASS_DSP_RESTS  ? ProcDsp::Kind::Rests
                                                          : ProcDsp::Kind::Any;
    return succeed(channel->dsps().add(std::make_unique<ProcDsp>(proc, user, kind), priority, handle));
}

QUAVEX_AUDIO_API BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp)
{
    ChannelRef channel(handle);
    // An unknown channel and a DSP the chain cannot remove give the same error.
    if (!channel || !channel->dsps().removeDsp(dsp))
        return fail(BASS_ERROR_HANDLE, FALSE);
    return succeed(TRUE);
}

// The effect is built for the channel's rate and channel count, and joins the same chain as the
// DSP callbacks, with a priority of its own.
QUAVEX_AUDIO_API HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority)
{
    ChannelRef channel(handle);
    if (!channel)
        return fail<HFX>(BASS_ERROR_HANDLE, 0);
    std::unique_ptr<FxProcessor> fx = createFx(type, channel->freq(), channel->chans());
    if (!fx)
        return fail<HFX>(BASS_ERROR_ILLTYPE, 0);
    return succeed(channel->dsps().add(std::move(fx), priority, handle));
}

QUAVEX_AUDIO_API BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx)
{
    ChannelRef channel(handle);
    if (!channel || !channel->dsps().removeFx(fx))
        return fail(BASS_ERROR_HANDLE, FALSE);
    return succeed(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_FXSetParameters(HFX handle, const void *params)
{
    // The caller passes only the effect's handle, so the channel that holds it is looked up first.
    ChannelRef channel(DspChain::channelOfStage(handle));
    if (!channel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (!channel->dsps().setFxParameters(handle, params))
        return fail(params ? BASS_ERROR_ILLPARAM : BASS_ERROR_HANDLE, FALSE);
    return succeed(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_FXGetParameters(HFX handle, void *params)
{
    ChannelRef channel(DspChain::channelOfStage(handle));
    if (!channel)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (!channel->dsps().getFxParameters(handle, params))
        return fail(params ? BASS_ERROR_HANDLE : BASS_ERROR_ILLPARAM, FALSE);
    return succeed(TRUE);
}

// Changes the priority of a stage already in its channel's chain, which spares removing it and
// adding it again under a new handle.
QUAVEX_AUDIO_API BOOL BASS_FXSetPriority(DWORD handle, int priority)
{
    ChannelRef channel(DspChain::channelOfStage(handle));
    if (!channel || !channel->dsps().setPriority(handle, priority))
        return fail(BASS_ERROR_HANDLE, FALSE);
    return succeed(TRUE);
}
