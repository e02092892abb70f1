/*
 * Checks how a visual_view turns a semicolon-separated definition and a stream of engine reports
 * into what a person sees. Most tests run a table of rows: a rig builds the widget and its hub
 * from a definition, the reports go in through the fake engine, and the resulting level, frame,
 * visibility or pixels are compared. Where a row holds several steps, they share one view, so the
 * order of the steps is part of the test. Cover art runs through a fixture that holds a fake cover
 * provider. A last group feeds mutated definitions and extreme values to show that the widget
 * still builds and draws.
 */
#include "tests/support/log_capture.h"
#include "tests/support/test_seed.h"
#include "tests/view/definition_fuzz.h"
#include "tests/view/visuals/visual_rig.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTimer>

#include <functional>

using dj::test::cue;
using dj::test::FakeCoverProvider;
using dj::test::trackLength;
using dj::test::VisualRig;
using dj::view::visual_view;

namespace {

// The fixture's provider lists this path as held by the library, so loading it can lead to a cover
// request, while a path outside that list leads to none.
const QString kTrack = QStringLiteral("/music/deck one.flac");

// The parameters come source first, but the definition wants the channel third and the source
// fifth, hence the swapped order in arg(). linear("level", "1") gives
// "mixer/level;up;1;linear;level;0;vertical;;". The two closing semicolons matter: they make nine
// parts, and with eight the view would get no kind or source.
QString linear(const QString &source, const QString &channel, const QString &orientation = QStringLiteral("vertical"))
{
    return QStringLiteral("mixer/level;up;%1;linear;%2;0;%3;;").arg(channel, source, orientation);
}

// The default channel 1 matches the default channel of the reports the lamp tests send, so a
// report without a channel reaches the lamp and one for channel 2 shows whether it is ignored.
QString lamp(const QString &source, const QString &channel = QStringLiteral("1"))
{
    return QStringLiteral("deck/tab_loop_replay;up;%1;custom;%2;0;horizontal;;").arg(channel, source);
}

dj::AudioProp band(double value, double defaultValue)
{
    dj::AudioProp prop;
    prop.value = value;
    prop.defaultValue = defaultValue;
    return prop;
}

// The start alone decides whether there is a loop: 12.5 lights the loop lamp, -1.0 puts it out.
// The other fields keep their defaults.
dj::AUDIOLoop loopFrom(double start)
{
    dj::AUDIOLoop loop;
    loop.start = start;
    return loop;
}

// One entry for each flag, in the order given. Empty braces give an empty list, which the lamp
// must treat like a list with nothing enabled.
dj::AUDIOEffects effects(std::initializer_list<bool> enabled)
{
    dj::AUDIOEffects list;
    for (bool on : enabled) {
        dj::AUDIOEffectInfo effect;
        effect.enabled = on;
        list.effects.append(effect);
    }
    return list;
}

// A slot's place in the list is its flag's place in the braces, so {false, false, true} means that
// the third slot plays.
dj::AUDIODeckSamplersInfo samplers(std::initializer_list<bool> playing)
{
    dj::AUDIODeckSamplersInfo info;
    for (bool on : playing) {
        dj::SamplerSlotInfo slot;
        slot.playing = on;
        info.samplerSlots.append(slot);
    }
    return info;
}

// The percentage runs from 0 to 100 while the view's progress runs from 0 to 1, so 30 is expected
// back as 0.3. The tests use state 1 for an analysis under way and states 2 and 3 for one that has
// ended.
dj::AudioAnalyzeData analysis(const QString &path, int state, float percent)
{
    dj::AudioAnalyzeData data;
    data.path = path;
    data.state = state;
    data.progress = percent;
    return data;
}

// State 1 is an encoding under way, 2 a finished one and 3 one that failed. The percentage runs
// from 0 to 100, so 40 fills the bar to 0.4.
dj::AudioEncodeData encoding(int state, double percent)
{
    dj::AudioEncodeData data;
    data.state = state;
    data.percent = percent;
    return data;
}

// sendEvent delivers the event before it returns and does not take ownership, so the event can
// live on the stack and the caller can check the outcome on its next line. A double click is sent
// on its own, without the press and release that precede it on a real screen.
void sendMouse(QWidget &widget, QEvent::Type type)
{
    QMouseEvent event(type, QPointF(5, 5), widget.mapToGlobal(QPoint(5, 5)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

} // namespace

TEST(VisualView, TheDefinitionGivesKindSourceChannelOrientationAndDirection)
{
    dj::test::SkinHarness harness;
    struct Case
    {
        const char *definition;
        int kind;
        int source;
        int channel;
        int orientation;
        int direction;
    };
    // Unknown words fall back instead of failing: "sideways" gives DirectionNone and "diagonal"
    // gives ProgressOrientation, as an empty orientation does. The channel is a number or a word:
    // "active", here with its quotes, gives -1, and DEFAULT gives 0. In the last row even the
    // channel stays 0 although the text says 1, because a short definition is not read at all.
    const Case cases[] = {
        {"mixer/level;up;1;linear;level;0;vertical;;", visual_view::Linear, visual_view::Level, 1,
         visual_view::Vertical, visual_view::Up},
        {";down;\"active\";linear;progress;1;;;", visual_view::Linear, visual_view::Progress, -1,
         visual_view::ProgressOrientation, visual_view::Down},
        {";sideways;DEFAULT;linear;cpu;0;diagonal;;", visual_view::Linear, visual_view::Cpu, 0,
         visual_view::ProgressOrientation, visual_view::DirectionNone},
        // Direction and orientation count for bars only (orientation also for frame lists).
        {";up;2;rotation;rotation;1;vertical;;#1f1f1f", visual_view::Rotation, visual_view::RotationSource, 2,
         visual_view::ProgressOrientation, visual_view::DirectionNone},
        {"x;left;3003;custom;sample_mode3;0;vertical;;", visual_view::Custom, visual_view::SampleMode3, 3003,
         visual_view::Vertical, visual_view::DirectionNone},
        // Keywords are case-sensitive; unknown ones leave the view without a kind or source.
        {";up;1;Linear;Level;0;;;", visual_view::KindNone, visual_view::SourceNone, 1,
         visual_view::ProgressOrientation, visual_view::DirectionNone},
        {";;4;onoff;sample1_mode;0;;;", visual_view::Onoff, visual_view::SourceNone, 4,
         visual_view::ProgressOrientation, visual_view::DirectionNone},
        // Fewer than nine parts: a view that follows and draws nothing.
        {"mixer/level;up;1;linear;level;0;vertical;", visual_view::KindNone, visual_view::SourceNone, 0,
         visual_view::ProgressOrientation, visual_view::DirectionNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        // The view is never connected to a hub, so what the getters return comes from the
        // definition alone.
        const visual_view view(nullptr, QString::fromUtf8(c.definition));
        EXPECT_EQ(view.kind(), c.kind);
        EXPECT_EQ(view.source(), c.source);
        EXPECT_EQ(view.channel(), c.channel);
        EXPECT_EQ(view.orientation(), c.orientation);
        EXPECT_EQ(view.direction(), c.direction);
    }
}

// The engine's visuals record reaches the view straight from the engine object.
TEST(VisualView, MetersTakeTheirChannelsValueFromTheVisualsRecord)
{
    struct Case
    {
        QString definition;
        double expected;
    };
    // The expected values stay floats widened to double: 0.1f becomes about 0.1000000015, which
    // EXPECT_DOUBLE_EQ would tell from 0.1. For the same reason the mean widens both floats before
    // adding them; a sum rounded to float could miss the view's result.
    const Case cases[] = {
        {linear("level_left", "0", "horizontal"), 0.1f},          // the master's left peak
        {linear("level", "1"), (double(0.2f) + double(0.7f)) / 2}, // a deck's mean of left and right
        {linear("level_right", "4"), 1.0f},
        {linear("cpu", "default"), 0.42f},
        {linear("battery", "default"), 0.8f},
        {linear("beat", "2"), 0.22f},
        {linear("beat", "0"), 0.0},                                 // the master has no beat
        {linear("level", "1001"), 0.0},                             // no peak for a sampler slot
        {linear("level", "-1"), 0.0},
        {linear("position", "1"), 0.0},                             // fed by positions, not visuals
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition.toStdString());
        // A new rig for each row, so that a row expecting 0.0 cannot pass or fail on a level left
        // by the row before.
        VisualRig rig(c.definition);
        rig.harness.engine.emitVisuals(dj::test::visualsRecord());
        EXPECT_DOUBLE_EQ(rig.view.level(), c.expected);
    }
}

// A load that changes within one pixel of the meter keeps the display tick asleep.
TEST(VisualView, AMeterAsksForARepaintOnlyWhenItsLitLengthChanges)
{
    // The meter is 48 pixels long, which sets the step the loads are chosen around: 0.35, 0.352
    // and 0.355 come to 16.8, 16.9 and 17.04 pixels, all nearest to 17, while 0.6 comes to 28.8.
    VisualRig rig(linear("cpu", "default", "horizontal"), QSize(48, 6));
    rig.showForTicks();
    // The display tick is driven by a timer among the hub's children. Finding it there lets the
    // test see whether the hub is awake, without waiting for real time to pass.
    QTimer *tick = rig.harness.hub.findChild<QTimer *>();
    ASSERT_NE(tick, nullptr);
    // Ticks first, so that a repaint still owed from the previous load is dealt with, then stops
    // the timer by hand. If the timer runs after the new record, that record started it. The level
    // is checked as well, since a sleeping tick would prove nothing if the load had not arrived.
    // The calls depend on their order: each load is compared with what the one before left on the
    // meter.
    const auto loadWakesTheTick = [&](float load) {
        rig.harness.tick();
        tick->stop();
        dj::VisualsSource visuals;
        visuals.load = load;
        rig.harness.engine.emitVisuals(visuals);
        EXPECT_FLOAT_EQ(float(rig.view.level()), load);
        return tick->isActive();
    };
    EXPECT_TRUE(loadWakesTheTick(0.35f));
    EXPECT_FALSE(loadWakesTheTick(0.352f));
    EXPECT_FALSE(loadWakesTheTick(0.355f));
    EXPECT_TRUE(loadWakesTheTick(0.6f));
}

// At rest the processor load still moves its meter now and then: that step
// runs the sleeping display tick once, a level meter's step for a second.
TEST(VisualView, AProcessorMeterStepRunsTheSleepingTickOnceALevelStepForASecond)
{
    const struct
    {
        const char *source;
        const char *channel;
        int ticksAwake;
    } cases[] = {
        {"cpu", "default", 1},
        {"level", "0", 61},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        VisualRig rig(linear(QString::fromUtf8(c.source), QString::fromUtf8(c.channel), "horizontal"), QSize(48, 6));
        rig.showForTicks();
        QTimer *tick = rig.harness.hub.findChild<QTimer *>();
        ASSERT_NE(tick, nullptr);
        // Showing the widget leaves the tick running, so it is run down to rest first; otherwise
        // ticks owed to the showing would be counted below. The loop relies on the hub stopping
        // its own timer.
        while (tick->isActive())
            rig.harness.tick();
        dj::VisualsSource visuals;
        // One record serves both rows: the processor meter reads load and the level meter reads
        // index 0 of left and right. Equal sides keep their mean at 0.3, so both meters step to
        // the same length.
        visuals.load = visuals.left[0] = visuals.right[0] = 0.3f;
        rig.harness.engine.emitVisuals(visuals);
        int ticks = 0;
        // Counts the ticks until the hub puts its timer to sleep. The limit of 100 lies above the
        // largest expected count, 61, so a timer that never sleeps ends as a failed comparison and
        // not as an endless loop.
        for (; tick->isActive() && ticks < 100; ++ticks)
            rig.harness.tick();
        EXPECT_EQ(ticks, c.ticksAwake);
    }
}

TEST(VisualView, TheTurntableTurnsOnceEvery60Over33SecondsOfItsDecksTrack)
{
    // About 1.818 seconds for a whole turn. The turntable's level is the part of the current turn
    // that has passed, so whole turns drop out of it.
    const double turn = 60.0 / 33.0;
    struct Case
    {
        const char *definition;
        int deck;          // the deck whose position the engine reports
        double length;     // reported track length, 0 for none
        double position;
        double expected;
    };
    // Half a turn, about 0.909 seconds, gives 0.5, and 3.25 turns give 0.25. The linear bar
    // divides by the track length instead: 50 of 200 seconds is 0.25, and 250 of 200 would be 1.25
    // but is held at 1.0.
    const Case cases[] = {
        {";up;1;rotation;rotation;1;;;#1f1f1f", 1, 300, 0.0, 0.0},
        {";up;1;rotation;rotation;1;;;#1f1f1f", 1, 300, turn / 2, 0.5},
        {";up;1;rotation;rotation;1;;;#1f1f1f", 1, 300, turn * 3 + turn / 4, 0.25},
        {";up;1;rotation;rotation;1;;;#1f1f1f", 1, 0, turn / 2, 0.0},    // still without a length
        {";up;1;rotation;rotation;1;;;#1f1f1f", 1, 300, -1.0, 0.0},      // no track on the deck
        {";up;1;rotation;rotation;1;;;#1f1f1f", 2, 300, turn / 2, 0.0},  // another deck's position
        {";up;3;rotation;rotation;1;;;#1f1f1f", 3, 300, turn / 2, 0.5},
        {";up;1;linear;position;0;horizontal;;", 1, 200, 50.0, 0.25},
        {";up;1;linear;position;0;horizontal;;", 1, 200, 250.0, 1.0},     // at most the whole track
        {";up;1;length_in_circles;rotation;0;;;", 1, 300, turn / 2, 0.0}, // length kinds keep no level
        {";up;0;rotation;rotation;1;;;#1f1f1f", 1, 300, turn / 2, 0.0},  // the master has no turntable
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.definition << " position " << c.position);
        VisualRig rig(QString::fromUtf8(c.definition), QSize(120, 120));
        // The length has to be known before the position comes in: the row with length 0 shows
        // that a position alone leaves the level at 0.
        rig.report(dj::AUDIO_LENGTH, rig.view.channel(), trackLength(c.length));
        dj::AudioSongPos positions;
        // Decks count from 1 and the array from 0, so deck 3 is written at index 2.
        positions.deckPositions[c.deck - 1] = c.position;
        rig.harness.engine.emitPositions(positions);
        // Taking whole turns out of a position leaves a rounding error, so the comparison allows a
        // small distance.
        EXPECT_NEAR(rig.view.level(), c.expected, 1e-9);
    }
}

TEST(VisualView, DoubleClickingTheTurntableRoundsItsDecksTempo)
{
    struct Case
    {
        const char *definition;
        QEvent::Type input;
        bool sends;
    };
    // The press and release rows keep the turntable and change the input; the cover row keeps the
    // double click and channel 2 and changes the view. So both the kind of view and the kind of
    // event must fit before an action goes out.
    const Case cases[] = {
        {";up;2;rotation;rotation;1;;;#1f1f1f", QEvent::MouseButtonDblClick, true},
        {";up;2;rotation;rotation;1;;;#1f1f1f", QEvent::MouseButtonPress, false},
        {";up;2;rotation;rotation;1;;;#1f1f1f", QEvent::MouseButtonRelease, false},
        {"deck/top/cover;;2;custom;album_art;0;;;", QEvent::MouseButtonDblClick, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        VisualRig rig(QString::fromUtf8(c.definition), QSize(120, 120));
        sendMouse(rig.view, c.input);
        // ASSERT and not EXPECT, because the lines below read sent[0], which must not happen on an
        // empty list.
        ASSERT_EQ(rig.sent.size(), c.sends ? 1 : 0);
        if (c.sends) {
            EXPECT_EQ(rig.sent[0].action, dj::UI_ROUND_BMP);
            EXPECT_EQ(rig.sent[0].channel, 2);
            EXPECT_EQ(rig.sent[0].value.kind, dj::CV_AUTO);
            EXPECT_EQ(rig.sent[0].value.value, 0.0);
        }
    }
}

// Each step is a report on channel 1 and the level the lamp shows after it.
TEST(VisualView, LampsFollowTheirEngineStates)
{
    using Report = std::function<void(VisualRig &)>;
    struct Step
    {
        Report report;
        double level;
    };
    struct Case
    {
        QString definition;
        std::vector<Step> steps;
    };
    // The returned function runs long after this call has ended, so it holds copies of the code,
    // the channel and the payload. The auto parameter lets each row pass its own payload type,
    // which the rig's report then receives unchanged.
    const auto prop = [](dj::AUDIOEnum code, auto value, int channel = 1) {
        return Report([=](VisualRig &rig) { rig.report(code, channel, value); });
    };
    // The steps of a row build on each other. In the equalizer row the mid band moves to 0.3 and
    // the bass to 0.9; when the mid returns to 0.5 the lamp stays lit because of the bass, and it
    // goes out only once the bass is back at 0.5 too. In the cue row the lamp belongs to cue 3, so
    // adding or removing cue 2 changes nothing.
    const Case cases[] = {
        {lamp("equalizer_onoff"),
         {{prop(dj::AUDIO_GAIN, band(0.0, 0.0)), 0.0},
          {prop(dj::AUDIO_EQ_MID, band(0.3, 0.5)), 1.0},
          {prop(dj::AUDIO_EQ_BASS, band(0.9, 0.5)), 1.0},
          {prop(dj::AUDIO_EQ_MID, band(0.5, 0.5)), 1.0},
          {prop(dj::AUDIO_EQ_BASS, band(0.5, 0.5)), 0.0},
          {prop(dj::AUDIO_EQ_TREBLE, band(0.1, 0.5), 2), 0.0}}},
        {lamp("loop_onoff"),
         {{prop(dj::AUDIO_LOOP, loopFrom(12.5)), 1.0},
          {prop(dj::AUDIO_LOOP, loopFrom(-1.0)), 0.0},
          {prop(dj::AUDIO_LOOP, loopFrom(3.0), 3), 0.0}}},
        {lamp("fx_onoff"),
         {{prop(dj::AUDIO_EFFECTS, effects({false, true})), 1.0},
          {prop(dj::AUDIO_EFFECTS, effects({false, false})), 0.0},
          {prop(dj::AUDIO_EFFECTS, effects({})), 0.0}}},
        {lamp("sampler_onoff"),
         {{prop(dj::AUDIO_DECK_SAMPLERS, samplers({false, false, true})), 1.0},
          {prop(dj::AUDIO_DECK_SAMPLERS, samplers({false})), 0.0},
          {prop(dj::AUDIO_DECK_SAMPLERS, samplers({true}), 4), 1.0}}}, // sampler slots count on any channel
        {lamp("cue_onoff"),
         {{prop(dj::AUDIO_CUE, cue(2, 4)), 0.0},
          {prop(dj::AUDIO_CUE, cue(3, 4)), 1.0},
          {prop(dj::AUDIO_REMOVED_CUE, cue(2, 4)), 1.0},
          {prop(dj::AUDIO_REMOVED_CUE, cue(3, 4)), 0.0},
          {prop(dj::AUDIO_CUE, cue(3, 4)), 1.0},
          {prop(dj::AUDIO_CUES_CLEARED, 0), 0.0}}},
        {QStringLiteral("x;up;1;linear;recording_buffer;0;horizontal;;"),
         {{prop(dj::AUDIO_DECK_RECORD_BUFFER, dj::AUDIOCircularBufferStatus{0.7}), 0.7},
          {prop(dj::AUDIO_DECK_RECORD_BUFFER, dj::AUDIOCircularBufferStatus{0.9}, 2), 0.7}}},
        // A new track or a closed deck puts every lamp out.
        {lamp("loop_onoff"),
         {{prop(dj::AUDIO_LOOP, loopFrom(1.0)), 1.0}, {prop(dj::AUDIO_TRACK_OPENED, kTrack), 0.0}}},
        {lamp("cue_onoff"), {{prop(dj::AUDIO_CUE, cue(3, 1)), 1.0}, {prop(dj::AUDIO_DECK_CLOSED, 0), 0.0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition.toStdString());
        VisualRig rig(c.definition, QSize(12, 12));
        // Set before the first step, since the cue lamp compares each reported cue's number with
        // it. Rows with other sources do not depend on it.
        rig.view.cue_number = 3;
        int step = 0;
        for (const Step &s : c.steps) {
            // The macro evaluates its argument once, so the increment is sound here and a failure
            // names its step, counted from 0.
            SCOPED_TRACE(step++);
            s.report(rig);
            EXPECT_DOUBLE_EQ(rig.view.level(), s.level);
        }
    }
}

TEST(VisualView, CrossfaderSourceTogglesFollowTheirOwnSide)
{
    struct Case
    {
        const char *source;
        dj::AUDIOEnum code;
        int channel;
        bool value;
        float number;
    };
    // Side and channel must both match. The second row sends the right side to a left toggle on
    // the same channel, the third sends the left side on another channel, and both leave the
    // number at 0.
    const Case cases[] = {
        {"crossfader_toggle_source_left", dj::AUDIO_XFADER_LEFT, 1, true, 1.0f},
        {"crossfader_toggle_source_left", dj::AUDIO_XFADER_RIGHT, 1, true, 0.0f},
        {"crossfader_toggle_source_left", dj::AUDIO_XFADER_LEFT, 2, true, 0.0f},
        {"crossfader_toggle_source_right", dj::AUDIO_XFADER_RIGHT, 1, true, 1.0f},
        {"crossfader_toggle_source_right", dj::AUDIO_XFADER_RIGHT, 1, false, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.code << " on " << c.channel);
        VisualRig rig(QStringLiteral("x;up;1;linear;%1;0;horizontal;;").arg(QLatin1String(c.source)));
        rig.report(c.code, c.channel, c.value);
        // These toggles are read through number(), not level(). The values are exactly 0 or 1, so
        // a plain comparison of floats is enough.
        EXPECT_EQ(rig.view.number(), c.number);
    }
}

TEST(VisualView, TheCueLoopTabShowsItsCuesFrameAndHidesWithIt)
{
    struct Step
    {
        dj::AUDIOEnum code;
        dj::AudioCue cue;
        bool visible;
        int frame;
    };
    // The 27 frames are three runs of nine colours: plain cues from 0, saved loops from 9, playing
    // loops from 18. Colour 2 with a length of 4 gives 9 + 2 = 11, and colour 8 with the active
    // flag gives 18 + 8 = 26. Without a length the active flag is ignored. Removal goes by the
    // cue's number, so removing cue 2 leaves the tab alone, while clearing empties it although
    // that report carries number -1.
    const Step steps[] = {
        {dj::AUDIO_CUE, cue(2, 5), false, 0},                 // another pad's cue
        {dj::AUDIO_CUE, cue(3, 2), true, 2},                  // a plain cue: its colour
        {dj::AUDIO_CUE, cue(3, 2, 4.0f), true, 11},           // a saved loop
        {dj::AUDIO_CUE, cue(3, 8, 4.0f, true), true, 26},     // the saved loop playing
        {dj::AUDIO_CUE, cue(3, 0, 0.0f, true), true, 0},      // a plain cue's active flag shows nothing more
        {dj::AUDIO_REMOVED_CUE, cue(2, 0), true, 0},
        {dj::AUDIO_REMOVED_CUE, cue(3, 0), false, 0},
        {dj::AUDIO_CUE, cue(3, 6, 1.0f), true, 15},
        {dj::AUDIO_CUES_CLEARED, cue(-1, 4), false, 0},
    };
    // The pad owns the tab and is declared before the harness, so it is destroyed after it: the
    // tab must outlive the hub it was connected to.
    QWidget pad;
    dj::test::SkinHarness harness;
    auto *tab = new visual_view(&pad, QStringLiteral("deck/tab_loop_replay;up;0;custom;cue_loop_onoff;0;horizontal;;"));
    // Hidden explicitly before the pad is shown, because Qt shows the children of a shown parent
    // unless they were hidden on purpose. The first step, which expects a hidden tab, rests on
    // this.
    tab->setVisible(false);
    // Replaces the channel 0 of the definition before the view is connected, so that the reports
    // below, sent on channel 2, are the tab's own.
    tab->set_deck(2);
    tab->cue_number = 3;
    tab->connect_to_view(&harness.hub);
    // isVisible() is true only while the parents are shown too, so without this no step could
    // expect a visible tab.
    pad.show();
    ASSERT_EQ(tab->frame_count(), 27);
    int step = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(step++);
        harness.property(s.code, 2, s.cue);
        EXPECT_EQ(tab->isVisible(), s.visible);
        EXPECT_EQ(tab->frame_index(), s.frame);
    }
}

// Channel 1000 x deck + slot; mode lamp k shows cell k's sample type of that slot.
TEST(VisualView, SampleModeLampsShowTheirCellsTypeOrHide)
{
    dj::AUDIODeckSamplersInfo info;
    // Three slots, so that slot 5 in channel 2005 lies beyond the deck's last one.
    info.samplerSlots.resize(3);
    dj::SamplerSlotInfo &slot3 = info.samplerSlots[2];
    // Four names but only three values: cell 3 has a value and no name, cell 4 a name and no
    // value. Both must hide their lamp.
    slot3.cellNames = QStringList{QStringLiteral("red"), QStringLiteral("blue"), QString(), QStringLiteral("lime")};
    slot3.cellValues = {0, 3, 5};
    struct Case
    {
        int channel;
        int source;
        int reportedOn;
        bool visible;
        int frame;
    };
    // 2003 is deck 2, slot 3, which is read from index 2 of the list. The frame is the cell's
    // value: the first cell holds 0, the second 3. Slots count from 1, so 2000 names none and its
    // lamp hides.
    const Case cases[] = {
        {2003, visual_view::SampleMode1, 2, true, 0},   // trigger loop
        {2003, visual_view::SampleMode2, 2, true, 3},   // gate
        {2003, visual_view::SampleMode3, 2, false, 0},  // an empty cell
        {2003, visual_view::SampleMode4, 2, false, 0},  // no mode value for the cell
        {2003, visual_view::SampleMode2, 1, true, 0},   // another deck's report: untouched
        {2005, visual_view::SampleMode1, 2, false, 0},  // a slot the deck lacks
        {2000, visual_view::SampleMode1, 2, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << " mode lamp " << c.source - visual_view::SampleMode1 + 1);
        QWidget cell;
        dj::test::SkinHarness harness;
        // The element names no source; the sampler deck binds it.
        auto *modeLamp = new visual_view(&cell, QStringLiteral("deck/sampler/loop_mode;;1;custom;sample1_mode;0;;;"));
        // Takes the combined channel, such as 2003, and not the deck's number; the view itself
        // splits it into deck and slot.
        modeLamp->set_deck(c.channel);
        modeLamp->set_source(c.source);
        modeLamp->connect_to_view(&harness.hub);
        // Shows the lamp together with its parent, so the rows expecting a hidden lamp prove that
        // the report hid it. In the row for the other deck the lamp stays as it was shown.
        cell.show();
        ASSERT_EQ(modeLamp->frame_count(), 6);
        harness.property(dj::AUDIO_DECK_SAMPLERS, c.reportedOn, info);
        EXPECT_EQ(modeLamp->isVisible(), c.visible);
        EXPECT_EQ(modeLamp->frame_index(), c.frame);
    }
}

TEST(VisualView, ProgressBarsFollowEncodingAndEmptyWhenItEnds)
{
    using Report = std::function<void(VisualRig &)>;
    struct Step
    {
        Report report;
        double level;
    };
    const auto encode = [](int channel, int state, double percent) {
        return Report([=](VisualRig &rig) { rig.report(dj::AUDIO_ENCODE_PROGRESS, channel, encoding(state, percent)); });
    };
    // The 50 percent differs from the bar's 0.2 on purpose: if the bar followed an analysis under
    // way, it would jump to 0.5.
    const auto analyse = [](int channel, int state) {
        return Report([=](VisualRig &rig) {
            rig.report(dj::AUDIO_ANALYZE, channel, analysis(QStringLiteral("/elsewhere.mp3"), state, 50));
        });
    };
    // One bar runs through all steps, so 0.2 and 0.8 are there to fill it again before the next
    // end. The failed encoding still reports 80 percent, yet the bar empties: the state decides
    // before the percentage does.
    const Step steps[] = {
        {encode(0, 1, 40.0), 0.4},
        {encode(3, 1, 55.0), 0.55},  // encodings count on any channel
        {encode(0, 2, 0.0), 0.0},    // finished
        {encode(0, 1, 20.0), 0.2},
        {analyse(2, 1), 0.2},        // an analysis under way leaves the bar
        {analyse(2, 3), 0.0},        // the end of any analysis empties it
        {encode(0, 1, 80.0), 0.8},
        {encode(0, 3, 80.0), 0.0},   // an error ends it too
    };
    VisualRig rig(QStringLiteral(";up;default;linear;progress;1;horizontal;#191919;#3B3C38"), QSize(200, 15));
    int step = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(step++);
        s.report(rig);
        EXPECT_DOUBLE_EQ(rig.view.level(), s.level);
    }
}

// The ring's progress: a download of the deck's track, then its analysis.
TEST(VisualView, TheTurntableRingFollowsDownloadAndAnalysisOfItsTrack)
{
    using Input = std::function<void(VisualRig &)>;
    struct Step
    {
        Input input;
        bool pending;
        double progress;
    };
    const auto prop = [](dj::AUDIOEnum code, auto value, int channel = 1) {
        return Input([=](VisualRig &rig) { rig.report(code, channel, value); });
    };
    // Downloads arrive as a signal of the engine with the percentage first and the channel second,
    // not as a property report like the other inputs.
    const auto download = [](int percent, int channel) {
        return Input([=](VisualRig &rig) { emit rig.harness.engine.reportDownloadProgress(percent, channel); });
    };
    // At rest the ring is whole, 1.0. Opening a track sets it to 0 and makes a download pending,
    // and the percentages count until the track is opened. After that an analysis moves the ring
    // without making anything pending, and it is matched by path: deck 3 analysing this deck's
    // track counts, another path on deck 1 does not. State 2 fills the ring whatever its
    // percentage. Closing the deck while a track is opening ends the pending download.
    const Step steps[] = {
        {download(30, 1), false, 1.0},                                   // no download under way
        {prop(dj::AUDIO_TRACK_OPENING, kTrack), true, 0.0},
        {download(40, 1), true, 0.4},
        {download(90, 2), true, 0.4},                                    // another deck's download
        {prop(dj::AUDIO_TRACK_OPENING, QStringLiteral("/x.mp3"), 2), true, 0.4},
        {prop(dj::AUDIO_TRACK_OPENED, kTrack), false, 1.0},
        {download(50, 1), false, 1.0},
        {prop(dj::AUDIO_ANALYZE, analysis(kTrack, 1, 30.0f)), false, 0.3},
        {prop(dj::AUDIO_ANALYZE, analysis(QStringLiteral("/other.mp3"), 1, 70.0f)), false, 0.3},
        {prop(dj::AUDIO_ANALYZE, analysis(kTrack, 1, 60.0f), 0), false, 0.3}, // not a deck
        {prop(dj::AUDIO_ANALYZE, analysis(kTrack, 1, 60.0f), 3), false, 0.6}, // any deck's analysis of the track
        {prop(dj::AUDIO_ANALYZE, analysis(kTrack, 2, 60.0f)), false, 1.0},
        {prop(dj::AUDIO_TRACK_OPENING, kTrack), true, 0.0},
        {prop(dj::AUDIO_DECK_CLOSED, 0), false, 1.0},
    };
    VisualRig rig(QStringLiteral(";up;1;rotation;rotation;1;;;#1f1f1f"), QSize(120, 120));
    int step = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(step++);
        s.input(rig);
        EXPECT_EQ(rig.view.download_pending(), s.pending);
        EXPECT_DOUBLE_EQ(rig.view.progress(), s.progress);
    }
}

// Sets up what the cover tests share. The rig is not given the provider by hand: a test gets one
// by deriving from this fixture, and a plain TEST runs without. The cache starts empty, so a cover
// can show only after a test has put it there.
class AlbumArt : public ::testing::Test
{
public:
    AlbumArt()
    {
        covers.held = {kTrack, QStringLiteral("/music/b.mp3")};
        // Larger than the 36 pixel view, so the cover has to be scaled down. One flat colour
        // survives the scaling, which lets a single pixel tell the cover from the placeholder.
        QImage red(64, 64, QImage::Format_ARGB32_Premultiplied);
        red.fill(QColor(220, 30, 30));
        cover = red;
    }

    // The signal names a track and a size but carries no picture; the picture has to be in the
    // provider's cache already when it is sent.
    void answer(const QString &track, QSize size) { emit covers.updateCoverForTrack(track, size, QVariant()); }
    // A point on the placeholder's label, beside the record's hole.
    QColor centre(VisualRig &rig) { return rig.drawn().pixelColor(21, 18); }

    FakeCoverProvider covers;
    QImage cover;
    const QString definition = QStringLiteral("deck/top/cover;;1;custom;album_art;0;;;");
    // The placeholder's label in the middle of its record.
    const QColor placeholder = QColor(0x60, 0xb1, 0xd6);
};

TEST_F(AlbumArt, TheCoverReplacesThePlaceholderWhenItArrives)
{
    struct Step
    {
        std::function<void(AlbumArt &, VisualRig &)> input;
        int frames;
        bool coverShown;
    };
    const QSize size(36, 36);
    // One frame means the placeholder alone, two mean that a cover has been added as frame 1. An
    // empty size takes the cover away again although the cache still holds it. After the deck is
    // closed an answer for its former track is ignored, yet opening that track again shows the
    // cover without waiting for an answer.
    const Step steps[] = {
        {[](AlbumArt &, VisualRig &r) { r.report(dj::AUDIO_TRACK_OPENED, 1, kTrack); }, 1, false},
        {[=](AlbumArt &t, VisualRig &) { t.answer(QStringLiteral("/music/b.mp3"), size); }, 1, false},
        {[=](AlbumArt &t, VisualRig &) { t.answer(kTrack, QSize(256, 256)); }, 1, false}, // not this view's size
        {[=](AlbumArt &t, VisualRig &) {
             // The cover goes into the cache before the answer, since the view fetches the picture
             // when the answer reaches it.
             t.covers.cache.insert(kTrack, t.cover);
             t.answer(kTrack, size);
         },
         2, true},
        {[=](AlbumArt &t, VisualRig &) { t.answer(kTrack, QSize(0, 0)); }, 1, false}, // the track has none
        {[=](AlbumArt &t, VisualRig &) { t.answer(QStringLiteral("/cache/QOBUZ~1234.flac"), size); }, 2, true},
        {[](AlbumArt &, VisualRig &r) { r.report(dj::AUDIO_DECK_CLOSED, 1, 0); }, 1, false},
        {[=](AlbumArt &t, VisualRig &) { t.answer(kTrack, size); }, 1, false}, // the deck holds no track now
        // A cover already in the cache shows at once.
        {[](AlbumArt &, VisualRig &r) { r.report(dj::AUDIO_TRACK_OPENED, 1, kTrack); }, 2, true},
        {[](AlbumArt &, VisualRig &r) { r.report(dj::AUDIO_TRACK_OPENED, 1, QStringLiteral("/music/b.mp3")); }, 1,
         false},
    };
    VisualRig rig(definition, size);
    int step = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(step++);
        s.input(*this, rig);
        EXPECT_EQ(rig.view.frame_count(), s.frames);
        EXPECT_EQ(rig.view.frame_index(), s.coverShown ? 1 : 0);
        EXPECT_TRUE(dj::test::near(centre(rig), s.coverShown ? QColor(220, 30, 30) : placeholder))
            << centre(rig).name().toStdString();
    }
    // Only the loads of tracks without a cached cover asked for one, at the view's size.
    ASSERT_EQ(covers.requests.size(), 2);
    // The first opening of this track asked for its cover; the second found it in the cache and
    // asked for nothing. The other track was never cached, so it accounts for the second request.
    EXPECT_EQ(covers.requests[0].path, kTrack);
    EXPECT_EQ(covers.requests[0].size, size);
    EXPECT_EQ(covers.requests[1].path, QStringLiteral("/music/b.mp3"));
}

TEST_F(AlbumArt, OnlyTracksTheLibraryHoldsAreAskedFor)
{
    struct Case
    {
        dj::AUDIOEnum code;
        QVariant payload;
        int requests;
    };
    dj::AudioMediaInfo held;
    held.path = kTrack;
    dj::AudioMediaInfo stranger;
    stranger.path = QStringLiteral("/tmp/unknown.wav");
    // A track can become known through its opening, its media info or its length, and in the first
    // two forms a path outside the library asks for nothing. The last argument of trackLength is
    // the fetch flag: with the same held path, 1 leads to a request and 0 does not.
    const Case cases[] = {
        {dj::AUDIO_TRACK_OPENED, QVariant(QStringLiteral("/tmp/unknown.wav")), 0},
        {dj::AUDIO_MEDIA_INFO, QVariant::fromValue(held), 1},
        {dj::AUDIO_MEDIA_INFO, QVariant::fromValue(stranger), 0},
        {dj::AUDIO_LENGTH, QVariant::fromValue(trackLength(200, kTrack, 1)), 1},
        {dj::AUDIO_LENGTH, QVariant::fromValue(trackLength(200, kTrack, 0)), 0}, // a length without the fetch flag
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // The provider outlives the loop's rigs, so its list is emptied before a new rig is built;
        // otherwise the counts would add up from row to row.
        covers.requests.clear();
        VisualRig rig(definition, QSize(36, 36));
        rig.harness.hub.received_audio_property_changed(c.code, 1, c.payload);
        EXPECT_EQ(covers.requests.size(), c.requests);
        // Asking is not showing: nothing answers here and the cache is empty, so the placeholder
        // stays even where a request went out.
        EXPECT_TRUE(dj::test::near(centre(rig), placeholder));
    }
}

TEST(VisualView, WithoutACoverProviderTheAlbumArtShowsItsPlaceholder)
{
    VisualRig rig(QStringLiteral("deck/top/cover;;1;custom;album_art;0;;;"), QSize(36, 36));
    rig.report(dj::AUDIO_TRACK_OPENED, 1, kTrack);
    const QImage drawn = rig.drawn();
    EXPECT_TRUE(dj::test::near(drawn.pixelColor(21, 18), QColor(0x60, 0xb1, 0xd6)));
    // The placeholder fills its view up to the corner, leaving no transparent pixel there.
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 255);
}

