// Tap tempo, BPM edits with their undo list, and the deck as the tempo
// clock's beat source.

#include "audio/deck/bass_stream.h"

#include "audio/deck/render_state.h"
#include "audio/deck/scratcher.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dj::audio {

namespace {

// Listening ends this long after the last tap.
constexpr int kTapTimeoutMs = 2000;
// The same limit in the seconds of m_tapClock. tapTempo compares tap times with it, so a late tap
// starts a new series even if the timer has not fired yet.
constexpr double kTapTimeoutSeconds = kTapTimeoutMs / 1000.0;
constexpr double kBeatsPerBar = 4.0;

} // namespace

// Switching on starts from an empty series. Switching off drops the taps without setting a BPM,
// because onTapTimerTimeout returns at once when listening has ended.
void BassStream::toggleTapListening()
{
    m_tapListening = !m_tapListening;
    qDebug() << "Listening for BPM taps : " << m_tapListening;
    if (m_tapListening)
        forgetTaps();
    report(AUDIO_TAP_LISTEN, m_tapListening);
}

void BassStream::forgetTaps()
{
    // Zero marks an unused slot: the average and the count at the timeout both skip zeros, so old
    // intervals must not stay here.
    m_tapIntervals.fill(0.0);
    // Zero also means that no series runs, which tapTempo tests to recognise the first tap.
    m_previousTap = 0.0;
    m_tappedBpm = 0.0;
    m_tapCount = 0;
}

void BassStream::restartTapSeries(double now)
{
    forgetTaps();
    m_previousTap = now;
    m_lastTap = now;
    // The play position of the first tap anchors the beat grid when the series ends.
    m_firstTapPosition = getPlayPosition();
}

void BassStream::tapTempo()
{
    if (!m_tapListening)
        return;
    if (!m_tapTimer) {
        m_tapTimer = new QTimer(this);
        m_tapTimer->setInterval(kTapTimeoutMs);
        m_tapTimer->setSingleShot(true);
        connect(m_tapTimer, &QTimer::timeout, this, &BassStream::onTapTimerTimeout);
    }
    // Starting a running timer restarts it, so the timeout counts from the latest tap, not from
    // the first.
    m_tapTimer->start();
    const double now = m_tapClock();
    // The first tap, or one after a pause the timer would have ended the series at.
    if (m_previousTap == 0.0 || !(now - m_lastTap <= kTapTimeoutSeconds)) {
        restartTapSeries(now);
        return;
    }
    m_previousTap = m_lastTap;
    m_lastTap = now;
    // m_tapCount counts intervals, not taps, and the modulo turns the array into a ring: once it
    // is full, the newest interval replaces the oldest.
    m_tapIntervals[size_t(m_tapCount % kTapIntervals)] = m_lastTap - m_previousTap;
    double sum = 0.0;
    int counted = 0;
    // The average takes the whole ring in no particular order. Two intervals of 0.5 s give a sum
    // of 1.0 over 2, so 60 / 0.5 = 120 BPM.
    for (double interval : m_tapIntervals) {
        sum += interval;
        if (interval != 0.0)
            ++counted;
    }
    // Taps at one instant measure nothing.
    if (counted > 0 && sum > 0.0)
        m_tappedBpm = 60.0 / (sum / counted);
    ++m_tapCount;
    // The BPM shows from the third tap on.
    report(AUDIO_TAP_BPM, m_tapCount >= 2 ? m_tappedBpm : 0.0);
}

