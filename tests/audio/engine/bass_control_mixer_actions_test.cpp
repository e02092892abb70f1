// The mixer actions through the engine's dispatcher: global levels, the
// crossfader with its sources, mode, slope and switch, the band faders, the
// decks' level, gain, auto gain and headphone cue, linked deck mixers and the
// layout switch, read from the engine's reports and the decks' fades.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/engine/engine_helpers.h"
#include "common/control_parameter.h"
#include "tests/audio/support/engine_actions_support.h"

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

// A control's set value on the control scale.
control_value setValue(double number)
{
    // Sent as a press (true). Tests of a release call buttonValue(false) themselves.
    return buttonValue(true, number, CV_SET);
}

// For kinds that carry their own meaning, such as CV_CUT, CV_BOOST and CV_AUTO, the number stays
// 0. CV_INCREMENT takes its step from it where a test passes one.
control_value kindValue(ControlValueKind kind, double number = 0.0)
{
    return buttonValue(true, number, kind);
}

// Fixture of the mixer tests. A test dispatches an action, then checks two sides of its effect:
// the reports the recorder collected and the state read back from the decks or the engine. Reports
// pile up until recorder->clear(), so a test that counts them or expects none clears first.
class MixerActions : public test::EngineWithTracks
{
protected:
    float fade(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.getFade(); });
    }

    // The last value reported for code on channel.
    QVariant last(AUDIOEnum code, int channel = 0)
    {
        // Stays an invalid QVariant when the channel had no report for the code, and toBool() of
        // that is false.
        QVariant found;
        // The loop runs to the end without stopping at a match, so a later report on the same
        // channel replaces an earlier one.
        for (const test::EngineReport &report : recorder->of(code)) {
            if (report.channel == channel)
                found = report.value;
        }
        return found;
    }

    // For codes whose report carries an AudioProp. Reports holding a plain bool or number are read
    // through last() instead.
    double lastProp(AUDIOEnum code, int channel = 0) { return last(code, channel).value<AudioProp>().value; }

    // Hands the engine a whole settings struct, as a change of the mixer configuration does,
    // instead of dispatching an action. Fields not set here keep the defaults of cfg_mixer.
    void setMixerValues(bool enabled, int curve, bool reversed)
    {
        cfg_mixer values;
        values.crossfader_enabled = enabled;
        values.crossfader_curve = curve;
        values.hamster_enabled = reversed;
        onEngine(engine, [&] { engine->receivedMixerValuesChanged(values); });
    }

    // Sets both sides outright, so a deck can be put on neither side or on both. Side 0 is the
    // left and side 1 the right.
    void route(int deck, bool left, bool right)
    {
        onEngine(engine, [&] {
            engine->getDeck(deck)->setCrossfaderRouting(0, left);
            engine->getDeck(deck)->setCrossfaderRouting(1, right);
        });
    }
};

TEST_F(MixerActions, GlobalLevelsAreAppliedAndReported)
{
    // Gives the increment in the first row a known start: 0.5 plus a tenth of the scale makes 0.6.
    dispatch(engine, UI_HEADPHONE_MIX, 0, setValue(common::controlScaleCentre));
    ASSERT_NEAR(lastProp(AUDIO_HEADPHONE_MIX), 0.5, 1e-3);
    const struct
    {
        UIActionEnum action;
        control_value value;
        AUDIOEnum property;
        // The headphone, master, microphone and recording levels are reported from 0 to 1, while
        // the crossfader and the band faders are reported from 0 to 100.
        double expected;
    } cases[] = {
        // One tenth of the scale up from the centre.
        {UI_HEADPHONE_MIX, kindValue(CV_INCREMENT, 3277), AUDIO_HEADPHONE_MIX, 0.6},
        {UI_HEADPHONE_CUE, kindValue(CV_CUT), AUDIO_HEADPHONE_MIX, 0.0},
        {UI_HEADPHONE_VOLUME, setValue(common::controlScaleCentre), AUDIO_HEADPHONE_VOLUME, 0.5},
        {UI_MASTER_VOLUME, setValue(common::controlScaleMaximum / 4), AUDIO_MASTER_VOLUME, 0.25},
        {UI_MIC_VOLUME, kindValue(CV_BOOST), AUDIO_MIC_VOLUME, 1.0},
        {UI_SET_RECORDING_VOLUME, kindValue(CV_CUT), AUDIO_RECORDING_VOLUME, 0.0},
        {UI_CROSSFADER, setValue(common::controlScaleMaximum), AUDIO_CROSSFADER, 100.0},
        {UI_BASSFADER, setValue(common::controlScaleCentre), AUDIO_BASS_FADER, 50.0},
        {UI_MEDIUMFADER, kindValue(CV_CUT), AUDIO_MEDIUM_FADER, 0.0},
        {UI_HIGHFADER, kindValue(CV_BOOST), AUDIO_HIGH_FADER, 100.0},
    };
    // The rows share one engine and run in order. The increment must come before UI_HEADPHONE_CUE,
    // which reports under the headphone mix too and cuts it to 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(common::uiActionKeyword(c.action).toStdString());
        // With the earlier reports gone, the size check below proves that one action makes exactly
        // one report of its property.
        recorder->clear();
        dispatch(engine, c.action, 0, c.value);
        ASSERT_EQ(recorder->of(c.property).size(), 1);
        EXPECT_NEAR(lastProp(c.property), c.expected, 1e-3);
    }
    // The factor itself must follow the report. It still holds the quarter set by the master
    // volume row, since no later row touches that level.
    EXPECT_NEAR(engineAsk([&] { return double(engine->masterVolumeFactor()->load()); }), 0.25, 1e-3);
}

