/*
 * Sends synthetic mouse, leave and window events to skin buttons built from definition strings,
 * and checks which actions come out and in what order. In most tests a recorder attached to the
 * button collects sent and taught actions, while the tests that need deck state or routing go
 * through a harness hub instead. A press sends first; a release, a lost pointer or a lost window
 * then ends it, and for momentary actions sends the matching release. Tests of held buttons wait
 * on real timers, so they need a running event loop.
 */
#include "common/time_profile.h"
#include "tests/support/wait_for.h"
#include "tests/view/button_test_support.h"
#include "tests/view/skin_harness.h"

#include <QElapsedTimer>
#include <QTest>

using dj::test::ActionRecorder;
using dj::test::ButtonTest;
using dj::test::sendMouse;
using dj::view::button_view;

namespace {

// Lets the event loop run for a while, so that a stopped timer would have fired.
void idle(int ms)
{
    QTest::qWait(ms);
}

} // namespace

TEST_F(ButtonTest, TemporaryValuesAreSentAtPressAndRelease)
{
    struct Case
    {
        const char *definition;
        size_t sends;
    };
    // The word "temporary" in the value field makes an action momentary: cue_stop sends twice, for
    // press and release, and play_pause once.
    const Case cases[] = {{"deck/cue_btn;1;cue_stop;auto temporary;;;;;;;;", 2}, {"deck/play;1;play_pause;0;;;;;;;;", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        button_view button(nullptr, QLatin1String(c.definition));
        ActionRecorder recorder(button);
        sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton);
        ASSERT_EQ(recorder.sent.size(), 1u);
        EXPECT_TRUE(recorder.sent[0].value.pressed);
        sendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton);
        ASSERT_EQ(recorder.sent.size(), c.sends);
        EXPECT_EQ(recorder.sent.back().action, recorder.sent.front().action);
        EXPECT_EQ(recorder.sent.back().channel, 1);
        // With one action sent, the last is the press itself and reads pressed. With two, it is
        // the release and reads not pressed.
        EXPECT_EQ(recorder.sent.back().value.pressed, c.sends == 1);
        // The pressed mark belongs to the action sent. The button's stored record must not keep
        // it, or the next use would start out as pressed.
        EXPECT_FALSE(button.button_action(button_view::LeftPressAction).value.pressed);
    }
}

// A plain play button answers a right click with its normal action, while a hot cue pad ignores
// both the right and the middle button.
TEST_F(ButtonTest, RightClicksSendTheRightPressAction)
{
    button_view play(nullptr, QStringLiteral("deck/play;2;play_pause;0;;;;;;;;"));
    ActionRecorder played(play);
    dj::test::click(play, Qt::RightButton);
    ASSERT_EQ(played.sent.size(), 1u);
    EXPECT_EQ(played.sent[0].action, dj::UI_PLAY_PAUSE);
    EXPECT_EQ(played.sent[0].channel, 2);

    button_view pad(nullptr, QStringLiteral("#000000#ffffff;1;hot_cue;3;;;;;;;;"));
    ActionRecorder padded(pad);
    dj::test::click(pad, Qt::RightButton);
    EXPECT_TRUE(padded.sent.empty());
    dj::test::click(pad, Qt::MiddleButton);
    EXPECT_TRUE(padded.sent.empty());
    // The left click shows that the recorder works and that the ignored clicks left no press open
    // that would block this one.
    dj::test::click(pad);
    EXPECT_EQ(padded.sent.size(), 1u);
}

