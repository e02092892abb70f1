// The deck's effect units on the no-sound device: the wet/dry frame (dry
// exactly at wetness 0, the processed signal only at 1), the bank switches,
// effect numbers through the order list, custom effects cloned, removed and
// renamed by id, limits, the macro snapshot and refused input.

#include "audio/deck/bass_stream.h"

#include "audio/zpeffects/caudio_double_effect.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"
#include "tests/audio/deck/deck_master_support.h"
#include "tests/audio/zpeffects/effect_files_support.h"
#include "tests/support/log_capture.h"

#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace dj::audio {
namespace {

constexpr float kAmplitude = 0.5f; // the tone's
constexpr double kToneHz = 2000.0;

// Five chain effects and one double effect. "LowPass" at knob 0 = 1000 cuts
// everything above 20 Hz; the others process nothing.
const QByteArray kEffectsXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<effects>
  <effect name="LowPass" priority="0" always="0" hidden="0" on-transition-time="1" off-transition-time="1" effect-param-text1="0;0">
    <filter name="ParamEQ" enabled="1" eq-type="1" noise-addition="0">
      <paramFC value="20000" min="20000" max="20" mappings="1"/>
      <paramQ value="0.7" min="0.7" max="3"/>
    </filter>
  </effect>
  <effect name="One" priority="0" always="0" hidden="0" on-transition-time="2" off-transition-time="2"/>
  <effect name="Two" priority="1" always="0" hidden="0" on-transition-time="2" off-transition-time="2"/>
  <effect name="Three" priority="0" always="0" hidden="0" on-transition-time="2" off-transition-time="2"/>
  <effect name="Four" priority="1" always="0" hidden="0" on-transition-time="2" off-transition-time="2"/>
  <double-effect name="FILTER">
    <effect name="Left Filter" priority="0" always="0" hidden="0" on-transition-time="20" off-transition-time="20"/>
    <effect name="Right Filter" priority="0" always="0" hidden="0" on-transition-time="20" off-transition-time="20"/>
  </double-effect>
</effects>
)";
constexpr int kChainEffects = 5;
constexpr int kLowPass = 0;

using test::rmsDb;

class DeckEffects : public test::DeckOnMaster
{
protected:
    void SetUp() override
    {
        DeckOnMaster::SetUp();
        dj::test::EffectFiles::writeUserFile(m_home, QStringLiteral("fx.xml"), kEffectsXml);
        loadConfig();
        ASSERT_EQ(m_config->count(), kChainEffects + 1);
    }

    void TearDown() override
    {
        m_deck.reset();
        m_config.reset();
        DeckOnMaster::TearDown();
    }

    void loadConfig()
    {
        m_config.reset();
        dj::test::EffectFiles::setModes(true, true);
        m_config = std::make_unique<EffectConfig>();
        dj::test::EffectFiles::setModes(false, false); // no write-back at the end
    }

    // As the engine sets a deck up: effects cloned, both units fully wet,
    // identity order lists; with its mixer on the master playing a tone.
    void makeDeck(int deckNumber = 1, bool withMixer = true)
    {
        if (withMixer) {
            ASSERT_EQ(deckNumber, 1);
            openDeck(cfg_mixer(), m_config.get());
            addTone(kToneHz);
        } else {
            m_deck = std::make_unique<BassStream>(deckNumber, nullptr, nullptr, nullptr, &m_owner);
            QObject::connect(m_deck.get(), &BassStream::stream_property_changed, &m_owner,
                             [this](AUDIOEnum property, int channel, QVariant value) {
                                 m_reports.push_back({property, channel, value});
                             });
            m_deck->connectEffectConfig(m_config.get());
        }
        for (int unit = 0; unit < 2; ++unit) {
            m_deck->setEffectBankWetness(unit, 1.0f);
            m_deck->setEffectOrder(unit, {0, 1, 2, 3, 4});
        }
        m_reports.clear();
    }

    // The low-pass of unit 0 switched on at its lowest cut-off.
    void switchLowPassOn()
    {
        m_deck->setEffectBankActive(0, true, false);
        ASSERT_TRUE(m_deck->setEffectEnabled(kLowPass + 1, true, 0));
        ASSERT_TRUE(m_deck->setEffectParameter(kLowPass, 0, 1000.0f, 0));
    }

