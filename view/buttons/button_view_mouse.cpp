// The skin button's mouse input: presses, releases, double-clicks, their
// per-action preparation, learn mode and the repeat timers.
#include "view/buttons/button_view.h"

#include "common/app_settings.h"
#include "common/time_profile.h"
#include "view/buttons/action_set.h"

#include <QMouseEvent>

namespace dj::view {

namespace {

// Actions whose press repaints a selectable button.
const ActionSet &pressRepaintSet()
{
    // Built once, on the first call, and then shared by all buttons.
    static const ActionSet set = actionSet(
        {UI_CLOSE,
         UI_PLAY,
         UI_PAUSE,
         UI_STOP,
         UI_SYNC,
         UI_SYNC_ON,
         UI_PLAY_PAUSE,
         UI_CUE_PLAY,
         UI_SELECT,
         UI_MIC_START,
         UI_MIC_STOP,
         UI_MIC_START_STOP,
         UI_PITCH,
         UI_PITCH_RESET,
         UI_PITCH_BEND,
         UI_PITCH_RANGE,
         UI_KILL_BASS,
         UI_BASSFADER,
         UI_KILL_MEDIUM,
         UI_MEDIUMFADER,
         UI_KILL_HIGH,
         UI_HIGHFADER,
         UI_LOOP,
         UI_LOOP_IN,
         UI_LOOP_OUT,
         UI_LOOP_LENGTH,
         UI_LOOP_SELECT,
         UI_LOOP_SHIFT,
         UI_LOOP_HALF,
         UI_LOOP_DOUBLE,
         UI_SET_CUE,
         UI_GOTO_CUE,
         UI_DELETE_CUE,
         UI_SKIP_BEAT,
         UI_ZOOM,
         UI_SEEK,
         UI_SEEK_LOOP,
         UI_RECORD,
         UI_TOGGLE_EFFECT,
         UI_TOGGLE_EFFECT_BANK,
         UI_SAMPLE_PLAY,
         UI_SAMPLE_PLAY_NOW,
         UI_SAMPLE_LOOP,
         UI_SAMPLE_MODE,
         UI_SAMPLE_RECORD,
         UI_TOGGLE_KEYLOCK,
         UI_HOT_CUE,
         UI_REVERSE,
         UI_PFL_SELECT,
         UI_CROSSFADER_TOGGLE_SOURCE_LEFT,
         UI_CROSSFADER_TOGGLE_SOURCE_RIGHT,
         UI_MOVEGRID,
         UI_SNAP_SIZE,
         UI_RESET_FIRST_BEAT_NOTPLAYING,
         UI_SHIFT_CUE_PANEL,
         UI_ENABLE_MACRO_FX_PANEL,
         UI_DISABLE_MACRO_FX_PANEL,
         UI_TOGGLE_PASS_FILTER,
         UI_TOGGLE_KEY,
         UI_BPM_TAP_LISTEN_TOGGLE,
         UI_SLIP_MODE,
         UI_DECK_RECORD,
         UI_MAGIC_FADE,
         UI_TOGGLE_DECK_SAMPLERS,
         UI_TOGGLE_QUANTIZATION,
         UI_SAMPLER_QUANTIZATION_SIZE,
         UI_TOGGLE_SAMPLER_QUANTIZATION,
         UI_LOOP_SLICE,
         UI_TOGGLE_AUTO_MASTER,
         UI_TOGGLE_SNAP,
         UI_SAMPLE_LOAD_PLAY,
         UI_SAVE_SAMPLE_PACK,
         UI_SAMPLE_EDIT,
         UI_SHOW_TRACK_TAB,
         UI_SHOW_MACROFX_RANGE,
         UI_TOGGLE_FX_PANEL,
         UI_TOGGLE_MIXER_PANEL,
         UI_TOGGLE_RECORDING_PANEL,
         UI_SHOW_LAYOUT_ID,
         UI_AUTOLOOP,
         UI_SET_NUMBER_OF_SAMPLER_PAGES,
         UI_SET_CURRENT_SAMPLER_PAGE,
         UI_SET_NEXT_SAMPLER_PAGE,
         UI_LOOP_ROLL,
         UI_TOGGLE_AUTOGAIN,
         UI_UNDO_BEATGRID,
         UI_TOGGLE_ABLETON_LINK,
         UI_BROWSE_FILTER_FX,
         UI_LINK_MIXERS});
    return set;
}

// Actions whose release repaints a selectable button: the press set but for
// the stepping actions.
const ActionSet &releaseRepaintSet()
{
    // Derived by removal, so an action added to the press set also repaints on release unless it
    // is listed here.
    static const ActionSet set =
        pressRepaintSet()
        & ~actionSet({UI_LOOP_LENGTH, UI_LOOP_SHIFT, UI_SHIFT_CUE_PANEL, UI_SET_NEXT_SAMPLER_PAGE});
    return set;
}

bool learnMode()
{
    return app_settings::instance().learnModeActive;
}

// Sample file actions cannot be taught to a controller.
bool isLearnable(UIActionEnum action)
{
    return action != UI_SAMPLE_LOAD && action != UI_SAMPLE_SAVE;
}

} // namespace

bool button_view::event(QEvent *event)
{
    // Once the window is inactive the release may go elsewhere, so the press is ended here;
    // otherwise a repeat timer would go on sending with m_pressed still true.
    if (event->type() == QEvent::WindowDeactivate)
        abandonPress();
    return DJWidget::event(event);
}

bool button_view::handlesButton(Qt::MouseButton button) const
{
    // The left button is judged by the double-click slot, so a button with only a double-click
    // action still takes left clicks, and sendPress drops the empty single press. Clearing that
    // slot turns the left button off altogether.
    if (button == Qt::LeftButton)
        return m_actions[DoubleClickAction].action != UI_NOTHING;
    if (button == Qt::RightButton)
        return m_actions[RightPressAction].action != UI_NOTHING;
    return false;
}

void button_view::mousePressEvent(QMouseEvent *event)
{
    if (!handlesButton(event->button())) {
        DJWidget::mousePressEvent(event);
        return;
    }
    pressProcedure(event, false);
    event->accept();
}

void button_view::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!handlesButton(event->button())) {
        DJWidget::mouseDoubleClickEvent(event);
        return;
    }
    pressProcedure(event, true);
    event->accept();
}

