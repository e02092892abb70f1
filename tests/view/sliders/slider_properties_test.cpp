/*
 * Feeds engine property reports to a slider built from a skin record and checks what it shows,
 * holds and sends back. A test builds a SliderRig from such a record, passes it reports by code
 * and channel, and reads the slider's displayed value, current value, ghost (pickup value, -1 for
 * none) or hidden state. The displayed value can differ from the current one, which is what a drag
 * or wheel turn starts from. A rig keeps its state from one report to the next, so the order of
 * reports within a test matters. Values run on a scale that ends at 32766.
 */
#include "common/ui_actions.h"
#include "tests/view/slider_rig.h"
#include "view/skin/property_router.h"

#include <gtest/gtest.h>

using dj::test::audioProp;
using dj::test::SliderRig;

namespace {

// Builds the record of a round knob. The three-argument arg() fills action, channel and value in
// one pass. The value stays "0" unless a test needs it, which for the effect knobs means that no
// slot is addressed.
QString knob(dj::UIActionEnum action, const QString &channel, const QString &value = QStringLiteral("0"))
{
    return QStringLiteral("k;29;400;up;%1;%2;%3;0;circle;;;reset;")
        .arg(dj::common::uiActionKeyword(action), channel, value);
}

// Builds the record of a slider with two handles, fixed to channel 1 and value 1, so tests using
// it vary only the action. The limit reports it accepts below carry bank 0 and arrive on channel
// 1.
QString rangeSlider(dj::UIActionEnum action)
{
    return QStringLiteral("test/slider_track;test/slider_thumb;400;up;%1;1;1;0;horizontal_double;;0 temporary;reset;")
        .arg(dj::common::uiActionKeyword(action));
}

// Pitch travels as one report holding a block for each deck. Only the given deck's block is filled
// here; the index is the deck number itself, not the number less one.
dj::FullPitchInfo pitchInfo(int deck, double position, bool pending = false)
{
    dj::FullPitchInfo info;
    info.blocks[deck].pitch = audioProp(position, pending);
    return info;
}

} // namespace

