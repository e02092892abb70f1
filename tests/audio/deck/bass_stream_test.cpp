/*
 * Exercises a deck, its loop region and its meta-object through their public calls, without
 * playing any audio. The fixture tests build decks directly under a plain owner object, with
 * settings kept in a temporary home, and read state back straight after construction, after
 * setters or after destruction. One test also starts the real engine to compare its deck with a
 * plain one. Output rate, settings store, store managers and engine are process-wide, so what one
 * test leaves there is visible to the next. The loop region tests need no deck and use a second
 * thread to create lock contention, while the last test pins the order and arity of the deck's
 * signals and slots.
 */
#include "audio/deck/bass_stream.h"

#include "audio/engine/bass_control.h"
#include "audio/tracks/track_load_manager.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "online/store/beatport_manager.h"
#include "online/store/beatsource_manager.h"
#include "online/qobuz/qobuz_track_downloader.h"
#include "platform/audio/bass.h"
#include "tests/support/temp_home.h"

#include <QFile>
#include <QMetaMethod>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

class BassStreamTest : public ::testing::Test
{
protected:
    // Runs after the test body but before the fixture's members are destroyed, so the temporary
    // home still exists while the settings are saved and closed.
    void TearDown() override
    {
        // The rate lives in a global object and outlasts the test. Without this reset, the 96000
        // left by the last row of the monitor buffer test would carry over into later decks.
        app_settings::instance().outputSampleRate = 44100;
        settings_manager::save_and_close();
    }

    void set(SettingsCategory_enum category, const QString &key, const QString &value)
    {
        settings_manager::instance()->set_value(category, key, value);
    }

    // A deck whose parent is a plain object: no engine services.
    std::unique_ptr<BassStream> makeDeck(int number, TrackLoadManager *loader = nullptr)
    {
        // The deck has two owners, the unique_ptr and the QObject parent. This works because tests
        // destroy the deck first, and a dying QObject removes itself from its parent's child list,
        // so m_owner does not delete it again.
        return std::make_unique<BassStream>(number, nullptr, nullptr, loader, &m_owner);
    }

    // Declared before m_owner, so it is destroyed after it: any deck still attached to m_owner
    // would go while the home is in place.
    test::TempHome home;
    QObject m_owner;
};

TEST_F(BassStreamTest, ParametersStartAtTheirDefaults)
{
    // Each row gives minimum, maximum and default in that order. Ranges need not be symmetric
    // around the default: Gain runs from -24 to 6 and rests at 0, LoopLength from 0.03125 (1/32)
    // to 64 and starts at 4.
    const struct
    {
        DeckParameter which;
        double minimum, maximum, defaultValue;
    } cases[] = {
        {DeckParameter::Volume, 0, 100, 100},       {DeckParameter::Gain, -24, 6, 0},
        {DeckParameter::KeyShift, -12, 12, 0},      {DeckParameter::Pitch, -100, 100, 0},
        {DeckParameter::SampleRateChange, -100, 100, 0}, {DeckParameter::TempoChange, -100, 100, 0},
        {DeckParameter::SpeedRatio, 0.05, 2, 1},    {DeckParameter::BassLevel, -15, 3, 0},
        {DeckParameter::MidLevel, -15, 3, 0},       {DeckParameter::TrebleLevel, -15, 3, 0},
        {DeckParameter::BassEq, -1, 1, 0},          {DeckParameter::MidEq, -1, 1, 0},
        {DeckParameter::TrebleEq, -1, 1, 0},        {DeckParameter::LoopLength, 0.03125, 64, 4},
        {DeckParameter::FilterAmount, -1, 1, 0},
    };
    const auto deck = makeDeck(2);
    for (const auto &c : cases) {
        // Names the failing row by its enum value, since the expectations below share the same
        // source lines for the whole table.
        SCOPED_TRACE(int(c.which));
        const ControlParameter &parameter = deck->parameter(c.which);
        EXPECT_DOUBLE_EQ(parameter.minimum, c.minimum);
        EXPECT_DOUBLE_EQ(parameter.maximum, c.maximum);
        EXPECT_DOUBLE_EQ(parameter.defaultValue, c.defaultValue);
        // A new deck must start at the default, not merely report it, so the current value is
        // compared with the same column.
        EXPECT_DOUBLE_EQ(parameter.current, c.defaultValue);
    }
}

