// The FLAC file encoder of the encoder family.

#include "platform/audio/bassenc_flac.h"

#include "platform/audio/engine/file_encoder.h"

using namespace dj::audiolayer;

QUAVEX_AUDIO_API HENCODE BASS_Encode_FLAC_StartFile(DWORD handle, const char *options, DWORD flags,
                                                    const char *filename)
{
    // The options and the file name go on unread; checking them is left to startFileEncoder, which
    // the MP3 encoder shares with another codec value.
    return startFileEncoder(FileCodec::Flac, handle, options, filename, flags & BASS_UNICODE,
                            flags & BASS_ENCODE_QUEUE);
}
