// Streamed tracks on the engine's decks with in-process clients: the
// SoundCloud and TIDAL clients' deck slots filled and their signals emitted
// by the test, the store managers' downloads fed by it, the Qobuz download
// answered through the engine.

#include "audio/deck/bass_stream.h"
#include "audio/engine/bass_control.h"
#include "dbase/vplaylist_database.h"
#include "online/qobuz/qobuz_cache.h"
#include "online/qobuz/qobuz_track_downloader.h"
#include "online/soundcloud/soundcloud_streaming.h"
#include "online/store/beatsource_manager.h"
#include "online/tidal/tidal_streaming.h"
#include "online/usage/tracking_manager.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/log_capture.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace dj::audio {
namespace {

using test::dispatch;
using test::onEngine;

// The services fall into two kinds. Soundcloud and Tidal answer through a MediaStreamingClient
// keyed by the whole locator, Beatport and Beatsource through a StoreStreamingManager keyed by the
// numeric track id. A service added here also needs a case in serviceName() and locatorOf() and a
// place in isStore().
enum class Service { Soundcloud, Tidal, Beatport, Beatsource };

// Feeds the SCOPED_TRACE labels, so a failure inside a loop over services tells which one was
// running.
const char *serviceName(Service service)
{
    switch (service) {
    case Service::Soundcloud: return "SoundCloud";
    case Service::Tidal: return "TIDAL";
    case Service::Beatport: return "Beatport";
    case Service::Beatsource: return "Beatsource";
    }
    // Reached just for a value outside the enumerators; the switch has no default, which lets a
    // compiler warn about a missing case.
    return "";
}

// Decides how a service is driven throughout the tests: which id the request carries, whether
// decks count from 0 or 1, and which object delivers or fails the download.
bool isStore(Service service)
{
    return service == Service::Beatport || service == Service::Beatsource;
}

// Falls back to Beatport for anything that is not Beatsource, so callers check isStore() first or
// pass a store outright.
StoreStreamingManager *storeOf(Service service)
{
    if (service == Service::Beatsource)
        return BeatsourceManager::instance();
    return BeatportManager::instance();
}

// The counterpart of storeOf() with the same precondition turned round: a store passed here would
// get the SoundCloud client. The raw pointer does not own the client.
MediaStreamingClient *clientOf(Service service)
{
    if (service == Service::Tidal)
        return TidalStreaming::instance().get();
    return SoundcloudStreaming::instance().get();
}

// What a deck asked of a service: the locator or track id, and the channel
// (or, for the stores, the deck number) it named.
struct Request
{
    QString track;
    int channel;
    int type; // SoundCloud's request type; -1 for the others
};

class StreamedSources : public test::EngineWithTracks
{
protected:
    void SetUp() override
    {
        // Comes first because the connections below need the base fixture's engine and its decks.
        EngineWithTracks::SetUp();
        TrackingManager::instance()->setEnabled(true);
        // Close() empties the pending events, so the counts do not include what an earlier test
        // left in this shared manager.
        TrackingManager::instance()->Close();
        // The decks' requests come to the test in place of the real clients.
        const auto soundcloud = SoundcloudStreaming::instance();
        const auto tidal = TidalStreaming::instance();
        for (int n = 1; n <= BassControl::kDeckCount; ++n) {
            BassStream *deck = engine->getDeck(n);
            // A null method removes whatever slots of this one receiver are connected to the
            // signal; other receivers keep their connections.
            QObject::disconnect(deck, &BassStream::getSoundCloudMedia, soundcloud.get(), nullptr);
            QObject::disconnect(deck, &BassStream::getTidalMedia, tidal.get(), nullptr);
            // The lambda runs directly in the thread that emits, which is why record() locks.
            // Naming m_context as the receiver ends the connection when the fixture goes, which
            // matters for senders that outlive a test.
            QObject::connect(
                deck, &BassStream::getSoundCloudMedia, &m_context,
                [this](const QString &id, int channel, SoundcloudStreaming::RequestType type) {
                    record({id, channel, int(type)});
                },
                Qt::DirectConnection);
            QObject::connect(
                deck, &BassStream::getTidalMedia, &m_context,
                [this](const QString &id, int channel) { record({id, channel, -1}); }, Qt::DirectConnection);
        }
        for (StoreStreamingManager *manager : {storeOf(Service::Beatport), storeOf(Service::Beatsource)}) {
            // Unlike the decks above, both receiver and method are null here, so every listener of
            // the signal is dropped. This has to happen before the test's own connection is made,
            // or that one would go too.
            QObject::disconnect(manager, &StoreStreamingManager::sendPrepareStream, nullptr, nullptr);
            // The signal passes the deck before the id, the reverse of the order in Request. The
            // id is turned into text so that all services share one record type.
            QObject::connect(
                manager, &StoreStreamingManager::sendPrepareStream, &m_context,
                [this](int deck, int id) { record({QString::number(id), deck, -1}); }, Qt::DirectConnection);
        }
        // Nothing is disconnected here: the test listens alongside the engine's other receivers.
        QObject::connect(
            engine, &BassControl::reportDownloadProgress, &m_context,
            [this](int percent, int channel) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_progress.append({percent, channel});
            },
            Qt::DirectConnection);
    }

