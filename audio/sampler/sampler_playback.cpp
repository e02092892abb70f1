/*
 * Plays one sampler slot and mixes it into stereo float blocks. The engine side leaves samples,
 * commands and settings in atomics; renderSound picks them up at the start of a block, moves the
 * slot between Stopped, Waiting and Playing, and then makes the frames one by one through produce.
 * A sample travels from offer through takeOffered to m_sample, and later through m_released to
 * reclaim, where it is freed. Reclaim has to be called regularly, because a full m_released holds
 * back the next swap.
 */
#include "audio/sampler/sampler_playback.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {
constexpr float kSampleScale = 1.0f / 32768.0f;
// A grid position this close past a boundary counts as on it.
constexpr double kBoundaryTolerance = 1e-9;
} // namespace

// At 120 BPM, 7.9 s is 15.8 beats and gives 16, while 1.25 s is 2.5 beats and gives 2. Below one
// beat, 0.3 gives 1 / floor(3.83), a third of a beat, but 0.6 is nearer to 1 and gives 1. A length
// or tempo that is zero, negative or NaN gives 0.
double beatsAtTempo(double seconds, double deckBpm)
{
    if (!(seconds > 0.0) || !(deckBpm > 0.0))
        return 0.0;
    const double beats = seconds / (60.0 / deckBpm);
    const double lower = std::floor(beats);
    const double upper = lower + 1.0;
    if (beats - lower > upper - beats)
        return upper;
    if (beats < 1.0)
        return 1.0 / std::floor(1.0 / beats + 0.5);
    return lower;
}

// No render may be running any more: m_sample is a plain pointer owned by the audio thread.
SamplerPlayback::~SamplerPlayback()
{
    delete m_sample;
    delete m_offered.exchange(nullptr);
    delete m_released.exchange(nullptr);
}

void SamplerPlayback::offer(std::unique_ptr<SampleAudio> audio)
{
    if (!audio)
        return;
    // Counted before the exchange, since afterwards the audio thread may own the sample.
    m_heldBytes.fetch_add(audio->heldBytes(), std::memory_order_relaxed);
    m_hasSample.store(true, std::memory_order_relaxed);
    // An offer the audio thread has not taken yet is replaced.
    if (SampleAudio *unused = m_offered.exchange(audio.release(), std::memory_order_acq_rel)) {
        m_heldBytes.fetch_sub(unused->heldBytes(), std::memory_order_relaxed);
        delete unused;
    }
}

// Exchanging with null hands the pointer to one caller only, and opens the place for the next
// sample to be let go of.
qint64 SamplerPlayback::reclaim()
{
    SampleAudio *released = m_released.exchange(nullptr, std::memory_order_acq_rel);
    if (!released)
        return 0;
    const qint64 bytes = released->heldBytes();
    m_heldBytes.fetch_sub(bytes, std::memory_order_relaxed);
    delete released;
    return bytes;
}

void SamplerPlayback::play()
{
    // Set ahead of the command so that isPlaying() is true at once, without waiting for a block.
    m_requested.store(true, std::memory_order_relaxed);
    m_command.store(Play, std::memory_order_release);
}

void SamplerPlayback::playNow()
{
    m_requested.store(true, std::memory_order_relaxed);
    m_command.store(PlayNow, std::memory_order_release);
}

void SamplerPlayback::stop()
{
    m_requested.store(false, std::memory_order_relaxed);
    m_command.store(Stop, std::memory_order_release);
}

void SamplerPlayback::setQuantizationBeats(double beats)
{
    // framesToBoundary divides by this value, so zero, negative, NaN and infinite beats are
    // ignored and the last good value stays.
    if (beats > 0.0 && std::isfinite(beats))
        m_quantizeBeats.store(beats, std::memory_order_relaxed);
}

bool SamplerPlayback::takeEnded()
{
    // Reading clears the flag, so ends that happen between two calls are reported as one.
    return m_ended.exchange(false, std::memory_order_relaxed);
}