TEST(SliderProperties, EachControlFollowsItsOwnPropertyOnItsOwnChannel)
{
    struct Case
    {
        dj::UIActionEnum action;
        dj::AUDIOEnum code;
    };
    const Case cases[] = {
        {dj::UI_MASTER_VOLUME, dj::AUDIO_MASTER_VOLUME},
        {dj::UI_LEVEL, dj::AUDIO_DECK_VOLUME},
        {dj::UI_CROSSFADER, dj::AUDIO_CROSSFADER},
        {dj::UI_BASSFADER, dj::AUDIO_BASS_FADER},
        {dj::UI_MEDIUMFADER, dj::AUDIO_MEDIUM_FADER},
        {dj::UI_HIGHFADER, dj::AUDIO_HIGH_FADER},
        {dj::UI_KEY, dj::AUDIO_KEY},
        {dj::UI_GAIN, dj::AUDIO_GAIN},
        {dj::UI_BASS, dj::AUDIO_EQ_BASS},
        {dj::UI_MEDIUM, dj::AUDIO_EQ_MID},
        {dj::UI_HIGH, dj::AUDIO_EQ_TREBLE},
        {dj::UI_HEADPHONE_VOLUME, dj::AUDIO_HEADPHONE_VOLUME},
        {dj::UI_HEADPHONE_MIX, dj::AUDIO_HEADPHONE_MIX},
        {dj::UI_MIC_VOLUME, dj::AUDIO_MIC_VOLUME},
        {dj::UI_SET_RECORDING_VOLUME, dj::AUDIO_RECORDING_VOLUME},
        {dj::UI_SET_PASS_FILTER_AMOUNT, dj::AUDIO_FILTER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(dj::common::uiActionKeyword(c.action).toStdString());
        SliderRig rig(knob(c.action, QStringLiteral("2")));
        rig.report(c.code, 1, audioProp(5000));
        rig.report(dj::AUDIO_DECK_VOLUME, 2, audioProp(c.code == dj::AUDIO_DECK_VOLUME ? 7000 : 6000));
        rig.report(c.code, 2, audioProp(7000));
        EXPECT_EQ(rig.slider.displayed_value(), 7000);
        EXPECT_EQ(rig.slider.current_value(), 7000);
        EXPECT_EQ(rig.slider.pickup_value(), -1);
        EXPECT_TRUE(rig.sent.isEmpty()); // reports never travel back to the engine

        // Another deck takes the same element through set_deck.
        rig.slider.set_deck(3);
        rig.report(c.code, 2, audioProp(100));
        // The report of 100 for deck 2 comes after set_deck(3) and must be dropped, while the one
        // for deck 3 must arrive. This shows that the slider gave up its old channel as well as
        // taking the new one.
        rig.report(c.code, 3, audioProp(9000));
        EXPECT_EQ(rig.slider.displayed_value(), 9000);
    }
}

TEST(SliderProperties, APendingReportShowsAGhostUntilTheControllerCatchesUp)
{
    SliderRig rig(knob(dj::UI_GAIN, QStringLiteral("1")));
    rig.report(dj::AUDIO_GAIN, 1, audioProp(8000));
    // The second argument marks the value as pending. It becomes the ghost at 30000, and both the
    // displayed and the current value stay at 8000.
    rig.report(dj::AUDIO_GAIN, 1, audioProp(30000, true));
    EXPECT_EQ(rig.slider.pickup_value(), 30000);
    EXPECT_EQ(rig.slider.displayed_value(), 8000);
    EXPECT_EQ(rig.slider.current_value(), 8000);
    // A settled report clears the ghost even when its value differs from the ghost's: 9000 here
    // against 30000.
    rig.report(dj::AUDIO_GAIN, 1, audioProp(9000));
    EXPECT_EQ(rig.slider.pickup_value(), -1);
    EXPECT_EQ(rig.slider.displayed_value(), 9000);
}

// A press separates the two values. Reports still move what is displayed, but the current value,
// which the release sends, stays where the press found it. Without that, a report arriving in
// mid-drag would pull the control out of the user's hand.
TEST(SliderProperties, APressHoldsTheDraggedValueAgainstReports)
{
    SliderRig rig(knob(dj::UI_GAIN, QStringLiteral("1")));
    rig.report(dj::AUDIO_GAIN, 1, audioProp(8000));
    rig.press(QPoint(50, 50));
    rig.report(dj::AUDIO_GAIN, 1, audioProp(2000));
    EXPECT_EQ(rig.slider.displayed_value(), 2000);
    EXPECT_EQ(rig.slider.current_value(), 8000);
    // The release sends what the drag reached.
    rig.release(QPoint(50, 50));
    EXPECT_EQ(rig.sent.last().value.value, 8000);
}

TEST(SliderProperties, ThePitchFaderFollowsItsDecksBlockAndPitchOffset)
{
    SliderRig rig(QStringLiteral("t;t;400;down;pitch;2;0;0;vertical;;0 temporary;reset;"), QSize(20, 100));
    // The fader belongs to deck 2 but listens on channel 0, because the report with the blocks of
    // all decks arrives there. The deck number then picks the block.
    EXPECT_EQ(rig.harness.hub.propertyRouter()->listenerCount(dj::AUDIO_PITCH, 0), 1);
    rig.report(dj::AUDIO_PITCH, 0, pitchInfo(2, 16383));
    EXPECT_EQ(rig.slider.displayed_value(), 16383);

    // The thumb shows the base position plus the bend offset as a share of the pitch range. With
    // base 16383, a 12 % range and offset 0.06 the share is one half: 16383 + 8191.5 = 24574.5,
    // cut to 24574. With -0.06 it is 8191.5, cut to 8191.
    struct Case
    {
        int rangeIndex; // reported on any channel; limited to the table's ten entries
        double offset;
        int expected;
    };
    const Case cases[] = {
        {3, 0.06, 24574},  // 12 %: half the range above the base
        {3, -0.06, 8191},
        {3, 1.0, 32766},   // limited to the scale
        {3, -1.0, 0},
        {50, 0.5, 24574},  // 100 %
        {-4, 0.03, 24574}, // 6 %
        {0, 0.0, 16383},
    };
    // The rig is shared by these cases, so the base of 16383 from the report above stays in force.
    // An index outside the table is moved to its nearest end: 50 gives the last entry, 100 %, and
    // -4 the first, 6 %.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        rig.report(dj::AUDIO_PITCH_RANGE, 4, c.rangeIndex);
        rig.report(dj::AUDIO_PITCH_BEND, 2, c.offset);
        EXPECT_EQ(rig.slider.displayed_value(), c.expected);
    }
    // The bend belongs to deck 1 and must be ignored. The range is still 6 % from the last case,
    // so taking it would push the thumb to the top, 32766.
    rig.report(dj::AUDIO_PITCH_BEND, 1, 0.06);
    EXPECT_EQ(rig.slider.displayed_value(), 16383);
}