    // The tracking manager is a shared instance, so it is switched off again before the base
    // fixture takes the engine down.
    void TearDown() override
    {
        TrackingManager::instance()->setEnabled(false);
        EngineWithTracks::TearDown();
    }

    void record(const Request &request)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.append(request);
    }
    // Returns a copy taken under the lock, so a test can walk the list without holding the mutex
    // while decks go on recording.
    QVector<Request> requests() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    QVector<QPair<int, int>> progress() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }
    // Gives a test step a clean slate: engine reports, usage events, requests and progress. It
    // does not touch the m_downloads list of the derived fixture, so checks on that list span a
    // whole test.
    void clearAll()
    {
        recorder->clear();
        TrackingManager::instance()->Close();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
        m_progress.clear();
    }

    // A sine track file of seconds; its bytes.
    QByteArray fixture(double seconds)
    {
        // Each call overwrites the same file. That is harmless to earlier callers because they
        // hold the bytes, not the path.
        const QString path = home.dataFolder() + QStringLiteral("/fixture.wav");
        // EXPECT is used since the ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_TRUE(dj::test::writeWav(path, dj::test::makeSine(440.0, seconds, 44100), dj::test::WavFormat::Float32));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    static QString locatorOf(Service service, int id)
    {
        switch (service) {
        case Service::Soundcloud: return QStringLiteral("SOUNDCLOUD://tracks/%1").arg(id);
        case Service::Tidal: return QStringLiteral("TIDAL://tracks/%1").arg(id);
        case Service::Beatport: return QStringLiteral("BEATPORT://%1").arg(id);
        case Service::Beatsource: return QStringLiteral("BEATSOURCE://%1").arg(id);
        }
        return {};
    }

    // Takes the same road as a user's load, through the engine's dispatch. Tests read requests()
    // straight after it without waiting, so they rely on the deck having asked by the time it
    // returns.
    void loadLocator(int deck, const QString &locator)
    {
        control_value value;
        value.kind = CV_STRING;
        value.text = locator;
        dispatch(engine, UI_LOAD, deck, value);
    }

    // The service delivers the track: progress, then the media.
    void deliver(Service service, int id, const QByteArray &media, int slot)
    {
        const QString locator = locatorOf(service, id);
        if (isStore(service)) {
            StoreStreamingManager *manager = storeOf(service);
            // A fraction here; the engine is expected to report it as 50 percent.
            emit manager->trackProgress(id, 0.5f);
            // The announced total equals the single piece that follows, so the download is
            // complete after one append.
            manager->beginTrackDownload(id, media.size());
            manager->appendTrackDownload(id, media); // trackLoaded follows
            return;
        }
        // The slot counts from 0, so deck 2 uses slot 1. The media must be in the slot before
        // downloadFinished is emitted, because that signal carries just the locator and the deck
        // has to find the audio in its slot. The store branch ignores the slot.
        MediaStreamingClient *client = clientOf(service);
        emit client->downloadProgress(locator, 0.5f);
        client->setSlotMedia(slot, locator, media);
        emit client->downloadFinished(locator);
    }

    // The error id matters to the stores alone; the clients report a reason without one. The
    // default of 5 is one of the ids that close the deck, so both kinds of service end the same
    // way.
    void fail(Service service, int id, const QString &reason, int errorId = 5)
    {
        if (isStore(service))
            emit storeOf(service)->failed(id, errorId, reason);
        else
            clientOf(service)->reportDownloadFailure(locatorOf(service, id), reason);
    }

    // The question goes through ask() rather than straight to the deck, as the deck's state
    // belongs to the engine side.
    bool holdsTrack(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.isTrackLoaded(); });
    }
    QString trackPath(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.getTrackPath(); });
    }
    // Lets queued answers reach the engine thread's decks.
    void settle()
    {
        // An answer can hop between threads. The first empty call lets the engine thread work off
        // what is already queued, processEvents() delivers what that posted to the test's thread,
        // and the second call lets the engine handle what came back. Checks that something did not
        // happen depend on this, since there is no event to wait for.
        onEngine(engine, [] {});
        QCoreApplication::processEvents();
        onEngine(engine, [] {});
    }
    // Adds the comparison's result, 0 or 1, for each pending event. The count runs from the last
    // Close().
    int eventCount(int code) const
    {
        int count = 0;
        for (const TrackingManager::Event &event : TrackingManager::instance()->pendingEvents())
            count += event.code == code;
        return count;
    }

    // The receiver named in the fixture's connections; it has no role beyond tying their lifetime
    // to the test.
    QObject m_context;
    // Mutable so that the const getters can lock it. It guards the two lists below, which are
    // filled from whichever thread emits.
    mutable std::mutex m_mutex;
    QVector<Request> m_requests;
    // Pairs of percent and deck number, the deck counted from 1 even for the services whose
    // requests count from 0.
    QVector<QPair<int, int>> m_progress;
};