    // Half a second to settle ramps and filters, then what follows.
    std::vector<float> settled()
    {
        master(kDeckRate / 2);
        return master(8192);
    }

    IAudioEffect *unitEffect(int unit, int index) const { return m_deck->effectSlot(unit, index)->effect; }
    std::vector<bool> effectsRunning(int unit) const
    {
        std::vector<bool> running;
        for (int i = 0; i < m_deck->effectCount(unit); ++i)
            running.push_back(unitEffect(unit, i)->isEnabled());
        return running;
    }
    std::vector<QString> names(int unit) const
    {
        std::vector<QString> found;
        for (int i = 0; i < m_deck->effectCount(unit); ++i)
            found.push_back(m_deck->effectSlot(unit, i)->info.name);
        return found;
    }

    std::unique_ptr<EffectConfig> m_config;
};

// Wetness 0 hears the dry tone sample for sample as a deck without effects
// plays it; wetness 1 only the low-passed signal, 0.5 half of the dry tone.
TEST_F(DeckEffects, WetnessZeroIsTheDrySignalExactlyAndOneTheProcessedOnly)
{
    makeDeck();
    const std::vector<float> reference = settled();
    const double open = rmsDb(reference);
    ASSERT_NEAR(open, 20.0 * std::log10(kAmplitude / std::sqrt(2.0)), 0.5);
    TearDown();
    SetUp();

    const struct
    {
        float wetness;
        double belowOpenDb; // NAN: the reference exactly
    } cases[] = {{0.0f, NAN}, {1.0f, 40.0}, {0.5f, 6.02}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wetness);
        makeDeck();
        switchLowPassOn();
        m_deck->setEffectBankWetness(0, c.wetness);
        const std::vector<float> heard = settled();
        ASSERT_EQ(heard.size(), reference.size());
        if (std::isnan(c.belowOpenDb)) {
            for (size_t i = 0; i < heard.size(); ++i)
                ASSERT_EQ(heard[i], reference[i]) << "sample " << i;
        } else if (c.wetness == 1.0f) {
            EXPECT_LT(rmsDb(heard) - open, -c.belowOpenDb);
        } else {
            EXPECT_NEAR(rmsDb(heard) - open, -c.belowOpenDb, 0.2);
        }
        TearDown();
        SetUp();
    }
}

// The dry buffer holds 0.2 s of stereo at the output rate (at least at
// 44100 Hz); a deck mixer opened at a higher rate than the settings' grows it.
TEST_F(DeckEffects, TheDryBufferHoldsAFifthOfASecondAtTheOutputRate)
{
    const int configured = app_settings::instance().outputSampleRate.load();
    const struct
    {
        int rate;
        int capacity;
    } cases[] = {{22050, 17640}, {44100, 17640}, {48000, 19200}, {96000, 38400}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        app_settings::instance().outputSampleRate.store(c.rate);
        makeDeck(1, false);
        for (int unit : {0, 1})
            EXPECT_EQ(m_deck->effectUnitMix(unit).capacity, c.capacity);
        m_deck.reset();
    }
    app_settings::instance().outputSampleRate.store(44100);
    makeDeck(1, false);
    EXPECT_TRUE(openMixer(test::outputElement(ElementMaster, m_device, 0, true, MonoLeft)));
    for (const auto &output : m_mixers)
        m_outputs.push_back(output.get());
    m_deck->setOutputMixers(&m_outputs);
    m_deck->openDeckMixer(96000);
    EXPECT_EQ(m_deck->effectUnitMix(0).capacity, 38400);
    EXPECT_EQ(m_deck->effectUnitMix(1).capacity, 38400);
    app_settings::instance().outputSampleRate.store(configured);
}