TEST_F(ButtonTest, DoubleClickSendsThePressThenTheDoubleClickAction)
{
    struct Case
    {
        const char *definition;
        dj::UIActionEnum doubleClick;
        std::vector<dj::UIActionEnum> sent;
    };
    const Case cases[] = {
        {"deck/play;1;play_pause;0;;;;;;;;", dj::UI_SAMPLE_STOP, {dj::UI_PLAY_PAUSE, dj::UI_SAMPLE_STOP}},
        // The deck's BPM area: no action of its own, a pitch reset on double-click.
        {";1;nothing;0;;;;;;;;", dj::UI_PITCH_RESET, {dj::UI_PITCH_RESET}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        button_view button(nullptr, QLatin1String(c.definition));
        // A copy of the record in which only the action changes. It has to be set again to take
        // effect, and its channel and value stay as the button made them.
        dj::view::ButtonAction record = button.button_action(button_view::DoubleClickAction);
        record.action = c.doubleClick;
        button.set_button_action(button_view::DoubleClickAction, record);
        ActionRecorder recorder(button);
        // Follows the order in which Qt delivers a double click: press, release, double click,
        // release. The first press therefore sends the normal action before the double-click
        // action follows.
        dj::test::click(button);
        sendMouse(button, QEvent::MouseButtonDblClick, Qt::LeftButton);
        sendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton);
        std::vector<dj::UIActionEnum> sent;
        for (const dj::test::SentAction &action : recorder.sent)
            sent.push_back(action.action);
        // A button whose action is "nothing" sends nothing for the first press, so its list holds
        // the double-click action alone.
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(ButtonTest, APressInProgressIgnoresAnotherPress)
{
    button_view button(nullptr, QStringLiteral("deck/play;1;play_pause;0;;;;;;;;"));
    ActionRecorder recorder(button);
    sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton);
    // Were this press accepted, it would send too, since a play button also acts on the right
    // button, and the total would be three.
    sendMouse(button, QEvent::MouseButtonPress, Qt::RightButton);
    // Releasing the other button ends the press without a release action.
    sendMouse(button, QEvent::MouseButtonRelease, Qt::RightButton);
    sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton);
    // One action from the first left press and one from the last. A count of one would mean that
    // the release of the other button had not ended the first press.
    EXPECT_EQ(recorder.sent.size(), 2u);
}

TEST_F(ButtonTest, PressesRecordTheLastPressTime)
{
    button_view button(nullptr, QStringLiteral("deck/play;1;play_pause;0;;;;;;;;"));
    // The last press time is kept outside the button and may hold a value from an earlier test.
    // Taking the time first makes the lower bound rule out such an old value.
    const double before = dj::common::getTimeSeconds();
    dj::test::click(button);
    EXPECT_GE(dj::common::lastPressTime(), before);
    EXPECT_LE(dj::common::lastPressTime(), dj::common::getTimeSeconds());
}

// Learn mode is on before the buttons are built. Play is taught and still acts, settings is taught
// without acting, and the sample load and save buttons do neither.
TEST_F(ButtonTest, LearnModeTeachesAndStillActs)
{
    setLearnMode(true);
    struct Case
    {
        const char *definition;
        size_t learned;
        size_t sent;
    };
    const Case cases[] = {
        {"deck/play;1;play_pause;0;;;;;;;;", 1, 1},
        {"title/settings;default;settings;0;;;;;;;;", 1, 0},
        {"#000000;1;sample_load;0;;;;;;;;", 0, 0},
        {"#000000;1;sample_save;0;;;;;;;;", 0, 0},
        // A momentary action is taught at the press and sends no release.
        {"deck/cue_btn;1;cue_stop;auto temporary;;;;;;;;", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        button_view button(nullptr, QLatin1String(c.definition));
        ActionRecorder recorder(button);
        dj::test::click(button);
        EXPECT_EQ(recorder.learned.size(), c.learned);
        EXPECT_EQ(recorder.sent.size(), c.sent);
        // Cases that teach nothing have no first entry to compare.
        if (!recorder.learned.empty()) {
            EXPECT_EQ(recorder.learned[0].action, button.action());
            // The taught channel is that of the left press record, the one a normal click uses.
            EXPECT_EQ(recorder.learned[0].channel, button.button_action(button_view::LeftPressAction).channel);
        }
    }
}

// Green marks a button whose action is in the edited mapping, and yellow one that could be learned
// but is not mapped. Loading a sample gets no overlay, yet saving one turns green here because the
// mapping contains it.
TEST_F(ButtonTest, LearnOverlayShowsMappedAndLearnableButtons)
{
    dj::common::setEditedMappingActions({dj::UI_PLAY_PAUSE, dj::UI_SAMPLE_SAVE});
    struct Case
    {
        const char *definition;
        const char *overlay; // "green", "yellow" or "none"
    };
    const Case cases[] = {
        {"#c80000;1;play_pause;0;;;;;;;;", "green"},
        {"#c80000;1;sync;0;;;;;;;;", "yellow"},
        {"#c80000;1;sample_load;0;;;;;;;;", "none"},
        {"#c80000;1;sample_save;0;;;;;;;;", "green"},
    };
    QWidget parent;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        button_view button(&parent, QLatin1String(c.definition));
        // Gives the pixel read at (10, 5) a place in the middle of the button.
        button.resize(20, 10);
        emit dj::app_settings::instance().mapping_mode_changed(nullptr);
        setLearnMode(false);
        // Outside learn mode the plain background must show, even for a mapped action. #c80000 is
        // red 200, green 0, blue 0.
        EXPECT_EQ(dj::test::pixelAt(button, QPoint(10, 5)), QColor(200, 0, 0));
        setLearnMode(true);
        const QColor colour = dj::test::pixelAt(button, QPoint(10, 5));
        // The overlay is blended over red 200, so the colour is judged by ranges. Green adds green
        // and pulls red below 150, yellow adds green and lifts red above 200. Any other colour is
        // given by its name, which then appears in the failure message.
        const QString overlay = colour == QColor(200, 0, 0)                        ? QStringLiteral("none")
                                : colour.green() > 80 && colour.red() < 150        ? QStringLiteral("green")
                                : colour.green() > 80 && colour.red() > 200        ? QStringLiteral("yellow")
                                                                                   : colour.name();
        EXPECT_EQ(overlay, QLatin1String(c.overlay));
    }
}