// One row per service and answer: the request names the deck's channel, the
// progress reaches the engine as percent, a delivered track opens and plays
// the delivered audio, and a failed one ends with progress 100, a closed deck
// and the service's reason on the alert line.
TEST_F(StreamedSources, EveryServiceIsAskedAndItsAnswerEndsTheLoad)
{
    const struct
    {
        Service service;
        bool delivered;
    } rows[] = {{Service::Soundcloud, true}, {Service::Soundcloud, false}, {Service::Tidal, true},
                {Service::Tidal, false},     {Service::Beatport, true},    {Service::Beatport, false},
                {Service::Beatsource, true}, {Service::Beatsource, false}};
    // Raised once per row, giving 101 to 108, so an answer or library record left by an earlier
    // row cannot match the current one.
    int id = 100;
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(serviceName(row.service)) + (row.delivered ? " delivered" : " failed"));
        // Deck 2 rather than 1 keeps the numberings apart: a store request names 2, a client
        // request names channel 1, and neither is zero.
        const int deck = 2;
        // Closed before clearAll(), so the closing report of the previous row's track is not taken
        // for this row's.
        onEngine(engine, [&] { engine->getDeck(deck)->close(); });
        clearAll();
        ++id;
        const QString locator = locatorOf(row.service, id);
        // Gives each of the eight rows its own length: id 101 leaves remainder 5 and lasts 3.25 s,
        // id 104 leaves 0 and lasts 2 s. The length check below therefore also proves that this
        // row's audio was opened.
        const double seconds = 2.0 + 0.25 * (id % 8);
        // A store locator holds nothing but the id, so the title has to be known to the manager
        // before the load. It is looked for in the library record further down.
        if (isStore(row.service)) {
            BPTrackInfo info;
            info.title = QStringLiteral("Store %1").arg(id);
            info.artists = QStringLiteral("Maker");
            info.lengthMs = int(seconds * 1000);
            storeOf(row.service)->setTrackInfo(id, info);
        }
        loadLocator(deck, locator);
        ASSERT_EQ(requests().size(), 1);
        const Request asked = requests().first();
        EXPECT_EQ(asked.track, isStore(row.service) ? QString::number(id) : locator);
        EXPECT_EQ(asked.channel, isStore(row.service) ? deck : deck - 1);
        EXPECT_EQ(asked.type, row.service == Service::Soundcloud ? int(SoundcloudStreaming::Media) : -1);
        EXPECT_FALSE(holdsTrack(deck));
        // SoundCloud has no usage event among these codes; -1 matches none of them, so the loop
        // below then expects zero of each.
        const int usageEvent = row.service == Service::Tidal        ? 88
                               : row.service == Service::Beatport   ? 81
                               : row.service == Service::Beatsource ? 82
                                                                    : -1;
        // Looks at all three codes, so a load counted under another service's event fails as well.
        for (int event : {81, 82, 88})
            EXPECT_EQ(eventCount(event), event == usageEvent ? 1 : 0) << event;
        if (isStore(row.service)) {
            // The record must exist as soon as the track is asked for, before any audio has come.
            const dbase::TrackPtr record = dbase::VPlaylistDatabase::instance()->getTrack(locator);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->value(dbase::TrackField::title), QStringLiteral("Store %1").arg(id));
        }

        if (row.delivered) {
            deliver(row.service, id, fixture(seconds), deck - 1);
            // Opening the delivered audio finishes later than the delivery itself, hence the wait
            // in place of a direct check.
            ASSERT_TRUE(dj::test::waitFor(
                [&] { return recorder->channelsOf(AUDIO_LOAD_DONE).contains(deck); }));
            EXPECT_EQ(trackPath(deck), locator);
            EXPECT_TRUE(progress().contains(qMakePair(50, deck)));
            const QVector<test::EngineReport> lengths = recorder->of(AUDIO_LENGTH);
            ASSERT_FALSE(lengths.isEmpty());
            EXPECT_NEAR(lengths.last().value.value<AUDIOLength>().length, seconds, 1e-3);
            EXPECT_TRUE(recorder->errors().isEmpty());
        } else {
            fail(row.service, id, QStringLiteral("No rights for %1").arg(id));
            // The error can arrive ahead of the other reports, so settle() follows before the
            // close and the progress are checked.
            ASSERT_TRUE(dj::test::waitFor([&] { return !recorder->errors().isEmpty(); }));
            settle();
            EXPECT_EQ(recorder->errors().last().record.text, QStringLiteral("No rights for %1").arg(id));
            EXPECT_EQ(recorder->errors().last().record.code, int(DJ_ERROR_STREAMING));
            // The test sends no progress of its own in this branch, so the closing 100 has to come
            // from the handling of the failure. The stores are not held to it here.
            if (!isStore(row.service)) {
                EXPECT_EQ(progress().last(), qMakePair(100, deck));
            }
            EXPECT_TRUE(recorder->channelsOf(AUDIO_DECK_CLOSED).contains(deck));
            EXPECT_FALSE(holdsTrack(deck));
            EXPECT_TRUE(trackPath(deck).isEmpty());
            // A second answer of the same download finds the deck idle.
            const int closes = recorder->channelsOf(AUDIO_DECK_CLOSED).size();
            fail(row.service, id, QStringLiteral("again"));
            settle();
            // Compares counts instead of looking for an absence, because the first failure's close
            // is still in the recorder.
            EXPECT_EQ(recorder->channelsOf(AUDIO_DECK_CLOSED).size(), closes);
        }
    }
}