// The thumb is hidden while three things hold together: the deck is synced, another deck or none
// is the master, and Link is not running. Each step changes one of these inputs and checks the
// result.
TEST(SliderProperties, ASyncedFollowerHidesItsPitchThumbWhileTempoSharingIsOff)
{
    struct Step
    {
        dj::AUDIOEnum code;
        int channel;
        QVariant value;
        bool hidden;
    };
    // The steps build on each other and can't be reordered. For AUDIO_MASTER_DECK the channel
    // carries the master's number and the value plays no part here. For AUDIO_LINK_PEERS 0 means
    // running without peers and -1 means not running, so a test for "more than zero" would fail
    // the third step.
    const Step steps[] = {
        {dj::AUDIO_SYNC, 2, true, true}, // no master deck yet
        {dj::AUDIO_MASTER_DECK, 1, 0, true},
        {dj::AUDIO_LINK_PEERS, 0, 0, false}, // Link running
        {dj::AUDIO_LINK_PEERS, 0, -1, true},
        {dj::AUDIO_MASTER_DECK, 2, 0, false}, // the deck is the master itself
        {dj::AUDIO_MASTER_DECK, 3, 0, true},
        {dj::AUDIO_SYNC, 1, false, true}, // another deck's sync changes nothing here
        {dj::AUDIO_SYNC, 2, false, false},
    };
    SliderRig rig(QStringLiteral("t;t;400;down;pitch;2;0;0;vertical;;0 temporary;reset;"), QSize(20, 100));
    int n = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(n++);
        rig.harness.hub.received_audio_property_changed(step.code, step.channel, step.value);
        EXPECT_EQ(rig.slider.thumb_hidden(), step.hidden);
    }
}

// Deck 2 is synced and deck 1 is the master, so the thumb is hidden. In that state a settled
// report moves the displayed value to 16000 but leaves the ghost at 20000, unlike the gain knob
// above, where it clears the ghost.
TEST(SliderProperties, AHiddenPitchThumbKeepsItsGhost)
{
    SliderRig rig(QStringLiteral("t;t;400;down;pitch;2;0;0;vertical;;0 temporary;reset;"), QSize(20, 100));
    rig.report(dj::AUDIO_SYNC, 2, true);
    rig.report(dj::AUDIO_MASTER_DECK, 1, 0);
    rig.report(dj::AUDIO_PITCH, 0, pitchInfo(2, 20000, true));
    rig.report(dj::AUDIO_PITCH, 0, pitchInfo(2, 16000));
    EXPECT_EQ(rig.slider.pickup_value(), 20000);
    EXPECT_EQ(rig.slider.displayed_value(), 16000);
}

TEST(SliderProperties, TheCrossfaderThumbShowsOnlyWhileTheCrossfaderIsEnabled)
{
    SliderRig rig(QStringLiteral("t;t;10;up;crossfader;default;0;0;horizontal;;;reset;"), QSize(100, 20));
    // The enabled flag counts for the crossfader whatever channel it is reported on: channel 3
    // hides the thumb and channel 0 shows it again.
    rig.report(dj::AUDIO_XFADER_ENABLED, 3, false);
    EXPECT_TRUE(rig.slider.thumb_hidden());
    rig.report(dj::AUDIO_XFADER_ENABLED, 0, true);
    EXPECT_FALSE(rig.slider.thumb_hidden());
}

