#pragma once

#include "platform/analysis/kit_status.h"

#include <cstdint>
#include <memory>

namespace dj::analysis {

// Programme loudness (EBU R 128 integrated loudness, LUFS) and loudness range
// (LU) over libebur128. The channels are taken as L, R, C, LFE, Ls, Rs: the LFE
// and any channel past the sixth are not counted, mono counts once. Memory is
// fixed at creation: the gated loudness values are kept as histograms, never
// as lists.
class LoudnessMeter
{
public:
    // totalFrames and blockSize are the caller's expectations; the meter works
    // with any block size and length.
    LoudnessMeter(int sampleRate, int channels, int64_t totalFrames, int blockSize);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter &) = delete;
    LoudnessMeter &operator=(const LoudnessMeter &) = delete;

    int status() const;
    void process(const float *const *channels, int frames);
    // LUFS; kNoLoudness when nothing above the absolute gate was heard.
    float programmeLoudness() const;
    // LU (EBU Tech 3342); minimum and maximum are the short-term loudness
    // (LUFS) at the range's two ends. Without 3 s of sound the range is 0 and
    // both ends are kNoLoudness.
    float loudnessRange(float &minimum, float &maximum) const;

    static constexpr float kNoLoudness = -9999.0f;

private:
    struct State;
    int m_status = KIT_OK;
    std::unique_ptr<State> m; // absent when the format was refused
};

} // namespace dj::analysis