bool SamplerPlayback::takeOffered()
{
    // While m_released is full the offer stays where it is; storing over that pointer would leak
    // its sample. The very first sample puts null there, so a second can follow without a reclaim.
    if (m_released.load(std::memory_order_acquire) || !m_offered.load(std::memory_order_relaxed))
        return false;
    SampleAudio *incoming = m_offered.exchange(nullptr, std::memory_order_acq_rel);
    if (!incoming)
        return false;
    m_released.store(m_sample, std::memory_order_release);
    m_sample = incoming;
    m_length.store(incoming->seconds(), std::memory_order_relaxed);
    m_readPosition = 0.0;
    m_tailFrames = 0;
    return true;
}

// The argument is a position in sample frames, between 0 and one step, for a start that falls
// between two output frames.
void SamplerPlayback::startAt(double fraction)
{
    m_state = State::Playing;
    m_readPosition = fraction;
    m_waiting.store(false, std::memory_order_relaxed);
    m_sounding.store(true, std::memory_order_relaxed);
}

void SamplerPlayback::toStopped()
{
    m_state = State::Stopped;
    m_readPosition = 0.0;
    m_stopAtBoundary = m_restartAtBoundary = false;
    m_tailFrames = 0;
    m_sounding.store(false, std::memory_order_relaxed);
}

void SamplerPlayback::publishPosition()
{
    const double rate = m_sample ? double(m_sample->sampleRate) : 0.0;
    // A stopped or waiting slot that holds a sample reports 0; only a slot without one reports -1.
    const double position = m_state == State::Playing && rate > 0.0 ? m_readPosition / rate : 0.0;
    m_position.store(m_sample ? position : -1.0, std::memory_order_relaxed);
}

double SamplerPlayback::sampleBpm() const
{
    // 8 beats in 4 s give 120.
    return m_sample && m_sample->beats > 0.0 && m_sample->seconds() > 0.0 ? m_sample->beats * 60.0 / m_sample->seconds()
                                                                         : 0.0;
}

// Needs a held sample with beats above 0, as it divides by them; the caller checks both.
void SamplerPlayback::alignToGrid(const SamplerGrid &grid)
{
    const double count = double(m_sample->frameCount());
    const double beatFrames = count / m_sample->beats;
    if (!(beatFrames > 0.0))
        return;
    const double beats = grid.sixteenths / 4.0;
    double deck = beats - std::floor(beats);
    double own = std::fmod(m_readPosition, beatFrames) / beatFrames;
    // The shorter way round the beat is taken: own 0.9 and deck 0.1 make the deck 1.1, a shift of
    // 0.2 beat forward instead of 0.8 back.
    if (own - deck > 0.5)
        deck += 1.0;
    else if (deck - own > 0.5)
        own += 1.0;
    const double shift = (deck - own) * beatFrames;
    if (std::fabs(shift) < 0.5)
        return;
    // At gain 0 the old position was silent, so there is nothing to crossfade from.
    if (m_gain > 0.0f) {
        m_tailPosition = m_readPosition;
        m_tailFrames = kCrossfadeFrames;
    }
    m_readPosition += shift;
    // A shift past either end of the sample moves one beat back inside, which keeps the phase.
    if (m_readPosition < 0.0)
        m_readPosition += beatFrames;
    else if (m_readPosition >= count)
        m_readPosition -= beatFrames;
}

double SamplerPlayback::framesToBoundary(const SamplerGrid &grid) const
{
    if (!(grid.framesPerSixteenth > 0.0))
        return -1.0;
    const double period = m_quantizeBeats.load(std::memory_order_relaxed) * 4.0;
    // With 4 beats the period is 16 sixteenths: position 14 has its boundary at 16, two sixteenths
    // ahead. The tolerance makes a position a rounding error past 16 count as 16, not wait for 32;
    // the max below then turns the tiny negative distance into 0.
    const double next = std::ceil(grid.sixteenths / period - kBoundaryTolerance) * period;
    return std::max(next - grid.sixteenths, 0.0) * grid.framesPerSixteenth;
}

