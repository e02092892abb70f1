/*
 * Drives a deck through opening, replacing and closing tracks, and checks what it reports, in
 * which order, and the state it is left in. DeckOpenHarness holds the deck, with or without a
 * loader that reads files ahead, collects its reports, errors and answers, and can hold reads back
 * until a test lets them go. A test usually writes a sine file, puts a library record for it into
 * the cache if it needs analysis or cues, and then opens it, so the record must be cached before
 * the open. Parts of an open run away from the calling thread and come back through its events,
 * which is why results are waited for with waitFor. Reports add up, so clear() separates the setup
 * from the step being measured. The later tests use the same harness for gain, volume, beat grid,
 * cues and library updates on a loaded deck.
 */
#include "tests/dbase/cached_track.h"
#include "audio/deck/bass_stream.h"

#include "audio/deck/bass_circular_buffer.h"
#include "audio/engine/bass_control.h"
#include "audio/tracks/file_in_use_guard.h"
#include "audio/deck/phrase_cues.h"
#include "audio/deck/scratcher.h"
#include "audio/deck/stretcher_stock.h"
#include "audio/tags/tags_management.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "online/usage/tracking_manager.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"
#include "tests/audio/support/deck_open_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dj::audio {
namespace {

using test::DeckOpenHarness;

// The codes a load reports itself; cue, loop and transport reports come from their own code.
const QSet<int> kOpenCodes = {DeckOpenHarness::kBpmChanged,
                              AUDIO_LENGTH,
                              AUDIO_TRACK_OPENED,
                              AUDIO_TRACK_OPENING,
                              AUDIO_PLAY_STATE,
                              AUDIO_MEDIA_INFO,
                              AUDIO_KEY,
                              AUDIO_KEY_RESULTS,
                              AUDIO_PITCH,
                              AUDIO_GAIN,
                              AUDIO_BPM_RESULTS,
                              AUDIO_LOOP,
                              AUDIO_DECK_CLOSED,
                              AUDIO_PLAYED_30S};

// Gives each test a temporary home folder, a BASS device and helpers that write tracks and build
// library records. TearDown saves and closes the settings while the home folder still exists,
// because members are destroyed after it has run.
class DeckOpen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Device 0 is the BASS device without sound, so the tests decode on machines that have no
        // sound card. BASS_Init fails when an earlier test in the process has already set the
        // device up, and then it only has to be chosen for this thread.
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }
    void TearDown() override { settings_manager::save_and_close(); }

    QString track(const QString &name, double seconds = 2.0, int rate = 44100)
    {
        const QString path = test::writeSineTrack(home.dataFolder(), name, seconds, rate);
        // The helper returns a value, so it cannot use an ASSERT; a failed write is marked here
        // and the test goes on with the empty path.
        EXPECT_FALSE(path.isEmpty());
        return path;
    }

    // The library's record of path with the given analysis.
    AUDIOTrackInfo libraryRecord(const QString &path, float loudness = -9999.0f)
    {
        // The default loudness of -9999 stands for a track without a loudness value, and a deck
        // loading such a record leaves its gain alone.
        AUDIOTrackInfo info;
        info.media.path = path;
        info.media.fileName = QFileInfo(path).fileName();
        info.media.title = QStringLiteral("Sine");
        info.media.artist = QStringLiteral("Generator");
        info.media.sampleRate = 44100;
        info.media.keyResults.key = 7;
        info.media.keyResults.path = path;
        info.beats.bpm = 120.0;
        info.beats.firstBeat = 0.25;
        // This gives four beats, at 0.25, 0.75, 1.25 and 1.75 s, whatever the real length of the
        // track is. Tests with longer tracks still get these four.
        for (double t = 0.25; t < 2.0; t += 0.5)
            info.beats.beats.append(BeatRecord{t, 120.0, 0.0f});
        info.analysed = true;
        info.loudness = loudness;
        return info;
    }

    static AudioCue cueAt(const QString &path, int number, double seconds, float loopLength = 0.0f)
    {
        AudioCue cue;
        cue.path = path;
        cue.number = number;
        // The position is given in seconds and the frame is left unset; the deck works the frame
        // out itself when it takes the cue over.
        cue.position = seconds;
        cue.name = QStringLiteral("Cue %1").arg(number);
        cue.loopLength = loopLength;
        return cue;
    }

    void setGoToFirstCueOnLoad(bool on)
    {
        // The setting belongs to the whole application and not to one deck, so a test that
        // switches it off has to switch it on again.
        app_settings::instance().current_deck_settings.update(
            [on](deck_settings &settings) { settings.go_to_first_cue_on_load = on; });
    }

    dj::test::TempHome home;
};

TEST_F(DeckOpen, ALoadReportsInItsOrderAndEndsWithTheCallback)
{
    DeckOpenHarness harness(2);
    const QString path = track(QStringLiteral("ordered.wav"));
    AUDIOTrackInfo record = libraryRecord(path, -7.0f);
    // Cue 2 at 0.5 s is nearer to the start than the main cue at 1.5 s, so the load ends with a
    // jump to a cue. The two cues are also the reason for the two AUDIO_CUE reports at the end of
    // the expected list.
    record.media.cues = {{0, cueAt(path, 0, 1.5)}, {2, cueAt(path, 2, 0.5)}};
    dj::test::cacheLibraryTrack(record);
    TrackingManager::instance()->setEnabled(true);
    // The manager is one instance for the process. It is closed before the open so that the single
    // pending event checked below belongs to this load.
    TrackingManager::instance()->Close();

    // Holding the read back keeps the first pass of the open apart from the second, which makes
    // the order of the reports the same on each run.
    harness.gateReads();
    harness.startOpen(path);
    harness.releaseRead();
    ASSERT_TRUE(dj::test::waitFor([&] { return !harness.answers().isEmpty(); }));

    // The first pass waits for the loader; its done comes back for the second.
    const QVector<int> expected = {AUDIO_PLAY_STATE,   AUDIO_CUES_CLEARED, AUDIO_DECK_CLOSED,
                                   AUDIO_TRACK_OPENING, AUDIO_PLAY_STATE,  AUDIO_TRACK_OPENING,
                                   AUDIO_CUES_CLEARED, DeckOpenHarness::kBpmChanged,
                                   AUDIO_KEY,          DeckOpenHarness::kBpmChanged, // the tempo applied
                                   AUDIO_PITCH,        AUDIO_TRACK_OPENED,
                                   AUDIO_MEDIA_INFO,   AUDIO_LENGTH,       AUDIO_BPM_RESULTS,
                                   AUDIO_KEY_RESULTS,  AUDIO_LOOP,         AUDIO_GAIN,
                                   AUDIO_CUE_JUMP,     AUDIO_CUE,          AUDIO_CUE};
    // The filter is widened by the cue codes here, because the place of the clearing and of the
    // jump within the load matters too.
    EXPECT_EQ(harness.codes(kOpenCodes + QSet<int>{AUDIO_CUES_CLEARED, AUDIO_CUE, AUDIO_CUE_JUMP}), expected);
    EXPECT_EQ(harness.answers(), QVector<bool>{true});
    for (const DeckOpenHarness::Report &report : harness.reports())
        EXPECT_EQ(report.channel, 2) << report.code;

    EXPECT_EQ(harness.lastValue(AUDIO_PLAY_STATE).toInt(), 2);
    EXPECT_EQ(harness.lastValue(AUDIO_TRACK_OPENING).toString(), path);
    EXPECT_EQ(harness.lastValue(AUDIO_TRACK_OPENED).toString(), path);
    const auto media = harness.lastValue(AUDIO_MEDIA_INFO).value<AudioMediaInfo>();
    EXPECT_EQ(media.owner, 2);
    EXPECT_EQ(media.title, QStringLiteral("Sine"));
    const auto length = harness.lastValue(AUDIO_LENGTH).value<AUDIOLength>();
    EXPECT_NEAR(length.length, 2.0, 1e-6);
    EXPECT_EQ(length.fromSampler, 0);
    EXPECT_EQ(length.name, path);
    const auto beats = harness.lastValue(AUDIO_BPM_RESULTS).value<AUDIOBPMResults>();
    EXPECT_DOUBLE_EQ(beats.bpm, 120.0);
    EXPECT_DOUBLE_EQ(beats.firstBeat, 0.25);
    EXPECT_EQ(harness.lastValue(AUDIO_KEY_RESULTS).value<AUDIOKeyResults>().key, 7);
    EXPECT_DOUBLE_EQ(harness.lastValue(DeckOpenHarness::kBpmChanged).toDouble(), 120.0);
    // Auto gain aims at a loudness of -10, so a track at -7 is turned down by 3 dB.
    EXPECT_DOUBLE_EQ(harness.lastValue(AUDIO_GAIN).value<AudioProp>().value, -3.0);

    const QList<TrackingManager::Event> events = TrackingManager::instance()->pendingEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].code, 40);
    EXPECT_EQ(events[0].deck, 2);
    EXPECT_EQ(events[0].label, QStringLiteral("Track title:Sine ;Track artist:Generator"));
    TrackingManager::instance()->setEnabled(false);

    BassStream &deck = harness.deck();
    EXPECT_TRUE(deck.isTrackLoaded());
    EXPECT_EQ(deck.getTrackPath(), path);
    EXPECT_TRUE(deck.trackInfo().analysed);
    EXPECT_NEAR(deck.getTrackLengthSeconds(), 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(deck.getBPM(), 120.0);
    EXPECT_NE(deck.deckChannel(), 0u);
}

