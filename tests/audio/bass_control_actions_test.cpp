// The engine's action dispatcher: which deck a channel names, the actions it
// accepts and drops, the on-air report after deck actions, the automix
// question that holds every action back, and the engine's slots for settings,
// device changes and downloads.

#include "audio/bass_control.h"

#include "audio/audio_device.h"
#include "audio/audio_element.h"
#include "audio/bass_record_stream.h"
#include "audio/bass_stream.h"
#include "audio/tempo_clock.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "midi/midi_controller.h"
#include "platform/audio/bass.h"
#include "platform/audio/engine/device_backend.h"
#include "tests/audio/engine_actions_support.h"
#include "tests/support/fake_devices.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

// Gives each test an engine of its own and a recorder for the reports and errors it sends. Tests
// change engine state inside onEngine, send actions with dispatch, and then read what the recorder
// collected.
class EngineActions : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Device 0 is the BASS device without sound, so no sound card is needed. Initialising
        // fails when an earlier suite in the process has done it already; the device is then just
        // selected for this thread.
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    void SetUp() override
    {
        // TearDown deletes the singleton, so this call creates a new engine and no deck mode,
        // tempo master or automix state carries over from the previous test.
        engine = BassControl::instance();
        recorder = std::make_unique<test::EngineRecorder>(engine);
    }

    void TearDown() override
    {
        // The engine goes before the settings are closed. The recorder is still alive here,
        // because the fixture's members are destroyed after TearDown.
        BassControl::deleteInstance();
        settings_manager::save_and_close();
    }

    // Takes the modes in deck order: modes[0] belongs to deck 1. Mode 0 is a track deck, 1 a
    // sampler and 2 an external source.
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
        // Reports of earlier actions must go first, or a deck reached by the previous call would
        // be counted again.
        recorder->clear();
        dispatch(engine, UI_UNLOAD_DECK, channel);
        const QVector<int> channels = recorder->channelsOf(AUDIO_DECK_MODE);
        EXPECT_LE(channels.size(), 1);
        return channels.isEmpty() ? 0 : channels.first();
    }

    // Declared first and so destroyed last, after TearDown has saved and closed the settings.
    dj::test::TempHome home;
    // Context of the test's own queued connections to the engine.
    QObject receiver;
    // Not owned: it points to the singleton and dangles once TearDown has deleted that.
    BassControl *engine = nullptr;
    // Outlives the engine.
    std::unique_ptr<test::EngineRecorder> recorder;
};

TEST_F(EngineActions, ChannelsNameTheirDecks)
{
    // Three forms of channel name a deck. 1 to 4 name it directly. In the thousands the leading
    // digit names it if that deck is a sampler: 2003 reaches deck 2 in sampler mode and nothing
    // otherwise. From 100000 on the deck is channel / 100000 in any mode: 200003 gives 2 and
    // 499999 gives 4. Channel -1 takes the tempo master, or deck 1 without one.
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
        // Both settings are written for every row because the engine lives through the whole loop;
        // the master of the second row would otherwise still hold in the third.
        onEngine(engine, [&] {
            engine->tempoClock()->setMasterSource(c.masterDeck ? engine->getDeck(c.masterDeck) : nullptr);
            engine->getDeck(2)->setDeckMode(c.deck2Sampler ? 1 : 0);
        });
        EXPECT_EQ(deckReachedBy(c.channel), c.expectedDeck);
    }
}

TEST_F(EngineActions, DefaultChannelTakesTheFirstTrackDeckWithoutTrack)
{
    // No deck has a track here, so the mode alone decides. The lowest deck in mode 0 wins: with
    // {1, 1, 0, 1} decks 1 and 2 are passed over and deck 3 is taken. Four samplers leave no deck,
    // and the action is dropped.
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
        setDeckModes(c.modes);
        EXPECT_EQ(deckReachedBy(0), c.expectedDeck);
    }
}

TEST_F(EngineActions, SubItemChannelOfAMissingDeckIsRefusedWithALogLine)
{
    // 500001 / 100000 = 5, one more than the four decks. The largest int checks that a far greater
    // quotient is refused in the same way.
    for (const int channel : {500001, 2147483647}) {
        SCOPED_TRACE(channel);
        dj::test::LogCapture log;
        EXPECT_EQ(deckReachedBy(channel), 0);
        // Stricter than the deck check above it: no report of any kind may be sent, not just no
        // deck mode.
        EXPECT_TRUE(recorder->reports().isEmpty());
        const QStringList warnings = log.lines(QtWarningMsg);
        // An assertion that ends the test, since first() below needs an entry in the list.
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().contains(QStringLiteral("unload_deck")));
        EXPECT_TRUE(warnings.first().contains(QString::number(channel)));
    }
    // Channels that name no deck by their range are dropped without a word.
    dj::test::LogCapture log;
    // 99999 is the last value below the sub-item range, so it marks the border between a silent
    // drop and a logged refusal.
    for (const int channel : {99999, 7, -5})
        EXPECT_EQ(deckReachedBy(channel), 0);
    EXPECT_TRUE(log.lines(QtWarningMsg).isEmpty());
}