TEST_F(ButtonTest, MoveGridRepeatsWhileHeldAndStopsOffTheButton)
{
    // Releasing the button, moving off it and losing the window must each stop the repeating.
    for (QEvent::Type end : {QEvent::MouseButtonRelease, QEvent::Leave, QEvent::WindowDeactivate}) {
        SCOPED_TRACE(int(end));
        button_view button(nullptr, QStringLiteral("deck/edit/right_fast;1;moveGrid;+20;;;;;;;;"));
        ActionRecorder recorder(button);
        sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton);
        ASSERT_EQ(recorder.sent.size(), 1u);
        // One action came with the press itself. The others have to come from the repeat timer, as
        // no further event is sent while waiting.
        ASSERT_TRUE(dj::test::waitFor([&] { return recorder.sent.size() >= 4; }));
        for (const dj::test::SentAction &sent : recorder.sent) {
            EXPECT_EQ(sent.action, dj::UI_MOVEGRID);
            EXPECT_EQ(sent.channel, 1);
            EXPECT_EQ(sent.value.kind, dj::CV_INCREMENT);
            // Each repeat carries the same step of +20 and does not add up the steps before it.
            EXPECT_EQ(sent.value.value, 20);
        }
        // A release has to be a mouse event that names its button, while leaving and deactivation
        // are plain events.
        if (end == QEvent::MouseButtonRelease)
            sendMouse(button, end, Qt::LeftButton);
        else
            dj::test::sendEvent(button, end);
        // Counted right after the press ended, so a single tick during the wait that follows would
        // show as a difference.
        const size_t held = recorder.sent.size();
        idle(150);
        EXPECT_EQ(recorder.sent.size(), held);
    }
}

TEST_F(ButtonTest, PitchRepeatsWhileHeld)
{
    button_view button(nullptr, QStringLiteral("deck/pitch_up;2;pitch;+1;;;;;;;;"));
    ActionRecorder recorder(button);
    sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton);
    // Two actions more than the single one a press could send, so the timer must have run.
    ASSERT_TRUE(dj::test::waitFor([&] { return recorder.sent.size() >= 3; }));
    for (const dj::test::SentAction &sent : recorder.sent) {
        EXPECT_EQ(sent.action, dj::UI_PITCH);
        EXPECT_EQ(sent.channel, 2);
    }
    sendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton);
    const size_t held = recorder.sent.size();
    idle(250);
    EXPECT_EQ(recorder.sent.size(), held);
    // A tick while the button is up sends nothing.
    button.pitch_timer_timedout();
    // The timer slot was called directly, which covers a tick that arrives after the release has
    // already ended the press.
    EXPECT_EQ(recorder.sent.size(), held);
}

