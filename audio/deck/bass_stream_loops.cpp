// The deck's loop: the loop record each render set shares with its renderer,
// setting and removing the loop, snapping its points to the beat grid, and
// the loop report.

#include "audio/deck/bass_stream.h"

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/scratcher.h"
#include "common/ui_actions.h"

#include <QDebug>

#include <cmath>

namespace dj::audio {

// The record -------------------------------------------------------------------------

LoopBounds LoopRegion::read() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bounds;
}

void LoopRegion::clear()
{
    update([](LoopBounds &bounds) { bounds = LoopBounds(); });
}

// Gives up at once instead of waiting when another thread holds the lock. An empty result means
// "not readable now", not "no loop", and a free mutex may also refuse a try now and then.
std::optional<LoopBounds> LoopRegion::tryRead() const
{
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;
    return m_bounds;
}

// Empties the track set's record whichever set is active, while removeLoop() empties the active
// set's.
void BassStream::clearLoopRecord()
{
    m_loops[ScratcherProxy::kTrackSet].clear();
}

LoopRegion &BassStream::loopRecord()
{
    return m_loops[size_t(m_scratcherProxy.activeSet())];
}

const LoopRegion &BassStream::loopRecord() const
{
    return m_loops[size_t(m_scratcherProxy.activeSet())];
}

// The stream ---------------------------------------------------------------------------

bool BassStream::hasStream() const
{
    return m_scratcherProxy.isTrackLoaded();
}

double BassStream::streamRate() const
{
    return m_scratcherProxy.sampleRate();
}

qint64 BassStream::toFrames(double seconds) const
{
    // The cast cuts toward zero: 1.99999 s at 44100 Hz is 88199.559, so frame 88199.
    return qint64(streamRate() * seconds);
}

bool BassStream::rendererHasLoop() const
{
    const Scratcher *renderer = m_scratcherProxy.renderer();
    // The pointer alone does not tell of a loop: startPipeline() hands over a record as the track
    // opens, before any loop is set. The record must also be active.
    return renderer && renderer->renderState().loop.load() == &loopRecord() && loopRecord().read().active;
}

// Snapping -------------------------------------------------------------------------------

std::optional<BassStream::SnapGrid> BassStream::snapGrid(const char *zeroBpmWarning) const
{
    const AUDIOBPMResults &beats = m_trackInfo.beats;
    // The negated comparison turns away a snap size that is not a number as well as zero and
    // negative ones.
    if (!hasStream() || !(m_snapSize > 0.0) || beats.beats.isEmpty())
        return std::nullopt;
    if (beats.bpm == 0.0) {
        qWarning() << zeroBpmWarning;
        return std::nullopt;
    }
    const double rate = streamRate();
    // The grid is even, counted from the first beat; the beat list only has to hold something. At
    // 44100 Hz, 120 BPM and a snap size of 1 a step is 22050 frames.
    return SnapGrid{rate * beats.firstBeat, rate * 60.0 / beats.bpm * m_snapSize};
}

qint64 BassStream::snapToGrid(qint64 position, const SnapGrid &grid, double bias)
{
    const double steps = (double(position) + bias - grid.firstFrame) / grid.step;
    // trunc() cuts toward zero, so the half step takes the sign of the side of the first beat.
    // With the first beat at 1000 and a step of 100, 1260 gives 2.6 + 0.5, cut to 3, so 1300; 740
    // gives -2.6 - 0.5, cut to -3, so 700.
    const double nearest = std::trunc(steps + (grid.firstFrame > double(position) ? -0.5 : 0.5));
    return qint64(nearest * grid.step + grid.firstFrame);
}

void BassStream::resizeLoopToBeats()
{
    resizeLoopToBeats(loopRecord());
}

void BassStream::resizeLoopToBeats(LoopRegion &loop)
{
    const std::optional<SnapGrid> grid = snapGrid("Could not resizeLoopToBeats() BPM is 0");
    if (!grid)
        return;
    loop.update([&grid](LoopBounds &bounds) {
        // -1 marks a point that is not set. The start snaps first because the end's least distance
        // is measured from the snapped start.
        if (bounds.start != -1) {
            bounds.start = snapToGrid(bounds.start, *grid);
            bounds.mapBeforeStart = false;
        }
        if (bounds.end != -1) {
            // An end moves up from a tenth of a step before the midpoint on; a loop keeps one step at least.
            qint64 end = snapToGrid(bounds.end, *grid, grid->step / 10.0);
            // With the grid from 0, a step of 22050 and the start at 22050, an end at 24000 snaps
            // back to 22050 too; it is then moved to 44100.
            if (bounds.start != -1 && double(end - bounds.start) < grid->step)
                end = qint64(double(bounds.start) + grid->step);
            bounds.end = end;
        }
    });
}

