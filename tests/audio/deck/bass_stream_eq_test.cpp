// The deck's EQ bands and kills, heard on the master of the no-sound device:
// each kill silences its band and releases fully, three kills (or the
// isolator's three knobs at their minimum) mute the gain stage with its 5 ms
// smoothing, and a broken eq.xml leaves plain bands.

#include "audio/deck/bass_stream.h"

#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"
#include "tests/audio/deck/deck_master_support.h"
#include "tests/audio/zpeffects/effect_files_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/nested_xml.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace dj::audio {
namespace {

constexpr int kRate = 44100;
constexpr float kAmplitude = 0.5f;
constexpr double kTimeConstantFrames = kRate * 0.005;

using test::rmsDb;

class DeckEq : public test::DeckOnMaster
{
protected:
    void makeDeck(int eqType = 0)
    {
        cfg_mixer mixer;
        mixer.eq_type = eqType;
        openDeck(mixer);
    }

    using Kill = bool (BassStream::*)(BOOL);
    static constexpr Kill kKills[3] = {&BassStream::killBass, &BassStream::killMid, &BassStream::killTreble};
};

// Each kill takes its band's tone down by more than 40 dB, leaves a tone of
// another band nearly as it was, and its release brings the tone back whole;
// a second kill switched on stacks nothing a single release would leave behind.
TEST_F(DeckEq, EachKillSilencesItsBandAndReleasesFully)
{
    const struct
    {
        const char *name;
        int band;
        double inBand;
        double outOfBand;
    } cases[] = {
        {"bass", 0, 100.0, 2000.0},
        {"mid", 1, 1200.0, 60.0},
        {"treble", 2, 16000.0, 1000.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool twice : {false, true}) {
            SCOPED_TRACE(twice ? "switched on twice" : "switched on once");
            for (double frequency : {c.inBand, c.outOfBand}) {
                makeDeck();
                addTone(frequency);
                const double open = settledDb();
                ASSERT_NEAR(open, 20.0 * std::log10(kAmplitude / std::sqrt(2.0)), 0.5) << "a flat band at 0";
                EXPECT_TRUE((m_deck.get()->*kKills[c.band])(TRUE));
                if (twice) {
                    EXPECT_TRUE((m_deck.get()->*kKills[c.band])(TRUE));
                }
                const double killed = settledDb();
                if (frequency == c.inBand) {
                    EXPECT_LT(killed - open, -40.0) << frequency << " Hz";
                } else {
                    EXPECT_NEAR(killed, open, 3.0) << frequency << " Hz";
                }
                EXPECT_FALSE(m_deck->isFullKillMuted());
                EXPECT_TRUE((m_deck.get()->*kKills[c.band])(FALSE));
                EXPECT_NEAR(settledDb(), open, 0.05) << "released fully, " << frequency << " Hz";
                TearDown();
                SetUp();
            }
        }
    }
}

// Three kills mute the gain stage; the gain set meanwhile is kept, and the
// release of any one kill brings the deck back at that gain.
TEST_F(DeckEq, AllThreeKillsMuteTheDeckUntilOneIsReleased)
{
    for (int released = 0; released < 3; ++released) {
        SCOPED_TRACE(released);
        makeDeck();
        addTone(0.0);
        for (Kill kill : kKills)
            (m_deck.get()->*kill)(TRUE);
        EXPECT_TRUE(m_deck->isFullKillMuted());
        master(8192);
        for (float v : master(1024))
            ASSERT_LT(std::fabs(v), 1e-6f) << "silent";
        m_deck->setGain(-6.0f);
        master(8192);
        EXPECT_LT(std::fabs(master(1024).back()), 1e-6f) << "the gain knob does not lift the mute";

        (m_deck.get()->*kKills[released])(FALSE);
        EXPECT_FALSE(m_deck->isFullKillMuted());
        master(kRate);
        EXPECT_NEAR(master(1024).back(), kAmplitude * std::pow(10.0, -6.0 / 20.0), 1e-3);
        TearDown();
        SetUp();
    }
}

// The mute's release ramps with the gain stage's 5 ms time constant.
TEST_F(DeckEq, TheMuteRampsWithAFiveMillisecondTimeConstant)
{
    makeDeck();
    addTone(0.0);
    for (Kill kill : kKills)
        (m_deck.get()->*kill)(TRUE);
    master(kRate / 2);
    m_deck->killTreble(FALSE);
    const std::vector<float> heard = master(4096);
    const auto first = std::find_if(heard.begin(), heard.end(), [](float v) { return v > 1e-6f; });
    ASSERT_NE(first, heard.end());
    const size_t start = size_t(first - heard.begin());
    ASSERT_LT(start + 3 * size_t(kTimeConstantFrames), heard.size());
    EXPECT_LT(heard[start], kAmplitude * 0.01f) << "no step";
    EXPECT_NEAR(heard[start + size_t(kTimeConstantFrames)], kAmplitude * (1.0 - std::exp(-1.0)), 0.01);
    EXPECT_NEAR(heard[start + size_t(3 * kTimeConstantFrames)], kAmplitude * (1.0 - std::exp(-3.0)), 0.01);
}

// The isolator's bass knob at its minimum silences the bass; all three knobs
// at their minimum mute the deck, which the normal EQ does not.
TEST_F(DeckEq, IsolatorAtItsMinimumSilencesItsBand)
{
    makeDeck(1);
    ASSERT_TRUE(m_deck->isEqIsolator());
    addTone(30.0);
    const double open = settledDb();
    ASSERT_TRUE(m_deck->setBass(-1.0f));
    EXPECT_LT(settledDb() - open, -40.0);
    EXPECT_FALSE(m_deck->isFullKillMuted());
    ASSERT_TRUE(m_deck->setMid(-1.0f));
    ASSERT_TRUE(m_deck->setTreble(-1.0f));
    EXPECT_TRUE(m_deck->isFullKillMuted());
    ASSERT_TRUE(m_deck->setTreble(0.0f));
    EXPECT_FALSE(m_deck->isFullKillMuted());
    TearDown();
    SetUp();

    makeDeck(0);
    EXPECT_FALSE(m_deck->isEqIsolator());
    for (auto set : {&BassStream::setBass, &BassStream::setMid, &BassStream::setTreble})
        ASSERT_TRUE((m_deck.get()->*set)(-1.0f));
    EXPECT_FALSE(m_deck->isFullKillMuted());
}

// A new EQ type in the mixer settings rebuilds the bands of a running deck;
// a kill that is on stays on, with its filters installed once.
TEST_F(DeckEq, ANewEqTypeRebuildsTheBands)
{
    makeDeck(0);
    addTone(100.0);
    const double open = settledDb();
    m_deck->killBass(TRUE);
    cfg_mixer mixer;
    mixer.eq_type = 1;
    app_settings::instance().current_cfg_mixer.set(mixer);
    emit app_settings::instance().settings_changed(SETTINGS_MIXER);
    EXPECT_TRUE(m_deck->isEqIsolator());
    EXPECT_LT(settledDb() - open, -40.0) << "still killed";
    m_deck->killBass(FALSE);
    EXPECT_NEAR(settledDb(), open, 0.05) << "released fully";
}

// Properties 28-33: the knob's bipolar report, the kills' 1 and 0; a value
// outside the knob's range is refused with its log line and no report.
TEST_F(DeckEq, KnobsAndKillsReportTheirProperties)
{
    makeDeck();
    m_reports.clear();
    const struct
    {
        bool (BassStream::*set)(float);
        AUDIOEnum property;
    } knobs[] = {
        {&BassStream::setBass, AUDIO_EQ_BASS},
        {&BassStream::setMid, AUDIO_EQ_MID},
        {&BassStream::setTreble, AUDIO_EQ_TREBLE},
    };
    for (const auto &k : knobs) {
        ASSERT_TRUE((m_deck.get()->*k.set)(0.5f));
        const auto reports = reportsOf(k.property);
        ASSERT_EQ(reports.size(), 1u) << k.property;
        EXPECT_EQ(reports[0].channel, m_deck->deckNumber());
        const AudioProp prop = reports[0].value.value<AudioProp>();
        EXPECT_DOUBLE_EQ(prop.value, 0.5);
        EXPECT_DOUBLE_EQ(prop.defaultValue, 0.0);
        EXPECT_NEAR(prop.position, 16383.0 * 1.5, 2.0) << "three quarters of the bipolar scale";

        dj::test::LogCapture log;
        EXPECT_FALSE((m_deck.get()->*k.set)(1.5f));
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("Bass Value out of range:")).size(), 1);
        EXPECT_EQ(reportsOf(k.property).size(), 1u) << "no report of a refused value";
    }
    double saved = 0.0;
    m_deck->getMid(&saved);
    EXPECT_DOUBLE_EQ(saved, 0.5);

    const AUDIOEnum kills[] = {AUDIO_KILL_BASS, AUDIO_KILL_MID, AUDIO_KILL_TREBLE};
    bool (BassStream::*toggles[])() = {&BassStream::toggleKillBass, &BassStream::toggleKillMid,
                                       &BassStream::toggleKillTreble};
    for (int band = 0; band < 3; ++band) {
        (m_deck.get()->*toggles[band])();
        (m_deck.get()->*toggles[band])();
        const auto reports = reportsOf(kills[band]);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].value.toInt(), 1);
        EXPECT_EQ(reports[1].value.toInt(), 0);
    }
}

