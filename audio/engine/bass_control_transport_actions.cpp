// The transport, cue and jog actions: play and stop, the cue and hot-cue
// buttons, seeks and beat jumps, the jog wheel's scratch and nudge, and the
// jog's loop point moves.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/engine/tempo_clock.h"
#include "common/app_settings.h"
#include "common/utilities.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// The cue or hot-cue number an action carries.
int cueNumber(const control_value &value)
{
    return int(value.value);
}

// The number of a relative value, negative for the kind "-".
double signedNumber(const control_value &value)
{
    return value.kind == CV_DECREMENT ? -value.value : value.value;
}

// A seek step: 1/132 of a beat per unit of the number.
constexpr double kSeekBeatsPerUnit = 0.25 / 33.0;
// A loop point moves by 1/32 of a beat per jog step.
constexpr double kLoopJogStepBeats = 1.0 / 32.0;

} // namespace

// Handles the actions of this family and returns false for the rest, or when the deck or channel
// doesn't fit. Channel 0 is accepted for the scratch mode button alone, where it means all decks.
// The jog actions need a deck as well as a channel from 1 to kDeckCount, because runJogAction and
// runScratch index per-deck arrays with channel - 1.
bool BassControl::runTransportAction(const ActionCall &call)
{
    switch (call.action) {
    case UI_SCRATCH_MODE:
        if (call.channel == 0) {
            // Each deck flips its own mode, so decks that differed before still differ afterwards.
            // Every report carries channel 0, not the deck's number.
            for (int index = 0; index < kDeckCount; ++index)
                toggleScratchMode(index, 0);
            return true;
        }
        if (call.channel < 1 || call.channel > kDeckCount)
            return false;
        toggleScratchMode(call.channel - 1, call.channel);
        return true;
    case UI_SCRATCH:
    case UI_SCRATCH_TOUCHWHEEL:
    case UI_TOUCH_WHEEL:
    case UI_TURN_WHEEL:
        return call.deck && call.channel >= 1 && call.channel <= kDeckCount && runJogAction(call);
    default:
        return call.deck && runDeckTransportAction(call);
    }
}

// The result says whether the action belongs here, not whether it had an effect: a seek that
// runSeek ignores still returns true.
bool BassControl::runDeckTransportAction(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    switch (call.action) {
    case UI_PLAY:
        stopAutomixIfRunning();
        playDeck(deck);
        break;
    case UI_PAUSE:
        stopAutomixIfRunning();
        deck->pause();
        break;
    case UI_STOP:
        stopAutomixIfRunning();
        deck->stop();
        break;
    case UI_PLAY_PAUSE:
        stopAutomixIfRunning();
        // Clearing the flag makes the later button release fail the isHotCueing test in runHotCue,
        // so letting go of the pad no longer pauses the deck. A deck that is playing as a cue
        // preview goes to playDeck as well, not to pause.
        if (deck->isPlaying() && deck->isHotCueing()) {
            // The hot-cue preview goes on as normal play.
            deck->setHotCueing(false);
            playDeck(deck);
        } else if (deck->isPlaying() && !deck->isCueing()) {
            deck->pause();
        } else {
            playDeck(deck);
        }
        break;
    case UI_CUE_STOP:
    case UI_CUE_PLAY:
        runCueAction(call);
        break;
    case UI_SET_CUE:
        deck->setCue(cueNumber(value));
        break;
    case UI_GOTO_CUE:
        deck->goToCue(cueNumber(value), false);
        break;
    case UI_DELETE_CUE:
        deck->removeCue(cueNumber(value));
        break;
    case UI_SONG_POS:
        // The loop is removed and reported before the jump, so the new position is not applied to
        // a deck that is still looping.
        if (deck->isLooping()) {
            deck->removeLoop(true);
            deck->sendLoopInfo(0);
        }
        deck->setSongPosition(value);
        break;
    case UI_HOT_CUE:
        runHotCue(call);
        break;
    case UI_SET_CUE_NAME:
        deck->setCueName(cueNumber(value), value.text);
        break;
    case UI_SET_CUE_COLOR:
        deck->setCueColor(cueNumber(value), PadColors(value.extra.toInt()));
        break;
    case UI_REVERSE:
        deck->setReverse(!deck->isReverse());
        break;
    case UI_UNLOAD_DECK:
        deck->close();
        deck->sendAllProperties();
        setAutomixRunning(false);
        break;
    // With a loop of 4 beats a jump of 4 is skipped here, since 4 is not above 4; with a loop of 8
    // it goes ahead. The int cast cuts toward zero, so half a beat would become 0.
    case UI_SKIP_BEAT:
        // While a loop no longer than the jump plays, the loop family moves it.
        if (!deck->isLooping() || deck->GetLoopLengthBeats() > value.value)
            deck->skipBeats(int(signedNumber(value)), true);
        break;
    case UI_SEEK:
        runSeek(call);
        break;
    case UI_SEEK_LOOP:
        runSeekLoop(call);
        break;
    default:
        return false;
    }
    return true;
}

