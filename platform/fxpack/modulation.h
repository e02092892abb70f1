#pragma once

// Building blocks the modulated units share: the LFO, parameter smoothing, the
// anti-denormal noise, a fractional delay line and the settings every
// modulated unit keeps alike. Nothing here allocates after construction, locks
// or logs.

#include "platform/fxpack/lfo_unit.h"
#include "platform/fxpack/line_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace dj::fxpack {

constexpr double kTwoPi = 6.283185307179586;

// Values whose magnitude falls below this are taken as 0 (about -400 dB).
inline float flushDenormal(float value)
{
    return std::fabs(value) < 1e-20f ? 0.0f : value;
}

inline double flushDenormal(double value)
{
    return std::fabs(value) < 1e-20 ? 0.0 : value;
}

// log2 of a positive, finite, normal float to about 1e-5, without a library call.
inline float fastLog2(float x)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const int exponent = int((bits >> 23) & 0xffu) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float m = 0.0f;
    std::memcpy(&m, &bits, sizeof m);
    // log2(m) = 2 / ln 2 x atanh((m - 1) / (m + 1)) for m in [1, 2).
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float series = t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f))));
    return float(exponent) + 2.8853900817779268f * series;
}

// 2^y to about 2e-6 relative, without a library call; 0 below -126, +inf above 128.
inline float fastExp2(float y)
{
    if (!(y > -126.0f))
        return std::isnan(y) ? y : 0.0f;
    if (y >= 128.0f)
        return INFINITY;
    const float whole = std::floor(y);
    const float f = (y - whole) * 0.69314718f; // 2^frac = e^(frac ln 2)
    const float e =
        1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6 + f * (1.0f / 24 + f * (1.0f / 120 + f * (1.0f / 720 + f / 5040))))));
    const uint32_t scaleBits = uint32_t(int(whole) + 127) << 23;
    float scale = 0.0f;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    return e * scale;
}

// base^exponent for a positive, finite, normal base (the library's pow otherwise).
inline float fastPow(float base, float exponent)
{
    if (base == 1.0f || !(base >= 1.17549435e-38f && base <= 3.4e38f))
        return std::pow(base, exponent);
    return fastExp2(exponent * fastLog2(base));
}

// Passes `value` unchanged up to `knee` in magnitude and saturates smoothly
// towards `ceiling` above it; never amplifies, so a feedback loop with a gain
// below 1 stays below 1 through it. NaN becomes 0.
inline float softLimit(float value, float knee, float ceiling)
{
    const float magnitude = std::fabs(value);
    if (magnitude <= knee)
        return value;
    if (std::isnan(magnitude))
        return 0.0f;
    const float span = ceiling - knee;
    return std::copysign(knee + span * std::tanh((magnitude - knee) / span), value);
}

// A low-frequency oscillator shared by all channels of a unit: one phase, with
// channel c offset by c x phaseStep quarter cycles. Waveforms follow
// CLfoUnitIf::LfoType; "none" holds 0.
class Lfo
{
public:
    void setType(int type) { m_type = type; }
    int type() const { return m_type; }
    void setPhaseStep(int step) { m_phaseStep = step; }
    int phaseStep() const { return m_phaseStep; }
    // Cycles per second at `sampleRate`; a non-positive rate stops the oscillator.
    void setRate(double hertz, double sampleRate) { m_increment = sampleRate > 0.0 ? std::max(hertz, 0.0) / sampleRate : 0.0; }
    void reset() { m_phase = 0.0; }

    // -1..1 for channel `channel` at the current phase.
    double bipolar(int channel) const
    {
        double phase = m_phase + 0.25 * m_phaseStep * channel;
        phase -= std::floor(phase);
        switch (m_type) {
        case 0:
            return std::sin(kTwoPi * phase);
        case 1:
            return 2.0 * phase - 1.0;
        case 2:
            return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
        default:
            return 0.0;
        }
    }
    // 0..1 for channel `channel`: (bipolar + 1) / 2; 0 without an oscillator.
    double unipolar(int channel) const { return m_type == 3 ? 0.0 : 0.5 * (bipolar(channel) + 1.0); }
    // Moves on by `frames` frames.
    void advance(int frames = 1)
    {
        m_phase += m_increment * frames;
        m_phase -= std::floor(m_phase);
    }

private:
    int m_type = 0;
    int m_phaseStep = 0;
    double m_phase = 0.0;
    double m_increment = 0.0;
};

// The settings of a modulated unit that its interface shares with the others
// (LFO waveform and phase step, noise addition, bypass), with their range
// checks; the unit derives from it with its own interface.
template <typename Interface>
class LfoUnitSettings : public Interface
{
public:
    int setLfoType(int type) override
    {
        if (type < CLfoUnitIf::kLfoSine || type > CLfoUnitIf::kLfoNone)
            return kFxInvalidArgument;
        m_lfo.setType(type);
        return kFxNoError;
    }
    int getLfoType() const override { return m_lfo.type(); }

