// The deck's refresh report, its waveform zoom, track tab and grid-edit
// flags, its deck-recording reports and the band and crossfader fades the
// engine hands it, also when the mixer settings change.

#include "audio/deck/bass_stream.h"

#include "audio/engine/bass_control.h"
#include "common/app_settings.h"
#include "tests/audio/support/engine_actions_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace dj::audio {
namespace {

using test::onEngine;

QVector<AUDIOEnum> codesOf(const test::EngineRecorder &recorder)
{
    QVector<AUDIOEnum> codes;
    for (const test::EngineReport &report : recorder.reports())
        codes.append(report.code);
    return codes;
}

// The last value reported for code.
QVariant lastOf(const test::EngineRecorder &recorder, AUDIOEnum code)
{
    const QVector<test::EngineReport> reports = recorder.of(code);
    return reports.isEmpty() ? QVariant() : reports.last().value;
}

class DeckSettings : public test::EngineWithTracks
{
protected:
    void SetUp() override
    {
        EngineWithTracks::SetUp();
        deckRecorder = std::make_unique<test::EngineRecorder>(engine->getDeck(1));
    }

    void onDeck(const std::function<void(BassStream &)> &fn)
    {
        onEngine(engine, [&] { fn(*engine->getDeck(1)); });
    }

    std::unique_ptr<test::EngineRecorder> deckRecorder;
};

TEST_F(DeckSettings, RefreshOfAPausedTrackReportsTheWholeDeckInOrder)
{
    const QString path = track(QStringLiteral("refresh.wav"), 20.0);
    ASSERT_TRUE(load(1, path));
    onDeck([](BassStream &deck) {
        deck.updateEffectiveLength();
        deck.setGridEditMode(true);
        deck.showTrackTab(2);
        deck.setSamplerQuantizationSize(2.0);
        deck.setSamplerQuantization(false);
    });
    // The refresh's reports by property number, in the order it sends them;
    // a pitch reset in progress reports 25 where a resting deck reports 26.
    const struct
    {
        bool pitchReset;
        int pitchResetCode;
    } cases[] = {{false, 26}, {true, 25}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pitchReset ? "during a pitch reset" : "at rest");
        // In one go on the engine thread, so that the reset's timer cannot end it meanwhile.
        onDeck([&](BassStream &deck) {
            if (c.pitchReset)
                deck.startPitchReset();
            deckRecorder->clear();
            deck.sendAllProperties();
            deck.stopPitchReset();
        });
        // The loop report (46) comes with its loop-length report (103), the
        // filter-effect list (40) with the knob's switch (100); the track has no cues.
        const QVector<int> expected{1,   13,  27,  28,  29,  30,  31,  32,  33,  20,  21,  24,  83,  113, 99,  100,
                                    123, 128, 114, c.pitchResetCode,
                                    10,  90,  90,  39,  39,  46,  103, 22,  35,  19,  91,  115, 86,  129, 130, 131,
                                    89,  136, 101, 142, 129, 143, 144, 105, 40,  100};
        QVector<int> codes;
        for (const AUDIOEnum code : codesOf(*deckRecorder))
            codes.append(int(code));
        // The reset's end comes after the refresh.
        if (c.pitchReset)
            codes.removeLast();
        EXPECT_EQ(codes, expected);
    }
    EXPECT_EQ(lastOf(*deckRecorder, AUDIO_SAMPLER_QUANTIZE_SIZE).toDouble(), 2.0);
    EXPECT_FALSE(lastOf(*deckRecorder, AUDIO_SAMPLER_QUANTIZE).toBool());