// The stages on their own: the copy keeps the block, the mix blends it back
// by the wetness; a block longer than the buffer is copied and mixed only up
// to the capacity, its rest stays as the effects left it.
TEST(EffectUnitStages, CopyAndMixBlendByTheWetnessWithinTheCapacity)
{
    const struct
    {
        float wetness;
        int blockFloats;
    } cases[] = {{0.0f, 8}, {1.0f, 8}, {0.0f, 12}, {1.0f, 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.wetness << " " << c.blockFloats);
        BassStream::EffectUnitMix mix;
        mix.capacity = 8;
        mix.dry = std::make_unique<float[]>(8);
        mix.wetness.store(c.wetness);
        std::vector<float> block(size_t(c.blockFloats));
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = 0.1f * float(i + 1);
        const std::vector<float> dry = block;
        BassStream::captureDryDSP(1, 2, block.data(), DWORD(block.size() * sizeof(float)), &mix);
        for (float &v : block)
            v = -v; // what the unit's effects made of it
        const std::vector<float> wet = block;
        BassStream::wetDryMixDSP(3, 2, block.data(), DWORD(block.size() * sizeof(float)), &mix);
        for (size_t i = 0; i < block.size(); ++i) {
            const float expected = i < 8 && c.wetness == 0.0f ? dry[i] : wet[i];
            EXPECT_EQ(block[i], expected) << i;
        }
    }
}

// With both bank switches off only the flags change; a switch on runs exactly
// the flagged entries, the other switch keeps them running, both off stop them.
// Only the deck's own switch reports property 90.
TEST_F(DeckEffects, BankSwitchesRunExactlyTheFlaggedEntries)
{
    makeDeck();
    EXPECT_TRUE(m_deck->setEffectEnabled(2, true, 0));
    EXPECT_TRUE(m_deck->setEffectEnabled(4, true, 0));
    EXPECT_TRUE(m_deck->effectSlot(0, 1)->info.enabled);
    EXPECT_EQ(effectsRunning(0), std::vector<bool>(5, false)) << "no effect touched while both are off";

    const std::vector<bool> flagged = {false, true, false, true, false};
    m_deck->setEffectBankActive(0, true, false);
    EXPECT_EQ(effectsRunning(0), flagged);
    EXPECT_EQ(effectsRunning(1), std::vector<bool>(5, false)) << "the other unit";
    ASSERT_EQ(reportsOf(AUDIO_EFFECT_BANK_ASSIGN).size(), 1u);
    EXPECT_TRUE(reportsOf(AUDIO_EFFECT_BANK_ASSIGN)[0].value.value<AUDIOEffectBankActivationStatus>().deckBank[0]);

    m_deck->setEffectBankActive(0, true, true);
    m_deck->toggleEffectBank(0, false);
    EXPECT_FALSE(m_deck->isEffectBankActive(0, false));
    EXPECT_TRUE(m_deck->isEffectBankActive(0, true));
    EXPECT_EQ(effectsRunning(0), flagged) << "the all-decks switch keeps them";
    m_deck->setEffectBankActive(0, false, true);
    EXPECT_EQ(effectsRunning(0), std::vector<bool>(5, false));
    EXPECT_EQ(reportsOf(AUDIO_EFFECT_BANK_ASSIGN).size(), 2u) << "the all-decks switch reports nothing itself";

    EXPECT_TRUE(m_deck->setEffectEnabled(2, false, 0));
    m_deck->setEffectBankActive(0, true, false);
    EXPECT_EQ(effectsRunning(0), (std::vector<bool>{false, false, false, true, false}));
}

// Effect numbers go through the order list and set the current index; 0 or a
// number beyond the unit acts on the current index. Switching an entry to the
// state it has is no change.
TEST_F(DeckEffects, EffectNumbersGoThroughTheOrderList)
{
    makeDeck(1, false);
    m_deck->setEffectOrder(0, {4, 0, 1, 2, 3});
    EXPECT_TRUE(m_deck->setEffectEnabled(1, true, 0));
    EXPECT_EQ(m_deck->currentEffectIndex(), 4);
    EXPECT_TRUE(m_deck->effectSlot(0, 4)->info.enabled);
    for (int n : {0, kChainEffects + 1, -3}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(m_deck->setEffectEnabled(n, false, 0));
        EXPECT_FALSE(m_deck->effectSlot(0, 4)->info.enabled) << "the current entry";
        EXPECT_FALSE(m_deck->setEffectEnabled(n, false, 0)) << "already off";
        EXPECT_TRUE(m_deck->setEffectEnabled(n, true, 0));
        EXPECT_EQ(m_deck->currentEffectIndex(), 4);
    }
    EXPECT_TRUE(m_deck->setEffectEnabled(3, true, 1)) << "one current index for both units";
    EXPECT_EQ(m_deck->currentEffectIndex(), 2);
    EXPECT_TRUE(m_deck->effectSlot(1, 2)->info.enabled);
}

