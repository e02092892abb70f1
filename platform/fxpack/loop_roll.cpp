/*
 * Records the start of the input into a line per channel while playing it, then repeats that
 * stretch, fading each repeat in over the audio recorded just after the loop's end. One frame
 * counter, m_elapsed, decides what process records, where it reads and when it fades. init must
 * succeed before the effect is heard; until then process copies the input. setParameter and
 * setFadeType only store values, which take effect at the next reset, and both init and setBypass
 * call reset.
 */
#include "platform/fxpack/loop_roll.h"

#include "platform/fxpack/line_memory.h"
#include "platform/fxpack/unit_support.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The parameters and fade shape init sets.
constexpr float kInitialBeats = 1.0f;
constexpr float kInitialCrossfadeMs = 20.0f;
constexpr float kInitialRatio = 1.0f;

class LoopRoll final : public CLoopRollIf
{
public:
    LoopRoll(float sampleRate, int channels) : m_rate(sampleRate), m_channels(channels) {}

    int init(int bpm, int maxBeats, float maxCrossfadeMs) override
    {
        // The negated comparison also refuses a NaN.
        if (bpm < 1 || maxBeats < 1 || !(maxCrossfadeMs >= 0.0f))
            return kFxInvalidArgument;
        // For example, 4 beats at 120 bpm and 48000 Hz take 96000 frames; a 20 ms crossfade adds
        // 960, and the capacity becomes 96961 frames per channel.
        const long loopFrames = long(std::ceil(double(maxBeats) * 60.0 / bpm * m_rate));
        const long crossfadeFrames = std::lround(double(maxCrossfadeMs) * m_rate / 1000.0);
        const size_t capacity = size_t(loopFrames + crossfadeFrames + 1);
        // Memory only grows, so a change of tempo back and forth maps nothing new.
        if (!m_memory || m_memory->size() < capacity * size_t(m_channels)) {
            try {
                m_memory = std::make_unique<dj::fxpack::LineMemory>(capacity * size_t(m_channels));
            } catch (const std::bad_alloc &) {
                // The old line goes too, so after a failure process copies its input until a later
                // init succeeds.
                m_memory.reset();
                m_capacity = 0;
                return kFxMemError;
            }
        }
        // This is also the distance between channels in the line, and it may be less than the
        // mapping offers. A changed distance does no harm to old content, because reset starts a
        // new recording.
        m_capacity = long(capacity);
        m_bpm = bpm;
        m_maxBeats = maxBeats;
        m_maxCrossfadeFrames = crossfadeFrames;
        m_params[kLRLoopLengthInBeats] = kInitialBeats;
        m_params[kLRCrossfadeLengthInMS] = kInitialCrossfadeMs;
        m_params[kLRDryWetRatio] = kInitialRatio;
        return reset();
    }

    int process(float **in, float **out, int frames) override
    {
        if (!dj::fxpack::blockPresent(in, out, m_channels, frames))
            return kFxInvalidArgument;
        if (m_bypassed || !m_memory) {
            dj::fxpack::copyPlanes(in, out, m_channels, frames);
            return kFxNoError;
        }
        for (int i = 0; i < frames; ++i) {
            // Counts down across blocks: a delay of 700 in blocks of 512 passes one whole block
            // and 188 frames of the next before recording begins.
            if (m_delay > 0) {
                --m_delay;
                for (int c = 0; c < m_channels; ++c)
                    out[c][i] = in[c][i];
                continue;
            }
            bool finite = true;
            for (int c = 0; c < m_channels; ++c)
                finite = finite && std::isfinite(in[c][i]);
            // One bad sample in any channel restarts the recording for all of them, with this
            // frame stored as silence, so the line never holds a NaN or infinity.
            if (!finite)
                m_elapsed = 0;
            // Recording runs past the loop by the crossfade, because that tail is what the loop's
            // start is faded against; -1 means it is complete.
            const long recorded = m_elapsed < m_loopFrames + m_crossfadeFrames ? m_elapsed : -1;
            const long position = m_elapsed % m_loopFrames;
            // With a loop of 1000 frames and a fade of 100, frame 1025 has position 25: a linear
            // fade mixes 0.25 of line[25] with 0.75 of line[1025]. At position 0 the tail has full
            // weight, so frame 999 runs on into 1000 without a jump.
            const bool fading = m_elapsed >= m_loopFrames && position < m_crossfadeFrames;
            const float fadeIn = fading ? m_fadeIn(position, m_crossfadeFrames) : 1.0f;
            const float fadeOut = fading ? m_fadeIn(m_crossfadeFrames - position, m_crossfadeFrames) : 0.0f;
            for (int c = 0; c < m_channels; ++c) {
                const float dry = finite ? in[c][i] : 0.0f;
                float *line = m_memory->data() + size_t(c) * size_t(m_capacity);
                // Must come before the read below: on the first pass both use the same index, so
                // the loop equals the input, and the first fade reads the tail in the frame that
                // stores it.
                if (recorded >= 0)
                    line[recorded] = dry;
                float loop = line[position];
                if (fading)
                    loop = loop * fadeIn + line[m_loopFrames + position] * fadeOut;
                out[c][i] = dry * (1.0f - m_ratio) + loop * m_ratio;
            }
            ++m_elapsed;
        }
        return kFxNoError;
    }

