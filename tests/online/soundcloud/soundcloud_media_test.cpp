// A deck's SoundCloud track: its play information, the media in the deck's
// slot, the play reports, and every way a request of the client fails.

#include "tests/online/soundcloud/soundcloud_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <functional>

namespace {

using dj::test::json;
using dj::test::jsonAnswer;
using dj::test::ScriptedAnswer;
using dj::test::SoundCloudWorld;
using S = SoundcloudStreaming;

// Follows a deck's track from request to report. getMedia() with S::Media first fetches the play
// information, then the media address named in it, and the bytes stay in the deck's slot, where
// cachedMedia() finds them by track address. SetUp() scripts a load that works; a test that needs
// another outcome replaces the answer on a path before it asks. Slots keep their bytes within a
// test, so newRequests() is read after a load to start the next count at zero, and stopRequests()
// empties slots where a fresh download is wanted.
const QString kTrack = QStringLiteral("SOUNDCLOUD://tracks/123");
const QString kPlayPath = QStringLiteral("/tracks/soundcloud:tracks:123/play");
const QByteArray kMedia(300000, 'm');

class SoundCloudDeckMedia : public SoundCloudWorld
{
protected:
    void SetUp() override
    {
        SoundCloudWorld::SetUp();
        server.setAnswer(kPlayPath, jsonAnswer(json(playInfo(QStringLiteral("http_hq")))));
        ScriptedAnswer media;
        media.body = kMedia;
        server.setAnswer(QStringLiteral("/media/123"), media);
        server.setAnswer(QStringLiteral("/beacon"), jsonAnswer("{}"));
    }

    // mediaKey is the name under which the media address is found, "http_hq" or "http". Each
    // beacon address carries its own event parameter, so one scripted path serves all three
    // reports and paths() can still tell them apart.
    QJsonObject playInfo(const QString &mediaKey) const
    {
        const auto beacon = [this](const char *name) {
            return server.url(QStringLiteral("/beacon")).toString() + QStringLiteral("?event=") + QLatin1String(name);
        };
        return {{"media", QJsonObject{{mediaKey, server.url(QStringLiteral("/media/123")).toString()}}},
                {"beacons", QJsonObject{{"play", beacon("play")}, {"pause", beacon("pause")}, {"checkpoint", beacon("checkpoint")}}}};
    }

    // Loads the track on the deck slot and waits for its end.
    void load(int slot, const QString &track = kTrack)
    {
        // The spy has to exist before the request, because a slot that already holds the track
        // answers inside getMedia(). A failed ASSERT leaves load() but not the test that called
        // it.
        QSignalSpy finished(client.get(), &S::downloadFinished);
        client->getMedia(track, slot, S::Media);
        ASSERT_TRUE(dj::test::waitForSignals(finished));
        EXPECT_EQ(finished[0][0].toString(), track);
        settle();
    }