void BassControl::stopAutomixIfRunning()
{
    if (m_automixRunning)
        setAutomixRunning(false);
}

// The play buttons start a deck through here. The cue and hot-cue paths call play with false for
// the first argument instead, whatever the other decks or the link are doing.
void BassControl::playDeck(BassStream *deck)
{
    deck->play(isAnyDeckAudible() || m_clock->isLinkEnabled(), false);
}

// One handler serves press and release of both cue buttons. Pressed on a playing deck, either
// button goes back to cue 0, and UI_CUE_STOP also pauses. Pressed on a stopped deck, it previews
// from cue 0 or, away from it, sets the cue there. UI_CUE_PLAY starts the deck on release, when no
// preview is running.
void BassControl::runCueAction(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const bool cueStop = call.action == UI_CUE_STOP;
    const bool press = call.value.pressed;
    if (deck->isPlaying() || !press) {
        // Reached by any release and by a press during play. A UI_CUE_STOP release with no preview
        // running matches neither branch and does nothing, which is what follows a press that
        // merely set the cue.
        if (deck->isCueing() || press) {
            if (cueStop)
                deck->pause();
            deck->setCueing(false);
            // An active cue of -1 means there is none to return to, so cue 0 is set instead.
            if (deck->getActiveCue() == -1)
                deck->setCue(0);
            else
                deck->goToCue(0, false);
        } else if (!cueStop) {
            deck->play(false, false);
        }
        return;
    }
    if (deck->getActiveCue() != -1 && deck->posIsAtCue(0)) {
        // Held on the cue point: the deck plays while the button is down.
        if (cueStop) {
            deck->play(false, false);
            deck->setCuePreview(true);
            // This flag is what the release looks for: it leads to the branch above that pauses
            // and returns to cue 0.
            deck->setCueing(true);
        }
        return;
    }
    deck->setCue(0);
    deck->goToCue(deck->getActiveCue(), false);
}

// The hold count is shared by all hot cues of a deck. On a stopped deck, pressing A gives 1 and
// starts play, and pressing B gives 2 and jumps. Releasing A leaves 1 and play goes on; releasing
// B gives 0, pauses the deck and returns it to B.
void BassControl::runHotCue(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    int &holds = m_hotCueHolds[size_t(deck->deckNumber() - 1)];
    int cue = cueNumber(value);
    // CV_AUTO carries no cue number: the active cue is used, or cue 0 when that is -1.
    if (value.kind == CV_AUTO)
        cue = std::max(deck->getActiveCue(), 0);
    if (!deck->isCueSet(cue)) {
        deck->setCue(cue);
        return;
    }
    if (value.pressed) {
        ++holds;
        deck->goToCue(cue, false);
    } else {
        // The count can already be 0 here: a press that sets an empty cue returns above without
        // counting, yet its release finds the cue set and arrives at this point.
        if (holds >= 1)
            --holds;
        // Only a hot cue returns to the slip position here; a cue loop does when its loop goes.
        if (call.action == UI_HOT_CUE && !deck->isHotCueing())
            deck->restoreSlipPosition();
    }
    if (!deck->isPlaying() && value.pressed) {
        // A hot cue held on a stopped deck plays it until the last release.
        deck->setHotCueing(true);
        deck->play(false, false);
    }
    // The isHotCueing test limits this to decks started by a hot cue. A deck that was already
    // playing when the pad went down keeps playing after the release.
    if (deck->isPlaying() && !value.pressed && deck->isHotCueing() && holds == 0) {
        deck->setHotCueing(false);
        deck->pause();
        deck->goToCue(cue, false);
    }
}

