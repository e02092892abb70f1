#pragma once

// The deck's one way to its render pipelines. A deck has two sets of
// {render state, decoding ring, renderer}: the track's and its own
// recording's. The proxy forwards each call to the set the deck mode makes
// active (the rate, tempo and key factors go to both), and counts how long
// the deck has played.
//
// Threads. Engine thread, except that the audio threads may ask which set
// plays and reach its renderer and ring (renderer(), ring()); the proxy keeps
// no lock of its own. Writes to the renderers go through their control path
// (atomics, the seek under the render state's position lock).

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <functional>

namespace dj::audio {

class BassCircularBuffer;
class LoopRegion;
class Scratcher;

class ScratcherProxy : public QObject
{
    Q_OBJECT

public:
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    static constexpr int kTrackSet = 0;
    static constexpr int kRecordingSet = 1;

    // clock: QDateTime::currentMSecsSinceEpoch when empty.
    explicit ScratcherProxy(QObject *parent = nullptr, Clock clock = {});

    // Sets, registered once when the deck is built.
    void setTrackSet(Scratcher *renderer, BassCircularBuffer *ring);
    void setRecordingSet(Scratcher *renderer, BassCircularBuffer *ring);
    void setActiveSet(int index);
    // Any thread: the audio threads ask which set plays.
    int activeSet() const { return m_active.load(std::memory_order_relaxed); }
    // The active set's renderer and ring (null before registration).
    Scratcher *renderer() const { return renderer(activeSet()); }
    BassCircularBuffer *ring() const { return ring(activeSet()); }
    // The renderer and ring of one set, active or not.
    Scratcher *renderer(int set) const { return m_sets[size_t(set)].renderer; }
    BassCircularBuffer *ring(int set) const { return m_sets[size_t(set)].ring; }

    bool isTrackLoaded() const;
    bool isRendererRunning() const;
    bool isStoppedAtStart() const;
    bool getScratchFlag() const;

    // Play and play-time count.
    void startRenderer();
    void pauseRenderer();
    bool wasStarted() const { return m_started; }
    void clearStarted() { m_started = false; }
    qint64 playedMilliseconds() const { return m_started ? m_playedMs : 0; }
    void resetPlayTime();

    // The active source.
    int sampleRate() const;
    int channels() const;
    QString trackPath() const;
    qint64 lengthInFrames() const;
    float lengthInSeconds() const;
    double bufferedSeconds() const;
    qint64 positionFrames() const;
    double framesToSeconds(double frames) const;
    double secondsToFrames(double seconds) const;
    bool requestCueBlock(qint64 position, int index);

    // A seek to frames; it arms the end-of-track event again. With resync
    // the slip timeline is anchored at the new position.
    void setPosition(double frames, bool resync);
    void setLoop(LoopRegion *loop);
    void clearLoop();

    // Both renderers.
    void setRateFactor(double rate);
    void setStretchFactor(double tempo);
    void setPitchFactor(double keyFactor);
    // Rate times tempo of the active renderer; 1 without one.
    double speedFactor() const;

    bool isReverse() const;
    void setReverse(int reverse);
    // Back to the slip timeline when force is set or the deck is in slip mode.
    void requestResync(bool force);
    // Anchors the slip timeline at the current position (the slip position is saved).
    void markSlipPosition();
    // A jump by frames from the current position; with resync the slip
    // timeline is anchored after it, with onBeat it waits for the next beat.
    void setStartOffset(double frames, bool resync, bool onBeat);

private:
    struct Set
    {
        Scratcher *renderer = nullptr;
        BassCircularBuffer *ring = nullptr;
    };

    qint64 now() const;
    double ringRate() const;
    // Calls change(Scratcher &) on each registered renderer.
    template <typename Change>
    void forBothRenderers(Change &&change);

    const Clock m_clock;
    std::array<Set, 2> m_sets;
    std::atomic<int> m_active{kTrackSet};
    bool m_started = false;
    qint64 m_startMs = -1;
    qint64 m_playedMs = 0;
};

} // namespace dj::audio