// Setting and removing the loop ----------------------------------------------------------------

void BassStream::setLoopStartFrame(qint64 position, bool snapToBeat)
{
    loopRecord().update([position](LoopBounds &bounds) {
        bounds.start = position;
        bounds.mapBeforeStart = false;
    });
    // Snapping works on the stored record, so the start has to be in it by now. An end that is
    // already set is snapped along with it.
    if (snapToBeat)
        resizeLoopToBeats(loopRecord());
}

int BassStream::SetLoopStart(bool snapToBeat)
{
    setLoopStartFrame(getPositionFrames(), snapToBeat);
    return true;
}

int BassStream::SetLoopStart(double secpos, bool snapToBeat)
{
    if (!hasStream())
        return false;
    setLoopStartFrame(toFrames(secpos), snapToBeat);
    return true;
}

int BassStream::SetLoopEnd(bool snapToBeat, LoopTypeEnum loopType)
{
    // The loop counts as synced whenever a snap size is set, even if this end is not snapped.
    return hasStream() && setLoopEndFrame(getPositionFrames(), snapToBeat, m_snapSize > 0.0, loopType);
}

int BassStream::SetLoopEnd(double secpos, bool snapToBeat, bool sync, LoopTypeEnum loopType)
{
    return hasStream() && setLoopEndFrame(toFrames(secpos), snapToBeat, sync, loopType);
}

bool BassStream::setLoopEndFrame(qint64 position, bool snapToBeat, bool sync, LoopTypeEnum loopType)
{
    LoopRegion &loop = loopRecord();
    loop.update([position, sync, loopType](LoopBounds &bounds) {
        bounds.end = position;
        bounds.synced = sync;
        // With LOOP_KEEP_TYPE the earlier type stays, and it decides below whether this is a
        // one-pass jump.
        if (loopType != LOOP_KEEP_TYPE)
            bounds.kind = loopType;
    });
    // Snapping comes before the cut at the track's end, since it can push the end past it. With a
    // step of 22050 and a track of 100000 frames, an end at 99500 snaps to 110250 and is cut to
    // 100000, off the grid.
    if (snapToBeat)
        resizeLoopToBeats(loop);
    // A one-pass jump may land before or after its end; any other loop runs forwards and
    // ends with the track at the latest, so a loop starting past the end is refused.
    const qint64 trackEnd =
        m_scratcherProxy.activeSet() == ScratcherProxy::kTrackSet ? m_scratcherProxy.lengthInFrames() : 0;
    bool accepted = false;
    loop.update([&accepted, trackEnd](LoopBounds &bounds) {
        const bool onePass = bounds.kind == LOOP_QUANTISED_JUMP || bounds.kind == LOOP_SAVED_LOOP_JUMP;
        if (!onePass && trackEnd > 0 && bounds.end > trackEnd)
            bounds.end = trackEnd;
        accepted = onePass || bounds.end > bounds.start;
        bounds.active = bounds.active || accepted;
    });
    // A refusal leaves the slicer and the renderer untouched, though the record has already taken
    // the new end.
    if (!accepted)
        return false;
    clearSlicer();
    handLoopToRenderer(loop);
    return true;
}

void BassStream::handLoopToRenderer(LoopRegion &loop)
{
    loop.update([](LoopBounds &bounds) { bounds.active = true; });
    // The renderer gets the record's address, not a copy, so rendererHasLoop() can recognise it by
    // comparing pointers.
    m_scratcherProxy.setLoop(&loop);
    // Cached point 0 keeps the loop's start decoded, so the wrap sounds at once.
    m_scratcherProxy.requestCueBlock(loop.read().start, 0);
}

int BassStream::removeLoop(bool restoreSlip)
{
    if (!hasStream())
        return false;
    // This must be asked before the record is cleared, as the answer depends on its active flag.
    // The slip position comes back only if the renderer really had the loop.
    if (rendererHasLoop()) {
        m_scratcherProxy.clearLoop();
        if (restoreSlip)
            restoreSlipPosition();
    }
    clearSlicer();
    loopRecord().clear();
    // The jog no longer moves loop points, and no loop tempo is shown.
    if (isLoopInMove())
        setLoopInMove(false);
    if (isLoopOutMove())
        setLoopOutMove(false);
    if (isLoopTempoShown())
        sendLoopTempo(false);
    return true;
}

void BassStream::breakLoopIfSeekOutOfRange(double seekpos, bool restoreSlip)
{
    // With a slicer running only the slicer goes; the loop record is not cleared here.
    if (!hasStream() || isSlicing() || !rendererHasLoop()) {
        clearSlicer();
        return;
    }
    const double start = GetLoopStartInSeconds();
    // More than two frames before the start, or past the end.
    const bool before = loopRecord().read().start - qint64(std::llround(seekpos * streamRate())) > 2;
    // A seek exactly onto the end keeps the loop.
    if (before || seekpos > start + GetLoopLengthSeconds()) {
        removeLoop(restoreSlip);
        sendLoopInfo(0);
    }
}