// Every kind of value becomes a relative step in seconds, which is then either applied at once or
// handed to the delayed seek. A scratch in progress blocks seeking, and so does play unless extra
// is true.
void BassControl::runSeek(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    if ((deck->isPlaying() && !value.extra.toBool()) || deck->scratcherProxy().getScratchFlag())
        return;
    const int units = int(value.value);
    const double length = deck->getTrackLengthSeconds();
    const double position = deck->getPlayPosition();
    // At 0.5 seconds per beat, 33 units give a quarter beat, 0.125 seconds. For CV_SET the number
    // is a place in the track instead: half the scale in a 200 second track, from position 60,
    // gives a step of 40.
    double step = deck->GetBeatIntervalInSeconds() * units * kSeekBeatsPerUnit;
    if (value.kind == CV_DECREMENT)
        step = -step;
    else if (value.kind == CV_SET)
        step = units * length / common::controlScaleMaximum - position;
    // A temporary value comes from a held button: the press starts the delayed seek and the
    // release cancels it.
    if (value.temporary) {
        if (value.pressed)
            deck->seekDelayed(step);
        else
            deck->cancelDelayedSeek();
        return;
    }
    deck->setPositionSeconds(std::clamp(position + step, 0.0, length), false, true);
}

void BassControl::runSeekLoop(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    if (deck->scratcherProxy().getScratchFlag())
        return;
    const double beats = deck->GetLoopLengthBeats();
    // The step is one whole loop length. An invalid length gives 0 and ends the action below.
    double step = common::isValidBeatSize(beats) ? beats * deck->GetBeatIntervalInSeconds() : 0.0;
    if (step == 0.0)
        return;
    if (value.kind == CV_DECREMENT)
        step = -step;
    const double length = deck->getTrackLengthSeconds();
    if (!deck->isLooping()) {
        deck->setPositionSeconds(std::clamp(deck->getPlayPosition() + step, 0.0, length), false, true);
        return;
    }
    const double start = deck->GetLoopStartInSeconds() + step;
    const double end = deck->GetLoopEndInSeconds() + step;
    // A loop that would cross either end of the track stays where it is; clamping one point would
    // change its length.
    if (start < 0.0 || end > length)
        return;
    deck->SetLoopStart(start, false);
    if (!deck->SetLoopEnd(end, false, true, LOOP_PLAIN))
        return;
    deck->sendLoopInfo(0);
    AudioProp shift;
    shift.position = value.kind == CV_INCREMENT ? -value.value : value.value;
    reportProperty(AUDIO_LOOP_SHIFT, call.channel, QVariant::fromValue(shift));
}

void BassControl::toggleScratchMode(int deckIndex, int reportChannel)
{
    bool &mode = m_scratchMode[size_t(deckIndex)];
    mode = !mode;
    qDebug() << "Scratch Button " << deckIndex + 1 << mode;
    BassStream *deck = m_decks[size_t(deckIndex)];
    // With the mode off, runScratch turns wheel events on a playing deck into pitch bend and never
    // gets to scratchStop, so a running scratch has to end here.
    if (!mode && deck->scratcherProxy().getScratchFlag())
        deck->scratchStop();
    reportProperty(AUDIO_SCRATCH_MODE, reportChannel, mode);
}

// Touch and turn are rewritten and sent through runAction again. UI_SCRATCH falls to the default
// branch, so a rewritten action is not rewritten twice.
bool BassControl::runJogAction(const ActionCall &call)
{
    const size_t index = size_t(call.channel - 1);
    switch (call.action) {
    case UI_TOUCH_WHEEL:
        m_wheelTouched[index] = call.value.pressed;
        return runAction({UI_SCRATCH, call.channel, call.deck, call.value});
    case UI_TURN_WHEEL:
        // Untouched, the wheel nudges: the tempo family's pitch bend.
        return runAction({m_wheelTouched[index] ? UI_SCRATCH : UI_PITCH_BEND, call.channel, call.deck, call.value});
    default:
        runScratch(call);
        return true;
    }
}