// A deck keeps the answers of its own pending track only: one for the locator
// it waited for before, or for another deck's track, changes nothing.
TEST_F(StreamedSources, LateAndForeignAnswersAreIgnored)
{
    for (Service service : {Service::Soundcloud, Service::Tidal, Service::Beatport, Service::Beatsource}) {
        SCOPED_TRACE(serviceName(service));
        for (int n : {1, 2})
            onEngine(engine, [&] { engine->getDeck(n)->close(); });
        clearAll();
        loadLocator(1, locatorOf(service, 1)); // replaced before it came
        loadLocator(1, locatorOf(service, 2));
        loadLocator(2, locatorOf(service, 3));
        // The replaced load counts too: deck 1 has asked for tracks 1 and 2, and deck 2 for track
        // 3.
        ASSERT_EQ(requests().size(), 3);
        // Drops the reports the loads themselves caused, so whatever shows up below was caused by
        // a stray answer.
        recorder->clear();
        const QByteArray media = fixture(2.0);
        if (isStore(service)) {
            // Track 1 is the late answer, as deck 1 now waits for 2. Track 9 was never asked for
            // by a deck.
            emit storeOf(service)->trackProgress(1, 0.3f);
            emit storeOf(service)->trackLoaded(1);
            emit storeOf(service)->failed(9, 5, QStringLiteral("Someone else's"));
        } else {
            MediaStreamingClient *client = clientOf(service);
            // Slot 0 belongs to deck 1, so the old track's audio really lies where that deck would
            // look. Just the locator tells it that this is not the track it waits for.
            client->setSlotMedia(0, locatorOf(service, 1), media);
            emit client->downloadProgress(locatorOf(service, 1), 0.3f);
            emit client->downloadFinished(locatorOf(service, 1));
            client->reportDownloadFailure(locatorOf(service, 9), QStringLiteral("Someone else's"));
        }
        settle();
        EXPECT_TRUE(progress().isEmpty());
        EXPECT_TRUE(recorder->errors().isEmpty());
        EXPECT_TRUE(recorder->of(AUDIO_DECK_CLOSED).isEmpty());
        EXPECT_FALSE(holdsTrack(1));
        EXPECT_FALSE(holdsTrack(2));

        // The second deck's track opens on the second deck alone.
        deliver(service, 3, media, 1);
        ASSERT_TRUE(dj::test::waitFor([&] { return recorder->channelsOf(AUDIO_LOAD_DONE).contains(2); }));
        EXPECT_EQ(trackPath(2), locatorOf(service, 3));
        // Deck 1 is still waiting for track 2, which this test never delivers.
        EXPECT_FALSE(holdsTrack(1));
    }
}

// The store services' errors: 4 (the session is gone) pauses every deck with
// error 12, 13 pauses the deck, others close it; a locator whose id is no
// number asks for nothing; each load sends its usage event once.
TEST_F(StreamedSources, StoreErrorsPauseOrCloseAndNonNumbersAreIgnored)
{
    for (Service service : {Service::Beatport, Service::Beatsource}) {
        SCOPED_TRACE(serviceName(service));
        const int event = service == Service::Beatport ? 81 : 82;
        for (int n = 1; n <= 3; ++n)
            onEngine(engine, [&] { engine->getDeck(n)->close(); });
        TrackingManager::instance()->Close();
        clearAll();
        const QString prefix = service == Service::Beatport ? QStringLiteral("BEATPORT://")
                                                            : QStringLiteral("BEATSOURCE://");
        // Neither 12a nor an empty id may leave a request or a usage event behind.
        loadLocator(1, prefix + QStringLiteral("12a"));
        loadLocator(1, prefix);
        EXPECT_TRUE(requests().isEmpty());
        EXPECT_EQ(eventCount(event), 0);

        // Decks 1 and 2 play their tracks.
        const QByteArray media = fixture(4.0);
        for (int n : {1, 2}) {
            // The ids are 41 for deck 1 and 42 for deck 2; the cases below pick their deck through
            // them.
            loadLocator(n, locatorOf(service, 40 + n));
            deliver(service, 40 + n, media, n - 1);
            ASSERT_TRUE(dj::test::waitFor([&] { return recorder->channelsOf(AUDIO_LOAD_DONE).contains(n); }));
            dispatch(engine, UI_PLAY, n, test::buttonValue(true));
        }
        EXPECT_EQ(eventCount(event), 2);
        // Both decks must really be playing, or the expected pauses below would hold without any
        // error being handled.
        ASSERT_TRUE(isPlaying(1) && isPlaying(2));

        // The cases run in order on the same decks, each starting from what the last one left.
        // After the first, deck 1 is paused and deck 2 plays; the second pauses deck 2 and also
        // reports on the empty decks 3 and 4; the third closes deck 1 while deck 2 stays loaded
        // but paused. Reordering them changes the expected values.
        const struct
        {
            int trackId;
            int errorId;
            QVector<int> erroredDecks;
            bool deck1Loaded, deck1Playing, deck2Playing;
        } cases[] = {
            {41, 13, {1}, true, false, true},      // deck 1 pauses
            {42, 4, {1, 2, 3, 4}, true, false, false}, // the session: every deck
            {41, 5, {1}, false, false, false},     // deck 1 closes
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.errorId);
            recorder->clear();
            emit storeOf(service)->failed(c.trackId, c.errorId, QStringLiteral("Store says %1").arg(c.errorId));
            // Waits for at least the expected number; after settle() the exact comparison of the
            // deck lists catches any surplus error.
            ASSERT_TRUE(dj::test::waitFor([&] { return recorder->errors().size() >= c.erroredDecks.size(); }));
            settle();
            QVector<int> decks;
            for (const test::EngineError &error : recorder->errors()) {
                decks.append(error.channel);
                // The code is 12 whichever id the store sent; the id shows up just in the text
                // this test composed.
                EXPECT_EQ(error.record.code, 12);
                EXPECT_EQ(error.record.text, QStringLiteral("Store says %1").arg(c.errorId));
            }
            // The reports are compared as a sorted list, so the order in which the decks raise
            // them does not matter.
            std::sort(decks.begin(), decks.end());
            EXPECT_EQ(decks, c.erroredDecks);
            EXPECT_EQ(holdsTrack(1), c.deck1Loaded);
            EXPECT_EQ(isPlaying(1), c.deck1Playing);
            EXPECT_EQ(isPlaying(2), c.deck2Playing);
            EXPECT_TRUE(holdsTrack(2));
        }
        // Still the two events of the two loads: pausing, closing and failing add none.
        EXPECT_EQ(eventCount(event), 2);
    }
}

