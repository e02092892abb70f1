// The engine's action dispatcher: which deck a channel names, the actions it
// accepts and drops, the on-air report after deck actions, the automix
// question that holds every action back, and the engine's slots for settings,
// device changes and downloads.

#include "audio/engine/bass_control.h"

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/deck/bass_stream.h"
#include "audio/engine/tempo_clock.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "midi/midi_controller.h"
#include "online/qobuz/qobuz_cache.h"
#include "platform/audio/bass.h"
#include "platform/audio/engine/device_backend.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/support/fake_devices.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

// Base fixture: a fresh engine singleton per test with a recorder attached to it. A test
// dispatches an action, then reads from the recorder which reports came out and on which channel.
// The expectations stand right after the calls because dispatch and onEngine return when the
// engine has done the work; what comes back later is waited for.
class EngineActions : public ::testing::Test
{
protected:
    // Device 0 is the BASS output without sound, so no sound card is needed. The init fails when
    // the device is already initialised, for example by a suite that ran earlier in the same
    // process; then it just has to be selected.
    static void SetUpTestSuite()
    {
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    // The temporary home is a member and so exists before this runs: the engine is created with it
    // in place. The recorder follows at once, so that it hears what the engine reports from here
    // on.
    void SetUp() override
    {
        engine = BassControl::instance();
        recorder = std::make_unique<test::EngineRecorder>(engine);
    }

    // The engine goes first, then the settings are saved and closed. Both happen before the
    // members are destroyed, so the temporary home is still there when the settings are written.
    void TearDown() override
    {
        BassControl::deleteInstance();
        settings_manager::save_and_close();
    }

    // Sets all four decks in one call on the engine, so no action runs between two of the changes.
    // modes[0] belongs to deck 1. In the tables of these tests mode 0 is a track deck, 1 a sampler
    // and 2 an external source.
    void setDeckModes(const std::array<int, 4> &modes)
    {
        onEngine(engine, [&] {
            for (int deck = 1; deck <= 4; ++deck)
                engine->getDeck(deck)->setDeckMode(modes[size_t(deck - 1)]);
        });
    }

    // The deck an action on the channel reached: unloading a deck makes it
    // report all its properties on its own channel. 0 when none was reached.
    int deckReachedBy(int channel)
    {
        // Reports left from a mode change or an earlier probe would be taken for the answer, so
        // they go first.
        recorder->clear();
        dispatch(engine, UI_UNLOAD_DECK, channel);
        const QVector<int> channels = recorder->channelsOf(AUDIO_DECK_MODE);
        // An action may reach one deck at most. A second report fails the test here, while the
        // first is still returned for the caller's comparison.
        EXPECT_LE(channels.size(), 1);
        return channels.isEmpty() ? 0 : channels.first();
    }

    // Declared first and therefore destroyed last, after the recorder and the other members.
    dj::test::TempHome home;
    // Context of the test's own queued connections to the engine.
    QObject receiver;
    // The singleton itself, not owned through this pointer; TearDown deletes it, so it must not be
    // used after that.
    BassControl *engine = nullptr;
    // Outlives the engine.
    std::unique_ptr<test::EngineRecorder> recorder;
};

// Sends an unload on each channel and looks at which deck answers. The cases cover direct deck
// numbers, the tempo master's channel -1, the two ranges that carry a deck in their leading digit,
// and numbers outside them.
TEST_F(EngineActions, ChannelsNameTheirDecks)
{
    // Channel -1 is the tempo master's deck, or deck 1 without a master. In the thousands the
    // first digit names a sampler deck: 2003 / 1000 = 2 reaches deck 2 in sampler mode and nothing
    // in track mode. From 100000 on the deck is channel / 100000 whatever its mode: 200003 gives
    // 2, 499999 gives 4.
    const struct
    {
        int channel;
        int masterDeck;     // 0: no tempo master
        bool deck2Sampler;  // deck 2 in sampler mode (decks 3 and 4 always are)
        int expectedDeck;   // 0: none
    } cases[] = {
        {-1, 0, false, 1},      {-1, 3, false, 3},        {1, 0, false, 1},       {4, 0, false, 4},
        {2003, 0, false, 0},    {2003, 0, true, 2},       {3001, 0, false, 3},    {1000, 0, false, 0},
        {4999, 0, false, 4},    {200003, 0, false, 2},    {400000, 0, false, 4},  {499999, 0, false, 4},
        {500, 0, false, 0},     {5000, 0, false, 0},      {99999, 0, false, 0},   {7, 0, false, 0},
        {5, 0, false, 0},       {99, 0, false, 0},        {-2, 0, false, 0},      {-5, 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << ", master " << c.masterDeck
                                        << (c.deck2Sampler ? ", deck 2 sampler" : ""));
        // Master and mode are set anew for every row, because the engine lives through the whole
        // table and would carry them over from the row before. A null source takes the master
        // away.
        onEngine(engine, [&] {
            engine->tempoClock()->setMasterSource(c.masterDeck ? engine->getDeck(c.masterDeck) : nullptr);
            engine->getDeck(2)->setDeckMode(c.deck2Sampler ? 1 : 0);
        });
        EXPECT_EQ(deckReachedBy(c.channel), c.expectedDeck);
    }
}

TEST_F(EngineActions, DefaultChannelTakesTheFirstTrackDeckWithoutTrack)
{
    // Channel 0 goes to the lowest deck in mode 0. In {1, 0, 1, 1} deck 1 is a sampler, so deck 2
    // is taken; with {1, 1, 1, 1} no deck qualifies and the action is dropped. The decks are empty
    // here; how held tracks change the choice is tested further down.
    const struct
    {
        std::array<int, 4> modes;
        int expectedDeck;
    } cases[] = {
        {{0, 0, 1, 1}, 1},
        {{1, 0, 1, 1}, 2},
        {{1, 1, 0, 1}, 3},
        {{2, 1, 1, 0}, 4}, // an external-source deck is no track deck
        {{1, 1, 1, 1}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.modes[0] << c.modes[1] << c.modes[2] << c.modes[3]);
        // The modes are set before the probe, which clears the recorder first, so reports of the
        // mode change itself do not count as an answer.
        setDeckModes(c.modes);
        EXPECT_EQ(deckReachedBy(0), c.expectedDeck);
    }
}

TEST_F(EngineActions, SubItemChannelOfAMissingDeckIsRefusedWithALogLine)
{
    // 500001 / 100000 = 5 is the first deck number past the four decks. 2147483647 is the largest
    // int and checks the upper end of the range; it would name deck 21474.
    for (const int channel : {500001, 2147483647}) {
        SCOPED_TRACE(channel);
        // A new capture for each channel, so that the count of one warning below belongs to this
        // dispatch alone.
        dj::test::LogCapture log;
        EXPECT_EQ(deckReachedBy(channel), 0);
        EXPECT_TRUE(recorder->reports().isEmpty());
        const QStringList warnings = log.lines(QtWarningMsg);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("unload_deck")));
        EXPECT_TRUE(warnings.first().contains(QString::number(channel)));
    }
    // Channels that name no deck by their range are dropped without a word.
    dj::test::LogCapture log;
    // 99999 lies one below the sub-item range that starts at 100000, so it marks the border
    // between the silent drop and the logged refusal.
    for (const int channel : {99999, 7, -5})
        EXPECT_EQ(deckReachedBy(channel), 0);
    EXPECT_TRUE(log.lines(QtWarningMsg).isEmpty());
}

