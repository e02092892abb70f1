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

#include <cstdint>

#ifndef QUAVEX_AUDIO_API
#define QUAVEX_AUDIO_API extern "C"
#endif

typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef DWORD HSTREAM; // a stream, mixer or split
typedef DWORD HCHANNEL;
typedef DWORD HDSP;
typedef DWORD HFX;
typedef DWORD HSYNC;
typedef DWORD HPLUGIN;

// Error codes (BASS_ErrorGetCode).
enum : int {
    BASS_OK = 0,
    BASS_ERROR_MEM = 1,
    BASS_ERROR_FILEOPEN = 2,
    BASS_ERROR_DRIVER = 3,
    BASS_ERROR_BUFLOST = 4,
    BASS_ERROR_HANDLE = 5,
    BASS_ERROR_FORMAT = 6,
    BASS_ERROR_POSITION = 7,
    BASS_ERROR_INIT = 8,
    BASS_ERROR_START = 9,
    BASS_ERROR_ALREADY = 14,
    BASS_ERROR_NOCHAN = 18,
    BASS_ERROR_ILLTYPE = 19,
    BASS_ERROR_ILLPARAM = 20,
    BASS_ERROR_DEVICE = 23,
    BASS_ERROR_NOTAVAIL = 37,
    BASS_ERROR_DECODE = 38,
    BASS_ERROR_FILEFORM = 41,
    BASS_ERROR_CODEC = 44,
    BASS_ERROR_ENDED = 45,
    BASS_ERROR_UNKNOWN = -1,
};

// Sample and stream flags.
#define BASS_SAMPLE_8BITS 1
#define BASS_SAMPLE_MONO 2
#define BASS_SAMPLE_SOFTWARE 0x10
#define BASS_SAMPLE_FLOAT 0x100
#define BASS_STREAM_PRESCAN 0x20000
#define BASS_STREAM_DECODE 0x200000
#define BASS_UNICODE 0x80000000u

#define BASS_DEVICE_LATENCY 0x100

#ifndef MAKELONG
#define MAKELONG(low, high) (DWORD(uint16_t(low)) | (DWORD(uint16_t(high)) << 16))
#endif

// Stream procedures.
typedef DWORD(STREAMPROC)(HSTREAM handle, void *buffer, DWORD length, void *user);
#define BASS_STREAMPROC_END 0x80000000u
#define STREAMPROC_PUSH (reinterpret_cast<STREAMPROC *>(-1))

// File procedures of a user file stream; called on the thread that decodes.
typedef void(FILECLOSEPROC)(void *user);
typedef QWORD(FILELENPROC)(void *user);
typedef DWORD(FILEREADPROC)(void *buffer, DWORD length, void *user);
typedef BOOL(FILESEEKPROC)(QWORD offset, void *user);
struct BASS_FILEPROCS
{
    FILECLOSEPROC *close;
    FILELENPROC *length;
    FILEREADPROC *read;
    FILESEEKPROC *seek;
};
#define STREAMFILE_NOBUFFER 0

struct BASS_CHANNELINFO
{
    DWORD freq;
    DWORD chans;
    DWORD flags;   // BASS_SAMPLE_FLOAT / BASS_SAMPLE_8BITS decide the sample size
    DWORD ctype;   // BASS_CTYPE_*
    DWORD origres; // bits per sample of the source, 0 when not known
    const char *filename;
};

// Channel types (BASS_CHANNELINFO::ctype).
#define BASS_CTYPE_STREAM 0x10000
#define BASS_CTYPE_STREAM_WAV 0x10001
#define BASS_CTYPE_STREAM_FILE 0x10002
#define BASS_CTYPE_STREAM_MIXER 0x10800
#define BASS_CTYPE_STREAM_SPLIT 0x10801

// Positions, data and attributes.
#define BASS_POS_BYTE 0
#define BASS_DATA_FLOAT 0x40000000u
#define BASS_ATTRIB_FREQ 1
#define BASS_ATTRIB_VOL 2
#define BASS_ATTRIB_CPU 7

#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

// DSPs run in place on interleaved float data, on the thread that pulls.
typedef void(DSPPROC)(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);

#define BASS_SYNC_STALL 6
typedef void(SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void *user);

// Devices. Device 0 is the no-sound device: channels are created on it and
// pulled by their readers, and a channel played on it is pulled by a clock
// in real time (its data goes nowhere). Devices 1.. are the sound card
// outputs of the default PortAudio host API; with ALSA, its plugs and the
// hardware that ALSA's card files list at each enumeration. A device keeps
// its number for the run, also while it is unplugged (then it is listed
// without BASS_DEVICE_ENABLED). A stream created on one and played is pulled
// by that device's callback, resampled when its rate is not the device's.
// There is no system mixer: BASS_GetVolume/SetVolume and the record input
// calls fail with BASS_ERROR_NOTAVAIL.
struct BASS_DEVICEINFO
{
    const char *name;   // UTF-8
    // The host API's name; after its terminating zero an identifier that
    // stays the same across restarts and re-plugs. ALSA hardware:
    // "<card id>,<device>", for USB cards followed by ",vid_<vendor>&pid_<product>"
    // (four hex digits each); ALSA plugs: their name.
    const char *driver;
    DWORD flags;
};
#define BASS_DEVICE_ENABLED 1
#define BASS_DEVICE_DEFAULT 2
#define BASS_DEVICE_INIT 4

struct BASS_INFO
{
    DWORD flags;
    DWORD hwsize;
    DWORD hwfree;
    DWORD freesam;
    DWORD free3d;
    DWORD minrate;
    DWORD maxrate;
    BOOL eax;
    DWORD minbuf;  // ms
    DWORD dsver;
    DWORD latency; // ms
    DWORD initflags;
    DWORD speakers;
    DWORD freq;
};

struct BASS_RECORDINFO
{
    DWORD flags;
    DWORD formats; // top 8 bits: channels
    DWORD inputs;
    BOOL singlein;
    DWORD freq;
};

#define BASS_CONFIG_BUFFER 0
#define BASS_CONFIG_UPDATEPERIOD 1
#define BASS_CONFIG_UNICODE 42 // always 1: device names are UTF-8

#define BASS_INPUT_TYPE_MIC 0x03000000
#define BASS_RECORD_PAUSE 0x8000

// Runs on the recording's own thread with a block of the recording period;
// FALSE ends the recording.
typedef BOOL(RECORDPROC)(HSTREAM handle, const void *buffer, DWORD length, void *user);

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
