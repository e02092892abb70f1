#pragma once

// QUAVEX audio layer: the WASAPI-like device family, mapped to the ALSA
// devices (hardware and plugs): each has an output and an input entry with its
// mix rate and channels. A device keeps its number for the whole run, also
// while it is unplugged. The inputs of ALSA's loopback card carry
// BASS_DEVICE_LOOPBACK. Errors and the current device are per thread.
//
// ALSA plugs have no endpoint volume: BASS_WASAPI_SetVolume is a gain the
// layer applies to each block. Device arrival, removal and failure are found
// by polling the device list on the layer's watch thread while a notify
// procedure is set.

#include "platform/audio/bass.h"

// BASS_WASAPI_DEVICEINFO flags, besides ENABLED, DEFAULT and INIT of bass.h.
#define BASS_DEVICE_LOOPBACK 8
#define BASS_DEVICE_INPUT 0x10
#define BASS_DEVICE_UNPLUGGED 0x20
#define BASS_DEVICE_DISABLED 0x40

// Init flags.
#define BASS_WASAPI_EXCLUSIVE 1
#define BASS_WASAPI_AUTOFORMAT 2
#define BASS_WASAPI_BUFFER 4
#define BASS_WASAPI_EVENT 0x10

// Volume curves.
#define BASS_WASAPI_CURVE_DB 0
#define BASS_WASAPI_CURVE_LINEAR 1

// Notifications.
#define BASS_WASAPI_NOTIFY_ENABLED 0
#define BASS_WASAPI_NOTIFY_DISABLED 1
#define BASS_WASAPI_NOTIFY_FAIL 0x100

struct BASS_WASAPI_DEVICEINFO
{
    const char *name;
    const char *id; // stays the same across restarts and re-plugs
    DWORD type;
    DWORD flags;
    float minperiod;
    float defperiod;
    DWORD mixfreq;
    DWORD mixchans;
};

struct BASS_WASAPI_INFO
{
    DWORD initflags;
    DWORD freq;
    DWORD chans;
    DWORD format; // BASS_WASAPI_FORMAT_FLOAT: samples are always float
    DWORD buflen; // bytes
    float volmax;
    float volmin;
    float volstep;
};
#define BASS_WASAPI_FORMAT_FLOAT 0

// BASS_WASAPI_GetData length that asks how many bytes are waiting.
#define BASS_DATA_AVAILABLE 0

// Output: fill up to `length` bytes of float samples and return the bytes
// written (the rest is silence); input: return 0 to stop, else continue.
typedef DWORD WASAPIPROC(void *buffer, DWORD length, void *user);
typedef void WASAPINOTIFYPROC(DWORD notify, DWORD device, void *user);

QUAVEX_AUDIO_API BOOL BASS_WASAPI_GetDeviceInfo(DWORD device, BASS_WASAPI_DEVICEINFO *info);
// Shared mode runs at the device's mix rate: another freq fails with
// BASS_ERROR_FORMAT unless AUTOFORMAT takes the mix rate instead; exclusive
// mode opens at freq. A null procedure is push mode: an output plays what BASS_WASAPI_PutData
// queues, an input keeps its captured data for BASS_WASAPI_GetData; either
// buffer holds `buffer` seconds (at least 0.1).
QUAVEX_AUDIO_API BOOL BASS_WASAPI_Init(int device, DWORD freq, DWORD chans, DWORD flags, float buffer, float period,
                                       WASAPIPROC *proc, void *user);
QUAVEX_AUDIO_API BOOL BASS_WASAPI_Free(void);
QUAVEX_AUDIO_API BOOL BASS_WASAPI_SetDevice(DWORD device);
QUAVEX_AUDIO_API DWORD BASS_WASAPI_GetDevice(void);
QUAVEX_AUDIO_API int BASS_WASAPI_ErrorGetCode(void);
QUAVEX_AUDIO_API BOOL BASS_WASAPI_Start(void);
// TRUE drops the data waiting in the push buffer.
QUAVEX_AUDIO_API BOOL BASS_WASAPI_Stop(BOOL reset);
QUAVEX_AUDIO_API BOOL BASS_WASAPI_IsStarted(void);
QUAVEX_AUDIO_API float BASS_WASAPI_GetVolume(DWORD mode);
QUAVEX_AUDIO_API BOOL BASS_WASAPI_SetVolume(DWORD mode, float volume);
QUAVEX_AUDIO_API BOOL BASS_WASAPI_SetNotify(WASAPINOTIFYPROC *proc, void *user);
// Queues float samples for a push-mode output; returns the bytes queued.
QUAVEX_AUDIO_API DWORD BASS_WASAPI_PutData(void *buffer, DWORD length);
// Takes up to `length` bytes (whole frames) of a push-mode input's captured
// float samples and returns the bytes taken; BASS_DATA_AVAILABLE returns the
// bytes waiting. Input that finds the buffer full is dropped.
QUAVEX_AUDIO_API DWORD BASS_WASAPI_GetData(void *buffer, DWORD length);
QUAVEX_AUDIO_API BOOL BASS_WASAPI_GetInfo(BASS_WASAPI_INFO *info);
