#pragma once

// A real-time time-stretcher over Rubber Band: tempo (stretch) and key (pitch)
// move independently. One instance serves one render pipeline and is used from
// one thread at a time; it takes no lock.
//
// Factors. stretch is output duration / input duration (2 plays half as fast),
// pitch is the frequency factor (2 is one octave up). setFactors refuses, and
// keeps the factors it had, anything outside stretch 0.1..10, pitch 0.25..4 or
// below the lowest combined factor stretch × pitch given at creation (at
// least 0.125 with the Finer quality, where Rubber Band fails below it).
//
// Steps. Work is done in steps of stepFrames() input frames each. A caller
// either
//   - runs a single-call step: processSingle(input, framesNeeded(), ...) feeds,
//     runs every step and hands out the output at once; or
//   - splits the work: feed() stores a block (up to maxFramesPerCall() frames),
//     pendingSteps() says how many steps it needs, step() runs one of them (the
//     callers spread them over their audio blocks) and fetch() hands out what
//     the steps made. Feeding while steps are pending runs those steps first,
//     so no input is ever dropped.
// framesNeeded() is the input for the next step of either kind: the frames
// Rubber Band still lacks before it can make more output, at least one step
// and at most maxFramesPerCall(). A caller that feeds what it says and fetches
// everything keeps a steady flow: each fed frame brings about stretch output
// frames once the start-up delay is filled, and nothing is held back.
//
// Timing. The output starts with the first input frame (Rubber Band's start
// delay is padded and trimmed here). latency() is the count of input frames fed
// since the last reset that the output handed out so far does not represent
// yet; so the source frame a caller is about to play is
//     (source position after its last fed frame) - latency() - (output frames it still holds) / stretch.
// inputPosition() is the count of input frames the steps consumed since the
// last reset (fed frames minus those stored for pending steps).
//
// Unity. While both factors are exactly 1 the output is the input itself,
// sample for sample: a delay line holding the recent input replaces Rubber
// Band's output frame for frame, so the output count and the latency stay
// Rubber Band's. Rubber Band keeps running meanwhile, so leaving unity needs no
// warm-up; either way the switch crossfades over crossfadeFrames() frames.
//
// Flush. flush() ends the input: it runs the pending steps and hands out the
// rest of the output, up to the frame that represents the last input frame, as
// many calls as the capacity needs (0 when nothing is left). After a flush only
// reset() brings the stretcher back.
//
// Real time. Every buffer is made at creation, where Rubber Band is also run
// once through the corners of the factor range so that it sizes its own
// buffers there. setFactors, reset, framesNeeded, processSingle, feed,
// pendingSteps, step, fetch, flush, latency and inputPosition then allocate
// nothing, take no lock and do no I/O, except inside Rubber Band:
//   - a pitch other than 1 can make its resampler rebuild its filter (an
//     allocation) in a later step, now and then as the pitch moves;
//   - R2 (Faster) makes a small array whenever its window size changes, which
//     the stretch does outside 0.5..2 and the pitch does when it leaves 1.
// Key lock within 0.5..2 (R2), or any stretch at pitch 1 (R3), is allocation-free.
// R2 is never handed a pitch of exactly 1: its resampler would start and stop
// as the key leaves and reaches 1, an audible jump no crossfade hides.

#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace dj::platform {

class TimeStretcher
{
public:
    // Faster: Rubber Band's R2 engine, light enough for every deck. Finer: the
    // R3 engine, better sound at several times the cost.
    enum class Quality { Faster, Finer };

    static constexpr double kMinStretch = 0.1;
    static constexpr double kMaxStretch = 10.0;
    static constexpr double kMinPitch = 0.25;
    static constexpr double kMaxPitch = 4.0;

    // setFactors' answers.
    static constexpr int kAccepted = 0;
    static constexpr int kRefused = -1;

