// The loop, slicer and slip actions: loops of a length in beats and loop
// rolls, loop points set where the deck plays, resizing and moving loops, the
// snap size, auto loop, saved loops, the slicer and slip mode. The loop lives
// in the deck; these rows decide which deck operations run, with which
// lengths and limits, and what is reported.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "common/utilities.h"
#include "online/usage/tracking_manager.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// Usage events of the loop actions.
constexpr int kCueLoopEvent = 13;
constexpr int kToggleSlicerEvent = 14;
constexpr int kToggleSnapEvent = 15;
// runLoopToggle logs this both when it starts and when it ends a loop, with the loop's start and
// length in seconds as the deck gives them after the change.
constexpr int kLoopEvent = 61;

// A slice of a selection is an eighth of a beat.
constexpr double kSelectionBeats = 0.125;
// Without snapping, a loop resizes or moves by the number's share of one beat.
constexpr double kControlScale = common::controlScaleMaximum;

// The two kinds that change a length relative to the current one. nextLoopLength keeps them out of
// the list of held values, and runLoopOrRoll resizes on them instead of toggling.
bool isStep(ControlValueKind kind)
{
    return kind == CV_INCREMENT || kind == CV_DECREMENT;
}

// The number of a value, negative for the kind "-".
double signedNumber(const control_value &value)
{
    return value.kind == CV_DECREMENT ? -value.value : value.value;
}

// Properties 67 and 68 carry the number, negated for "+".
QVariant stepReport(const control_value &value)
{
    AudioProp step;
    step.position = value.kind == CV_INCREMENT ? -value.value : value.value;
    return QVariant::fromValue(step);
}

// A snap size of 0 means that snapping is off; runToggleSnap writes that value to switch it off.
bool isSnapping(const BassStream *deck)
{
    return deck->snapSize() > 0.0;
}

} // namespace

// Works out the length a value asks for and keeps the record of held buttons in saved and
// heldValues. It leaves length.current alone, so the caller has to pass the result to
// SetLoopLengthInBeats. The result can also be 0.0 for an unknown kind, or -1.0 when the last held
// length is released, so callers that accept other kinds than steps must check for a positive
// length. A saved value of -1.0 means that no temporary length is held.
double BassControl::nextLoopLength(const control_value &value, ControlParameter &length)
{
    ControlValueKind kind = value.kind;
    // Releasing a held "+" undoes it with a "-", and the reverse.
    if (value.temporary && !value.pressed && isStep(kind))
        kind = kind == CV_INCREMENT ? CV_DECREMENT : CV_INCREMENT;
    // This relies on the order of the enum: the kinds handled below must not come after CV_SET.
    // The 0.0 returned is not a usable length, and runLoopToggle neither stores it nor starts a
    // loop with it.
    if (kind > CV_SET) {
        qDebug() << "Unknown value type received " << int(kind);
        return 0.0;
    }
    double result = length.current;
    switch (kind) {
    case CV_RESET:
        result = length.defaultValue;
        break;
    case CV_CUT:
        result = length.minimum;
        break;
    case CV_BOOST:
        result = length.maximum;
        break;
    case CV_INCREMENT:
        // Steps double and halve, and stop at the limits: from 4 beats "+" gives 8 and "-" gives
        // 2, while a maximum of 32 would stay 32.
        result = std::min(length.maximum, 2.0 * length.current);
        break;
    case CV_DECREMENT:
        result = std::max(length.minimum, length.current / 2.0);
        break;
    case CV_SET:
        // The number goes through float, so 0.1 comes back slightly changed while powers of two
        // stay exact. Press and release take the same route, which lets the exact comparison in
        // heldValues find the length again.
        result = double(float(value.value));
        break;
    default:
        break;
    }
    if (!value.temporary) {
        // The end of a temporary change returns to this length.
        if (length.saved != -1.0)
            length.saved = result;
    } else if (!isStep(kind)) {
        // Held lengths form a list with the newest last, and the newest one wins. With 4 beats
        // current, holding 1 saves 4 and returns 1; holding 2 as well returns 2; releasing 2 falls
        // back to 1; releasing 1 empties the list, returns -1.0 and clears saved.
        QVector<double> &held = length.heldValues;
        if (value.pressed) {
            if (length.saved == -1.0)
                length.saved = length.current;
            // A repeated press of a held length is not added twice, so one release is enough to
            // drop it.
            if (!held.contains(result))
                held.append(result);
        } else {
            // The released length may sit anywhere in the list, or be absent; then nothing is
            // removed and the newest length still held stays in force.
            const int index = held.lastIndexOf(result);
            if (index >= 0)
                held.remove(index);
            result = held.isEmpty() ? -1.0 : held.last();
            if (held.isEmpty())
                length.saved = -1.0;
        }
    }
    return result;
}

