#pragma once

// QUAVEX audio layer: the ASIO-like device family, mapped to a JACK server
// (PortAudio's JACK devices while a server runs, none otherwise). Errors are kept per
// thread (BASS_ASIO_ErrorGetCode); the current device is per thread.
//
// Channel procedures run on the device's one thread with float samples at the
// server's rate: in each period the input procedures run first, then the
// output procedures. BASS_ASIO_Start fails with BASS_ERROR_NOCHAN when no
// channel is enabled. The server has no mixer: channel volumes are a gain the
// layer applies to each block. Channels are enabled, joined and formatted
// while the device is stopped.

#include "platform/audio/bass.h"

// Init flags.
#define BASS_ASIO_THREAD 1

// Sample formats (only float is carried).
#define BASS_ASIO_FORMAT_FLOAT 19

// BASS_ASIO_ChannelReset flags.
#define BASS_ASIO_RESET_ENABLE 1
#define BASS_ASIO_RESET_JOIN 2
#define BASS_ASIO_RESET_VOLUME 16

// Notifications.
#define BASS_ASIO_NOTIFY_RATE 1
#define BASS_ASIO_NOTIFY_RESET 2

struct BASS_ASIO_DEVICEINFO
{
    const char *name;
    const char *driver; // stays the same across restarts
};

struct BASS_ASIO_INFO
{
    char name[32];
    DWORD version;
    DWORD inputs;
    DWORD outputs;
    DWORD bufmin;
    DWORD bufmax;
    DWORD bufpref;
    int bufgran;
    DWORD initflags;
};

// Output: fill `length` bytes of `buffer` (the channel and the channels joined
// to it, interleaved) and return the bytes written; input: `buffer` holds the
// captured block. The return value of an input procedure is ignored.
typedef DWORD ASIOPROC(BOOL input, DWORD channel, void *buffer, DWORD length, void *user);
typedef void ASIONOTIFYPROC(DWORD notify, void *user);

QUAVEX_AUDIO_API BOOL BASS_ASIO_GetDeviceInfo(DWORD device, BASS_ASIO_DEVICEINFO *info);
QUAVEX_AUDIO_API BOOL BASS_ASIO_Init(int device, DWORD flags);
QUAVEX_AUDIO_API BOOL BASS_ASIO_Free(void);
QUAVEX_AUDIO_API BOOL BASS_ASIO_SetDevice(DWORD device);
QUAVEX_AUDIO_API DWORD BASS_ASIO_GetDevice(void);
QUAVEX_AUDIO_API int BASS_ASIO_ErrorGetCode(void);
QUAVEX_AUDIO_API BOOL BASS_ASIO_GetInfo(BASS_ASIO_INFO *info);
QUAVEX_AUDIO_API BOOL BASS_ASIO_Start(DWORD buflen, DWORD threads);
QUAVEX_AUDIO_API BOOL BASS_ASIO_Stop(void);
QUAVEX_AUDIO_API BOOL BASS_ASIO_IsStarted(void);
QUAVEX_AUDIO_API BOOL BASS_ASIO_SetRate(double rate);
QUAVEX_AUDIO_API double BASS_ASIO_GetRate(void);
QUAVEX_AUDIO_API BOOL BASS_ASIO_CheckRate(double rate);
QUAVEX_AUDIO_API BOOL BASS_ASIO_SetNotify(ASIONOTIFYPROC *proc, void *user);
QUAVEX_AUDIO_API DWORD BASS_ASIO_GetLatency(BOOL input);
QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelEnable(BOOL input, DWORD channel, ASIOPROC *proc, void *user);
QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelJoin(BOOL input, DWORD channel, int channel2);
QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelSetFormat(BOOL input, DWORD channel, DWORD format);
QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelSetRate(BOOL input, DWORD channel, double rate);
QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelReset(BOOL input, int channel, DWORD flags);
// Channel -1 is the master volume.
QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelSetVolume(BOOL input, int channel, float volume);
QUAVEX_AUDIO_API float BASS_ASIO_ChannelGetVolume(BOOL input, int channel);
