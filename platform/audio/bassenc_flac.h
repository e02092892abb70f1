#pragma once

// QUAVEX audio layer: the FLAC file encoder of the encoder family (see
// bassenc.h). It takes 1- or 2-channel channels and writes 24-bit FLAC: a
// float sample within full scale decodes back within 2^-24 of what it was
// (half a 24-bit step; FLAC keeps no float samples), samples beyond full
// scale are clipped. The file can be read while it grows: a process that dies
// while writing leaves a FLAC that decodes up to shortly before the end.

#include "platform/audio/bassenc.h"

// `options`: null, empty or "--compression-level-N" with N from 0 (fastest) to
// 8 (smallest); the default is 5. `filename` is UTF-16 (char16_t) with
// BASS_UNICODE, else UTF-8. `flags`: BASS_ENCODE_QUEUE and BASS_UNICODE as for
// BASS_Encode_Start. The handle answers BASS_Encode_Stop, StopEx, GetCount
// (BASS_ENCODE_COUNT_IN counts the sample bytes as the channel hands them out)
// and IsActive; a failed write ends the encoder as there, leaving a FLAC of
// what was written. Fails with BASS_ERROR_HANDLE (no such channel),
// BASS_ERROR_ILLPARAM (no file name, options not understood), BASS_ERROR_FORMAT
// (more than 2 channels), BASS_ERROR_FILEOPEN (the file cannot be written),
// BASS_ERROR_CODEC (no FLAC encoder on the system), BASS_ERROR_NOTAVAIL
// (called from inside a pull).
QUAVEX_AUDIO_API HENCODE BASS_Encode_FLAC_StartFile(DWORD handle, const char *options, DWORD flags,
                                                    const char *filename);