// Returns false when there is no deck or the action is not a loop action. True means that the
// action was recognised, even if its handler then decided to change nothing. The handlers use
// call.deck without checking it, so they depend on the test here, and this also holds for the snap
// and slip actions that reach all decks.
bool BassControl::runLoopAction(const ActionCall &call)
{
    if (!call.deck)
        return false;
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    switch (call.action) {
    case UI_LOOP:
    case UI_LOOP_ROLL:
        runLoopOrRoll(call);
        break;
    case UI_LOOP_IN:
    case UI_LOOP_IN_MOVE:
        runLoopIn(call);
        break;
    case UI_LOOP_OUT:
    case UI_LOOP_OUT_MOVE:
        runLoopOut(call);
        break;
    case UI_LOOP_LENGTH:
        runLoopLength(call);
        break;
    case UI_LOOP_SELECT:
        runLoopSelect(call);
        break;
    case UI_LOOP_SHIFT:
        runLoopShift(call);
        break;
    case UI_LOOP_HALF:
        runLoopHalfDouble(call, CV_DECREMENT);
        break;
    case UI_LOOP_DOUBLE:
        runLoopHalfDouble(call, CV_INCREMENT);
        break;
    case UI_LOOP_HALF_DOUBLE:
        runLoopHalfDouble(call, value.kind);
        break;
    case UI_LOOP_TOGGLE:
        runLoopToggleButton(call);
        break;
    case UI_LOOP_MOVE_SELECTION:
        // Nothing is changed here; the deck's present length is reported again, except while the
        // slicer runs.
        if (!deck->isSlicing())
            reportProperty(AUDIO_LOOP_LENGTH, call.channel, deck->GetLoopLengthBeats());
        break;
    case UI_CUE_LOOP:
        runCueLoop(call);
        break;
    case UI_SNAP_SIZE:
        // Only a positive size is remembered, so that setting 0 turns snapping off without losing
        // the size runToggleSnap goes back to.
        if (value.value > 0.0)
            m_lastSnapSize = value.value;
        setSnapSize(value.value);
        break;
    case UI_TOGGLE_SNAP:
        runToggleSnap(call);
        break;
    case UI_AUTOLOOP: {
        const bool on = value.value != 0.0;
        // The length is adjusted only when auto loop goes on and no loop is running; a running
        // loop keeps the length it has.
        if (on && !deck->isLooping())
            deck->setLoopLengthToNearestAutoValue();
        deck->setAutoLoop(on);
        break;
    }
    case UI_TOGGLE_SAVED_LOOP:
        runToggleSavedLoop(call);
        break;
    case UI_TOGGLE_SLICER:
    case UI_TOGGLE_FIXED_SLICER:
        deck->toggleSlicer(value.kind == CV_RESET ? -1.0 : value.value, call.action == UI_TOGGLE_FIXED_SLICER);
        emit logAction(QStringLiteral("toggle_slicer"));
        TrackingManager::instance()->logEvent(kToggleSlicerEvent, call.channel, 0, QString(), QString());
        break;
    case UI_LOOP_SLICE:
        deck->loopSliceAction(value);
        break;
    case UI_SLIP_MODE:
        runSlipMode(call);
        break;
    default:
        return false;
    }
    return true;
}

