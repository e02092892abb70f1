#pragma once

// QUAVEX audio layer: encoders (see bass.h for the threading rule).
//
// An encoder receives every sample its channel hands out (BASS_ChannelGetData,
// or a mixer or split pulling it), after the channel's DSPs and in the
// channel's own format: 32-bit float for float channels, else 16-bit (8-bit
// for 8-bit channels). With BASS_ENCODE_PCM it writes a WAV file; otherwise
// it starts a program from a command line (split into program and arguments,
// quotes respected, no shell) and feeds a WAV header and the samples to the
// program's standard input. The MP3 and FLAC file encoders (bassenc_mp3.h,
// bassenc_flac.h) are encoders of this family too: Stop, StopEx, GetCount and
// IsActive serve them as they serve these.
//
// A WAV file's sizes are brought up to date after every second of samples
// written, so that a process that dies while writing leaves a WAV file that
// plays all but the last second or so.
//
// Without BASS_ENCODE_QUEUE the file or pipe is written in the thread that
// reads the channel, which then waits for the disk or the program. With it,
// the reader only copies into a preallocated queue (about ten seconds of the
// channel's data; a block that does not fit is left out, and BASS_Encode_Stop
// then fails with BASS_ERROR_BUFLOST) and the encoder's own thread writes.
//
// A write that fails (a full disk, a program that has quit) ends the encoder:
// its output is closed at once, a file keeping what was written playable (a
// WAV file's sizes count the whole frames it holds), BASS_Encode_IsActive
// reports BASS_ACTIVE_STOPPED, BASS_Encode_GetCount and BASS_Encode_Stop fail
// with BASS_ERROR_ENDED. Freeing the channel stops the feed; the encoder is
// completed by BASS_Encode_Stop as usual.

#include "platform/audio/bass.h"

typedef DWORD HENCODE;

// Receives the encoder's output; unused by this layer (pass null).
typedef void(ENCODEPROC)(HENCODE handle, DWORD channel, const void *buffer, DWORD length, void *user);

#define BASS_ENCODE_PCM 0x40
#define BASS_ENCODE_QUEUE 0x200

#define BASS_ENCODE_COUNT_IN 0
#define BASS_ENCODE_COUNT_QUEUE 3

// `file`: with BASS_ENCODE_PCM the output path, else the command line; UTF-16
// (char16_t) with BASS_UNICODE, else UTF-8. Fails with BASS_ERROR_HANDLE (no
// such channel), BASS_ERROR_ILLPARAM (no path, or a command line without words
// or with an unbalanced quote), BASS_ERROR_FILEOPEN (the file cannot be written
// or the program cannot be started), BASS_ERROR_NOTAVAIL (a callback, or
// called from inside a pull).
QUAVEX_AUDIO_API HENCODE BASS_Encode_Start(DWORD handle, const void *file, DWORD flags, ENCODEPROC *proc,
                                           void *user);
// Writes what is queued, then completes the file (header sizes) or closes the
// program's input and waits for it to exit. False when a write failed or the
// program exited with an error (BASS_ERROR_ENDED), or when the queue was full
// and data was left out (BASS_ERROR_BUFLOST, the output is completed); the
// handle is gone either way.
QUAVEX_AUDIO_API BOOL BASS_Encode_Stop(HENCODE handle);
// queue TRUE: detaches the encoder from its channel at once and returns; the
// encoder's thread writes what is queued, completes the output and the handle
// then goes. queue FALSE: as BASS_Encode_Stop.
QUAVEX_AUDIO_API BOOL BASS_Encode_StopEx(HENCODE handle, BOOL queue);
// BASS_ENCODE_COUNT_IN: sample bytes fed; BASS_ENCODE_COUNT_QUEUE: bytes queued
// and not yet written. -1 on failure.
QUAVEX_AUDIO_API QWORD BASS_Encode_GetCount(HENCODE handle, DWORD count);
// BASS_ACTIVE_PLAYING while running (or still writing its queue after
// BASS_Encode_StopEx), else BASS_ACTIVE_STOPPED.
QUAVEX_AUDIO_API DWORD BASS_Encode_IsActive(HENCODE handle);