// Whatever a definition holds and whatever the engine sends, a visual view
// builds, follows and draws without failing.
TEST(VisualView, FuzzedDefinitionsAndReportsBuildAndDraw)
{
    const QStringList seeds = {
        QStringLiteral(";up;default;linear;progress;1;horizontal;#191919;#3B3C38"),
        QStringLiteral("title/vol_slider;up;0;linear;level_left;0;horizontal;;"),
        QStringLiteral("mixer/level;up;1;linear;level;0;vertical;;"),
        QStringLiteral("deck/tab_loop_replay;up;0;custom;cue_loop_onoff;0;horizontal;;"),
        QStringLiteral("deck/top/cover;;1;custom;album_art;0;;;"),
        QStringLiteral(";up;1;rotation;rotation;1;;;#1f1f1f"),
        QStringLiteral("deck/sampler/loop_mode;;1;custom;sample_mode2;0;;;"),
        QStringLiteral(";;1;transparent;beat;0;;;"),
        QStringLiteral(";;1;onoff;cpu;0;;;"),
    };
    const QStringList definitions = dj::test::fuzzedDefinitions(seeds, dj::test::fuzzCases(200),
                                                                dj::test::testSeed(0x7153u));
    dj::test::LogCapture log;
    // Number -1 matches the cue_number given to the views below, so this cue is not simply passed
    // over as another pad's. Its colour 1000 lies far outside the nine colours a cue tab has.
    dj::AudioCue oddCue = cue(-1, 1000, 1e30f, true);
    dj::AUDIODeckSamplersInfo info;
    info.samplerSlots.resize(1);
    // A named cell without any value, which makes a mode lamp look for a value that the list does
    // not hold.
    info.samplerSlots[0].cellNames = QStringList{QStringLiteral("x")};
    dj::VisualsSource wild = dj::test::levels(std::numeric_limits<float>::quiet_NaN(), 1e30f);
    for (const QString &definition : definitions) {
        SCOPED_TRACE(definition.toStdString());
        // Cleared before the view is built, because the warning about missing parts is logged
        // while it is built and must come from this definition.
        log.clear();
        VisualRig rig(definition, QSize(40, 40));
        // Empty when the definition has its nine parts. Otherwise it is the exact line the view
        // must have logged, and such a view must end up without a kind.
        const QString warning = dj::test::missingPartsWarning("visual", definition, 9);
        if (!warning.isEmpty()) {
            EXPECT_TRUE(log.lines().contains(warning));
            EXPECT_EQ(rig.view.kind(), visual_view::KindNone);
        }
        rig.view.cue_number = -1;
        // Covers the special channels as well as plain decks: -1 for "active", 0 for the master,
        // 1001 for slot 1 of deck 1, and the largest int, where arithmetic on the channel has no
        // room left.
        for (int channel : {-1, 0, 1, 2, 1001, 2147483647}) {
            // Goes together with the position of 1e300 sent below: dividing that by 1e-300 would
            // be 1e600, beyond what a double can hold, so the quotient becomes infinite. The
            // length has to come first for that.
            rig.report(dj::AUDIO_LENGTH, channel, trackLength(1e-300, kTrack, 1));
            rig.report(dj::AUDIO_TRACK_OPENED, channel, kTrack);
            rig.report(dj::AUDIO_CUE, channel, oddCue);
            rig.report(dj::AUDIO_DECK_SAMPLERS, channel, info);
            rig.report(dj::AUDIO_ENCODE_PROGRESS, channel, encoding(1, 1e300));
            // A payload of the wrong type, where the view expects a loop.
            rig.report(dj::AUDIO_LOOP, channel, QStringLiteral("not a loop"));
            rig.report(dj::AUDIO_GAIN, channel, band(std::numeric_limits<double>::infinity(), 0));
        }
        rig.harness.engine.emitVisuals(wild);
        rig.positionOf(1, 1e300);
        rig.harness.tick();
        EXPECT_FALSE(rig.drawn().isNull());
    }
}