TEST_F(DeckOpen, ADeckWithoutLoaderOpensAtOnceAndAnUnknownTrackTakesTheDecodersRate)
{
    // The second argument leaves the loader out. The open then finishes within the harness's open
    // call and goes through a single pass.
    DeckOpenHarness harness(1, false);
    const QString path = track(QStringLiteral("unknown.wav"), 1.0, 48000);
    TrackingManager::instance()->setEnabled(true);
    TrackingManager::instance()->Close();

    EXPECT_EQ(harness.open(path), std::optional<bool>(true));

    // With no loader to wait for, AUDIO_PLAY_STATE and AUDIO_TRACK_OPENING come once instead of
    // twice. AUDIO_GAIN is missing because a track unknown to the library has no loudness to aim
    // at.
    const QVector<int> expected = {AUDIO_PLAY_STATE,  AUDIO_DECK_CLOSED, AUDIO_TRACK_OPENING,
                                   DeckOpenHarness::kBpmChanged, AUDIO_KEY, DeckOpenHarness::kBpmChanged,
                                   AUDIO_PITCH,
                                   AUDIO_TRACK_OPENED, AUDIO_MEDIA_INFO, AUDIO_LENGTH,
                                   AUDIO_BPM_RESULTS, AUDIO_KEY_RESULTS, AUDIO_LOOP};
    EXPECT_EQ(harness.codes(kOpenCodes), expected);
    const BassStream &deck = harness.deck();
    EXPECT_FALSE(deck.trackInfo().analysed);
    EXPECT_FLOAT_EQ(deck.trackInfo().loudness, -9999.0f);
    EXPECT_EQ(deck.trackInfo().media.fileName, QStringLiteral("unknown.wav"));
    // There is no library record to take a rate from, so the 48000 Hz must come from the decoder.
    EXPECT_FLOAT_EQ(deck.fileSampleRate(), 48000.0f);
    EXPECT_NEAR(deck.getTrackLengthSeconds(), 1.0, 1e-6);
    // Without a title the usage event names the file.
    const QList<TrackingManager::Event> events = TrackingManager::instance()->pendingEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].label, QStringLiteral("Track title:unknown.wav ;Track artist:"));
    TrackingManager::instance()->setEnabled(false);
}

TEST_F(DeckOpen, AutoGainAimsTheLoudnessAtMinusTen)
{
    // The gain is -10 minus the loudness. A loudness of -12 gives +2, -9.8 gives -0.2, which snaps
    // to 0, and -40 would give +30, which is cut to the top of the range at +6.
    const struct
    {
        bool autoGain;
        float loudness;
        bool reported;
        float gain;
    } cases[] = {
        {true, -7.0f, true, -3.0f},     // the Part's example
        {true, -12.0f, true, 2.0f},
        {true, -9.8f, true, 0.0f},      // within the snap band around 0 dB
        {true, -40.0f, true, 6.0f},     // clamped to the top of the range
        {true, -9999.0f, false, 0.0f},  // no loudness value: the gain stays
        {false, -7.0f, false, 0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoGain << " " << c.loudness);
        // Each case has a new deck, so a gain that should have stayed untouched cannot be one left
        // over from the case before.
        DeckOpenHarness harness(1);
        harness.deck().setAutoGain(c.autoGain);
        const QString path = track(QStringLiteral("gain.wav"));
        dj::test::cacheLibraryTrack(libraryRecord(path, c.loudness));
        // Switching auto gain has already reported by now, so the reports are dropped before the
        // open.
        harness.clear();
        ASSERT_EQ(harness.open(path), std::optional<bool>(true));
        EXPECT_EQ(harness.count(AUDIO_GAIN), c.reported ? 1 : 0);
        EXPECT_FLOAT_EQ(harness.deck().getGain(), c.gain);
    }
}

TEST_F(DeckOpen, TheSameTrackWithoutForceStaysAsItIs)
{
    DeckOpenHarness harness(1);
    const QString path = track(QStringLiteral("same.wav"));
    ASSERT_EQ(harness.open(path), std::optional<bool>(true));
    // The channel handle is the proof that nothing was opened again: a reload would have closed
    // the old channel and made a new one.
    const HSTREAM channel = harness.deck().deckChannel();
    harness.clear();

    EXPECT_EQ(harness.open(path), std::optional<bool>(true));
    EXPECT_TRUE(harness.reports().isEmpty());
    EXPECT_EQ(harness.deck().deckChannel(), channel);
    EXPECT_TRUE(harness.deck().isTrackLoaded());

    // Forced, it loads again from the start.
    EXPECT_EQ(harness.open(path, true, true), std::optional<bool>(true));
    // The forced load closes the deck once and opens once, so a track that is reloaded passes
    // through the same steps as a new one.
    EXPECT_EQ(harness.count(AUDIO_TRACK_OPENED), 1);
    EXPECT_EQ(harness.count(AUDIO_DECK_CLOSED), 1);
    EXPECT_TRUE(harness.deck().isTrackLoaded());
}

TEST_F(DeckOpen, BadInputReportsAnErrorAndLeavesTheDeckUsable)
{
    const QString good = track(QStringLiteral("good.wav"));
    const QString wav = track(QStringLiteral("victim.wav"));
    const QByteArray wavBytes = dj::test::readFile(wav);
    const struct
    {
        const char *name;
        // Null and empty mean different things here. QByteArray() is null and writes no file,
        // while QByteArray("") is empty but not null and so produces a file of zero bytes.
        QByteArray content; // written before the open (missing file when null)
        // Runs in the loader's read hook, right before the file is read. The file is thus whole
        // when the open starts and is deleted or cut short by the time the loader gets to it.
        std::function<void(const QString &)> whileLoading;
        // DJ_ERROR_STREAMING comes when the loader cannot read the file at all,
        // DJ_ERROR_TRACK_OPEN when no track can be made of it. A missing or deleted file gives
        // both in that order; a file that can be read but not decoded gives the second alone.
        QVector<int> errors;
    } cases[] = {
        {"missing.wav", QByteArray(), {}, {DJ_ERROR_STREAMING, DJ_ERROR_TRACK_OPEN}},
        {"text.wav", QByteArray("this is no audio at all, only text\n").repeated(50), {}, {DJ_ERROR_TRACK_OPEN}},
        {"empty.wav", QByteArray(""), {}, {DJ_ERROR_TRACK_OPEN}},
        {"deleted.wav", wavBytes, [](const QString &path) { QFile::remove(path); },
         {DJ_ERROR_STREAMING, DJ_ERROR_TRACK_OPEN}},
        {"truncated.wav", wavBytes, [](const QString &path) { QFile(path).resize(20); }, {DJ_ERROR_TRACK_OPEN}},
    };
    DeckOpenHarness harness(3);
    harness.gateReads();
    // Returns the last answer, or an empty optional when none arrives in time, so that an open
    // that never answers is not mistaken for one that answered false.
    const auto open = [&harness](const QString &path) {
        harness.startOpen(path);
        harness.releaseRead();
        return dj::test::waitFor([&] { return !harness.answers().isEmpty(); }) ? harness.answers().last()
                                                                               : std::optional<bool>();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.path(QLatin1String(c.name));
        if (!c.content.isNull()) {
            ASSERT_TRUE(dj::test::writeFile(path, c.content));
        }
        // The hook holds a reference to the current case, so it is taken out again before the loop
        // moves on. It compares paths in order to touch the file under test and no other.
        harness.setBeforeRead([&c, path](const QString &read) {
            if (c.whileLoading && read == path)
                c.whileLoading(read);
            return read;
        });
        // An empty deck (one holding a track keeps it).
        harness.deck().close();
        harness.clear();

        // The failed open must still answer, and the checks below want the deck as it is without a
        // track: closed last, no channel and no path.
        EXPECT_EQ(open(path), std::optional<bool>(false));
        EXPECT_EQ(harness.errorCodes(), c.errors);
        for (const UIDJError &error : harness.errors()) {
            EXPECT_EQ(error.priority, 95);
            EXPECT_EQ(error.channel, 3);
            EXPECT_FALSE(error.text.isEmpty());
        }
        EXPECT_EQ(harness.codes(kOpenCodes).last(), AUDIO_DECK_CLOSED);
        EXPECT_FALSE(harness.deck().isTrackLoaded());
        EXPECT_EQ(harness.deck().deckChannel(), 0u);
        EXPECT_TRUE(harness.deck().getTrackPath().isEmpty());
        // The library may still be reading the file's tags for a moment; the deck holds no mark.
        EXPECT_TRUE(dj::test::waitFor([&] { return !TagsManagement::instance()->isFileInUse(path); }));

        // Without the hook, a good file is opened on the same deck to show that the failure left
        // nothing behind that blocks the next load.
        harness.setBeforeRead({});
        harness.clear();
        EXPECT_EQ(open(good), std::optional<bool>(true));
        EXPECT_TRUE(harness.deck().isTrackLoaded());
    }
}