// The SoundCloud client hears when the pending track starts and stops sounding.
TEST_F(StreamedSources, SoundcloudHearsPlayAndPause)
{
    const QString locator = locatorOf(Service::Soundcloud, 77);
    loadLocator(1, locator);
    ASSERT_EQ(requests().size(), 1);
    clearAll();
    // Besides collecting the types it checks that each request names channel 0, which is deck 1 in
    // SoundCloud's numbering.
    const auto typesSent = [this] {
        QVector<int> types;
        for (const Request &request : requests()) {
            EXPECT_EQ(request.channel, 0);
            types.append(request.type);
        }
        return types;
    };
    // Pending, the track is not open yet: the transport does not start it.
    dispatch(engine, UI_PLAY, 1, test::buttonValue(true));
    EXPECT_TRUE(typesSent().isEmpty());

    deliver(Service::Soundcloud, 77, fixture(4.0), 0);
    ASSERT_TRUE(dj::test::waitFor([&] { return recorder->channelsOf(AUDIO_LOAD_DONE).contains(1); }));
    clearAll();
    // The steps build on each other: a pause needs the play before it, and the stop needs the
    // armed start. Stopping is told to the client as Pause, and an armed start as Play.
    const struct
    {
        const char *what;
        std::function<void(BassStream &)> act;
        int type;
    } steps[] = {
        {"play", [](BassStream &d) { d.play(false); }, SoundcloudStreaming::Play},
        {"pause", [](BassStream &d) { d.pause(); }, SoundcloudStreaming::Pause},
        {"armed start", [](BassStream &d) { d.playWhenAudioBufferGetsFilled(0.1f); }, SoundcloudStreaming::Play},
        {"stop", [](BassStream &d) { d.stop(); }, SoundcloudStreaming::Pause},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        clearAll();
        onEngine(engine, [&] { step.act(*engine->getDeck(1)); });
        // The armed start sounds once the buffer is filled, which may be after the call has
        // returned, so the message is waited for.
        ASSERT_TRUE(dj::test::waitFor([&] { return !typesSent().isEmpty(); }));
        // Further messages after the first are allowed, but the loop below requires each of them
        // to name this track.
        EXPECT_EQ(typesSent().first(), step.type);
        for (const Request &request : requests())
            EXPECT_EQ(request.track, locator);
    }
    // A deck without a SoundCloud track tells the client nothing.
    clearAll();
    // The deck was already stopped and the list cleared, so the closing itself must stay silent as
    // well as the play that follows.
    onEngine(engine, [&] { engine->getDeck(1)->close(); });
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    settle();
    EXPECT_TRUE(typesSent().isEmpty());
}

// The time in milliseconds that fakeClock() returns. It sits outside the test because the engine
// is handed a plain function, which cannot capture a local variable.
qint64 s_fakeNow = 0;
qint64 fakeClock()
{
    return s_fakeNow;
}

