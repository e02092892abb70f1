#pragma once

// Measures what a deck's tempo and key do to rendered audio.

#include <cstddef>
#include <vector>

namespace dj::test {

// Frequency of the left channel of interleaved stereo from frame `from` on,
// by its rising zero crossings (interpolated).
inline double frequencyOf(const std::vector<float> &out, size_t from, int sampleRate)
{
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = from + 1; 2 * i < out.size(); ++i) {
        const float a = out[2 * i - 2], b = out[2 * i];
        if (a < 0 && b >= 0) {
            const double at = double(i - 1) + a / (a - b);
            if (first < 0)
                first = at;
            last = at;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles * sampleRate / (last - first) : 0.0;
}

} // namespace dj::test
