#pragma once

#include <vector>

namespace dj::analysis {

// The mean square of a mono stream per hop of about 10 ms in two bands: below
// about 150 Hz, where kicks and bass lines are, and either the full band or
// 150 Hz to 1.5 kHz, where kicks and snares have their body and hats hardly
// sound. The filtered bands run at a fraction of the rate, on the means of
// groups of frames. Two floats are kept per hop.
class HopEnergies
{
public:
    enum Upper { FullBand, KickAndSnareBand };

    HopEnergies(float sampleRate, Upper upper);

    void process(const float *mono, int frames);
    // Ends a partial last hop.
    void finish();

    int hopFrames() const { return m_hop; }
    const std::vector<float> &low() const { return m_lowEnergies; }
    const std::vector<float> &upper() const { return m_upperEnergies; }

private:
    struct OnePole
    {
        float coefficient;
        float state = 0.0f;

        float operator()(float x) { return state += coefficient * (x - state); }
    };
    // Two one-pole stages: a low-pass, or as each stage's input less its
    // output a high-pass.
    struct TwoPoles
    {
        explicit TwoPoles(float coefficient) : first{coefficient}, second{coefficient} {}

        OnePole first, second;

        float lowPass(float x) { return second(first(x)); }
        float highPass(float x)
        {
            const float once = x - first(x);
            return once - second(once);
        }
    };
    // The mean of each group of frames a band is filtered at.
    struct Group
    {
        explicit Group(int size) : frames(size) {}

        int frames;
        float sum = 0.0f;
        int fill = 0;
        float mean = 0.0f; // of the last whole group

        // True when x completes a group.
        bool add(float x)
        {
            sum += x;
            if (++fill < frames)
                return false;
            mean = sum / float(frames);
            sum = 0.0f;
            fill = 0;
            return true;
        }
    };

    void endHop(double lowSum, double upperSum);

    const Upper m_band;
    const int m_hop;
    Group m_low, m_upper;
    TwoPoles m_lowPass;       // below 150 Hz
    TwoPoles m_upperHighPass; // the kick and snare band: above 150 Hz,
    TwoPoles m_upperLowPass;  // below 1.5 kHz
    double m_lowSum = 0.0, m_upperSum = 0.0;
    int m_hopFill = 0;
    std::vector<float> m_lowEnergies;
    std::vector<float> m_upperEnergies;
};

} // namespace dj::analysis
