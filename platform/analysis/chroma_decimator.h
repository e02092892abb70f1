#pragma once

#include <vector>

namespace dj::analysis {

// Low-pass filtering and decimation by a whole factor in one step: a windowed
// sinc filter evaluated only at the samples that are kept.
class ChromaDecimator
{
public:
    explicit ChromaDecimator(int factor);

    int factor() const { return m_factor; }
    // Writes one output for every factor inputs to out; returns how many.
    int process(const float *in, int count, float *out);

private:
    int m_factor;
    int m_phase = 0;
    int m_write = 0;
    std::vector<float> m_taps;
    std::vector<float> m_history; // the last taps inputs, twice over, so a window reads straight
};

} // namespace dj::analysis
