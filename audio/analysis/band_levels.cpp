/*
 * Measures three band levels by transforming real samples as complex points with zero imaginary
 * parts. The constructor prepares the transform tables, band limits and bin positions once, so
 * measure() only looks them up. Each measure() overwrites m_spectrum, so two threads must not
 * share an object.
 */
#include "audio/analysis/band_levels.h"

#include "audio/analysis/fft1024.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

BandLevels::BandLevels(int sampleRate)
{
    fftInitTables();
    const auto bandOf = [&](int k) {
        const int64_t frequency = int64_t(k - 1) * sampleRate / kFrames;
        return frequency < 100 ? 0 : frequency < 1200 ? 1 : 2;
    };
    m_bandStart[0] = 1;
    m_bandStart[3] = kFrames / 2;
    // At 44100 Hz bin 4 is the first mid bin (lower neighbour at 129 Hz) and bin 29 the first high
    // one (1205 Hz).
    for (int band = 1; band < 3; ++band) {
        m_bandStart[band] = m_bandStart[band - 1];
        while (m_bandStart[band] < kFrames / 2 && bandOf(m_bandStart[band]) < band)
            ++m_bandStart[band];
    }
    for (int k = 0; k < kFrames / 2; ++k)
        m_pointOfBin[size_t(k)] = uint16_t(fftReversedIndex(k, kFrames));
}

void BandLevels::measure(const float *mono, float levels[3])
{
    for (int i = 0; i < kFrames; ++i) {
        m_spectrum[size_t(2 * i)] = mono[i];
        m_spectrum[size_t(2 * i + 1)] = 0.0f;
    }
    fftForward(kFrames, m_spectrum.data());
    // The largest squared magnitude per band, each bin read where the
    // transform leaves it; the root is taken of the three.
    for (int band = 0; band < 3; ++band) {
        float maximum = 0.0f;
        for (int k = m_bandStart[band]; k < m_bandStart[band + 1]; ++k) {
            const size_t at = m_pointOfBin[size_t(k)];
            const float re = m_spectrum[2 * at];
            const float im = m_spectrum[2 * at + 1];
            maximum = std::max(maximum, re * re + im * im);
        }
        // A full-scale sine centred on a bin has |X| = 512, which gives level 1.
        levels[band] = 2.0f * std::sqrt(maximum) / float(kFrames);
    }
}

} // namespace dj::audio
