#pragma once

#include <array>
#include <cstdint>

namespace dj::audio {

// The low, mid and high band levels of 1024 mono frames, as the waveforms
// colour them: each band's largest bin magnitude 2 |X| / 1024 over bins
// 1..511 (no window function), a bin being classed by the frequency of its
// lower neighbour: below 100 Hz low, below 1200 Hz mid, else high.
class BandLevels
{
public:
    static constexpr int kFrames = 1024;

    explicit BandLevels(int sampleRate);

    // levels receives low, mid and high. Allocates nothing.
    void measure(const float *mono, float levels[3]);

private:
    // Where the transform leaves each bin, and the first bin of each band
    // (low, mid, high; the bins of a band follow each other), then the end.
    std::array<uint16_t, kFrames / 2> m_pointOfBin{};
    int m_bandStart[4] = {};
    std::array<float, 2 * kFrames> m_spectrum{}; // (re, im) pairs
};

// A frame value (the mean of its channels, nominally -1..1) as a 16-bit
// amplitude code: -1 gives 0, silence 32767, +1 65535, beyond full scale
// clamped; a value that is not a number counts as silence.
inline int amplitudeCode(float value)
{
    const float shifted = value == value ? value + 1.0f : 1.0f;
    return int(double(shifted < 0.0f ? 0.0f : shifted > 2.0f ? 2.0f : shifted) * 65535.0 * 0.5);
}

} // namespace dj::audio