TEST_F(DeckOpen, AFailedReadStillOpensTheFileFromDisk)
{
    DeckOpenHarness harness(1);
    const QString path = track(QStringLiteral("disk.wav"));
    // The loader cannot open the file; the ring reads it from disk itself.
    harness.setBeforeRead([](const QString &read) { return read + QStringLiteral(".unreadable"); });
    harness.gateReads();
    harness.startOpen(path);
    harness.releaseRead();
    ASSERT_TRUE(dj::test::waitFor([&] { return !harness.answers().isEmpty(); }));
    // The hook sent the loader to a path that does not exist, while the deck kept the real one.
    // The open therefore reports the loader's error and still answers true.
    EXPECT_EQ(harness.answers(), QVector<bool>{true});
    EXPECT_EQ(harness.errorCodes(), QVector<int>{DJ_ERROR_STREAMING});
    EXPECT_TRUE(harness.deck().isTrackLoaded());
}

TEST_F(DeckOpen, AFileErrorOfTheRingClosesTheDeck)
{
    DeckOpenHarness harness(4);
    ASSERT_EQ(harness.open(track(QStringLiteral("error.wav"))), std::optional<bool>(true));
    harness.clear();
    // This stands for a decoding error met after the open has succeeded. The text is passed on
    // unchanged, and the deck unloads the track by itself.
    harness.deck().receiveFileError(QStringLiteral("decoding failed"));
    ASSERT_EQ(harness.errors().size(), 1);
    EXPECT_EQ(harness.errors()[0].code, DJ_ERROR_TRACK_OPEN);
    EXPECT_EQ(harness.errors()[0].text, QStringLiteral("decoding failed"));
    EXPECT_EQ(harness.lastValue(AUDIO_DECK_CLOSED).toInt(), 4);
    EXPECT_FALSE(harness.deck().isTrackLoaded());
}

TEST_F(DeckOpen, CloseUnloadsTheTrackAndLetsGoOfTheLoadersCopy)
{
    DeckOpenHarness harness(2);
    const QString path = track(QStringLiteral("closing.wav"));
    ASSERT_EQ(harness.open(path), std::optional<bool>(true));
    // The loader keeps its copy for as long as the deck has the track loaded, so this check gives
    // the one after the close its meaning.
    EXPECT_TRUE(harness.loader()->contains(path));
    harness.clear();

    harness.deck().close();

    EXPECT_EQ(harness.codes(kOpenCodes), QVector<int>{AUDIO_DECK_CLOSED});
    EXPECT_EQ(harness.lastValue(AUDIO_DECK_CLOSED).toInt(), 2);
    const BassStream &deck = harness.deck();
    EXPECT_FALSE(deck.isTrackLoaded());
    EXPECT_EQ(deck.deckChannel(), 0u);
    EXPECT_TRUE(deck.getTrackPath().isEmpty());
    EXPECT_TRUE(deck.trackInfo().media.path.isEmpty());
    EXPECT_TRUE(deck.trackInfo().beats.beats.isEmpty());
    EXPECT_DOUBLE_EQ(deck.getTrackLengthSeconds(), 0.0);
    // Closing takes the tempo down to 0, which differs from the 90 BPM that a deck has before its
    // first track.
    EXPECT_DOUBLE_EQ(deck.getBPM(), 0.0);
    EXPECT_FALSE(harness.loader()->contains(path));
}

TEST_F(DeckOpen, TwoDecksLoadingOneFileShareTheRead)
{
    DeckOpenHarness harness(1);
    // The second deck is declared after the harness and is therefore destroyed before it.
    const auto second = harness.makeDeck(2);
    const QString path = track(QStringLiteral("shared.wav"));
    harness.startOpen(path);
    harness.startOpen(path, true, false, second.get());
    ASSERT_TRUE(dj::test::waitFor([&] { return harness.answers().size() == 2; }));
    EXPECT_EQ(harness.answers(), (QVector<bool>{true, true}));
    // Both requests are made before any event is handled, so the second one joins the read of the
    // first instead of starting its own.
    EXPECT_EQ(harness.readCount(), 1);
    EXPECT_TRUE(harness.deck().isTrackLoaded());
    EXPECT_TRUE(second->isTrackLoaded());
}

TEST_F(DeckOpen, LoadingAgainWhileReadingRestartsTheReadAndAnswersTheSecondRequestOnly)
{
    DeckOpenHarness harness(1);
    const QString path = track(QStringLiteral("again.wav"));
    // The semaphore starts at zero, so a read blocks in the hook until the test releases it. Both
    // opens are thereby requested before a read can finish.
    QSemaphore gate;
    harness.setBeforeRead([&gate](const QString &read) {
        gate.acquire();
        return read;
    });
    // The first callback would add 1, the second adds 2 on success or -2 on failure. The expected
    // list of just 2 shows that the first was dropped and the second succeeded.
    QVector<int> answered;
    harness.deck().OpenStream(path, [&answered](bool) { answered.append(1); }, false, false, true);
    harness.deck().OpenStream(path, [&answered](bool ok) { answered.append(ok ? 2 : -2); }, false, false, true);
    // Two permits are needed, since the second request starts the read again and either read may
    // be waiting in the hook.
    gate.release(2);
    ASSERT_TRUE(dj::test::waitFor([&] { return !answered.isEmpty(); }));
    EXPECT_EQ(answered, QVector<int>{2});
    EXPECT_EQ(harness.count(AUDIO_TRACK_OPENED), 1);
    EXPECT_TRUE(harness.deck().isTrackLoaded());
}

TEST_F(DeckOpen, AStreamedTrackWaitsAndAnotherOpenDropsItsCallback)
{
    DeckOpenHarness harness(1);
    QVector<int> answered;
    harness.deck().OpenStream(QStringLiteral("SOUNDCLOUD://12345"), [&answered](bool) { answered.append(1); }, false,
                              false, true);
    EXPECT_EQ(harness.lastValue(AUDIO_TRACK_OPENING).toString(), QStringLiteral("SOUNDCLOUD://12345"));
    EXPECT_FALSE(harness.deck().isTrackLoaded());
    // An address of a streaming service is no file to read, so the loader is not asked. The deck
    // has announced the track and keeps waiting, still without answering.
    EXPECT_EQ(harness.readCount(), 0);

    EXPECT_EQ(harness.open(track(QStringLiteral("local.wav"))), std::optional<bool>(true));
    EXPECT_TRUE(answered.isEmpty());
}