// Reads between two frames by linear interpolation: position 10.25 takes three quarters of frame
// 10 and a quarter of frame 11. Because it adds, the tail and the main sound can share a frame,
// and out must be cleared beforehand.
bool SamplerPlayback::produce(float *out, float gain, double &position, double step)
{
    const qint64 count = m_sample ? m_sample->frameCount() : 0;
    if (count == 0)
        return false;
    const bool looping = m_looping.load(std::memory_order_relaxed);
    if (position >= double(count)) {
        if (!looping)
            return false;
        position = std::fmod(position, double(count));
    }
    const auto first = qint64(position);
    qint64 second = first + 1;
    // After the last frame a loop blends into frame 0, while a one-shot holds its last value.
    if (second >= count)
        second = looping ? 0 : first;
    const auto fraction = float(position - double(first));
    const qint16 *frames = m_sample->frames.data();
    for (int channel = 0; channel < 2; ++channel) {
        const float a = frames[first * 2 + channel];
        const float b = frames[second * 2 + channel];
        out[channel] += gain * (a + (b - a) * fraction) * kSampleScale;
    }
    position += step;
    return true;
}

void SamplerPlayback::render(float *out, int frames, int outputRate, const SamplerGrid &grid)
{
    if (!renderSound(out, frames, outputRate, grid))
        std::fill(out, out + size_t(frames) * 2, 0.0f);
}

