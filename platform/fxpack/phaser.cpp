#include "platform/fxpack/phaser.h"

#include "platform/fxpack/modulation.h"
#include "platform/fxpack/unit_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Signal flow per channel: the input plus the low-passed, scaled feedback of
// the last cascade output runs through the all-pass stages; the processed
// samples fade toward the next channel's by half the cross-channel amount;
// the effect is blend x (cascade input) + feed-forward x (processed), mixed
// with the dry input by the wetness.
//
// The stages share one break frequency per channel: log-symmetric around the
// middle of 200 Hz .. 4 kHz (about 894 Hz), spread by depth x LFO (-1..1), so
// depth 1 sweeps the whole range and depth 0 (or no oscillator) holds the middle.

namespace {

using dj::fxpack::Range;
using dj::fxpack::Glide;
using dj::fxpack::SmoothedValue;

constexpr Range kRanges[CPhaserIf::kNumPhParams] = {
    {0.0f, 1.0f},    // LFO depth
    {0.0f, 20.0f},   // LFO rate, Hz
    {0.0f, 0.9999f}, // feedback
    {0.0f, 1.0f},    // feed-forward
    {0.0f, 1.0f},    // blend
    {0.0f, 0.9999f}, // low pass in the feedback
    {0.0f, 1.0f},    // cross-channel amount
    {0.0f, 1.0f},    // wetness
};
constexpr float kInitialParams[CPhaserIf::kNumPhParams] = {0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.2f, 0.5f, 1.0f};
constexpr int kInitialStages = 5;
constexpr int kInitialPhaseStep = 1;

constexpr double kLowestBreak = 200.0;
constexpr double kHighestBreak = 4000.0;
// Break frequencies stay below this share of the sample rate.
constexpr double kHighestBreakShare = 0.45;
// The feedback parameter scales a loop gain of at most this, so the loop's
// resonance peak stays near 20 dB even at the top of the range.
constexpr double kMaxLoopGain = 0.9;
// Coefficients and gains are updated every this many frames and ramped in between.
constexpr int kSubBlock = 32;
constexpr double kGlideSeconds = 0.005;
// A new stage count fades in over this long.
constexpr double kStageFadeSeconds = 0.005;
// Input beyond this level (120 dB over full scale) is held there, so nothing inside can overflow.
constexpr float kInputLimit = 1e6f;

// One first-order all-pass stage in normalised lattice form: the state update
// is a rotation, so the stage neither gains nor loses energy while its
// coefficient moves. (k + z^-1) / (1 + k z^-1) with c = sqrt(1 - k^2).
inline float allPass(float &state, float k, float c, float input)
{
    const float output = k * input + c * state;
    state = c * input - k * state;
    return output;
}

class Phaser final : public dj::fxpack::LfoUnitSettings<CPhaserIf>
{
public:
    Phaser(float sampleRate, int channels)
        : m_rate(sampleRate)
        , m_channels(channels)
        , m_states(size_t(channels) * kMaxStages)
        , m_feedback(size_t(channels))
        , m_frame(size_t(channels) * 3)
        , m_sweep(size_t(channels))
        , m_lattice(size_t(channels) * 4)
        , m_noise(size_t(channels))
        , m_stageFadeFrames(std::max(1, int(kStageFadeSeconds * sampleRate)))
    {
        const double subBlockRate = double(sampleRate) / kSubBlock;
        for (Glide &glide : m_glides)
            glide.setTime(kGlideSeconds, subBlockRate);
        for (SmoothedValue &sweep : m_sweep)
            sweep.setTime(kGlideSeconds, subBlockRate);
        for (int i = 0; i < kNumPhParams; ++i)
            setParam(i, kInitialParams[i]);
        m_lfo.setPhaseStep(kInitialPhaseStep);
        reset();
    }

    int process(float **in, float **out, int frames) override
    {
        if (!dj::fxpack::blockPresent(in, out, m_channels, frames))
            return kFxInvalidArgument;
        if (m_bypassed) {
            dj::fxpack::copyPlanes(in, out, m_channels, frames);
            return kFxNoError;
        }
        for (int done = 0; done < frames;) {
            if (m_position == 0)
                beginSubBlock();
            const int count = std::min(frames - done, kSubBlock - m_position);
            for (int i = done; i < done + count; ++i, ++m_position)
                processFrame(in, out, i);
            done += count;
            if (m_position == kSubBlock) {
                m_position = 0;
                flushState();
            }
        }
        return kFxNoError;
    }

