#pragma once

// A cascade of second-order filter sections over interleaved float audio,
// designed on the control path and run on the real-time path.
//
// Each section is a trapezoidal state-variable filter (zero-delay feedback),
// which has exactly the frequency response of the cookbook (RBJ) biquad of the
// same type, centre and Q, but whose state keeps its meaning when the
// coefficients change. New designs reach the audio thread through a triple
// buffer (wait-free on both sides); there every coefficient glides to its new
// value through a critically damped two-pole smoother (the frequency on a log
// scale), so that even a jump of the centre frequency neither clicks nor
// leaves a kink in the sound.

#include "platform/triple_buffer.h"

#include <vector>

namespace dj::audiolayer {

// Output = m0 * input + m1 * band + m2 * low, with g = tan(pi * f / rate) and
// damping k = 1 / Q.
struct SvfCoefficients
{
    double g = 0.0;
    double k = 1.0;
    double m0 = 1.0;
    double m1 = 0.0;
    double m2 = 0.0;

    static SvfCoefficients lowPass(double frequency, double sampleRate, double q);
    static SvfCoefficients highPass(double frequency, double sampleRate, double q);
    static SvfCoefficients peaking(double frequency, double sampleRate, double q, double gainDb);

    // False for non-finite values or a non-positive g or k.
    bool isUsable() const;
};

// One section as the control path designs it.
struct FilterDesign
{
    bool active = false; // inactive sections pass audio unchanged
    SvfCoefficients coefficients;
    // Bit c selects channel c + 1; -1 selects every channel.
    int channelMask = -1;
};

class FilterBank
{
public:
    FilterBank(int sections, int channels, double sampleRate);

    // Control path; callers serialise their calls. Replaces one section's
    // design and publishes the whole set to the audio thread.
    void publish(int section, const FilterDesign &design);

    // Real-time path (one thread at a time): filters the block in place.
    // Channels beyond the bank's channel count are left untouched.
    void process(float *buffer, int frames, int chans);

private:
    // The smoothed quantities: log g, k, m0, m1, m2.
    static constexpr int kControls = 5;
    using Controls = double[kControls];

    struct Running
    {
        bool active = false;
        bool settling = false;
        int channelMask = -1;
        Controls target{};
        Controls fast{};   // first smoother stage
        Controls smooth{}; // second stage: the values in use
        double m0 = 1.0, m1 = 0.0, m2 = 0.0;
        double a1 = 1.0, a2 = 0.0, a3 = 0.0;
    };

    void takeNewDesigns();
    void retarget(Running &run, const FilterDesign &design, int section);
    void processSection(int section, float *buffer, int frames, int chans);
    void glide(Running &run) const;
    static void finishGlide(Running &run);
    static void updateDerived(Running &run);
    static bool selects(int mask, int channel);
    double *state(int section, int channel) { return &m_state[(section * m_channels + channel) * 2]; }

    const int m_sections;
    const int m_channels;
    const double m_glideFactor; // per-sample step of each smoother stage

    // Control side.
    std::vector<FilterDesign> m_designs;

    // Every section's design, from the control side to the audio side.
    platform::TripleBuffer<std::vector<FilterDesign>> m_published;

    // Audio side.
    std::vector<Running> m_running;
    std::vector<double> m_state; // two integrator states per section and channel
    std::vector<char> m_prime;   // per section and channel: start the state from the input
    std::vector<int> m_selected; // scratch: the channels a section filters
};

} // namespace dj::audiolayer