TEST_F(ButtonTest, ControllerSignalIndicatorOnlyDisplays)
{
    button_view indicator(nullptr, QStringLiteral("title/midi;0;midi_signal;0;;;;;;;;"));
    ActionRecorder recorder(indicator);
    dj::test::click(indicator);
    EXPECT_TRUE(recorder.sent.empty());

    std::vector<bool> toggles;
    QObject::connect(&indicator, &button_view::toggled, [&toggles](bool on) { toggles.push_back(on); });
    indicator.set_selected(true);
    // Calls the timer's slot directly, so the test does not have to wait for the interval.
    indicator.midi_signal_timer_timedout();
    EXPECT_FALSE(indicator.selected());
    // Both changes are announced, first the light going on and then the timer putting it out.
    EXPECT_EQ(toggles, (std::vector<bool>{true, false}));

    // Other buttons keep their light.
    button_view play(nullptr, QStringLiteral("#000000#ffffff;1;play;0;;;;;;;;"));
    play.set_selected(true);
    // The same slot on a button with another action must leave the light on.
    play.midi_signal_timer_timedout();
    EXPECT_TRUE(play.selected());
}

// The button belongs to deck 2. While that deck plays, a click raises an error in place of the
// action, and once it stops the action goes out again.
TEST_F(ButtonTest, SettingTheFirstBeatOfAPlayingDeckIsRefused)
{
    dj::test::SkinHarness harness;
    button_view button(nullptr, QStringLiteral("deck/edit/set_downbeat;2;reset_first_beat_notPlaying;0;;;;;;;;"));
    button.connect_to_view(&harness.hub);
    std::vector<dj::UIDJError> errors;
    QObject::connect(&harness.hub, &dj::view::GUIView::send_error,
                     [&errors](dj::DJErrorEnum code, int channel, const QVariant &value) {
                         EXPECT_EQ(code, dj::DJ_ERROR_TRACK_OPEN);
                         EXPECT_EQ(channel, 2);
                         errors.push_back(value.value<dj::UIDJError>());
                     });
    std::vector<dj::UIActionEnum> actions;
    QObject::connect(&harness.hub, &dj::view::GUIView::send_ui_action,
                     [&actions](dj::UIActionEnum action, int, const dj::control_value &) { actions.push_back(action); });

    // A play state of 0 means playing. Deck 1 is not the button's deck, so the click still goes
    // through.
    harness.property(dj::AUDIO_PLAY_STATE, 1, 0);
    dj::test::click(button);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(actions.size(), 1u);

    harness.property(dj::AUDIO_PLAY_STATE, 2, 0);
    dj::test::click(button);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, dj::DJ_ERROR_TRACK_OPEN);
    EXPECT_EQ(errors[0].text, QStringLiteral("Playing Deck 2, Stop deck to set First Beat position!"));
    EXPECT_EQ(errors[0].priority, 95);
    EXPECT_EQ(errors[0].channel, 2);
    // The count stays at one from the first click, so the refused press sent no action alongside
    // its error.
    EXPECT_EQ(actions.size(), 1u);

    // A play state of 1 means stopped, which lifts the refusal for the next click.
    harness.property(dj::AUDIO_PLAY_STATE, 2, 1);
    dj::test::click(button);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(actions.size(), 2u);
}

