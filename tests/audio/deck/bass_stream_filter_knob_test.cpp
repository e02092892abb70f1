// The deck's filter knob and magic fader on the no-sound device: the knob's
// dead zone, its sweep heard on the master, the choice of the knob's effect
// among the mixer settings' slots, the bindings the engine is told to undo,
// and the magic fader's curve, sound and broken files.

#include "audio/deck/bass_stream.h"

#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "audio/zpeffects/effect_config.h"
#include "common/app_settings.h"
#include "common/ui_actions.h"
#include "tests/audio/deck/deck_master_support.h"
#include "tests/audio/zpeffects/effect_files_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/nested_xml.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace dj::audio {
namespace {

using test::rmsDb;

// Filter-effect list indexes of the built-in configuration: 0 is the plain filter.
constexpr std::array<qint32, 4> kSlots = {1, 2, 3, 4};

control_value setTo(double value, bool temporary = false)
{
    control_value cv;
    cv.kind = CV_SET;
    cv.value = value;
    cv.hasValue = true;
    cv.temporary = temporary;
    cv.pressed = true;
    return cv;
}

// The control position (0..32766) of a knob value -1..1.
control_value knobAt(double knob, bool temporary = false)
{
    return setTo((knob + 1.0) / 2.0 * 32766.0 + 0.5, temporary);
}

// A browse (extra 0) or toggle (extra 1) of the knob's slot.
control_value choose(ControlValueKind kind, double value, int extra)
{
    control_value cv = setTo(value);
    cv.kind = kind;
    cv.extra = extra;
    return cv;
}

DeckEffectConfigList someBindings()
{
    DeckEffectConfig binding;
    binding.action = UI_GAIN;
    binding.option = 0;
    binding.curve = {QPointF(0.0, 0.5), QPointF(1.0, 1.0)};
    return {binding};
}

bool areSomeBindings(const DeckEffectConfigList &bindings)
{
    const DeckEffectConfig expected = someBindings().front();
    return bindings.size() == 1 && bindings[0].action == expected.action && bindings[0].option == expected.option
           && bindings[0].curve == expected.curve;
}

class DeckFilterKnob : public test::DeckOnMaster
{
protected:
    void makeDeck(std::array<qint32, 4> slotSettings = kSlots, bool pitchReset = false)
    {
        m_config = std::make_unique<EffectConfig>();
        cfg_mixer mixer;
        mixer.filter_fx_slots = slotSettings;
        mixer.magic_fade_pitch_reset = pitchReset;
        openDeck(mixer, m_config.get());
        ASSERT_GE(m_deck->filterEffectCount(), 5) << "the built-in double effects";
        QObject::connect(m_deck.get(), &BassStream::deckConfigEnded, &m_owner,
                         [this](int deck, DeckEffectConfigList bindings) { m_ended.push_back({deck, bindings}); });
    }

    void TearDown() override
    {
        DeckOnMaster::TearDown();
        m_config.reset();
        m_ended.clear();
    }

    bool entryOn(int index) const { return m_deck->filterEffect(index)->isEnabled(); }
    double knob() const { return m_deck->parameter(DeckParameter::FilterAmount).current; }

    // The knob at `value` with the plain filter on, as a held knob leaves it.
    void turnPlainFilter(double value)
    {
        m_deck->enableFilterEffect(1);
        m_deck->setFilterAmount(knobAt(value));
    }