// The engine switches the SoundCloud client's media reuse on at the first
// user action, off at the first tick without one from an hour on, and on
// again at the next action.
TEST_F(StreamedSources, MediaReuseFollowsTheUsersActions)
{
    SoundcloudStreaming *client = SoundcloudStreaming::instance().get();
    const auto tick = [&] { test::runMonitorTick(engine); };
    const auto act = [&] { dispatch(engine, UI_REVERSE, 1); };
    // Far beyond any hour the set-up's actions started: the switch is off.
    constexpr qint64 kStart = qint64(1) << 50;
    // Set before the clock is installed, so the engine's first reading is already the far-off
    // time.
    s_fakeNow = kStart;
    onEngine(engine, [&] { engine->setMediaReuseClock(&fakeClock); });
    tick();
    tick();
    ASSERT_FALSE(engineAsk([&] { return engine->isMediaReuseActive(); }));
    // Puts the client's own flag in the same state as the engine's, so that when it turns on in
    // the first step the engine must have done it.
    client->disableMediaReuse();

    // The hour is 3600000 ms, counted from the action that switched reuse on. The third step acts
    // 1 ms before it ends, yet the fourth finds reuse off 1 ms later: an action while reuse is on
    // does not restart the hour. The action at 3600600 comes after the switch-off and starts a new
    // one, so the last step, 100 ms on, still finds reuse on.
    const struct
    {
        const char *what;
        qint64 now;
        bool action;
        bool on;
    } steps[] = {
        {"first action", kStart + 1000, true, true},
        {"quiet, before the hour", kStart + 1000 + 3599999, false, true},
        {"an action within the hour keeps the clock", kStart + 1000 + 3599999, true, true},
        {"quiet at the hour", kStart + 1000 + 3600000, false, false},
        {"quiet after", kStart + 1000 + 3600500, false, false},
        {"an action again", kStart + 1000 + 3600600, true, true},
        {"quiet just after", kStart + 1000 + 3600700, false, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // Set ahead of both the action and the tick, so the two read the same moment.
        s_fakeNow = step.now;
        if (step.action)
            act();
        tick();
        // Checks the client's flag and the engine's view of it, which could otherwise drift apart
        // unseen.
        EXPECT_EQ(client->isMediaReuseEnabled(), step.on);
        EXPECT_EQ(engineAsk([&] { return engine->isMediaReuseActive(); }), step.on);
    }
    // The client is shared by later tests, so it is left with reuse on.
    client->enableMediaReuse();
}

// A Qobuz row: the deck asks its downloader for the file; the file comes
// back through the engine and opens from the cache, entering the library.
class QobuzRows : public StreamedSources
{
protected:
    // Writes a row as a bare sequence of values. The stream holds no field names, so order and
    // types are the contract with the deck that reads it; the qint32 pins the width of the number.
    // The album, genre, label and the two numbers are the same for each row.
    static QByteArray serialize(const QString &title, const QString &artist, float duration, const QImage &cover,
                                const QString &id)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << title << artist << QStringLiteral("Album") << QStringLiteral("Jazz") << duration << cover << 101.0f
            << qint32(4) << id << QStringLiteral("Label");
        return bytes;
    }
    // Returns whether this load made the deck ask for a download, judged by the list growing
    // during the dispatch. Without a prior listenToDownloads() it would return false even for a
    // good row.
    bool loadRow(int deck, const QByteArray &bytes)
    {
        control_value value;
        value.kind = CV_AUTO;
        value.text = QStringLiteral("UNIQUE_QOBUZ_TRACK_LOAD");
        // The text merely marks the value as a Qobuz row; the row itself travels in extra.
        value.extra = bytes;
        const int before = m_downloads.size();
        dispatch(engine, UI_LOAD, deck, value);
        return m_downloads.size() > before;
    }
    void listenToDownloads()
    {
        for (int n = 1; n <= BassControl::kDeckCount; ++n) {
            QObject::connect(
                engine->getDeck(n), &BassStream::downloadQOBUZFile, &m_context,
                [this](const QString &id, short deck, int format) { m_downloads.append({id, deck, format}); },
                Qt::DirectConnection);
        }
    }
    // Puts the audio in the cache under the name the deck later opens, such as QOBUZ~900. It has
    // to run before the engine is given the answer, because that answer carries a path and no
    // audio.
    void registerDownload(const QString &id, double seconds)
    {
        const QByteArray bytes = fixture(seconds);
        QobuzCacheEntry entry;
        ASSERT_EQ(entry.setMemoryEntry(QStringLiteral("QOBUZ~") + id, bytes.constData(), bytes.size(), false), 0);
        registerQobuzCachedFile(QStringLiteral("QOBUZ~") + id, entry);
    }
    // What a deck asked its downloader for; the deck counts from 1 here.
    struct Download
    {
        QString id;
        short deck;
        int format;
    };
    QVector<Download> m_downloads;
};