TEST_F(ButtonTest, PressesWithNothingToOfferInAMenu)
{
    // No sampler slots reported: the slot choice goes out as it is; the sample
    // pack popups are not offered and their presses send nothing.
    struct Case
    {
        const char *definition;
        bool sent;
    };
    const Case cases[] = {
        {"#000000;1;sample_select;1;;;;;;;;", true},
        {"#000000;1;show_popup_sample_select;0;;;;;;;;", false},
        {"#000000;1;show_popup_sample_load;0;;;;;;;;", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        button_view button(nullptr, QLatin1String(c.definition));
        ActionRecorder recorder(button);
        dj::test::click(button);
        ASSERT_EQ(recorder.sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            // The value goes out just as the definition gave it, here 1, because no menu was there
            // to change it.
            EXPECT_EQ(recorder.sent[0].value.value, button.button_action(button_view::DefinitionAction).value.value);
        }
    }
}

TEST_F(ButtonTest, SamplerQuantizeToggleSendsTheOppositeOfItsLight)
{
    button_view button(nullptr, QStringLiteral("#000000#ffffff;3;toggle_sampler_quantization;0;;;;;;;;"));
    ActionRecorder recorder(button);
    dj::test::click(button);
    // The light is set here by the test. The toggle reads it at the press: off sends 1 to switch
    // on, and lit sends 0 to switch off.
    button.set_selected(true);
    dj::test::click(button);
    ASSERT_EQ(recorder.sent.size(), 2u);
    EXPECT_EQ(recorder.sent[0].value.value, 1);
    EXPECT_EQ(recorder.sent[1].value.value, 0);
}

TEST_F(ButtonTest, AnAbandonedPressGetsItsRelease)
{
    struct Case
    {
        QEvent::Type end;
        Qt::MouseButton mouse;
        const char *definition;
        size_t sends;
    };
    // The momentary actions expect a second send when the press is abandoned, also for a press of
    // the right button. Plain play_pause has no release to send and stays at one.
    const Case cases[] = {
        {QEvent::Leave, Qt::LeftButton, "deck/cue_btn;1;cue_stop;auto temporary;;;;;;;;", 2},
        {QEvent::WindowDeactivate, Qt::LeftButton, "deck/cue_btn;1;cue_stop;auto temporary;;;;;;;;", 2},
        {QEvent::Leave, Qt::RightButton, "#000000;1;loop_roll;4 temporary;;;;;;;;", 2},
        {QEvent::Leave, Qt::LeftButton, "deck/play;1;play_pause;0;;;;;;;;", 1},
        {QEvent::WindowDeactivate, Qt::LeftButton, "deck/play;1;play_pause;0;;;;;;;;", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        SCOPED_TRACE(int(c.end));
        button_view button(nullptr, QLatin1String(c.definition));
        ActionRecorder recorder(button);
        sendMouse(button, QEvent::MouseButtonPress, c.mouse);
        dj::test::sendEvent(button, c.end);
        ASSERT_EQ(recorder.sent.size(), c.sends);
        // For a plain action the last one sent is still the press, for a momentary one it is the
        // release.
        EXPECT_EQ(recorder.sent.back().value.pressed, c.sends == 1);
        // The button's real release, wherever it happens, adds nothing.
        sendMouse(button, QEvent::MouseButtonRelease, c.mouse);
        // The release was already sent when the press was abandoned. A second one here would end
        // the action twice.
        EXPECT_EQ(recorder.sent.size(), c.sends);
        // Nor does a window deactivation without a press.
        dj::test::sendEvent(button, QEvent::WindowDeactivate);
        EXPECT_EQ(recorder.sent.size(), c.sends);
    }
}

TEST_F(ButtonTest, LosingTheActiveWindowReleasesTheButton)
{
    QWidget window;
    window.resize(100, 40);
    button_view button(&window, QStringLiteral("deck/cue_btn;1;cue_stop;auto temporary;;;;;;;;"));
    button.resize(40, 20);
    window.show();
    // Activation is requested here and takes effect later, so the test waits until the window is
    // active before it presses.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(dj::test::waitFor([&] { return window.isActiveWindow(); }));
    ActionRecorder recorder(button);
    // The button is now held. No release event is sent to it in this test.
    sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton);

    QWidget other;
    other.show();
    // Activating the other window takes the activation from the first, and this has to reach the
    // button inside it as the end of its press.
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(dj::test::waitFor([&] { return recorder.sent.size() == 2; }));
    // The second action is the release, sent without any mouse event.
    EXPECT_FALSE(recorder.sent[1].value.pressed);
}

TEST_F(ButtonTest, ActionsReachTheHub)
{
    dj::test::SkinHarness harness;
    QWidget parent;
    auto *button = new button_view(&parent, QStringLiteral("deck/play;1;play_pause;0;;;;;;;;"));
    // Connects the button under parent to the hub, so the action is checked where it leaves the
    // hub and not at the button.
    dj::view::connectSkinViews(&parent, &harness.hub);
    // The deck is changed after the connection is made. The definition says 1, so receiving 3
    // below shows that the channel is taken at the press.
    button->set_deck(3);
    std::vector<int> channels;
    QObject::connect(&harness.hub, &dj::view::GUIView::send_ui_action,
                     [&channels](dj::UIActionEnum action, int channel, const dj::control_value &) {
                         EXPECT_EQ(action, dj::UI_PLAY_PAUSE);
                         channels.push_back(channel);
                     });
    dj::test::click(*button);
    EXPECT_EQ(channels, (std::vector<int>{3}));
    // Every deck's play state reaches the button, whatever its own channel.
    EXPECT_EQ(harness.hub.propertyRouter()->listenerCount(dj::AUDIO_PLAY_STATE, 4), 1);
}