TEST_F(DeckOpen, AnExternalSourceDeckRefusesEveryOpen)
{
    DeckOpenHarness harness(1);
    // In deck mode 2 the deck plays an external source. An open is then answered with false
    // straight away, without reports and without touching the track path.
    harness.deck().setDeckMode(2);
    harness.clear();
    EXPECT_EQ(harness.open(track(QStringLiteral("refused.wav"))), std::optional<bool>(false));
    EXPECT_TRUE(harness.reports().isEmpty());
    EXPECT_TRUE(harness.deck().getTrackPath().isEmpty());
}

TEST_F(DeckOpen, TheChannelJoinsTheDeckMixerWhenThereIsOne)
{
    DeckOpenHarness harness(1);
    const QString path = track(QStringLiteral("mixed.wav"));
    ASSERT_EQ(harness.open(path), std::optional<bool>(true));
    // No mixer yet: the open still succeeded, and the mixer takes the channel once built.
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(harness.deck().deckChannel()), 0u);
    // The mixer is built after the track was opened, so it has to take over a channel that already
    // exists. BASS_Mixer_ChannelGetMixer gives 0 for a channel that is in no mixer.
    harness.deck().openDeckMixer(44100);
    ASSERT_NE(harness.deck().deckMixer(), 0u);
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(harness.deck().deckChannel()), harness.deck().deckMixer());

    // A track opened into an existing mixer joins it at once.
    EXPECT_EQ(harness.open(path, true, true), std::optional<bool>(true));
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(harness.deck().deckChannel()), harness.deck().deckMixer());
    harness.deck().close();
    EXPECT_EQ(harness.deck().deckChannel(), 0u);
}

TEST_F(DeckOpen, TheChannelPlaysTheTrackOnceTheRendererRuns)
{
    DeckOpenHarness harness(1, false);
    ASSERT_EQ(harness.open(track(QStringLiteral("sound.wav"), 2.0)), std::optional<bool>(true));
    // The channel can be pulled as soon as the track is open, but until the renderer is started it
    // gives pure silence.
    const QVector<float> still = harness.pull(0.1, 44100);
    EXPECT_TRUE(std::all_of(still.cbegin(), still.cend(), [](float s) { return s == 0.0f; }));

    harness.deck().scratcherProxy().startRenderer();
    const QVector<float> playing = harness.pull(0.5, 44100);
    // The sine swings both ways, so the peak is searched by absolute value and a large negative
    // sample counts as much as a positive one.
    const float peak = std::abs(*std::max_element(playing.cbegin(), playing.cend(),
                                                  [](float a, float b) { return std::abs(a) < std::abs(b); }));
    // The 0.5 sine comes through; 1.0 would be an unfilled sample.
    EXPECT_GT(peak, 0.3f);
    EXPECT_LT(peak, 0.7f);
}

// Waits until the deck's track is read `seconds` ahead of its position: a
// deck plays silence where its ring is not filled yet, as it may be right
// after an open on a slow machine.
bool trackReadAhead(DeckOpenHarness &harness, double seconds)
{
    // The frames are counted at the ring's own rate, not at a fixed one: half a second is 22050
    // frames for a 44100 Hz track and 16000 for one at 32000 Hz.
    const BassCircularBuffer &ring = *harness.deck().scratcherProxy().ring(ScratcherProxy::kTrackSet);
    return dj::test::waitFor([&] { return ring.framesBufferedAhead() >= qint64(seconds * ring.sampleRate()); });
}

// The peak of what the deck plays once started.
float playedPeak(DeckOpenHarness &harness)
{
    constexpr double kSeconds = 0.5;
    // The wait has to come before the renderer starts, or the first samples pulled could be
    // silence from a ring not yet filled. A timeout is marked as a failure and the function still
    // returns a peak.
    EXPECT_TRUE(trackReadAhead(harness, kSeconds));
    harness.deck().scratcherProxy().startRenderer();
    const QVector<float> playing = harness.pull(kSeconds, 44100);
    float peak = 0.0f;
    for (const float sample : playing)
        peak = std::max(peak, std::abs(sample));
    return peak;
}

TEST_F(DeckOpen, AStretcherStillToBuildLeavesTheOpeningThreadFree)
{
    // A rate no other deck has a stretcher for, and no spare of it.
    constexpr int kUnusualRate = 32000;
    // Takes spare stretchers for two channels at this rate until there are none left, so that the
    // open below has to build one.
    while (StretcherStock::instance().take(2, kUnusualRate)) {
    }
    DeckOpenHarness harness(1, false);
    // No event is handled between starting the open and the two checks that follow, so they show
    // that the call came back before the track was open. The events run inside waitFor.
    harness.startOpen(track(QStringLiteral("built.wav"), 1.0, kUnusualRate));
    // Building one takes most of a second: the thread's events bring the rest of the open.
    EXPECT_TRUE(harness.answers().isEmpty());
    EXPECT_EQ(harness.count(AUDIO_TRACK_OPENED), 0);
    ASSERT_TRUE(dj::test::waitFor([&] { return !harness.answers().isEmpty(); }));
    EXPECT_EQ(harness.answers(), QVector<bool>{true});
    EXPECT_EQ(harness.count(AUDIO_TRACK_OPENED), 1);
    EXPECT_GT(playedPeak(harness), 0.3f);
}

// A pipe whose opening blocks until a writer comes: a track file that takes
// as long as the test wants to open.
class SlowTrackFile
{
public:
    // The path is kept as encoded bytes, since mkfifo and open take a file name in the system's
    // encoding and not a QString.
    explicit SlowTrackFile(const QString &path) : m_path(QFile::encodeName(path))
    {
        // True means that the pipe exists and no writer has come to it yet, which is also what
        // letOpen checks.
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
    }
    // Frees a reader that is still blocked when a test ends early, for instance through a failed
    // ASSERT.
    ~SlowTrackFile() { letOpen(); }
    bool made() const { return m_made; }
    // The reader's open returns and it finds the file empty.
    void letOpen()
    {
        // The exchange lets the writer come just once, so a call by the test and the later one
        // from the destructor do not clash. A second open for writing would block for good, as no
        // reader is left.
        if (!std::exchange(m_made, false))
            return;
        // Opening a pipe for writing waits until a reader has it open, so the two sides meet here
        // whichever came first. Closing it without writing a byte gives the reader the end of the
        // file.
        const int writer = ::open(m_path.constData(), O_WRONLY);
        if (writer >= 0)
            ::close(writer);
    }

private:
    QByteArray m_path;
    bool m_made = false;
};

TEST_F(DeckOpen, ATrackFileSlowToOpenLeavesTheOpeningThreadFree)
{
    DeckOpenHarness harness(1, false);
    // Declared after the harness, so it is destroyed first: the blocked open is let go before the
    // harness and its deck are taken down.
    SlowTrackFile slow(home.path(QStringLiteral("slow.wav")));
    ASSERT_TRUE(slow.made());
    harness.startOpen(home.path(QStringLiteral("slow.wav")));
    EXPECT_TRUE(harness.answers().isEmpty());
    // The events run for 50 ms here. The answer must still be missing afterwards, which shows that
    // the wait takes place elsewhere and not just later on this thread.
    QTest::qWait(50);
    EXPECT_TRUE(harness.answers().isEmpty()) << "the open waits for the file, away from this thread";
    slow.letOpen();
    ASSERT_TRUE(dj::test::waitFor([&] { return !harness.answers().isEmpty(); }));
    // The pipe opens in the end but holds no bytes, so the open fails like that of an empty file.
    EXPECT_EQ(harness.answers(), QVector<bool>{false});
    EXPECT_EQ(harness.errorCodes(), QVector<int>{DJ_ERROR_TRACK_OPEN});
}