    struct Ended
    {
        int deck;
        DeckEffectConfigList bindings;
    };
    std::unique_ptr<EffectConfig> m_config;
    std::vector<Ended> m_ended;
};

// Within ±0.04 of the centre the knob snaps to 0 and says so in property 99;
// beyond it the knob keeps its value, and every entry of the list gets it.
TEST_F(DeckFilterKnob, DeadZoneSnapsToTheCentre)
{
    makeDeck();
    const struct
    {
        double turned;
        double expected;
    } cases[] = {
        {0.03, 0.0}, {-0.03, 0.0}, {0.039, 0.0}, {0.05, 0.05}, {-0.5, -0.5}, {1.0, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.turned);
        m_reports.clear();
        float position = -1.0f;
        m_deck->setFilterAmount(knobAt(c.turned), &position);
        EXPECT_NEAR(knob(), c.expected, 1e-4);
        EXPECT_NEAR(position, (c.turned + 1.0) / 2.0, 1e-4) << "the share of the range before the snap";
        const auto reports = reportsOf(AUDIO_FILTER);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].channel, m_deck->deckNumber());
        const AudioProp prop = reports[0].value.value<AudioProp>();
        EXPECT_NEAR(prop.value, c.expected, 1e-4);
        EXPECT_TRUE(prop.flag);
        for (int index = 0; index < m_deck->filterEffectCount(); ++index)
            EXPECT_NEAR(m_deck->filterEffect(index)->getParamValue(0), c.expected, 1e-4) << "entry " << index;
    }
}

// A held knob switches the plain filter on off centre and off again in the
// dead zone, telling the engine to undo the filter's bindings.
TEST_F(DeckFilterKnob, AHeldKnobSwitchesThePlainFilter)
{
    makeDeck();
    m_deck->filterEffect(0)->setDeckEffectConfigs(someBindings());
    m_deck->setFilterAmount(knobAt(-0.6, true));
    EXPECT_TRUE(entryOn(0));
    EXPECT_TRUE(m_deck->isFilterEffectOn());
    const DeckEffectConfigList bindings = m_deck->setFilterAmount(knobAt(0.02, true));
    EXPECT_FALSE(entryOn(0));
    ASSERT_EQ(m_ended.size(), 1u);
    EXPECT_TRUE(areSomeBindings(m_ended[0].bindings));
    EXPECT_TRUE(areSomeBindings(bindings)) << "the knob's effect's bindings come back";
}