    int setParam(int index, float value) override
    {
        if (index < 0 || index >= kNumPhParams || !kRanges[index].accepts(value))
            return kFxInvalidArgument;
        m_params[index] = value;
        switch (index) {
        case kPhParamLfoFreqInHz:
            m_lfo.setRate(value, m_rate);
            break;
        case kPhParamFeedbackRel:
            m_glides[FeedbackGain].setTarget(kMaxLoopGain * value);
            break;
        case kPhParamFeedForwardRel:
            m_glides[FeedForward].setTarget(value);
            break;
        case kPhParamBlendRel:
            m_glides[Blend].setTarget(value);
            break;
        case kPhParamLpInFeedbackRel:
            m_glides[FeedbackLowPass].setTarget(value);
            break;
        case kPhParamStereoFadeRel:
            m_glides[CrossShare].setTarget(0.5 * value);
            break;
        case kPhParamWetnessRel:
            m_glides[Wetness].setTarget(value);
            break;
        }
        return kFxNoError;
    }
    float getParam(int index) const override { return index >= 0 && index < kNumPhParams ? m_params[index] : 0.0f; }

    int setNumberOfStages(int stages) override
    {
        if (stages < 0 || stages > kMaxStages)
            return kFxInvalidArgument;
        m_stageTarget = stages;
        return kFxNoError;
    }
    int getNumberOfStages() const override { return m_stageTarget; }

    // Clears the stages, the feedback and the LFO phase; every glide lands on its target.
    int reset() override
    {
        std::fill(m_states.begin(), m_states.end(), 0.0f);
        std::fill(m_feedback.begin(), m_feedback.end(), 0.0f);
        m_lfo.reset();
        m_stages = m_stageTarget;
        m_fadeFrom = m_stages;
        m_fadeLeft = 0;
        m_position = 0;
        for (Glide &glide : m_glides)
            glide.snap();
        for (int c = 0; c < m_channels; ++c) {
            m_sweep[size_t(c)].setTarget(sweepTarget(c));
            m_sweep[size_t(c)].snap();
            const Coefficients now = coefficientsFor(m_sweep[size_t(c)].current());
            float *lattice = &m_lattice[size_t(c) * 4];
            lattice[0] = lattice[2] = now.k;
            lattice[1] = lattice[3] = now.c;
        }
        return kFxNoError;
    }

private:
    enum GlideIndex { FeedbackGain, FeedForward, Blend, FeedbackLowPass, CrossShare, Wetness, GlideCount };

    struct Coefficients
    {
        float k;
        float c;
    };

    // The sweep exponent of channel c now: depth x LFO, -1..1.
    double sweepTarget(int c) const { return double(m_params[kPhParamLfoDepthRel]) * m_lfo.bipolar(c); }

    Coefficients coefficientsFor(double sweep) const
    {
        const double middle = std::sqrt(kLowestBreak * kHighestBreak);
        const double spread = std::sqrt(kHighestBreak / kLowestBreak);
        const double breakHz = std::min(middle * std::pow(spread, sweep), kHighestBreakShare * m_rate);
        const double t = std::tan(dj::fxpack::kTwoPi * 0.5 * breakHz / m_rate);
        return {float((t - 1.0) / (t + 1.0)), float(2.0 * std::sqrt(t) / (t + 1.0))};
    }

    // The sub-block's targets: gains, each channel's break frequency and a due stage fade.
    void beginSubBlock()
    {
        for (Glide &glide : m_glides)
            glide.step();
        for (int c = 0; c < m_channels; ++c) {
            SmoothedValue &sweep = m_sweep[size_t(c)];
            sweep.setTarget(sweepTarget(c));
            const Coefficients next = coefficientsFor(sweep.next());
            float *lattice = &m_lattice[size_t(c) * 4];
            lattice[0] = lattice[2];
            lattice[1] = lattice[3];
            lattice[2] = next.k;
            lattice[3] = next.c;
        }
        m_lfo.advance(kSubBlock);
        if (m_fadeLeft == 0 && m_stageTarget != m_stages) {
            m_fadeFrom = m_stages;
            m_stages = m_stageTarget;
            m_fadeLeft = m_stageFadeFrames;
        }
    }