TEST_F(DeckOpen, ATrackStillOpeningGivesWayToTheNextOpenAndToAClose)
{
    DeckOpenHarness harness(1, false);
    SlowTrackFile slow(home.path(QStringLiteral("slow.wav")));
    ASSERT_TRUE(slow.made());
    harness.startOpen(home.path(QStringLiteral("slow.wav")));
    const QString next = track(QStringLiteral("next.wav"), 1.0);
    // The opener takes one file at a time: the next track opens once the slow one is let go.
    harness.startOpen(next);
    slow.letOpen();
    // The slow file's answer comes first, and is dropped.
    ASSERT_TRUE(dj::test::waitFor([&] { return !harness.answers().isEmpty(); }));
    EXPECT_EQ(harness.answers(), QVector<bool>{true}) << "only the last open answers";
    EXPECT_TRUE(harness.errorCodes().isEmpty()) << "the slow file's failure is nobody's business any more";
    EXPECT_EQ(harness.deck().getTrackPath(), next);
    EXPECT_GT(playedPeak(harness), 0.3f);

    // A close while a track opens leaves the deck closed.
    harness.clear();
    SlowTrackFile again(home.path(QStringLiteral("again.wav")));
    ASSERT_TRUE(again.made());
    harness.startOpen(home.path(QStringLiteral("again.wav")));
    harness.deck().close();
    again.letOpen();
    // That something does not happen can only be checked by giving it time: a late answer of the
    // released open would be handled during this wait and would show up below.
    QTest::qWait(100);
    EXPECT_TRUE(harness.answers().isEmpty());
    EXPECT_TRUE(harness.deck().getTrackPath().isEmpty());
    EXPECT_FALSE(harness.deck().isTrackLoaded());
}

TEST_F(DeckOpen, TheStretcherOfADeckOrOfOneGoneServesTheNextTrackAtOnce)
{
    StretcherStock &stock = StretcherStock::instance();
    // Kept outside the inner block because the count is compared once more after the first deck
    // has gone.
    int builds = 0;
    {
        DeckOpenHarness harness(1, false);
        ASSERT_EQ(harness.open(track(QStringLiteral("first.wav"), 1.0)), std::optional<bool>(true));
        // Read after the first open, so it does not matter whether that one had to build a
        // stretcher or found one in stock.
        builds = stock.builds();
        // The renderer belongs to the deck and outlives the closing of a track, so the pointer is
        // still good after close().
        const Scratcher *renderer = harness.deck().scratcherProxy().renderer(ScratcherProxy::kTrackSet);
        harness.deck().close();
        EXPECT_TRUE(renderer->hasStretcher()) << "a closed deck keeps its stretcher";
        EXPECT_EQ(harness.open(track(QStringLiteral("second.wav"), 1.0)), std::optional<bool>(true));
        EXPECT_EQ(stock.builds(), builds) << "nothing built for the second track";
        EXPECT_GT(playedPeak(harness), 0.3f);
    }
    // The deck that went left its stretcher for another one.
    DeckOpenHarness harness(2, false);
    EXPECT_EQ(harness.open(track(QStringLiteral("third.wav"), 1.0)), std::optional<bool>(true));
    EXPECT_EQ(stock.builds(), builds) << "nothing built for the other deck";
    EXPECT_GT(playedPeak(harness), 0.3f);
}

TEST_F(DeckOpen, ThirtyPlayedSecondsAreReportedOncePerTrack)
{
    // Played time is counted in rendered audio and not by the clock, so the test pulls the seconds
    // as fast as they can be produced. The low rate keeps a 45 second track small.
    const int rate = 11025;
    DeckOpenHarness harness(1, false);
    const QString path = track(QStringLiteral("long.wav"), 45.0, rate);
    ASSERT_EQ(harness.open(path), std::optional<bool>(true));

    // Standing still counts nothing.
    harness.pull(31.0, rate);
    QTest::qWait(300);
    EXPECT_EQ(harness.count(AUDIO_PLAYED_30S), 0);

    // Counting starts here: 29 s stay below the mark, and another 1.5 s bring the total to 30.5 s
    // and across it. The 31 s pulled before the start must not be part of the sum.
    harness.deck().scratcherProxy().startRenderer();
    harness.pull(29.0, rate);
    QTest::qWait(300);
    EXPECT_EQ(harness.count(AUDIO_PLAYED_30S), 0);
    harness.pull(1.5, rate);
    ASSERT_TRUE(dj::test::waitFor([&] { return harness.count(AUDIO_PLAYED_30S) > 0; }));
    EXPECT_EQ(harness.lastValue(AUDIO_PLAYED_30S).toString(), path);

    // At 35.5 s the track is still playing, and the mark passed before must not be reported again.
    harness.pull(5.0, rate);
    QTest::qWait(300);
    EXPECT_EQ(harness.count(AUDIO_PLAYED_30S), 1);
}

TEST_F(DeckOpen, TheLoadersProgressReachesTheEngine)
{
    BassControl *engine = BassControl::instance();
    BassStream *deck = engine->getDeck(3);
    QSignalSpy progress(engine, &BassControl::reportDownloadProgress);
    // The share is turned into whole percent by cutting off: 0.427 becomes 42, where rounding
    // would give 43. The path is not that of a track on the deck, and the progress is passed on
    // all the same.
    deck->trackLoadedInRAMProgress(QStringLiteral("/any/other/track.wav"), 0.427f);
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0][0].toInt(), 42);
    EXPECT_EQ(progress[0][1].toInt(), 3);
    // This test uses the engine's shared instance instead of a harness, so it removes it again for
    // the tests that follow.
    BassControl::deleteInstance();
}