// Left of centre the plain filter is a low-pass: a high tone drops, a low one
// stays; right of centre a high-pass does the opposite; at the centre both
// pass as they are.
TEST_F(DeckFilterKnob, TheSweepIsHeardOnTheMaster)
{
    constexpr double kLow = 100.0;
    constexpr double kHigh = 12000.0;
    const struct
    {
        const char *name;
        double knob;
        double lowChange; // dB against the unfiltered tone: an upper bound when negative
        double highChange;
    } cases[] = {
        {"left: low-pass", -0.9, 0.0, -30.0},
        {"centre: flat", 0.0, 0.0, 0.0},
        {"right: high-pass", 0.9, -30.0, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (double frequency : {kLow, kHigh}) {
            SCOPED_TRACE(frequency);
            makeDeck();
            addTone(frequency);
            const double open = settledDb();
            turnPlainFilter(c.knob);
            EXPECT_TRUE(entryOn(0));
            const double heard = settledDb();
            const double expected = frequency == kLow ? c.lowChange : c.highChange;
            if (expected < 0.0)
                EXPECT_LT(heard - open, expected);
            else
                EXPECT_NEAR(heard, open, 1.5);
            TearDown();
            SetUp();
        }
    }
}

// Browsing wraps from slot 4 to slot 1; a value of 0 leaves the slot as
// set; a toggle clamps to 4 and below 1 hands the knob to the
// plain filter. Property 40 names the four slots' effects.
TEST_F(DeckFilterKnob, BrowsingAndTogglingMoveTheKnobSlot)
{
    const struct
    {
        const char *name;
        int from;
        control_value value;
        int expected;
    } cases[] = {
        {"browse + from 4 wraps", 4, choose(CV_INCREMENT, 1, 0), 1},
        {"browse + from 2", 2, choose(CV_INCREMENT, 1, 0), 3},
        {"browse + from 3", 3, choose(CV_INCREMENT, 1, 0), 4},
        {"browse set 7 wraps", 0, choose(CV_SET, 7, 0), 3},
        {"browse to 0 with value 0 does not wrap", 0, choose(CV_SET, 0, 0), 0},
        {"toggle set 9 clamps", 0, choose(CV_SET, 9, 1), 4},
        {"toggle - from 1 to the plain filter", 1, choose(CV_DECREMENT, 1, 1), 0},
        {"reset", 3, choose(CV_RESET, 0, 0), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeDeck();
        m_deck->setFilterAmount(knobAt(0.5));
        if (c.from > 0)
            m_deck->selectFilterEffect(choose(CV_SET, c.from, 0), true);
        ASSERT_EQ(m_deck->getCurrentFilterFXID(), c.from);
        m_reports.clear();
        m_deck->selectFilterEffect(c.value, false);
        EXPECT_EQ(m_deck->getCurrentFilterFXID(), c.expected);
        for (int index = 0; index < m_deck->filterEffectCount(); ++index)
            EXPECT_EQ(entryOn(index), index == c.expected) << "entry " << index << " (the knob is off centre)";
        const auto listed = reportsOf(AUDIO_FILTER_EFFECTS);
        ASSERT_FALSE(listed.empty());
        const AUDIODoubleEffects effects = listed.back().value.value<AUDIODoubleEffects>();
        EXPECT_EQ(effects.names, m_config->getDoubleEffectNames().mid(0, 4));
        EXPECT_EQ(effects.current, c.expected);
        const auto on = reportsOf(AUDIO_FILTER_ON);
        ASSERT_FALSE(on.empty());
        EXPECT_TRUE(on.back().value.toBool());
        TearDown();
        SetUp();
    }
}

// An unpressed value changes nothing.
TEST_F(DeckFilterKnob, OnlyAPressedValueSelects)
{
    makeDeck();
    control_value released = choose(CV_SET, 2, 0);
    released.pressed = false;
    m_deck->selectFilterEffect(released, false);
    EXPECT_EQ(m_deck->getCurrentFilterFXID(), 0);
    EXPECT_TRUE(reportsOf(AUDIO_FILTER_EFFECTS).empty());
}

// Choosing the slot whose effect is on already hands the knob back to the
// plain filter and ends the effect's bindings; with force the slot stays.
TEST_F(DeckFilterKnob, SelectingTheEffectThatIsOnReturnsToThePlainFilter)
{
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "not forced");
        makeDeck();
        m_deck->setFilterAmount(knobAt(-0.5));
        m_deck->filterEffect(2)->setDeckEffectConfigs(someBindings());
        m_deck->selectFilterEffect(choose(CV_SET, 2, 0), false);
        ASSERT_EQ(m_deck->getCurrentFilterFXID(), 2);
        ASSERT_TRUE(entryOn(2));
        m_deck->selectFilterEffect(choose(CV_SET, 2, 0), force);
        EXPECT_EQ(m_deck->getCurrentFilterFXID(), force ? 2 : 0);
        EXPECT_EQ(entryOn(2), force);
        EXPECT_EQ(entryOn(0), !force) << "the plain filter takes the off-centre knob";
        ASSERT_EQ(m_ended.size(), force ? 0u : 1u);
        if (!force) {
            EXPECT_EQ(m_ended[0].deck, m_deck->deckNumber());
            EXPECT_TRUE(areSomeBindings(m_ended[0].bindings));
        }
        TearDown();
        SetUp();
    }
}

// A toggle with slot 0 and the plain filter on switches it off and tells the
// engine to undo its bindings; the next toggle switches it on without a word.
TEST_F(DeckFilterKnob, TogglingThePlainFilterOffEndsItsBindings)
{
    makeDeck();
    m_deck->filterEffect(0)->setDeckEffectConfigs(someBindings());
    m_deck->enableFilterEffect(1);
    ASSERT_TRUE(entryOn(0));
    m_deck->enableFilterEffect(-1);
    EXPECT_FALSE(entryOn(0));
    ASSERT_EQ(m_ended.size(), 1u);
    EXPECT_EQ(m_ended[0].deck, m_deck->deckNumber());
    EXPECT_TRUE(areSomeBindings(m_ended[0].bindings));
    m_deck->enableFilterEffect(-1);
    EXPECT_TRUE(entryOn(0));
    EXPECT_EQ(m_ended.size(), 1u);
    EXPECT_TRUE(reportsOf(AUDIO_FILTER_ON).back().value.toBool());
}

