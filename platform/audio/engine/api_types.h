#pragma once

// The audio layer's vocabulary: the integer and handle types, error codes,
// flags, records and procedure types the engine works in. The family headers
// (bass.h, bassmix.h ...) publish them with their calls and only translate
// those calls into the engine.

#include <cstdint>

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
// This layer's own: the bytes the procedure counts are silence (a stopped
// player) and it may have left them unwritten; the stream fills them only
// when whoever pulls it needs the zeros.
#define BASS_STREAMPROC_SILENCE 0x40000000u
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

// Mixer and mixer-source flags (bassmix.h).
#define BASS_MIXER_NONSTOP 0x20000
#define BASS_MIXER_CHAN_MATRIX 0x10000
#define BASS_MIXER_CHAN_PAUSE 0x20000
#define BASS_MIXER_CHAN_DOWNMIX 0x400000
#define BASS_MIXER_CHAN_NORAMPIN 0x800000