TEST_F(EngineActions, IgnoredAndUnknownActionsReportNothing)
{
    // Plain numbers cast to the enum, so that values without a meaning to the dispatcher can be
    // sent as well. They go to deck 1 with a pressed button, which is a valid target: the silence
    // comes from the action, not from a refused channel.
    const int quiet[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   16,  27,  28,  29,  36,  37,  49,  50,
                         77,  87,  95,  96,  102, 122, 123, 138, 139, 140, 145, 146, 147, 148, 149, 151, 158, 160,
                         176, 189, 191, 192, 194, 204, 210, 224, 244, 300, -3};
    for (const int action : quiet) {
        SCOPED_TRACE(action);
        recorder->clear();
        dispatch(engine, UIActionEnum(action), 1, buttonValue(true, 1));
        EXPECT_TRUE(recorder->reports().isEmpty());
    }
    // A deck action on the same channel does report.
    dispatch(engine, UI_PLAY, 1, buttonValue(true));
    // Shows that the recorder was listening all along; without it, the empty reports above would
    // also pass with a recorder that hears nothing.
    EXPECT_EQ(recorder->channelsOf(AUDIO_ON_AIR), QVector<int>{1});
}

TEST_F(EngineActions, DeckActionsOnADeckChannelReportItsOnAirState)
{
    // The on-air report needs both a suitable action and a plain deck number as the channel.
    // UI_PAUSE and UI_SET_CUE on deck 1 give none. UI_PLAY on 0, -1 or 100001 gives none either,
    // although such channels do resolve to a deck.
    const struct
    {
        UIActionEnum action;
        int channel;
        QVector<int> reported;
    } cases[] = {
        {UI_PLAY, 2, {2}},          {UI_PLAY_PAUSE, 1, {1}},   {UI_CUE_STOP, 3, {3}}, {UI_CUE_PLAY, 4, {4}},
        {UI_HOT_CUE, 1, {1}},       {UI_PAUSE, 1, {}},         {UI_SET_CUE, 1, {}},   {UI_PLAY, 0, {}},
        {UI_PLAY, -1, {}},          {UI_PLAY, 100001, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << common::uiActionKeyword(c.action).toStdString() << " on " << c.channel);
        recorder->clear();
        dispatch(engine, c.action, c.channel, buttonValue(true, 1));
        EXPECT_EQ(recorder->channelsOf(AUDIO_ON_AIR), c.reported);
        // Decks without a track are never on air.
        for (const test::EngineReport &report : recorder->of(AUDIO_ON_AIR))
            EXPECT_FALSE(report.value.toBool());
    }
}

TEST_F(EngineActions, ControllerActionsAreMarkedForTheControllers)
{
    // The engine tells a controller's action from others by the slot it arrives at, so the signal
    // is wired to that slot here. dispatch does not go through this signal.
    QObject::connect(midi::MidiController::instance(), &midi::MidiController::send_midi_action, engine,
                     &BassControl::received_controller_action);
    // Actions from elsewhere leave the mark alone.
    dispatch(engine, UI_PLAY, 1);
    // The mark is reported by the monitor tick, not by the action itself. Several ticks are run so
    // that a mark wrongly set would have had its chance to show.
    for (int tick = 0; tick < 3; ++tick)
        test::runMonitorTick(engine);
    EXPECT_TRUE(recorder->of(AUDIO_CONTROLLER_ACTION).isEmpty());

    emit midi::MidiController::instance()->send_midi_action(UI_PLAY, 1, buttonValue(true));
    ASSERT_TRUE(recorder->waitFor(AUDIO_CONTROLLER_ACTION));
    // Channel 0, although the action was for deck 1: the report says that a controller acted, not
    // on which deck.
    EXPECT_EQ(recorder->of(AUDIO_CONTROLLER_ACTION).first().channel, 0);
    // The fixture deletes just the engine, so the controller singleton used here is dropped by the
    // test itself.
    midi::MidiController::deleteInstance();
}