// Units other than 0 and 1, indexes outside the unit, parameters outside
// 0..5, an order entry past the unit and NaN values: refused, nothing changed.
TEST_F(DeckEffects, OutOfRangeUnitsIndexesAndValuesAreRefused)
{
    makeDeck(1, false);
    m_reports.clear();
    dj::test::LogCapture log;
    EXPECT_FALSE(m_deck->setEffectEnabled(1, true, 2));
    EXPECT_FALSE(m_deck->setEffectEnabled(1, true, -1));
    EXPECT_FALSE(m_deck->setEffectParameter(kChainEffects, 0, 10.0f, 0));
    EXPECT_FALSE(m_deck->setEffectParameter(0, 6, 10.0f, 0));
    EXPECT_FALSE(m_deck->setEffectParameter(0, 0, 10.0f, 2));
    EXPECT_FALSE(m_deck->setEffectParameter(0, 0, NAN, 0));
    EXPECT_FALSE(m_deck->setEffectParamLimits(-1, 0, 0.0, 100.0, 0));
    EXPECT_FALSE(m_deck->setEffectParamLimits(0, 0, NAN, 100.0, 0));
    EXPECT_FALSE(m_deck->setWetnessLimit(2, 0.2f, 0.8f));
    EXPECT_FALSE(m_deck->setWetnessLimit(0, NAN, 0.8f));
    m_deck->setEffectBankActive(2, true, false);
    m_deck->setEffectBankWetness(-1, 0.5f);
    m_deck->sendEffectsInfo(2);
    m_deck->setMacroFxSnapshot(true, 3);
    m_deck->updateEffectParamText(0, 9, 0);
    EXPECT_EQ(m_deck->effectSlot(2, 0), nullptr);
    EXPECT_EQ(m_deck->effectSlot(0, kChainEffects), nullptr);
    EXPECT_EQ(m_deck->effectParameter(0, 0, 6), nullptr);
    EXPECT_EQ(m_deck->effectParameter(1, -1, 0), nullptr);
    EXPECT_EQ(m_deck->effectCount(2), 0);
    EXPECT_FALSE(m_deck->isEffectBankActive(2, false));
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("dj::audio::BassStream::setEffectParameter refused")).size(), 4);

    m_deck->setEffectOrder(0, {99});
    EXPECT_FALSE(m_deck->setEffectEnabled(1, true, 0)) << "an order entry past the unit";
    EXPECT_EQ(m_deck->currentEffectIndex(), 0) << "the current index stays on an entry";
    for (int i = 0; i < kChainEffects; ++i)
        EXPECT_FALSE(m_deck->effectSlot(0, i)->info.enabled);
}

// A knob value outside the parameter's range is clamped into it, with a log line.
TEST_F(DeckEffects, AParameterOutsideItsRangeIsClamped)
{
    makeDeck(1, false);
    dj::test::LogCapture log;
    ASSERT_TRUE(m_deck->setEffectParameter(kLowPass, 0, 5000.0f, 0));
    EXPECT_DOUBLE_EQ(m_deck->effectParameter(0, kLowPass, 0)->current, 1000.0);
    EXPECT_FLOAT_EQ(unitEffect(0, kLowPass)->getParamValue(0), 1000.0f);
    EXPECT_NEAR(m_deck->effectSlot(0, kLowPass)->info.params[0].position, 32766.0, 1.0);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("dj::audio::BassStream::setEffectParameter")).size(), 1);
}