TEST_F(BassStreamTest, ANewDeckIsNamedNumberedAndIdle)
{
    const auto deck = makeDeck(3);
    EXPECT_EQ(deck->objectName(), QStringLiteral("Deck3"));
    EXPECT_EQ(deck->deckNumber(), 3);
    // Deck numbers count from one and indexes from zero, so deck 3 has index 2.
    EXPECT_EQ(deck->deckIndex(), 2);
    EXPECT_EQ(deck->deckMode(), 0);
    EXPECT_FALSE(deck->isTrackLoaded());
    EXPECT_FALSE(deck->isRunning());
    EXPECT_TRUE(deck->isKeyShiftEnabled());
    EXPECT_TRUE(deck->isKeyLock());
    EXPECT_FALSE(deck->isSlipMode());
    EXPECT_TRUE(deck->hasPendingSyncStart());
    EXPECT_TRUE(deck->samplersEnabled());
    // A new deck belongs to neither crossfader side until it is routed to one.
    EXPECT_FALSE(deck->isRoutedToCrossfaderSide(0));
    EXPECT_FALSE(deck->isRoutedToCrossfaderSide(1));
    EXPECT_EQ(deck->trackInfo().trackId, -1);
    // The empty track record carries a placeholder tempo of 90, while getBPM() reports 0 as long
    // as no track is loaded. Code that needs to know whether there is a real tempo cannot go by
    // the record.
    EXPECT_DOUBLE_EQ(deck->trackInfo().beats.bpm, 90.0);
    EXPECT_DOUBLE_EQ(deck->getBPM(), 0.0);
}

TEST_F(BassStreamTest, StoredDeckSettingsApplyOnlyWhenTheyParse)
{
    // Text that is not a number leaves the default: zoom 6, both flags on. A parsed zoom of 0 is
    // kept and does not count as missing. For the flags, 0 means off and values above one still
    // mean on (7 for pfl, 2 for auto gain), but an auto gain of -1 means off.
    const struct
    {
        const char *zoom, *pfl, *autoGain; // nullptr: missing
        int expectedZoom;
        bool expectedPfl, expectedAutoGain;
    } cases[] = {
        {nullptr, nullptr, nullptr, 6, true, true},
        {"abc", "x", "yes", 6, true, true},
        {"3", "0", "0", 3, false, false},
        {"", "", "", 6, true, true},
        {"12", "1", "2", 12, true, true},
        {"0", "7", "-1", 0, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.zoom ? c.zoom : "-") << (c.pfl ? c.pfl : "-"));
        // A nullptr only skips the write. The loop clears the zoom level alone between rows, so a
        // row with a missing pfl or auto gain has to stand before the rows that store them;
        // otherwise it would see the previous row's values.
        if (c.zoom)
            set(SETTINGS_GENERAL, QStringLiteral("zoom_level1"), QLatin1String(c.zoom));
        if (c.pfl)
            set(SETTINGS_AUDIO, QStringLiteral("pfl-deck-1"), QLatin1String(c.pfl));
        if (c.autoGain)
            set(SETTINGS_AUDIO, QStringLiteral("gain-deck-toggled1"), QLatin1String(c.autoGain));
        // Built after the values are stored, because the expectations read what the deck holds
        // right after construction.
        auto deck = makeDeck(1);
        EXPECT_EQ(deck->zoomLevel(), c.expectedZoom);
        EXPECT_EQ(deck->headphoneCue(), c.expectedPfl);
        EXPECT_EQ(deck->isAutoGain(), c.expectedAutoGain);
        // Destroyed explicitly before the zoom level is cleared: the destructor stores the level,
        // so clearing first would let this row's value reach the next one.
        deck.reset();
        // The deck wrote its zoom level back: start each case from a clean store.
        set(SETTINGS_GENERAL, QStringLiteral("zoom_level1"), QString());
    }
}

TEST_F(BassStreamTest, MonitorBufferHoldsOneSecondAtLeastAt44100)
{
    // The capacity equals the output rate but never drops below 44100: 22050 gives 44100, while
    // 96000 gives 96000.
    const struct
    {
        int rate, capacity;
    } cases[] = {{22050, 44100}, {44100, 44100}, {48000, 48000}, {96000, 96000}};
    for (const auto &c : cases) {
        // Set before the deck is made, and a new deck is made per row, so each capacity comes from
        // a deck constructed under that rate.
        app_settings::instance().outputSampleRate = c.rate;
        EXPECT_EQ(makeDeck(1)->monitorBufferCapacity(), c.capacity) << c.rate;
    }
}

