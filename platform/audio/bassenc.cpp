// The encoder family of the audio layer: WAV files and encoder programs fed
// from a channel's pulls, and the calls every encoder answers.

#include "platform/audio/bassenc.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/encoder_table.h"
#include "platform/audio/engine/spawn.h"

#include <memory>
#include <string>
#include <vector>

using namespace dj::audiolayer;

namespace {

// Stops the channel's feed; the channel may be gone already.
void detach(const Encoder &encoder)
{
    ChannelRef channel(encoder.channel());
    if (channel)
        channel->removeTap(&encoder);
}

// Has the same signature as startProgram, so that BASS_Encode_Start can pick either as the opener.
// *error is filled before the outcome is known: it holds a code even on success and counts only
// when null comes back.
std::unique_ptr<EncoderOutput> openWavFile(const EncoderFormat &format, const std::string &path, int *error)
{
    *error = path.empty() ? BASS_ERROR_ILLPARAM : BASS_ERROR_FILEOPEN;
    const int fd = path.empty() ? -1 : createOutputFile(path);
    return fd < 0 ? nullptr : wavFileOutput(format, fd);
}

std::unique_ptr<EncoderOutput> startProgram(const EncoderFormat &format, const std::string &line, int *error)
{
    std::vector<std::string> args;
    *error = BASS_ERROR_ILLPARAM;
    // An unbalanced quote or a line without words ends here, before any process exists.
    if (!splitCommandLine(line, &args))
        return nullptr;
    ChildProgram child;
    int spawnError = 0;
    *error = BASS_ERROR_FILEOPEN;
    if (!spawnWithInputPipe(args, &child, &spawnError))
        return nullptr;
    // The output gets the pipe and the process id together, because completing it means closing
    // the program's input and then waiting for it to exit.
    return programOutput(format, child.stdinFd, child.pid);
}

} // namespace

QUAVEX_AUDIO_API HENCODE BASS_Encode_Start(DWORD handle, const void *file, DWORD flags, ENCODEPROC *proc,
                                           void *user)
{
    // Refused before anything is opened, so a call with a callback leaves no file or process
    // behind.
    if (proc)
        return fail<HENCODE>(BASS_ERROR_NOTAVAIL, 0);
    return startEncoder(handle, file, flags & BASS_UNICODE, flags & BASS_ENCODE_QUEUE,
                        (flags & BASS_ENCODE_PCM) ? openWavFile : startProgram);
}

QUAVEX_AUDIO_API BOOL BASS_Encode_Stop(HENCODE handle)
{
    if (insidePull())
        return fail<BOOL>(BASS_ERROR_NOTAVAIL, FALSE);
    // Taken out of the table rather than looked up: the handle is gone from here on, whatever
    // result is returned below.
    const std::shared_ptr<Encoder> encoder = takeEncoder(handle);
    if (!encoder)
        return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    // The feed stops first, so that no block arrives while the output is being completed.
    detach(*encoder);
    // A failed write outranks lost data: an encoder that both failed and overran reports
    // BASS_ERROR_ENDED.
    if (!encoder->finish())
        return fail<BOOL>(BASS_ERROR_ENDED, FALSE);
    return encoder->overran() ? fail<BOOL>(BASS_ERROR_BUFLOST, FALSE) : succeed<BOOL>(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_Encode_StopEx(HENCODE handle, BOOL queue)
{
    if (!queue)
        return BASS_Encode_Stop(handle);
    if (insidePull())
        return fail<BOOL>(BASS_ERROR_NOTAVAIL, FALSE);
    // Only looked up, not taken: the handle keeps answering IsActive and GetCount while the queue
    // is being written.
    const std::shared_ptr<Encoder> encoder = findEncoder(handle);
    if (!encoder)
        return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    detach(*encoder);
    encoder->finishLater();
    return succeed<BOOL>(TRUE);
}

QUAVEX_AUDIO_API QWORD BASS_Encode_GetCount(HENCODE handle, DWORD count)
{
    const std::shared_ptr<Encoder> encoder = findEncoder(handle);
    if (!encoder)
        return fail(BASS_ERROR_HANDLE, kFailQword);
    if (encoder->failed())
        return fail(BASS_ERROR_ENDED, kFailQword);
    switch (count) {
    case BASS_ENCODE_COUNT_IN:
        return succeed<QWORD>(encoder->bytesIn());
    case BASS_ENCODE_COUNT_QUEUE:
        return succeed<QWORD>(encoder->bytesQueued());
    default:
        return fail(BASS_ERROR_ILLPARAM, kFailQword);
    }
}

QUAVEX_AUDIO_API DWORD BASS_Encode_IsActive(HENCODE handle)
{
    const std::shared_ptr<Encoder> encoder = findEncoder(handle);
    if (!encoder)
        return fail<DWORD>(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
    // Both failures return BASS_ACTIVE_STOPPED; the error code tells an unknown handle from an
    // encoder whose output failed.
    if (encoder->failed())
        return fail<DWORD>(BASS_ERROR_ENDED, BASS_ACTIVE_STOPPED);
    return succeed<DWORD>(BASS_ACTIVE_PLAYING);
}