    const AUDIOLength length = lastOf(*deckRecorder, AUDIO_LENGTH).value<AUDIOLength>();
    EXPECT_NEAR(length.length, 20.0, 1e-3);
    EXPECT_EQ(length.fromSampler, 1);
    EXPECT_EQ(length.name, path);
    // Paused.
    EXPECT_EQ(lastOf(*deckRecorder, AUDIO_PLAY_STATE).toInt(), 2);
    EXPECT_EQ(lastOf(*deckRecorder, AUDIO_TRACK_TAB).toInt(), 2);
    // A tab change ended the grid edit.
    EXPECT_FALSE(lastOf(*deckRecorder, AUDIO_GRID_EDIT).toBool());
    const AUDIOWaveformZoomLevel zoom = lastOf(*deckRecorder, AUDIO_WAVEFORM_ZOOM).value<AUDIOWaveformZoomLevel>();
    EXPECT_EQ(zoom.index, 6);
    EXPECT_DOUBLE_EQ(zoom.factor, 0.00420131);
    EXPECT_NEAR(zoom.controllerPosition, 6.0 / 11.0 * common::controlScaleMaximum, 1e-9);
    // The bank assignment goes to the deck's channel and to channel 0.
    QVector<int> bankChannels;
    for (const test::EngineReport &report : deckRecorder->reports()) {
        if (report.code == AUDIO_EFFECT_BANK_ASSIGN)
            bankChannels.append(report.channel);
    }
    EXPECT_EQ(bankChannels, (QVector<int>{1, 0}));
}

TEST_F(DeckSettings, RefreshOfAnEmptyDeckLeavesOutLengthAndPlayState)
{
    onDeck([](BassStream &deck) {
        deck.updateEffectiveLength();
        deck.sendAllProperties();
    });
    const QVector<AUDIOEnum> codes = codesOf(*deckRecorder);
    EXPECT_FALSE(codes.contains(AUDIO_LENGTH));
    EXPECT_FALSE(codes.contains(AUDIO_PLAY_STATE));
    EXPECT_EQ(codes.mid(codes.size() - 2), (QVector<AUDIOEnum>{AUDIO_FILTER_EFFECTS, AUDIO_FILTER_ON}));
}

TEST_F(DeckSettings, WaveformZoomMovesWithinItsLevels)
{
    const struct
    {
        control_value value;
        int level;
        bool reported;
    } steps[] = {
        {test::buttonValue(true, common::controlScaleMaximum, CV_SET), 10, true},
        {test::buttonValue(true, 1, CV_INCREMENT), 10, false},
        {test::buttonValue(true, 1, CV_DECREMENT), 9, true},
        {test::buttonValue(true, 0, CV_SET), 0, true},
        {test::buttonValue(true, 1, CV_DECREMENT), 0, false},
        {test::buttonValue(true, 0, CV_RESET), 6, true},
        // Half of the scale: level 5.5 rounds to 6.
        {test::buttonValue(true, common::controlScaleCentre, CV_SET), 6, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(testing::Message() << step.value.kind << " " << step.value.value);
        deckRecorder->clear();
        onDeck([&](BassStream &deck) { deck.setWaveformZoom(step.value); });
        EXPECT_EQ(ask(1, [](BassStream &deck) { return deck.zoomLevel(); }), step.level);
        EXPECT_EQ(codesOf(*deckRecorder).contains(AUDIO_WAVEFORM_ZOOM), step.reported);
    }
}

TEST_F(DeckSettings, AnEmptiedRecordingBufferReportsAResetLengthFirst)
{
    onDeck([](BassStream &deck) { deck.receiveRecordingBufferLevel(0.0); });
    const QVector<test::EngineReport> reports = deckRecorder->reports();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].code, AUDIO_LENGTH);
    EXPECT_EQ(reports[0].channel, 100000);
    EXPECT_DOUBLE_EQ(reports[0].value.value<AUDIOLength>().length, 1.0);
    EXPECT_EQ(reports[1].code, AUDIO_DECK_RECORD_BUFFER);

    deckRecorder->clear();
    onDeck([](BassStream &deck) { deck.receiveRecordingBufferLevel(0.25); });
    EXPECT_EQ(codesOf(*deckRecorder), QVector<AUDIOEnum>{AUDIO_DECK_RECORD_BUFFER});
    EXPECT_DOUBLE_EQ(lastOf(*deckRecorder, AUDIO_DECK_RECORD_BUFFER).value<AUDIOCircularBufferStatus>().fill, 0.25);
}

