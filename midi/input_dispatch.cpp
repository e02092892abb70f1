/*
 * Turns a raw value from a controller into the actions its mapping asks for and passes them to the
 * sink. The value is converted by the kind of control and tested against the conditions; then send
 * handles presses and release handles letting go. Two sorts of repeat grow out of this: timed ones
 * kept in m_repeater, and held pitch and browse buttons counted in passes. They go out only when
 * the owner calls sendDueRepeats and repeatHeld, so both must be called regularly.
 */
#include "midi/input_dispatch.h"

#include "common/engine_types.h"
#include "midi/clamped_int.h"
#include "midi/controller_conditions.h"
#include "platform/runtime_assert.h"

#include <QDebug>

#include <cstdlib>

namespace dj::midi {

namespace {

// Full scale of the converted positions; kCentre is exactly half of it.
constexpr double kScale = 32766.0;
constexpr int kCentre = 16383;
// Counted in calls of repeatHeld, not in time: a held pitch button sends on every 31st call.
constexpr int kPitchRepeatPasses = 30;
constexpr int kBrowseFirstInterval = 35;
constexpr int kBrowseFastestInterval = 15;
constexpr int kBrowseIntervalStep = 3;

bool isButton(const ControlInput &input)
{
    return !input.incremental && input.type == CT_TOGGLE;
}

// The bounds may come in either order, so a range can run down from 127 to 65.
bool within(qint64 raw, int first, int last)
{
    return raw >= qMin(first, last) && raw <= qMax(first, last);
}

// The span of the control's raw values; a mapping with min equal to max gets the MIDI span.
double rawSpan(const ControlInput &input)
{
    const double span = double(input.max) - double(input.min);
    return span != 0.0 ? span : 127.0;
}

void incrementalValue(const ControlInput &input, qint64 raw, control_value &value)
{
    const double steps = input.stepsPerTurn > 0 ? input.stepsPerTurn : 1;
    if (within(raw, input.upFirst, input.upLast)) {
        value.kind = CV_INCREMENT;
        // The first value of a range is one step and each further value adds one: with upFirst 1
        // and 128 steps per turn, raw 3 gives 3 / 128 * 32766, about 768.
        value.value = double(std::llabs(raw - input.upFirst) + 1) / steps * kScale;
    } else if (within(raw, input.downFirst, input.downLast)) {
        value.kind = CV_DECREMENT;
        value.value = double(std::llabs(raw - input.downFirst) + 1) / steps * kScale;
    } else {
        qWarning().nospace() << raw << " not in interval [" << input.upFirst << ", " << input.upLast
                             << "] or in interval [" << input.downFirst << ", " << input.downLast << "]";
    }
    // A turn has no letting go, so it counts as a press and handle never calls release for it.
    value.pressed = true;
}

void intervalValue(const ControlInput &input, qint64 raw, bool fourteenBit, control_value &value)
{
    // Fits a 7-bit value into a part of the scale: with a range of 0.5 to 1, raw 0 becomes 63 and
    // raw 127 stays 127.
    if (value.kind == CV_RANGE)
        raw = clampedInt((value.rangeMax - value.rangeMin) * double(raw) + value.rangeMin * 127);
    value.kind = CV_SET;
    if (fourteenBit) {
        // Doubling takes the 14-bit top, 16383, to full scale. The middle, 8192, gives 16384,
        // which the next test pulls to the exact centre.
        value.value = clampedInt(2.0 * double(raw));
        if (value.value >= kCentre - 1 && value.value <= kCentre + 1)
            value.value = kCentre;
    } else {
        // On a span of 127 each raw step is worth 258, so 63 gives 16254 and 64 gives 16512.
        // Neither is the exact centre, and the band below turns both into it.
        value.value = clampedInt(double(raw) / rawSpan(input) * kScale + 0.5);
        // The centre detent of a 7-bit fader.
        if (value.value >= 16253 && value.value <= 16513)
            value.value = kCentre;
    }
    value.pressed = true;
}

void padValue(const ControlInput &input, int action, qint64 raw, control_value &value)
{
    const velocity_data velocity{true, clampedInt(double(raw) / rawSpan(input) * kScale)};
    value.pressed = true;
    // A hot cue gets the velocity record even when the mapping is not marked for velocity; other
    // actions get it only with that mark.
    if (action == UI_HOT_CUE) {
        value.extra = QVariant::fromValue(velocity);
        value.pressed = velocity.velocity != 0;
    }
    if (input.velocity) {
        value.extra = QVariant::fromValue(velocity);
        value.pressed = velocity.velocity != 0;
    } else {
        value.pressed = raw > 0;
    }
}

// A button: pressed at the control's maximum. Returns true for a press that starts a repeat.
bool buttonValue(const ControlInput &input, int action, qint64 raw, control_value &value)
{
    value.pressed = raw == input.max;
    const bool repeats = input.repeatInterval > 0 && value.pressed;
    if (repeats)
        value.extra = input.repeatInterval;
    // Any raw value from 1 presses a hot cue, while the repeat settled above needs the maximum:
    // with a maximum of 127, raw 50 plays the cue without repeating it.
    if (action == UI_HOT_CUE) {
        // A button has no velocity: the record says so, and the cue plays at its normal level.
        value.pressed = raw >= 1;
        if (value.pressed)
            value.extra = QVariant::fromValue(velocity_data{false, 1});
    }
    return repeats;
}

bool hasConditions(const ControlMapping &binding)
{
    for (const qint32 condition : binding.conditions) {
        if (condition >= 0)
            return true;
    }
    return false;
}

void invert(const ControlInput &input, control_value &value)
{
    if (!input.inverted)
        return;
    // A turn changes direction by its sign, while a position is mirrored: 0 becomes 32766 and the
    // centre stays at 16383.
    value.value = input.incremental ? -value.value : kScale - value.value;
}

} // namespace

InputDispatch::InputDispatch(Sink sink, RepeaterButtons::Clock clock)
    : m_sink(std::move(sink))
    , m_repeater(std::move(clock))
    , m_browseInterval(kBrowseFirstInterval)
{
}

void InputDispatch::handle(const ControlMapping &binding, qint64 raw, bool fourteenBit, bool takeoverArmed)
{
    if (!QUAVEX_ASSERT(!binding.control.inputs.isEmpty()))
        return;
    const ControlInput &input = binding.control.inputs.first();
    // Works on a copy, so that the mapping's preset value serves the next message unchanged.
    control_value value = binding.value;
    value.takeover = takeoverArmed && binding.takeover;
    // Buddies go out with their own fixed values, ahead of the condition test and on releases as
    // well as presses.
    for (const ControlMapping &buddy : binding.buddyMappings)
        emitAction(buddy.action, buddy.channel, buddy.value);

    bool startsRepeat = false;
    if (input.incremental)
        incrementalValue(input, raw, value);
    else if (input.type == CT_INTERVAL)
        intervalValue(input, raw, fourteenBit, value);
    else if (input.type == CT_PAD_INTERVAL)
        padValue(input, binding.action, raw, value);
    else
        startsRepeat = buttonValue(input, binding.action, raw, value);
    // The repeat must end before the conditions are tested: had one changed while the button was
    // down, the early return below would leave it running.
    if (!input.incremental && input.type == CT_TOGGLE && !value.pressed)
        m_repeater.release(binding.control.name);

    // Mappings without conditions skip the test and so never wait for the lock that all
    // controllers share.
    if (hasConditions(binding) && !conditionsAllow(binding.conditions))
        return;

    // A temporary toggle or pad also sends when it is let go, so the receiver sees both edges.
    if (value.pressed || (value.temporary && (input.type == CT_TOGGLE || input.type == CT_PAD_INTERVAL))) {
        invert(input, value);
        send(binding, value, input);
    }
    if (startsRepeat) {
        control_value repeated = value;
        // For a hot cue, extra holds the velocity record by now, so the interval is put back.
        repeated.extra = input.repeatInterval;
        m_repeater.press(binding.control.name, RepeatBinding{UIActionEnum(binding.action), binding.channel, repeated});
    }
    if (!value.pressed)
        release(binding, value, input);
}

void InputDispatch::send(const ControlMapping &binding, control_value value, const ControlInput &input)
{
    switch (binding.action) {
    case UI_PITCH:
        if (!isButton(input)) {
            emitAction(binding.action, binding.channel, value);
            break;
        }
        // Channels 1 and 2 use slots 0 and 1; repeatHeld adds the 1 again. A pitch button sends
        // nothing at the press itself, as repeatHeld does the sending.
        if (binding.channel == 1 || binding.channel == 2)
            m_pitchHolds[size_t(binding.channel - 1)] = Hold{true, value};
        m_pitchPasses = 0;
        qDebug().noquote() << "Pitch button" << binding.channel << "on";
        break;
    case UI_SEEK:
        // Lets the receiver tell a button from a control that moves.
        value.extra = isButton(input);
        emitAction(binding.action, binding.channel, value);
        break;
    case UI_MOVEGRID:
        // Makes turns finer for the grid: one of 128 steps per turn is worth about 256 and becomes
        // about 2.
        if (input.incremental)
            value.value /= 127;
        emitAction(binding.action, binding.channel, value);
        break;
    case UI_BROWSER_UP_DOWN:
    case UI_BROWSER_STEP_UP_DOWN:
        // A control is never both a button and incremental, so at most one of these two tests
        // sends. A button moves once at the press and then repeats while held.
        if (isButton(input)) {
            m_browseHold = Hold{true, value};
            m_browsePasses = 0;
            emitAction(binding.action, binding.channel, value);
        }
        if (input.incremental)
            emitAction(binding.action, binding.channel, value);
        break;
    case UI_SAMPLE_LOAD_PLAY:
        value.takeover = true;
        emitAction(binding.action, binding.channel, value);
        break;
    default:
        emitAction(binding.action, binding.channel, value);
        // Until takeover is armed, a takeover binding also sends its value as a takeover.
        if (!value.takeover && binding.takeover) {
            value.takeover = true;
            emitAction(binding.action, binding.channel, value);
        }
        break;
    }
}

void InputDispatch::release(const ControlMapping &binding, control_value value, const ControlInput &input)
{
    switch (binding.action) {
    case UI_HOT_CUE:
        value.pressed = false;
        emitAction(binding.action, binding.channel, value);
        break;
    case UI_SCRATCH:
    case UI_SCRATCH_TOUCHWHEEL:
        invert(input, value);
        emitAction(binding.action, binding.channel, value);
        break;
    case UI_PITCH:
        if (binding.channel == 1 || binding.channel == 2)
            m_pitchHolds[size_t(binding.channel - 1)].held = false;
        qDebug().noquote() << "Pitch button" << binding.channel << "off";
        break;
    case UI_BROWSER_UP_DOWN:
    case UI_BROWSER_STEP_UP_DOWN:
        m_browseHold.held = false;
        // The next hold starts at the slow pace again.
        m_browseInterval = kBrowseFirstInterval;
        break;
    default:
        // A condition of kind CV_AUTO also reports its release, with pressed false; the other
        // kinds send nothing from here.
        if (binding.action >= UI_CONDITION_ONE && binding.action <= UI_CONDITION_EIGHT && value.kind == CV_AUTO)
            emitAction(binding.action, binding.channel, value);
        break;
    }
}

void InputDispatch::sendDueRepeats()
{
    // Several buttons can be due in the same call, so it asks until none is left.
    while (const std::optional<RepeatBinding> due = m_repeater.nextDue())
        emitAction(due->action, due->channel, due->value);
}

void InputDispatch::repeatHeld()
{
    // Both channels share one pass counter, so two held pitch buttons repeat together.
    if (m_pitchHolds[0].held || m_pitchHolds[1].held) {
        if (++m_pitchPasses > kPitchRepeatPasses) {
            m_pitchPasses = 0;
            for (size_t slot = 0; slot < m_pitchHolds.size(); ++slot) {
                if (m_pitchHolds[slot].held)
                    emitAction(UI_PITCH, int(slot) + 1, m_pitchHolds[slot].value);
            }
        }
    }
    if (m_browseHold.held && ++m_browsePasses > m_browseInterval) {
        m_browsePasses = 0;
        // Scrolling speeds up while the button is held: the interval goes 35, 32, 29 and on to 17
        // and 14, where it stays because 14 is not above 15.
        if (m_browseInterval > kBrowseFastestInterval)
            m_browseInterval -= kBrowseIntervalStep;
        // Repeats go out as UI_BROWSER_UP_DOWN on channel 0, also when UI_BROWSER_STEP_UP_DOWN
        // began the hold.
        emitAction(UI_BROWSER_UP_DOWN, 0, m_browseHold.value);
    }
}

void InputDispatch::emitAction(int action, int channel, const control_value &value)
{
    m_sink(UIActionEnum(action), channel, value);
}

} // namespace dj::midi