TEST_F(QobuzRows, ARowIsDownloadedOpenedAndEntersTheLibrary)
{
    listenToDownloads();
    QImage cover(16, 16, QImage::Format_RGB32);
    cover.fill(Qt::blue);
    ASSERT_TRUE(loadRow(3, serialize(QStringLiteral("Row"), QStringLiteral("Band"), 3.0f, cover, QStringLiteral("900"))));
    EXPECT_EQ(m_downloads.last().id, QStringLiteral("900"));
    EXPECT_EQ(m_downloads.last().deck, 3);
    EXPECT_EQ(m_downloads.last().format, 5);
    // The opening is announced under the cache name at the time of the request, before the file
    // has come.
    EXPECT_EQ(recorder->of(AUDIO_TRACK_OPENING).last().value.toString(), QStringLiteral("QOBUZ~900"));
    EXPECT_EQ(recorder->of(AUDIO_PLAY_STATE).last().value.toInt(), 2);

    registerDownload(QStringLiteral("900"), 3.0);
    // The row is loaded once and then answered three times. The refusal comes first and must leave
    // the deck able to take the later answers. Error 1 still loads but marks the track as a
    // sample; error 0 loads it as a full one.
    const struct
    {
        uint error;
        bool loads;
        bool sample;
    } answers[] = {{2, false, false}, {1, true, true}, {0, true, false}};
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.error);
        // Without this the second good answer would be satisfied by the load report of the first.
        clearAll();
        // On a refusal the path argument carries the message instead of a cache name.
        const QString path = answer.error == 2 ? QStringLiteral("Download refused") : QStringLiteral("QOBUZ~900");
        onEngine(engine, [&] { engine->received_QOBUZ_File(path, 3, answer.error, 27); });
        if (!answer.loads) {
            settle();
            EXPECT_TRUE(recorder->of(AUDIO_TRACK_OPENING).isEmpty());
            continue;
        }
        ASSERT_TRUE(dj::test::waitFor([&] { return recorder->channelsOf(AUDIO_LOAD_DONE).contains(3); }));
        EXPECT_EQ(trackPath(3), QStringLiteral("QOBUZ~900"));
        EXPECT_EQ(ask(3, [](BassStream &d) { return d.qobuzTrack().isSample(); }), answer.sample);
        // The deck asked for format 5 but keeps 27, the one named in the answer.
        EXPECT_EQ(ask(3, [](BassStream &d) { return d.qobuzTrack().formatId(); }), 27);
    }
    const dbase::TrackPtr record = dbase::VPlaylistDatabase::instance()->getTrack(QStringLiteral("QOBUZ~900"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value(dbase::TrackField::title), QStringLiteral("Row"));
    // The library has the row's label in its comment field.
    EXPECT_EQ(record->value(dbase::TrackField::comment), QStringLiteral("Label"));
    EXPECT_EQ(record->value(dbase::TrackField::coverimage), dbase::qobuzCoverPath(QStringLiteral("900")));
    // The 16 by 16 size shows that the picture saved on disk is the one sent in the row.
    EXPECT_EQ(QImage(dbase::qobuzCoverPath(QStringLiteral("900"))).size(), QSize(16, 16));
}

TEST_F(QobuzRows, AnEmptyRowIsRebuiltFromTheLibraryAndItsCoverIsNotRewritten)
{
    listenToDownloads();
    // The lambda is called on the spot to build the stored track in one expression. It gets values
    // that differ from those serialize() writes, such as 120 bpm against 101, so the source of
    // each rebuilt value can be told.
    const dbase::TrackPtr stored = dbase::VPlaylistDatabase::instance()->trackFromQobuz([] {
        dbase::QOBUZTrack value;
        value.setId(QStringLiteral("31"));
        value.setTitle(QStringLiteral("Stored"));
        value.setArtist(QStringLiteral("Known"));
        value.setDuration(3.0f);
        value.setBpm(120.0f);
        return value;
    }());
    dbase::VPlaylistDatabase::instance()->addTrackToCache(QStringLiteral("QOBUZ~31"), stored);
    // A 4 by 4 cover on disk against the 32 by 32 one in the row: the size alone tells later which
    // of them survived.
    QImage onDisk(4, 4, QImage::Format_RGB32);
    onDisk.fill(Qt::green);
    ASSERT_TRUE(onDisk.save(dbase::qobuzCoverPath(QStringLiteral("31")), "PNG"));
    const QDateTime written = QFileInfo(dbase::qobuzCoverPath(QStringLiteral("31"))).lastModified();

    // Must exist before the load, since the line it has to catch is logged while the row is read.
    dj::test::LogCapture log;
    QImage cover(32, 32, QImage::Format_RGB32);
    cover.fill(Qt::red);
    // Title and artist are blank and the duration is 0, though the row still has an album, a bpm
    // and an id. That is enough for the deck to treat it as empty and look the id up in the
    // library.
    ASSERT_TRUE(loadRow(1, serialize(QString(), QString(), 0.0f, cover, QStringLiteral("31"))));
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("Completely empty,instead of track ID")));
    // Copies the track on the engine's side, so the fields can be read here without touching the
    // deck again.
    const dbase::QOBUZTrack rebuilt = ask(1, [](BassStream &d) { return dbase::QOBUZTrack(d.qobuzTrack()); });
    EXPECT_TRUE(rebuilt.fromLibrary);
    EXPECT_EQ(rebuilt.title(), QStringLiteral("Stored"));
    EXPECT_EQ(rebuilt.artist(), QStringLiteral("Known"));
    EXPECT_FLOAT_EQ(rebuilt.duration(), 3.0f);
    EXPECT_FLOAT_EQ(rebuilt.bpm(), 120.0f);
    // The row's red picture is dropped along with its other values.
    EXPECT_TRUE(rebuilt.cover().isNull());

    registerDownload(QStringLiteral("31"), 3.0);
    onEngine(engine, [&] { engine->received_QOBUZ_File(QStringLiteral("QOBUZ~31"), 1, 0, 6); });
    ASSERT_TRUE(dj::test::waitFor([&] { return recorder->channelsOf(AUDIO_LOAD_DONE).contains(1); }));
    EXPECT_EQ(QImage(dbase::qobuzCoverPath(QStringLiteral("31"))).size(), QSize(4, 4));
    // The size would not reveal a cover saved again with the same picture; the time of the last
    // write can.
    EXPECT_EQ(QFileInfo(dbase::qobuzCoverPath(QStringLiteral("31"))).lastModified(), written);
}

