#include "platform/analysis/chroma_frames.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace dj::analysis {

namespace {

// Analysis threads plan transforms at the same time, ours and aubio's on the
// same library: the library's own planner lock, installed before any thread runs.
const bool kPlannerLocked = [] {
    fftwf_make_planner_thread_safe();
    return true;
}();

constexpr double kLowestPitch = 33.0 - 0.5;  // A1, 55 Hz
constexpr double kHighestPitch = 96.0 + 0.5; // C7, 2093 Hz
// The tuning is read from peaks from C3 (131 Hz) up. Below, a bin spans
// 20 cents and more, and a bass line's repeated notes add sidebands between
// the semitones: their peaks would make chords over a bass read as noise.
constexpr double kLowestTuningPitch = 48.0;
constexpr float kPeakFloor = 1e-4f;          // -80 dB of full scale
constexpr float kPeakRange = 0.01f;          // -40 dB below the frame's strongest peak

double pitchFrequency(double midiPitch) { return 440.0 * std::exp2((midiPitch - 69.0) / 12.0); }

} // namespace

ChromaFrames::ChromaFrames(double sampleRate, int frameSize)
    : m_rate(sampleRate), m_size(frameSize), m_window(frameSize), m_magnitudes(frameSize / 2 + 1),
      m_cents(1200, 0.0)
{
    (void)kPlannerLocked;
    m_firstBin = std::max(2, int(pitchFrequency(kLowestPitch) * frameSize / sampleRate));
    m_lastBin = std::min(frameSize / 2 - 2, int(std::ceil(pitchFrequency(kHighestPitch) * frameSize / sampleRate)));
    for (int n = 0; n < frameSize; ++n)
        m_window[n] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * n / frameSize));
    m_input = fftwf_alloc_real(size_t(frameSize));
    m_spectrum = reinterpret_cast<float *>(fftwf_alloc_complex(size_t(frameSize / 2 + 1)));
    if (m_input && m_spectrum)
        m_plan = fftwf_plan_dft_r2c_1d(frameSize, m_input, reinterpret_cast<fftwf_complex *>(m_spectrum),
                                       FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
}

ChromaFrames::~ChromaFrames()
{
    if (m_plan)
        fftwf_destroy_plan(m_plan);
    fftwf_free(m_input);
    fftwf_free(m_spectrum);
}

void ChromaFrames::addFrame(const float *samples)
{
    for (int n = 0; n < m_size; ++n)
        m_input[n] = samples[n] * m_window[n];
    fftwf_execute(m_plan);
    // The Hann window's sum is size / 2: a sine of amplitude a peaks at a * size / 4.
    const float scale = 4.0f / float(m_size);
    float strongest = 0.0f;
    for (int k = m_firstBin - 1; k <= m_lastBin + 1; ++k) {
        const float re = m_spectrum[2 * k], im = m_spectrum[2 * k + 1];
        m_magnitudes[k] = scale * std::sqrt(re * re + im * im);
        strongest = std::max(strongest, m_magnitudes[k]);
    }
    if (!std::isfinite(strongest) || strongest < kPeakFloor)
        return;
    const float threshold = std::max(kPeakFloor, strongest * kPeakRange);
    for (int k = m_firstBin; k <= m_lastBin; ++k) {
        const float m = m_magnitudes[k];
        if (m < threshold || m <= m_magnitudes[k - 1] || m < m_magnitudes[k + 1])
            continue;
        // A parabola through the log magnitudes finds the partial between the bins.
        const double left = std::log(std::max(m_magnitudes[k - 1], 1e-30f));
        const double centre = std::log(m);
        const double right = std::log(std::max(m_magnitudes[k + 1], 1e-30f));
        const double curve = left - 2.0 * centre + right;
        const double offset = curve < 0.0 ? std::clamp(0.5 * (left - right) / curve, -0.5, 0.5) : 0.0;
        addPeak(k + offset, float(std::exp(centre - 0.25 * (left - right) * offset)));
    }
}

void ChromaFrames::addPeak(double bin, float magnitude)
{
    const double pitch = 69.0 + 12.0 * std::log2(bin * m_rate / m_size / 440.0);
    if (pitch < kLowestPitch || pitch > kHighestPitch)
        return;
    if (pitch >= kLowestTuningPitch) {
        const double deviation = 2.0 * M_PI * (pitch - std::round(pitch));
        m_tuningCos += magnitude * std::cos(deviation);
        m_tuningSin += magnitude * std::sin(deviation);
        m_weight += magnitude;
    }
    const int cent = int(std::lround(pitch * 100.0)) % 1200;
    m_cents[cent] += magnitude;
}

double ChromaFrames::tuningCents() const { return 50.0 / M_PI * std::atan2(m_tuningSin, m_tuningCos); }

double ChromaFrames::tuningCoherence() const
{
    return m_weight > 0.0 ? std::hypot(m_tuningCos, m_tuningSin) / m_weight : 0.0;
}

std::array<double, 12> ChromaFrames::pitchClasses() const
{
    std::array<double, 12> classes{};
    const double tuning = tuningCents();
    for (int cent = 0; cent < 1200; ++cent) {
        const int pitchClass = int(std::lround((cent - tuning) / 100.0));
        classes[(pitchClass % 12 + 12) % 12] += m_cents[cent];
    }
    return classes;
}

} // namespace dj::analysis
