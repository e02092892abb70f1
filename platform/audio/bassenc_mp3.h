#pragma once

// QUAVEX audio layer: the MP3 file encoder of the encoder family (see
// bassenc.h). It takes 1- or 2-channel channels at the rates MP3 has (8000 to
// 48000 Hz) and writes a constant-bitrate MP3 file (LAME). Samples beyond full
// scale are clipped. The file can be read while it grows: a process that
// dies while writing leaves an MP3 that decodes up to shortly before the end.

#include "platform/audio/bassenc.h"

// `options`: "-b N", a constant bitrate of N kbit/s (one of the MP3 bitrates
// 8 to 320); null or empty: 128. `filename` is UTF-16 (char16_t) with
// BASS_UNICODE, else UTF-8. `flags`: BASS_ENCODE_QUEUE and BASS_UNICODE as for
// BASS_Encode_Start. The handle answers BASS_Encode_Stop, StopEx, GetCount
// (BASS_ENCODE_COUNT_IN counts the sample bytes as the channel hands them out)
// and IsActive; a failed write ends the encoder as there, leaving an MP3 of
// what was written. Fails with BASS_ERROR_HANDLE (no such channel),
// BASS_ERROR_ILLPARAM (no file name, options not understood), BASS_ERROR_FORMAT
// (more than 2 channels, a rate MP3 does not have), BASS_ERROR_FILEOPEN (the
// file cannot be written), BASS_ERROR_CODEC (no MP3 encoder on the system),
// BASS_ERROR_NOTAVAIL (called from inside a pull).
QUAVEX_AUDIO_API HENCODE BASS_Encode_MP3_StartFile(DWORD handle, const char *options, DWORD flags,
                                                   const char *filename);
