// The tempo, pitch, key, beat-grid and sync actions, and the pitch overview
// the monitor tick reports.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/engine/engine_helpers.h"
#include "audio/engine/tempo_clock.h"
#include "common/app_settings.h"
#include "dbase/vplaylist_database.h"
#include "online/usage/tracking_manager.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// BPM edits keep the track's tempo within these.
constexpr double kMinimumEditBpm = 40.0;
// An edit beyond the limits is refused, not clamped: doubling 160 would give 320, so the track
// stays at 160.
constexpr double kMaximumEditBpm = 300.0;
// modify_bpm's step: the single-precision 0.1.
constexpr double kBpmStep = double(0.1f);
// A beat-grid step of moveGrid per unit of the number, in seconds at the first zoom level.
constexpr double kGridStepSeconds = 0.000125;
// The magnetic snap holds for this long after it caught the master's tempo.
constexpr double kSnapHoldSeconds = 0.7;
// The smallest tempo ratio the pitch overview reports.
constexpr double kMinimumOverviewRatio = 1.0 / 32766.0;

// These numbers are the first argument of TrackingManager::logEvent and identify the action in the
// usage log.
constexpr int kAutoMasterEvent = 12;
constexpr int kModifyBpmEvent = 50;
constexpr int kMoveGridEvent = 52;

// The number of a relative value, negative for the kind "-".
double signedNumber(const control_value &value)
{
    return value.kind == CV_DECREMENT ? -value.value : value.value;
}

// The pitch range index pitch_range asks for: a set index, the next or the previous one (wrapping), else 0.
int pitchRangeIndexOf(const control_value &value, int stored)
{
    const int count = int(kPitchRanges.size());
    switch (value.kind) {
    case CV_SET:
        // The clamp comes before the conversion, because turning a double outside int's range into
        // an int is undefined. A set value of -3 gives the first range and one past the end gives
        // the last.
        return std::isfinite(value.value) ? int(std::clamp(value.value, 0.0, double(count - 1))) : 0;
    case CV_INCREMENT:
        return (stored + 1) % count;
    case CV_DECREMENT:
        // Stepping down from index 0 wraps to the last range, as the increment wraps from the last
        // to 0.
        return stored - 1 < 0 ? count - 1 : stored - 1;
    default:
        return 0;
    }
}

} // namespace

// Handles the engine-wide actions itself and passes the rest down a chain: runDeckTempoAction,
// then runBeatGridAction for what that does not know. Both use the deck without testing it, so the
// null test on call.deck here has to stay in front of them.
bool BassControl::runTempoAction(const ActionCall &call)
{
    const int channel = call.channel;
    switch (call.action) {
    case UI_SELECT:
        if (channel <= 0) {
            m_clock->setMasterSource(nullptr);
            return true;
        }
        // Only an audible deck can be made the master source.
        if (channel > kDeckCount || !call.deck || !call.deck->isAudible())
            return false;
        m_clock->setMasterSource(call.deck);
        return true;
    case UI_TOGGLE_ABLETON_LINK: {
        // The clock is switched first because chooseMasterDeck returns at once while Link is
        // enabled. Under Link the session gives the tempo, so the deck source is dropped; leaving
        // Link looks for a master among the decks again.
        const bool on = !m_clock->isLinkEnabled();
        m_clock->enableLink(on);
        reportLinkPeers(-1);
        if (on)
            m_clock->setMasterSource(nullptr);
        else
            chooseMasterDeck();
        return true;
    }
    case UI_TOGGLE_AUTO_MASTER:
        // The flag flips before the choice, since chooseMasterDeck does nothing while it is off.
        // Switching it off therefore keeps the present master.
        m_autoMaster = !m_autoMaster;
        chooseMasterDeck();
        reportProperty(AUDIO_AUTO_MASTER, 0, m_autoMaster);
        emit logAction(QStringLiteral("toggle_auto_master"));
        TrackingManager::instance()->logEvent(kAutoMasterEvent, 0, 0, QString(), QString());
        return true;
    case UI_PITCH_RANGE:
        setPitchRange(pitchRangeIndexOf(call.value, m_pitchRangeIndex));
        return true;
    case UI_MODIFY_BPM:
        if (channel == 0) {
            // Channel 0 steps the clock itself, without the limits that apply to track edits. Any
            // kind other than an increment steps down.
            m_clock->setTempo(m_clock->currentBPM() + (call.value.kind == CV_INCREMENT ? kBpmStep : -kBpmStep));
            return true;
        }
        return call.deck && runBeatGridAction(call);
    case UI_BPM_TAP:
        for (BassStream *deck : m_decks)
            deck->tapTempo();
        return true;
    default:
        return call.deck && runDeckTempoAction(call);
    }
}