TEST_F(BassStreamTest, OnlyAnEngineParentGetsTheDownloadAndStoreConnections)
{
    // Device 0 is the BASS "no sound" device, so no audio hardware is needed. If initialisation
    // fails, for instance because an earlier test already did it, the device is selected for this
    // thread instead.
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    // Declared before the decks so that it outlives the one that holds a pointer to it.
    TrackLoadManager loader;
    const auto plain = makeDeck(1, &loader);
    auto *plainDownloader = plain->findChild<QOBUZTrackDownloader *>();
    ASSERT_NE(plainDownloader, nullptr);
    // QObject::disconnect returns true only if it broke a connection, so it serves here as a
    // probe, with nullptr as a wildcard for receiver or slot. A successful probe also removes the
    // connection and cannot be repeated.
    EXPECT_FALSE(QObject::disconnect(plainDownloader, &QOBUZTrackDownloader::fileReady, nullptr, nullptr));
    EXPECT_FALSE(QObject::disconnect(BeatportManager::instance(), &BeatportManager::trackLoaded, plain.get(), nullptr));
    EXPECT_FALSE(
        QObject::disconnect(BeatsourceManager::instance(), &BeatsourceManager::failed, plain.get(), nullptr));
    // The loader connection depends on the loader being passed in, not on the kind of parent: the
    // plain deck has it, and the deck made without a loader below does not.
    EXPECT_TRUE(QObject::disconnect(&loader, &TrackLoadManager::done, plain.get(), nullptr));
    const auto withoutLoader = makeDeck(2);
    EXPECT_FALSE(QObject::disconnect(&loader, &TrackLoadManager::done, withoutLoader.get(), nullptr));

    BassControl *engine = BassControl::instance();
    BassStream *deck = engine->getDeck(1);
    auto *downloader = deck->findChild<QOBUZTrackDownloader *>();
    ASSERT_NE(downloader, nullptr);
    // The receiver of this signal is the engine itself; in the three probes that follow it is the
    // deck.
    EXPECT_TRUE(QObject::disconnect(downloader, &QOBUZTrackDownloader::fileReady, engine, nullptr));
    EXPECT_TRUE(QObject::disconnect(BeatportManager::instance(), &BeatportManager::trackLoaded, deck, nullptr));
    EXPECT_TRUE(QObject::disconnect(BeatsourceManager::instance(), &BeatsourceManager::failed, deck, nullptr));
    EXPECT_TRUE(QObject::disconnect(engine->trackLoader(), &TrackLoadManager::done, deck, nullptr));
    // The probes have cut connections of this process-wide engine, so it is removed rather than
    // left for a later test. The deck pointer must not be used after this.
    BassControl::deleteInstance();
}

TEST_F(BassStreamTest, CueFlagsAreStoredAndTheHeldCueReported)
{
    const auto deck = makeDeck(4);
    // Collects only the held-cue reports, as pairs of channel and state; other property changes
    // pass through the same signal and are ignored.
    QVector<QPair<int, bool>> reports;
    QObject::connect(deck.get(), &BassStream::stream_property_changed,
                     [&reports](AUDIOEnum code, int channel, QVariant value) {
                         if (code == AUDIO_CUE_HELD)
                             reports.append({channel, value.toBool()});
                     });
    EXPECT_FALSE(deck->isCueing());
    deck->setCueing(true);
    EXPECT_TRUE(deck->isCueing());
    // Holding the cue also turns on smart cueing, whereas hot cueing is a separate flag that stays
    // off until it is set.
    EXPECT_TRUE(deck->isSmartCueing());
    EXPECT_FALSE(deck->isHotCueing());
    deck->setHotCueing(true);
    EXPECT_TRUE(deck->isHotCueing());
    deck->setCueing(false);
    // The channel is the deck number, 4, not its index. Two entries for three setter calls show
    // that setHotCueing() sends no held-cue report.
    EXPECT_EQ(reports, (QVector<QPair<int, bool>>{{4, true}, {4, false}}));
}

