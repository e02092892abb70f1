// Plays a 440 Hz sine on the default sound output for two seconds: a check
// for a machine with a sound card.

#include "platform/audio/bass.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

// BASS pulls the sound: main opens the default output, creates a float stream at the device's own
// rate and gives it a Sine, and BASS calls sineProc whenever it needs samples. The running frame
// count in Sine carries the phase from one call to the next, so the tone has no jumps. Sine lives
// on main's stack, so BASS_Free must end the stream before main returns.
struct Sine
{
    double rate = 44100.0;
    int chans = 2;
    long long frame = 0;
};

DWORD sineProc(HSTREAM, void *buffer, DWORD length, void *user)
{
    auto *sine = static_cast<Sine *>(user);
    auto *out = static_cast<float *>(buffer);
    // length is in bytes: 4096 bytes of stereo float are 512 frames.
    const DWORD frames = length / (sizeof(float) * DWORD(sine->chans));
    for (DWORD i = 0; i < frames; ++i, ++sine->frame) {
        const float value = 0.25f * float(std::sin(2.0 * M_PI * 440.0 * double(sine->frame) / sine->rate));
        for (int c = 0; c < sine->chans; ++c)
            out[i * DWORD(sine->chans) + DWORD(c)] = value;
    }
    return frames * sizeof(float) * DWORD(sine->chans);
}

} // namespace

int main()
{
    BASS_DEVICEINFO device{};
    // Starts at 1 because device 0 is the "no sound" device.
    for (DWORD i = 1; BASS_GetDeviceInfo(i, &device); ++i)
        std::printf("%u: %s%s\n", i, device.name, (device.flags & BASS_DEVICE_DEFAULT) ? " (default)" : "");
    if (!BASS_Init(-1, 0, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "Cannot open the default output (error %d)\n", BASS_ErrorGetCode());
        return 1;
    }
    BASS_INFO info{};
    BASS_GetInfo(&info);
    std::printf("Playing 440 Hz on device %u: %u Hz, %u speakers, latency %u ms\n", BASS_GetDevice(), info.freq,
                info.speakers, info.latency);
    Sine sine;
    sine.rate = info.freq;
    const HSTREAM stream = BASS_StreamCreate(info.freq, 2, BASS_SAMPLE_FLOAT, &sineProc, &sine);
    if (!stream || !BASS_ChannelPlay(stream, FALSE)) {
        std::fprintf(stderr, "Cannot play (error %d)\n", BASS_ErrorGetCode());
        BASS_Free();
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    BASS_Free();
    return 0;
}
