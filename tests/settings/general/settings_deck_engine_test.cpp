// Every visible setting of the deck page, a row each: changed on the page and
// applied, it is stored under its key and announced, the engine on the
// no-sound device acts on it, and after config.xml is written and read back
// by a new store and a new page the published record is the same.

#include "audio/deck/braking_ramp.h"
#include "audio/deck/scratcher.h"
#include "common/settings_manager.h"
#include "settings/general/settings_deck.h"
#include "tests/settings/general/deck_settings_fields.h"
#include "tests/audio/support/engine_actions_support.h"
#include "view/buttons/svg_check_box.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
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
    // Jog events (of number 2) it takes to move the end of a loop on deck 1 by a step.
    JogEventsPerLoopStep,
    // Seconds at which deck 1, paused on its cue at 2 s, ends a scratch that took it to 3 s.
    PositionAfterAScratch,
};

struct EngineRow
{
    const char *name;
    const char *control;
    int value;
    const char *key;
    const char *stored;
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
        page.ensureForm();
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
            // Held, the ramp cannot end before it is looked at however slow the machine.
            holdClock();
            play();
            playOn(0.2);
            dispatch(engine, UI_PAUSE, 1, buttonValue(true));
            return ramping();
        case Probe::RampsAfterPlay:
            EXPECT_TRUE(load(1, track(QStringLiteral("started.wav"))));
            holdClock();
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
        case Probe::JogEventsPerLoopStep: {
            EXPECT_TRUE(load(1, track(QStringLiteral("looped.wav"))));
            audio::test::onEngine(engine, [&] {
                BassStream *deck = engine->getDeck(1);
                deck->SetLoopStart(4.0, false);
                deck->SetLoopEnd(4.0 + 4 * kBeat, false, false, LOOP_PLAIN);
                deck->setLoopOutMove(true);
            });
            recorder->clear();
            int events = 0;
            while (events < 8 && recorder->of(AUDIO_LOOP_TEMPO).isEmpty()) {
                dispatch(engine, UI_SCRATCH_TOUCHWHEEL, 1, buttonValue(true, 2.0, CV_INCREMENT));
                ++events;
            }
            return events;
        }
        case Probe::PositionAfterAScratch: {
            AudioCue cue;
            cue.number = 0;
            cue.position = 2.0;
            EXPECT_TRUE(load(1, trackAt(QStringLiteral("scratched.wav"), kBpm, {{0, cue}})));
            return ask(1, [](BassStream &d) {
                d.scratchTo(0.0, false, true);
                d.setPositionSeconds(3.0, false, true);
                d.receive_scratch_timed_out();
                return d.getPlayPosition();
            });
        }
        }
        return -1.0;
    }

private:
    deck_settings m_saved;
};

TEST_P(DeckPageOnTheEngine, TheSettingIsStoredActedOnAndRestored)
{
    const EngineRow &row = GetParam();
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    apply(row.control, row.value);
    EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_GENERAL, QString::fromLatin1(row.key)),
              QString::fromLatin1(row.stored));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.front().front().value<SettingsCategory_enum>(), SETTINGS_DECK);
    const deck_settings applied = app_settings::instance().current_deck_settings.value();

    EXPECT_NEAR(observe(row.probe), row.expected, 0.05);

    settings_manager::save_and_close();
    ASSERT_TRUE(QFile::exists(QDir(home.dataFolder()).filePath(QStringLiteral("config.xml"))));
    audio::publishDeckSettings(deck_settings());
    const settingsDeck rebuilt;
    EXPECT_EQ(test::deckSettingsFields(app_settings::instance().current_deck_settings.value()),
              test::deckSettingsFields(applied));
    EXPECT_EQ(test::deckSettingsFields(rebuilt.values()), test::deckSettingsFields(applied));
    EXPECT_EQ(audio::brakingStartMs(), applied.brake_start_ms);
    EXPECT_EQ(audio::brakingEndMs(), applied.brake_stop_ms);
}