// Steps resize, and every other kind goes to runLoopToggle. A running loop keeps its start and
// gets a new end; without one, just the length for the next loop changes.
void BassControl::runLoopOrRoll(const ActionCall &call)
{
    BassStream *deck = call.deck;
    if (!isStep(call.value.kind)) {
        runLoopToggle(call);
        return;
    }
    const double length = nextLoopLength(call.value, deck->controlParameter(DeckParameter::LoopLength));
    // At a limit the step gives the same length again, and then there is nothing to set or report.
    if (length == deck->GetLoopLengthBeats())
        return;
    deck->SetLoopLengthInBeats(length);
    if (!deck->isLooping()) {
        deck->sendLoopInfo(call.action);
        return;
    }
    // The end is counted from the loop's start, not from the play position: a start at 10 s, 8
    // beats and 0.5 s per beat give 14 s.
    const double end = deck->GetLoopStartInSeconds() + length * deck->GetBeatIntervalInSeconds();
    if (deck->SetLoopEnd(end, false, true, LOOP_PLAIN))
        deck->sendLoopInfo(call.action);
}

// Starts, resizes or ends a loop or roll. A number of 0 simply inverts the state with the deck's
// current length. Any other number picks a length first: with a 4 beat loop running, 8 resizes it,
// 4 on a button that is not held ends it, and the release of the last held length ends it too,
// because nextLoopLength then returns -1.0.
void BassControl::runLoopToggle(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    const bool roll = call.action == UI_LOOP_ROLL;
    bool create = !deck->isLooping();
    if (value.value != 0.0) {
        // The comparison with the deck's length has to come before SetLoopLengthInBeats below,
        // since afterwards the two would match for any new length.
        const double length = nextLoopLength(value, deck->controlParameter(DeckParameter::LoopLength));
        // The same length again, on a button that is not held, turns the loop off.
        const bool sameAgain = std::fabs(length - deck->GetLoopLengthBeats()) < 0.01 && !value.temporary
                               && deck->isLooping();
        create = length > 0.0 && !sameAgain;
        if (length > 0.0)
            deck->SetLoopLengthInBeats(length);
    }
    if (create) {
        // A start of -1.0 means that none is set. An existing start is kept, so a running loop
        // changes its length without moving its beginning.
        if (deck->GetLoopStartInSeconds() == -1.0)
            deck->SetLoopStart(true);
        // A roll without slip mode returns to where the deck would have played on.
        if (roll && !deck->isSlipMode())
            deck->saveSlipPosition();
        const double end =
            deck->GetLoopStartInSeconds() + deck->GetLoopLengthBeats() * deck->GetBeatIntervalInSeconds();
        // When the deck refuses the end, nothing is logged or reported.
        if (!deck->SetLoopEnd(end, false, true, LOOP_PLAIN))
            return;
    } else {
        deck->removeLoop(true);
        // This is the counterpart of saveSlipPosition above: a roll outside slip mode goes back to
        // the saved position. The length is brought to an auto loop value in the other cases, and
        // then only with auto loop on.
        if (roll && !deck->isSlipMode())
            deck->forceRestoreSlipPosition();
        else if (deck->isAutoLoop())
            deck->setLoopLengthToNearestAutoValue();
        reportProperty(AUDIO_LOOP_LENGTH, call.channel, deck->GetLoopLengthBeats());
    }
    TrackingManager::instance()->logEvent(kLoopEvent, call.channel, 0,
                                          QString::number(deck->GetLoopStartInSeconds(), 'g', 6),
                                          QString::number(deck->GetLoopLengthSeconds(), 'g', 6));
    deck->sendLoopInfo(call.action);
}