// A slot whose setting is 0 (none) or beyond the list holds no effect: the
// slot is stored, the knob changes nothing and returns no bindings.
TEST_F(DeckFilterKnob, ASlotWithoutAnEffectChangesNothing)
{
    for (qint32 setting : {0, -1, 99}) {
        SCOPED_TRACE(setting);
        makeDeck({setting, 2, 3, 4});
        turnPlainFilter(0.5);
        m_deck->selectFilterEffect(choose(CV_SET, 1, 0), false);
        EXPECT_EQ(m_deck->getCurrentFilterFXID(), 1);
        EXPECT_TRUE(entryOn(0)) << "the plain filter as it was";
        m_reports.clear();
        EXPECT_TRUE(m_deck->setFilterAmount(knobAt(-0.5)).isEmpty());
        EXPECT_NEAR(knob(), 0.5, 1e-4);
        EXPECT_TRUE(reportsOf(AUDIO_FILTER).empty());
        EXPECT_FALSE(m_deck->isFilterEffectOn());
        TearDown();
        SetUp();
    }
}

// A mixer-settings change gives the knob's slot its new effect at once and
// ends the one it replaced.
TEST_F(DeckFilterKnob, ASettingsChangeMovesTheSlotsEffect)
{
    makeDeck();
    m_deck->setFilterAmount(knobAt(0.5));
    m_deck->filterEffect(2)->setDeckEffectConfigs(someBindings());
    m_deck->selectFilterEffect(choose(CV_SET, 2, 0), false);
    ASSERT_TRUE(entryOn(2));
    cfg_mixer mixer = *app_settings::instance().current_cfg_mixer.get();
    mixer.filter_fx_slots[1] = 3;
    app_settings::instance().current_cfg_mixer.set(mixer);
    m_deck->receiveSettingsChanged(SETTINGS_MIXER);
    EXPECT_TRUE(entryOn(3));
    EXPECT_FALSE(entryOn(2));
    EXPECT_EQ(m_ended.size(), 1u);
    EXPECT_TRUE(reportsOf(AUDIO_FILTER_ON).back().value.toBool());
}

// Values no knob can have are clamped with a log line.
TEST_F(DeckFilterKnob, OutOfRangeKnobValuesAreClamped)
{
    makeDeck();
    const struct
    {
        double position;
        double expected;
    } cases[] = {{99999.0, 1.0}, {-99999.0, -1.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        dj::test::LogCapture log;
        m_deck->setFilterAmount(setTo(c.position));
        EXPECT_DOUBLE_EQ(knob(), c.expected);
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("filter knob value out of range:")).size(), 1);
    }
    m_deck->selectFilterEffect(choose(CV_SET, std::numeric_limits<double>::quiet_NaN(), 0), false);
    m_deck->selectFilterEffect(choose(CV_INCREMENT, 1e300, 1), false);
    EXPECT_EQ(m_deck->getCurrentFilterFXID(), 4);
}

// The magic fader at the worked points: switched on at full fade its first
// knob is 1000, half a fade gives 500, and a deck faded out (below 0.001)
// switches it off; switching the magic fade off switches it off too.
TEST_F(DeckFilterKnob, TheMagicFaderFollowsTheFade)
{
    makeDeck();
    CAudioEffectZPEffect *fader = m_deck->magicFader();
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->parent(), m_deck.get());
    EXPECT_FALSE(fader->isEnabled());
    m_deck->setCrossfaderFade(0.5f);
    EXPECT_FALSE(fader->isEnabled()) << "the switch is off";

    m_deck->toggleMagicFade();
    EXPECT_TRUE(m_deck->isMagicFadeOn());
    EXPECT_TRUE(fader->isEnabled());
    EXPECT_FLOAT_EQ(fader->getParamValue(0), 500.0f);
    const struct
    {
        float fade;
        bool on;
        float param;
    } points[] = {{1.0f, true, 1000.0f}, {0.5f, true, 500.0f}, {0.0005f, false, 500.0f}, {0.25f, true, 250.0f}};
    for (const auto &p : points) {
        SCOPED_TRACE(p.fade);
        m_deck->setCrossfaderFade(p.fade);
        EXPECT_EQ(fader->isEnabled(), p.on);
        EXPECT_FLOAT_EQ(fader->getParamValue(0), p.param);
    }
    m_deck->toggleMagicFade();
    EXPECT_FALSE(fader->isEnabled());
    const auto reports = reportsOf(AUDIO_MAGIC_FADE);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].value.toBool());
    EXPECT_FALSE(reports[1].value.toBool());
}