// Queries ----------------------------------------------------------------------------------

int BassStream::isLooping()
{
    // A running slicer does not count as looping, even when the renderer holds an active loop.
    return hasStream() && !isSlicing() && rendererHasLoop();
}

void BassStream::SetLoopLengthInBeats(double length)
{
    setParameter(DeckParameter::LoopLength, length);
    // A running slicer takes the new length; the loop itself stays as it is.
    resizeSlicer(length);
}

double BassStream::GetLoopLengthBeats()
{
    return parameter(DeckParameter::LoopLength).current;
}

double BassStream::GetLoopStartInSeconds()
{
    const qint64 start = loopRecord().read().start;
    // Frame 0 is a valid start and gives 0.0; -1.0 stands for no stream or no start.
    return hasStream() && start != -1 ? double(start) / streamRate() : -1.0;
}

double BassStream::GetLoopEndInSeconds()
{
    const qint64 end = loopRecord().read().end;
    return hasStream() && end != -1 ? double(end) / streamRate() : -1.0;
}

double BassStream::GetLoopLengthSeconds()
{
    // Both points come from one read, so a change in between cannot pair an old start with a new
    // end.
    const LoopBounds bounds = loopRecord().read();
    if (!hasStream() || bounds.start == -1 || bounds.end == -1)
        return 0.0;
    return double(bounds.end - bounds.start) / streamRate();
}

double BassStream::GetBeatIntervalInSeconds()
{
    const double bpm = std::max(m_trackInfo.beats.bpm, 0.0);
    // Tempos below 40 BPM, zero included, count as 40, which avoids a division by zero and caps
    // the interval at 1.5 s. 120 BPM gives 0.5 s.
    return 60.0 / std::max(bpm, 40.0);
}

// The report ---------------------------------------------------------------------------------

void BassStream::sendLoopInfo(int action)
{
    AUDIOLoop info;
    info.loopRoll = action == UI_LOOP_ROLL;
    info.loopInPressed = action == UI_LOOP_IN || action == UI_LOOP_IN_MOVE;
    info.loopInMove = isLoopInMove();
    info.loopOutMove = isLoopOutMove();
    info.armedSavedLoop = m_armedSavedLoop;
    // This action reports the armed loop alone and leaves the deck's own loop unreported. Its
    // length comes from beats: 4 beats at 120 BPM are 2 s.
    if (action == UI_TOGGLE_SAVED_LOOP) {
        if (const std::optional<AudioCue> armed = findCue(m_armedSavedLoop)) {
            info.start = armed->position;
            info.length = GetBeatIntervalInSeconds() * armed->loopLength;
        }
        report(AUDIO_ARMED_SAVED_LOOP, QVariant::fromValue(info));
        return;
    }
    switch (action) {
    case UI_LOOP:
    case UI_LOOP_IN:
    case UI_LOOP_OUT:
    case UI_LOOP_SELECT:
    case UI_LOOP_TOGGLE:
    case UI_LOOP_ROLL:
    case UI_LOOP_IN_MOVE:
    case UI_LOOP_OUT_MOVE:
        // A loop action releases the armed saved loop.
        info.armedSavedLoop = -1;
        // The report below goes out before start and length are filled in, so it tells of the
        // release only.
        setSavedLoopActive(-1, false);
        report(AUDIO_ARMED_SAVED_LOOP, QVariant::fromValue(info));
        break;
    default:
        break;
    }
    // The beats are the set loop length, not worked out from the loop's points, so the two can
    // differ.
    info.beats = GetLoopLengthBeats();
    // The slicer's loop is reported as the slicer's (property 132).
    if (!isSlicing()) {
        info.start = GetLoopStartInSeconds();
        info.length = GetLoopLengthSeconds();
        const qint32 kind = loopRecord().read().kind;
        info.cueLoop = kind == LOOP_SAVED || kind == LOOP_SAVED_LOOP_JUMP;
        // A loop of another type also counts as a cue loop when a cue lies exactly on its start.
        // The test for 0.0 keeps the -1.0 of a missing start from matching a cue.
        for (const AudioCue &cue : cues())
            info.cueLoop = info.cueLoop || (info.start >= 0.0 && cue.position == info.start);
    }
    report(AUDIO_LOOP, QVariant::fromValue(info));
    if (info.beats > 0.0)
        report(AUDIO_LOOP_LENGTH, info.beats);
}

} // namespace dj::audio