TEST_F(MixerActions, MicrophoneVolumeIsClampedToFull)
{
    // A value above full is accepted, as the call returns true, but the level reported is 1.0 and
    // not 1.5.
    EXPECT_TRUE(engineAsk([&] { return engine->setMicVolume(1.5f); }));
    EXPECT_DOUBLE_EQ(lastProp(AUDIO_MIC_VOLUME), 1.0);
}

TEST_F(MixerActions, MasterVolumeIsLeftToAControllersOwnSoundCard)
{
    // No controller sound card: the software master volume is in charge.
    ASSERT_FALSE(engineAsk([&] { return engine->isHardwareMasterVolume(); }));
    // The cut arrives as a reported level of 0.0, which shows that the software volume took the
    // action.
    dispatch(engine, UI_MASTER_VOLUME, 0, kindValue(CV_CUT));
    EXPECT_DOUBLE_EQ(lastProp(AUDIO_MASTER_VOLUME), 0.0);
}

TEST_F(MixerActions, CrossfaderFadesTheDecksOfEachSide)
{
    // Decks 1 and 3 start on the left, 2 and 4 on the right.
    const struct
    {
        // Crossfader position on the control scale: 0 is the left end and the maximum the right
        // end.
        double number;
        // Expected fades of decks 1 and 3 (left) and of decks 2 and 4 (right). In the middle both
        // sides keep 0.9586, not the 0.5 of a straight line, so a centred crossfader takes little
        // level from either.
        float left, right;
    } cases[] = {{0, 1.0f, 0.0f}, {common::controlScaleCentre, 0.9586f, 0.9586f}, {common::controlScaleMaximum, 0.0f, 1.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        dispatch(engine, UI_CROSSFADER, 0, setValue(c.number));
        EXPECT_NEAR(fade(1), c.left, 1e-3);
        EXPECT_NEAR(fade(3), c.left, 1e-3);
        EXPECT_NEAR(fade(2), c.right, 1e-3);
        EXPECT_NEAR(fade(4), c.right, 1e-3);
    }
    // Switched off, every deck plays at full level wherever the crossfader stands.
    recorder->clear();
    // The loop left the crossfader at the right end, where decks 1 and 3 are silent. Their fade of
    // 1.0 below can therefore come only from switching the crossfader off.
    dispatch(engine, UI_SET_CROSSFADER_ENABLED, 0, setValue(0));
    EXPECT_FALSE(last(AUDIO_XFADER_ENABLED).toBool());
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_FLOAT_EQ(fade(deck), 1.0f) << deck;
    // Every deck reports whether it is on air after a channel-0 crossfader action.
    EXPECT_EQ(recorder->channelsOf(AUDIO_ON_AIR), (QVector<int>{1, 2, 3, 4}));
}

TEST_F(MixerActions, TogglingASourceMovesTheDeckToThatSideOnly)
{
    // At the left end deck 2, which starts on the right, is silent. That makes its change of side
    // audible in the fade.
    dispatch(engine, UI_CROSSFADER, 0, kindValue(CV_CUT));
    ASSERT_FLOAT_EQ(fade(2), 0.0f);
    recorder->clear();
    // One toggle changes both sides: the left is switched on and the right is switched off, and
    // both are reported on the deck's channel.
    dispatch(engine, UI_CROSSFADER_TOGGLE_SOURCE_LEFT, 2, buttonValue(true));
    EXPECT_TRUE(last(AUDIO_XFADER_LEFT, 2).toBool());
    EXPECT_FALSE(last(AUDIO_XFADER_RIGHT, 2).toBool());
    EXPECT_FALSE(ask(2, [](BassStream &d) { return d.isRoutedToCrossfaderSide(1); }));
    // Now on the left, deck 2 is heard at the left end.
    EXPECT_FLOAT_EQ(fade(2), 1.0f);

    // Toggled off the left too: on neither side, the deck plays at full level.
    dispatch(engine, UI_CROSSFADER_TOGGLE_SOURCE_LEFT, 2, buttonValue(true));
    // Moved to the right end, where a deck still on the left would have a fade of 0. A fade of 1.0
    // here proves that the second toggle took deck 2 off the left.
    dispatch(engine, UI_CROSSFADER, 0, kindValue(CV_BOOST));
    EXPECT_FLOAT_EQ(fade(2), 1.0f);

    // A set value that matches the routing changes and reports nothing.
    recorder->clear();
    // Zero asks for the left to be off, which it already is after the second toggle.
    dispatch(engine, UI_CROSSFADER_SET_VALUE_SOURCE_LEFT, 2, setValue(0));
    EXPECT_TRUE(recorder->of(AUDIO_XFADER_LEFT).isEmpty());
    // This differs from the routing, as deck 2 was on neither side, so it is carried out and
    // reported.
    dispatch(engine, UI_CROSSFADER_SET_VALUE_SOURCE_RIGHT, 2, setValue(1));
    EXPECT_TRUE(last(AUDIO_XFADER_RIGHT, 2).toBool());
    EXPECT_FLOAT_EQ(fade(2), 1.0f);
    // Deck 1, still on the left, is silent, which confirms that the crossfader stands at the right
    // end while deck 2 is heard.
    EXPECT_FLOAT_EQ(fade(1), 0.0f);
}

TEST_F(MixerActions, CrossfaderModeSlopeAndSwitchAreReported)
{
    // The mode rows build on each other: auto turns mode 0 into 1, the increment leads from 1 back
    // to 0, and the set values then choose 1 and 0. A set value of 0.5 already selects mode 1, so
    // modes are not spread over the control scale. The slope does use the scale and is held
    // between 0.0001 and 0.9999, so both 0 and the oversized 40000 stop just short of the ends.
    const struct
    {
        UIActionEnum action;
        control_value value;
        AUDIOEnum property;
        QVariant expected;
    } cases[] = {
        {UI_SET_CROSSFADER_MODE, kindValue(CV_AUTO), AUDIO_XFADER_MODE, 1},
        {UI_SET_CROSSFADER_MODE, kindValue(CV_INCREMENT), AUDIO_XFADER_MODE, 0},
        {UI_SET_CROSSFADER_MODE, setValue(0.5), AUDIO_XFADER_MODE, 1},
        {UI_SET_CROSSFADER_MODE, setValue(0), AUDIO_XFADER_MODE, 0},
        {UI_SET_CROSSFADER_SLOPE, setValue(0), AUDIO_XFADER_SLOPE, 0.0001f},
        {UI_SET_CROSSFADER_SLOPE, setValue(40000), AUDIO_XFADER_SLOPE, 0.9999f},
        {UI_SET_CROSSFADER_SLOPE, setValue(common::controlScaleCentre), AUDIO_XFADER_SLOPE, 0.5f},
        {UI_SET_CROSSFADER_ENABLED, setValue(0), AUDIO_XFADER_ENABLED, false},
        {UI_SET_CROSSFADER_ENABLED, setValue(1), AUDIO_XFADER_ENABLED, true},
    };
    for (const auto &c : cases) {
        // The same action fills several rows, so the trace adds the kind and the value to tell
        // them apart.
        SCOPED_TRACE(testing::Message() << common::uiActionKeyword(c.action).toStdString() << " " << c.value.kind
                                        << " " << c.value.value);
        recorder->clear();
        dispatch(engine, c.action, 0, c.value);
        ASSERT_EQ(recorder->of(c.property).size(), 1);
        EXPECT_EQ(last(c.property), c.expected);
    }
    // A release changes no mode.
    recorder->clear();
    // The last mode row left mode 0. If a release counted like a press, a report would appear
    // here.
    dispatch(engine, UI_SET_CROSSFADER_MODE, 0, buttonValue(false));
    EXPECT_TRUE(recorder->of(AUDIO_XFADER_MODE).isEmpty());
}

TEST_F(MixerActions, ScratchModeCutsOnlyAtTheVeryEnd)
{
    // Mode 1 is the scratch mode that the name of this test speaks of.
    dispatch(engine, UI_SET_CROSSFADER_MODE, 0, setValue(1));
    // 0.2 % of the travel from the left end: the right side is already at full level.
    dispatch(engine, UI_CROSSFADER, 0, setValue(66));
    EXPECT_FLOAT_EQ(fade(1), 1.0f);
    EXPECT_FLOAT_EQ(fade(2), 1.0f);
    // At the far end the left side does drop to 0, so the cut sits at the end of the travel and
    // has not vanished.
    dispatch(engine, UI_CROSSFADER, 0, kindValue(CV_BOOST));
    EXPECT_FLOAT_EQ(fade(1), 0.0f);
}

TEST_F(MixerActions, ReversedSidesSwapTheCurves)
{
    // Crossfader enabled, curve 0, sides reversed. The routing is not touched here: decks 1 and 3
    // still start on the left.
    setMixerValues(true, 0, true);
    // At the left end deck 1 would normally be at 1 and deck 2 at 0. Reversed, the two fades
    // change places.
    dispatch(engine, UI_CROSSFADER, 0, kindValue(CV_CUT));
    EXPECT_FLOAT_EQ(fade(1), 0.0f);
    EXPECT_FLOAT_EQ(fade(2), 1.0f);
}

TEST_F(MixerActions, BandFadersGiveEachDeckTheGainOfItsSide)
{
    // Together with decks 1 and 2 this covers the four routings: left, right, neither and both.
    route(3, false, false);
    route(4, true, true);
    // The crossfader goes to the right end and the bass fader to the left end, so a band gain that
    // followed the crossfader would show up as a wrong value.
    dispatch(engine, UI_CROSSFADER, 0, kindValue(CV_BOOST));
    dispatch(engine, UI_BASSFADER, 0, kindValue(CV_CUT));
    // Bass fader at the left end: deck 1 (left) passes and deck 2 (right) is cut. Deck 3 follows
    // the left side and gets 1, and deck 4, on both sides, gets the side that is open.
    const float bass[] = {1.0f, 0.0f, 1.0f, 1.0f};
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_FLOAT_EQ(ask(deck, [](BassStream &d) { return d.eqFade(0); }), bass[deck - 1]) << deck;
    dispatch(engine, UI_HIGHFADER, 0, kindValue(CV_BOOST));
    // High fader at the right end: decks 1 and 3 are cut and deck 2 passes. Deck 4 passes again,
    // so a deck on both sides is heard at either end.
    const float high[] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_FLOAT_EQ(ask(deck, [](BassStream &d) { return d.eqFade(2); }), high[deck - 1]) << deck;
    // A deck on neither side takes the first side's band gain, yet the
    // crossfader leaves it at full level.
    EXPECT_FLOAT_EQ(fade(3), 1.0f);
    // The getter uses the reported range of 0 to 100, not the gains of 0 to 1 that the decks hold.
    EXPECT_EQ(engineAsk([&] { return engine->getHighfader(); }), 100);
}

TEST_F(MixerActions, GainAutoTakesThePartnerDecksGain)
{
    // Gives decks 1 to 4 the gains 3, 6, 9 and 12, so the value found later tells which deck it
    // was taken from. Auto gain is switched off first so that these are plain manual gains.
    onEngine(engine, [&] {
        for (int deck = 1; deck <= 4; ++deck) {
            engine->getDeck(deck)->setAutoGain(false);
            engine->getDeck(deck)->setGain(float(deck * 3));
        }
    });
    // Deck 3's partner is deck 1, which still has 3. This must run before deck 1 is changed below,
    // or deck 3 would take 6.
    dispatch(engine, UI_GAIN, 3, kindValue(CV_AUTO));
    EXPECT_FLOAT_EQ(ask(3, [](BassStream &d) { return d.getGain(); }), 3.0f);
    // Deck 1's partner is deck 2, with gain 6, and not deck 3: being a partner is not mutual,
    // unlike a mixer link, which joins decks 1 and 3.
    dispatch(engine, UI_GAIN, 1, kindValue(CV_AUTO));
    EXPECT_FLOAT_EQ(ask(1, [](BassStream &d) { return d.getGain(); }), 6.0f);

    // The single-deck layout: deck 1 is its own partner.
    dispatch(engine, UI_SHOW_LAYOUT_ID, 0, kindValue(ControlValueKind(6)));
    // A gain that no other deck has. If deck 1 still took deck 2's gain, it would read 6 instead
    // of -4.
    onEngine(engine, [&] { engine->getDeck(1)->setGain(-4.0f); });
    dispatch(engine, UI_GAIN, 1, kindValue(CV_AUTO));
    EXPECT_FLOAT_EQ(ask(1, [](BassStream &d) { return d.getGain(); }), -4.0f);
}

TEST_F(MixerActions, ATouchedGainSwitchesAutoGainOff)
{
    // Auto gain starts switched on; without this the check after the gain action would prove
    // nothing.
    ASSERT_TRUE(ask(2, [](BassStream &d) { return d.isAutoGain(); }));
    dispatch(engine, UI_GAIN, 2, setValue(common::controlScaleMaximum));
    EXPECT_FALSE(ask(2, [](BassStream &d) { return d.isAutoGain(); }));
    EXPECT_FALSE(last(AUDIO_AUTO_GAIN, 2).toBool());
}

TEST_F(MixerActions, AutoGainOnChannelZeroFollowsTheInverseOfDeckOne)
{
    // Makes deck 2 differ from the others. If channel 0 inverted each deck's own flag, deck 2
    // would come on; since it follows deck 1, which is on, all four go off.
    onEngine(engine, [&] { engine->getDeck(2)->setAutoGain(false); });
    dispatch(engine, UI_TOGGLE_AUTOGAIN, 0, buttonValue(true));
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_FALSE(ask(deck, [](BassStream &d) { return d.isAutoGain(); })) << deck;
    dispatch(engine, UI_SET_AUTOGAIN, 0, setValue(1));
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_TRUE(ask(deck, [](BassStream &d) { return d.isAutoGain(); })) << deck;
    // A deck channel sets its own deck: deck 4 goes off while deck 3 keeps what channel 0 gave it.
    dispatch(engine, UI_SET_AUTOGAIN, 4, setValue(0));
    EXPECT_FALSE(ask(4, [](BassStream &d) { return d.isAutoGain(); }));
    EXPECT_TRUE(ask(3, [](BassStream &d) { return d.isAutoGain(); }));
}

TEST_F(MixerActions, HeadphoneCueSelectionIsInvertedAndReported)
{
    // The headphone cue starts switched on, so the first press switches it off.
    ASSERT_TRUE(ask(2, [](BassStream &d) { return d.headphoneCue(); }));
    dispatch(engine, UI_PFL_SELECT, 2, buttonValue(true));
    EXPECT_FALSE(ask(2, [](BassStream &d) { return d.headphoneCue(); }));
    EXPECT_FALSE(last(AUDIO_PFL, 2).toBool());
    // Channel 0 names no deck by number.
    recorder->clear();
    dispatch(engine, UI_PFL_SELECT, 0, buttonValue(true));
    EXPECT_TRUE(recorder->of(AUDIO_PFL).isEmpty());
}

// The headphone cue and crossfader side actions act on the deck whose number
// their channel is; a channel that is no deck number (the default channel, a
// sampler slot's) does nothing.
TEST_F(MixerActions, CueAndSideActionsTakeTheDeckOfTheirChannelsNumber)
{
    const struct
    {
        UIActionEnum action;
        control_value value;
        AUDIOEnum property;
    } actions[] = {
        {UI_PFL_SELECT, buttonValue(true), AUDIO_PFL},
        {UI_CROSSFADER_TOGGLE_SOURCE_LEFT, buttonValue(true), AUDIO_XFADER_LEFT},
        {UI_CROSSFADER_TOGGLE_SOURCE_RIGHT, buttonValue(true), AUDIO_XFADER_RIGHT},
        {UI_CROSSFADER_SET_VALUE_SOURCE_LEFT, setValue(1), AUDIO_XFADER_LEFT},
        {UI_CROSSFADER_SET_VALUE_SOURCE_RIGHT, setValue(0), AUDIO_XFADER_RIGHT},
    };
    // The rows run in order and deck 4 keeps its routing between them. A set value equal to the
    // routing reports nothing, so setting the left to 1 relies on the toggle to the right before
    // it having taken deck 4 off the left.
    for (const auto &a : actions) {
        SCOPED_TRACE(common::uiActionKeyword(a.action).toStdString());
        for (const int channel : {0, 5, 4001}) {
            recorder->clear();
            dispatch(engine, a.action, channel, a.value);
            EXPECT_TRUE(recorder->of(a.property).isEmpty()) << "channel " << channel;
        }
        recorder->clear();
        dispatch(engine, a.action, 4, a.value);
        // value(0) yields 0 for an empty list, so a missing report fails the comparison instead of
        // reading past the end.
        EXPECT_EQ(recorder->channelsOf(a.property).value(0), 4);
    }
}

TEST_F(MixerActions, QuantizeTogglesTheDecksOwnFlagAndReportsIt)
{
    const auto quantize = [this](int deck) { return ask(deck, [](BassStream &d) { return d.isQuantize(); }); };
    // Puts deck 2 out of step with the rest before the channels that address all decks are tried.
    dispatch(engine, UI_TOGGLE_QUANTIZATION, 2, buttonValue(true, 0.0, CV_AUTO));
    EXPECT_TRUE(quantize(2));
    EXPECT_FALSE(quantize(1));
    EXPECT_TRUE(last(AUDIO_QUANTIZE, 2).toBool());

    // Channels 0 and -1 invert each deck's own flag.
    for (const int channel : {0, -1}) {
        SCOPED_TRACE(channel);
        // Read before the dispatch, as it differs per round: channel 0 finds deck 2 on and turns
        // it off, then channel -1 turns it on again.
        const bool secondBefore = quantize(2);
        dispatch(engine, UI_TOGGLE_QUANTIZATION, channel, buttonValue(true, 0.0, CV_AUTO));
        for (int deck = 1; deck <= 4; ++deck) {
            // The other three decks start off, so channel 0 switches them on and channel -1
            // switches them back off. Unlike auto gain, the flags stay different from deck to
            // deck.
            const bool expected = deck == 2 ? !secondBefore : channel == 0;
            EXPECT_EQ(quantize(deck), expected) << deck;
            EXPECT_EQ(last(AUDIO_QUANTIZE, deck).toBool(), expected) << deck;
        }
    }
}

TEST_F(MixerActions, LinkingCopiesTheLowerDecksSettingsInOrder)
{
    // These values differ from those deck 3 has, so the copies made by linking can be recognised.
    onEngine(engine, [&] {
        BassStream *first = engine->getDeck(1);
        first->setGain(5.0f);
        first->setAutoGain(false);
        first->setVolume(40.0f);
        first->setHeadphoneCue(false);
    });
    recorder->clear();
    // Sent on deck 3's channel, yet deck 1's settings win: the lower deck of the pair is the
    // source, whichever deck the action came from.
    dispatch(engine, UI_LINK_MIXERS, 3, buttonValue(true));
    EXPECT_TRUE(last(AUDIO_MIXER_LINK, 3).toBool());
    EXPECT_TRUE(last(AUDIO_MIXER_LINK, 1).toBool());
    // Deck 3 takes deck 1's gain, EQ knobs, auto gain, level and headphone
    // cue, in that order; its kills already match deck 1's.
    const QVector<AUDIOEnum> mixerCodes{AUDIO_MIXER_LINK, AUDIO_GAIN,     AUDIO_EQ_BASS,  AUDIO_EQ_MID,
                                        AUDIO_EQ_TREBLE,  AUDIO_AUTO_GAIN, AUDIO_KILL_BASS, AUDIO_KILL_MID,
                                        AUDIO_KILL_TREBLE, AUDIO_DECK_VOLUME, AUDIO_PFL};
    QVector<AUDIOEnum> toDeck3;
    // Keeps the order of the reports and drops those of other channels or codes. The kill codes
    // are in the list so that a needless kill report would break the comparison.
    for (const test::EngineReport &report : recorder->reports()) {
        if (report.channel == 3 && mixerCodes.contains(report.code))
            toDeck3.append(report.code);
    }
    EXPECT_EQ(toDeck3, (QVector<AUDIOEnum>{AUDIO_MIXER_LINK, AUDIO_GAIN, AUDIO_EQ_BASS, AUDIO_EQ_MID, AUDIO_EQ_TREBLE,
                                           AUDIO_AUTO_GAIN, AUDIO_DECK_VOLUME, AUDIO_PFL}));
    EXPECT_FLOAT_EQ(ask(3, [](BassStream &d) { return d.getGain(); }), 5.0f);
    EXPECT_FLOAT_EQ(ask(3, [](BassStream &d) { return d.getVolume(); }), 40.0f);
    EXPECT_FALSE(ask(3, [](BassStream &d) { return d.isAutoGain(); }));
    EXPECT_FALSE(ask(3, [](BassStream &d) { return d.headphoneCue(); }));

    // Linked, a change on either deck reaches the other.
    dispatch(engine, UI_LEVEL, 3, setValue(common::controlScaleMaximum));
    EXPECT_FLOAT_EQ(ask(1, [](BassStream &d) { return d.getVolume(); }), 100.0f);
    // The link also works downwards: deck 1's cue was off, the press turns it on, and deck 3
    // follows.
    dispatch(engine, UI_PFL_SELECT, 1, buttonValue(true));
    EXPECT_TRUE(ask(3, [](BassStream &d) { return d.headphoneCue(); }));
    // Deck 2 and 4 stay apart.
    EXPECT_FALSE(engineAsk([&] { return engine->areMixersLinked(1, 3); }));

    // The second link action on the pair unlinks it.
    dispatch(engine, UI_LINK_MIXERS, 1, buttonValue(true));
    EXPECT_FALSE(last(AUDIO_MIXER_LINK, 3).toBool());
    // Deck 1 goes to 0 while deck 3 keeps the 100 it got through the link, so nothing is copied
    // any more and unlinking restores no earlier value.
    dispatch(engine, UI_LEVEL, 1, kindValue(CV_CUT));
    EXPECT_FLOAT_EQ(ask(3, [](BassStream &d) { return d.getVolume(); }), 100.0f);
}

TEST_F(MixerActions, ALinkedSwitchAlreadyInTheCopiedStateChangesNothing)
{
    dispatch(engine, UI_LINK_MIXERS, 2, buttonValue(true));
    // The engine counts decks from 0 here while channels count from 1, so (1, 3) asks about decks
    // 2 and 4.
    ASSERT_TRUE(engineAsk([&] { return engine->areMixersLinked(1, 3); }));
    recorder->clear();
    // Both decks already cue in the headphones and run auto gain: the copies leave deck 4 alone.
    onEngine(engine, [&] {
        // Both actions invert a flag when pressed. Replaying the press on the linked deck would
        // drive the two apart, so a copy has to compare the states first.
        engine->copyToLinkedDecks(UI_PFL_SELECT, 1);
        engine->copyToLinkedDecks(UI_TOGGLE_AUTOGAIN, 1);
    });
    EXPECT_TRUE(recorder->reports().isEmpty());
}

// What differs between the bands: the actions for knob and kill, the deck parameter behind the
// knob and the code under which the kill is reported.
struct EqBandCase
{
    UIActionEnum knob;
    UIActionEnum kill;
    DeckParameter parameter;
    AUDIOEnum killProperty;
};

// Runs the same tests once for each band. The helpers take the band from GetParam(), so they work
// only inside a TEST_P.
class EqBandActions : public MixerActions, public ::testing::WithParamInterface<EqBandCase>
{
protected:
    // The knob's own range, from -1 (cut) through 0 (neutral) to 1 (boost).
    double knob(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.parameter(GetParam().parameter).current; });
    }

    bool killed(int deck)
    {
        // The band's number is its distance from BassEq, which needs BassEq, MidEq and TrebleEq to
        // stay consecutive in DeckParameter.
        return ask(deck, [](BassStream &d) { return d.isBandKilled(int(GetParam().parameter) - int(DeckParameter::BassEq)); });
    }
};