// The pause after the last tap ends the series and applies the result. With fewer than two
// intervals, listening still ends but the track keeps its BPM.
void BassStream::onTapTimerTimeout()
{
    if (!m_tapListening)
        return;
    m_tapListening = false;
    report(AUDIO_TAP_LISTEN, false);
    const int intervals = int(std::count_if(m_tapIntervals.begin(), m_tapIntervals.end(),
                                            [](double interval) { return interval != 0.0; }));
    if (intervals < 2 || !(m_tappedBpm > 0.0))
        return;
    // The first beat within the first beat length.
    const double beat = 60.0 / m_tappedBpm;
    // Steps back from the first tap by whole beats. At 120 BPM a beat lasts 0.5 s, so a first tap
    // at 10.3 s puts the first beat at 0.3 s.
    const double first = m_firstTapPosition > beat ? std::fmod(m_firstTapPosition, beat) : m_firstTapPosition;
    AUDIOBPMResults &record = m_trackInfo.beats;
    // Read before the list is cleared below, since it decides whether a grid is built again.
    const bool hadBeats = !record.beats.isEmpty();
    record.firstBeat = 0.0;
    record.beats.clear();
    if (hadBeats) {
        record.bpm = m_tappedBpm;
        // Equal bounds give a single beat. That is enough to make the list non-empty, so
        // setTrackBPM goes on to moveBeatGrid.
        rebuildBeatGrid(record, first, first);
    }
    m_beatGridHistory.append({record.firstBeat, record.bpm});
    setTrackBPM(m_tappedBpm, true);
}

void BassStream::pushBeatGridHistory()
{
    // An entry holds only the first beat and the BPM; undoBeatGrid builds the beats again from
    // these two.
    m_beatGridHistory.append({m_trackInfo.beats.firstBeat, m_trackInfo.beats.bpm});
}

void BassStream::undoBeatGrid()
{
    if (m_beatGridHistory.isEmpty())
        return;
    // Taking the entry off the list lets repeated calls walk further back until the list is empty.
    const BeatGridEntry entry = m_beatGridHistory.takeLast();
    // The BPM must be in place before the rebuild, which reads the beat length from the record.
    m_trackInfo.beats.bpm = entry.bpm;
    rebuildBeatGrid(m_trackInfo.beats, entry.firstBeat, entry.firstBeat);
    setTrackBPM(entry.bpm, true);
}

void BassStream::clearTapTimes()
{
    forgetTaps();
    m_beatGridHistory.clear();
}

bool BassStream::setTrackBPM(double bpm, bool report)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(bpm > 0.0) || !std::isfinite(bpm))
        return false;
    m_trackInfo.beats.bpm = bpm;
    m_trackInfo.media.bpm = bpm;
    updateAudioMirrors();
    if (report) {
        // The parameter hides the method of the same name, hence the explicit this.
        this->report(AUDIO_MEDIA_INFO, QVariant::fromValue(m_trackInfo.media));
        this->report(AUDIO_BPM_RESULTS, QVariant::fromValue(m_trackInfo.beats));
    }
    if (!m_trackInfo.beats.beats.isEmpty())
        moveBeatGrid(0.0);
    else
        updateBeatInfo();
    updateAudioMirrors();
    return true;
}

void BassStream::setFirstBeatHere()
{
    AUDIOBPMResults &record = m_trackInfo.beats;
    if (!m_trackInfo.analysed || !(record.bpm > 0.0))
        return;
    AUDIOBPMResults copy = record;
    // The grid starts at the play position and runs to the end of the track. From 30 s to 180 s at
    // 120 BPM that makes 301 beats, both ends included.
    rebuildBeatGrid(copy, getPlayPosition(), getTrackLengthSeconds());
    record.beats = copy.beats;
    record.firstBeat = copy.firstBeat;
    record.path = m_trackInfo.media.path;
    updateAudioMirrors();
    updateBeatInfo();
    report(AUDIO_BPM_RESULTS, QVariant::fromValue(record));
}

// Fills the record with beats at its own BPM between the two times, in seconds. Without a usable
// BPM or with a bound that is not finite, the list is left empty but firstBeat is already set.
void BassStream::rebuildBeatGrid(AUDIOBPMResults &record, double from, double to)
{
    record.beats.clear();
    record.firstBeat = from;
    if (!(record.bpm > 0.0) || !std::isfinite(from) || !std::isfinite(to))
        return;
    const double beat = 60.0 / record.bpm;
    // Counted by index, so that the sum of steps does not drift.
    for (qint64 i = 0;; ++i) {
        const double t = from + double(i) * beat;
        if (t > to)
            break;
        // The start may lie before the track: from -0.2 s to 1.0 s at 120 BPM the list gets 0.3
        // and 0.8, while firstBeat stays -0.2.
        if (t >= 0.0)
            record.beats.append(BeatRecord{t, record.bpm, 0.0f});
    }
}