TEST_F(EngineActions, EveryActionWaitsForTheAnswerToTheAutomixQuestion)
{
    // Must exist before the question is asked, since it is what answers the box. The answer is No,
    // so the question has no effect on the decks.
    dj::test::MessageBoxAnswerer answerer(QMessageBox::No);
    // The question and both actions run in a single call on the engine. The answer has to come
    // back to the engine as a later call, so it cannot arrive between them and let an action
    // through.
    onEngine(engine, [&] {
        engine->askToUnloadPlayingDecks(QStringLiteral("Unload the playing decks?"), 2);
        // Asked and not answered yet: dropped.
        engine->received_ui_action(UI_PLAY, 1, buttonValue(true));
        engine->received_ui_action(UI_SCRATCH_MODE, 0, buttonValue(true));
    });
    EXPECT_TRUE(recorder->reports().isEmpty());

    ASSERT_TRUE(dj::test::waitFor([&] { return answerer.seen().size() == 1; }));
    EXPECT_EQ(answerer.seen().first().title, QStringLiteral("QUAVEX"));
    EXPECT_EQ(answerer.seen().first().text, QStringLiteral("Unload the playing decks?"));
    EXPECT_EQ(answerer.seen().first().icon, QMessageBox::Question);

    // The answer came back: actions run again.
    ASSERT_TRUE(dj::test::waitFor([&] {
        // Seeing the box answered does not mean that the engine has the answer yet. Play is
        // therefore sent again on each try; tries that come too early are dropped without a
        // report, and the first one accepted ends the wait.
        dispatch(engine, UI_PLAY, 1, buttonValue(true));
        return !recorder->of(AUDIO_ON_AIR).isEmpty();
    }));
    EXPECT_EQ(recorder->channelsOf(AUDIO_ON_AIR).first(), 1);
}

TEST_F(EngineActions, MixerSettingsReachTheEngineAndAreReported)
{
    cfg_mixer mixer;
    mixer.crossfader_curve = cfg_mixer::CROSSFADER_SCRATCH;
    mixer.crossfader_enabled = false;
    app_settings::instance().current_cfg_mixer.set(mixer);
    emit app_settings::instance().settings_changed(SETTINGS_MIXER);
    // The wait is for the enabled state alone. The curve must have been reported by then, exactly
    // once, or the next check fails.
    ASSERT_TRUE(recorder->waitFor(AUDIO_XFADER_ENABLED));
    ASSERT_EQ(recorder->of(AUDIO_XFADER_MODE).size(), 1);
    EXPECT_EQ(recorder->of(AUDIO_XFADER_MODE).first().value.toInt(), 1);
    EXPECT_EQ(recorder->of(AUDIO_XFADER_MODE).first().channel, 0);
    EXPECT_FALSE(recorder->of(AUDIO_XFADER_ENABLED).first().value.toBool());

    // The values the mixer page sends change nothing that is reported.
    recorder->clear();
    // Calls the slot directly with the same values and looks for any report at all: this way in is
    // silent, unlike the settings signal above.
    onEngine(engine, [&] { engine->receivedMixerValuesChanged(mixer); });
    EXPECT_TRUE(recorder->reports().isEmpty());
}

TEST_F(EngineActions, QobuzDownloadEndsInALoadOrAnError)
{
    QVector<QPair<int, int>> progress;
    // The receiver lives in the test's thread, so the lambda runs there and the list needs no
    // lock. It also means that progress arrives only while the test waits, not during onEngine.
    QObject::connect(engine, &BassControl::reportDownloadProgress, &receiver,
                     [&](int percent, int channel) { progress.append({percent, channel}); });
    const QString missing = home.dataFolder() + QStringLiteral("/missing.flac");
    // The third argument of the slot is the download's outcome. 0 means success and sends no
    // error; 1 gives code 8 with priority 95; 3 gives code 9 with priority 4096. Outcome 2 is
    // checked after the loop because its text comes from the path argument.
    const struct
    {
        uint error;
        QVector<int> errorCodes; // the record codes sent
    } cases[] = {{0, {}}, {1, {8}}, {3, {9}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        recorder->clear();
        progress.clear();
        onEngine(engine, [&] { engine->received_QOBUZ_File(missing, 2, c.error, 6); });
        QVector<int> codes;
        for (const test::EngineError &error : recorder->errors()) {
            codes.append(error.record.code);
            EXPECT_EQ(error.signalCode, error.record.code);
            EXPECT_EQ(error.channel, 2);
            EXPECT_EQ(error.record.channel, 2);
            EXPECT_EQ(error.record.priority, c.error == 1 ? 95 : 4096);
        }
        EXPECT_EQ(codes, c.errorCodes);
        // Each outcome resets the progress to 0 percent on the deck's channel. Waiting for it here
        // also keeps a late delivery from landing in the list of the next case.
        ASSERT_TRUE(dj::test::waitFor([&] { return !progress.isEmpty(); }));
        EXPECT_EQ(progress, (QVector<QPair<int, int>>{{0, 2}}));
    }
    // A failed download carries its message as the path.
    recorder->clear();
    onEngine(engine, [&] { engine->received_QOBUZ_File(QStringLiteral("Download failed"), 1, 2, 6); });
    ASSERT_EQ(recorder->errors().size(), 1);
    EXPECT_EQ(recorder->errors().first().record.text, QStringLiteral("Download failed"));
}

TEST_F(EngineActions, DeckAndRecorderErrorsAreForwarded)
{
    const UIDJError record{DJ_ERROR_TRACK_OPEN, QStringLiteral("Cannot read"), 95, 3};
    // One error comes in through a deck's signal, the other through the engine's slot. Both are
    // raised within one call on the engine, so they must come out in this order, each with its own
    // code and channel.
    onEngine(engine, [&] {
        emit engine->getDeck(3)->stream_error(DJ_ERROR_TRACK_OPEN, 3, QVariant::fromValue(record));
        engine->recieved_error(DJ_ERROR_RECORDING, 0, QVariant::fromValue(UIDJError{7, {}, 10, 0}));
    });
    const QVector<test::EngineError> errors = recorder->errors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0].signalCode, 8);
    EXPECT_EQ(errors[0].channel, 3);
    EXPECT_EQ(errors[0].record.text, QStringLiteral("Cannot read"));
    EXPECT_EQ(errors[1].signalCode, 7);
    EXPECT_FALSE(engine->recorder()->isRecording());
}

