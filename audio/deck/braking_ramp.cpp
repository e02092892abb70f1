/*
 * Renders a source at a speed that glides between standstill and full speed. A request is cut into
 * chunks; for each, the slope comes from the stored root, the source is read with look-ahead,
 * upsampled, interpolated at the changing speed and downsampled, and its read position is put back
 * to where the output really got. The root, the phase and the carried-over frames link one chunk
 * to the next. The braking times are process-wide atomics that a running ramp picks up at its next
 * chunk.
 */
#include "audio/deck/braking_ramp.h"

#include "audio/deck/six_point_interpolator.h"
#include "common/app_settings.h"
#include "platform/runtime_assert.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace dj::audio {

namespace {

std::atomic<int> g_brakingStartMs{0};
std::atomic<int> g_brakingEndMs{0};

// Frames read beyond a chunk: the interpolator's taps reach past the position.
constexpr qint64 kLookAhead = 7;
// Interleaved stereo floats of one source frame, and of its oversampled form.
constexpr qint64 kFrameFloats = 2;
constexpr qint64 kOversampledFloats = 4;
constexpr qint64 kOversampledBytes = kOversampledFloats * qint64(sizeof(float));
// A stop fades out over its last 1,000 oversampled samples, a start from
// standstill fades in over its first.
constexpr double kFadeSamples = 1000.0;
// The half-band design: one coefficient, transition band 0.1 of the higher rate.
constexpr double kTransition = 0.1;
// A carry-over position no read position equals.
constexpr qint64 kNoPosition = std::numeric_limits<qint64>::min();

constexpr qint64 kChunkWithLookAhead = BrakingRamp::kChunkFrames + kLookAhead;

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

void setBrakingTimes(int startMs, int endMs)
{
    g_brakingStartMs.store(startMs, std::memory_order_relaxed);
    g_brakingEndMs.store(endMs, std::memory_order_relaxed);
}

int brakingStartMs()
{
    return g_brakingStartMs.load(std::memory_order_relaxed);
}

int brakingEndMs()
{
    return g_brakingEndMs.load(std::memory_order_relaxed);
}

void publishDeckSettings(const deck_settings &settings)
{
    app_settings::instance().current_deck_settings.set(settings);
    setBrakingTimes(settings.brake_start_ms, settings.brake_stop_ms);
}

BrakingRamp::BrakingRamp(RampSource &source)
    : m_source(source)
    , m_carryOver(uint32_t(kChunkWithLookAhead * kOversampledBytes))
    , m_frames(new float[size_t(kChunkWithLookAhead * kFrameFloats)])
    , m_oversampled(new float[size_t(kChunkWithLookAhead * kOversampledFloats)])
    , m_interpolated(new float[size_t(kChunkFrames * kOversampledFloats)])
{
    double coefficient = 0.0;
    halfBandCoefsForCount(&coefficient, 1, kTransition);
    for (HalfBandSection *section : {&m_upsamplers[0], &m_upsamplers[1], &m_downsamplers[0], &m_downsamplers[1]})
        section->a = float(coefficient);
    reset();
}

// The position no read can have makes the first ramp chunk after an open restart the filters,
// wherever the source stands.
void BrakingRamp::reset()
{
    m_root.store(0.0, std::memory_order_relaxed);
    m_phase = 0.0;
    m_carryOver.clear();
    m_carryOverPos = kNoPosition;
}

void BrakingRamp::setRampState(bool running)
{
    m_root.store(running ? 1.0 : 0.0, std::memory_order_relaxed);
    m_phase = 0.0;
}

bool BrakingRamp::isRamping(bool starting) const
{
    const double root = rampRoot();
    const double level = root * root;
    return starting ? level < 1.0 && brakingStartMs() > 0 : level > 0.0 && brakingEndMs() > 0;
}

// Steps the level back by the given frames, then averages the speed in closed form, the integral
// of sqrt(x) being 2/3 * x^1.5. A stop over 1,000 frames now at level 0.25 was at level 1 750
// frames ago: 2/3 * (1 - 0.125) / 0.75 is about 0.78.
double BrakingRamp::averageRampSpeed(qint64 frames, bool starting) const
{
    const double root = rampRoot();
    const double present = root * root;
    double earlier = present;
    if (starting) {
        const int ms = brakingStartMs();
        if (present >= 1.0 || ms <= 0)
            return 1.0;
        const double perFrame = std::min(1.0 - present, 1.0 / rampFramesFor(ms));
        earlier = clamp01(present - double(frames) * perFrame);
    } else {
        const int ms = brakingEndMs();
        if (ms <= 0)
            return 1.0;
        if (present > 0.0) {
            const double perFrame = std::min(std::min(present, 1.0), 1.0 / rampFramesFor(ms));
            earlier = clamp01(present + double(frames) * perFrame);
        }
    }
    if (earlier == present)
        return present != 0.0 ? 1.0 : 0.0;
    // The mean of sqrt over the levels passed.
    return 2.0 / 3.0 * (std::pow(earlier, 1.5) - std::pow(present, 1.5)) / (earlier - present);
}

qint64 BrakingRamp::readRamped(float *dst, qint64 count, bool starting)
{
    if (!QUAVEX_ASSERT(count >= 0))
        return 0;
    // The resampler is bypassed only with both times off. With just a stop time set, a start still
    // runs through it at speed 1; a stop without a time feeds it silence and leaves the read
    // position alone.
    if (starting && brakingStartMs() <= 0 && brakingEndMs() <= 0) {
        m_root.store(1.0, std::memory_order_relaxed);
        m_phase = 0.0;
        return m_source.readFrames(dst, count);
    }
    qint64 done = 0;
    while (done < count) {
        const qint64 chunk = std::min(kChunkFrames, count - done);
        const qint64 got = readChunk(dst + done * kFrameFloats, chunk, starting);
        done += got;
        if (got < chunk)
            break;
    }
    return done;
}

// 500 ms at 44,100 Hz make 22,050 frames. The fallback of 1 keeps the callers' division by the
// result defined.
double BrakingRamp::rampFramesFor(int ms) const
{
    const int rate = m_source.sampleRate();
    if (!QUAVEX_ASSERT(rate > 0))
        return 1.0;
    return ms / 1000.0 * rate;
}

BrakingRamp::Slope BrakingRamp::slopeFor(bool starting)
{
    Slope slope;
    const double root = rampRoot();
    slope.level = root * root;
    if (starting && slope.level < 1.0) {
        const int ms = brakingStartMs();
        slope.direction = 1;
        if (ms <= 0) {
            slope.level = 1.0;
            slope.increment = 1.0;
            m_root.store(1.0, std::memory_order_relaxed);
        } else {
            slope.rampFrames = rampFramesFor(ms);
            // Capped by the distance left, so that one frame's step cannot exceed what remains to
            // full speed.
            slope.increment = std::min(1.0 - slope.level, 1.0 / slope.rampFrames);
        }
    } else if (!starting && slope.level > 0.0) {
        const int ms = brakingEndMs();
        if (ms <= 0) {
            slope.level = 0.0;
            m_root.store(0.0, std::memory_order_relaxed);
        } else {
            slope.level = std::min(slope.level, 1.0);
            slope.direction = -1;
            slope.rampFrames = rampFramesFor(ms);
            slope.increment = std::min(slope.level, 1.0 / slope.rampFrames);
        }
    }
    return slope;
}

qint64 BrakingRamp::readChunk(float *dst, qint64 count, bool starting)
{
    const Slope slope = slopeFor(starting);
    const qint64 oldPos = m_source.readPosition();
    const qint64 got = m_source.readFrames(m_frames.get(), count + kLookAhead);
    if (!QUAVEX_ASSERT(got <= count + kLookAhead))
        return 0;
    // The last seven frames only feed the interpolator: 107 delivered frames yield 100 of output.
    // With seven or fewer nothing comes out, and a start still at level 0 stays at standstill
    // instead of jumping to full speed.
    const qint64 produced = got - kLookAhead;
    if (produced <= 0) {
        // Nothing to render now: the ramp ends where it was heading.
        m_root.store(slope.level > 0.0 && slope.direction >= 0 ? 1.0 : 0.0, std::memory_order_relaxed);
        m_phase = 0.0;
        if (got > 0)
            m_source.setReadPosition(oldPos);
        return 0;
    }

    // A plain read or a seek since the last ramp chunk moves the source away from the kept frames.
    // The upsamplers must settle before upsample runs, the downsamplers only after interpolate,
    // which makes their first input.
    const bool restart = oldPos != m_carryOverPos;
    const qint64 kept = restart ? restartUpsampling() : takeCarryOver();
    upsample(kept, got);
    const double g = interpolate(slope, 2 * produced);
    if (restart) {
        // Nothing rendered before belongs to this position either.
        for (int channel = 0; channel < 2; ++channel)
            m_downsamplers[channel].settle(m_interpolated[size_t(channel)]);
    }
    downsample(dst, produced);

    // g counts oversampled samples, two to a source frame: 5.5 advances the source by 2 frames and
    // leaves a phase of 1.5 for the next chunk.
    const qint64 advance = qint64(std::floor(g / 2.0));
    m_phase = g - 2.0 * double(advance);
    m_carryOverPos = oldPos + advance;
    m_source.setReadPosition(m_carryOverPos);
    // Keep the oversampled frames from the new position on for the next read.
    const qint64 upsampled = std::max(kept, got);
    // If 107 frames were upsampled and 60 passed, 47 are kept and the next chunk upsamples from
    // its frame 47 on. When a smaller read adds nothing new, the frames kept earlier still count.
    m_carryOver.clear();
    m_carryOver.write(m_oversampled.get() + advance * kOversampledFloats,
                      uint32_t((upsampled - advance) * kOversampledBytes));
    return produced;
}

qint64 BrakingRamp::restartUpsampling()
{
    // The filters start as if the first frame had lasted: zero or stale
    // histories would click at the start of every ramp.
    m_carryOver.clear();
    for (int channel = 0; channel < 2; ++channel)
        m_upsamplers[channel].settle(m_frames[size_t(channel)]);
    m_phase = 0.0;
    return 0;
}

qint64 BrakingRamp::takeCarryOver()
{
    const qint64 kept = m_carryOver.bytesAvailable() / kOversampledBytes;
    m_carryOver.read(m_oversampled.get(), uint32_t(kept * kOversampledBytes));
    return kept;
}

void BrakingRamp::upsample(qint64 from, qint64 to)
{
    // Frames before this one were filtered in an earlier chunk; feeding them again would upset the
    // filters' history.
    for (qint64 frame = from; frame < to; ++frame) {
        for (int channel = 0; channel < 2; ++channel) {
            m_upsamplers[channel].upsample(m_frames[size_t(frame * kFrameFloats + channel)],
                                           &m_oversampled[size_t(frame * kOversampledFloats + channel)], 2);
        }
    }
}

double BrakingRamp::interpolate(const Slope &slope, qint64 samples)
{
    const double step = slope.increment / 2.0;
    // rampFrames counts source frames and the fade counts samples, two per frame, so the fade
    // never exceeds half of a short ramp.
    const double fadeSamples = std::min(slope.rampFrames, kFadeSamples);
    const float *oversampled = m_oversampled.get();
    float *out = m_interpolated.get();
    double g = m_phase;
    for (qint64 i = 0; i < samples; ++i) {
        // Worked out from i, not summed, so rounding does not build up. A stop over 4,000 frames
        // has a step of 1/8,000: 6,000 samples after full speed, level is 0.25 and speed 0.5.
        const double level = clamp01(slope.level + slope.direction * double(i) * step);
        const double speed = std::sqrt(level);
        double gain = 1.0;
        if (slope.rampFrames > 0.0) {
            // Samples left to standstill (stopping) or since it (starting).
            const double fromStandstill = level / step;
            // At a step of 1/8,000, level 0.0125 lies 100 samples from standstill and gets gain
            // 0.1. A start that turns a stop round higher up is not faded.
            if (fromStandstill < fadeSamples)
                gain = std::max(fromStandstill, 0.0) / fadeSamples;
        } else if (step == 0.0 && speed == 0.0) {
            // At standstill g does not move, so the same value would repeat as a constant offset.
            gain = 0.0;
        }
        const qint64 base = qint64(g);
        const float fraction = float(g - double(base));
        const float *taps = oversampled + base * 2;
        out[2 * i] = float(gain * interpolate6(taps, fraction, 2));
        out[2 * i + 1] = float(gain * interpolate6(taps + 1, fraction, 2));
        g += speed;
    }
    // The speed the next sample would have, so that a ramp cut into reads of
    // any size runs the same course.
    m_root.store(std::sqrt(clamp01(slope.level + slope.direction * double(samples) * step)),
                 std::memory_order_relaxed);
    return g;
}

// Takes two neighbouring samples of a channel for each output frame, which uses up exactly the 2 *
// produced samples interpolate wrote.
void BrakingRamp::downsample(float *dst, qint64 frames)
{
    const float *in = m_interpolated.get();
    for (qint64 frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < 2; ++channel) {
            dst[frame * kFrameFloats + channel] = m_downsamplers[channel].downsample(
                in[frame * kOversampledFloats + channel], in[frame * kOversampledFloats + 2 + channel]);
        }
    }
}

} // namespace dj::audio