TEST_F(BassStreamTest, DestroyingATrackDeckClearsItsLastTrackAndSampleFiles)
{
    // Files for both decks are planted up front, except samples3.xml. Its check further down
    // therefore shows that the sampler deck writes none, not that it deletes one.
    for (const char *name : {"/song2.xml", "/samples2.xml", "/song3.xml"}) {
        QFile file(home.dataFolder() + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<song path=\"/old.mp3\"/>");
    }
    // Made and destroyed at once in its initial mode 0, so the removal of both files is the work
    // of construction and destruction alone.
    makeDeck(2).reset();
    auto sampler = makeDeck(3);
    // Mode 1 turns the deck into a sampler deck, and it must be set before the reset because the
    // destructor's handling of the files depends on it.
    sampler->setDeckMode(1);
    sampler.reset();
    EXPECT_FALSE(QFile::exists(home.dataFolder() + QStringLiteral("/song2.xml")));
    EXPECT_FALSE(QFile::exists(home.dataFolder() + QStringLiteral("/samples2.xml")));
    // A sampler deck keeps its slots instead of a track; empty ones leave no file.
    EXPECT_FALSE(QFile::exists(home.dataFolder() + QStringLiteral("/song3.xml")));
    EXPECT_FALSE(QFile::exists(home.dataFolder() + QStringLiteral("/samples3.xml")));
    // No zoom level was stored for deck 3, so the 6 found here is the default, written back when
    // the deck was destroyed.
    EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("zoom_level3")),
              QStringLiteral("6"));
}


// The audio thread tries the loop's lock once per block: while the control
// path holds it the block goes without, otherwise it reads the whole region.
TEST(LoopRegionTest, TryReadSkipsWhileTheControlPathHoldsTheLock)
{
    LoopRegion region;
    // Reads from a thread of its own, so that during an update the attempt comes from a different
    // thread than the one holding the lock. The join makes the result complete before it is
    // returned.
    const auto readOnAudioThread = [&region] {
        std::optional<LoopBounds> read;
        std::thread([&] { read = region.tryRead(); }).join();
        return read;
    };
    std::optional<LoopBounds> fresh = readOnAudioThread();
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->active);
    EXPECT_EQ(fresh->start, -1);

    // Starts with a value so that the later check for empty can only pass if the failed read
    // really overwrote it.
    std::optional<LoopBounds> duringChange{LoopBounds()};
    region.update([&](LoopBounds &bounds) {
        bounds.active = true;
        bounds.kind = 2;
        bounds.start = 44100;
        bounds.end = 88200;
        // Runs inside the update callback, with the lock held. If tryRead() waited for the lock,
        // the reader would wait for the update and the update for the join, and the test would
        // hang.
        duringChange = readOnAudioThread();
    });
    EXPECT_FALSE(duringChange);

    const std::optional<LoopBounds> after = readOnAudioThread();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->active);
    EXPECT_EQ(after->kind, 2);
    EXPECT_EQ(after->start, 44100);
    EXPECT_EQ(after->end, 88200);
    // The update left this field alone, so it keeps its initial -1: changes are made in place on
    // the existing bounds, not on a blank set.
    EXPECT_EQ(after->previousEnd, -1);

    region.clear();
    const std::optional<LoopBounds> cleared = readOnAudioThread();
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->active);
    EXPECT_EQ(cleared->end, -1);
}