TEST_F(DeckOpen, TheFileInUseGuardMarksOnlyFilesReadFromDisk)
{
    const QString path = track(QStringLiteral("guarded.wav"));
    const QString held = track(QStringLiteral("held.wav"));
    DeckOpenHarness harness(1);
    ASSERT_EQ(harness.open(held), std::optional<bool>(true));

    // The first path is a plain file that no deck holds, so reading it would go to the disk. The
    // others need no mark: an empty path, a track of a streaming service, and a file of which the
    // loader already has a copy.
    const struct
    {
        QString path;
        bool marked;
    } cases[] = {{path, true}, {QString(), false}, {QStringLiteral("QOBUZ~1234"), false}, {held, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        {
            // The guard holds the mark for as long as it lives. The inner block ends its life, so
            // the check after it sees the mark taken away.
            const FileInUseGuard guard(c.path);
            EXPECT_EQ(guard.marked(), c.marked);
            EXPECT_EQ(TagsManagement::instance()->isFileInUse(c.path), c.marked);
        }
        EXPECT_FALSE(TagsManagement::instance()->isFileInUse(c.path));
    }
}

TEST_F(DeckOpen, PullingTheDeckChannelAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const int rate = 11025;
    DeckOpenHarness harness(1, false);
    ASSERT_EQ(harness.open(track(QStringLiteral("counted.wav"), 40.0, rate)), std::optional<bool>(true));
    harness.deck().scratcherProxy().startRenderer();
    // One second is played before the counting starts, so what is allocated once at the start of
    // playback is not counted.
    harness.pull(1.0, rate);
    // A block is 512 frames of two float samples, so 8 bytes a frame and 4096 bytes in one call.
    constexpr int kBlockFrames = 512;
    std::vector<float> block(2 * kBlockFrames);
    const dj::test::AllocationCount count;
    // Across the 30-second mark, whose report waits for the engine thread.
    for (int pulled = 0; pulled < 31 * rate; pulled += kBlockFrames) {
        // Counts the allocations of this thread's current round. The checks after the loop work on
        // the total and lie outside of it, so waiting for the report may allocate.
        const dj::test::CountAllocationsHere counting;
        ASSERT_EQ(BASS_ChannelGetData(harness.deck().deckChannel(), block.data(), kBlockFrames * 8),
                  DWORD(kBlockFrames * 8));
    }
    EXPECT_EQ(count.total(), 0);
    EXPECT_TRUE(dj::test::waitFor([&] { return harness.count(AUDIO_PLAYED_30S) == 1; }));
}

TEST_F(DeckOpen, GainIsClampedAndSnapsToZeroNearIt)
{
    // The range is -24 to +6 dB, and values within about 0.6 dB of zero become zero: -0.59 snaps,
    // -0.61 stays as asked. Snapping makes it easy to hit exactly 0 dB.
    const struct
    {
        float asked, applied;
    } cases[] = {{0.5f, 0.0f}, {0.7f, 0.7f}, {-0.59f, 0.0f}, {-0.61f, -0.61f}, {-30.0f, -24.0f}, {10.0f, 6.0f},
                 {-12.0f, -12.0f}};
    DeckOpenHarness harness(2, false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        harness.clear();
        // A value outside the range is brought into it and not refused, so the call still answers
        // 1 and reports the gain that was applied.
        EXPECT_EQ(harness.deck().setGain(c.asked), 1);
        EXPECT_FLOAT_EQ(harness.deck().getGain(), c.applied);
        ASSERT_EQ(harness.count(AUDIO_GAIN), 1);
        const auto prop = harness.lastValue(AUDIO_GAIN).value<AudioProp>();
        EXPECT_FLOAT_EQ(float(prop.value), c.applied);
        EXPECT_DOUBLE_EQ(prop.defaultValue, 0.0);
    }
}

TEST_F(DeckOpen, TheFullVolumeOverrideHoldsVolumeAndTempoUntilItEnds)
{
    DeckOpenHarness harness(1, false);
    BassStream &deck = harness.deck();
    // Collects the reported volumes in their order, so that a test can tell a volume that was held
    // back from one that was applied.
    const auto reportedVolumes = [&] {
        QVector<double> volumes;
        for (const DeckOpenHarness::Report &report : harness.reports()) {
            if (report.code == AUDIO_DECK_VOLUME)
                volumes.append(report.value.value<AudioProp>().value);
        }
        return volumes;
    };

    deck.setVolume(60.0f);
    // The override takes over at once: the volume goes from 60 to 100 and the tempo change to 0,
    // and both are told.
    deck.setFullVolumeOverride(true);
    EXPECT_FLOAT_EQ(deck.getVolume(), 100.0f);
    EXPECT_DOUBLE_EQ(deck.parameter(DeckParameter::TempoChange).current, 0.0);
    EXPECT_EQ(harness.lastValue(AUDIO_PITCH).toInt(), 0);
    harness.clear();

    // While it holds, other volumes only wait; full volume passes.
    deck.setVolume(40.0f);
    EXPECT_FLOAT_EQ(deck.getVolume(), 100.0f);
    EXPECT_TRUE(reportedVolumes().isEmpty());
    deck.setVolume(100.0f);
    EXPECT_EQ(reportedVolumes(), QVector<double>{100.0});

    deck.setFullVolumeOverride(false);
    // The volume that returns is 40, the last one asked for while the override held, and not the
    // 60 from before it. Passing 100 during the override did not replace it either.
    EXPECT_FLOAT_EQ(deck.getVolume(), 40.0f);
    EXPECT_EQ(reportedVolumes(), (QVector<double>{100.0, 40.0}));
    EXPECT_EQ(harness.count(AUDIO_PITCH), 1);

    // Too loud is kept as asked but applied at the top of the range.
    harness.clear();
    deck.setVolume(150.0f);
    EXPECT_FLOAT_EQ(deck.getVolume(), 100.0f);
    deck.setFullVolumeOverride(true);
    deck.setFullVolumeOverride(false);
    // One report each for setting 150, for the override coming on and for its end. At the end the
    // kept 150 is applied again and is again limited to 100.
    EXPECT_EQ(reportedVolumes(), (QVector<double>{100.0, 100.0, 100.0}));
}

TEST_F(DeckOpen, SwitchingAutoGainOnAimsTheLoadedTrack)
{
    DeckOpenHarness harness(1);
    harness.deck().setAutoGain(false);
    EXPECT_EQ(harness.lastValue(AUDIO_AUTO_GAIN), QVariant(false));
    // Without a track only the switch is reported.
    harness.clear();
    harness.deck().setAutoGain(true);
    EXPECT_EQ(harness.codes(), QVector<int>{AUDIO_AUTO_GAIN});
    harness.deck().setAutoGain(false);

    const QString path = track(QStringLiteral("loud.wav"));
    dj::test::cacheLibraryTrack(libraryRecord(path, -4.0f));
    ASSERT_EQ(harness.open(path), std::optional<bool>(true));
    // Auto gain was off when the track was opened, so its loudness of -4 had no effect yet.
    EXPECT_FLOAT_EQ(harness.deck().getGain(), 0.0f);
    harness.clear();
    harness.deck().setAutoGain(true);
    // Switching on sets the gain of the loaded track first, -10 minus -4 being -6 dB, and reports
    // the switch itself after it.
    EXPECT_EQ(harness.codes(), (QVector<int>{AUDIO_GAIN, AUDIO_AUTO_GAIN}));
    EXPECT_FLOAT_EQ(harness.deck().getGain(), -6.0f);
    EXPECT_TRUE(harness.deck().isAutoGain());
}

TEST_F(DeckOpen, MovingTheBeatGridFollowsTheZoomLevel)
{
    // The step is multiplied by a factor that grows with the zoom level, in these cases 1 at level
    // 0, 64 at level 6 and 512 at level 10. A step of 0.01 at level 6 moves the beat from 0.25 s
    // by 0.64 s to 0.89 s. A step of 0.1 would move it by 6.4 s, past the end of the 4 s track,
    // and is refused.
    const struct
    {
        const char *zoom;
        double step;
        double first; // the grid's new first beat, or 0.25 where the move is refused
    } cases[] = {
        {"6", 0.01, 0.89},      // 0.64 s at the default zoom
        {"0", 0.01, 0.26},
        {"10", 0.001, 0.762},
        {"6", -0.01, 0.25},     // before the start
        {"6", 0.1, 0.25},       // past the end
        {"6", -0.0039, 0.0004}, // just after the start
    };
    const QString path = track(QStringLiteral("grid.wav"), 4.0);
    dj::test::cacheLibraryTrack(libraryRecord(path));
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " " << c.step);
        // The zoom level is read from the settings, so it is stored before the deck is built and
        // the grid is moved.
        settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("zoom_level1"), QLatin1String(c.zoom));
        DeckOpenHarness harness(1);
        ASSERT_EQ(harness.open(path), std::optional<bool>(true));
        harness.clear();

        harness.deck().moveBeatGrid(c.step);

        const AUDIOBPMResults &beats = harness.deck().trackInfo().beats;
        EXPECT_NEAR(beats.firstBeat, c.first, 1e-4);
        // A refused move is written in the table as the old first beat, 0.25 s. Such a case must
        // leave the grid alone and report nothing.
        const bool moved = std::abs(c.first - 0.25) > 1e-9;
        EXPECT_EQ(harness.codes(), moved ? (QVector<int>{AUDIO_BPM_RESULTS, DeckOpenHarness::kBpmChanged})
                                         : QVector<int>());
        if (!moved)
            continue;
        // A beat every half second from the new first beat to the end.
        ASSERT_EQ(beats.beats.size(), int(std::floor((4.0 - c.first) / 0.5)) + 1);
        // The grid is built anew up to the end of the track and not just shifted: the record had
        // four beats, but from 0.89 s there are seven, the last at 3.89 s.
        for (int i = 0; i < beats.beats.size(); ++i) {
            EXPECT_NEAR(beats.beats[i].position, c.first + 0.5 * i, 1e-4);
            EXPECT_DOUBLE_EQ(beats.beats[i].position2, 120.0);
        }
        const auto reported = harness.lastValue(AUDIO_BPM_RESULTS).value<AUDIOBPMResults>();
        EXPECT_EQ(reported.path, path);
        EXPECT_EQ(reported.beats.size(), beats.beats.size());
    }
}

TEST_F(DeckOpen, AGridMoveNeedsATrackWithBeats)
{
    DeckOpenHarness harness(1);
    // With no track on the deck the move is dropped silently; the second half of the test shows
    // the same for a track that is loaded but has no beats.
    harness.deck().moveBeatGrid(0.01);
    EXPECT_TRUE(harness.codes().isEmpty());

    // A track the library has not analysed has no beats.
    ASSERT_EQ(harness.open(track(QStringLiteral("plain.wav"))), std::optional<bool>(true));
    harness.clear();
    harness.deck().moveBeatGrid(0.01);
    EXPECT_TRUE(harness.codes().isEmpty());
    EXPECT_DOUBLE_EQ(harness.deck().trackInfo().beats.firstBeat, 0.0);
}

TEST_F(DeckOpen, BeatsOfTheTrackAreAnnouncedAndCounted)
{
    DeckOpenHarness harness(1, false);
    QSignalSpy beats(&harness.deck(), &IBeatProgressSource::beatNow);
    EXPECT_EQ(harness.deck().getLastBeatIndex(), -1);
    harness.deck().receiveBeatFromTrack(17, 8.5);
    EXPECT_EQ(harness.deck().getLastBeatIndex(), 17);
    // The second way for a beat to arrive ends in the same signal and the same stored index. An
    // index of -1 is taken over as well and puts the deck back to having no last beat.
    harness.deck().beatArrived(-1, 9.0);
    EXPECT_EQ(harness.deck().getLastBeatIndex(), -1);
    EXPECT_EQ(beats.size(), 2);
}

