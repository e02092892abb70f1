#pragma once

#include "audio/engine/circular_byte_buffer.h"
#include "audio/deck/half_band.h"

#include <QtGlobal>

#include <atomic>
#include <memory>

namespace dj {
struct deck_settings;
}

namespace dj::audio {

// The braking times in milliseconds: how long a deck takes to reach full
// speed when it starts and to come to a standstill when it stops, imitating a
// turntable's motor. 0 or less means no ramp. Process-wide values set by the
// deck settings and read without a lock by every deck's stream callback; both
// are 0 until set.
void setBrakingTimes(int startMs, int endMs);
int brakingStartMs();
int brakingEndMs();

// Publishes the record as the hub's current deck settings and hands its
// braking times to the decks' ramps: how the deck settings reach the decks.
void publishDeckSettings(const deck_settings &settings);

// What the braking ramp reads: a deck's decoding ring. All calls come from the
// deck's stream-callback thread and must not block or allocate. Frames are
// interleaved stereo floats.
class RampSource
{
public:
    virtual ~RampSource() = default;
    // Copies count frames from the read position on and advances it; returns
    // the frames delivered (0 when nothing can be read now).
    virtual qint64 readFrames(float *dst, qint64 count) = 0;
    // The next frame readFrames delivers; may be negative (before the track).
    virtual qint64 readPosition() const = 0;
    // Moves the read position, as a seek that keeps no reserve.
    virtual void setReadPosition(qint64 position) = 0;
    // The source's sample rate in Hz.
    virtual int sampleRate() const = 0;
};

// The turntable start and stop ramps of a deck. While a ramp runs, the speed
// is the square root of a level that moves linearly between 0 (standstill)
// and 1 (full speed) over the braking time, so a stop from full speed slows
// as sqrt(1 - t / T) and moves the read position by two thirds of the ramp's
// frames. The source is read at that speed by upsampling it 2x with a
// half-band filter, interpolating at the speed and downsampling 2x again. The
// last 500 frames of a stop fade to silence, and a start from standstill
// fades in over its first 500. A ramp read where the last one did not leave
// the source (after plain reads or a seek) starts afresh: nothing read at the
// old position is kept, and the filters settle on the new audio.
//
// The decoding ring owns one and forwards its operations; everything runs on
// the deck's stream-callback thread but the ramp's state, which any thread
// reads (isRamping, averageRampSpeed, rampRoot). The buffers are sized once for a fixed
// chunk, so no call allocates: a larger request is served chunk by chunk,
// exactly as that many smaller calls would be. The sample rate is the
// source's, asked at each call.
class BrakingRamp
{
public:
    // Frames served per chunk of a request.
    static constexpr qint64 kChunkFrames = 4096;

    explicit BrakingRamp(RampSource &source);
    BrakingRamp(const BrakingRamp &) = delete;
    BrakingRamp &operator=(const BrakingRamp &) = delete;

    // The state of a freshly opened source: stopped, with nothing kept from
    // earlier reads. The ring calls it at every open.
    void reset();

    // Like the source's readFrames, but at the ramp's speed, starting (towards
    // full speed) or stopping (towards standstill). With neither braking time
    // set, a start is a plain read. Returns the frames written to dst (fewer
    // than count only when the source delivers too little).
    qint64 readRamped(float *dst, qint64 count, bool starting);

    // Full speed when running, standstill otherwise, without a ramp.
    void setRampState(bool running);

    // Whether a start (or stop) ramp still has a way to go.
    bool isRamping(bool starting) const;

    // The mean speed over the last frames of the ramp, looking back from the
    // present speed: where the audible position lies behind the read position.
    double averageRampSpeed(qint64 frames, bool starting) const;

    // The speed at the next frame: 1 full speed, 0 standstill.
    double rampRoot() const { return m_root.load(std::memory_order_relaxed); }

private:
    // The setup of one chunk: where the level starts and how it moves.
    struct Slope
    {
        double level = 0.0;
        double increment = 0.0; // per frame
        double rampFrames = 0.0;
        int direction = 0;
    };

    double rampFramesFor(int ms) const;
    Slope slopeFor(bool starting);
    qint64 readChunk(float *dst, qint64 count, bool starting);
    qint64 restartUpsampling();
    qint64 takeCarryOver();
    void upsample(qint64 from, qint64 to);
    double interpolate(const Slope &slope, qint64 samples);
    void downsample(float *dst, qint64 frames);

    RampSource &m_source;
    std::atomic<double> m_root{0.0}; // sqrt of the level; published to every thread
    double m_phase = 0.0; // position left over in oversampled samples, [0, 2)
    qint64 m_carryOverPos = 0;
    CircularByteBuffer m_carryOver;
    // Source frames, their 2x oversampled form and the interpolated output
    // (interleaved stereo, sized for one chunk and its look-ahead).
    std::unique_ptr<float[]> m_frames;
    std::unique_ptr<float[]> m_oversampled;
    std::unique_ptr<float[]> m_interpolated;
    HalfBandSection m_upsamplers[2];
    HalfBandSection m_downsamplers[2];
};

} // namespace dj::audio