TEST_F(QobuzRows, DamagedRowsAreRefusedAndTheDeckKeepsItsTrack)
{
    listenToDownloads();
    // A local file is loaded first, so that a refused row has something to lose.
    ASSERT_TRUE(load(2, track(QStringLiteral("kept.wav"), 3.0)));
    // Cut down for one of the rows below, and loaded whole at the end to show that the deck does
    // take a proper one.
    const QByteArray good = serialize(QStringLiteral("T"), QStringLiteral("A"), 1.0f, QImage(), QStringLiteral("5"));
    QByteArray hugeCover;
    {
        // A PNG header that claims a picture of 60000 x 60000.
        QImage small(2, 2, QImage::Format_RGB32);
        small.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");
        // A PNG keeps its width at byte 16 and its height at byte 20, after the 8-byte signature
        // and the first chunk's length and type, both in big-endian order. At 4 bytes a pixel,
        // 60000 by 60000 would need about 14.4 GB, from a row of few bytes.
        const quint32 side = qToBigEndian<quint32>(60000);
        png.replace(16, 4, reinterpret_cast<const char *>(&side), 4);
        png.replace(20, 4, reinterpret_cast<const char *>(&side), 4);
        QDataStream out(&hugeCover, QIODevice::WriteOnly);
        // Follows serialize() as far as the cover: four texts, the duration, then the 1 that
        // QDataStream writes before the PNG data of an image that is not null.
        out << QString() << QString() << QString() << QString() << 1.0f << qint32(1);
        out.writeRawData(png.constData(), png.size());
    }
    QByteArray longText;
    {
        QDataStream out(&longText, QIODevice::WriteOnly);
        // A well-formed text of 5000 characters in the title's place, with nothing after it.
        out << QString(5000, QLatin1Char('x'));
    }
    // Each row goes wrong at another point. Cutting 3 bytes lands inside the last text, whose five
    // characters take 10 bytes. Four 0xff bytes read as a null text and not as a length, so the
    // garbage gets past the first field. The id becomes part of the cover's file name, where ../x
    // could lead out of its folder.
    const struct
    {
        const char *what;
        QByteArray bytes;
    } rows[] = {
        {"empty", {}},
        {"cut short", good.left(good.size() - 3)},
        {"garbage", QByteArray(64, '\xff')},
        {"title too long", longText},
        {"cover too large", hugeCover},
        {"id with a separator", serialize(QStringLiteral("T"), QStringLiteral("A"), 1.0f, QImage(),
                                          QStringLiteral("../x"))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        clearAll();
        EXPECT_FALSE(loadRow(2, row.bytes));
        EXPECT_TRUE(recorder->of(AUDIO_DECK_CLOSED).isEmpty());
        EXPECT_TRUE(holdsTrack(2));
    }
    // Covers all the rows at once, as clearAll() leaves this list alone.
    EXPECT_TRUE(m_downloads.isEmpty());
    // Comes last because an accepted row replaces the track the loop relies on.
    EXPECT_TRUE(loadRow(2, good));
}

// A streamed track's audio plays through the same deck channel as a file's:
// pulling the master while it plays allocates nothing.
TEST_F(StreamedSources, APlayingStreamedTrackAllocatesNothing)
{
    // Ends the test as skipped in a build that cannot count allocations, where a zero would mean
    // nothing.
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    holdClock();
    loadLocator(1, locatorOf(Service::Tidal, 5));
    deliver(Service::Tidal, 5, fixture(20.0), 0);
    // With the clock held, audio moves on when the test pulls it, so the condition itself has to
    // play a little on each try.
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.01);
        return recorder->channelsOf(AUDIO_LOAD_DONE).contains(1);
    }));
    dispatch(engine, UI_PLAY, 1, test::buttonValue(true));
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        return isPlaying(1);
    }));
    // Lets the start of playback pass, along with any allocations it makes, so that the count
    // covers steady playing alone.
    playOn(1.0);
    // Two samples per frame for stereo; allocated before the counting starts.
    std::vector<float> block(2 * test::NoSoundClock::kBlockFrames);
    float peak = 0.0f;
    const dj::test::AllocationCount count;
    for (int n = 0; n < 200; ++n) {
        // Counting is on for the span of each pass, which takes in the pull and the peak search.
        const dj::test::CountAllocationsHere counting;
        ASSERT_TRUE(pullMasterBlock(block.data(), test::NoSoundClock::kBlockFrames));
        for (const float sample : block)
            peak = std::max(peak, std::abs(sample));
    }
    EXPECT_EQ(count.total(), 0);
    // Shows that the track was audible in the counted blocks; pulling silence without allocating
    // would prove little.
    EXPECT_GT(peak, 0.1f);
}

} // namespace
} // namespace dj::audio