TEST_F(DeckOpen, ThePlayingRendererAnnouncesTheTracksBeats)
{
    DeckOpenHarness harness(1, false);
    const QString path = track(QStringLiteral("beats.wav"), 3.0);
    dj::test::cacheLibraryTrack(libraryRecord(path));
    ASSERT_EQ(harness.open(path), std::optional<bool>(true));
    harness.deck().scratcherProxy().startRenderer();
    // The 1.5 s pulled pass three beats and stop short of the fourth at 1.75 s. Indexes count from
    // zero, so the last one announced is 2.
    harness.pull(1.5, 44100);
    // Beats at 0.25, 0.75 and 1.25 s.
    ASSERT_TRUE(dj::test::waitFor([&] { return harness.deck().getLastBeatIndex() >= 2; }));
    EXPECT_EQ(harness.deck().getLastBeatIndex(), 2);
}

TEST_F(DeckOpen, TheDecoderGivesDurationBitrateAndRate)
{
    // 16-bit mono at 16 kHz: 32000 bytes a second, 7 680 000 for 240 s, 256 kbit/s.
    const QString path = home.path(QStringLiteral("bitrate.wav"));
    ASSERT_TRUE(dj::test::writeWav(path, dj::test::makeSine(440.0, 240.0, 16000, 1), dj::test::WavFormat::Pcm16));
    AudioMediaInfo record;
    ASSERT_TRUE(BassStream::updateMediaInfoWithBass(path, record));
    EXPECT_NEAR(record.duration, 240.0, 1e-6);
    EXPECT_DOUBLE_EQ(record.bitrate, 256.0);
    EXPECT_EQ(record.sampleRate, 16000);
    // The file is marked as in use while it is read at most; once the call has returned, the mark
    // must be gone.
    EXPECT_FALSE(TagsManagement::instance()->isFileInUse(path));

    AudioMediaInfo missing;
    // A file that cannot be opened gives false and leaves the duration and bitrate of the record
    // at their initial zero.
    EXPECT_FALSE(BassStream::updateMediaInfoWithBass(home.path(QStringLiteral("none.wav")), missing));
    EXPECT_DOUBLE_EQ(missing.duration, 0.0);
    EXPECT_DOUBLE_EQ(missing.bitrate, 0.0);
}