// Limits clamp the knob's control position (in either order); inside them
// nothing changes.
TEST_F(DeckEffects, ParameterLimitsClampTheControlPosition)
{
    makeDeck(1, false);
    ASSERT_TRUE(m_deck->setEffectParameter(kLowPass, 0, 1000.0f, 0));
    EXPECT_TRUE(m_deck->setEffectParamLimits(kLowPass, 0, 16383.0, 0.0, 0));
    const BassStream::DeckEffectSlot *slot = m_deck->effectSlot(0, kLowPass);
    EXPECT_NEAR(slot->info.params[0].position, 16383.0, 1.0);
    EXPECT_NEAR(slot->params[0].current, 500.0, 0.1);
    EXPECT_NEAR(slot->effect->getParamValue(0), 500.0f, 0.1f);
    EXPECT_FALSE(m_deck->setEffectParamLimits(kLowPass, 0, 0.0, 20000.0, 0)) << "inside the limits";
    EXPECT_NEAR(slot->params[0].current, 500.0, 0.1);
    EXPECT_NE(slot->info.texts[0], QString()) << "the cut-off's text";
}

// Property 91 only when the limits move the wetness.
TEST_F(DeckEffects, WetnessLimitsReportOnlyAChange)
{
    makeDeck(1, false);
    const struct
    {
        float wetness;
        bool changes;
        float after;
    } cases[] = {{1.0f, true, 0.8f}, {0.5f, false, 0.5f}, {0.0f, true, 0.2f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wetness);
        m_deck->setEffectBankWetness(1, c.wetness);
        m_reports.clear();
        EXPECT_EQ(m_deck->setWetnessLimit(1, 0.8f, 0.2f), c.changes);
        EXPECT_FLOAT_EQ(m_deck->effectBankWetness(1), c.after);
        const auto reports = reportsOf(AUDIO_EFFECT_BANK_WETNESS);
        ASSERT_EQ(reports.size(), c.changes ? 1u : 0u);
        if (c.changes) {
            EXPECT_EQ(reports[0].channel, 1);
            EXPECT_FLOAT_EQ(reports[0].value.value<AUDIOEffectBankActivationStatus>().wetness[1], c.after);
        }
    }
    dj::test::LogCapture log;
    m_deck->setEffectBankWetness(0, 1.5f);
    EXPECT_FLOAT_EQ(m_deck->effectBankWetness(0), 1.0f) << "clamped";
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("dj::audio::BassStream::setEffectBankWetness")).size(), 1);
}

// Property 39 names the unit (1 or 2) whatever the deck, and carries the
// unit's entries, order list and current index.
TEST_F(DeckEffects, TheEffectListReportNamesTheUnit)
{
    for (int deckNumber : {1, 3, 4}) {
        SCOPED_TRACE(deckNumber);
        makeDeck(deckNumber, false);
        m_deck->setEffectOrder(1, {2, 0, 1, 3, 4});
        m_deck->setEffectEnabled(1, true, 1);
        m_reports.clear();
        for (int unit : {0, 1})
            m_deck->sendEffectsInfo(unit);
        const auto reports = reportsOf(AUDIO_EFFECTS);
        ASSERT_EQ(reports.size(), 2u);
        for (int unit : {0, 1}) {
            EXPECT_EQ(reports[size_t(unit)].channel, unit + 1);
            const AUDIOEffects effects = reports[size_t(unit)].value.value<AUDIOEffects>();
            ASSERT_EQ(effects.effects.size(), kChainEffects);
            EXPECT_EQ(effects.effects[0].name, QStringLiteral("LowPass"));
            EXPECT_EQ(effects.effects[2].enabled, unit == 1);
            EXPECT_EQ(effects.current, 2);
            EXPECT_EQ(effects.slotEffects, unit == 1 ? (QVector<int>{2, 0, 1, 3, 4}) : (QVector<int>{0, 1, 2, 3, 4}));
        }
        m_deck.reset();
    }
}

