#include "platform/fxpack/chorus_flanger.h"

#include "platform/fxpack/modulation.h"
#include "platform/fxpack/unit_support.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace {

using dj::fxpack::Range;

constexpr int kParamCount = CChorusFlangerIf::kNumChFlParams;

constexpr Range kRanges[kParamCount] = {
    {0.0f, 0.1f},        // depth
    {0.0f, 20.0f},       // rate
    {0.0f, 0.15f},       // delay
    {-0.9999f, 0.9999f}, // feedback
    {0.0f, 1.0f},        // feed-forward
    {0.0f, 1.0f},        // blend
    {0.0f, 0.9999f},     // low pass in the feedback
    {0.0f, 1.0f},        // cross feedback
    {0.0f, 1.0f},        // wetness
};

constexpr float kInvSqrt2 = 0.70710677f;

constexpr float kPresets[CChorusFlangerIf::kNumPresets][kParamCount] = {
    {0.002f, 1.5f, 0.002f, 0.0f, kInvSqrt2, 1.0f, 0.0f, 0.0f, 1.0f},         // default chorus
    {0.002f, 1.5f, 0.002f, -kInvSqrt2, 1.0f, kInvSqrt2, 0.5f, 0.0f, 1.0f},   // white chorus (feedback)
    {0.002f, 0.2f, 0.0f, 0.0f, kInvSqrt2, kInvSqrt2, 0.0f, 0.0f, 1.0f},      // flanger
    {0.005f, 0.1f, 0.0f, kInvSqrt2, kInvSqrt2, kInvSqrt2, 0.3f, 0.0f, 1.0f}, // flanger (feedback)
    {0.003f, 3.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},                // vibrato
};

// Parameter moves glide over this time.
constexpr double kSmoothingSeconds = 0.005;
// The LFO is evaluated every this many frames and interpolated in between.
constexpr int kLfoStride = 16;
// Inputs beyond this magnitude (and NaN or infinite ones) are taken as out of range.
constexpr float kInputLimit = 1.0e6f;
// The feedback signal stays linear up to this magnitude and never exceeds twice it.
constexpr float kFeedbackKnee = 1.0f;

// NaN and infinite inputs become silence, huge ones are held at the limit.
inline float checkedInput(float value)
{
    if (std::fabs(value) <= kInputLimit)
        return value;
    return std::isfinite(value) ? std::copysign(kInputLimit, value) : 0.0f;
}

struct Channel
{
    explicit Channel(int maxFrames) : line(maxFrames) {}

    dj::fxpack::FractionalDelayLine line;
    float lowPass = 0.0f;  // the low-passed tap
    float feedback = 0.0f; // what the loop feeds back on the next frame
    double lfo = 0.0;      // the LFO's 0..1 value, stepping towards the next stride's
    double lfoStep = 0.0;
};

class ChorusFlanger final : public dj::fxpack::LfoUnitSettings<CChorusFlangerIf>
{
public:
    ChorusFlanger(float sampleRate, int channels) : m_rate(sampleRate)
    {
        const double longest = double(kRanges[kChFlParamDelayInS].high) + double(kRanges[kChFlParamLfoDepthInS].high);
        const int maxFrames = int(std::ceil(longest * double(sampleRate))) + 2;
        m_channels.reserve(size_t(channels));
        for (int c = 0; c < channels; ++c)
            m_channels.emplace_back(maxFrames);
        for (dj::fxpack::SmoothedValue &value : m_smoothed)
            value.setTime(kSmoothingSeconds, double(sampleRate));
        applyPreset(0);
        setPhase(1);
        snapSmoothing();
        startLfo();
    }

    int process(float **in, float **out, int frames) override
    {
        const int channels = int(m_channels.size());
        if (!dj::fxpack::blockPresent(in, out, channels, frames))
            return kFxInvalidArgument;
        if (m_bypassed) {
            dj::fxpack::copyPlanes(in, out, channels, frames);
            return kFxNoError;
        }
        for (int start = 0; start < frames; start += kLfoStride)
            processStride(in, out, start, std::min(kLfoStride, frames - start));
        for (Channel &channel : m_channels) {
            channel.lowPass = dj::fxpack::flushDenormal(channel.lowPass);
            channel.feedback = dj::fxpack::flushDenormal(channel.feedback);
        }
        return kFxNoError;
    }

    int setParam(int index, float value) override
    {
        if (index < 0 || index >= kParamCount || !kRanges[index].accepts(value))
            return kFxInvalidArgument;
        m_params[index] = value;
        if (index == kChFlParamLfoFreqInHz)
            m_lfo.setRate(double(value), double(m_rate));
        else
            m_smoothed[index].setTarget(double(value));
        return kFxNoError;
    }
    float getParam(int index) const override { return index >= 0 && index < kParamCount ? m_params[index] : 0.0f; }