TEST_F(DeckSettings, DeckRecordingTogglesItsRingAndFollowsTheRecordSettings)
{
    ASSERT_TRUE(ask(1, [](BassStream &deck) { return deck.recordingRing() != nullptr; }));
    for (const bool recording : {true, false}) {
        deckRecorder->clear();
        onDeck([](BassStream &deck) { deck.toggleDeckRecording(); });
        // While it records, the ring's fill is reported on its own clock.
        QVector<AUDIOEnum> codes = codesOf(*deckRecorder);
        codes.removeAll(AUDIO_DECK_RECORD_BUFFER);
        EXPECT_EQ(codes, QVector<AUDIOEnum>{AUDIO_DECK_RECORDING});
        EXPECT_EQ(lastOf(*deckRecorder, AUDIO_DECK_RECORDING).toBool(), recording);
    }

    // The ring takes a new size from the record settings, and from them only.
    const qint32 stored = app_settings::instance().recordSettings.get()->bufferSize;
    app_settings::instance().recordSettings.update([](RecordSettings &settings) { settings.bufferSize = 16; });
    const auto ringSize = [&] { return ask(1, [](BassStream &deck) { return deck.recordingRing()->capacityMiB(); }); };
    onDeck([](BassStream &deck) { deck.receiveSettingsChanged(SETTINGS_MIXER); });
    EXPECT_EQ(ringSize(), stored);
    onDeck([](BassStream &deck) { deck.receiveSettingsChanged(SETTINGS_RECORD); });
    EXPECT_EQ(ringSize(), 16);
    app_settings::instance().recordSettings.update([&](RecordSettings &settings) { settings.bufferSize = stored; });
}

TEST_F(DeckSettings, WithoutATrackReverseIsRefusedSilently)
{
    EXPECT_EQ(ask(1, [](BassStream &deck) { return deck.setReverse(true); }), 0);
    EXPECT_TRUE(deckRecorder->reports().isEmpty());
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &deck) { return deck.getSpeedRatio(); }), 1.0);
}

TEST_F(DeckSettings, BandFadesAreHeldToTheirRangeAndBands)
{
    const struct
    {
        float factor;
        int band;
        bool taken;
        float stored;
    } cases[] = {{0.5f, 0, true, 0.5f}, {1.5f, 1, true, 1.0f}, {-1.0f, 2, true, 0.0f}, {0.5f, 3, false, 0.0f},
                 {0.5f, -1, false, 0.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << " band " << c.band);
        EXPECT_EQ(ask(1, [&](BassStream &deck) { return deck.applyEQFade(c.factor, c.band); }), c.taken);
        if (c.taken) {
            EXPECT_FLOAT_EQ(ask(1, [&](BassStream &deck) { return deck.eqFade(c.band); }), c.stored);
        }
    }
}

// The crossfader at 10 % and the bass band fader at 10 %: deck 1 sits on the
// first side and deck 2 on the second (the engine's start routing).
class MixerSettingsChanges : public DeckSettings
{
protected:
    void SetUp() override
    {
        DeckSettings::SetUp();
        m_stored = *app_settings::instance().current_cfg_mixer.get();
        onEngine(engine, [&] {
            engine->setCrossfader(10.0f);
            engine->setBassfader(10);
        });
        recorder->clear();
    }

    void TearDown() override
    {
        app_settings::instance().current_cfg_mixer.set(m_stored);
        DeckSettings::TearDown();
    }

    // Stores the record in the settings hub and announces the mixer category,
    // as the mixer settings page does when it saves; returns once the engine
    // has taken it.
    void announce(const cfg_mixer &mixer)
    {
        recorder->clear();
        app_settings::instance().current_cfg_mixer.set(mixer);
        emit app_settings::instance().settings_changed(SETTINGS_MIXER);
        ASSERT_TRUE(recorder->waitFor(AUDIO_XFADER_ENABLED));
    }

