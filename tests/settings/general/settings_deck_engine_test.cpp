// The deck page's switches and braking times as the decks act on them: each
// row applies one control on the page, then drives the engine on the no-sound
// device and watches what the deck does.

#include "audio/deck/braking_ramp.h"
#include "audio/deck/scratcher.h"
#include "settings/general/settings_deck.h"
#include "tests/audio/support/engine_actions_support.h"
#include "view/buttons/svg_check_box.h"

#include <gtest/gtest.h>

#include <QSlider>

#include <ostream>

namespace dj {
namespace {

using audio::BassStream;
using audio::test::buttonValue;
using audio::test::dispatch;

enum class Probe {
    // Errors reported when a track is loaded into the playing deck 1.
    LoadIntoAPlayingDeck,
    // Whether deck 1 is braking just after a pause.
    RampsAfterAPause,
    // Whether deck 1 is still accelerating just after it started.
    RampsAfterPlay,
    // Whether deck 1 plays on after the end of its 1 s track.
    PlaysAfterTheEnd,
    // Seconds at which a track with a cue at 2 s is loaded.
    PositionAfterALoad,
    // The pitch range index (from 2) after deck 2 opens a 100 BPM track
    // while deck 1 plays one at 128 BPM as master.
    PitchRangeAfterALoad,
    // Reports of sync switched off when the synced, playing deck 1 loads
    // another track (the playing deck not locked).
    SyncOffReportsOnALoad,
    // How far a held pitch bend on the playing deck 1 moves its tempo.
    TempoChangeOfABend,
};

struct EngineRow
{
    const char *name;
    const char *control;
    int value;
    Probe probe;
    double expected;
};

void PrintTo(const EngineRow &row, std::ostream *out)
{
    *out << row.name;
}

class DeckPageOnTheEngine : public audio::test::EngineWithTracks, public ::testing::WithParamInterface<EngineRow>
{
protected:
    void SetUp() override
    {
        m_saved = app_settings::instance().current_deck_settings.value();
        EngineWithTracks::SetUp();
    }
    void TearDown() override
    {
        EngineWithTracks::TearDown();
        audio::publishDeckSettings(m_saved);
    }

    // Sets the control on a deck page and applies it, as OK in the settings window.
    void apply(const char *control, int value)
    {
        settingsDeck page;
        if (auto *slider = page.findChild<QSlider *>(control))
            slider->setValue(value);
        else
            page.findChild<view::SvgCheckBox *>(control)->setChecked(value != 0);
        ASSERT_TRUE(page.check_settings());
        page.save_settings();
    }

    void play()
    {
        dispatch(engine, UI_PLAY, 1, buttonValue(true));
        EXPECT_TRUE(dj::test::waitFor([&] { return isPlaying(1); }));
    }

    // A sine track whose library record holds a grid at bpm and the cues.
    QString trackAt(const QString &name, double bpm, const QMap<int, AudioCue> &cues = {})
    {
        const QString path = track(name);
        AUDIOTrackInfo info;
        info.media.path = path;
        info.media.fileName = name;
        info.media.sampleRate = 44100;
        info.media.cues = cues;
        info.beats.bpm = bpm;
        for (double t = 0.0; t < 20.0; t += 60.0 / bpm)
            info.beats.beats.append(BeatRecord{t, bpm, 0.0f});
        info.analysed = true;
        info.loudness = -9999.0f;
        dj::test::cacheLibraryTrack(info);
        return path;
    }

    bool ramping()
    {
        return ask(1, [](BassStream &d) { return d.isBreakingOrAccelerating(); });
    }