// Without a loop, both actions set the start point, snapped if snapping is on. In a running loop
// UI_LOOP_IN jumps back to the start, while UI_LOOP_IN_MOVE switches moving of the start on or
// off.
void BassControl::runLoopIn(const ActionCall &call)
{
    BassStream *deck = call.deck;
    if (!deck->isLooping()) {
        const bool snap = isSnapping(deck);
        deck->SetLoopStart(snap);
        deck->sendLoopInfo(call.action);
    } else if (call.action == UI_LOOP_IN) {
        deck->setPositionSeconds(deck->GetLoopStartInSeconds(), false, false);
    } else {
        deck->setLoopInMove(!deck->isLoopInMove());
        // The start and the end are not moved at the same time, so choosing one drops the other;
        // runLoopOut does the same in reverse.
        if (deck->isLoopOutMove())
            deck->setLoopOutMove(false);
    }
}

// In a running loop UI_LOOP_OUT ends it and UI_LOOP_OUT_MOVE switches moving of the end. Without
// one, both close a loop from the start set earlier by runLoopIn.
void BassControl::runLoopOut(const ActionCall &call)
{
    BassStream *deck = call.deck;
    if (deck->isLooping()) {
        if (call.action == UI_LOOP_OUT) {
            // A loop closed by hand can have an odd length, so the length is reported only if it
            // is a valid beat size.
            if (common::isValidBeatSize(deck->GetLoopLengthBeats()))
                reportProperty(AUDIO_LOOP_LENGTH, call.channel, deck->GetLoopLengthBeats());
            deck->removeLoop(true);
            deck->sendLoopInfo(call.action);
        } else {
            deck->setLoopOutMove(!deck->isLoopOutMove());
            if (deck->isLoopInMove())
                deck->setLoopInMove(false);
        }
        return;
    }
    if (deck->GetLoopStartInSeconds() == -1.0 || !deck->SetLoopEnd(isSnapping(deck), LOOP_PLAIN))
        return;
    // The beats are measured from the finished loop, so this must follow SetLoopEnd: 2 s at 0.5 s
    // per beat is stored as 4 beats.
    deck->SetLoopLengthInBeats(deck->GetLoopLengthSeconds() / deck->GetBeatIntervalInSeconds());
    deck->sendLoopInfo(call.action);
    if (call.action == UI_LOOP_OUT_MOVE)
        deck->sendLoopTempo(true);
}

// Resizes a running loop at its end and keeps its start. The end is set with LOOP_KEEP_TYPE,
// unlike in the toggles, which use LOOP_PLAIN.
void BassControl::runLoopLength(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    if (!deck->isLooping())
        return;
    const double beat = deck->GetBeatIntervalInSeconds();
    const double start = deck->GetLoopStartInSeconds();
    const double length = deck->GetLoopLengthSeconds();
    double newLength = 0.0;
    if (isSnapping(deck)) {
        // A beat longer or shorter; never past the end of the track.
        newLength = length + (value.kind == CV_INCREMENT ? beat : -beat);
        if (newLength < 0.0 || start + newLength > deck->getTrackLengthSeconds())
            return;
        deck->SetLoopStart(start, false);
    } else {
        // The length does not go below an eighth of a beat. A number of half kControlScale changes
        // it by half a beat; at the lower limit a further "-" gives the same length and ends here.
        newLength = std::max(beat / 8.0, length + beat * signedNumber(value) / kControlScale);
        if (newLength == length)
            return;
        deck->removeLoop(true);
        deck->SetLoopStart(start, false);
    }
    if (!deck->SetLoopEnd(start + newLength, false, true, LOOP_KEEP_TYPE))
        return;
    // Rounds to three decimals by adding half a thousandth before the floor: 3.99996 becomes
    // 4.00046, then 4000 thousandths, then 4.0. This clears away small errors from dividing
    // seconds by the beat.
    deck->SetLoopLengthInBeats(std::floor(1000.0 * (deck->GetLoopLengthSeconds() / beat + 0.0005)) / 1000.0);
    deck->sendLoopInfo(0);
    reportProperty(AUDIO_LOOP_RESIZE, call.channel, stepReport(value));
}

