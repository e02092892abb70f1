#pragma once

// The sound of one sampler slot: the sample it holds and how it plays it on
// the audio thread, in time with its deck. The engine thread hands samples
// and commands over through atomics; the audio thread never allocates, frees,
// waits or logs here.

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <vector>

namespace dj::audio {

// A decoded sample: interleaved stereo 16-bit frames at the file's own rate
// (half the memory of floats: sixteen 30-second samples stay under 100 MB).
struct SampleAudio
{
    std::vector<qint16> frames;
    int sampleRate = 44100;
    // The sample's length in beats of its own tempo; 0 when it has none.
    double beats = 0.0;

    qint64 frameCount() const { return qint64(frames.size() / 2); }
    double seconds() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0.0; }
    qint64 heldBytes() const { return qint64(frames.capacity() * sizeof(qint16)); }
};

// The beats a sample of `seconds` spans at a deck tempo, when it has no tempo
// of its own: the nearer whole number (an exact half goes down), or for a
// sample shorter than a beat 1 / k of a beat.
double beatsAtTempo(double seconds, double deckBpm);

// Where the deck's beat grid stands at the start of an audio block.
struct SamplerGrid
{
    double sixteenths = 0.0;         // position on the grid, in sixteenth notes
    double framesPerSixteenth = 0.0; // 0: the deck has no tempo
    double deckBpm = 0.0;
};

class SamplerPlayback
{
public:
    // A stop or a restart fades out over this many frames before its boundary.
    static constexpr int kFadeFrames = 1000;
    // An immediate restart crossfades the old sound into the new one.
    static constexpr int kCrossfadeFrames = 100;

    SamplerPlayback() = default;
    ~SamplerPlayback();
    SamplerPlayback(const SamplerPlayback &) = delete;
    SamplerPlayback &operator=(const SamplerPlayback &) = delete;

    // == Engine thread ==
    // Hands a sample over; a stopped slot takes it on its next block, a
    // playing one at its next boundary.
    void offer(std::unique_ptr<SampleAudio> audio);
    // Frees the sample the audio thread let go of, if any; its bytes.
    qint64 reclaim();
    void play();
    // Starts a stopped slot; restarts a playing one at once.
    void playNow();
    // With quantization a playing sample ends at its next boundary.
    void stop();
    // A playing sample goes on from where it is, fading in, in phase with the
    // deck's beat when quantized (its stream was made again).
    void resume() { m_resume.store(true, std::memory_order_relaxed); }
    void setLooping(bool on) { m_looping.store(on, std::memory_order_relaxed); }
    void setQuantization(bool on) { m_quantize.store(on, std::memory_order_relaxed); }
    void setQuantizationBeats(double beats);
    void setEnabled(bool on) { m_enabled.store(on, std::memory_order_relaxed); }
    // Asked to play and not yet told of an end.
    bool isPlaying() const { return m_requested.load(std::memory_order_relaxed); }
    // A one-shot ran out since the last call (the slot is stopped then).
    bool takeEnded();
    // Whether a sample was offered or is held.
    bool hasSample() const { return m_hasSample.load(std::memory_order_relaxed); }
    // Bytes held by the samples (sounding, offered and let go of).
    qint64 heldBytes() const { return m_heldBytes.load(std::memory_order_relaxed); }

    // == Any thread ==
    // Seconds into the sounding sample, -1 without one.
    double positionSeconds() const { return m_position.load(std::memory_order_relaxed); }
    double lengthSeconds() const { return m_length.load(std::memory_order_relaxed); }
    // Audio thread: the tempo of the sounding sample (its beats over its
    // length), 0 when it has none.
    double sampleBpm() const;
    // Audible or about to be (waiting for its boundary).
    bool isActive() const { return m_requested.load(std::memory_order_relaxed) || m_sounding.load(std::memory_order_relaxed); }
    bool isWaiting() const { return m_waiting.load(std::memory_order_relaxed); }

    // == Audio thread ==
    // Fills `frames` interleaved stereo frames at outputRate.
    void render(float *out, int frames, int outputRate, const SamplerGrid &grid);
    // The same, but a block of silence (a stopped slot's) is left unwritten:
    // false then, and `out` is as it was.
    bool renderSound(float *out, int frames, int outputRate, const SamplerGrid &grid);
    // Any thread: the deck's grid moved; a playing quantized sample takes
    // its beat phase again on the next block.
    void resync() { m_resync.store(true, std::memory_order_relaxed); }

private:
    enum Command : int { None, Play, PlayNow, Stop };
    enum class State { Stopped, Waiting, Playing };

    // Takes the offered sample when the engine has reclaimed the last one let go of.
    bool takeOffered();
    void startAt(double fraction);
    void toStopped();
    void publishPosition();
    // Moves the read position by less than half a beat so that the sample's
    // beat phase is the grid's, crossfading from where it was.
    void alignToGrid(const SamplerGrid &grid);
    // Frames from the block's start to the next grid boundary; -1 without a grid.
    double framesToBoundary(const SamplerGrid &grid) const;
    // Adds gain × the sample at the read position to out; advances it. False at the end of a one-shot.
    bool produce(float *out, float gain, double &position, double step);

    std::atomic<SampleAudio *> m_offered{nullptr};
    std::atomic<SampleAudio *> m_released{nullptr};
    std::atomic<int> m_command{None};
    std::atomic<bool> m_looping{false};
    std::atomic<bool> m_quantize{true};
    std::atomic<double> m_quantizeBeats{4.0};
    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_requested{false};
    std::atomic<bool> m_sounding{false};
    std::atomic<bool> m_waiting{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_hasSample{false};
    std::atomic<bool> m_resume{false};
    std::atomic<bool> m_resync{false};
    std::atomic<double> m_position{-1.0};
    std::atomic<double> m_length{0.0};
    std::atomic<qint64> m_heldBytes{0};

    // Audio thread only.
    SampleAudio *m_sample = nullptr;
    State m_state = State::Stopped;
    double m_readPosition = 0.0; // frames into the sample
    float m_gain = 1.0f;         // the fade of starts and stops
    float m_lastGain = 0.0f;     // the gain of the last frame made
    bool m_wasEnabled = true;
    bool m_stopAtBoundary = false;
    bool m_restartAtBoundary = false;
    double m_countdown = 0.0;       // frames left of a fade that waits for no boundary
    double m_countdownLength = 0.0;
    double m_tailPosition = 0.0; // the old sound of an immediate restart
    int m_tailFrames = 0;
};

} // namespace dj::audio
