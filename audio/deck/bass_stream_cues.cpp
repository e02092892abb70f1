// The deck's cues: the cue map, hot cues, going to a cue (at once or on the
// next beat), saved loops and their arming, and the start cue of a track.

#include "audio/deck/bass_stream.h"

#include "audio/deck/phrase_cues.h"
#include "common/app_settings.h"
#include "online/usage/tracking_manager.h"

#include <QDebug>
#include <QMutexLocker>

#include <cmath>

namespace dj::audio {

namespace {

// Usage event of a cue being set.
constexpr int kCueSetEvent = 60;

// The colour a cue gets whenever it is set: hot cues 1-8 have their own.
qint32 defaultCueColour(int number)
{
    // The table is indexed with number - 1, so cue 1 takes 0, cue 2 takes 8 and cue 8 takes 6. Cue
    // 0 and numbers above 8 fall back to PAD_COLOR_DEFAULT.
    static constexpr qint32 kHotCueColours[] = {0, 8, 2, 4, 3, 7, 1, 6};
    return number >= 1 && number <= 8 ? kHotCueColours[number - 1] : PAD_COLOR_DEFAULT;
}

} // namespace

// The map ---------------------------------------------------------------------------

QMap<int, AudioCue> BassStream::cues() const
{
    QMutexLocker lock(&m_cueLock);
    // The caller gets its own map, so it can walk the cues after the lock is gone while another
    // thread changes m_cues.
    return m_cues;
}

void BassStream::storeCue(const AudioCue &cue)
{
    QMutexLocker lock(&m_cueLock);
    m_cues.insert(cue.number, cue);
}

void BassStream::replaceCues(const QMap<int, AudioCue> &cues)
{
    QMutexLocker lock(&m_cueLock);
    m_cues = cues;
}

// Hands out a copy. Changes to it reach the deck only through storeCue, which is how editCue and
// setCue use it.
std::optional<AudioCue> BassStream::findCue(int number) const
{
    QMutexLocker lock(&m_cueLock);
    const auto found = m_cues.constFind(number);
    if (found == m_cues.constEnd())
        return std::nullopt;
    return *found;
}

int BassStream::firstCueNumber() const
{
    QMutexLocker lock(&m_cueLock);
    // QMap keeps its keys sorted, so this is the lowest cue number. An empty map gives -1, the
    // value m_activeCue holds when there is no cue.
    return m_cues.isEmpty() ? -1 : m_cues.firstKey();
}

void BassStream::reportCue(const AudioCue &cue)
{
    report(AUDIO_CUE, QVariant::fromValue(cue));
}

int BassStream::isCueSet(int cueno)
{
    return findCue(cueno).has_value();
}

void BassStream::sendAllCues()
{
    // Walks a copy of the map, so m_cueLock is free while the reports go out and a receiver may
    // ask for cues again.
    for (const AudioCue &cue : cues())
        reportCue(cue);
}

// Setting and changing cues ------------------------------------------------------------

void BassStream::setCue(int cueno)
{
    setCue(cueno, double(getPositionFrames()) / streamRate(), true);
}

void BassStream::setCue(int num, double secpos, bool snap)
{
    // A position that is no number of seconds has no frame to return to.
    if (!hasStream() || !std::isfinite(secpos))
        return;
    // Setting a cue that exists starts from its stored copy: its name survives, and so does its
    // loop length unless a running loop replaces it below.
    AudioCue cue = findCue(num).value_or(AudioCue());
    if (cue.number != num) {
        cue.number = num;
        cue.name = QStringLiteral("Cue %1").arg(num);
    }
    if (num != 0 && rendererHasLoop()) {
        // A hot cue set inside a running loop saves the loop.
        cue.loopLength = float(GetLoopLengthBeats());
        // The loop start replaces the position passed in, and snapping is turned off so that the
        // cue stays exactly where the loop begins.
        secpos = GetLoopStartInSeconds();
        snap = false;
    }
    cue.type = defaultCueColour(num);
    cue.position = secpos;
    cue.frames = toFrames(secpos);
    if (snap) {
        if (const std::optional<SnapGrid> grid = snapGrid("Could not snap to beat BPM is 0")) {
            // The frame is snapped first and the seconds are derived from it, so that both
            // describe the same point. Without a grid the unsnapped pair stays.
            cue.frames = snapToGrid(cue.frames, *grid);
            cue.position = double(cue.frames) / streamRate();
        }
    }
    cue.path = m_scratcherProxy.trackPath();
    storeCue(cue);
    // Cues 1 to 9 ask for blocks 11 to 19. The request uses the snapped frame, so it has to come
    // after the grid step.
    if (num >= 1 && num <= 9)
        m_scratcherProxy.requestCueBlock(cue.frames, num + 10);
    m_activeCue = num;
    // Applies to cue 0 only: set during a scratch with the lock setting on, it also becomes the
    // frame the scratch returns to.
    if (num == 0 && m_scratching && app_settings::instance().current_deck_settings.get()->lock_cue_on_scratch)
        m_scratchReturnPos = cue.frames;
    reportCue(cue);
    TrackingManager::instance()->logEvent(kCueSetEvent, deckNumber(), int(cue.position), QString(),
                                          QString::number(num));
}

// Works on a copy and stores it back, so the callback runs without m_cueLock and may call methods
// that take it. It must leave cue.number alone, because storeCue uses that as the key.
bool BassStream::editCue(int cueno, const std::function<void(AudioCue &)> &edit)
{
    std::optional<AudioCue> cue = findCue(cueno);
    if (!cue)
        return false;
    edit(*cue);
    storeCue(*cue);
    reportCue(*cue);
    return true;
}

int BassStream::setCueName(int cueno, QString name)
{
    return editCue(cueno, [&name](AudioCue &cue) { cue.name = name; });
}

int BassStream::setCueColor(int cueno, PadColors color)
{
    return editCue(cueno, [color](AudioCue &cue) { cue.type = color; });
}

// Removing cues ------------------------------------------------------------------------

void BassStream::removeSavedLoopPlaying()
{
    // Checks the kind first, so a loop that is not LOOP_SAVED keeps running when cues are removed.
    if (rendererHasLoop() && loopRecord().read().kind == LOOP_SAVED) {
        removeLoop();
        sendLoopInfo(0);
    }
}

void BassStream::removeCue(int cueno)
{
    // Number 0 stands for the active cue here, not for cue 0. With no active cue this becomes -1,
    // which is normally not in the map, and nothing happens.
    const int num = cueno == 0 ? m_activeCue : cueno;
    std::optional<AudioCue> removed;
    {
        // The lock covers only the lookup and the erase. The reports and firstCueNumber, which
        // takes the same lock, come after it is released.
        QMutexLocker lock(&m_cueLock);
        const auto found = m_cues.find(num);
        if (found == m_cues.end())
            return;
        removed = *found;
        m_cues.erase(found);
    }
    removeSavedLoopPlaying();
    report(AUDIO_CUE_REMOVED, num);
    report(AUDIO_REMOVED_CUE, QVariant::fromValue(*removed));
    // The lowest remaining cue takes over: with cues 1, 3 and 5, removing the active 3 makes 1
    // active. If none is left the result is -1.
    if (num == m_activeCue)
        m_activeCue = firstCueNumber();
    if (num == m_armedSavedLoop) {
        m_armedSavedLoop = -1;
        AUDIOLoop none;
        none.length = 1.0;
        report(AUDIO_ARMED_SAVED_LOOP, QVariant::fromValue(none));
    }
}

void BassStream::removeAllCues()
{
    {
        QMutexLocker lock(&m_cueLock);
        m_cues.clear();
    }
    report(AUDIO_CUES_CLEARED, 0);
    removeSavedLoopPlaying();
    m_activeCue = -1;
    // The map is already empty, so this finds no cue to disarm or report and just resets
    // m_armedSavedLoop.
    setSavedLoopActive(-1, false);
}

// Active cue and position --------------------------------------------------------------

int BassStream::getActiveCue()
{
    return m_activeCue;
}

void BassStream::setActiveCue(int cueno)
{
    m_activeCue = cueno;
}

void BassStream::setActiveCueToFirst()
{
    m_activeCue = firstCueNumber();
}

int BassStream::posIsAtCue(int cueno)
{
    const std::optional<AudioCue> cue = findCue(cueno);
    // Compares whole frames exactly: one frame beside the cue counts as not being there, and so
    // does a missing cue.
    return cue && cue->frames == getPositionFrames();
}

double BassStream::getCuePositionInSeconds(int cueno)
{
    const std::optional<AudioCue> cue = findCue(cueno);
    return cue ? cue->position : -1.0;
}

// Going to a cue -------------------------------------------------------------------------

bool BassStream::goToCue(int cueno, bool ignoreQuantization)
{
    const std::optional<AudioCue> cue = findCue(cueno);
    if (!cue)
        return false;
    // The active cue and the jump report change before the move, and also when the jump is merely
    // armed for the next beat.
    m_activeCue = cueno;
    report(AUDIO_CUE_JUMP, cueno);
    if (!isQuantize() || !isPlaying() || ignoreQuantization) {
        const bool keepSlip = isSlipMode() && isPlaying();
        // The result is true only for a move made at once. In slip mode during playback the last
        // argument is false, otherwise true.
        const bool moved = setBytesPosition(cue->frames, false, !keepSlip) != 0;
        if (moved && cue->loopLength > 0.0f)
            startSavedLoop(*cue);
        return moved;
    }
    // Reached only when the deck plays quantised and the caller did not override it. The false
    // returned below means "not moved yet", not that the cue is missing.
    armQuantisedJump(*cue);
    return false;
}

void BassStream::startSavedLoop(const AudioCue &cue)
{
    if (!hasStream())
        return;
    setLoopStartFrame(cue.frames, false);
    // The length in beats becomes seconds here: a cue at 30 s with 4 beats of 0.5 s ends its loop
    // at 32 s.
    SetLoopEnd(cue.position + cue.loopLength * GetBeatIntervalInSeconds(), false, m_snapSize > 0.0, LOOP_SAVED);
    SetLoopLengthInBeats(cue.loopLength);
    sendLoopInfo(0);
}

// Playback goes on to the next beat of the grid anchored at the cue, then
// lands on the cue: a one-pass loop from the cue whose pass ends there.
void BassStream::armQuantisedJump(const AudioCue &cue)
{
    if (rendererHasLoop()) {
        const LoopBounds loop = loopRecord().read();
        // A jump already pending to this same frame is kept and merely gets a new end. Any other
        // loop is removed first, since the jump needs the deck's loop for itself.
        const bool pendingJumpHere = (loop.kind == LOOP_QUANTISED_JUMP || loop.kind == LOOP_SAVED_LOOP_JUMP)
                                     && loop.start == cue.frames;
        if (!pendingJumpHere) {
            removeLoop();
            sendLoopInfo(0);
        }
    }
    setLoopStartFrame(cue.frames, false);
    const double beat = GetBeatIntervalInSeconds();
    const double position = getPlayPosition();
    // fmod keeps the sign of its first argument, so a position before the cue gives a negative
    // rest. With a cue at 10.0 s and a 0.5 s beat, 12.2 s gives 0.2 and a jump at 12.5 s; 9.8 s
    // gives -0.2, corrected to 0.3, and a jump at 10.0 s.
    double sinceBeat = std::fmod(position - cue.position, beat);
    if (sinceBeat < 0.0)
        sinceBeat += beat;
    // A grid point: rounded, so that it does not land a frame early.
    const qint64 jump = std::llround(streamRate() * (position + (beat - sinceBeat)));
    const bool synced = m_snapSize > 0.0;
    if (cue.loopLength <= 0.0f) {
        setLoopEndFrame(jump, false, synced, LOOP_QUANTISED_JUMP);
        return;
    }
    // A cue with a loop needs two ends: the frame where the present pass stops goes into
    // previousEnd, and the loop's own end is set below.
    loopRecord().update([jump](LoopBounds &bounds) { bounds.previousEnd = jump; });
    SetLoopEnd(cue.position + cue.loopLength * beat, false, synced, LOOP_SAVED_LOOP_JUMP);
    SetLoopLengthInBeats(cue.loopLength);
    sendLoopInfo(0);
}

// Saved loops ------------------------------------------------------------------------------

bool BassStream::setSavedLoopActive(int num, bool clearAll)
{
    QVector<AudioCue> disarmed;
    {
        QMutexLocker lock(&m_cueLock);
        for (AudioCue &cue : m_cues) {
            // Without clearAll only the armed cue loses its flag. Changed cues are collected here
            // and reported once the lock is released.
            if (cue.active && (clearAll || cue.number == m_armedSavedLoop)) {
                cue.active = false;
                disarmed.append(cue);
            }
        }
    }
    for (const AudioCue &cue : disarmed)
        reportCue(cue);
    // -1 asks for disarming alone, so no cue is looked up.
    if (num == -1) {
        m_armedSavedLoop = -1;
        return true;
    }
    if (!editCue(num, [](AudioCue &cue) { cue.active = true; }))
        return false;
    m_armedSavedLoop = num;
    return true;
}

int BassStream::getArmedSavedLoop() const
{
    return m_armedSavedLoop;
}

void BassStream::engageArmedSavedLoop(double seconds)
{
    if (m_armedSavedLoop == -1)
        return;
    const std::optional<AudioCue> cue = findCue(m_armedSavedLoop);
    if (!cue) {
        m_armedSavedLoop = -1;
        return;
    }
    const double end = cue->position + cue->loopLength * GetBeatIntervalInSeconds();
    // The window includes the cue and excludes the loop end: for 30 s plus 4 beats of 0.5 s, 30.0
    // engages and 32.0 does not. A cue without a loop length has an empty window.
    if (seconds < cue->position || seconds >= end)
        return;
    // Quantisation is bypassed so that the loop starts now. If a loop is already running the deck
    // stays in it, but the arming is still used up.
    if (!rendererHasLoop())
        goToCue(cue->number, true);
    setSavedLoopActive(-1, false);
    sendLoopInfo(UI_TOGGLE_SAVED_LOOP);
}

// The start cue ------------------------------------------------------------------------------

void BassStream::applyStartCue(const AUDIOTrackInfo &info)
{
    // A cue 0 that is already in the map wins over the first beat.
    if (!isCueSet(0))
        setCue(0, info.beats.firstBeat, false);
    if (isPlaying())
        return;
    const QMap<int, AudioCue> &trackCues = info.media.cues;
    // Automix with the intro/outro setting starts at the first phrase cue, provided the track
    // brings special cues. The deck then moves without going through cue 0.
    if (m_automixRunning && app_settings::instance().current_cfg_general.get()->use_intro_outro
        && trackCues.contains(kFirstSpecialCue)) {
        const double phrase = firstPhraseCueTime(collectSpecialCues(trackCues), float(info.beats.firstBeat),
                                                 float(info.beats.bpm));
        setBytesPosition(toFrames(phrase), false, true);
        return;
    }
    goToCue(0, false);
}

void BassStream::reapplyStartCue()
{
    // The playing test comes before applyStartCue because that method would set a missing cue 0
    // even on a playing deck.
    if (isTrackLoaded() && !isPlaying())
        applyStartCue(m_trackInfo);
}

// Cueing flags ---------------------------------------------------------------------------------

bool BassStream::isCueing()
{
    return m_cueHeld;
}

bool BassStream::isHotCueing()
{
    return m_hotCuePreview;
}

void BassStream::setCueing(bool cueing)
{
    m_cueHeld = cueing;
    report(AUDIO_CUE_HELD, cueing);
}

void BassStream::setHotCueing(bool cueing)
{
    // Unlike setCueing, this changes the flag without a report.
    m_hotCuePreview = cueing;
}

bool BassStream::isSmartCueing()
{
    // Shares its flag with isCueing, so setCueing governs both answers.
    return m_cueHeld;
}

} // namespace dj::audio