// The number counts slices, so 8 gives a length of 1 beat. The length is stored even without a
// loop, ready for the next one.
void BassControl::runLoopSelect(const ActionCall &call)
{
    BassStream *deck = call.deck;
    deck->SetLoopLengthInBeats(call.value.value * kSelectionBeats);
    if (!deck->isLooping()) {
        deck->sendLoopInfo(call.action);
        return;
    }
    const double end = deck->GetLoopStartInSeconds() + deck->GetLoopLengthBeats() * deck->GetBeatIntervalInSeconds();
    if (deck->SetLoopEnd(end, false, false, LOOP_KEEP_TYPE))
        deck->sendLoopInfo(call.action);
}

// Moves a running loop without changing its length, by adding the same step to both ends.
void BassControl::runLoopShift(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    if (!deck->isLooping())
        return;
    const double start = deck->GetLoopStartInSeconds();
    const double end = deck->GetLoopEndInSeconds();
    // With snapping the loop moves by its own length, else by the number's share of a beat.
    double step = deck->GetBeatIntervalInSeconds() * signedNumber(value) / kControlScale;
    // With snapping, a loop from 10 s to 14 s moves to 14 s to 18 s on "+" and to 6 s to 10 s on
    // any other kind.
    if (isSnapping(deck))
        step = value.kind == CV_INCREMENT ? end - start : start - end;
    // Both ends are checked before the loop is removed, so a move that would leave the track keeps
    // the running loop as it was.
    if (start + step < 0.0 || end + step > deck->getTrackLengthSeconds())
        return;
    deck->removeLoop(true);
    deck->SetLoopStart(start + step, false);
    if (!deck->SetLoopEnd(end + step, false, true, LOOP_KEEP_TYPE))
        return;
    deck->sendLoopInfo(0);
    reportProperty(AUDIO_LOOP_SHIFT, call.channel, stepReport(value));
}

// Serves the half, double and combined actions, which differ only in the kind passed in; kinds
// that are not steps are ignored.
void BassControl::runLoopHalfDouble(const ActionCall &call, ControlValueKind kind)
{
    if (!isStep(kind))
        return;
    BassStream *deck = call.deck;
    // The copy changes just the kind and keeps the pressed and temporary flags. nextLoopLength
    // needs them to undo a held button: 8 beats become 4 on the press and 8 again on the release.
    control_value value = call.value;
    value.kind = kind;
    const double length = nextLoopLength(value, deck->controlParameter(DeckParameter::LoopLength));
    deck->SetLoopLengthInBeats(length);
    if (deck->isLooping()) {
        const double end = deck->GetLoopStartInSeconds() + length * deck->GetBeatIntervalInSeconds();
        if (!deck->SetLoopEnd(end, false, true, LOOP_KEEP_TYPE))
            return;
    }
    deck->sendLoopInfo(0);
}

// Switches the loop on or off with the deck's own length, whatever number the value carries. A
// length of 0 leaves nothing to loop.
void BassControl::runLoopToggleButton(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const double current = deck->GetLoopLengthBeats();
    if (current == 0.0)
        return;
    if (current > 0.0) {
        control_value value = call.value;
        value.value = current;
        deck->SetLoopLengthInBeats(nextLoopLength(value, deck->controlParameter(DeckParameter::LoopLength)));
    }
    if (deck->isLooping()) {
        deck->removeLoop(true);
        // Here the length goes to the nearest auto loop value on every exit, while runLoopToggle
        // does so only with auto loop on.
        deck->setLoopLengthToNearestAutoValue();
        reportProperty(AUDIO_LOOP_LENGTH, call.channel, deck->GetLoopLengthBeats());
        deck->sendLoopInfo(call.action);
        return;
    }
    if (deck->GetLoopStartInSeconds() == -1.0)
        deck->SetLoopStart(true);
    const double end = deck->GetLoopStartInSeconds() + deck->GetLoopLengthBeats() * deck->GetBeatIntervalInSeconds();
    if (deck->SetLoopEnd(end, false, true, LOOP_PLAIN))
        deck->sendLoopInfo(call.action);
}

