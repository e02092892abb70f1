#pragma once

// QUAVEX audio layer: the core family (devices, streams, channels, DSPs).
//
// Threading rule. Creating, freeing and re-wiring channels (streams, mixers,
// splits, DSPs, effects) may lock and allocate, from any thread. Pulling data
// (BASS_ChannelGetData, and everything a pull runs: stream procedures, file
// procedures, DSPs, effects, mixing, resampling, splitting) never allocates,
// never waits on a lock (only try-locks), does no I/O of its own and emits no
// Qt signal; file procedures and memory sources are the caller's I/O. Errors
// are kept per thread: BASS_ErrorGetCode reports the last call of the calling
// thread. Stream procedures, file procedures and DSPs may add, remove and
// re-order DSPs and effects, but may not free or re-wire channels (those calls
// fail there with BASS_ERROR_NOTAVAIL): hand such work to another thread.

#include "platform/audio/engine/api_types.h"

#ifndef QUAVEX_AUDIO_API
#define QUAVEX_AUDIO_API extern "C"
#endif

QUAVEX_AUDIO_API BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *window, const void *clsid);
QUAVEX_AUDIO_API BOOL BASS_Free();
QUAVEX_AUDIO_API BOOL BASS_SetDevice(DWORD device);
QUAVEX_AUDIO_API DWORD BASS_GetDevice();
QUAVEX_AUDIO_API BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO *info);
QUAVEX_AUDIO_API BOOL BASS_GetInfo(BASS_INFO *info);
QUAVEX_AUDIO_API BOOL BASS_SetConfig(DWORD option, DWORD value);
QUAVEX_AUDIO_API DWORD BASS_GetConfig(DWORD option);
QUAVEX_AUDIO_API float BASS_GetVolume();
QUAVEX_AUDIO_API BOOL BASS_SetVolume(float volume);

// Recording devices are numbered from 0. Each BASS_RecordStart on a device
// is a recording of its own (handle, RECORDPROC, rate, paused state) sharing
// the device's capture; it takes the first `chans` of the device's channels
// (more fail with BASS_ERROR_FORMAT) and is resampled when the device runs at
// another rate. A recording started with BASS_RECORD_PAUSE drops its input
// until BASS_ChannelPlay; the high word of the flags is the period in ms (100
// when 0). BASS_ChannelStop ends a recording and frees its handle (from a
// RECORDPROC it only ends it).
QUAVEX_AUDIO_API BOOL BASS_RecordGetDeviceInfo(DWORD device, BASS_DEVICEINFO *info);
QUAVEX_AUDIO_API BOOL BASS_RecordInit(int device);
QUAVEX_AUDIO_API BOOL BASS_RecordFree();
QUAVEX_AUDIO_API BOOL BASS_RecordSetDevice(DWORD device);
QUAVEX_AUDIO_API DWORD BASS_RecordGetDevice();
QUAVEX_AUDIO_API BOOL BASS_RecordGetInfo(BASS_RECORDINFO *info);
QUAVEX_AUDIO_API DWORD BASS_RecordGetInput(int input, float *volume);
QUAVEX_AUDIO_API BOOL BASS_RecordSetInput(int input, DWORD flags, float volume);
QUAVEX_AUDIO_API HSTREAM BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC *proc, void *user);
QUAVEX_AUDIO_API int BASS_ErrorGetCode();
QUAVEX_AUDIO_API HPLUGIN BASS_PluginLoad(const void *file, DWORD flags);

// Streams. A file name is UTF-16 (char16_t) with BASS_UNICODE, else UTF-8.
QUAVEX_AUDIO_API HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user);
QUAVEX_AUDIO_API HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags);
QUAVEX_AUDIO_API HSTREAM BASS_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS *procs,
                                                   void *user);
QUAVEX_AUDIO_API BOOL BASS_StreamFree(HSTREAM handle);
// Returns the bytes queued. The queue grows to take any amount, except when
// called from a device's thread or a pull (an input procedure, a RECORDPROC,
// a DSP): there what does not fit in the queue is dropped, as an overrun.
QUAVEX_AUDIO_API DWORD BASS_StreamPutData(HSTREAM handle, const void *buffer, DWORD length);

// Channels.
QUAVEX_AUDIO_API BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO *info);
QUAVEX_AUDIO_API QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QUAVEX_AUDIO_API QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
QUAVEX_AUDIO_API BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
// -1 once nothing is left: BASS_ERROR_ENDED at the end of the stream,
// BASS_ERROR_FILEFORM when its source could not be read to the end (a file
// that shrank or failed to read while it was decoded).
QUAVEX_AUDIO_API DWORD BASS_ChannelGetData(DWORD handle, void *buffer, DWORD length);
QUAVEX_AUDIO_API double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QUAVEX_AUDIO_API QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
QUAVEX_AUDIO_API BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float *value);
QUAVEX_AUDIO_API BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
// While a channel is locked, a pull of it does not wait: it gives silence for
// that block (a mixer does not pull its sources). Locking waits for a pull in
// progress, so changes made while locked take effect together at the unlock.
QUAVEX_AUDIO_API BOOL BASS_ChannelLock(DWORD handle, BOOL lock);
// A decoding channel is PLAYING until it ends, STALLED while it waits for
// data; it cannot be played (BASS_ERROR_DECODE). Any other channel is
// STOPPED until played on its device, STALLED while it gives less than the
// device pulls, and STOPPED again when it ends, is stopped or its device
// fails.
QUAVEX_AUDIO_API DWORD BASS_ChannelIsActive(DWORD handle);
QUAVEX_AUDIO_API BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
QUAVEX_AUDIO_API BOOL BASS_ChannelStop(DWORD handle);
QUAVEX_AUDIO_API BOOL BASS_ChannelPause(DWORD handle);
QUAVEX_AUDIO_API HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC *proc, void *user);

// DSPs and effects: higher priority runs first; equal priorities run in the
// order they were installed.
QUAVEX_AUDIO_API HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC *proc, void *user, int priority);
QUAVEX_AUDIO_API BOOL BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp);
QUAVEX_AUDIO_API HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority);
QUAVEX_AUDIO_API BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx);
QUAVEX_AUDIO_API BOOL BASS_FXSetParameters(HFX handle, const void *params);
QUAVEX_AUDIO_API BOOL BASS_FXGetParameters(HFX handle, void *params);
QUAVEX_AUDIO_API BOOL BASS_FXSetPriority(DWORD handle, int priority);