TEST_P(EqBandActions, KnobAndKillReachTheDeckAndItsLinkedDeck)
{
    const EqBandCase band = GetParam();
    // Links decks 2 and 4 first; deck 1 stays outside the link and serves as both partner and
    // control.
    dispatch(engine, UI_LINK_MIXERS, 2, buttonValue(true));

    // Bipolar knob: the scale's top is the band's maximum, "auto" takes deck 1's (the partner's) value.
    dispatch(engine, band.knob, 2, setValue(common::controlScaleMaximum));
    EXPECT_DOUBLE_EQ(knob(2), 1.0);
    EXPECT_DOUBLE_EQ(knob(4), 1.0);
    EXPECT_DOUBLE_EQ(knob(1), 0.0);
    // Deck 4 stands at 1.0 by now, so the 0.0 shows that auto reads the partner, deck 1, and not
    // the linked deck. The result is then copied to deck 4.
    dispatch(engine, band.knob, 2, kindValue(CV_AUTO));
    EXPECT_DOUBLE_EQ(knob(2), 0.0);
    EXPECT_DOUBLE_EQ(knob(4), 0.0);

    recorder->clear();
    dispatch(engine, band.kill, 2, buttonValue(true));
    EXPECT_TRUE(killed(2));
    EXPECT_TRUE(killed(4));
    EXPECT_FALSE(killed(1));
    // The deck that was operated reports first and the linked one after it, each once: the copy
    // does not echo back.
    EXPECT_EQ(recorder->channelsOf(band.killProperty), (QVector<int>{2, 4}));
    // Pressed on the other deck of the pair: it releases both kills, so either deck can undo what
    // the other did.
    dispatch(engine, band.kill, 4, buttonValue(true));
    EXPECT_FALSE(killed(2));
    EXPECT_FALSE(killed(4));
}