    float fade(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.getFade(); });
    }

    float bassFade(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.eqFade(0); });
    }

private:
    cfg_mixer m_stored;
};

TEST_F(MixerSettingsChanges, TheCrossfaderAndBandFadersFollowTheNewCurves)
{
    // The mix curve of slope 0.5 at 10 %: the second side's attenuation runs
    // from 1 at 0 to 0.1035 at 12.5 %, so it gives 1 - 0.2828 there.
    constexpr float kMixSecond = 0.7172f;
    // Each step changes what the one before left. A record: crossfader on,
    // curve, sides reversed.
    const struct
    {
        const char *name;
        cfg_mixer mixer;
        float first;
        float second;
    } steps[] = {
        {"scratch", cfg_mixer{true, cfg_mixer::CROSSFADER_SCRATCH, false}, 1.0f, 1.0f},
        {"mix, sides reversed", cfg_mixer{true, cfg_mixer::CROSSFADER_MIX, true}, kMixSecond, 1.0f},
        {"crossfader off", cfg_mixer{false, cfg_mixer::CROSSFADER_MIX, true}, 1.0f, 1.0f},
        {"mix", cfg_mixer{true, cfg_mixer::CROSSFADER_MIX, false}, 1.0f, kMixSecond},
    };
    ASSERT_NEAR(fade(2), kMixSecond, 1e-4);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        announce(step.mixer);
        EXPECT_NEAR(fade(1), step.first, 1e-4);
        EXPECT_NEAR(fade(2), step.second, 1e-4);
        EXPECT_NEAR(bassFade(1), step.first, 1e-4);
        EXPECT_NEAR(bassFade(2), step.second, 1e-4);
        // The new mode and switch are reported for the views and the settings page.
        EXPECT_EQ(recorder->of(AUDIO_XFADER_MODE).last().value.toInt(), step.mixer.crossfader_curve);
        EXPECT_EQ(recorder->of(AUDIO_XFADER_ENABLED).last().value.toBool(), step.mixer.crossfader_enabled);
        // The positions stay where they were.
        float crossfader = 0.0f;
        int bass = 0;
        onEngine(engine, [&] {
            crossfader = engine->getCrossfader();
            bass = engine->getBassfader();
        });
        EXPECT_FLOAT_EQ(crossfader, 10.0f);
        EXPECT_EQ(bass, 10);
    }
}

TEST_F(MixerSettingsChanges, TheMixerPagesRecordReshapesTheFadersSilently)
{
    onEngine(engine, [&] { engine->receivedMixerValuesChanged(cfg_mixer{true, cfg_mixer::CROSSFADER_MIX, true}); });
    EXPECT_NEAR(fade(1), 0.7172f, 1e-4);
    EXPECT_NEAR(bassFade(1), 0.7172f, 1e-4);
    EXPECT_FLOAT_EQ(bassFade(2), 1.0f);
    EXPECT_TRUE(recorder->reports().isEmpty());
}

TEST_F(MixerSettingsChanges, WhileAutomixRunsTheFadeLengthMovesTheSongEndAlert)
{
    // 20 s at 120 BPM: an alert 8 beats ahead of the end is at 16 s.
    ASSERT_TRUE(load(1, track(QStringLiteral("alert.wav"), 20.0)));
    onEngine(engine, [&] { engine->setAutomixRunning(true); });
    cfg_mixer mixer = *app_settings::instance().current_cfg_mixer.get();
    mixer.automix_fader_duration = 8;
    announce(mixer);
    const double alertedAt = songEndAlertAt(1, 15.0);
    ASSERT_GE(alertedAt, 0.0);
    // Not at the track's end, where an alert of no beats would be.
    EXPECT_GT(alertedAt, 15.9);
    EXPECT_LT(alertedAt, 18.0);
    onEngine(engine, [&] { engine->setAutomixRunning(false); });
}

} // namespace
} // namespace dj::audio