bool BassControl::runDeckTempoAction(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    switch (call.action) {
    case UI_SYNC:
        // isRunning serves as the deck's synced state here, so passing its opposite makes each
        // press a toggle, while UI_SYNC_ON passes true. A release is accepted without effect.
        if (value.pressed)
            SyncDeck(deck, !deck->isRunning());
        return true;
    case UI_SYNC_ON:
        if (value.pressed)
            SyncDeck(deck, true);
        return true;
    case UI_PITCH:
        runPitch(call);
        return true;
    case UI_PITCH_RESET:
        // A second press during a running reset stops it where it is.
        if (deck->isPitchResetRunning())
            deck->stopPitchReset();
        else
            deck->startPitchReset();
        return true;
    case UI_PITCH_BEND:
        runPitchBend(call);
        return true;
    case UI_KEY:
    case UI_KEY_SHIFT:
        runKey(call);
        return true;
    case UI_TOGGLE_KEYLOCK:
        deck->toggleKeyLock();
        return true;
    case UI_TOGGLE_KEY:
        // A temporary press follows the button, 1 when down and 0 when up; otherwise -1 is passed
        // in place of a state.
        deck->setKeyEnabled(value.temporary ? int(value.pressed) : -1);
        return true;
    case UI_BPM_TAP_LISTEN_TOGGLE:
        deck->toggleTapListening();
        return true;
    case UI_ROUND_BMP:
        // A synced deck follows the master: only the master rounds.
        if (deck->isRunning() && deck->deckIndex() != m_masterDeckIndex)
            return true;
        // Rounds the tempo being played, so 127.6 becomes 128. This is setBPM, the call sync uses
        // to retime a deck, and not an edit of the track's tempo, so no history entry is pushed.
        deck->setBPM(std::round(deck->currentBPM()));
        return true;
    default:
        return runBeatGridAction(call);
    }
}

// Returns whether the edit was taken. The negated range test also refuses NaN, and a refusal comes
// before the history push, so it leaves no undo step behind. The push has to come before the
// change for undo to find the old grid.
bool BassControl::editDeckBpm(BassStream *deck, double bpm)
{
    if (!(bpm >= kMinimumEditBpm && bpm <= kMaximumEditBpm))
        return false;
    deck->pushBeatGridHistory();
    deck->setTrackBPM(bpm, true);
    return true;
}