    int setPreset(int preset) override
    {
        if (preset < 0 || preset >= kNumPresets)
            return kFxInvalidArgument;
        applyPreset(preset);
        m_lfo.setType(kLfoSine);
        m_lfo.setPhaseStep(1);
        return kFxNoError;
    }

    void commitMemory() override
    {
        for (const Channel &channel : m_channels)
            channel.line.commit();
    }

    int reset() override
    {
        for (Channel &channel : m_channels) {
            channel.line.clear();
            channel.lowPass = 0.0f;
            channel.feedback = 0.0f;
        }
        m_lfo.reset();
        snapSmoothing();
        startLfo();
        return kFxNoError;
    }

private:
    void applyPreset(int preset)
    {
        for (int i = 0; i < kParamCount; ++i)
            setParam(i, kPresets[preset][i]);
    }

    void snapSmoothing()
    {
        for (dj::fxpack::SmoothedValue &value : m_smoothed)
            value.snap();
    }

    // The channels' LFO values at the current phase, without a ramp.
    void startLfo()
    {
        for (size_t c = 0; c < m_channels.size(); ++c) {
            m_channels[c].lfo = m_lfo.unipolar(int(c));
            m_channels[c].lfoStep = 0.0;
        }
    }

    // The parameters of one frame, delay and depth in frames.
    struct FrameSettings
    {
        double delayFrames;
        double depthFrames;
        float feedback;
        float feedForward;
        float blend;
        float lowPass;
        float cross;
        float wet;
    };

    // Each smoothed parameter through `step` (current, or next to glide on by a frame).
    template <typename Step>
    FrameSettings settings(Step step)
    {
        const auto value = [&](int index) { return (m_smoothed[index].*step)(); };
        const double rate = double(m_rate);
        return {value(kChFlParamDelayInS) * rate,
                value(kChFlParamLfoDepthInS) * rate,
                float(value(kChFlParamFeedbackRel)),
                float(value(kChFlParamFeedForwardRel)),
                float(value(kChFlParamBlendRel)),
                float(value(kChFlParamLpInFeedbackRel)),
                float(value(kChFlParamStereoFadeRel)),
                float(value(kChFlParamWetnessRel))};
    }

    // Up to kLfoStride frames from `start`: each channel's LFO ramps to its value at the stride's end.
    void processStride(float **in, float **out, int start, int frames)
    {
        const int channels = int(m_channels.size());
        m_lfo.advance(frames);
        for (int c = 0; c < channels; ++c) {
            Channel &channel = m_channels[size_t(c)];
            channel.lfoStep = (m_lfo.unipolar(c) - channel.lfo) / frames;
        }
        // Settled parameters are read once for the stride, gliding ones every frame.
        const bool gliding = std::any_of(std::begin(m_smoothed), std::end(m_smoothed),
                                         [](const dj::fxpack::SmoothedValue &v) { return v.current() != v.target(); });
        FrameSettings k = settings(&dj::fxpack::SmoothedValue::current);
        for (int i = start; i < start + frames; ++i) {
            if (gliding)
                k = settings(&dj::fxpack::SmoothedValue::next);
            const float own = k.feedback * (1.0f - k.cross);
            const float shared = k.feedback * k.cross;
            for (int c = 0; c < channels; ++c) {
                Channel &channel = m_channels[size_t(c)];
                const Channel &partner = m_channels[size_t(c + 1 < channels ? c + 1 : 0)];
                const float x = checkedInput(in[c][i]);
                float loopIn = x + own * channel.feedback + shared * partner.feedback;
                if (m_noiseAddition)
                    loopIn += m_noise.next();
                loopIn = dj::fxpack::flushDenormal(loopIn);
                channel.line.push(loopIn);
                channel.lfo += channel.lfoStep;
                const float tap = channel.line.read(k.delayFrames + k.depthFrames * channel.lfo);
                channel.lowPass = tap + k.lowPass * (channel.lowPass - tap);
                out[c][i] = x + k.wet * (k.blend * loopIn + k.feedForward * tap - x);
            }
            // The feedback of every channel changes only after all of them read it.
            for (Channel &channel : m_channels)
                channel.feedback = dj::fxpack::softLimit(channel.lowPass, kFeedbackKnee, 2.0f * kFeedbackKnee);
        }
    }

    const float m_rate;
    std::vector<Channel> m_channels;
    float m_params[kParamCount] = {};
    // Index by parameter; the rate's entry is unused (the LFO's phase runs on without a step).
    dj::fxpack::SmoothedValue m_smoothed[kParamCount];
    dj::fxpack::DenormalNoise m_noise;
};

} // namespace

int createChorusFlangerUnit(CChorusFlangerIf **unit, float sampleRate, int channels)
{
    return dj::fxpack::createUnit<ChorusFlanger>(unit, sampleRate, channels);
}

int destroyChorusFlangerUnit(CChorusFlangerIf **unit)
{
    return dj::fxpack::destroyUnit(unit);
}