// Reports for these knobs are steps added to the displayed value, not positions. The first one
// takes a new knob from 0 to 30000. A sum that reaches 32766 wraps to 1, and a sum of 0 or less
// wraps to 32766: 30000 + 2766 gives 1, 30000 - 30000 gives 32766.
TEST(SliderProperties, LoopKnobsTurnEndlessly)
{
    struct Case
    {
        dj::UIActionEnum action;
        dj::AUDIOEnum code;
        double step;
        int expected;
    };
    const Case cases[] = {
        {dj::UI_LOOP_LENGTH, dj::AUDIO_LOOP_RESIZE, 1000, 31000},
        {dj::UI_LOOP_LENGTH, dj::AUDIO_LOOP_RESIZE, 2766, 1},     // reaching the top
        {dj::UI_LOOP_LENGTH, dj::AUDIO_LOOP_RESIZE, -30000, 32766}, // down to 0 or below
        {dj::UI_LOOP_SHIFT, dj::AUDIO_LOOP_SHIFT, 2765, 32765},
        {dj::UI_LOOP_SHIFT, dj::AUDIO_LOOP_SHIFT, -30000.7, 32766},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        SliderRig rig(knob(c.action, QStringLiteral("1")));
        rig.report(c.code, 1, audioProp(30000));
        rig.report(c.code, 1, audioProp(c.step));
        EXPECT_EQ(rig.slider.displayed_value(), c.expected);
        // While the knob is dragged its reports wait.
        rig.press(QPoint(50, 50));
        // Had this step been added, the displayed value would have moved by 5 from the expected
        // one.
        rig.report(c.code, 1, audioProp(5));
        EXPECT_EQ(rig.slider.displayed_value(), c.expected);
    }
}

TEST(SliderProperties, EffectKnobsChooseTheirSlotsParameter)
{
    // Three effects; effect e's parameter k sits at 1000 x (e + 1) + k.
    dj::AUDIOEffects effects;
    for (int e = 0; e < 3; ++e) {
        dj::AUDIOEffectInfo info;
        for (int k = 0; k < 6; ++k)
            info.params[k] = audioProp(1000 * (e + 1) + k);
        effects.effects.append(info);
    }
    // The list maps slots, counted from 1, to effects, counted from 0: slot 1 holds effect 2 and
    // slot 2 holds effect 0. The knob sets parameter 2, which is index 1, so the expected values
    // end in 1.
    effects.slotEffects = {2, 0, 1, 2};
    effects.current = 2;

    struct Case
    {
        const char *value; // the main record's value: its number addresses the slot
        int setExtra;      // set_value_extra when not -1
        int current;
        int expected;      // displayed value, -1 when the report is ignored
    };
    // The current slot is read in two ways. As a fallback for 0 or a slot out of range it is a
    // list index: current 2 gives the third entry, effect 1, hence 2001. For "1.5" it is a slot
    // number: current 2 gives the second entry, effect 0, hence 1001.
    const Case cases[] = {
        {"2", -1, 2, 1001},    // slot 2 -> effect 0
        {"1", -1, 2, 3001},    // slot 1 -> effect 2
        {"3", -1, 2, 2001},    // slot 3 is not below the number of effects: the current slot
        {"0", -1, 2, 2001},    // no slot: the current one
        {"1.5", -1, 2, 1001},  // not a whole number: the current slot number, counted from 1
        {"0", 1, 2, 3001},
        {"0", -1, 7, -1},      // a current slot beyond the list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        SliderRig rig(knob(dj::UI_SET_EFFECT_PARAM2, QStringLiteral("1"), QLatin1String(c.value)));
        if (c.setExtra >= 0)
            rig.slider.set_value_extra(c.setExtra);
        effects.current = c.current;
        rig.report(dj::AUDIO_EFFECTS, 1, effects);
        rig.report(dj::AUDIO_EFFECTS, 2, effects);
        // A new slider displays 0, so 0 here means that the report changed nothing.
        EXPECT_EQ(rig.slider.displayed_value(), c.expected == -1 ? 0 : c.expected);
    }

    // The pending flag travels with the parameter.
    SliderRig pending(knob(dj::UI_SET_EFFECT_PARAM2, QStringLiteral("1"), QStringLiteral("2")));
    // The record addresses slot 2 directly, so the current slot of 7 left by the last case does no
    // harm. Slot 2 holds effect 0, whose pending parameter 1 appears only as a ghost at 1001.
    effects.effects[0].params[1].stepped = true;
    pending.report(dj::AUDIO_EFFECTS, 1, effects);
    EXPECT_EQ(pending.slider.pickup_value(), 1001);
    EXPECT_EQ(pending.slider.displayed_value(), 0);
}