// The routing's first output on a card of the fake device backend.
class EngineDeviceChange : public EngineActions
{
protected:
    // The fake backend and its card are in place before the base class creates the engine, so the
    // engine finds them from the start. The short watch interval makes a change of the device list
    // show quickly. Waiting for more than ten callbacks makes sure that the output really runs
    // before a test pulls the card.
    void SetUp() override
    {
        dj::audiolayer::setDeviceWatchIntervalForTests(2);
        m_backend = &dj::test::installFakeDevices();
        m_backend->setFamilyDevices(dj::audiolayer::DeviceFamily::Alsa, {m_card});
        const QString name = QString::fromStdString(m_card.name);
        m_device.reset(new AudioDevice(name, name, QString(), DeviceFamilyWasapi, -1, false));
        EngineActions::SetUp();
        AudioElement master;
        master.device = m_device;
        onEngine(engine, [&] { engine->applyOutputsSettings({master}); });
        ASSERT_TRUE(dj::test::waitFor([&] { return m_device->callbackCount() > 10; }));
    }

    // Takes down in the reverse order of SetUp: the outputs close while the engine still exists,
    // then the engine goes, and the fake devices are released last because the outputs were
    // playing on them.
    void TearDown() override
    {
        onEngine(engine, [&] { engine->CloseMixers(); });
        EngineActions::TearDown();
        dj::test::releaseFakeDevices();
    }

    // Changes the list of cards and waits until the device itself has noticed before telling the
    // engine. Told earlier, the engine would still see the old presence and find nothing to do.
    void plug(bool in)
    {
        m_backend->setFamilyDevices(dj::audiolayer::DeviceFamily::Alsa,
                                    in ? std::vector<dj::audiolayer::DeviceDescription>{m_card}
                                       : std::vector<dj::audiolayer::DeviceDescription>{});
        ASSERT_TRUE(dj::test::waitFor([&] { return m_device->isDevicePresent() == in; }));
        onEngine(engine, [&] { engine->received_WMDeviceChange(); });
    }

    dj::audiolayer::DeviceDescription m_card = dj::test::alsaDevice("engine-actions", 2);
    dj::audiolayer::FakeDeviceBackend *m_backend = nullptr;
    QSharedPointer<AudioDevice> m_device;
};

TEST_F(EngineDeviceChange, LostOutputStopsTheDecksAndItsReturnReopensTheOutputs)
{
    int reopenRequests = 0;
    QObject::connect(engine, &BassControl::applyAudioSettingsOverride, &receiver, [&] { ++reopenRequests; });
    // Automix is switched on so that the loss has something to stop; its report with value 0 is
    // checked below. The recorder is cleared afterwards to leave out the report of switching it
    // on.
    onEngine(engine, [&] { engine->setAutomixRunning(true); });
    recorder->clear();

    plug(false);
    ASSERT_EQ(recorder->errors().size(), 1);
    const test::EngineError lost = recorder->errors().first();
    // The loss and the return carry the same signal code 0. They differ in the record: code 0 for
    // the loss, 9 for the return.
    EXPECT_EQ(lost.signalCode, 0);
    EXPECT_EQ(lost.channel, 0);
    EXPECT_EQ(lost.record.code, 0);
    EXPECT_EQ(lost.record.text, QStringLiteral("Output device disconnected - Please reconnect device or select "
                                               "another output device from audio settings"));
    EXPECT_EQ(lost.record.priority, 10);
    // The routing is asked for again, to go where the settings send it now.
    ASSERT_TRUE(dj::test::waitFor([&] { return reopenRequests == 1; }));
    ASSERT_EQ(recorder->of(AUDIO_AUTOMIX_STATE).size(), 1);
    EXPECT_EQ(recorder->of(AUDIO_AUTOMIX_STATE).first().value.toInt(), 0);
    onEngine(engine, [&] {
        EXPECT_FALSE(engine->isAutomixRunning());
        for (int deck = 1; deck <= 4; ++deck)
            EXPECT_FALSE(engine->getDeck(deck)->areOutputsReady()) << deck;
    });

    // A second notice of the same state changes nothing.
    recorder->clear();
    // The engine acts on a change of presence, not on the notice itself. The card is still
    // missing, so the message must not appear a second time.
    onEngine(engine, [&] { engine->received_WMDeviceChange(); });
    EXPECT_TRUE(recorder->errors().isEmpty());

    plug(true);
    ASSERT_EQ(recorder->errors().size(), 1);
    const test::EngineError back = recorder->errors().first();
    EXPECT_EQ(back.signalCode, 0);
    EXPECT_EQ(back.record.code, 9);
    EXPECT_EQ(back.record.text, QStringLiteral("Output device reconnected"));
    EXPECT_EQ(back.record.priority, 10);
    // The count runs on from the loss: one request then and one now make 2.
    ASSERT_TRUE(dj::test::waitFor([&] { return reopenRequests == 2; }));
}

// Decks holding tracks.
class EngineActionsWithTracks : public test::EngineWithTracks
{
protected:
    void play(int deck) { dispatch(engine, UI_PLAY, deck, buttonValue(true)); }
    void pause(int deck) { dispatch(engine, UI_PAUSE, deck, buttonValue(true)); }