TEST_P(EqBandActions, EqResetReturnsTheDeckToItsDefaultsWithoutALinkedCopy)
{
    const EqBandCase band = GetParam();
    // Done before linking, so that the link itself carries the -1 to deck 3, which the assertion
    // below confirms.
    dispatch(engine, band.knob, 1, kindValue(CV_CUT));
    dispatch(engine, UI_LINK_MIXERS, 1, buttonValue(true));
    ASSERT_DOUBLE_EQ(knob(3), -1.0);
    dispatch(engine, UI_EQ_RESET, 1, buttonValue(true));
    EXPECT_DOUBLE_EQ(knob(1), 0.0);
    EXPECT_DOUBLE_EQ(knob(3), -1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, EqBandActions,
    ::testing::Values(EqBandCase{UI_BASS, UI_KILL_BASS, DeckParameter::BassEq, AUDIO_KILL_BASS},
                      EqBandCase{UI_MEDIUM, UI_KILL_MEDIUM, DeckParameter::MidEq, AUDIO_KILL_MID},
                      EqBandCase{UI_HIGH, UI_KILL_HIGH, DeckParameter::TrebleEq, AUDIO_KILL_TREBLE}));

TEST_F(MixerActions, AnEqValueOutsideTheKnobIsRefusedByTheDeck)
{
    // A set value past the scale would land beyond the band's range: the deck keeps its knob.
    dispatch(engine, UI_BASS, 1, setValue(3.0 * common::controlScaleMaximum));
    // The value is dropped, not clamped. With 0 mapped to -1 and the maximum to 1, three times the
    // maximum would give 5; clamping would leave 1.0, but the knob stays at 0.0.
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &d) { return d.parameter(DeckParameter::BassEq).current; }), 0.0);
}