// The order of the tests decides what the wheel does. A loop point being moved takes the event
// first, then an unforced turn on a playing deck outside scratch mode bends the pitch, and what
// remains scratches.
void BassControl::runScratch(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    const bool scratchMode = m_scratchMode[size_t(call.channel - 1)];
    const bool forced = value.extra.toBool();
    if (deck->isLoopInMove() || deck->isLoopOutMove()) {
        if (value.kind == CV_INCREMENT || value.kind == CV_DECREMENT)
            runLoopJog(call);
        return;
    }
    if (!scratchMode && !forced && deck->isPlaying()) {
        if (value.value != 0.0 && !value.temporary)
            runAction({UI_PITCH_BEND, call.channel, deck, value});
        return;
    }
    double speed = signedNumber(value);
    // Without scratch mode or force the deck is not playing at this point, so the tenfold speed
    // applies to a stopped deck: 2 becomes 20.
    if (!scratchMode && m_jogReentryGuard && !forced)
        speed *= 10.0;
    if (value.pressed)
        deck->scratchTo(speed, call.action == UI_SCRATCH_TOUCHWHEEL, m_controllerActionSeen.load());
    else
        deck->scratchStop();
}

void BassControl::runLoopJog(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    // A jog event without movement moves nothing.
    if (value.value == 0.0)
        return;
    const bool forward = value.kind == CV_INCREMENT;
    // The setting acts by its square: 50 gives a factor of 1, and 100 gives 4.
    const double sensitivity =
        std::pow(app_settings::instance().current_deck_settings.get()->scratch_sensitivity / 100.0 * 2.0, 2.0);
    // The number is a divisor, so a larger one adds less to the accumulator. This is also why zero
    // must return first.
    const double delta = sensitivity * common::controlScaleMaximum / value.value;
    if (!deck->advanceJogAccumulator(forward ? delta : -delta))
        return;

    const bool moveStart = deck->isLoopInMove();
    // A step lands the loop on whole beats when that is nearer than the plain step.
    double step = kLoopJogStepBeats;
    const double loopBeats = deck->GetLoopLengthBeats();
    const double fraction = loopBeats - std::floor(loopBeats);
    // Within 0.01 of a whole beat the loop counts as whole. Shortening 4.04 beats uses a step of
    // 0.04 and lands on 4, where the plain 0.03125 would miss it.
    if (fraction > 0.01 && fraction < 0.99) {
        // Moving the start forward or the end backward shortens the loop.
        const bool shortens = moveStart == forward;
        if (shortens && fraction - 0.01 <= kLoopJogStepBeats)
            step = fraction;
        else if (!shortens && 1.0 - fraction - 0.01 < kLoopJogStepBeats)
            step = 1.0 - fraction;
    }
    const double beatSeconds = deck->GetBeatIntervalInSeconds();
    const double stepSeconds = step * beatSeconds * (forward ? 1.0 : -1.0);
    const double start = deck->GetLoopStartInSeconds();
    const double end = deck->GetLoopEndInSeconds();
    bool moved = false;
    if (moveStart) {
        const double newStart = start + stepSeconds;
        // The start may not pass the scratch position, and the loop must stay longer than one
        // step. SetLoopStart runs only after these tests pass.
        moved = newStart > 0.0 && newStart <= deck->getScratchPosition() && newStart < end - std::fabs(stepSeconds)
                && deck->SetLoopStart(newStart, false);
    } else {
        const double newEnd = end + stepSeconds;
        moved = newEnd > start + std::fabs(stepSeconds) && deck->SetLoopEnd(newEnd, false, false, LOOP_KEEP_TYPE);
    }
    if (!moved)
        return;
    // The length in beats is worked out again from the moved points before it is reported.
    deck->SetLoopLengthInBeats(deck->GetLoopLengthSeconds() / beatSeconds);
    deck->sendLoopInfo(0);
    deck->sendLoopTempo(true);
}

} // namespace dj::audio
