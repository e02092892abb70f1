#pragma once

#include "platform/analysis/kit_status.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dj::analysis {

// Mixes `frames` frames of planar channels into mono (their mean).
void mixToMono(const float *const *channels, int channelCount, int frames, float *mono);

// The mono mix of the planar blocks a kit is fed, each block checked first;
// samples that are not finite count as silence.
class MonoInput
{
public:
    explicit MonoInput(int channels) : m_channels(channels) {}

    // KIT_OK with the block's mix in mono() until the next call;
    // KIT_INVALID_ARGUMENT for a missing channel or a negative length,
    // KIT_NOT_READY once the input is closed.
    int mix(const float *const *channels, int frames);
    const float *mono() const { return m_mono.data(); }
    int64_t frames() const { return m_frames; } // mixed so far
    void close()
    {
        m_closed = true;
        m_mono = {};
    }
    bool closed() const { return m_closed; }

private:
    const int m_channels;
    std::vector<float> m_mono;
    int64_t m_frames = 0;
    bool m_closed = false;
};

// One onset: where a sound starts and how strongly.
struct Onset
{
    double frame = 0.0;    // attack position, frames from the start of the input
    float strength = 0.0f; // RMS of the energy the onset adds
    float accent = 0.0f;   // the same below about 1.5 kHz, where kicks and snares outweigh hats
};

// Finds onsets in a mono stream with a resolution of a sample: a rise of the
// energy of the next few milliseconds over the previous ones, picked per hop
// of about 1.5 ms, then placed on the sample where that rise is largest. Only
// a short ring of recent samples is kept.
class OnsetDetector
{
public:
    explicit OnsetDetector(float sampleRate);

    void process(const float *mono, int frames);
    // Places an onset still waiting for its neighbours.
    void finish();
    // In time order.
    const std::vector<Onset> &onsets() const { return m_onsets; }

private:
    struct Candidate
    {
        int64_t frame = -1; // start of the louder window
        double ratio = 0.0;
    };

    void endHop();
    void place(const Candidate &candidate);
    float sample(int64_t frame) const { return m_ring[size_t(frame) & m_ringMask]; }

    const int m_hop;         // frames per hop
    const int m_window;      // frames compared before and after an onset
    const int64_t m_gap;     // frames within which rises count as one onset
    const double m_floor;    // mean square below which a rise is not an onset
    const float m_lowPass; // one-pole coefficient of the accent's band
    std::vector<float> m_ring;
    size_t m_ringMask = 0;
    int64_t m_frames = 0; // frames fed so far
    double m_hopEnergy = 0.0;
    int m_hopFill = 0;
    int64_t m_hops = 0;
    double m_hopEnergies[8] = {};
    Candidate m_pending;
    std::vector<Onset> m_onsets;
};

} // namespace dj::analysis