    int setParameter(int index, float value) override
    {
        if (!std::isfinite(value))
            return kFxInvalidArgument;
        switch (index) {
        case kLRLoopLengthInBeats:
            if (value <= 0.0f || value > float(m_maxBeats))
                return kFxInvalidArgument;
            break;
        case kLRCrossfadeLengthInMS:
            // The limit itself is refused: with 960 frames allowed, at most 959 pass. Raising a
            // limit of 0 to 1 keeps 0 ms acceptable.
            if (value < 0.0f || std::round(double(value) * m_rate / 1000.0) >= double(std::max(m_maxCrossfadeFrames, 1L)))
                return kFxInvalidArgument;
            break;
        case kLRDryWetRatio:
            if (value < 0.0f || value > 1.0f)
                return kFxInvalidArgument;
            break;
        default:
            return kFxInvalidArgument;
        }
        // The running loop keeps its old setting, since process reads only the values reset
        // derives.
        m_params[index] = value;
        return kFxNoError;
    }

    float getParameter(int index) const override
    {
        return index >= 0 && index < kNumLoopRollParams ? m_params[index] : 0.0f;
    }

    int setFadeType(int type) override
    {
        // Any integer is stored; fadeShape treats unknown ones as linear.
        m_fadeType = type;
        return kFxNoError;
    }
    int getFadeType() const override { return m_fadeType; }

    int setBypass(bool bypassed, int delay) override
    {
        // Has to come first, as reset clears both the bypass and the delay set below.
        reset();
        m_bypassed = bypassed;
        m_delay = std::max(delay, 0);
        return kFxNoError;
    }
    bool getBypass() const override { return m_bypassed; }

    int reset() override
    {
        m_bypassed = false;
        m_delay = 0;
        // The line needs no clearing, because process writes each frame again before reading it.
        m_elapsed = 0;
        // A loop and its fade fit the buffer whatever the parameters say.
        const long longest = std::max(m_capacity - m_maxCrossfadeFrames - 1, 1L);
        // Half a beat at 120 bpm and 48000 Hz gives 12000 frames. The minimum of 1 keeps the
        // modulo in process valid.
        m_loopFrames =
            std::clamp(std::lround(double(m_params[kLRLoopLengthInBeats]) * 60.0 / std::max(m_bpm, 1) * m_rate), 1L,
                       longest);
        // A fade longer than the loop could never finish: a loop of 375 frames cuts a 960-frame
        // fade to 375.
        m_crossfadeFrames = std::min({std::lround(double(m_params[kLRCrossfadeLengthInMS]) * m_rate / 1000.0),
                                      m_maxCrossfadeFrames, m_loopFrames});
        m_ratio = m_params[kLRDryWetRatio];
        m_fadeIn = fadeShape(m_fadeType);
        return kFxNoError;
    }

    void commit() const override
    {
        if (m_memory)
            m_memory->commit();
    }

private:
    using Fade = float (*)(long i, long n);
    static Fade fadeShape(int type)
    {
        // process takes the fade-out as the same curve run backwards. The square root and cosine
        // shapes then have squares that add up to 1 (0.707 each halfway), while the linear weights
        // themselves add up to 1 (0.5 each).
        switch (type) {
        case kFadeSquareRoot:
            return [](long i, long n) { return float(std::sqrt(double(i) / double(n))); };
        case kFadeCosine:
            return [](long i, long n) { return float(std::cos(double(n - i) * M_PI / 2.0 / double(n))); };
        default:
            return [](long i, long n) { return float(double(i) / double(n)); };
        }
    }

    const float m_rate;
    const int m_channels;
    // Null until init succeeds; holds the channels one after another, m_capacity frames each.
    std::unique_ptr<dj::fxpack::LineMemory> m_memory;
    long m_capacity = 0;
    int m_bpm = 120;
    int m_maxBeats = 1;
    long m_maxCrossfadeFrames = 0;
    float m_params[kNumLoopRollParams] = {kInitialBeats, kInitialCrossfadeMs, kInitialRatio};
    int m_fadeType = kFadeLinear;
    bool m_bypassed = false;
    int m_delay = 0;
    // What the last reset brought in.
    long m_elapsed = 0;
    long m_loopFrames = 1;
    long m_crossfadeFrames = 0;
    float m_ratio = kInitialRatio;
    Fade m_fadeIn = fadeShape(kFadeLinear);
};

} // namespace

int CLoopRollIf::create(CLoopRollIf **unit, float sampleRate, int channels)
{
    return dj::fxpack::createUnit<LoopRoll>(unit, sampleRate, channels);
}

int CLoopRollIf::destroy(CLoopRollIf **unit)
{
    return dj::fxpack::destroyUnit(unit);
}