TEST(SliderProperties, AnEffectKnobShowsTheParameterItSets)
{
    // The engine sets parameter n - 1 for set_effect_param<n>; the knob shows that one.
    dj::AUDIOEffects effects;
    dj::AUDIOEffectInfo info;
    for (int k = 0; k < 6; ++k)
        info.params[k] = audioProp(100 * (k + 1));
    // Both effects hold the same values, so the result depends on the parameter alone. Two are
    // needed because slot 1 is used directly only when it is below the number of effects.
    effects.effects = {info, info};
    effects.slotEffects = {0, 1};
    const struct
    {
        dj::UIActionEnum action;
        int expected;
    } cases[] = {{dj::UI_SET_EFFECT_PARAM1, 100}, {dj::UI_SET_EFFECT_PARAM2, 200}, {dj::UI_SET_EFFECT_PARAM5, 500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.action));
        SliderRig rig(knob(c.action, QStringLiteral("1"), QStringLiteral("1")));
        rig.report(dj::AUDIO_EFFECTS, 1, effects);
        EXPECT_EQ(rig.slider.displayed_value(), c.expected);
    }
}

// The channel in the record packs deck and cell as deck x 1000 + cell: 4001 is cell 1 of deck 4
// and 2003 is cell 3 of deck 2. Reports arrive on the deck's channel. A wrong deck, a cell missing
// from the report (4004), cell 0 (4000) and deck 0 (4) leave the slider at 0.
TEST(SliderProperties, TheSamplerVolumeFollowsItsCellOfItsDeck)
{
    dj::AUDIODeckSamplersInfo samplers;
    for (int slot = 1; slot <= 3; ++slot) {
        dj::SamplerSlotInfo info;
        info.slot = slot;
        info.volume = audioProp(10000 + slot);
        samplers.samplerSlots.append(info);
    }
    struct Case
    {
        const char *channel;
        int reportChannel;
        int expected;
    };
    const Case cases[] = {
        {"4001", 4, 10001}, {"2003", 2, 10003}, {"4001", 1, 0}, {"4004", 4, 0}, {"4000", 4, 0}, {"4", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel);
        SliderRig rig(QStringLiteral("t;t;400;up;sample_volume;%1;0;0;horizontal;;;reset;")
                          .arg(QLatin1String(c.channel)),
                      QSize(100, 20));
        rig.report(dj::AUDIO_DECK_SAMPLERS, c.reportChannel, samplers);
        EXPECT_EQ(rig.slider.displayed_value(), c.expected);
    }
}

TEST(SliderProperties, ZoomBankWetnessAndMacroAmountShowTheirScaleValue)
{
    {
        SliderRig rig(knob(dj::UI_ZOOM, QStringLiteral("1")));
        dj::AUDIOWaveformZoomLevel zoom;
        // The position is already on the slider's scale; only its fraction is dropped.
        zoom.controllerPosition = 14893.6;
        rig.report(dj::AUDIO_WAVEFORM_ZOOM, 1, zoom);
        EXPECT_EQ(rig.slider.displayed_value(), 14893);
    }
    // For wetness the record's channel is the bank number, counted from 1, while the array counts
    // from 0. The fraction is scaled to 32766 and cut: 0.25 gives 8191.5, shown as 8191, and 0.75
    // gives 24574. The third bank shows 0.
    for (int bank = 1; bank <= 3; ++bank) {
        SCOPED_TRACE(bank);
        SliderRig rig(knob(dj::UI_BANK_WETNESS, QString::number(bank)));
        dj::AUDIOEffectBankActivationStatus status;
        status.wetness[0] = 0.25f;
        status.wetness[1] = 0.75f;
        rig.report(dj::AUDIO_EFFECT_BANK_WETNESS, bank, status);
        EXPECT_EQ(rig.slider.displayed_value(), bank == 1 ? 8191 : bank == 2 ? 24574 : 0);
    }
    {
        SliderRig rig(knob(dj::UI_SET_MACRO_FX_AMOUNT, QStringLiteral("2")));
        rig.report(dj::AUDIO_MACRO_AMOUNT, 2, 12000);
        EXPECT_EQ(rig.slider.displayed_value(), 12000);
    }
}