// A fade factor scales the knob from its minimum: 0.5 with the knob at +1
// sends the centre, and a released kill sends the faded value again.
TEST_F(DeckEq, FadeFactorScalesTheBandValue)
{
    makeDeck();
    ASSERT_TRUE(m_deck->setBass(1.0f));
    EXPECT_FLOAT_EQ(m_deck->getBass(), 1.0f);
    ASSERT_TRUE(m_deck->applyEQFade(0.5f, 0));
    EXPECT_FLOAT_EQ(m_deck->getBass(), 0.0f);
    m_deck->killBass(TRUE);
    ASSERT_TRUE(m_deck->setBass(-1.0f));
    EXPECT_FLOAT_EQ(m_deck->getBass(), 0.0f) << "a killed band keeps its effect's value";
    m_deck->killBass(FALSE);
    EXPECT_FLOAT_EQ(m_deck->getBass(), -1.0f);
    EXPECT_FALSE(m_deck->applyEQFade(0.5f, 3));
}

// The general page's EQ switch takes the bands, their kills with them, off
// the deck mixer and puts them back.
TEST_F(DeckEq, TheEqSwitchTakesTheBandsOffTheDeckAndBack)
{
    makeDeck();
    addTone(100.0);
    const double open = settledDb();
    ASSERT_TRUE(m_deck->killBass(TRUE));
    ASSERT_LT(settledDb() - open, -40.0);
    const auto switchEq = [&](bool on) {
        app_settings::instance().eq_enabled.store(on);
        m_deck->receiveSettingsChanged(SETTINGS_EQ_ENABLED);
    };
    switchEq(false);
    EXPECT_NEAR(settledDb(), open, 0.05) << "no band, no kill";
    switchEq(true);
    EXPECT_LT(settledDb() - open, -40.0) << "the kill is back with its band";
}