const EngineRow kEngineRows[] = {
    {"LockPlayingDeckRefusesTheLoad", "_lockPlayingEnabledRadioButton", 1, "lock-playing-deck", "1",
     Probe::LoadIntoAPlayingDeck, 1.0},
    {"UnlockedPlayingDeckTakesTheLoad", "_lockPlayingEnabledRadioButton", 0, "lock-playing-deck", "0",
     Probe::LoadIntoAPlayingDeck, 0.0},
    {"EndTimeBrakesAfterAPause", "_slider_breaking_end_time", 50, "break-stop-time", "4000",
     Probe::RampsAfterAPause, 1.0},
    {"NoEndTimeStopsAtOnce", "_slider_breaking_end_time", 0, "break-stop-time", "0", Probe::RampsAfterAPause, 0.0},
    {"StartTimeAccelerates", "_slider_breaking_start_time", 25, "break-start-time", "2000", Probe::RampsAfterPlay, 1.0},
    {"NoStartTimeStartsAtFullSpeed", "_slider_breaking_start_time", 0, "break-start-time", "0",
     Probe::RampsAfterPlay, 0.0},
    {"StopAndRewindStopsAtTheEnd", "_stop_rewind_radioButton", 1, "stop_rewind", "1", Probe::PlaysAfterTheEnd, 0.0},
    {"WithoutStopAndRewindItPlaysOn", "_stop_rewind_radioButton", 0, "stop_rewind", "0", Probe::PlaysAfterTheEnd, 1.0},
    {"FirstCueOnLoad", "_goToCUEOnLoadEnabledRadioButton", 1, "go-to-to-first-cue-on-load", "1",
     Probe::PositionAfterALoad, 2.0},
    {"NoFirstCueOnLoad", "_goToCUEOnLoadEnabledRadioButton", 0, "go-to-to-first-cue-on-load", "0",
     Probe::PositionAfterALoad, 0.0},
    {"AutoPitchRangeWidensTheRange", "_autoPitchRangeButton", 1, "auto_pitch_range", "1",
     Probe::PitchRangeAfterALoad, 7.0},
    {"NoAutoPitchRangeKeepsIt", "_autoPitchRangeButton", 0, "auto_pitch_range", "0", Probe::PitchRangeAfterALoad, 2.0},
    {"SyncIsSwitchedOffOnLoad", "_deactivateSYNCRadioButton", 1, "deactivate-SYNC-when-loaded", "1",
     Probe::SyncOffReportsOnALoad, 1.0},
    {"SyncStaysOnOnLoad", "_deactivateSYNCRadioButton", 0, "deactivate-SYNC-when-loaded", "0",
     Probe::SyncOffReportsOnALoad, 0.0},
    {"PitchBendSensitivitySetsTheBend", "slider_jog_pitch_bend_sensitivity", 20, "pitch-bend-sensitivity", "20",
     Probe::TempoChangeOfABend, 0.2},
    {"NoPitchBendSensitivityNoBend", "slider_jog_pitch_bend_sensitivity", 0, "pitch-bend-sensitivity", "0",
     Probe::TempoChangeOfABend, 0.0},
    {"FullScratchSensitivityStepsAtOnce", "slider_scratch_sensitivity", 100, "scratch-sensitivity", "100",
     Probe::JogEventsPerLoopStep, 1.0},
    {"HalfScratchSensitivityTakesThreeEvents", "slider_scratch_sensitivity", 50, "scratch-sensitivity", "50",
     Probe::JogEventsPerLoopStep, 3.0},
    {"LockCueReturnsToTheCueAfterAScratch", "_lockCUEEnabledRadioButton", 1, "lock-cue-on-scratch", "1",
     Probe::PositionAfterAScratch, 2.0},
    {"UnlockedCueStaysWhereTheScratchLeft", "_lockCUEEnabledRadioButton", 0, "lock-cue-on-scratch", "0",
     Probe::PositionAfterAScratch, 3.0},
};

INSTANTIATE_TEST_SUITE_P(Settings, DeckPageOnTheEngine, ::testing::ValuesIn(kEngineRows),
                         [](const ::testing::TestParamInfo<EngineRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace dj