    // The deck an action on channel 0 reached, 0 when none: a deck with a
    // track reports its reverse switch (undone again), an empty deck reports
    // all its properties when unloaded.
    int defaultDeck()
    {
        // Clears older reports so that the two probes below read their own answers. The recorder
        // is not cleared between them, because the second one looks for a different code.
        recorder->clear();
        dispatch(engine, UI_REVERSE, 0);
        const QVector<int> reversed = recorder->channelsOf(AUDIO_REVERSE);
        if (!reversed.isEmpty()) {
            // Switched back on the deck's own number rather than on channel 0, so that it is
            // certain to hit the same deck.
            dispatch(engine, UI_REVERSE, reversed.first());
            return reversed.first();
        }
        // Reached when no deck reported a reverse switch, so the unload meets an empty deck or
        // none, and the probe takes no track away.
        dispatch(engine, UI_UNLOAD_DECK, 0);
        const QVector<int> unloaded = recorder->channelsOf(AUDIO_DECK_MODE);
        return unloaded.isEmpty() ? 0 : unloaded.first();
    }

    bool holdsTrack(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.isTrackLoaded(); });
    }
};

// The order of choice on channel 0, step by step: an empty track deck comes first (deck 3, while 1
// and 2 hold tracks), then a loaded one that is not playing (deck 2, while 1, 3 and 4 play), and
// with all four playing none.
TEST_F(EngineActionsWithTracks, DefaultChannelPassesOverDecksWithTracks)
{
    const QString path = track(QStringLiteral("default.wav"));
    ASSERT_TRUE(load(1, path));
    ASSERT_TRUE(load(2, path));
    onEngine(engine, [&] { engine->getDeck(3)->setDeckMode(0); });
    EXPECT_EQ(defaultDeck(), 3);

    onEngine(engine, [&] { engine->getDeck(4)->setDeckMode(0); });
    ASSERT_TRUE(load(3, path));
    ASSERT_TRUE(load(4, path));
    for (const int deck : {1, 3, 4})
        play(deck);
    EXPECT_EQ(defaultDeck(), 2) << "the track deck that is not playing";
    play(2);
    EXPECT_EQ(defaultDeck(), 0) << "every track deck plays";
}

TEST_F(EngineActionsWithTracks, OnAirNeedsAnAudibleVolumeAndPlayback)
{
    ASSERT_TRUE(load(1, track(QStringLiteral("air.wav"))));
    // On air depends on the volume as well as on playback: at 80 and 100 the playing deck counts,
    // at 1 it does not, so a fader just off its lower end is still treated as closed.
    const struct
    {
        float volume;
        bool onAir;
    } cases[] = {{80.0f, true}, {100.0f, true}, {1.0f, false}, {0.0f, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.volume);
        onEngine(engine, [&] { engine->getDeck(1)->setVolume(c.volume); });
        recorder->clear();
        play(1);
        const QVector<test::EngineReport> onAir = recorder->of(AUDIO_ON_AIR);
        ASSERT_EQ(onAir.size(), 1);
        EXPECT_EQ(onAir.first().channel, 1);
        EXPECT_EQ(onAir.first().value.toBool(), c.onAir);
        // Each round has to start from a stopped deck, so that the play action is a real start at
        // the new volume.
        pause(1);
    }
    // A deck previewing its cue is not on air.
    onEngine(engine, [&] {
        engine->getDeck(1)->setVolume(100.0f);
        engine->getDeck(1)->setPositionSeconds(1.0, false, true);
    });
    // The deck stands still at 1 s, so the cue is set there. Pressing UI_CUE_STOP on a deck
    // resting at its cue plays it as a preview, at full volume, which leaves the preview as the
    // one reason not to be on air.
    dispatch(engine, UI_SET_CUE, 1, buttonValue(true, 0));
    recorder->clear();
    dispatch(engine, UI_CUE_STOP, 1, buttonValue(true));
    ASSERT_TRUE(isPlaying(1));
    ASSERT_EQ(recorder->of(AUDIO_ON_AIR).size(), 1);
    EXPECT_FALSE(recorder->of(AUDIO_ON_AIR).first().value.toBool());
}

TEST_F(EngineActionsWithTracks, AnsweringYesUnloadsThePlayingDecks)
{
    const QString path = track(QStringLiteral("question.wav"));
    ASSERT_TRUE(load(1, path));
    ASSERT_TRUE(load(2, path));
    play(1);
    // No comes first because it must leave both decks as they are; after Yes, deck 1 would have no
    // track left to ask about.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        dj::test::MessageBoxAnswerer answerer(answer);
        recorder->clear();
        onEngine(engine, [&] { engine->askToUnloadPlayingDecks(QStringLiteral("Continue?"), 0); });
        ASSERT_TRUE(dj::test::waitFor([&] { return answerer.seen().size() == 1; }));
        const bool yes = answer == QMessageBox::Yes;
        // The playing deck goes and reports its empty state; the paused one stays.
        ASSERT_TRUE(dj::test::waitFor([&] { return holdsTrack(1) != yes; }));
        EXPECT_TRUE(holdsTrack(2));
        // A deck reports its mode when it is unloaded, so this list names exactly the decks that
        // were emptied.
        EXPECT_EQ(recorder->channelsOf(AUDIO_DECK_MODE), yes ? QVector<int>{1} : QVector<int>{});
    }
}