TEST_F(MixerActions, FilterCurvesDispatchTheirActionsAtTheKnobsPosition)
{
    // A binding's curve from (0, 0) to (1, 1) at x = 0.25 sends a quarter of the scale to the level.
    DeckEffectConfig level;
    level.action = UI_LEVEL;
    // A straight line on which the output equals the input, so the level expected is simply the
    // knob's position.
    level.curve = {QPointF(0, 0), QPointF(1, 1)};
    DeckEffectConfig loop; // a binding back to the knob would never end: skipped
    loop.action = UI_SET_PASS_FILTER_AMOUNT;
    loop.curve = level.curve;
    // The skipped binding comes first, so the level changes only if the engine goes on to the next
    // binding after it.
    onEngine(engine, [&] { engine->dispatchFilterCurves({loop, level}, 0.25, 2); });
    EXPECT_NEAR(ask(2, [](BassStream &d) { return d.getVolume(); }), 25.0, 0.01);
    // Deck 1 keeps its full level: the curves act on the deck they are dispatched for.
    EXPECT_FLOAT_EQ(ask(1, [](BassStream &d) { return d.getVolume(); }), 100.0f);
}

TEST_F(MixerActions, FilterKnobActionsReachTheDeckAndItsLinkedDeck)
{
    dispatch(engine, UI_LINK_MIXERS, 1, buttonValue(true));
    dispatch(engine, UI_SET_PASS_FILTER_AMOUNT, 1, setValue(8000));
    for (const int deck : {1, 3}) {
        // The deck keeps the control value as it was sent, 8000 on the control scale, and the
        // linked deck receives the same kind and number.
        const control_value last = ask(deck, [](BassStream &d) { return d.lastFilterControlValue(); });
        EXPECT_EQ(last.kind, CV_SET) << deck;
        EXPECT_DOUBLE_EQ(last.value, 8000) << deck;
    }
    // Deck 2 is outside the link and still has the kind it holds before a filter action reaches
    // it.
    EXPECT_EQ(ask(2, [](BassStream &d) { return d.lastFilterControlValue().kind; }), CV_AUTO);
}