void button_view::pressProcedure(QMouseEvent *event, bool isDouble)
{
    // One press at a time: a second mouse button going down while the first is held is ignored.
    if (m_pressed)
        return;
    common::setLastPressTime(common::getTimeSeconds());
    m_pressed_button = event->button();
    // Qt delivers a double-click as press, release, double-click, release, so the left press
    // action has already been sent when the double-click slot is used. With both slots equal, as
    // parsing leaves them, a fast second click simply acts again.
    const ActionSlot slot = m_pressed_button == Qt::LeftButton ? (isDouble ? DoubleClickAction : LeftPressAction)
                                                               : RightPressAction;
    ButtonAction &record = m_actions[slot];
    // Returns before m_pressed is set, so the matching release is ignored as well.
    if (learnMode() && !isLearnable(record.action))
        return;
    // Set before preparePress, since the repeat timers started there send only while it is true.
    m_pressed = true;
    // The controller signal indicator only displays.
    if (record.action == UI_MIDI_SIGNAL)
        return;
    if (m_selectable && inSet(pressRepaintSet(), record.action)) {
        // Asks for the opposite of the current state: 0 when selected, 1 when not.
        if (record.action == UI_TOGGLE_SAMPLER_QUANTIZATION)
            record.value.value = m_selected ? 0 : 1;
        m_dirty.set();
    }
    record.value.pressed = true;
    // The button can be destroyed while preparePress runs a modal menu or dialog. record lives
    // inside the button, so alive has to be tested before record is touched again.
    const QPointer<button_view> alive(this);
    const bool send = preparePress(record, event->globalPos());
    if (alive && send)
        sendPress(record);
}

bool button_view::preparePress(ButtonAction &record, const QPoint &globalPos)
{
    // The cases write into the slot itself, so what they store in record stays there for the
    // release and for later presses.
    switch (record.action) {
    case UI_PITCH:
        // Starts the 100 ms repeat, which releaseRecord stops.
        m_pitch_timer.start();
        return true;
    case UI_LOOP_SELECT:
        return chooseLoopLength(record, globalPos);
    case UI_SAMPLE_LOAD:
    case UI_SAMPLE_SAVE:
        return chooseSampleFile(record);
    case UI_SAMPLE_SELECT:
        return chooseSamplerSlot(record, globalPos);
    case UI_SHOW_POPUP_SAMPLE_SELECT:
    case UI_SHOW_POPUP_SAMPLE_LOAD:
        // No skin places these; the press sends nothing.
        return false;
    case UI_SNAP_SIZE:
        return chooseSnapSize(record, globalPos);
    case UI_AUTOLOOP:
        return chooseLoopMode(record, globalPos);
    case UI_RESETBPM:
        if (!m_track.path.isEmpty() && m_track.bpm > 0)
            record.value.text = m_track.path;
        return true;
    case UI_MOVEGRID:
        // grid_repeat sends the definition's value, so the press copies it to make the first step
        // equal to the repeats. Those follow every 50 ms, about 20 a second.
        record.value.kind = m_actions[DefinitionAction].value.kind;
        record.value.value = m_actions[DefinitionAction].value.value;
        m_grid_timer.start(50);
        return true;
    case UI_DOUBLE_BPM:
    case UI_DIVIDE_BPM:
    case UI_MODIFY_BPM:
        record.value.text = m_track.path;
        record.value.extra = QVariant::fromValue(m_track.bpm);
        return true;
    case UI_RESET_FIRST_BEAT_NOTPLAYING:
        // The range test guards the four-entry array: channel 3 reads index 2. A playing deck gets
        // the error message instead of the action.
        if (record.channel >= 1 && record.channel <= 4 && m_deck_playing[record.channel - 1]) {
            const UIDJError error{DJ_ERROR_TRACK_OPEN,
                                  tr("Playing Deck %1, Stop deck to set First Beat position!").arg(record.channel),
                                  95, record.channel};
            emit send_error(DJ_ERROR_TRACK_OPEN, record.channel, QVariant::fromValue(error));
            return false;
        }
        return true;
    default:
        return true;
    }
}