TEST_F(EngineActionsWithTracks, LoadOpensALocalTrackAndReportsIt)
{
    const QString path = track(QStringLiteral("loaded.wav"));
    ASSERT_TRUE(load(2, path));
    EXPECT_EQ(ask(2, [](BassStream &d) { return d.getTrackPath(); }), path);
    // The song-end alert is cleared right before the load is reported done.
    const QVector<test::EngineReport> reports = recorder->reports();
    int doneAt = -1;
    // Stops at the first completed load. The check that follows asks for at least 1, because the
    // report just before it is read too.
    for (int i = 0; i < reports.size() && doneAt < 0; ++i)
        doneAt = reports[i].code == AUDIO_LOAD_DONE ? i : -1;
    ASSERT_GE(doneAt, 1);
    EXPECT_EQ(reports[doneAt].channel, 2);
    EXPECT_TRUE(reports[doneAt].value.toBool());
    EXPECT_EQ(reports[doneAt - 1].code, AUDIO_SONG_END_ALERT);
    EXPECT_EQ(reports[doneAt - 1].channel, 2);
    EXPECT_FALSE(reports[doneAt - 1].value.toBool());
    EXPECT_TRUE(recorder->errors().isEmpty());
}

TEST_F(EngineActionsWithTracks, LoadLeavesOutWhatIsNoLocalTrack)
{
    // Both files are copies of a good WAV under another extension, so it is the name that keeps
    // them out and not unreadable content.
    const QString video = home.dataFolder() + QStringLiteral("/clip.mov");
    const QString pack = home.dataFolder() + QStringLiteral("/pack.djs");
    for (const QString &path : {video, pack})
        QFile::copy(track(QStringLiteral("source.wav")), path);
    const QString locations[] = {home.dataFolder() + QStringLiteral("/missing.wav"), video, pack,
                                 QStringLiteral("UNIQUE_QOBUZ_TRACK_LOAD"), QString()};
    for (const QString &location : locations) {
        SCOPED_TRACE(location.toStdString());
        recorder->clear();
        control_value value;
        value.kind = CV_STRING;
        value.text = location;
        dispatch(engine, UI_LOAD, 1, value);
        // Nothing began to open.
        EXPECT_TRUE(recorder->of(AUDIO_TRACK_OPENING).isEmpty());
        EXPECT_TRUE(recorder->errors().isEmpty());
    }
}

// A downloaded Qobuz track opens from the Qobuz cache under its base name,
// whatever folder its location names; a deck loading the track its partner
// plays starts at the partner's place. A track the cache does not hold is
// only logged.
TEST_F(EngineActionsWithTracks, QobuzDownloadsOpenFromTheCache)
{
    // With the clock held, the decks move on by the playOn calls alone, which makes the two
    // positions comparable to within 0.01 s.
    holdClock();
    QFile source(track(QStringLiteral("source.wav")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString name = QStringLiteral("QOBUZ~4711");
    QobuzCacheEntry entry;
    ASSERT_EQ(entry.setMemoryEntry(name, bytes.constData(), bytes.size(), false), 0);
    ASSERT_TRUE(registerQobuzCachedFile(name, entry));
    const QString location = home.dataFolder() + QStringLiteral("/QOBUZ~4711.flac"); // no such file
    ASSERT_TRUE(load(1, location));
    EXPECT_EQ(ask(1, [](BassStream &d) { return d.getTrackPath(); }), name);
    play(1);
    // The deck does not have to run in the instant play is sent, so time is advanced in steps of
    // 0.02 s until it does.
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        return isPlaying(1);
    }));
    // Puts deck 1 about a second into the track. A deck 2 that started at the beginning would then
    // miss the tolerance below by far.
    playOn(1.0);

    ASSERT_TRUE(load(2, location));
    // No play action is sent to deck 2: the load itself starts it, because its partner is playing
    // the same track.
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        return isPlaying(2);
    }));
    EXPECT_NEAR(position(2), position(1), 0.01);

    dj::test::LogCapture log;
    recorder->clear();
    control_value value;
    value.kind = CV_STRING;
    value.text = QStringLiteral("QOBUZ~unknown");
    dispatch(engine, UI_LOAD, 3, value);
    // The log line is the one sign that the attempt is over; the checks for a missing load and an
    // empty deck mean something only after it.
    ASSERT_TRUE(dj::test::waitFor([&] { return log.lines().contains(QStringLiteral("Open QOBUZ Stream error !")); }));
    EXPECT_TRUE(recorder->of(AUDIO_LOAD_DONE).isEmpty());
    EXPECT_FALSE(holdsTrack(3));
}