TEST_F(EngineActions, IgnoredAndUnknownActionsReportNothing)
{
    // These are plain numbers cast to the action type, so they need not match a named action. They
    // go to deck 1 with a pressed button, so the silence is due to the action and not to a channel
    // that names no deck.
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
    // Without this the empty results above would also fit a recorder that hears nothing.
    EXPECT_EQ(recorder->channelsOf(AUDIO_ON_AIR), QVector<int>{1});
}

TEST_F(EngineActions, DeckActionsOnADeckChannelReportItsOnAirState)
{
    // A report needs both a fitting action and a channel from 1 to 4. Pause and set cue give none
    // even on deck 1. Play on -1 gives none either, although that channel can reach deck 1, as the
    // channel table shows.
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
    // The same action on the same channel is sent twice, first by dispatch and later by the
    // controller's signal, so the sender is the one thing that can make the difference.
    QObject::connect(midi::MidiController::instance(), &midi::MidiController::send_midi_action, engine,
                     &BassControl::received_ui_action);
    // Actions from elsewhere leave the mark alone.
    dispatch(engine, UI_PLAY, 1);
    int ticks = 0;
    // With the receiver as context the lambda runs on the test's thread, so the counter needs no
    // lock, but it advances only while events are processed.
    QObject::connect(engine, &BassControl::send_audio_position_changed, &receiver, [&] { ++ticks; });
    // Three position reports give the engine time to send a mark. Checking for its absence right
    // after the action would prove little.
    ASSERT_TRUE(dj::test::waitFor([&] { return ticks >= 3; }));
    EXPECT_TRUE(recorder->of(AUDIO_CONTROLLER_ACTION).isEmpty());

    emit midi::MidiController::instance()->send_midi_action(UI_PLAY, 1, buttonValue(true));
    ASSERT_TRUE(recorder->waitFor(AUDIO_CONTROLLER_ACTION));
    // The mark is reported on channel 0, although the action was for deck 1.
    EXPECT_EQ(recorder->of(AUDIO_CONTROLLER_ACTION).first().channel, 0);
    // TearDown deletes the engine but not the controller singleton, so the test that used it
    // removes it.
    midi::MidiController::deleteInstance();
}