bool BassControl::runBeatGridAction(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    switch (call.action) {
    case UI_EDIT_BPM:
        // An extra that does not read as a number becomes 0, which editDeckBpm refuses for being
        // below the minimum. The action still counts as handled.
        editDeckBpm(deck, value.extra.toDouble());
        return true;
    case UI_DOUBLE_BPM:
        // 150 doubles to 300 and is accepted; 151 would reach 302 and is left alone.
        if (value.kind == CV_SET && deck->getBPM() * 2.0 <= kMaximumEditBpm)
            editDeckBpm(deck, deck->getBPM() * 2.0);
        return true;
    case UI_DIVIDE_BPM:
        // 80 halves to 40 and is accepted; 79 would give 39.5 and is left alone.
        if (value.kind == CV_SET && deck->getBPM() * 0.5 >= kMinimumEditBpm)
            editDeckBpm(deck, deck->getBPM() * 0.5);
        return true;
    case UI_MODIFY_BPM: {
        BassStream *target = getDeck(call.channel);
        if (!target)
            return false;
        double bpm = target->getBPM();
        if (value.kind == CV_INCREMENT)
            bpm += kBpmStep;
        else if (value.kind == CV_DECREMENT)
            bpm -= kBpmStep;
        // Only an accepted edit is logged, with the tempo rounded down: 120.1 is logged as 120.
        if (editDeckBpm(deck, bpm))
            TrackingManager::instance()->logEvent(kModifyBpmEvent, call.channel, 0, QString::number(std::floor(bpm)),
                                                  QString());
        return true;
    }
    case UI_RESETBPM: {
        QString path = value.text;
        // A text shorter than two characters is not taken as a path, and the track on the
        // channel's deck is used if there is such a deck.
        if (path.size() < 2 && getDeck(call.channel))
            path = getDeck(call.channel)->getTrackPath();
        // Asks the library to analyse the track again; the answer comes as a tag change.
        dbase::VPlaylistDatabase::instance()->getTrackInfo(path, true, call.channel, 0, {0, 1, 2, 3, 4, 5});
        deck->clearTapTimes();
        return true;
    }
    case UI_MOVEGRID: {
        // Unlike signedNumber, this gives 0 for kinds that are no step, so a set value does not
        // move the grid. An increment of 8 moves it by 8 × 0.000125 = 0.001 seconds.
        const double step = value.kind == CV_INCREMENT ? value.value : value.kind == CV_DECREMENT ? -value.value : 0.0;
        deck->pushBeatGridHistory();
        deck->moveBeatGrid(step * kGridStepSeconds);
        TrackingManager::instance()->logEvent(kMoveGridEvent, call.channel, 0,
                                              QString::number(deck->trackInfo().beats.firstBeat), QString());
        return true;
    }
    case UI_RESET_FIRST_BEAT_NOTPLAYING:
        // The old grid is saved first so that UI_UNDO_BEATGRID can return to it.
        deck->pushBeatGridHistory();
        deck->setFirstBeatHere();
        qDebug() << " RECEIVED UIAction_reset_first_beat_notPlaying";
        return true;
    case UI_UNDO_BEATGRID:
        deck->undoBeatGrid();
        return true;
    default:
        return false;
    }
}