TEST_F(DeckOpen, TheLibrarysCuesBecomeTheDecksAndTheNearestStartsTheTrack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With the setting on, the start is the earliest cue among the main cue and the hot cues up to
    // 8. Cues from 1000 on are passed over even where they lie nearer: with 1001 at 0.05 s and 7
    // at 1.5 s the track starts at 1.5 s.
    const struct
    {
        const char *name;
        QVector<QPair<int, double>> cues;
        bool goToFirstCue;
        double start; // seconds
    } cases[] = {
        {"no cues", {}, true, 0.0},
        {"nearest of the hot cues", {{1, 2.0}, {3, 0.5}, {5, 1.0}}, true, 0.5},
        {"a tie goes to the lower number", {{4, 0.75}, {2, 0.75}, {6, 1.25}}, true, 0.75},
        {"cues above 8 never start", {{1000, 0.1}, {1001, 0.05}, {7, 1.5}}, true, 1.5},
        {"the main cue counts", {{0, 0.3}, {1, 0.6}}, true, 0.3},
        {"a cue without a position is left out", {{1, nan}, {2, 1.75}}, true, 1.75},
        {"the setting off keeps the start", {{1, 1.0}}, false, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setGoToFirstCueOnLoad(c.goToFirstCue);
        DeckOpenHarness harness(1, false);
        const QString path = track(QStringLiteral("cued.wav"), 3.0);
        AUDIOTrackInfo record = libraryRecord(path);
        for (const auto &cue : c.cues)
            record.media.cues.insert(cue.first, cueAt(path, cue.first, cue.second));
        dj::test::cacheLibraryTrack(record);

        ASSERT_EQ(harness.open(path), std::optional<bool>(true));

        // Cue positions become frames by cutting off the fraction, so the expected values are
        // computed in the same way.
        EXPECT_EQ(harness.deck().getPositionFrames(), qint64(c.start * 44100));
        const QMap<int, AudioCue> cues = harness.deck().cues();
        int stored = 0;
        for (const auto &cue : c.cues) {
            // NaN marks a cue without a position. The deck must not take it over, so it is left
            // out of the number of cues and reports expected below.
            if (std::isnan(cue.second)) {
                EXPECT_FALSE(cues.contains(cue.first));
                continue;
            }
            ++stored;
            ASSERT_TRUE(cues.contains(cue.first)) << cue.first;
            EXPECT_EQ(cues[cue.first].frames, qint64(cue.second * 44100)) << cue.first;
            EXPECT_EQ(cues[cue.first].name, QStringLiteral("Cue %1").arg(cue.first));
        }
        EXPECT_EQ(cues.size(), stored);
        EXPECT_EQ(harness.count(AUDIO_CUE), stored);
    }
    // The last case has switched the application's setting off, so it is put back.
    setGoToFirstCueOnLoad(true);
}

TEST_F(DeckOpen, HotCuesOneToNineKeepTheirAudioReadyInTheRing)
{
    DeckOpenHarness harness(1, false);
    const QString path = track(QStringLiteral("hot.wav"), 3.0);
    AUDIOTrackInfo record = libraryRecord(path);
    // Cue n lies at 0.2 * n + 0.1 seconds, so these three are at 0.1, 0.3 and 1.1 s.
    for (int number : {0, 1, 5})
        record.media.cues.insert(number, cueAt(path, number, 0.2 * number + 0.1));
    for (int number : {1000, 1002})
        record.media.cues.insert(number, cueAt(path, number, 0.001 * (number - 1000) + 2.5));
    dj::test::cacheLibraryTrack(record);
    ASSERT_EQ(harness.open(path), std::optional<bool>(true));
    // The library keeps no cue 9; the deck's own hot cue 9 is set after the load.
    harness.deck().setCue(9, 1.9, false);

    const BassCircularBuffer *ring = harness.deck().scratcherProxy().ring(ScratcherProxy::kTrackSet);
    // A hot cue's audio is kept in the block with its number plus 10, so cues 1, 5 and 9 use
    // blocks 11, 15 and 19. The blocks are filled in the background and have to be waited for.
    for (int number : {1, 5, 9})
        EXPECT_TRUE(dj::test::waitFor([&] { return ring->cueBlockReady(number + 10); })) << number;
    // Block 10 is not the main cue's, and the cues from 1000 on have none.
    for (int block : {10, 12, 13, 14, 16, 17, 18})
        EXPECT_FALSE(ring->cueBlockReady(block)) << block;
    // The six are cues 0, 1 and 5, the two from 1000 on, and cue 9 set by hand.
    EXPECT_EQ(harness.deck().cues().size(), 6);
}

TEST_F(DeckOpen, TheAutomixStartsAtTheFirstPhrase)
{
    app_settings::instance().current_cfg_general.update([](cfg_general &general) { general.use_intro_outro = true; });
    DeckOpenHarness harness(1, false);
    harness.deck().setAutomixRunning(true);
    // Phrases every 8 beats (4 s at 120 BPM) from the first beat at 0.25 s.
    const QString path = track(QStringLiteral("phrases.wav"), 14.0);
    AUDIOTrackInfo record = libraryRecord(path);
    record.media.cues.insert(1, cueAt(path, 1, 0.1));
    // The four phrase cues lie at 0.25, 4.25, 8.25 and 12.25 s. The start expected below is the
    // one at 4.25 s, not the one on the first beat and not the hot cue at 0.1 s, which would be
    // the nearest without the automix.
    for (int i = 0; i < 4; ++i)
        record.media.cues.insert(kFirstSpecialCue + i, cueAt(path, kFirstSpecialCue + i, 0.25 + 4.0 * i));
    dj::test::cacheLibraryTrack(record);

    ASSERT_EQ(harness.open(path), std::optional<bool>(true));
    EXPECT_EQ(harness.deck().getPositionFrames(), qint64(4.25 * 44100));

    // The setting is shared by the whole application, so it is switched off again after the test.
    app_settings::instance().current_cfg_general.update([](cfg_general &general) { general.use_intro_outro = false; });
}

TEST_F(DeckOpen, TheSameTrackUnderTheAutomixGetsItsStartCueAgain)
{
    DeckOpenHarness harness(1, false);
    const QString path = track(QStringLiteral("again.wav"));
    dj::test::cacheLibraryTrack(libraryRecord(path));
    ASSERT_EQ(harness.open(path), std::optional<bool>(true));
    EXPECT_EQ(harness.deck().getPositionFrames(), 0);
    EXPECT_FALSE(harness.deck().isCueSet(0));

    harness.deck().setAutomixRunning(true);
    harness.clear();
    // The track is already on the deck and the open is not forced, so nothing is loaded again.
    // With the automix running, the call still has work to do: it sets the start cue and moves the
    // deck to it.
    EXPECT_EQ(harness.open(path, false), std::optional<bool>(true));
    // The main cue at the first beat, and the deck there.
    EXPECT_TRUE(harness.deck().isCueSet(0));
    EXPECT_EQ(harness.deck().getPositionFrames(), qint64(0.25 * 44100));
    EXPECT_EQ(harness.count(AUDIO_TRACK_OPENED), 0);
}

TEST_F(DeckOpen, ALibraryUpdateReachesOnlyTheDeckHoldingTheTrack)
{
    DeckOpenHarness harness(2, false);
    const QString path = track(QStringLiteral("updated.wav"));
    AUDIOTrackInfo record = libraryRecord(path, -12.0f);
    record.media.cues = {{1, cueAt(path, 1, 0.5)}};
    dj::test::cacheLibraryTrack(record);
    ASSERT_EQ(harness.open(path), std::optional<bool>(true));
    EXPECT_FLOAT_EQ(harness.deck().getGain(), 2.0f);

    AUDIOTrackInfo other = record;
    other.media.path = home.path(QStringLiteral("other.wav"));
    harness.clear();
    // The deck compares paths. A record of another track is answered with false and must not cause
    // a single report.
    EXPECT_FALSE(harness.deck().databaseTagChanged(other));
    EXPECT_TRUE(harness.reports().isEmpty());

    // The same record again: only the media information is told.
    EXPECT_TRUE(harness.deck().databaseTagChanged(record));
    EXPECT_EQ(harness.codes(), QVector<int>{AUDIO_MEDIA_INFO});
    EXPECT_EQ(harness.lastValue(AUDIO_MEDIA_INFO).value<AudioMediaInfo>().owner, 2);
}

TEST_F(DeckOpen, ALibraryUpdateBringsNewCuesBeatsAndLoudness)
{
    DeckOpenHarness harness(1, false);
    const QString path = track(QStringLiteral("changing.wav"));
    AUDIOTrackInfo record = libraryRecord(path, -12.0f);
    record.media.bpm = 120.0f;
    record.media.cues = {{1, cueAt(path, 1, 0.5)}};
    dj::test::cacheLibraryTrack(record);
    ASSERT_EQ(harness.open(path), std::optional<bool>(true));

    // Starts as a copy of the loaded record, so the title, the tempo, the first beat, the extra
    // cue and the loudness are the differences the deck can find.
    AUDIOTrackInfo changed = record;
    changed.media.title = QStringLiteral("Renamed");
    changed.media.bpm = 124.0f;
    changed.media.cues.insert(3, cueAt(path, 3, 1.25));
    changed.beats.bpm = 124.0;
    changed.beats.firstBeat = 0.3;
    changed.loudness = -8.0f;
    harness.clear();
    EXPECT_TRUE(harness.deck().databaseTagChanged(changed));

    // Both cues are reported, the unchanged one as well, because the set is taken over as a whole.
    // The tempo comes before the beat grid, and the gain comes last.
    EXPECT_EQ(harness.codes(), (QVector<int>{AUDIO_CUE, AUDIO_CUE, AUDIO_MEDIA_INFO, DeckOpenHarness::kBpmChanged,
                                             AUDIO_BPM_RESULTS, AUDIO_GAIN}));
    // The waveform is told the new grid, as after an open.
    const AUDIOBPMResults told = harness.lastValue(AUDIO_BPM_RESULTS).value<AUDIOBPMResults>();
    EXPECT_DOUBLE_EQ(told.bpm, 124.0);
    EXPECT_DOUBLE_EQ(told.firstBeat, 0.3);
    const QMap<int, AudioCue> cues = harness.deck().cues();
    ASSERT_EQ(cues.size(), 2);
    EXPECT_EQ(cues[3].frames, qint64(1.25 * 44100));
    EXPECT_EQ(harness.deck().trackInfo().media.title, QStringLiteral("Renamed"));
    EXPECT_DOUBLE_EQ(harness.deck().trackInfo().beats.firstBeat, 0.3);
    EXPECT_DOUBLE_EQ(harness.deck().getBPM(), 124.0);
    EXPECT_DOUBLE_EQ(harness.lastValue(DeckOpenHarness::kBpmChanged).toDouble(), 124.0);
    // The new loudness of -8 gives a gain of -2 dB, where the old -12 had given +2.
    EXPECT_FLOAT_EQ(harness.deck().getGain(), -2.0f);
    EXPECT_FLOAT_EQ(harness.deck().trackInfo().loudness, -8.0f);

    // While the deck plays its gain stays; the loudness is still taken.
    harness.deck().setOutputsReady(true);
    harness.deck().play(false);
    changed.loudness = -4.0f;
    harness.clear();
    EXPECT_TRUE(harness.deck().databaseTagChanged(changed));
    EXPECT_EQ(harness.count(AUDIO_GAIN), 0);
    // A loudness of -4 would ask for -6 dB. The gain is held while the deck plays, so that the
    // level does not jump under the listener, and just the stored loudness changes.
    EXPECT_FLOAT_EQ(harness.deck().getGain(), -2.0f);
    EXPECT_FLOAT_EQ(harness.deck().trackInfo().loudness, -4.0f);
}

TEST_F(DeckOpen, GainAndVolumeScaleWhatTheDeckMixerGives)
{
    // The factor is 10 to the power of gain / 20, times volume / 100. For -6 dB at volume 25 that
    // is 0.501187 * 0.25, about 0.1253.
    const struct
    {
        float gain, volume;
        double factor;
    } cases[] = {{0.0f, 100.0f, 1.0}, {-6.0f, 100.0f, 0.501187}, {3.0f, 100.0f, 1.412538},
                 {0.0f, 50.0f, 0.5},  {-6.0f, 25.0f, 0.125297}};
    DeckOpenHarness harness(1, false);
    BassStream &deck = harness.deck();
    deck.openDeckMixer(44100);
    ASSERT_EQ(harness.open(track(QStringLiteral("levels.wav"), 20.0)), std::optional<bool>(true));
    // A block is a tenth of a second at 44100 Hz. Six levels, the reference and five cases, take
    // two blocks each, so 1.2 s of the track must be ready.
    constexpr int kBlockFrames = 4410;
    // Every block measured, two for each level, is read before the deck starts.
    ASSERT_TRUE(trackReadAhead(harness, 2.0 * kBlockFrames * double(1 + std::size(cases)) / 44100));
    deck.scratcherProxy().startRenderer();
    // The RMS of the mixer's output once the stage's 5 ms smoothing has settled.
    const auto level = [&] {
        // Two blocks are read into the same buffer and the first is overwritten unmeasured. It is
        // far longer than the 5 ms of smoothing, so the second holds the settled level.
        std::vector<float> block(2 * kBlockFrames);
        BASS_ChannelGetData(deck.deckMixer(), block.data(), DWORD(block.size() * sizeof(float)));
        BASS_ChannelGetData(deck.deckMixer(), block.data(), DWORD(block.size() * sizeof(float)));
        double sum = 0.0;
        for (float sample : block)
            sum += double(sample) * sample;
        return std::sqrt(sum / double(block.size()));
    };
    // Measured before any change of gain or volume. The cases are compared with this value, so
    // they test the factor alone and not the exact level of the source. A sine of amplitude 0.5
    // has an RMS of about 0.354.
    const double unity = level();
    ASSERT_NEAR(unity, 0.5 / std::sqrt(2.0), 0.02);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " dB at " << c.volume);
        deck.setGain(c.gain);
        deck.setVolume(c.volume);
        EXPECT_NEAR(level() / unity, c.factor, 0.01);
    }
}

} // namespace
} // namespace dj::audio