    double observe(Probe probe)
    {
        switch (probe) {
        case Probe::LoadIntoAPlayingDeck: {
            EXPECT_TRUE(load(1, track(QStringLiteral("playing.wav"))));
            play();
            recorder->clear();
            control_value next;
            next.kind = CV_STRING;
            next.text = track(QStringLiteral("next.wav"));
            dispatch(engine, UI_LOAD, 1, next);
            return recorder->errors().size();
        }
        case Probe::RampsAfterAPause:
            EXPECT_TRUE(load(1, track(QStringLiteral("paused.wav"))));
            play();
            playOn(0.2);
            dispatch(engine, UI_PAUSE, 1, buttonValue(true));
            return ramping();
        case Probe::RampsAfterPlay:
            EXPECT_TRUE(load(1, track(QStringLiteral("started.wav"))));
            play();
            return ramping();
        case Probe::PlaysAfterTheEnd:
            EXPECT_TRUE(load(1, track(QStringLiteral("short.wav"), 1.0)));
            play();
            playOn(1.6);
            return isPlaying(1);
        case Probe::PositionAfterALoad: {
            AudioCue cue;
            cue.number = 0;
            cue.position = 2.0;
            const QString path = trackAt(QStringLiteral("cued.wav"), kBpm, {{0, cue}});
            EXPECT_TRUE(load(1, path));
            return position(1);
        }
        case Probe::PitchRangeAfterALoad: {
            EXPECT_TRUE(load(1, trackAt(QStringLiteral("master.wav"), 128.0)));
            play();
            EXPECT_TRUE(dj::test::waitFor([&] { return engineAsk([&] { return engine->masterDeckIndex(); }) == 0; }));
            audio::test::onEngine(engine, [&] { engine->setPitchRange(2); });
            EXPECT_TRUE(load(2, trackAt(QStringLiteral("opened.wav"), 100.0)));
            return engineAsk([&] { return engine->pitchRangeIndex(); });
        }
        case Probe::SyncOffReportsOnALoad: {
            app_settings::instance().current_deck_settings.update([](deck_settings &s) { s.lock_playing_deck = false; });
            EXPECT_TRUE(load(1, track(QStringLiteral("synced.wav"))));
            play();
            ask(1, [](BassStream &d) {
                d.setSyncMaster(true);
                return true;
            });
            recorder->clear();
            EXPECT_TRUE(load(1, track(QStringLiteral("loaded.wav"))));
            int off = 0;
            for (const audio::test::EngineReport &report : recorder->of(AUDIO_SYNC))
                off += report.channel == 1 && !report.value.toBool();
            return off;
        }
        case Probe::TempoChangeOfABend: {
            EXPECT_TRUE(load(1, track(QStringLiteral("bent.wav"))));
            play();
            control_value bend = buttonValue(true);
            bend.kind = CV_INCREMENT;
            bend.temporary = true;
            dispatch(engine, UI_PITCH_BEND, 1, bend);
            return ask(1, [](BassStream &d) { return d.scratcherProxy().renderer()->tempo(); }) - 1.0;
        }
        }
        return -1.0;
    }

private:
    deck_settings m_saved;
};

TEST_P(DeckPageOnTheEngine, TheDeckFollowsTheAppliedSetting)
{
    const EngineRow &row = GetParam();
    apply(row.control, row.value);
    EXPECT_NEAR(observe(row.probe), row.expected, 0.05);
}

const EngineRow kEngineRows[] = {
    {"LockPlayingDeckRefusesTheLoad", "_lockPlayingEnabledRadioButton", 1, Probe::LoadIntoAPlayingDeck, 1.0},
    {"UnlockedPlayingDeckTakesTheLoad", "_lockPlayingEnabledRadioButton", 0, Probe::LoadIntoAPlayingDeck, 0.0},
    {"EndTimeBrakesAfterAPause", "_slider_breaking_end_time", 50, Probe::RampsAfterAPause, 1.0},
    {"NoEndTimeStopsAtOnce", "_slider_breaking_end_time", 0, Probe::RampsAfterAPause, 0.0},
    {"StartTimeAccelerates", "_slider_breaking_start_time", 25, Probe::RampsAfterPlay, 1.0},
    {"NoStartTimeStartsAtFullSpeed", "_slider_breaking_start_time", 0, Probe::RampsAfterPlay, 0.0},
    {"StopAndRewindStopsAtTheEnd", "_stop_rewind_radioButton", 1, Probe::PlaysAfterTheEnd, 0.0},
    {"WithoutStopAndRewindItPlaysOn", "_stop_rewind_radioButton", 0, Probe::PlaysAfterTheEnd, 1.0},
    {"FirstCueOnLoad", "_goToCUEOnLoadEnabledRadioButton", 1, Probe::PositionAfterALoad, 2.0},
    {"NoFirstCueOnLoad", "_goToCUEOnLoadEnabledRadioButton", 0, Probe::PositionAfterALoad, 0.0},
    {"AutoPitchRangeWidensTheRange", "_autoPitchRangeButton", 1, Probe::PitchRangeAfterALoad, 7.0},
    {"NoAutoPitchRangeKeepsIt", "_autoPitchRangeButton", 0, Probe::PitchRangeAfterALoad, 2.0},
    {"SyncIsSwitchedOffOnLoad", "_deactivateSYNCRadioButton", 1, Probe::SyncOffReportsOnALoad, 1.0},
    {"SyncStaysOnOnLoad", "_deactivateSYNCRadioButton", 0, Probe::SyncOffReportsOnALoad, 0.0},
    {"PitchBendSensitivitySetsTheBend", "slider_jog_pitch_bend_sensitivity", 20, Probe::TempoChangeOfABend, 0.2},
    {"NoPitchBendSensitivityNoBend", "slider_jog_pitch_bend_sensitivity", 0, Probe::TempoChangeOfABend, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Rows, DeckPageOnTheEngine, ::testing::ValuesIn(kEngineRows),
                         [](const ::testing::TestParamInfo<EngineRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace dj
