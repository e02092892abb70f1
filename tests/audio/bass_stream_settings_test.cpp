// The deck's refresh report, its waveform zoom, track tab and grid-edit
// flags, its deck-recording reports and the band and crossfader fades the
// engine hands it.

#include "audio/bass_stream.h"

#include "audio/bass_control.h"
#include "common/app_settings.h"
#include "tests/audio/engine_actions_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace dj::audio {
namespace {

using test::onEngine;

// Keeps the order and the repeats, so a test can compare a whole sequence of reports at once.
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
    // Without a report the result is an empty QVariant, which converts to 0 or false. A test that
    // expects such a value should also check that the code was reported, as the refresh test does
    // with its full list.
    const QVector<test::EngineReport> reports = recorder.of(code);
    return reports.isEmpty() ? QVariant() : reports.last().value;
}

// Adds a recorder on deck 1 to the engine fixture. The tests act on the deck through onDeck() or
// ask(), then read what the recorder gathered since it was attached or last cleared.
class DeckSettings : public test::EngineWithTracks
{
protected:
    void SetUp() override
    {
        // The base sets up the engine, so it has to run before getDeck(1) is called on it.
        EngineWithTracks::SetUp();
        deckRecorder = std::make_unique<test::EngineRecorder>(engine->getDeck(1));
    }

    void onDeck(const std::function<void(BassStream &)> &fn)
    {
        // The inner lambda holds fn by reference, so this relies on onEngine having run it by the
        // time it returns.
        onEngine(engine, [&] { fn(*engine->getDeck(1)); });
    }

    std::unique_ptr<test::EngineRecorder> deckRecorder;
};

TEST_F(DeckSettings, RefreshOfAPausedTrackReportsTheWholeDeckInOrder)
{
    const QString path = track(QStringLiteral("refresh.wav"), 20.0);
    ASSERT_TRUE(load(1, path));
    // Grid editing is switched on before the tab changes, because the tab change is what ends it.
    // The refresh must then report tab 2 and grid editing off.
    onDeck([](BassStream &deck) {
        deck.updateEffectiveLength();
        deck.setGridEditMode(true);
        deck.showTrackTab(2);
    });
    // Loading and the calls above send reports of their own. Clearing them leaves the refresh
    // alone to be compared.
    deckRecorder->clear();
    onDeck([](BassStream &deck) { deck.sendAllProperties(); });

    // The loop report (46) comes with its loop-size report (103); the track has no cues.
    const QVector<AUDIOEnum> expected{
        AUDIO_LENGTH,       AUDIO_DECK_VOLUME,        AUDIO_GAIN,       AUDIO_EQ_BASS,
        AUDIO_EQ_MID,       AUDIO_EQ_TREBLE,          AUDIO_KILL_BASS,  AUDIO_KILL_MID,
        AUDIO_KILL_TREBLE,  AUDIO_KEY,                AUDIO_KEY_LOCK,   AUDIO_PITCH,
        AUDIO_SNAP,         AUDIO_SLIP,               AUDIO_FILTER,     AUDIO_FILTER_ON,
        AUDIO_MAGIC_FADE,   AUDIO_DECK_SAMPLERS_ON,   AUDIO_DECK_RECORDING, AUDIO_PITCH_RESET_STOPPED,
        AUDIO_PLAY_STATE,   AUDIO_EFFECT_BANK_ASSIGN, AUDIO_EFFECT_BANK_ASSIGN, AUDIO_EFFECTS,
        AUDIO_EFFECTS,      AUDIO_LOOP,               AUDIO_LOOP_LENGTH,   AUDIO_KEY_RESULTS,
        AUDIO_BPM_RESULTS,  AUDIO_MEDIA_INFO,         AUDIO_EFFECT_BANK_WETNESS, AUDIO_DECK_RECORD_BUFFER,
        AUDIO_SYNC,         AUDIO_QUANTIZE,           AUDIO_WAVEFORM_ZOOM, AUDIO_TRACK_TAB,
        AUDIO_DECK_MODE,    AUDIO_GRID_EDIT,          AUDIO_QUANTIZE,   AUDIO_AUTO_LOOP,
        AUDIO_SAMPLER_PAGES, AUDIO_AUTO_GAIN};
    // The match is exact in order and in number. AUDIO_EFFECT_BANK_ASSIGN, AUDIO_EFFECTS and
    // AUDIO_QUANTIZE each come twice, and a report added to the refresh has to be added to this
    // list at its place.
    EXPECT_EQ(codesOf(*deckRecorder), expected);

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
    // The controller position is the level's share of 11 steps: level 6 gives 6/11 of the scale.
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
        // The recorder is not cleared after this call, so the checks below show that it sends no
        // length either.
        deck.updateEffectiveLength();
        deck.sendAllProperties();
    });
    const QVector<AUDIOEnum> codes = codesOf(*deckRecorder);
    EXPECT_FALSE(codes.contains(AUDIO_LENGTH));
    EXPECT_FALSE(codes.contains(AUDIO_PLAY_STATE));
    // The refresh still runs through to its last report without a track.
    EXPECT_EQ(codes.last(), AUDIO_AUTO_GAIN);
}