    void processFrame(float *const *in, float *const *out, int i)
    {
        const float share = float(m_position + 1) * (1.0f / kSubBlock);
        const float lowPass = m_glides[FeedbackLowPass].at(share);
        // The feedback memory holds the low-passed cascade output already scaled
        // by the loop gain, which keeps the loop's own path short.
        const float feedbackIn = m_glides[FeedbackGain].at(share) * (1.0f - lowPass);
        // The new stage count's share while it fades in.
        const float fadeIn = m_fadeLeft > 0 ? 1.0f - float(m_fadeLeft) / float(m_stageFadeFrames) : 1.0f;
        const int shorter = std::min(m_fadeFrom, m_stages);
        const int longer = m_fadeLeft > 0 ? std::max(m_fadeFrom, m_stages) : m_stages;
        for (int c = 0; c < m_channels; ++c) {
            // Non-finite input reads as silence.
            const float dry = std::isfinite(in[c][i]) ? std::clamp(in[c][i], -kInputLimit, kInputLimit) : 0.0f;
            const float *lattice = &m_lattice[size_t(c) * 4];
            const float k = lattice[0] + (lattice[2] - lattice[0]) * share;
            const float pass = lattice[1] + (lattice[3] - lattice[1]) * share;
            float &feedback = m_feedback[size_t(c)];
            const float input = (m_noiseAddition ? dry + m_noise[size_t(c)].next() : dry) + feedback;
            float *states = &m_states[size_t(c) * kMaxStages];
            float processed = input;
            for (int s = 0; s < shorter; ++s)
                processed = allPass(states[s], k, pass, processed);
            const float shortOutput = processed;
            for (int s = shorter; s < longer; ++s)
                processed = allPass(states[s], k, pass, processed);
            if (m_fadeLeft > 0) {
                const float fromOutput = m_fadeFrom < m_stages ? shortOutput : processed;
                const float toOutput = m_fadeFrom < m_stages ? processed : shortOutput;
                processed = fromOutput + (toOutput - fromOutput) * fadeIn;
            }
            feedback = feedbackIn * processed + lowPass * feedback;
            float *frame = &m_frame[size_t(c) * 3];
            frame[0] = dry;
            frame[1] = input;
            frame[2] = processed;
        }
        if (m_fadeLeft > 0 && --m_fadeLeft == 0)
            clearStagesFrom(m_stages);
        mixFrame(out, i, share);
    }

    // Cross-channel fade, blend, feed-forward and wetness for one frame.
    void mixFrame(float *const *out, int i, float share)
    {
        const float cross = m_glides[CrossShare].at(share);
        const float feedForward = m_glides[FeedForward].at(share);
        const float blend = m_glides[Blend].at(share);
        const float wetness = m_glides[Wetness].at(share);
        for (int c = 0; c < m_channels; ++c) {
            const float *frame = &m_frame[size_t(c) * 3];
            const int next = c + 1 < m_channels ? c + 1 : 0;
            const float processed = frame[2] + (m_frame[size_t(next) * 3 + 2] - frame[2]) * cross;
            const float effect = blend * frame[1] + feedForward * processed;
            out[c][i] = frame[0] + (effect - frame[0]) * wetness;
        }
    }

    // Stages that fell out of use start from silence when they come back.
    void clearStagesFrom(int first)
    {
        for (int c = 0; c < m_channels; ++c)
            std::fill(&m_states[size_t(c) * kMaxStages + size_t(first)], &m_states[size_t(c + 1) * kMaxStages], 0.0f);
    }

    void flushState()
    {
        for (float &state : m_states)
            state = dj::fxpack::flushDenormal(state);
        for (float &feedback : m_feedback)
            feedback = dj::fxpack::flushDenormal(feedback);
    }

    const double m_rate;
    const int m_channels;
    float m_params[kNumPhParams] = {};
    int m_stageTarget = kInitialStages;

    // Signal state.
    std::vector<float> m_states;   // per channel, kMaxStages all-pass memories
    std::vector<float> m_feedback; // per channel, the low-passed cascade output times the loop gain
    std::vector<float> m_frame;    // per channel: dry, cascade input, processed (this frame)
    Glide m_glides[GlideCount];
    std::vector<SmoothedValue> m_sweep; // per channel, the sweep exponent
    std::vector<float> m_lattice;       // per channel: k and c at the sub-block's start, then at its end
    std::vector<dj::fxpack::DenormalNoise> m_noise;
    int m_position = 0; // frame within the sub-block
    int m_stages = kInitialStages;
    // A stage-count change fades from m_fadeFrom stages to m_stages over m_fadeLeft more frames.
    int m_fadeFrom = kInitialStages;
    int m_fadeLeft = 0;
    const int m_stageFadeFrames;
};

} // namespace

int createPhaserUnit(CPhaserIf **unit, float sampleRate, int channels)
{
    return dj::fxpack::createUnit<Phaser>(unit, sampleRate, channels);
}

int destroyPhaserUnit(CPhaserIf **unit)
{
    return dj::fxpack::destroyUnit(unit);
}