// A deck that loads another track with a cached cover keeps the same frame
// index; the new cover is still drawn, on the next tick at the latest.
TEST_F(AlbumArt, AnotherTracksCoverRepaintsAtTheSameFrame)
{
    const QString other = QStringLiteral("/music/b.mp3");
    QImage blue(64, 64, QImage::Format_ARGB32_Premultiplied);
    blue.fill(QColor(30, 30, 220));
    // Both covers are cached before the rig exists, so both loads show at once and the frame index
    // is 1 before and after the change. A view that repainted only on a new index would keep the
    // red cover.
    covers.cache.insert(kTrack, cover);
    covers.cache.insert(other, blue);
    VisualRig rig(definition, QSize(36, 36));
    rig.report(dj::AUDIO_TRACK_OPENED, 1, kTrack);
    rig.showForTicks();
    // Counts from here on, after the first cover has been loaded and the view shown, so that the
    // paint found below belongs to the second track.
    dj::test::PaintCounter paints(&rig.view);
    rig.report(dj::AUDIO_TRACK_OPENED, 1, other);
    rig.harness.tick();
    // A requested repaint waits in the event queue, so the events have to be processed after the
    // tick before the paint can be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.view.frame_index(), 1);
    EXPECT_GE(paints.count, 1);
    EXPECT_TRUE(dj::test::near(centre(rig), QColor(30, 30, 220)));
}