    QStringList paths(const QList<dj::test::RecordedRequest> &requests) const
    {
        QStringList made;
        // The beacon query is cut to its first parameter, "event=play&ts=..." to
        // "/beacon?event=play", because the ts value is not known in advance.
        for (const auto &request : requests)
            made.append(request.path + (request.path == QLatin1String("/beacon") ? QLatin1Char('?') + request.query.section('&', 0, 0) : QString()));
        return made;
    }
};

TEST_F(SoundCloudDeckMedia, TheTrackIsDownloadedWholeIntoTheDeckSlot)
{
    signIn(true);
    load(0);
    EXPECT_EQ(client->cachedMedia(kTrack), kMedia);
    const auto sent = newRequests();
    EXPECT_EQ(paths(sent), QStringList({kPlayPath, "/media/123"}));
    EXPECT_EQ(sent[1].headers.value("authorization"), QByteArray()) << "media downloads are never signed";
    client->disableMediaReuse();
    EXPECT_TRUE(client->cachedMedia(kTrack).isEmpty());
    client->enableMediaReuse();
}

TEST_F(SoundCloudDeckMedia, SlotsShareAndDropMedia)
{
    signIn(true);
    load(0);
    newRequests();
    // The same deck again: at once, nothing sent.
    QSignalSpy finished(client.get(), &S::downloadFinished);
    client->getMedia(kTrack, 0, S::Media);
    EXPECT_EQ(finished.size(), 1) << "answered at once";
    settle();
    EXPECT_TRUE(newRequests().isEmpty());
    // Deck 2 copies deck 1's bytes after its own play information.
    load(1);
    EXPECT_EQ(paths(newRequests()), QStringList({kPlayPath}));
    // Playing deck 1 and 2 drops their bytes: a third deck downloads again.
    client->getMedia(kTrack, 0, S::Play);
    // Both slots have to be played: while one still held the bytes, cachedMedia() would find them
    // there.
    client->getMedia(kTrack, 1, S::Play);
    EXPECT_TRUE(client->cachedMedia(kTrack).isEmpty());
    // Two plays send two requests each, play information and beacon. Taking them here leaves the
    // next count to deck 3 alone.
    waitRequests(4);
    load(2);
    EXPECT_EQ(paths(newRequests()), QStringList({kPlayPath, "/media/123"}));
}

TEST_F(SoundCloudDeckMedia, ASlotNeverHoldsOneTracksBytesUnderAnother)
{
    // Deck 1 holds track 9's bytes, deck 2 track 123's; deck 1 then asks
    // for 123: until its own answer comes, 123 reads as deck 2's bytes.
    const QByteArray other(1000, 'o');
    server.setAnswer(QStringLiteral("/tracks/soundcloud:tracks:9/play"),
                     jsonAnswer(json({{"media", QJsonObject{{"http", server.url(QStringLiteral("/media/9")).toString()}}}})));
    ScriptedAnswer media;
    media.body = other;
    server.setAnswer(QStringLiteral("/media/9"), media);
    load(0, QStringLiteral("SOUNDCLOUD://tracks/9"));
    load(1);
    // Nothing waits after this call, so both checks see the slot before its new answer. Track 9
    // must be gone at once, or its bytes could be read under 123.
    client->getMedia(kTrack, 0, S::Media);
    EXPECT_EQ(client->cachedMedia(kTrack), kMedia);
    EXPECT_TRUE(client->cachedMedia(QStringLiteral("SOUNDCLOUD://tracks/9")).isEmpty());
}

TEST_F(SoundCloudDeckMedia, PlayReportsFollowTheDeck)
{
    signIn(true);
    load(0);
    newRequests();
    client->getMedia(kTrack, 0, S::Pause);
    settle();
    EXPECT_TRUE(newRequests().isEmpty()) << "no pause without a play";
    client->getMedia(kTrack, 0, S::Play);
    // A report fetches the play information anew and then calls the beacon named in it, hence two
    // requests for the play, the checkpoint and the pause.
    auto sent = waitRequests(2);
    ASSERT_EQ(paths(sent), QStringList({kPlayPath, "/beacon?event=play"}));
    EXPECT_TRUE(sent[1].query.contains(QLatin1String("&ts="))) << sent[1].query.toStdString();
    EXPECT_EQ(sent[1].headers.value("authorization"), QByteArray("OAuth tok")) << "on the partner API";
    client->getMedia(kTrack, 0, S::Checkpoint);
    EXPECT_EQ(paths(waitRequests(2)), QStringList({kPlayPath, "/beacon?event=checkpoint"}));
    client->getMedia(kTrack, 0, S::Pause);
    EXPECT_EQ(paths(waitRequests(2)), QStringList({kPlayPath, "/beacon?event=pause"}));
    client->getMedia(kTrack, 0, S::Pause);
    settle();
    EXPECT_TRUE(newRequests().isEmpty()) << "the clock stopped";
}

TEST_F(SoundCloudDeckMedia, EveryThirdLoadWithoutTheHighTierShowsTheUpsell)
{
    signIn(true);
    load(0);
    profile.setHighTier(false);
    QSignalSpy upsell(client.get(), &S::showUpsell);
    // Integer division gives the expected count for loads 1 to 7: 0, 0, 1, 1, 1, 2, 2. The high
    // tier load before the loop must not count, or the first upsell would come at load 2.
    for (int load = 1; load <= 7; ++load) {
        client->getMedia(QStringLiteral("SOUNDCLOUD://tracks/%1").arg(load), 1, S::Media);
        EXPECT_EQ(upsell.size(), load / 3) << load;
    }
}

TEST_F(SoundCloudDeckMedia, PlainHttpAddressIsTheFallback)
{
    // The address is given under "http" alone; the client has to look there when "http_hq" is
    // missing.
    server.setAnswer(kPlayPath, jsonAnswer(json(playInfo(QStringLiteral("http")))));
    load(3);
    EXPECT_EQ(client->cachedMedia(kTrack), kMedia);
}

TEST_F(SoundCloudDeckMedia, TheEndOfADownloadIsReportedOnce)
{
    QSignalSpy notified(client.get(), &S::sendNotificationWithLabel);
    QSignalSpy progress(client.get(), &S::downloadProgress);
    load(0, QStringLiteral("SOUNDCLOUD://free/tracks/123"));
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified[0][0].toString(), QStringLiteral("SoundCloud Track"));
    EXPECT_EQ(notified[0][1].toString(), QStringLiteral("Free"));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last()[1].toFloat(), 1.0f);
    load(1, QStringLiteral("SOUNDCLOUD://free/tracks/123"));
    EXPECT_EQ(notified.size(), 1) << "a copy is no download";
    // Both slots must be emptied, as bytes left in one would be copied and give no second
    // notification. The label then follows the address: "Free" with "free/" in it, "Go+" without.
    client->stopRequests(0, true);
    client->stopRequests(1, true);
    load(1);
    ASSERT_EQ(notified.size(), 2);
    EXPECT_EQ(notified[1][1].toString(), QStringLiteral("Go+"));
}

