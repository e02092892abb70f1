/*
 * Keeps a master tempo and a sample counter, and answers tempo and phase queries from whichever
 * source currently leads. Tempo changes arrive through setTempo or from the master source's
 * signal; both update the stored tempo, seconds per beat and samples per beat together. The audio
 * thread moves the counter in advance, and the counter's phase is its remainder within a beat or
 * bar. The fields shared between threads are atomics, so readers need no lock. setTempo does not
 * pass its tempo to the Link session; requestLinkTempo does that.
 */
#include "audio/engine/tempo_clock.h"

#include "audio/zpeffects/beat_progress_source.h"
#include "audio/engine/link_session.h"
#include "common/settings_manager.h"

#include <algorithm>

namespace dj {

namespace {

constexpr double defaultTempo = 90.0;
const QString masterBpmKey = QStringLiteral("master-bpm");

// Rounds a non-negative value half up, as the clock's integer fields expect.
std::int64_t roundHalfUp(double value)
{
    return static_cast<std::int64_t>(value + 0.5);
}

} // namespace

TempoClock::TempoClock(QObject *parent) : QObject(parent), m_link(std::make_unique<LinkSession>(defaultTempo))
{
    // The signal names the type without its namespace: queued calls and spies look it up so.
    qRegisterMetaType<IBeatProgressSource *>("IBeatProgressSource*");

    bool ok = false;
    const float stored = settings_manager::instance()->get_value(SETTINGS_GENERAL, masterBpmKey).toFloat(&ok);
    // Missing, unreadable or non-positive settings fall back to 90. This call also gives samples
    // per beat its first real value, 44100 * 60 / 90 = 29400; until then it is 0 and the counter
    // has no phase.
    setTempo(ok && stored > 0.0f ? stored : defaultTempo);

    // Link calls these on its own threads: hand them to the clock's thread.
    m_link->setCallbacks(
        [this](double bpm) { QMetaObject::invokeMethod(this, [this, bpm] { setTempo(bpm); }, Qt::QueuedConnection); },
        [this](std::uint64_t peers) {
            QMetaObject::invokeMethod(this, [this, peers] { onLinkPeers(peers); }, Qt::QueuedConnection);
        });
}

TempoClock::~TempoClock()
{
    // Six significant digits are kept, so 128.123456 is stored as 128.123.
    settings_manager::instance()->set_value(SETTINGS_GENERAL, masterBpmKey, QString::number(tempo(), 'g', 6));
    // Stops Link's threads before the object they post to goes away.
    m_link.reset();
}

bool TempoClock::setTempo(double bpm)
{
    // Written as a negated comparison so that NaN is rejected too.
    if (!(bpm > 0.0))
        return true;

    IBeatProgressSource *source = masterSource();
    // The phase must be read before the new tempo is stored, because the counter's phase depends
    // on the old samples per beat.
    double phase;
    if (isLinkEnabled())
        phase = m_link->phaseNow(1.0);
    else if (source)
        phase = source->beatPhase();
    else
        phase = counterBeatPhase();

    m_tempo.store(bpm, std::memory_order_relaxed);
    m_secondsPerBeat.store(60.0 / bpm, std::memory_order_relaxed);
    const std::int64_t samplesPerBeat = roundHalfUp(sampleRate() * 60.0 / bpm);
    m_samplesPerBeat.store(samplesPerBeat, std::memory_order_relaxed);
    // Places the counter at the same fraction of the new beat: at 44100 Hz, going from 120 to 90
    // BPM at phase 0.5 moves it from 11025 of 22050 samples to 14700 of 29400. A negative phase is
    // taken as 0, since it would wrap to a huge unsigned count. The counter lands in the first
    // beat of its bar.
    m_counter.store(static_cast<std::uint64_t>(roundHalfUp(samplesPerBeat * std::max(phase, 0.0))),
                    std::memory_order_relaxed);

    if (source)
        source->setBPM(bpm);
    emit masterBPMChanged(static_cast<float>(bpm));
    return true;
}

void TempoClock::setMasterSource(IBeatProgressSource *source)
{
    IBeatProgressSource *previous = masterSource();
    // The old source is disconnected first, so its beats no longer reset the counter, and setting
    // the same source again does not connect it twice.
    if (previous) {
        disconnect(previous, &IBeatProgressSource::BPMChanged, this, &TempoClock::receiveSourceBPMChanged);
        disconnect(previous, &IBeatProgressSource::beatNow, this, &TempoClock::beatArrivedFromSource);
    }
    if (isLinkEnabled())
        source = nullptr;

    if (source) {
        // Taken from the new source without a source set, so the old one is not retimed.
        m_masterSource.store(nullptr);
        setTempo(source->currentBPM());
        m_masterSource.store(source);
        connect(source, &IBeatProgressSource::BPMChanged, this, &TempoClock::receiveSourceBPMChanged);
        connect(source, &IBeatProgressSource::beatNow, this, &TempoClock::beatArrivedFromSource);
    } else {
        // The internal clock carries on in phase with the deck that was master.
        if (previous)
            m_counter.store(static_cast<std::uint64_t>(
                                roundHalfUp(samplesPerBeat() * std::max(previous->beatPhase(), 0.0))),
                            std::memory_order_relaxed);
        m_masterSource.store(nullptr);
    }
    emit masterDeckChanged(source);
}

IBeatProgressSource *TempoClock::masterSource() const
{
    return m_masterSource.load();
}

void TempoClock::setSampleRate(int rate)
{
    m_sampleRate.store(rate, std::memory_order_relaxed);
    // The tempo stays and only its length in samples changes: 90 BPM is 29400 samples at 44100 Hz
    // and 32000 at 48000 Hz.
    m_samplesPerBeat.store(roundHalfUp(rate * secondsPerBeat()), std::memory_order_relaxed);
}

double TempoClock::currentBPM() const
{
    return read(Value::Tempo, Reader::Engine);
}

double TempoClock::beatPhase() const
{
    return read(Value::BeatPhase, Reader::Engine);
}

double TempoClock::barPhase() const
{
    return read(Value::BarPhase, Reader::Engine);
}

int TempoClock::masterDeckIndex() const
{
    IBeatProgressSource *source = masterSource();
    return source ? source->deckIndex() : -1;
}

bool TempoClock::isLinkEnabled() const
{
    return m_link->isEnabled();
}

std::uint64_t TempoClock::linkPeers() const
{
    return m_link->numPeers();
}

void TempoClock::enableLink(bool enable)
{
    m_link->enable(enable);
}

void TempoClock::requestLinkTempo(double bpm)
{
    m_link->requestTempo(bpm);
}

void TempoClock::setPeerCallback(PeerCallback callback)
{
    // onLinkPeers reads the callback in the clock's thread without a lock, so it must be set from
    // that thread.
    m_peerCallback = std::move(callback);
}

double TempoClock::tempo() const
{
    return m_tempo.load(std::memory_order_relaxed);
}

double TempoClock::secondsPerBeat() const
{
    return m_secondsPerBeat.load(std::memory_order_relaxed);
}

int TempoClock::sampleRate() const
{
    return m_sampleRate.load(std::memory_order_relaxed);
}

std::int64_t TempoClock::samplesPerBeat() const
{
    return m_samplesPerBeat.load(std::memory_order_relaxed);
}

std::uint64_t TempoClock::sampleCounter() const
{
    return m_counter.load(std::memory_order_relaxed);
}

void TempoClock::setAudible(bool audible)
{
    m_audible.store(audible, std::memory_order_relaxed);
}

bool TempoClock::isAudible() const
{
    return m_audible.load(std::memory_order_relaxed);
}

void TempoClock::advance(int frames)
{
    // Runs with Link off as well, so the frame count behind the host time mapping has no gaps and
    // pending requests are still taken.
    m_link->processBlock(frames);
    if (isAudible() || isLinkEnabled()) {
        // A negative frame count is taken as 0, as the unsigned conversion would otherwise make it
        // enormous.
        m_counter.fetch_add(static_cast<std::uint64_t>(std::max(frames, 0)), std::memory_order_relaxed);
    } else {
        // Idle: wait one sample before a bar line, so the next play starts on a beat and bar.
        const std::int64_t samplesPerBeat = this->samplesPerBeat();
        // 32 beats are 8 whole bars. With 22050 samples per beat the counter rests at 705599, a
        // bar phase of 88199 / 22050, just under 4, and the next frame reaches the bar line.
        m_counter.store(samplesPerBeat >= 1 ? static_cast<std::uint64_t>(samplesPerBeat * 32 - 1) : 0,
                        std::memory_order_relaxed);
    }
}

double TempoClock::audioBPM() const
{
    return read(Value::Tempo, Reader::Audio);
}

double TempoClock::audioBeatPhase() const
{
    return read(Value::BeatPhase, Reader::Audio);
}

double TempoClock::audioBarPhase() const
{
    return read(Value::BarPhase, Reader::Audio);
}

// The order of the checks sets the priority. The reader matters only with Link on; otherwise both
// kinds of reader take the same path, so the master source's getters also run on the audio thread.
double TempoClock::read(Value value, Reader reader) const
{
    if (isLinkEnabled()) {
        // The audio thread takes the session as of its last block: asking Link now would lock.
        switch (value) {
        case Value::Tempo:
            return reader == Reader::Audio ? m_link->blockTempo() : m_link->tempo();
        case Value::BeatPhase:
            return reader == Reader::Audio ? m_link->blockBeatPhase() : m_link->phaseNow(1.0);
        case Value::BarPhase:
            return reader == Reader::Audio ? m_link->blockBarPhase() : m_link->phaseNow(4.0);
        }
    }
    if (IBeatProgressSource *source = masterSource()) {
        switch (value) {
        case Value::Tempo:
            return source->currentBPM();
        case Value::BeatPhase:
            return source->beatPhase();
        case Value::BarPhase:
            return source->barPhase();
        }
    }
    switch (value) {
    case Value::Tempo:
        return tempo();
    case Value::BeatPhase:
        return counterBeatPhase();
    case Value::BarPhase:
        return counterBarPhase();
    }
    return 0.0;
}

void TempoClock::receiveSourceBPMChanged(int channel, double newBpm)
{
    if (!(newBpm > 0.0))
        return;
    // Stores the fields directly instead of calling setTempo, which would send the tempo back to
    // the source that reported it. The counter is left alone, as the source's beats realign it.
    m_tempo.store(newBpm, std::memory_order_relaxed);
    m_secondsPerBeat.store(60.0 / newBpm, std::memory_order_relaxed);
    // The internal beat follows too, so it keeps the master's tempo once the master is gone.
    m_samplesPerBeat.store(roundHalfUp(sampleRate() * 60.0 / newBpm), std::memory_order_relaxed);
    emit masterBPMChanged(static_cast<float>(newBpm));
}

void TempoClock::beatArrivedFromSource()
{
    // One counter serves both beat and bar, so its bar restarts here too.
    m_counter.store(0, std::memory_order_relaxed);
}

double TempoClock::counterBeatPhase() const
{
    const std::int64_t samplesPerBeat = this->samplesPerBeat();
    // Also guards the modulo below against a zero divisor.
    if (samplesPerBeat < 1)
        return 0.0;
    return static_cast<double>(sampleCounter() % static_cast<std::uint64_t>(samplesPerBeat)) / samplesPerBeat;
}

double TempoClock::counterBarPhase() const
{
    const std::int64_t samplesPerBeat = this->samplesPerBeat();
    if (samplesPerBeat < 1)
        return -1.0;
    // Counted in beats, from 0 up to but not including 4: with 22050 samples per beat, a counter
    // of 110250 leaves 22050 of the bar's 88200 samples, which is 1.0.
    return static_cast<double>(sampleCounter() % static_cast<std::uint64_t>(4 * samplesPerBeat)) / samplesPerBeat;
}

void TempoClock::onLinkPeers(std::uint64_t peers)
{
    // A peer count of 0 is still shown, but leaves the tempo alone: there is no session to follow.
    if (m_peerCallback)
        m_peerCallback(peers);
    // Reads the session's tempo now, in the clock's thread, so it is current even if this call
    // waited in the queue.
    if (peers != 0)
        setTempo(m_link->tempo());
}

} // namespace dj