TEST_F(MixerActions, TheSingleDeckLayoutHoldsTheCrossfaderAtDeckOne)
{
    // A position away from deck 1's end, so that the layout has something to move.
    dispatch(engine, UI_CROSSFADER, 0, setValue(common::controlScaleCentre));
    // The layout's number travels in the kind of the control value, not in its number, hence the
    // cast.
    dispatch(engine, UI_SHOW_LAYOUT_ID, 0, kindValue(ControlValueKind(6)));
    EXPECT_EQ(last(AUDIO_LAYOUT).toInt(), 6);
    EXPECT_FLOAT_EQ(engineAsk([&] { return engine->getCrossfader(); }), 0.0f);
    EXPECT_FLOAT_EQ(fade(1), 1.0f);
    // Deck 1 plays at full volume while the layout lasts.
    EXPECT_FLOAT_EQ(ask(1, [](BassStream &d) { return d.getVolume(); }), 100.0f);

    // Other positions are only remembered.
    recorder->clear();
    // The fader is held at 0 in this layout, so 30 produces neither a report nor a change of fade,
    // but it is what leaving the layout will restore.
    onEngine(engine, [&] { engine->setCrossfader(30.0f); });
    EXPECT_TRUE(recorder->of(AUDIO_CROSSFADER).isEmpty());
    EXPECT_FLOAT_EQ(fade(1), 1.0f);
    // Zero is the held position itself, so it is carried out and reported. It does not overwrite
    // the remembered 30, as the check after leaving shows.
    onEngine(engine, [&] { engine->setCrossfader(0.0f); });
    EXPECT_EQ(recorder->of(AUDIO_CROSSFADER).size(), 1);

    // Leaving the layout brings the remembered position back.
    recorder->clear();
    dispatch(engine, UI_SHOW_LAYOUT_ID, 0, kindValue(ControlValueKind(2)));
    // The position asked for last during the layout returns, 30, and not the 50 from before it.
    EXPECT_FLOAT_EQ(engineAsk([&] { return engine->getCrossfader(); }), 30.0f);
    EXPECT_EQ(recorder->channelsOf(AUDIO_PFL), (QVector<int>{1, 2, 3, 4}));
    // Deck 1 leaves its full volume; then the levels are re-applied deck 1, 3, 2, 4.
    EXPECT_EQ(recorder->channelsOf(AUDIO_DECK_VOLUME), (QVector<int>{1, 1, 3, 2, 4}));
}