// Works out a pitch percentage x in stages: the raw control value, then either a step in BPM or
// the magnetic snap to the master, and last the delivery to the deck or the Link session. Each
// stage may replace the x of the one before, so their order matters. The snap state is kept for
// each deck between calls.
void BassControl::runPitch(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    // A button's release does nothing, while takeover values pass whether pressed or not.
    if (!value.takeover && !value.pressed)
        return;
    const bool link = m_clock->isLinkEnabled();
    const bool isMaster = deck->deckIndex() == m_masterDeckIndex;
    // A synced deck's fader is inert.
    if (deck->isRunning() && !value.takeover && !isMaster && !link)
        return;
    // A running reset is stopped so that it does not go on moving the pitch against the control.
    if (deck->isPitchResetRunning())
        deck->stopPitchReset();
    ControlParameter &pitch = deck->controlParameter(DeckParameter::Pitch);
    BassStream *partner = partnerDeck(deck);
    double x = ControlParameter::apply(value, pitch, partner ? double(partner->getTempoPercent()) : -1.0, false);
    // On a synced deck that is not the master, a takeover control only has its position noted. x
    // goes back to the present pitch, so the deck keeps its tempo.
    if (deck->isRunning() && !link && value.takeover && !isMaster) {
        // Parked until the fader picks the pitch up.
        pitch.pickedUp = false;
        pitch.uncaughtPosition = qint32(value.value);
        x = deck->pitchPercent();
    }
    // From here a null master means no master or that this deck is the master; in both cases there
    // is nothing to snap to.
    BassStream *master = m_masterDeckIndex >= 0 ? m_decks[size_t(m_masterDeckIndex)] : nullptr;
    if (master == deck)
        master = nullptr;
    const double base = deck->getBPM();
    // A pitch range of 8 gives 0.08. The same number serves as a distance in BPM for catching and
    // as a distance in percent for rearming.
    const double tolerance = pitch.maximum / 100.0;
    PitchSnap &snap = m_pitchSnaps[size_t(deck->deckIndex())];
    const double now = m_pitchSnapClock();
    const double step = value.rangeMax;
    const double effective = base * (1.0 + deck->pitchPercent() / 100.0);
    // A nonzero rangeMax selects steps in BPM. The test on the effective tempo also rules out a
    // track without a tempo, which would make the division by base fail.
    if (step != 0.0 && effective > 0.0) {
        // BPM steps, caught by the master tempo within half a step.
        const double clockBpm =
            master && (isAnyDeckAudible() || link) ? m_clock->currentBPM() : 0.0;
        // The tempo is first rounded to a whole step and then moved by one: with a step of 1,
        // 124.3 rounds to 124 and goes to 125 or 123.
        double target = std::floor(effective / step + 0.5) * step + (value.kind == CV_DECREMENT ? -step : step);
        // An exact half step counts only when the master lies above the target, so a master midway
        // between two steps belongs to one of them. With a step of 1, 125.5 is caught from 125 but
        // not from 126.
        if (clockBpm > 0.0 && (std::fabs(clockBpm - target) < step / 2.0 || clockBpm - target == step / 2.0))
            target = clockBpm;
        x = (target - base) * 100.0 / base;
    } else if (master && base > 0.0) {
        // A time of 0 means nothing has been caught yet. After a catch the snap goes on holding
        // only until the hold time runs out.
        if ((now - snap.time < kSnapHoldSeconds || snap.time == 0.0) && snap.armed) {
            const double masterBpm = master->getBPM() * (1.0 + master->pitchPercent() / 100.0);
            const double candidate = base * (1.0 + x / 100.0);
            // With a base of 120, a master at 126 and a tolerance of 0.08, a fader at 4.95 percent
            // gives 125.94, which is close enough, so x becomes 5.
            if (candidate - tolerance < masterBpm && masterBpm < candidate + tolerance) {
                x = (masterBpm - base) * 100.0 / base;
                // The first catch stores pitch and time; later moves within the hold get the
                // stored pitch back, so small fader movements do not pull the deck off.
                if (snap.time == 0.0) {
                    snap.pitch = x;
                    snap.time = now;
                } else {
                    x = snap.pitch;
                }
                m_pitchSnaps[size_t(master->deckIndex())].armed = false;
            }
        }
    }
    // Once the hold is over the snap lets go, so the fader can move finely around the master's
    // tempo.
    if (snap.time != 0.0 && now - snap.time > kSnapHoldSeconds)
        snap.armed = false;
    // Moving further than the tolerance from the stored pitch rearms both decks' snaps and clears
    // the time, so the next approach can catch again.
    if (master && (snap.pitch < x - tolerance || snap.pitch > x + tolerance)) {
        snap.armed = true;
        m_pitchSnaps[size_t(master->deckIndex())].armed = true;
        snap.time = 0.0;
    }
    // Under Link a synced deck moves the session's tempo instead of its own pitch: base 120 at 5
    // percent requests 126. A takeover control that has not picked the pitch up yet does not reach
    // the session.
    if (link && deck->isRunning() && (pitch.pickedUp || !value.takeover))
        m_clock->requestLinkTempo(base * (x / 100.0 + 1.0));
    else
        deck->setPitchPercent(x, false);
}