bool SamplerPlayback::renderSound(float *out, int frames, int outputRate, const SamplerGrid &grid)
{
    // Only the latest command since the last block is seen; an earlier one is overwritten.
    const int command = m_command.exchange(None, std::memory_order_acquire);
    const bool quantize = m_quantize.load(std::memory_order_relaxed) && grid.framesPerSixteenth > 0.0;
    const double boundary = quantize ? framesToBoundary(grid) : -1.0;

    // A one-shot that ran out after play() was called, but before this block, has cleared the
    // flag; the new command sets it again.
    if (command == Play || command == PlayNow)
        m_requested.store(true, std::memory_order_relaxed);
    // A slot that went silent in the middle of its sample (its deck's
    // samplers off, its stream made again) goes on where it was, faded in.
    const bool enabled = m_enabled.load(std::memory_order_relaxed);
    // The exchange comes first so that it runs even when the other condition already holds; a
    // leftover resume would fade the sound again later.
    bool resync = m_resume.exchange(false, std::memory_order_relaxed) || (enabled && !m_wasEnabled);
    m_wasEnabled = enabled;
    if (resync && m_state == State::Playing)
        m_gain = 0.0f;
    if (m_state != State::Playing)
        takeOffered();

    // The countdown matters only without quantization; with it the deadline comes from the grid.
    const auto schedule = [&](bool stop, int unquantizedFrames) {
        m_stopAtBoundary = stop;
        m_restartAtBoundary = !stop;
        m_countdown = m_countdownLength = unquantizedFrames;
    };
    switch (command) {
    case Play:
    case PlayNow:
        if (m_state == State::Stopped) {
            if (quantize) {
                m_state = State::Waiting;
                m_waiting.store(true, std::memory_order_relaxed);
            } else {
                // Started off the grid: faded in when quantization is off,
                // at once without a deck tempo to wait for.
                startAt(0.0);
                m_gain = m_quantize.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
            }
        } else if (m_state == State::Playing && command == PlayNow) {
            if (quantize) {
                schedule(false, 0);
            } else {
                // The old sound goes on from here as a tail that fades over kCrossfadeFrames while
                // the sample starts again at 0.
                m_tailPosition = m_readPosition;
                m_tailFrames = kCrossfadeFrames;
                m_readPosition = 0.0;
            }
        } else if (m_state == State::Playing && m_stopAtBoundary) {
            // Played again before its stop: it goes on from here, fading back in.
            m_stopAtBoundary = false;
            // Takes up the level the fade-out had reached, so the sound does not jump.
            m_gain = m_lastGain;
            resync = true;
        }
        break;
    case Stop:
        // Nothing has sounded yet, so no fade is needed.
        if (m_state == State::Waiting) {
            m_state = State::Stopped;
            m_waiting.store(false, std::memory_order_relaxed);
        } else if (m_state == State::Playing) {
            schedule(true, kFadeFrames);
        }
        break;
    default:
        break;
    }
    // A sample offered while another sounds replaces it at the boundary.
    if (m_state == State::Playing && !m_stopAtBoundary && !m_restartAtBoundary
        && m_offered.load(std::memory_order_relaxed))
        schedule(false, kCrossfadeFrames);
    // Frames from the block's start to a pending stop or restart: the grid's
    // boundary, or the end of the fade that began without one.
    const bool pending = m_stopAtBoundary || m_restartAtBoundary;
    // The grid boundary is worked out anew in each block and so follows tempo changes. The
    // countdown is carried over: a stop without quantization starts at 1000, and with blocks of
    // 512 the second block's deadline is frame 488.
    double deadline = pending ? (quantize ? boundary : m_countdown) : -1.0;
    const double fadeLength = quantize ? double(kFadeFrames) : std::max(m_countdownLength, 1.0);
    if (pending && !quantize)
        m_countdown = std::max(m_countdown - frames, 0.0);

    // The state and read position are kept, so a disabled slot can go on later. The m_resync flag
    // is read after this return and waits until then.
    if (!enabled || !m_sample) {
        publishPosition();
        return false;
    }
    if (m_resync.exchange(false, std::memory_order_relaxed))
        resync = true;
    if (m_state == State::Stopped) {
        publishPosition();
        return false;
    }
    if (resync && quantize && m_state == State::Playing && m_sample->beats > 0.0)
        alignToGrid(grid);
    std::fill(out, out + size_t(frames) * 2, 0.0f);
    const double deckBpm = grid.deckBpm;
    const double sampleBpm = this->sampleBpm();
    // A 100 BPM sample on a 125 BPM deck is read 1.25 times as fast, which raises its pitch too.
    // Without both tempos it plays at its own speed.
    const double ratio = deckBpm > 0.0 && sampleBpm > 0.0 ? deckBpm / sampleBpm : 1.0;
    const double step = ratio * m_sample->sampleRate / std::max(outputRate, 1);
    // If quantization or the tempo went away while waiting, boundary is -1 and the start falls on
    // frame 0.
    const double startFrame = m_state == State::Waiting ? std::max(boundary, 0.0) : -1.0;
    const float gainStep = 1.0f / kFadeFrames;

    for (int i = 0; i < frames; ++i) {
        float *frame = out + size_t(i) * 2;
        if (m_state == State::Waiting) {
            if (double(i) < startFrame)
                continue;
            // A boundary at 100.3 starts the sound on frame 101, already 0.7 of a step in, so
            // timing is finer than one output frame.
            startAt((double(i) - startFrame) * step);
            m_gain = 1.0f;
        }
        if (m_state != State::Playing)
            break;
        float gain = m_gain;
        if (deadline >= 0.0) {
            const double remaining = deadline - double(i);
            if (remaining <= 0.0) {
                const bool stop = m_stopAtBoundary;
                m_stopAtBoundary = m_restartAtBoundary = false;
                deadline = -1.0;
                if (stop) {
                    toStopped();
                    break;
                }
                takeOffered();
                // The same correction as for a waiting start: remaining is zero or negative here,
                // the distance already passed.
                m_readPosition = -remaining * step;
                m_gain = gain = 1.0f;
            } else {
                // With 250 of 1000 frames left the gain is at most 0.25; the minimum keeps a
                // fade-in still under way from jumping up.
                gain = std::min(gain, float(remaining / fadeLength));
            }
        }
        if (m_tailFrames > 0) {
            const float tailGain = float(m_tailFrames) / kCrossfadeFrames;
            // The result is ignored: a tail that reaches the end of a one-shot just adds nothing.
            produce(frame, tailGain, m_tailPosition, step);
            --m_tailFrames;
        }
        m_lastGain = gain;
        if (!produce(frame, gain, m_readPosition, step)) {
            // A one-shot ran out.
            toStopped();
            m_requested.store(false, std::memory_order_relaxed);
            m_ended.store(true, std::memory_order_relaxed);
            break;
        }
        m_gain = std::min(m_gain + gainStep, 1.0f);
    }
    publishPosition();
    // True also for a slot still waiting, since out has been filled with zeros.
    return true;
}

} // namespace dj::audio