// A custom effect is cloned into both units (or once into the filter-effect
// list), renamed and removed by id; the removal keeps the order list a map
// onto the remaining entries.
TEST_F(DeckEffects, CustomEffectsAreClonedRenamedAndRemovedById)
{
    makeDeck();
    auto *custom = new CAudioEffectZPEffect(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
    custom->setName(QStringLiteral("Mine"));
    m_config->addCustomEffect(custom);
    auto *doubleEffect = new CAudioDoubleEffect(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
    doubleEffect->setName(QStringLiteral("DOUBLE"));
    m_config->addCustomEffect(doubleEffect);
    for (int unit : {0, 1}) {
        ASSERT_EQ(m_deck->effectCount(unit), kChainEffects + 1);
        const BassStream::DeckEffectSlot *slot = m_deck->effectSlot(unit, kChainEffects);
        EXPECT_EQ(slot->info.name, QStringLiteral("Mine"));
        EXPECT_EQ(slot->info.id, kChainEffects);
        EXPECT_NE(slot->effect, custom);
        EXPECT_EQ(slot->effect->getUniqueId(), custom->getUniqueId());
        EXPECT_EQ(slot->effect->priorityValue(0), 11994 + 3 * unit) << "inside the unit's frame at once";
    }
    ASSERT_EQ(m_deck->filterEffectCount(), 2);
    EXPECT_EQ(m_deck->filterEffect(1)->getUniqueId(), doubleEffect->getUniqueId());
    const auto added = reportsOf(AUDIO_EFFECTS);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].channel, 1);
    EXPECT_EQ(added[1].channel, 2);

    custom->setName(QStringLiteral("Renamed"));
    m_reports.clear();
    emit m_config->customEffectEdit(custom);
    for (int unit : {0, 1}) {
        EXPECT_EQ(m_deck->effectSlot(unit, kChainEffects)->info.name, QStringLiteral("Renamed"));
        EXPECT_EQ(m_deck->effectSlot(unit, kChainEffects)->effect->getName(), QStringLiteral("Renamed"));
    }
    EXPECT_EQ(reportsOf(AUDIO_EFFECTS).size(), 2u);

    // The deck forgets its copies; it never reaches for the template again.
    m_deck->setEffectEnabled(kChainEffects + 1, true, 0);
    ASSERT_TRUE(m_config->removeCustomEffect(custom));
    delete custom;
    ASSERT_TRUE(m_config->removeCustomEffect(doubleEffect));
    delete doubleEffect;
    EXPECT_EQ(m_deck->effectCount(0), kChainEffects);
    EXPECT_EQ(m_deck->effectCount(1), kChainEffects);
    EXPECT_EQ(m_deck->filterEffectCount(), 1);
    EXPECT_LT(m_deck->currentEffectIndex(), kChainEffects);
    settled(); // the deck mixer runs on without them
}

