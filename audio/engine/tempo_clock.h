#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace dj {

class IBeatProgressSource;
class LinkSession;

// The engine's master tempo. Answers the tempo and the beat and bar phase from
// an Ableton Link session when Link is on, else from the master source (a
// deck) when one is set, else from its own sample counter, which the master
// output advances once per audio block.
//
// The clock lives in the engine thread. advance(), setAudible() and the
// audio...() readers run in the master output's audio thread: they never
// allocate, lock or signal. Link's tempo and peer notifications are queued to
// the clock's thread before they touch anything.
class TempoClock : public QObject
{
    Q_OBJECT
public:
    using PeerCallback = std::function<void(std::uint64_t peers)>;

    explicit TempoClock(QObject *parent = nullptr);
    ~TempoClock() override;

    // Ignores a tempo that is not above 0; otherwise keeps the internal phase
    // within the beat, retimes the master source and announces the tempo.
    // Always returns true.
    bool setTempo(double bpm);
    // A deck to follow, or nullptr for the internal clock. Ignored (taken as
    // nullptr) while Link is on.
    void setMasterSource(IBeatProgressSource *source);
    IBeatProgressSource *masterSource() const;
    void setSampleRate(int rate);

    double currentBPM() const;
    double beatPhase() const;
    // Beats within the 4-beat bar; -1 while the internal clock has no tempo.
    double barPhase() const;
    // The master source's 0-based deck index, -1 without a source.
    int masterDeckIndex() const;

    bool isLinkEnabled() const;
    std::uint64_t linkPeers() const;
    void enableLink(bool enable);
    // Asks the Link session for a tempo; the next audio block applies it.
    void requestLinkTempo(double bpm);
    // Called in the clock's thread with the new peer count when Link peers
    // come or go.
    void setPeerCallback(PeerCallback callback);

    // The clock's own fields.
    double tempo() const;
    double secondsPerBeat() const;
    int sampleRate() const;
    std::int64_t samplesPerBeat() const;
    std::uint64_t sampleCounter() const;

    // Audio thread, once per master block: whether any deck is audible.
    void setAudible(bool audible);
    bool isAudible() const;
    // Audio thread, once per master block of the given number of frames.
    void advance(int frames);
    // Audio thread readers: tempo and phases as of the last block (Link) or
    // now (master source, internal counter).
    double audioBPM() const;
    double audioBeatPhase() const;
    double audioBarPhase() const;

signals:
    void masterBPMChanged(float bpm);
    void masterDeckChanged(IBeatProgressSource *beatProgressSource);

public slots:
    void receiveSourceBPMChanged(int channel, double newBpm);
    void beatArrivedFromSource();

private:
    enum class Value { Tempo, BeatPhase, BarPhase };
    enum class Reader { Engine, Audio };
    // The value from Link when it is on, else from the master source, else from the counter.
    double read(Value value, Reader reader) const;
    double counterBeatPhase() const;
    double counterBarPhase() const;
    void onLinkPeers(std::uint64_t peers);

    std::atomic<double> m_secondsPerBeat{60.0 / 90.0};
    std::atomic<double> m_tempo{90.0};
    std::atomic<IBeatProgressSource *> m_masterSource{nullptr};
    std::atomic<int> m_sampleRate{44100};
    std::atomic<std::uint64_t> m_counter{0};
    std::atomic<std::int64_t> m_samplesPerBeat{0};
    std::atomic<bool> m_audible{false};
    std::unique_ptr<LinkSession> m_link;
    PeerCallback m_peerCallback;
};

} // namespace dj
