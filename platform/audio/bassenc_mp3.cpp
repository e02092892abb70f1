// The MP3 file encoder of the encoder family.

#include "platform/audio/bassenc_mp3.h"

#include "platform/audio/engine/file_encoder.h"

using namespace dj::audiolayer;

QUAVEX_AUDIO_API HENCODE BASS_Encode_MP3_StartFile(DWORD handle, const char *options, DWORD flags,
                                                   const char *filename)
{
    // Differs from the FLAC call in the codec value alone, so a change to queueing or text
    // handling belongs in startFileEncoder.
    return startFileEncoder(FileCodec::Mp3, handle, options, filename, flags & BASS_UNICODE,
                            flags & BASS_ENCODE_QUEUE);
}