void BassStream::setSamplerDefaultType(int type)
{
    m_samplerDefaultType = type;
    report(AUDIO_SAMPLER_DEFAULT_TYPE, type);
}

// The beat source. The audio threads read these: atomics only.

double BassStream::beatsSinceFirstBeat() const
{
    // NaN tells beatPhase and barPhase that there is no beat to count. Otherwise frame 441000 at
    // 44100 Hz is 10 s, and with the first beat at 0.5 s and 120 BPM the result is 19 beats.
    const double bpm = getBPM();
    const double first = m_audioFirstBeat.load(std::memory_order_relaxed);
    const Scratcher *renderer = m_scratcherProxy.renderer();
    if (!renderer)
        return std::numeric_limits<double>::quiet_NaN();
    const RenderState &state = renderer->renderState();
    const int rate = state.sampleRate.load(std::memory_order_relaxed);
    if (!(bpm > 0.0) || std::isnan(first) || rate <= 0)
        return std::numeric_limits<double>::quiet_NaN();
    // A seek not yet rendered counts as done.
    const double pending = state.pendingSeek.load(std::memory_order_relaxed);
    const double frames = pending >= 0.0 ? pending : double(state.audiblePosition.load(std::memory_order_relaxed));
    return (frames / rate - first) * bpm / 60.0;
}

double BassStream::beatPhase()
{
    // A sampler deck's beat is its slots' step clock.
    if (m_deckMode.load(std::memory_order_relaxed) == 1)
        return m_samplerStepClock.beatPhase();
    const double beats = beatsSinceFirstBeat();
    // floor rather than truncation keeps the phase in 0 to 1 before the first beat too: -0.25
    // beats gives 0.75. The value -1 means no beat.
    return std::isnan(beats) ? -1.0 : beats - std::floor(beats);
}

double BassStream::barPhase()
{
    const double beats = beatsSinceFirstBeat();
    if (std::isnan(beats))
        return -1.0;
    const double bar = std::fmod(beats, kBeatsPerBar);
    // fmod keeps the sign of its input, so one beat before the first gives -1, which becomes beat
    // 3 of the bar before.
    return bar < 0.0 ? bar + kBeatsPerBar : bar;
}

double BassStream::currentBPM()
{
    const double bpm = getBPM();
    if (m_deckMode == 1) {
        const double factor = m_samplerTempoFactor.load(std::memory_order_relaxed);
        // A factor of 0 comes from a pitch of -100 %; the small value keeps the BPM above zero.
        return factor == 0.0 ? 0.1 : factor * samplerBaseBpm();
    }
    if (m_deckMode == 2)
        return bpm;
    // The tempo without the bend, as the engine thread last set it.
    return bpm * m_audioSpeedRatio.load(std::memory_order_relaxed);
}

double BassStream::samplerBaseBpm() const
{
    // The pack's BPM goes first, then the deck's own, then the constant, so the result is above
    // zero as long as the constant is.
    const double pack = m_samplerPackBpm.load(std::memory_order_relaxed);
    if (pack > 0.0)
        return pack;
    const double bpm = getBPM();
    return bpm > 0.0 ? bpm : kSamplerDeckBpm;
}

int BassStream::setBPM(double bpm)
{
    if (!std::isfinite(bpm))
        return 0;
    m_tempoSet.store(true, std::memory_order_relaxed);
    const double base = m_deckMode == 1 ? samplerBaseBpm() : getBPM();
    if (hasStream() || m_deckMode == 1) {
        // The tempo moves, never the track's BPM: a track without one cannot follow.
        if (!(bpm > 0.0) || !(base > 0.0))
            return 0;
        // With a base of 120, a request for 126 becomes +5 %. setPitchPercent may clamp that to
        // the pitch range, so the signal below carries currentBPM() and not the requested value.
        setPitchPercent((bpm / base - 1.0) * 100.0, true);
        emit BPMChanged(deckNumber(), currentBPM());
        return 1;
    }
    // With no track and no sampler deck there is no tempo to move, so the value is stored as the
    // BPM itself.
    const bool set = setTrackBPM(bpm, false);
    report(AUDIO_PITCH, 0);
    return set ? 1 : 0;
}

} // namespace dj::audio