// The cases are tried in order: a held button, a deck being scratched, a playing deck, and last a
// stopped one, where the movement becomes a scratch.
void BassControl::runPitchBend(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    // The sensitivity is in percent, so 4 gives a bend of 0.04, negative for a decrement.
    const double bend = app_settings::instance().current_deck_settings.get()->pitch_bend_sensitivity / 100.0
                        * (value.kind == CV_DECREMENT ? -1.0 : 1.0);
    if (value.temporary) {
        // The bend lasts while the button is held; the release has to arrive to set it back to 0.
        deck->setPitchBend(value.pressed ? bend : 0.0, 0);
        return;
    }
    if (deck->isScratchStillActive()) {
        const double speed = signedNumber(value);
        const double estimate = deck->scratchSpeedEstimator(speed);
        // On a playing deck an estimate strictly between 0 and 1 sends no scratch movement.
        if (estimate >= 1.0 || estimate <= 0.0 || !deck->isPlaying())
            deck->scratchTo(speed, true, m_controllerActionSeen.load());
        return;
    }
    if (deck->isPlaying()) {
        // A 40 ms nudge.
        deck->setPitchBend(bend, 40);
        return;
    }
    // The guard is down only around the nested action and must be raised again right after it, so
    // no return may come between the two lines.
    m_jogReentryGuard = false;
    runAction({UI_SCRATCH_TOUCHWHEEL, call.channel, deck, value});
    m_jogReentryGuard = true;
}

void BassControl::runKey(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    ControlParameter &key = deck->controlParameter(DeckParameter::KeyShift);
    BassStream *partner = partnerDeck(deck);
    const double applied =
        ControlParameter::apply(value, key, partner ? double(partner->keyShiftFromPitchFactor()) : -1.0, false);
    // "+" and "-" step from the current key (key) or from the default (key_shift).
    const double from = call.action == UI_KEY ? key.current : key.defaultValue;
    // With the current key at 2 and the default at 0, an increment of 1 gives 3 for UI_KEY but 1
    // for UI_KEY_SHIFT. Other kinds, apart from the reset, keep the applied value.
    double target = applied;
    if (value.kind == CV_INCREMENT)
        target = from + value.value;
    else if (value.kind == CV_DECREMENT)
        target = from - value.value;
    else if (value.kind == CV_RESET)
        target = key.defaultValue;
    deck->setKey(float(target));
    if (call.action == UI_KEY_SHIFT) {
        // A temporary parameter with the key's range carries the target into the report, so the
        // deck's own parameter is not written for display.
        ControlParameter shown(key.minimum, key.maximum, key.defaultValue);
        shown.current = target;
        reportProperty(AUDIO_KEY, call.channel, makeAudioPropVariant(shown, true, false));
    }
}

// Block 0 describes the master clock, with a fixed ratio of 1, and deck n is found in block n.
FullPitchInfo BassControl::pitchOverview() const
{
    FullPitchInfo info;
    info.blocks[0].tempo = m_clock->currentBPM();
    info.blocks[0].ratio = 1.0;
    for (int index = 0; index < kDeckCount; ++index) {
        BassStream *deck = m_decks[size_t(index)];
        FullPitchInfo::Block &block = info.blocks[index + 1];
        block.pitch = makeAudioPropVariant(deck->parameter(DeckParameter::Pitch), true, false).value<AudioProp>();
        // The lower bound keeps the ratio positive even when the speed factor is zero or negative.
        // Without a track, a sampler deck shows its current tempo against its base tempo, 126 /
        // 120 = 1.05 for example, and other decks show 1.
        if (deck->isTrackLoaded())
            block.ratio = std::max(deck->scratcherProxy().speedFactor(), kMinimumOverviewRatio);
        else
            block.ratio = deck->getDeckMode() == 1 && deck->getBPM() > 0.0 ? deck->currentBPM() / deck->getBPM() : 1.0;
        // This is the tempo before any pitch change; the speed is carried by the ratio.
        block.tempo = deck->getBPM();
    }
    return info;
}

} // namespace dj::audio