TEST(SliderProperties, DisabledControlsShowButNeverSend)
{
    struct Case
    {
        dj::UIActionEnum action;
        dj::AUDIOEnum enabled;
        dj::AUDIOEnum value;
    };
    const Case cases[] = {
        {dj::UI_SET_MACRO_FX_AMOUNT, dj::AUDIO_MACRO_PANEL, dj::AUDIO_MACRO_AMOUNT},
        {dj::UI_MASTER_VOLUME, dj::AUDIO_SOFT_MASTER_VOLUME, dj::AUDIO_MASTER_VOLUME},
        {dj::UI_HEADPHONE_VOLUME, dj::AUDIO_SOFT_HEADPHONE_VOLUME, dj::AUDIO_HEADPHONE_VOLUME},
        {dj::UI_HEADPHONE_MIX, dj::AUDIO_SOFT_HEADPHONE_MIX, dj::AUDIO_HEADPHONE_MIX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(dj::common::uiActionKeyword(c.action).toStdString());
        SliderRig rig(knob(c.action, QStringLiteral("1")));
        rig.report(c.enabled, 1, false);
        // The macro amount is reported as a plain integer, the other values as an audio property,
        // so the two can't share one call.
        if (c.value == dj::AUDIO_MACRO_AMOUNT)
            rig.report(c.value, 1, 5000);
        else
            rig.report(c.value, 1, audioProp(5000));
        EXPECT_EQ(rig.slider.displayed_value(), 5000);
        rig.wheel(120);
        rig.dragBy(QPoint(50, 50), QPoint(0, -30));
        rig.release(QPoint(50, 50));
        EXPECT_TRUE(rig.sent.isEmpty());

        rig.report(c.enabled, 1, true);
        rig.wheel(120);
        // The size must be asserted, not just expected, because the next line reads the first
        // entry. The wheel adds 120 to the current value, which stayed at 0 while the slider was
        // disabled. Had it followed the displayed 5000, 5120 would have been sent.
        ASSERT_EQ(rig.sent.size(), 1);
        EXPECT_EQ(rig.sent[0].value.value, 120); // the disabled slider kept its current value
    }
}

// A limit report moves the low handle when lower is 1 and the high handle when it is 0, and the
// displayed value is that of the handle moved last. Bank, parameter slot and channel must all
// match, or the report is ignored.
TEST(SliderProperties, RangeLimitsMoveTheHandleTheyName)
{
    struct Report
    {
        int bank;
        int lower;
        int limit;
        int slot;
    };
    const auto info = [](const Report &r) {
        dj::AUDIOEffectLimitInfo limit;
        limit.bank = r.bank;
        limit.lower = r.lower;
        limit.limit = r.limit;
        limit.slot = r.slot;
        return limit;
    };
    SliderRig rig(rangeSlider(dj::UI_SET_LIMITS_PARAM1), QSize(120, 20));
    rig.report(dj::AUDIO_EFFECT_LIMIT, 1, info({0, 1, 5000, 1}));
    EXPECT_EQ(rig.slider.displayed_value(), 5000);
    rig.report(dj::AUDIO_EFFECT_LIMIT, 1, info({0, 0, 20000, 1}));
    EXPECT_EQ(rig.slider.displayed_value(), 20000);
    rig.report(dj::AUDIO_EFFECT_LIMIT, 1, info({0, 1, 7000, 2})); // another parameter
    rig.report(dj::AUDIO_EFFECT_LIMIT, 1, info({1, 1, 7000, 1})); // another unit
    rig.report(dj::AUDIO_EFFECT_LIMIT, 2, info({0, 1, 7000, 1})); // another channel
    EXPECT_EQ(rig.slider.displayed_value(), 20000);

    // The low handle (at 5000: 15 pixels in) is grabbed; the high handle's reports wait.
    rig.press(QPoint(18, 10));
    // The press itself sends a value, and last() needs an entry to read, hence the assertion. A
    // negative extra marks the low handle as the one being dragged.
    ASSERT_FALSE(rig.sent.isEmpty());
    EXPECT_LT(rig.sent.last().value.extra.toDouble(), 0);
    rig.report(dj::AUDIO_EFFECT_LIMIT, 1, info({0, 0, 30000, 1}));
    EXPECT_EQ(rig.slider.displayed_value(), 20000);
    // Only the handle that isn't held is blocked during the drag. A report for the held low handle
    // still changes the displayed value, here to 6000.
    rig.report(dj::AUDIO_EFFECT_LIMIT, 1, info({0, 1, 6000, 1}));
    EXPECT_EQ(rig.slider.displayed_value(), 6000);
    rig.release(QPoint(18, 10));
    rig.report(dj::AUDIO_EFFECT_LIMIT, 1, info({0, 0, 30000, 1}));
    EXPECT_EQ(rig.slider.displayed_value(), 30000);

    // For the wetness limits the slot in the report doesn't count: 9 is accepted. The bank still
    // does, so the report for bank 1 is ignored.
    SliderRig wetness(rangeSlider(dj::UI_SET_WETNESS_LMITS), QSize(120, 20));
    wetness.report(dj::AUDIO_WETNESS_LIMIT, 1, info({0, 1, 4000, 9}));
    EXPECT_EQ(wetness.slider.displayed_value(), 4000);
    wetness.report(dj::AUDIO_WETNESS_LIMIT, 1, info({1, 0, 9000, 9}));
    EXPECT_EQ(wetness.slider.displayed_value(), 4000);
}

TEST(SliderProperties, TheRangeSliderIsShownOnlyWithTheEffectRangePanel)
{
    // Declared before the rigs so that it is destroyed after the sliders that use it. isHidden()
    // reads the slider's own flag, whereas isVisible() would also be false whenever the panel
    // itself isn't on screen.
    QWidget panel;
    SliderRig rig(rangeSlider(dj::UI_SET_LIMITS_PARAM1), QSize(120, 20), &panel);
    EXPECT_TRUE(rig.slider.isHidden()) << "shown before the engine turned the range panel on";
    rig.report(dj::AUDIO_MACRO_RANGE, 1, false);
    EXPECT_TRUE(rig.slider.isHidden());
    rig.report(dj::AUDIO_MACRO_RANGE, 1, true);
    EXPECT_FALSE(rig.slider.isHidden());

    // The slider for the second parameter isn't tied to the range switch: the same report that
    // hides the first one leaves it shown.
    SliderRig other(rangeSlider(dj::UI_SET_LIMITS_PARAM2), QSize(120, 20), &panel);
    other.report(dj::AUDIO_MACRO_RANGE, 1, false);
    EXPECT_FALSE(other.slider.isHidden());
}

// With channel "default" the crossfader value is heard on channel 0 only, while its enabled flag
// is heard on channel 3 too. Codes the slider has no use for must have no listener at all, so
// their reports never reach it.
TEST(SliderProperties, OnlyTheCodesASliderUsesAreRoutedToIt)
{
    SliderRig rig(QStringLiteral("t;t;10;up;crossfader;default;0;0;horizontal;;;reset;"), QSize(100, 20));
    const dj::view::PropertyRouter *router = rig.harness.hub.propertyRouter();
    EXPECT_EQ(router->listenerCount(dj::AUDIO_CROSSFADER, 0), 1);
    EXPECT_EQ(router->listenerCount(dj::AUDIO_CROSSFADER, 1), 0);
    EXPECT_EQ(router->listenerCount(dj::AUDIO_XFADER_ENABLED, 3), 1);
    EXPECT_EQ(router->listenerCount(dj::AUDIO_DECK_VOLUME, 0), 0);
    EXPECT_EQ(router->listenerCount(dj::AUDIO_PITCH, 0), 0);
}