// Runs the hot cue on press and release alike, but starts a loop only on the press. The old loop
// is removed first, so that it does not hold the deck when the cue is run.
void BassControl::runCueLoop(const ActionCall &call)
{
    BassStream *deck = call.deck;
    deck->removeLoop(true);
    runHotCue(call);
    if (call.value.pressed) {
        // The position is read after runHotCue and is used as the loop's start only if the deck
        // has none; a negative position is not used.
        const double cue = deck->getCuePositionInSeconds(int(call.value.value));
        if (deck->GetLoopStartInSeconds() == -1.0 && cue >= 0.0)
            deck->SetLoopStart(cue, false);
        const double end =
            deck->GetLoopStartInSeconds() + deck->GetLoopLengthBeats() * deck->GetBeatIntervalInSeconds();
        if (deck->SetLoopEnd(end, false, true, LOOP_SAVED)) {
            emit logAction(QStringLiteral("cue_loop"));
            TrackingManager::instance()->logEvent(kCueLoopEvent, call.channel, 0, QString(), QString());
        }
    }
    deck->sendLoopInfo(0);
}

// Deck 1 stands for all decks when the state is read. From 0.5 the first toggle remembers 0.5 and
// sets 0, and the second brings 0.5 back; with no size remembered it falls back to 1.
void BassControl::runToggleSnap(const ActionCall &)
{
    const double current = m_decks[0]->snapSize();
    if (current != 0.0) {
        m_lastSnapSize = current;
        setSnapSize(0.0);
    } else {
        setSnapSize(m_lastSnapSize > 0.0 ? m_lastSnapSize : 1.0);
    }
    emit logAction(QStringLiteral("toggle_snap"));
    TrackingManager::instance()->logEvent(kToggleSnapEvent, 0, 0, QString(), QString());
}

// Arms a saved loop, or disarms it when the same number is sent again, by passing -1. An armed
// loop is started later by engageArmedSavedLoops.
void BassControl::runToggleSavedLoop(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const auto refuse = [&](const QString &text) {
        emit send_error(DJ_ERROR_TRACK_OPEN, call.channel,
                        QVariant::fromValue(UIDJError{DJ_ERROR_TRACK_OPEN, text, 95, call.channel}));
    };
    if (deck->isLooping()) {
        refuse(tr("Exit current loop before set another Saved Loop."));
        return;
    }
    const int number = int(call.value.value);
    if (deck->setSavedLoopActive(number == deck->getArmedSavedLoop() ? -1 : number, false))
        deck->sendLoopInfo(call.action);
    else
        refuse(tr("Saved loop can be toggled only on a Hot Cue Loop."));
}

// On a deck's channel, inverts that deck alone. On channel 0 or -1 all decks get the inverse of
// deck 1's state, so mixed decks end up alike instead of each being flipped.
void BassControl::runSlipMode(const ActionCall &call)
{
    // Each deck reports its slip mode (property 113) on its channel.
    if (call.channel != 0 && call.channel != -1) {
        call.deck->setSlipMode(!call.deck->isSlipMode());
        return;
    }
    const bool on = !m_decks[0]->isSlipMode();
    for (BassStream *deck : m_decks)
        deck->setSlipMode(on);
    reportProperty(AUDIO_SLIP, 0, on);
}

// Hands each deck with an armed saved loop its own position from the block's snapshot. The index
// is shared, so deckPositions must be in the order of m_decks and at least as long.
void BassControl::engageArmedSavedLoops(const EngineBlockSnapshot &snapshot)
{
    for (size_t index = 0; index < m_decks.size(); ++index) {
        BassStream *deck = m_decks[index];
        if (deck->getArmedSavedLoop() != -1)
            deck->engageArmedSavedLoop(snapshot.songPos.deckPositions[index]);
    }
}

} // namespace dj::audio