// With the pitch-reset setting, a deck faded out under the magic fade starts
// its pitch reset.
TEST_F(DeckFilterKnob, FadingOutUnderTheMagicFadeResetsThePitch)
{
    for (bool setting : {false, true}) {
        SCOPED_TRACE(setting);
        makeDeck(kSlots, setting);
        m_deck->toggleMagicFade();
        m_deck->setCrossfaderFade(0.0f);
        EXPECT_EQ(reportsOf(AUDIO_PITCH_RESET_STARTED).size(), setting ? 1u : 0u);
        TearDown();
        SetUp();
    }
}

// What the magic fader does to the sound: fully faded in it cuts a low tone
// with its high-pass, half faded in less, and switched off the tone is whole.
TEST_F(DeckFilterKnob, TheMagicFaderIsHeard)
{
    makeDeck();
    addTone(60.0);
    // Past the fader's one-second on and off transitions.
    const auto heard = [this] {
        master(kDeckRate * 3 / 2);
        return rmsDb(master(8192));
    };
    const double open = heard();
    m_deck->toggleMagicFade();
    const double full = heard();
    m_deck->setCrossfaderFade(0.3f);
    const double partly = heard();
    m_deck->setCrossfaderFade(0.0f);
    const double off = heard();
    EXPECT_LT(full - open, -10.0);
    EXPECT_LT(partly - open, -1.0);
    EXPECT_GT(partly, full + 3.0);
    EXPECT_NEAR(off, open, 0.1);
}

// A magicFader.xml of the data folder that does not parse, or that holds no
// MagicFader, leaves the deck without one; the switch is still kept and
// reported, and the crossfader only stored.
TEST_F(DeckFilterKnob, ABrokenMagicFaderFileLeavesNoMagicFader)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *logged;
    } cases[] = {
        {"does not parse", "<effects><effect name=\"MagicFader\">", "could not load the magic fader xml"},
        {"no MagicFader", "<effects><effect name=\"Other\"/></effects>", "the magic fader xml holds no MagicFader"},
        {"nested 100,000 levels deep", dj::test::nestedXml("effects", 100000), "could not load the magic fader xml"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dj::test::EffectFiles::setModes(true, true);
        dj::test::EffectFiles::writeUserFile(m_home, QStringLiteral("magicFader.xml"), c.bytes);
        dj::test::LogCapture log;
        makeDeck();
        EXPECT_EQ(log.linesStartingWith(QString::fromLatin1(c.logged)).size(), 1);
        EXPECT_EQ(m_deck->magicFader(), nullptr);
        m_deck->toggleMagicFade();
        m_deck->setCrossfaderFade(0.5f);
        EXPECT_FLOAT_EQ(m_deck->crossfaderFade(), 0.5f);
        const auto reports = reportsOf(AUDIO_MAGIC_FADE);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports[0].value.toBool());
        TearDown();
        SetUp();
    }
}

// A fade outside 0..1 is clamped with a log line.
TEST_F(DeckFilterKnob, AFadeOutOfRangeIsClamped)
{
    makeDeck();
    const struct
    {
        float fade;
        float expected;
    } cases[] = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fade);
        dj::test::LogCapture log;
        m_deck->setCrossfaderFade(c.fade);
        EXPECT_FLOAT_EQ(m_deck->crossfaderFade(), c.expected);
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("crossfader fade out of range:")).size(), 1);
    }
}

} // namespace
} // namespace dj::audio