// The engine and the views reach the deck by these signals and slots, queued
// and by name: the meta-object holds them in this order, a slot with a
// default argument a second time without it ("name/arguments").
TEST(BassStreamMetaObject, SignalsThenSlotsInTheirOrder)
{
    // Entries hold name and argument count only, so a changed argument type goes unnoticed, while
    // a reordered, added or renamed method fails. The run "SetLoopStart/1", "/0", "/2", "/1" is
    // two overloads, each followed by its shorter form without the default argument.
    const char *const expected[] = {
        "getSoundCloudMedia/3", "getTidalMedia/2", "stream_property_changed/3", "stream_error/3", "syncRequested/2",
        "volumeChanged/1", "tempoChanged/1", "samplerateChanged/1", "keyChanged/1", "durationChanged/1",
        "bpmChanged/1", "scan_bpm_thread_kill_send/0", "MultiplyStepsPerBeat/1", "downloadQOBUZFile/3",
        "deckConfigEnded/2", "sendNotificationWithLabel/2", "onTimer_pitch_reset/0", "onTimer_seek/0",
        "onTimer_pitch_bend/0", "onTapTimerTimeout/0", "receiveSyncSignal/1", "receiveBeatFromTrack/2",
        "receiveFileError/1", "receiveCustomEffectListElementAdded/1",
        "receiveCustomEffectListElementAboutToBeRemoved/1", "receiveCustomEffectListElementEdited/1",
        "receive_scratch_timed_out/0", "receiveRecordingCanceled/0", "receiveRecordingBufferLevel/1",
        "soundcloudFinished/1", "soundcloudFailed/1", "soundcloudProgressed/2", "tidalFinished/1", "tidalFailed/1",
        "tidalProgressed/2", "receive_beatport_download_finished/1", "receive_beatport_download_fail/3",
        "receive_beatport_download_progress/2", "receive_beatsource_download_finished/1",
        "receive_beatsource_download_fail/3", "receive_beatsource_download_progress/2", "trackLoadedInRAM/3",
        "trackLoadedInRAMProgress/2", "updateBeatInfo/0", "setPitchBend/2", "getPitchBendOriginalStrech/0",
        "setTempo/1", "setSamplerate/1", "setPercentSamplerate/1", "setKey/1", "setGain/1", "getGain/0",
        "updateScratch/0", "resetSamplerate/0", "resetTempo/0", "breakLoopIfSeekOutOfRange/2",
        "breakLoopIfSeekOutOfRange/1", "startBassPipeline/0", "play/2", "play/1", "playWhenAudioBufferGetsFilled/1",
        "pause/0", "stop/0", "restart/0", "isBreakingOrAccelerating/0", "setBytesPosition/3", "isCueSet/1",
        "setCue/1", "setCue/3", "setCue/2", "setCueName/2", "setCueColor/2", "removeCue/1", "removeAllCues/0",
        "goToCue/2", "goToCue/1", "getActiveCue/0", "getCurrentFilterFXID/0", "setActiveCue/1",
        "setActiveCueToFirst/0", "posIsAtCue/1", "isCueing/0", "isHotCueing/0", "getCuePositionInSeconds/1",
        "setCueing/1", "setHotCueing/1", "isSmartCueing/0", "sendAllCues/0", "SetLoopStart/1", "SetLoopStart/0",
        "SetLoopStart/2", "SetLoopStart/1", "SetLoopEnd/2", "SetLoopEnd/4", "removeLoop/1", "removeLoop/0",
        "isLooping/0", "isSlicing/0", "setLoopLengthToNearestAutoValue/0", "SetLoopLengthInBeats/1",
        "GetLoopLengthBeats/0", "GetLoopStartInSeconds/0", "GetLoopEndInSeconds/0", "GetLoopLengthSeconds/0",
        "GetBeatIntervalInSeconds/0", "SetLoopVolDSP/2", "RemoveLoopVolDSP/0", "saveSlipPosition/0",
        "restoreSlipPosition/0", "forceRestoreSlipPosition/0", "applyEQFade/2", "setBass/1", "setMid/1",
        "setTreble/1", "getBass/1", "getBass/0", "getMid/1", "getMid/0", "getTreble/1", "getTreble/0", "killBass/1",
        "killMid/1", "killTreble/1", "toggleKillBass/0", "toggleKillMid/0", "toggleKillTreble/0", "scratchTo/3",
        "scratchStop/0", "isScratchStillActive/0", "scratchSpeedEstimator/1", "databaseTagChanged/1",
        "receiveSettingsChanged/1",
    };
    const QMetaObject &meta = BassStream::staticMetaObject;
    std::vector<std::string> methods;
    int signalCount = 0;
    // Starting at methodOffset() leaves out the methods inherited from the base classes.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        methods.push_back(method.name().toStdString() + '/' + std::to_string(method.parameterCount()));
        signalCount += method.methodType() == QMetaMethod::Signal;
    }
    EXPECT_EQ(methods, std::vector<std::string>(std::begin(expected), std::end(expected)));
    // The first 16 entries of the list are the signals, up to "sendNotificationWithLabel/2". A new
    // signal needs both an entry there and a higher count here.
    EXPECT_EQ(signalCount, 16);
}

} // namespace
} // namespace dj::audio