TEST_F(EngineActionsWithTracks, LoadFailuresAndALockedPlayingDeckReportErrors)
{
    // The extension passes as audio but the content is 4096 equal bytes, so the load gets as far
    // as opening the file and fails there.
    const QString noise = home.dataFolder() + QStringLiteral("/noise.mp3");
    QFile file(noise);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    control_value value;
    value.kind = CV_STRING;
    value.text = noise;
    dispatch(engine, UI_LOAD, 2, value);
    // Opening goes on after dispatch returns, so the error is polled for. It is picked out by its
    // text, since other errors may be in the list.
    const auto unsupported = [&] {
        for (const test::EngineError &error : recorder->errors()) {
            if (error.record.text == QStringLiteral("Unsupported file format."))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(dj::test::waitFor(unsupported));
    for (const test::EngineError &error : recorder->errors()) {
        if (error.record.text != QStringLiteral("Unsupported file format."))
            continue;
        EXPECT_EQ(error.signalCode, 8);
        EXPECT_EQ(error.channel, 2);
        EXPECT_EQ(error.record.code, 8);
        EXPECT_EQ(error.record.priority, 95);
        EXPECT_EQ(error.record.channel, 2);
    }
    EXPECT_TRUE(recorder->of(AUDIO_LOAD_DONE).isEmpty());

    const QString playing = track(QStringLiteral("playing.wav"));
    ASSERT_TRUE(load(1, playing));
    play(1);
    recorder->clear();
    value.text = track(QStringLiteral("next.wav"));
    dispatch(engine, UI_LOAD, 1, value);
    // No wait is needed here: a playing deck refuses the load before anything opens, so the error
    // is there when dispatch returns.
    ASSERT_EQ(recorder->errors().size(), 1);
    const test::EngineError locked = recorder->errors().first();
    EXPECT_EQ(locked.signalCode, 8);
    EXPECT_EQ(locked.record.text, QStringLiteral("Playing Deck 1, Stop deck to load a new Track!"));
    EXPECT_EQ(locked.record.priority, 95);
    EXPECT_EQ(ask(1, [](BassStream &d) { return d.getTrackPath(); }), playing);
}

// A load that does not open leaves the deck with the track it held, paused
// where it was and synced as it was: the panel hears of no other track, and
// the deck plays on.
TEST_F(EngineActionsWithTracks, AFailedLoadLeavesTheHeldTrackInTheDeck)
{
    holdClock();
    // The last argument is the tempo, 126 BPM. Deck 2 is synced to this deck, so its own tempo
    // reading 126 later proves that the sync outlived the failed load.
    ASSERT_TRUE(load(1, track(QStringLiteral("master.wav"), 20.0, 440.0, 126.0)));
    const QString held = track(QStringLiteral("held.wav"));
    ASSERT_TRUE(load(2, held));
    play(1);
    play(2);
    playOn(0.5);
    // Sync and pause happen in one call, so the deck does not move between them and the position
    // read next is the one it must keep.
    onEngine(engine, [&] {
        engine->SyncDeck(engine->getDeck(2), true);
        engine->getDeck(2)->pause();
    });
    const double position = ask(2, [](BassStream &d) { return d.getPlayPosition(); });
    ASSERT_GT(position, 0.4);

    const QString broken = home.dataFolder() + QStringLiteral("/broken.mp3");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("this is no audio at all, only text\n").repeated(100));
    file.close();
    // Reports may wait for the next monitor tick. This tick brings out those of the pause and the
    // sync, so that after the clear only reports of the load remain.
    test::runMonitorTick(engine);
    recorder->clear();
    control_value value;
    value.kind = CV_STRING;
    value.text = broken;
    dispatch(engine, UI_LOAD, 2, value);
    ASSERT_TRUE(dj::test::waitFor([&] { return !recorder->errors().isEmpty(); }));
    // Brings out reports that are still waiting; without it, a report about another track could be
    // missed by the checks below.
    test::runMonitorTick(engine);
    EXPECT_EQ(recorder->errors().first().record.text, QStringLiteral("Unsupported file format."));

    EXPECT_TRUE(ask(2, [](BassStream &d) { return d.isTrackLoaded(); }));
    EXPECT_EQ(ask(2, [](BassStream &d) { return d.getTrackPath(); }), held);
    // Compared exactly: the deck is paused and the clock held, so any difference would mean that
    // the failed load moved it.
    EXPECT_EQ(ask(2, [](BassStream &d) { return d.getPlayPosition(); }), position);
    EXPECT_TRUE(ask(2, [](BassStream &d) { return d.isRunning(); })) << "still synced";
    EXPECT_NEAR(ask(2, [](BassStream &d) { return d.currentBPM(); }), 126.0, 0.01);
    for (const AUDIOEnum code : {AUDIO_TRACK_OPENING, AUDIO_DECK_CLOSED, AUDIO_TRACK_OPENED}) {
        EXPECT_FALSE(recorder->channelsOf(code).contains(2)) << code;
    }
    play(2);
    playOn(0.2);
    EXPECT_GT(ask(2, [](BassStream &d) { return d.getPlayPosition(); }), position + 0.1);

    // A track that opens takes the held one's place.
    onEngine(engine, [&] { engine->getDeck(2)->pause(); });
    const QString next = track(QStringLiteral("next.wav"));
    ASSERT_TRUE(load(2, next));
    EXPECT_EQ(ask(2, [](BassStream &d) { return d.getTrackPath(); }), next);
}

// The window hears a deck's error after the reports the deck made before it:
// a failed open's stop (reported as the open starts) heard after the error
// would clear the message at once.
TEST_F(EngineActionsWithTracks, ADecksErrorReachesTheWindowAfterItsEarlierReports)
{
    // The handlers run in the thread that emits, as the connections are direct, while the test
    // reads the list in its own. The direct connections also keep the order of sending, which is
    // what the test is about.
    std::mutex lock;
    QStringList heard;
    QObject context;
    QObject::connect(
        engine, &BassControl::send_audio_property_changed_fps_rate, &context,
        [&](AUDIOEnum code, int channel, QVariant) {
            if (code == AUDIO_PLAY_STATE && channel == 2) {
                const std::lock_guard<std::mutex> guard(lock);
                heard.append(QStringLiteral("stop"));
            }
        },
        Qt::DirectConnection);
    QObject::connect(
        engine, &BassControl::send_error, &context,
        [&](DJErrorEnum, int, QVariant) {
            const std::lock_guard<std::mutex> guard(lock);
            heard.append(QStringLiteral("error"));
        },
        Qt::DirectConnection);
    // The deck sends its stop first and its error second, both within one call on the engine. A
    // property report may wait for the tick while an error need not, so the error could overtake
    // the stop if the engine did not keep them in order.
    ask(2, [](BassStream &deck) {
        emit deck.stream_property_changed(AUDIO_PLAY_STATE, 2, 2);
        emit deck.stream_error(DJ_ERROR_TRACK_OPEN, 2,
                               QVariant::fromValue(UIDJError{DJ_ERROR_TRACK_OPEN,
                                                             QStringLiteral("Unsupported file format."), 95, 2}));
        return true;
    });
    test::runMonitorTick(engine);
    const std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("stop"), QStringLiteral("error")}));
}