void button_view::sendPress(const ButtonAction &record)
{
    // A record without an action (a button given only a double-click action) sends nothing.
    if (record.action == UI_NOTHING)
        return;
    app_settings &settings = app_settings::instance();
    if (!settings.learnModeActive) {
        emit do_action(record.action, record.channel, record.value);
        return;
    }
    // While learning, the control is reported first and its action is still sent, except for
    // settings. The flag is read again because a receiver of control_learned may have ended learn
    // mode.
    emit settings.control_learned(record.action, record.channel, record.value);
    // The settings window stays shut while a mapping is being taught.
    if (!(settings.learnModeActive && record.action == UI_SETTINGS))
        emit do_action(record.action, record.channel, record.value);
}

void button_view::mouseReleaseEvent(QMouseEvent *event)
{
    if (!handlesButton(event->button())) {
        DJWidget::mouseReleaseEvent(event);
        return;
    }
    // Leaving the button or deactivating the window has already ended the press, so this late
    // release must not end it a second time.
    if (!m_pressed) {
        event->ignore();
        return;
    }
    // Cleared before the release steps, so a nested event or paint during them finds the button
    // up. The steps run only when the released button is the one that made the press.
    m_pressed = false;
    if (m_pressed_button != event->button() || !releaseRecord(event->button())) {
        event->ignore();
        return;
    }
    event->accept();
}

bool button_view::releaseRecord(Qt::MouseButton button)
{
    // The release after a double-click goes through the left press slot too; DoubleClickAction has
    // no release of its own.
    ButtonAction &record = m_actions[button == Qt::LeftButton ? LeftPressAction : RightPressAction];
    if (record.action == UI_MIDI_SIGNAL)
        return false;
    if (m_selectable && inSet(releaseRepaintSet(), record.action)) {
        if (record.action == UI_TOGGLE_SAMPLER_QUANTIZATION)
            record.value.value = m_selected ? 0 : 1;
        m_dirty.set();
    }
    // Cleared before the send below, so the receiver of a momentary action can tell its end from
    // its start.
    record.value.pressed = false;
    if (record.action == UI_PITCH)
        m_pitch_timer.stop();
    else if (record.action == UI_MOVEGRID)
        m_grid_timer.stop();
    // Momentary actions (cue preview, loop roll) end with their release.
    if (record.value.temporary && !learnMode() && record.action != UI_NOTHING)
        emit do_action(record.action, record.channel, record.value);
    return true;
}

void button_view::abandonPress()
{
    // Leaving and window deactivation can both follow one press; the first clears m_pressed and
    // the second returns here.
    if (!m_pressed)
        return;
    m_pressed = false;
    m_dirty.set();
    // If a temporary action is held and the pointer slides off, this sends its do_action with
    // pressed false, outside learn mode. The result is unused, as there is no mouse event to
    // accept.
    releaseRecord(m_pressed_button);
}

void button_view::enterEvent(QEvent *event)
{
    // With a cursor of its own the button does not inherit its parent's.
    setCursor(Qt::ArrowCursor);
    // lookState reads the hover attribute at paint time, so a repaint is all that the hover look
    // needs.
    m_dirty.set();
    DJWidget::enterEvent(event);
}

void button_view::leaveEvent(QEvent *event)
{
    abandonPress();
    // Needed besides abandonPress, which returns early when nothing is pressed, so that the hover
    // look goes away.
    m_dirty.set();
    DJWidget::leaveEvent(event);
}

void button_view::pitch_timer_timedout()
{
    const ButtonAction &definition = m_actions[DefinitionAction];
    // Repeats send the definition's channel and value; the m_pressed test silences ticks that come
    // after the press has ended.
    if (m_pressed && definition.action == UI_PITCH)
        emit do_action(UI_PITCH, definition.channel, definition.value);
}

void button_view::grid_repeat()
{
    const ButtonAction &definition = m_actions[DefinitionAction];
    if (m_pressed)
        emit do_action(UI_MOVEGRID, definition.channel, definition.value);
}

void button_view::midi_signal_timer_timedout()
{
    // The light may have gone off, or the slot may have been given another action, since the timer
    // started.
    if (!m_selected || m_actions[DefinitionAction].action != UI_MIDI_SIGNAL)
        return;
    // Changes the same flag, signal and repaint mark as set_selected(false).
    m_selected = false;
    emit toggled(false);
    m_dirty.set();
}

} // namespace dj::view