    // A stretcher for 1..8 channels at 8000..384000 Hz with factors 1 and 1;
    // null when the arguments are out of range or Rubber Band cannot be made.
    static std::unique_ptr<TimeStretcher> create(int channels, int sampleRate, Quality quality = Quality::Faster,
                                                 double lowestCombinedFactor = 0.1);
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher &) = delete;
    TimeStretcher &operator=(const TimeStretcher &) = delete;

    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }
    Quality quality() const { return m_quality; }
    // The largest input block feed() and processSingle() take.
    int maxFramesPerCall() const { return m_maxFrames; }
    // The most output frames the stretcher holds ready: a caller whose output
    // planes have room for this many never leaves output behind in a fetch.
    int maxOutputFrames() const { return m_outCapacity; }
    int stepFrames() const { return m_stepFrames; }
    // The options this adapter gives Rubber Band for a quality (for comparisons).
    static int rubberBandOptions(Quality quality);
    int crossfadeFrames() const { return m_crossfadeFrames; }

    // kAccepted, or kRefused with the factors left as they were.
    int setFactors(double stretch, double pitch);
    double stretch() const { return m_stretch; }
    double pitch() const { return m_pitch; }

    // Forgets all input and output; the factors stay.
    void reset();

    int framesNeeded() const;
    // Feeds frames (planar, one pointer per channel), runs every step and
    // writes up to capacity output frames; returns the count written.
    int processSingle(const float *const *input, int frames, float *const *output, int capacity);
    void feed(const float *const *input, int frames);
    int pendingSteps() const;
    void step();
    // Writes up to capacity of the frames the steps made; returns the count.
    int fetch(float *const *output, int capacity);
    int flush(float *const *output, int capacity);

    int latency() const;
    int64_t inputPosition() const { return m_consumed; }

private:
    // Input handed to Rubber Band at one pair of factors, and the output it
    // is still to bring: each of those frames stands for 1 / stretch input frames.
    struct Segment
    {
        double outFrames;
        double stretch;
        bool unity;
    };

    TimeStretcher(int channels, int sampleRate, Quality quality, double lowestCombinedFactor);
    bool build();
    void warmUp();
    double measureExtraDelay();
    double rubberBandPitch(double pitch) const;
    bool atUnity() const { return m_stretch == 1.0 && m_pitch == 1.0; }
    void runSteps();
    void processChunk(const float *const *input, int frames);
    void padStart();
    void pushSegment(double outFrames, bool unity);
    void drain(bool tail);
    void refill();
    void shapeFrames(int frames, bool tail);
    void compactOutput();
    int handOut(float *const *output, int capacity);

    const int m_channels;
    const int m_sampleRate;
    const Quality m_quality;
    const double m_lowestCombined;
    const int m_maxFrames;
    const int m_stepFrames;
    const int m_crossfadeFrames;
    const int m_outCapacity;
    const int m_historyFrames; // a power of two

    std::unique_ptr<RubberBand::RubberBandStretcher> m_rubberBand;
    double m_stretch = 1.0;
    double m_pitch = 1.0;

    // Fed input waiting for its steps: planar, m_maxFrames per channel.
    std::vector<float> m_pending;
    int m_pendingFrames = 0;
    int m_pendingOffset = 0;
    // Every frame handed to Rubber Band, per channel in a ring.
    std::vector<float> m_history;
    // What Rubber Band gave, before the unity path replaces it.
    std::vector<float> m_retrieved;
    int m_retrievedCapacity = 0;
    // Output ready to hand out, planar, with the input position each frame stands for.
    std::vector<float> m_out;
    std::vector<double> m_outPositions;
    int m_outStart = 0;
    int m_outEnd = 0;
    // Zeros for the start padding and the flush.
    std::vector<float> m_zeros;
    std::vector<const float *> m_inPlanes;
    std::vector<float *> m_outPlanes;

    std::vector<Segment> m_segments; // a ring of fixed capacity
    int m_segmentHead = 0;
    int m_segmentCount = 0;

    bool m_padded = false;
    bool m_flushed = false;
    bool m_tailDone = false;
    int64_t m_startDropLeft = 0;
    double m_extraDelay = 0.0; // source frames Rubber Band's output lags beyond its start delay
    int64_t m_fed = 0;
    int64_t m_consumed = 0;
    double m_position = 0.0;      // input position of the next output frame made
    double m_handedPosition = 0.0; // input position of the next output frame handed out
    int64_t m_unityIndex = 0;     // the input frame the unity path plays next
    float m_unityGain = 1.0f;     // 1: the unity path alone, 0: Rubber Band alone
};

} // namespace dj::platform