TEST_F(EngineActions, EveryActionWaitsForTheAnswerToTheAutomixQuestion)
{
    // Must exist before the question is asked, so that it can answer the box when it appears.
    dj::test::MessageBoxAnswerer answerer(QMessageBox::No);
    // The question and both actions share one call, so the answer cannot be handled between them.
    onEngine(engine, [&] {
        engine->askToUnloadPlayingDecks(QStringLiteral("Unload the playing decks?"), 2);
        // Asked and not answered yet: dropped.
        engine->received_ui_action(UI_PLAY, 1, buttonValue(true));
        // Sent on channel 0, to show that the block is not limited to actions on a deck's own
        // channel.
        engine->received_ui_action(UI_SCRATCH_MODE, 0, buttonValue(true));
    });
    EXPECT_TRUE(recorder->reports().isEmpty());

    ASSERT_TRUE(dj::test::waitFor([&] { return answerer.seen().size() == 1; }));
    EXPECT_EQ(answerer.seen().first().title, QStringLiteral("QUAVEX"));
    EXPECT_EQ(answerer.seen().first().text, QStringLiteral("Unload the playing decks?"));
    EXPECT_EQ(answerer.seen().first().icon, QMessageBox::Question);

    // The answer came back: actions run again.
    ASSERT_TRUE(dj::test::waitFor([&] {
        // Seeing the box does not mean that the engine has its answer yet. Actions sent too early
        // are dropped, so play is repeated until one of them is reported.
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
    // The settings are stored before the signal is sent, so that the engine finds the new values
    // when it reacts.
    app_settings::instance().current_cfg_mixer.set(mixer);
    emit app_settings::instance().settings_changed(SETTINGS_MIXER);
    ASSERT_TRUE(recorder->waitFor(AUDIO_XFADER_ENABLED));
    // Only the enabled state was waited for, so this also needs the mode to be reported before it.
    ASSERT_EQ(recorder->of(AUDIO_XFADER_MODE).size(), 1);
    EXPECT_EQ(recorder->of(AUDIO_XFADER_MODE).first().value.toInt(), 1);
    EXPECT_EQ(recorder->of(AUDIO_XFADER_MODE).first().channel, 0);
    EXPECT_FALSE(recorder->of(AUDIO_XFADER_ENABLED).first().value.toBool());

    // The values the mixer page sends change nothing that is reported.
    recorder->clear();
    onEngine(engine, [&] { engine->receivedMixerValuesChanged(mixer); });
    EXPECT_TRUE(recorder->reports().isEmpty());
}

TEST_F(EngineActions, QobuzDownloadEndsInALoadOrAnError)
{
    QVector<QPair<int, int>> progress;
    QObject::connect(engine, &BassControl::reportDownloadProgress, &receiver,
                     [&](int percent, int channel) { progress.append({percent, channel}); });
    // The file does not exist. With error 0 the call still records no error by the time it
    // returns.
    const QString missing = home.dataFolder() + QStringLiteral("/missing.flac");
    // Error 0 goes on to the load, 1 is reported as code 8 and 3 as code 9. Error 2 is tested
    // after the loop because its text comes from the path argument.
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
            // Error 1 is sent with priority 95 and error 3 with 4096.
            EXPECT_EQ(error.record.priority, c.error == 1 ? 95 : 4096);
        }
        EXPECT_EQ(codes, c.errorCodes);
        // Errors are read straight after the call, but progress arrives through the receiver's
        // event queue and has to be waited for. Each outcome ends with a single report of 0
        // percent on the deck's channel.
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
    // The fields are code, text, priority and channel.
    const UIDJError record{DJ_ERROR_TRACK_OPEN, QStringLiteral("Cannot read"), 95, 3};
    onEngine(engine, [&] {
        // The deck's error travels through its signal, the recorder's through a direct call of the
        // engine's slot. Both must come out in the order they were sent.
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
    // The watch interval and the fake card are in place before the device is created and the
    // engine starts, so neither looks for real hardware first.
    void SetUp() override
    {
        dj::audiolayer::setDeviceWatchIntervalForTests(2);
        m_backend = &dj::test::installFakeDevices();
        m_backend->setFamilyDevices(dj::audiolayer::DeviceFamily::Alsa, {m_card});
        const QString name = QString::fromStdString(m_card.name);
        // Takes its name from the fake card, which ties the device to the card that plug() removes
        // and returns.
        m_device.reset(new AudioDevice(name, name, QString(), DeviceFamilyWasapi, -1, false));
        EngineActions::SetUp();
        AudioElement master;
        master.device = m_device;
        onEngine(engine, [&] { engine->applyOutputsSettings({master}); });
        // Waits until the output is really running. Otherwise a test could pull out a card that
        // had not started to play.
        ASSERT_TRUE(dj::test::waitFor([&] { return m_device->callbackCount() > 10; }));
    }

    void TearDown() override
    {
        // The mixers close first, then the engine goes, and the fake devices are released last, so
        // no open output loses its backend.
        onEngine(engine, [&] { engine->CloseMixers(); });
        EngineActions::TearDown();
        dj::test::releaseFakeDevices();
    }

    // Changes the list of cards, waits until the device has noticed, and only then notifies the
    // engine. A notice sent earlier would find the old state and change nothing. The assertion
    // leaves this helper alone, not the calling test.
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
    // Shared with the output element given to the engine, so the test watches the very device the
    // engine plays on.
    QSharedPointer<AudioDevice> m_device;
};

TEST_F(EngineDeviceChange, LostOutputStopsTheDecksAndItsReturnReopensTheOutputs)
{
    int reopenRequests = 0;
    QObject::connect(engine, &BassControl::applyAudioSettingsOverride, &receiver, [&] { ++reopenRequests; });
    // Automix has to be running for its stop to be visible. The recorder is cleared afterwards, so
    // that reports of the start are not counted with those of the loss.
    onEngine(engine, [&] { engine->setAutomixRunning(true); });
    recorder->clear();

    plug(false);
    // One error for the lost output, not one for each of the four decks.
    ASSERT_EQ(recorder->errors().size(), 1);
    const test::EngineError lost = recorder->errors().first();
    EXPECT_EQ(lost.signalCode, 0);
    EXPECT_EQ(lost.channel, 0);
    EXPECT_EQ(lost.record.code, 0);
    EXPECT_EQ(lost.record.text, QStringLiteral("Output device disconnected - Please reconnect device or select "
                                               "another output device from audio settings"));
    EXPECT_EQ(lost.record.priority, 10);
    ASSERT_EQ(recorder->of(AUDIO_AUTOMIX_STATE).size(), 1);
    EXPECT_EQ(recorder->of(AUDIO_AUTOMIX_STATE).first().value.toInt(), 0);
    onEngine(engine, [&] {
        EXPECT_FALSE(engine->isAutomixRunning());
        for (int deck = 1; deck <= 4; ++deck)
            EXPECT_FALSE(engine->getDeck(deck)->areOutputsReady()) << deck;
    });

    // A second notice of the same state changes nothing.
    recorder->clear();
    // The device is still missing, and the engine reports a change of state rather than the state
    // itself, so the message is not repeated.
    onEngine(engine, [&] { engine->received_WMDeviceChange(); });
    EXPECT_TRUE(recorder->errors().isEmpty());

    plug(true);
    ASSERT_EQ(recorder->errors().size(), 1);
    const test::EngineError back = recorder->errors().first();
    EXPECT_EQ(back.signalCode, 0);
    // The return carries record code 9 while its signal code stays 0; the two codes differ here,
    // unlike in the download errors.
    EXPECT_EQ(back.record.code, 9);
    EXPECT_EQ(back.record.text, QStringLiteral("Output device reconnected"));
    EXPECT_EQ(back.record.priority, 10);
    // The request to reopen arrives through the receiver's event queue, so it is waited for, while
    // the errors above could be read at once.
    ASSERT_TRUE(dj::test::waitFor([&] { return reopenRequests == 1; }));
}

} // namespace
} // namespace dj::audio