TEST_F(EngineActionsWithTracks, DefaultChannelLoadsTakeTheTrackDecksInTurn)
{
    // Decks 3 and 4 are sampler decks: the loads go to decks 1 and 2 in turn.
    const int expectedDecks[] = {1, 2, 1};
    for (int turn = 0; turn < 3; ++turn) {
        SCOPED_TRACE(turn);
        const QString path = track(QStringLiteral("turn%1.wav").arg(turn));
        control_value value;
        value.kind = CV_STRING;
        value.text = path;
        dispatch(engine, UI_LOAD, 0, value);
        const int deck = expectedDecks[turn];
        EXPECT_TRUE(dj::test::waitFor([&] {
            // Every turn has its own file name, so the path shows which load reached the deck. A
            // deck without a track yields an empty string, which does not match.
            return ask(deck, [](BassStream &d) { return d.isTrackLoaded() ? d.getTrackPath() : QString(); }) == path;
        }));
    }
    // A load on channel 0 reports no completion of its own.
    EXPECT_TRUE(recorder->of(AUDIO_LOAD_DONE).isEmpty());
}

TEST_F(EngineActionsWithTracks, LoadSwitchesSyncOffAndTheTrackDeckModeOn)
{
    // Gives deck 3 the opposite of what is expected after the load, sync on and sampler mode, so
    // that both changes must come from the load.
    onEngine(engine, [&] {
        engine->getDeck(3)->setSyncMaster(true);
        engine->getDeck(3)->setDeckMode(1);
    });
    recorder->clear();
    ASSERT_TRUE(load(3, track(QStringLiteral("sync.wav"))));
    ASSERT_FALSE(recorder->of(AUDIO_SYNC).isEmpty());
    EXPECT_FALSE(recorder->of(AUDIO_SYNC).first().value.toBool());
    EXPECT_EQ(ask(3, [](BassStream &d) { return d.getDeckMode(); }), 0);
}

TEST_F(EngineActionsWithTracks, TheTrackPlayingOnThePartnerIsJoinedInStep)
{
    const QString path = track(QStringLiteral("shared.wav"));
    ASSERT_TRUE(load(1, path));
    // Values away from their defaults, set before the load, so that deck 2 can have them only by
    // taking them over from deck 1.
    onEngine(engine, [&] {
        engine->getDeck(1)->setGain(-4.0f);
        engine->getDeck(1)->setKey(2.0f);
        engine->getDeck(1)->setPitchPercent(3.0, false);
    });
    play(1);
    recorder->clear();
    ASSERT_TRUE(load(2, path));
    EXPECT_FLOAT_EQ(ask(2, [](BassStream &d) { return d.getGain(); }), -4.0f);
    // Deck 2 also takes deck 1's key shift and tempo change.
    EXPECT_FLOAT_EQ(ask(2, [](BassStream &d) { return float(d.parameter(DeckParameter::KeyShift).current); }),
                    ask(1, [](BassStream &d) { return float(d.parameter(DeckParameter::KeyShift).current); }));
    EXPECT_FLOAT_EQ(ask(2, [](BassStream &d) { return d.getTempoPercent(); }),
                    ask(1, [](BassStream &d) { return d.getTempoPercent(); }));
    // Guards the comparison above: if the tempo change had not been applied to deck 1, both sides
    // would be 0 and still be equal.
    EXPECT_NE(ask(2, [](BassStream &d) { return d.getTempoPercent(); }), 0.0f);
    // The engine reports deck 2 as starting before the load is done.
    int startAt = -1;
    int doneAt = -1;
    const QVector<test::EngineReport> reports = recorder->reports();
    for (int i = 0; i < reports.size(); ++i) {
        // A play state of 0 stands for starting. The indexes hold the last matching report of each
        // kind, and -1 means that none came.
        if (reports[i].code == AUDIO_PLAY_STATE && reports[i].channel == 2 && reports[i].value.toInt() == 0)
            startAt = i;
        if (reports[i].code == AUDIO_LOAD_DONE && reports[i].channel == 2)
            doneAt = i;
    }
    ASSERT_GE(startAt, 0);
    EXPECT_LT(startAt, doneAt);

    // Deck 4's partner is deck 1: the same track playing on deck 2 alone is not joined.
    pause(1);
    play(2);
    recorder->clear();
    ASSERT_TRUE(load(4, path));
    // No start may be reported for deck 4, and its gain stays at 0 instead of deck 1's -4, so
    // nothing was taken over.
    for (const test::EngineReport &report : recorder->of(AUDIO_PLAY_STATE))
        EXPECT_FALSE(report.channel == 4 && report.value.toInt() == 0);
    EXPECT_FLOAT_EQ(ask(4, [](BassStream &d) { return d.getGain(); }), 0.0f);
}

TEST_F(EngineActionsWithTracks, GeneralSettingsReapplyTheStartCuesWhileAutomixRuns)
{
    ASSERT_TRUE(load(1, track(QStringLiteral("automix.wav"))));
    onEngine(engine, [&] { engine->getDeck(1)->setPositionSeconds(3.0, false, true); });
    // Automix off comes first: the deck has to be still at 3 s for that check, and the round with
    // automix on moves it to the first beat at 0 s. The snap setting is reported on channel 0 in
    // both rounds.
    for (const bool automix : {false, true}) {
        SCOPED_TRACE(automix);
        onEngine(engine, [&] { engine->setAutomixRunning(automix); });
        recorder->clear();
        emit app_settings::instance().settings_changed(SETTINGS_GENERAL);
        onEngine(engine, [] {}); // queued after the engine's answer to the change
        ASSERT_EQ(recorder->channelsOf(AUDIO_SNAP), QVector<int>{0});
        // The stopped deck gets its start cue at the first beat and goes there.
        EXPECT_EQ(recorder->channelsOf(AUDIO_CUE), automix ? QVector<int>{1} : QVector<int>{});
        EXPECT_NEAR(position(1), automix ? 0.0 : 3.0, 1e-4);
    }
}

} // namespace
} // namespace dj::audio