TEST_F(SoundCloudDeckMedia, ANewTrackAbortsTheRunningDownload)
{
    // The server promises 1000 bytes and sends none, which keeps the download open. Waiting for
    // two requests below makes sure the media request is under way when the slot is given track 9.
    ScriptedAnswer stalled;
    stalled.stallAfterHeaders = true;
    stalled.declaredLength = 1000;
    server.setAnswer(QStringLiteral("/media/123"), stalled);
    QSignalSpy failed(client.get(), &S::downloadFailed);
    QSignalSpy progress(client.get(), &S::downloadProgress);
    client->getMedia(kTrack, 0, S::Media);
    waitRequests(2);
    client->getMedia(QStringLiteral("SOUNDCLOUD://tracks/9"), 0, S::Media);
    // The abort is reported inside getMedia(), so no wait comes first. The old track's progress
    // still has to end at 1.0, so that whatever follows it is not left half way.
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(), kTrack);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last()[0].toString(), kTrack);
    EXPECT_EQ(progress.last()[1].toFloat(), 1.0f);
}

// The dead ends of the network, for every request family.
struct Failure
{
    // Also a key: the test looks for "garbage" and "401" by name, so renaming either changes what
    // is checked.
    const char *name;
    ScriptedAnswer answer;
};

QList<Failure> failures()
{
    ScriptedAnswer timeout = jsonAnswer("{}");
    timeout.stallAfterHeaders = true;
    ScriptedAnswer huge = jsonAnswer(QByteArray());
    // Meant to pass the client's size limit. The variant below announces no length, so the excess
    // has to be noticed while the body arrives.
    huge.generatedSize = 20 * 1024 * 1024;
    ScriptedAnswer hugeUnannounced = huge;
    hugeUnannounced.unannounced = true;
    return {{"401", jsonAnswer("{}", 401)},
            {"403", jsonAnswer("{}", 403)},
            {"404", jsonAnswer("{}", 404)},
            {"429", jsonAnswer("{}", 429)},
            {"500", jsonAnswer("{}", 500)},
            {"time-out", timeout},
            {"garbage", jsonAnswer("<html>not json")},
            {"huge", huge},
            {"huge without length", hugeUnannounced}};
}

struct Family
{
    const char *name;
    QString path;
    std::function<void(S &)> ask;
    // What ends the request: 0 the wheel's hiding (twice for a track list,
    // whose start hides it too), 1 the playlists, 2 the deck's failure.
    int end;
    // How many of those signals to wait for; stopping at the first hideWheel of a track list would
    // check it at its start.
    int endCount;
};