TEST_F(DeckEffects, RemovingAnEffectKeepsTheOrderListAMap)
{
    const struct
    {
        QVector<int> order;
        int removed;
        QVector<int> after;
    } cases[] = {
        {{4, 0, 1, 2, 3}, 2, {3, 0, 1, 2}},
        {{0, 1, 2, 3, 4}, 0, {0, 1, 2, 3}},
        {{2, 4, 0, 1, 3}, 0, {1, 3, 0, 2}},
        {{0, 1, 2, 3, 4}, 4, {0, 1, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.removed);
        makeDeck(1, false);
        m_deck->setEffectOrder(0, c.order);
        m_deck->setEffectOrder(1, c.order);
        const std::vector<QString> before = names(0);
        IAudioEffect *effect = m_config->getEffect(c.removed);
        m_reports.clear();
        ASSERT_TRUE(m_config->removeCustomEffect(effect));
        delete effect;
        for (int unit : {0, 1}) {
            EXPECT_EQ(m_deck->effectOrder(unit), c.after);
            std::vector<QString> expected = before;
            expected.erase(expected.begin() + c.removed);
            EXPECT_EQ(names(unit), expected);
        }
        EXPECT_EQ(reportsOf(AUDIO_EFFECTS).size(), 2u);
        m_deck.reset();
        loadConfig();
    }
}

#if !defined(__SANITIZE_THREAD__)
// The removal and rename of a template reach a deck in another thread by id
// and name, after the template is gone. Not in the ThreadSanitizer build: the
// deck and the queued calls pass between the threads through Qt's queue,
// whose locks it cannot see.
TEST_F(DeckEffects, ARemovalReachesADeckInAnotherThreadAfterTheTemplateIsGone)
{
    makeDeck(1, false);
    QThread *home = QThread::currentThread();
    QThread thread;
    thread.start();
    m_deck->setParent(nullptr);
    m_deck->moveToThread(&thread);
    auto onDeck = [this](const std::function<void()> &call) {
        QMetaObject::invokeMethod(m_deck.get(), call, Qt::BlockingQueuedConnection);
    };

    IAudioEffect *renamed = m_config->getEffect(1);
    renamed->setName(QStringLiteral("New name"));
    emit m_config->customEffectEdit(renamed);
    renamed->setName(QStringLiteral("Newer name"));
    IAudioEffect *removed = m_config->getEffect(3);
    ASSERT_TRUE(m_config->removeCustomEffect(removed));
    delete removed;

    std::vector<QString> unit0;
    int count = 0;
    onDeck([&] {
        unit0 = names(0);
        count = m_deck->effectCount(1);
        m_deck->moveToThread(home);
    });
    thread.quit();
    thread.wait();
    EXPECT_EQ(count, kChainEffects - 1);
    EXPECT_EQ(unit0, (std::vector<QString>{QStringLiteral("LowPass"), QStringLiteral("New name"),
                                           QStringLiteral("Two"), QStringLiteral("Four")}));
}
#endif

// Saving keeps every entry's six values and the wetness; restoring puts them
// back and reports property 91. A restore without a save keeps the wetness.
TEST_F(DeckEffects, TheMacroSnapshotRestoresParametersAndWetness)
{
    makeDeck(2, false);
    m_deck->setMacroFxSnapshot(false, 0);
    EXPECT_FLOAT_EQ(m_deck->effectBankWetness(0), 1.0f) << "nothing saved";
    ASSERT_EQ(reportsOf(AUDIO_EFFECT_BANK_WETNESS).size(), 1u);

    m_deck->setEffectParameter(kLowPass, 0, 300.0f, 0);
    m_deck->setEffectParameter(3, 5, 700.0f, 0);
    m_deck->setEffectBankWetness(0, 0.6f);
    m_deck->setMacroFxSnapshot(true, 0);
    m_deck->setEffectParameter(kLowPass, 0, 900.0f, 0);
    m_deck->setEffectParameter(3, 5, 0.0f, 0);
    m_deck->setEffectBankWetness(0, 0.1f);
    m_reports.clear();

    m_deck->setMacroFxSnapshot(false, 0);
    EXPECT_DOUBLE_EQ(m_deck->effectParameter(0, kLowPass, 0)->current, 300.0);
    EXPECT_DOUBLE_EQ(m_deck->effectParameter(0, 3, 5)->current, 700.0);
    EXPECT_FLOAT_EQ(unitEffect(0, 3)->getParamValue(5), 700.0f);
    EXPECT_FLOAT_EQ(m_deck->effectBankWetness(0), 0.6f);
    const auto reports = reportsOf(AUDIO_EFFECT_BANK_WETNESS);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].channel, 2);
    EXPECT_FLOAT_EQ(reports[0].value.value<AUDIOEffectBankActivationStatus>().wetness[0], 0.6f);
    EXPECT_FLOAT_EQ(m_deck->effectBankWetness(1), 1.0f) << "the other unit";
}

// A change of the effects routing moves the units' stages: the former ones
// go, so wetness 0 still gives the dry tone and 1 the processed one.
TEST_F(DeckEffects, ARoutingChangeMovesTheStages)
{
    makeDeck();
    const double open = rmsDb(settled());
    switchLowPassOn();
    cfg_mixer mixer;
    mixer.effects_routing = !m_deck->effectsRoutingApplied();
    app_settings::instance().current_cfg_mixer.set(mixer);
    emit app_settings::instance().settings_changed(SETTINGS_MIXER);
    EXPECT_EQ(m_deck->effectsRoutingApplied(), mixer.effects_routing);
    EXPECT_EQ(unitEffect(0, 2)->priorityValue(1), mixer.effects_routing ? 94 : 11894);
    EXPECT_LT(rmsDb(settled()) - open, -40.0);
    m_deck->setEffectBankWetness(0, 0.0f);
    EXPECT_NEAR(rmsDb(settled()), open, 0.01);
}

} // namespace
} // namespace dj::audio