TEST_F(DeckSettings, WaveformZoomMovesWithinItsLevels)
{
    // The steps build on each other, each starting from the level the one before left. A set value
    // is scaled by 11, rounded and held to levels 0 to 10: full scale gives 11, held to 10. A step
    // that leaves the level where it was sends no report, which is why the last one, 6 to 6,
    // expects none.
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
        // Cleared for each step, so that a report from the step before does not count for this
        // one.
        deckRecorder->clear();
        onDeck([&](BassStream &deck) { deck.setWaveformZoom(step.value); });
        EXPECT_EQ(ask(1, [](BassStream &deck) { return deck.zoomLevel(); }), step.level);
        EXPECT_EQ(codesOf(*deckRecorder).contains(AUDIO_WAVEFORM_ZOOM), step.reported);
    }
}

TEST_F(DeckSettings, AnEmptiedRecordingBufferReportsAResetLengthFirst)
{
    // A fill of 0 means the buffer was emptied, so a length report of 1.0 goes out before the fill
    // itself. It carries channel 100000 instead of the deck's number 1. Any length that listeners
    // still hold for the recording is replaced before they see the new fill.
    onDeck([](BassStream &deck) { deck.receiveRecordingBufferLevel(0.0); });
    const QVector<test::EngineReport> reports = deckRecorder->reports();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].code, AUDIO_LENGTH);
    EXPECT_EQ(reports[0].channel, 100000);
    EXPECT_DOUBLE_EQ(reports[0].value.value<AUDIOLength>().length, 1.0);
    EXPECT_EQ(reports[1].code, AUDIO_DECK_RECORD_BUFFER);

    deckRecorder->clear();
    // A fill above 0 leaves the length alone and sends the buffer status only.
    onDeck([](BassStream &deck) { deck.receiveRecordingBufferLevel(0.25); });
    EXPECT_EQ(codesOf(*deckRecorder), QVector<AUDIOEnum>{AUDIO_DECK_RECORD_BUFFER});
    EXPECT_DOUBLE_EQ(lastOf(*deckRecorder, AUDIO_DECK_RECORD_BUFFER).value<AUDIOCircularBufferStatus>().fill, 0.25);
}

TEST_F(DeckSettings, DeckRecordingTogglesItsRingAndFollowsTheRecordSettings)
{
    // The deck has its ring before recording is first switched on. The toggles below change only
    // whether it records.
    ASSERT_TRUE(ask(1, [](BassStream &deck) { return deck.recordingRing() != nullptr; }));
    // The first toggle switches recording on and the second off, so the size checks below run with
    // recording stopped.
    for (const bool recording : {true, false}) {
        deckRecorder->clear();
        onDeck([](BassStream &deck) { deck.toggleDeckRecording(); });
        EXPECT_EQ(codesOf(*deckRecorder), QVector<AUDIOEnum>{AUDIO_DECK_RECORDING});
        EXPECT_EQ(lastOf(*deckRecorder, AUDIO_DECK_RECORDING).toBool(), recording);
    }

    // The ring takes a new size from the record settings, and from them only.
    const qint32 stored = app_settings::instance().recordSettings.get()->bufferSize;
    // This changes the stored setting only. The deck's ring keeps its size until
    // receiveSettingsChanged(SETTINGS_RECORD) tells it to look again.
    app_settings::instance().recordSettings.update([](RecordSettings &settings) { settings.bufferSize = 16; });
    const auto ringSize = [&] { return ask(1, [](BassStream &deck) { return deck.recordingRing()->capacityMiB(); }); };
    onDeck([](BassStream &deck) { deck.receiveSettingsChanged(SETTINGS_MIXER); });
    // The store already holds 16 here, yet news about the mixer settings must not make the ring
    // take it.
    EXPECT_EQ(ringSize(), stored);
    onDeck([](BassStream &deck) { deck.receiveSettingsChanged(SETTINGS_RECORD); });
    EXPECT_EQ(ringSize(), 16);
    // The settings instance is shared by the whole process, so the old size is put back for the
    // tests that follow.
    app_settings::instance().recordSettings.update([&](RecordSettings &settings) { settings.bufferSize = stored; });
}

TEST_F(DeckSettings, WithoutATrackReverseIsRefusedSilently)
{
    // A refusal returns 0 and sends no report, and the speed ratio stays at 1.0, the value for
    // forward play.
    EXPECT_EQ(ask(1, [](BassStream &deck) { return deck.setReverse(true); }), 0);
    EXPECT_TRUE(deckRecorder->reports().isEmpty());
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &deck) { return deck.getSpeedRatio(); }), 1.0);
}

TEST_F(DeckSettings, BandFadesAreHeldToTheirRangeAndBands)
{
    // Factors are held to 0 to 1: 1.5 is stored as 1 and -1 as 0, and both still count as taken.
    // Bands run from 0 to 2, so 3 and -1 are refused whatever the factor.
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
        // Read back only for bands that exist. For the refused ones the stored column is a filler.
        if (c.taken)
            EXPECT_FLOAT_EQ(ask(1, [&](BassStream &deck) { return deck.eqFade(c.band); }), c.stored);
    }
}

} // namespace
} // namespace dj::audio