// An eq.xml of the data folder that does not parse is logged and leaves plain
// bands (knobs 0..1000) that pass the deck unchanged; one without EQ types as well.
TEST_F(DeckEq, ABrokenEqFileLeavesPlainBands)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool logged;
    } cases[] = {
        {"does not parse", "<eqtypes><eq id=\"0\">", true},
        {"no EQ types", "<eqtypes/>", false},
        {"nested 100,000 levels deep", dj::test::nestedXml("eqtypes", 100000), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dj::test::EffectFiles::setModes(true, true);
        dj::test::EffectFiles::writeUserFile(m_home, QStringLiteral("eq.xml"), c.bytes);
        dj::test::LogCapture log;
        makeDeck();
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("could not load the mixer xml")).size(), c.logged ? 1 : 0);
        EXPECT_FALSE(m_deck->isEqIsolator());
        for (int band = 0; band < BassStream::kEqBandCount; ++band) {
            ASSERT_NE(m_deck->eqBandEffect(band), nullptr);
            EXPECT_EQ(m_deck->eqBandEffect(band)->metaObject(), &CAudioEffectZPEffect::staticMetaObject);
        }
        EXPECT_FALSE(m_deck->setBass(-1.0f)) << "the knob spans 0..1000";
        EXPECT_TRUE(m_deck->setBass(1000.0f));
        addTone(0.0);
        master(8192);
        EXPECT_NEAR(master(1024).back(), kAmplitude, 1e-4);
        TearDown();
        SetUp();
    }
}

} // namespace
} // namespace dj::audio