TEST_F(MixerActions, PanelFlagsInvertOnAutoAndTakeASetValue)
{
    // The rows depend on their order: the effects panel starts shown, so the first auto hides it
    // and the second shows it again. A set value gives the state directly, whatever it was.
    const struct
    {
        UIActionEnum action;
        control_value value;
        AUDIOEnum property;
        bool shown;
    } cases[] = {
        {UI_TOGGLE_FX_PANEL, kindValue(CV_AUTO), AUDIO_FX_PANEL, false},
        {UI_TOGGLE_FX_PANEL, kindValue(CV_AUTO), AUDIO_FX_PANEL, true},
        {UI_TOGGLE_MIXER_PANEL, setValue(0), AUDIO_MIXER_PANEL, false},
        {UI_TOGGLE_RECORDING_PANEL, setValue(1), AUDIO_RECORDING_PANEL, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(common::uiActionKeyword(c.action).toStdString());
        dispatch(engine, c.action, 0, c.value);
        EXPECT_EQ(last(c.property).toBool(), c.shown);
    }
}

TEST_F(MixerActions, MixerValuesReapplyTheCrossfaderWithoutAReport)
{
    // Starts from a fade below 1, so the return to full level can be seen.
    dispatch(engine, UI_CROSSFADER, 0, setValue(common::controlScaleCentre));
    ASSERT_NEAR(fade(1), 0.9586f, 1e-3);
    recorder->clear();
    // Switches the crossfader off through the configuration. The fades change as they do with
    // UI_SET_CROSSFADER_ENABLED, but that action reports and this path reports nothing at all.
    setMixerValues(false, 0, false);
    EXPECT_FLOAT_EQ(fade(1), 1.0f);
    EXPECT_FLOAT_EQ(fade(2), 1.0f);
    EXPECT_TRUE(recorder->reports().isEmpty());
}

} // namespace
} // namespace dj::audio
