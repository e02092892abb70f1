#pragma once

#include <array>
#include <vector>

struct fftwf_plan_s;

namespace dj::analysis {

// The pitched content of a mono signal, frame by frame: the spectral peaks
// between A1 and C7 of each Hann-windowed frame, gathered into a chromagram of
// one-cent resolution (relative to A = 440 Hz) and the magnitude-weighted
// deviation of the peaks from C3 up from the equal-tempered grid. Fixed memory.
class ChromaFrames
{
public:
    ChromaFrames(double sampleRate, int frameSize);
    ~ChromaFrames();
    ChromaFrames(const ChromaFrames &) = delete;
    ChromaFrames &operator=(const ChromaFrames &) = delete;

    bool valid() const { return m_plan != nullptr; }
    int frameSize() const { return m_size; }
    // Analyses frameSize samples.
    void addFrame(const float *samples);

    // Offset of the peaks from the grid, cents in -50..50, and how consistent
    // it is: 1 when every peak shares it, near 0 for noise.
    double tuningCents() const;
    double tuningCoherence() const;
    // The chromagram folded onto the 12 pitch classes from C, their borders
    // moved by the tuning; all zero when no peak was heard.
    std::array<double, 12> pitchClasses() const;

private:
    void addPeak(double bin, float magnitude);

    double m_rate;
    int m_size;
    int m_firstBin;
    int m_lastBin;
    std::vector<float> m_window;
    float *m_input = nullptr;
    float *m_spectrum = nullptr; // interleaved complex bins 0..size/2
    fftwf_plan_s *m_plan = nullptr;
    std::vector<float> m_magnitudes;
    std::vector<double> m_cents; // 1200 bins, 0 = C
    double m_tuningCos = 0.0;
    double m_tuningSin = 0.0;
    double m_weight = 0.0;
};

} // namespace dj::analysis