TEST_F(SoundCloudDeckMedia, EveryFailureEndsItsRequestFamily)
{
    // Lets the stalled answer end after 400 ms, as it comes up once in each family.
    setConnect("net-transfer-timeout-ms", QStringLiteral("400"));
    setConnect("stream-max-media-MiB", QStringLiteral("8"));
    signIn(true);
    const QList<Family> families = {
        {"track list", QStringLiteral("/search/tracks"), [](S &c) { c.getSCTracks(QStringLiteral("x"), true); }, 0, 2},
        {"stream playlists", QStringLiteral("/me/stream"), [](S &c) { c.getSCPlaylists(S::Stream); }, 1, 1},
        {"related", QStringLiteral("/tracks/soundcloud:tracks:5/related"),
         [](S &c) { c.getSCRelated(QStringLiteral("SOUNDCLOUD://tracks/5")); }, 0, 1},
        {"play information", kPlayPath, [](S &c) { c.getMedia(kTrack, 0, S::Media); }, 2, 1},
        {"media", QStringLiteral("/media/123"), [](S &c) { c.getMedia(kTrack, 1, S::Media); }, 2, 1},
    };
    for (const Family &family : families) {
        for (const Failure &failure : failures()) {
            if (family.path == QLatin1String("/media/123") && QByteArray(failure.name) == "garbage")
                continue; // any bytes are media
            SCOPED_TRACE(std::string(family.name) + ", " + failure.name);
            ScriptedAnswer answer = failure.answer;
            // For media, 9 MiB is just over the 8 MiB limit set above, with far less to send than
            // 20 MiB.
            if (family.path == QLatin1String("/media/123") && answer.generatedSize > 0)
                answer.generatedSize = 9 * 1024 * 1024;
            server.setAnswer(family.path, answer);
            QSignalSpy hidden(client.get(), &S::hideWheel);
            QSignalSpy lists(client.get(), &S::setSCPlaylists);
            QSignalSpy failedLoads(client.get(), &S::downloadFailed);
            // Indexed by Family::end, so the order here must match the numbers 0, 1 and 2
            // described there.
            QSignalSpy *ends[] = {&hidden, &lists, &failedLoads};
            QSignalSpy &ended = *ends[family.end];
            QSignalSpy renewals(client.get(), &S::sendRequestForToken);
            QSignalSpy tracks(client.get(), &S::setSCTracks);
            QSignalSpy finished(client.get(), &S::downloadFinished);
            family.ask(*client);
            ASSERT_TRUE(dj::test::waitFor([&] { return ended.size() >= family.endCount; }));
            settle();
            EXPECT_TRUE(tracks.isEmpty());
            EXPECT_TRUE(finished.isEmpty());
            if (family.end == 2)
                EXPECT_TRUE(client->downloadFailureText(kTrack).startsWith(QLatin1String("SoundCloud"))) << "a reason";
            // A 401 asks once for a new token, with the refresh token from signIn(), and does so
            // for the unsigned media download too; the other failures must not.
            EXPECT_EQ(renewals.size(), QByteArray(failure.name) == "401" ? 1 : 0);
            if (!renewals.isEmpty())
                EXPECT_EQ(renewals[0][0].toString(), QStringLiteral("refresh-1"));
            // Order matters: this path may be kPlayPath itself, so the play information is put
            // back after the 404. The media family needs it to reach its download, and emptied
            // slots make the next load go to the server again.
            server.setAnswer(family.path, jsonAnswer("{}", 404));
            server.setAnswer(kPlayPath, jsonAnswer(json(playInfo(QStringLiteral("http_hq")))));
            for (int slot = 0; slot < S::kDeckSlots; ++slot)
                client->stopRequests(slot, true);
        }
    }
}

TEST_F(SoundCloudDeckMedia, PlayInformationWithoutMediaFailsTheLoad)
{
    // One body names no media address, the other gives one with the file scheme, which must be
    // turned down like a missing one. The single request shows that no download was tried.
    for (const QByteArray &body : {QByteArray("{\"media\":{}}"), QByteArray("{\"media\":{\"http_hq\":\"file:///etc/passwd\"}}")}) {
        SCOPED_TRACE(body.toStdString());
        server.setAnswer(kPlayPath, jsonAnswer(body));
        QSignalSpy failed(client.get(), &S::downloadFailed);
        client->getMedia(kTrack, 2, S::Media);
        ASSERT_TRUE(dj::test::waitForSignals(failed));
        EXPECT_EQ(failed[0][0].toString(), kTrack);
        EXPECT_EQ(client->downloadFailureText(kTrack), QStringLiteral("SoundCloud: the track has no media to play"));
        EXPECT_EQ(newRequests().size(), 1);
    }
}

} // namespace