    int setPhase(int step) override
    {
        if (step < 0 || step > 3)
            return kFxInvalidArgument;
        m_lfo.setPhaseStep(step);
        return kFxNoError;
    }
    int getPhase() const override { return m_lfo.phaseStep(); }

    int setNoiseAddition(bool on) override
    {
        m_noiseAddition = on;
        return kFxNoError;
    }
    bool getNoiseAddition() const override { return m_noiseAddition; }

    int setBypass(bool bypassed) override
    {
        m_bypassed = bypassed;
        return kFxNoError;
    }
    bool getBypass() const override { return m_bypassed; }

protected:
    Lfo m_lfo;
    bool m_noiseAddition = true;
    bool m_bypassed = false;
};

// A parameter that glides to its target with a one-pole low pass, so a
// change never steps the signal: about 99 % of the way in `seconds`.
class SmoothedValue
{
public:
    void setTime(double seconds, double sampleRate)
    {
        m_coefficient = seconds > 0.0 && sampleRate > 0.0 ? std::exp(-4.6 / (seconds * sampleRate)) : 0.0;
    }
    void setTarget(double target) { m_target = target; }
    // Jumps to the target (a reset, or the first value).
    void snap() { m_current = m_target; }
    double target() const { return m_target; }
    double current() const { return m_current; }
    double next()
    {
        m_current = m_target + (m_current - m_target) * m_coefficient;
        if (std::fabs(m_current - m_target) < 1e-9)
            m_current = m_target;
        return m_current;
    }

private:
    double m_coefficient = 0.0;
    double m_target = 0.0;
    double m_current = 0.0;
};

// A parameter stepped by its glide once per sub-block and ramped linearly across it.
class Glide
{
public:
    void setTime(double seconds, double subBlockRate) { m_smooth.setTime(seconds, subBlockRate); }
    void setTarget(double target) { m_smooth.setTarget(target); }
    void snap()
    {
        m_smooth.snap();
        m_from = float(m_smooth.current());
        m_delta = 0.0f;
    }
    void step()
    {
        const double from = m_smooth.current();
        m_from = float(from);
        m_delta = float(m_smooth.next() - from);
    }
    // The value at `share` (0..1) of the current sub-block.
    float at(float share) const { return m_from + m_delta * share; }

private:
    SmoothedValue m_smooth;
    float m_from = 0.0f;
    float m_delta = 0.0f;
};

// The tiny noise added while noise addition is on: far below anything
// audible, far above the smallest normal numbers.
class DenormalNoise
{
public:
    float next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return float(int32_t(m_state)) * (1e-18f / 2147483648.0f);
    }

private:
    uint32_t m_state = 22222u;
};

// One channel's delay line: a ring whose capacity (a power of two) is fixed at
// construction; reads take a fractional delay in frames, linearly interpolated.
// Its memory is committed only as it is written, or all at once by commit().
class FractionalDelayLine
{
public:
    // Room for delays up to `maxFrames` frames; throws std::bad_alloc.
    explicit FractionalDelayLine(int maxFrames) : m_memory(capacityFor(maxFrames)), m_mask(int(m_memory.size()) - 1) {}
    // A line that was never written since the last clear is zero already and
    // stays untouched.
    void clear()
    {
        if (m_written)
            std::fill(m_memory.data(), m_memory.data() + m_mask + 1, 0.0f);
        m_written = false;
    }
    void commit() const { m_memory.commit(); }
    // The longest delay a read can take.
    int maxDelay() const { return m_mask - 3; }
    void push(float sample)
    {
        m_write = (m_write + 1) & m_mask;
        m_memory.data()[size_t(m_write)] = sample;
        m_written = true;
    }
    // The sample `delay` frames before the last one pushed (0 = the last one);
    // delay is held within 0..maxDelay().
    float read(double delay) const
    {
        delay = std::clamp(delay, 0.0, double(maxDelay()));
        const int whole = int(delay);
        const float fraction = float(delay - whole);
        const float *buffer = m_memory.data();
        const float a = buffer[size_t((m_write - whole) & m_mask)];
        const float b = buffer[size_t((m_write - whole - 1) & m_mask)];
        return a + (b - a) * fraction;
    }

private:
    static size_t capacityFor(int maxFrames)
    {
        size_t capacity = 4;
        while (capacity < size_t(std::max(maxFrames, 0)) + 4)
            capacity *= 2;
        return capacity;
    }

    LineMemory m_memory;
    int m_mask = 0;
    int m_write = 0;
    bool m_written = false;
};

} // namespace dj::fxpack
