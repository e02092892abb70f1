// A deck's TIDAL track: playback information, its manifest and the media file
// into the deck's slot, and every way that ends without media.

#include "online/tidal/tidal_profile.h"
#include "online/tidal/tidal_streaming.h"
#include "tests/online/tidal/tidal_fixture.h"

#include <QJsonArray>

namespace {

using dj::test::RecordedRequest;
using dj::test::ScriptedAnswer;
using dj::test::tidal::json;
using dj::test::tidal::jsonAnswer;

// Drives a TidalStreaming client through getMedia() against the local server, which plays both the
// playback-information endpoint and the host of the media file. A test scripts those two answers,
// starts a load on a numbered deck slot and judges the result by the client's signals, its cached
// bytes and the requests the server recorded. The fixture lends the client a profile by address,
// so it has to detach it again before the profile goes. newRequests() moves a cursor, so a check
// on requests covers what was sent since the previous call.
const QString kTrack = QStringLiteral("TIDAL://tracks/42");
const QString kPlayback = QStringLiteral("/v1/tracks/42/playbackinfopostpaywall");

// The manifest travels as JSON inside JSON: the inner object is written out, Base64-encoded and
// put into the outer one as a string. `urls` is a plain QJsonValue so that a case can pass a bare
// string where a list belongs.
QByteArray playback(const QJsonValue &urls, const QString &mime = QStringLiteral("application/vnd.tidal.bts"))
{
    const QByteArray manifest = json({{"mimeType", "audio/flac"}, {"urls", urls}});
    return json({{"trackId", 42}, {"manifestMimeType", mime}, {"manifest", QString::fromLatin1(manifest.toBase64())}});
}

// Puts the manifest text in as it stands, without encoding it, so a case can send text that is
// empty, not Base64 or far too long.
QByteArray playbackWithManifest(const QString &manifest)
{
    return json({{"manifestMimeType", "application/vnd.tidal.emu"}, {"manifest", manifest}});
}

// The server makes up a body of `size` bytes, and tests compare sizes rather than contents. A size
// of 0 serves the empty-media case.
ScriptedAnswer mediaAnswer(qint64 size)
{
    ScriptedAnswer media;
    media.generatedSize = size;
    return media;
}

class TidalMedia : public dj::test::tidal::TidalWorld
{
protected:
    void SetUp() override
    {
        // The base class writes the service addresses and the client id into the settings, so it
        // runs before the client is fetched and used.
        TidalWorld::SetUp();
        client = TidalStreaming::instance();
        // instance() hands out a shared object, so anything an earlier holder left running or
        // loaded is dropped before this test's answers are set.
        client->stopRequests(-1, true);
        profile.setAccessToken(QStringLiteral("at-1"));
        profile.setRefreshToken(QStringLiteral("rt-1"));
        profile.setSessionId(QStringLiteral("sess-1"));
        profile.setSoundQualityFromSubscription(QStringLiteral("PREMIUM_PLUS"));
        // The client gets the address of a fixture member. TearDown() passes nullptr before that
        // member is destroyed.
        client->setProfile(&profile);
        server.setAnswer(kPlayback,
                         jsonAnswer(playback(QJsonArray{server.url(QStringLiteral("/media/42")).toString()})));
        server.setAnswer(QStringLiteral("/media/42"), mediaAnswer(3000));
    }

    void TearDown() override
    {
        // The order matters: requests are stopped while the profile is still attached, and
        // settle() lets events still queued for the client run before this reference to it is
        // dropped. The settings close last.
        client->stopRequests(-1, true);
        client->setProfile(nullptr);
        settle();
        client.reset();
        TidalWorld::TearDown();
    }

    // Asks for the track on the deck slot and waits for its end.
    bool load(int slot, const QString &track = kTrack)
    {
        // Both spies exist before getMedia(), because a track already in the slot may be answered
        // inside the call itself.
        QSignalSpy finished(client.get(), &TidalStreaming::downloadFinished);
        QSignalSpy failed(client.get(), &TidalStreaming::downloadFailed);
        client->getMedia(track, slot);
        EXPECT_TRUE(dj::test::waitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); })) << "no hang";
        // Waiting on after the first end gives a second one time to show up. The sum of both spies
        // must be exactly 1, so finished plus failed for the same load is an error too.
        settle();
        EXPECT_EQ(finished.size() + failed.size(), 1) << "one end";
        return !finished.isEmpty() && finished.first().at(0).toString() == track;
    }

    TidalProfile profile;
    std::shared_ptr<TidalStreaming> client;
};

TEST_F(TidalMedia, FetchesTheManifestsMediaOnceForEveryDeck)
{
    ASSERT_TRUE(load(0));
    EXPECT_EQ(client->cachedMedia(kTrack).size(), 3000);
    QList<RecordedRequest> sent = newRequests();
    // One request for the playback information, then one for the address named in its manifest.
    // Both land here because the manifest points back at the same server.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, kPlayback);
    // The quality follows from the subscription given to the profile: PREMIUM_PLUS in SetUp() is
    // expected to ask for LOSSLESS.
    EXPECT_EQ(sent[0].query, QStringLiteral("playbackmode=STREAM&assetpresentation=FULL&audioquality=LOSSLESS"));
    EXPECT_EQ(sent[0].headers.value("authorization"), QByteArray("Bearer at-1"));
    EXPECT_EQ(sent[1].path, QStringLiteral("/media/42"));
    EXPECT_FALSE(sent[1].headers.contains("authorization")) << "the media download carries no token";

    ASSERT_TRUE(load(0)) << "the same deck again";
    EXPECT_TRUE(newRequests().isEmpty()) << "answered from the slot at once";

    ASSERT_TRUE(load(1)) << "deck 2 takes deck 1's track";
    sent = newRequests();
    ASSERT_EQ(sent.size(), 1) << "its playback information, no second download";
    EXPECT_EQ(sent[0].path, kPlayback);
}

TEST_F(TidalMedia, EveryDeadEndFailsTheDeckWithAReason)
{
    const QString media = server.url(QStringLiteral("/media/42")).toString();
    ScriptedAnswer mediaStall = mediaAnswer(3000);
    mediaStall.stallAfterHeaders = true;
    // The defaults let a row name just what differs. An empty `account` leaves the signed-in
    // profile alone, and a null `timeoutMs` means no special time-out.
    struct Case
    {
        const char *name;
        ScriptedAnswer playback;
        ScriptedAnswer media;
        std::function<void(TidalProfile &)> account = {};
        const char *track = "TIDAL://tracks/42";
        const char *timeoutMs = nullptr;
    };
    const auto signedOut = [](TidalProfile &p) { p.setSessionId(QString()); };
    const auto low = [](TidalProfile &p) { p.setSoundQualityFromSubscription(QStringLiteral("FREE")); };
    const auto fine = jsonAnswer(playback(QJsonArray{media}));
    // In the row over 1 MiB the padding alone is 1048576 characters, so the JSON passes the limit
    // even before Base64 adds a third.
    QList<Case> cases = {
        {"not signed in", fine, mediaAnswer(10), signedOut},
        {"not a track", fine, mediaAnswer(10), {}, "TIDAL://tracks/../users/1"},
        {"other mime type", jsonAnswer(playback(QJsonArray{media}, QStringLiteral("application/dash+xml"))),
         mediaAnswer(10)},
        {"empty manifest", jsonAnswer(playbackWithManifest(QString())), mediaAnswer(10)},
        {"manifest not Base64", jsonAnswer(playbackWithManifest(QStringLiteral("@@not base64@@"))), mediaAnswer(10)},
        {"manifest not JSON", jsonAnswer(playbackWithManifest(QStringLiteral("PGh0bWw+"))), mediaAnswer(10)},
        {"no urls", jsonAnswer(playback(QJsonArray{})), mediaAnswer(10)},
        {"urls not a list", jsonAnswer(playback(QJsonValue(media))), mediaAnswer(10)},
        {"file address", jsonAnswer(playback(QJsonArray{"file:///etc/passwd"})), mediaAnswer(10)},
        {"ftp address", jsonAnswer(playback(QJsonArray{"ftp://127.0.0.1/a.flac"})), mediaAnswer(10)},
        {"manifest over 1 MiB",
         jsonAnswer(playbackWithManifest(QString::fromLatin1(
             json({{"urls", QJsonArray{media}}, {"pad", QString(1024 * 1024, QLatin1Char('x'))}}).toBase64()))),
         mediaAnswer(10)},
        {"media 404", fine, jsonAnswer("{}", 404)},
        {"media empty", fine, mediaAnswer(0)},
        {"media time-out", fine, mediaStall, {}, "TIDAL://tracks/42", "300"},
    };
    // The shared error table is applied to the playback information, not to the media, and brings
    // its own time-out of 300 for the stalled answer.
    for (const auto &row : dj::test::tidal::deadEnds())
        cases.append({row.name, row.answer, mediaAnswer(10), {}, "TIDAL://tracks/42", row.timeoutMs});
    // The loop recognises this row by its name, so a new name here must be changed there as well.
    cases.append({"sound quality LOW", fine, mediaAnswer(10), low});

    for (const Case &row : cases) {
        // The rows share one client and deck slot 2, so the previous row's state is cleared first.
        client->stopRequests(-1, true);
        // Written for each row, because the 300 of a time-out row would otherwise stay in force
        // for the rows after it.
        setConnect("net-transfer-timeout-ms", row.timeoutMs ? QLatin1String(row.timeoutMs) : QString());
        profile.setSessionId(QStringLiteral("sess-1"));
        profile.setSoundQualityFromSubscription(QStringLiteral("PREMIUM"));
        if (row.account)
            row.account(profile);
        server.setAnswer(kPlayback, row.playback);
        server.setAnswer(QStringLiteral("/media/42"), row.media);
        QSignalSpy failed(client.get(), &TidalStreaming::downloadFailed);
        QSignalSpy mixFailed(client.get(), &TidalStreaming::mixFailed);
        EXPECT_FALSE(load(2, QLatin1String(row.track))) << row.name;
        ASSERT_EQ(failed.size(), 1) << row.name;
        EXPECT_EQ(failed.first().at(0).toString(), QLatin1String(row.track)) << row.name;
        EXPECT_FALSE(client->downloadFailureText(QLatin1String(row.track)).isEmpty())
            << row.name << ": the deck shows why";
        EXPECT_TRUE(client->cachedMedia(QLatin1String(row.track)).isEmpty()) << row.name;
        const bool low = QLatin1String(row.name) == QLatin1String("sound quality LOW");
        // mixFailed is reserved for the low-quality account. The other failures must reach the
        // deck through downloadFailed alone.
        ASSERT_EQ(mixFailed.size(), low ? 1 : 0) << row.name;
        if (low)
            EXPECT_TRUE(mixFailed.first().at(2).value<dj::UIDJError>().text.contains(
                server.url(QStringLiteral("/account")).toString()))
                << "the message names the account page";
        if (row.account)
            EXPECT_TRUE(newRequests().isEmpty()) << row.name << ": nothing sent";
        // Moves the cursor past this row's requests, so that a later "nothing sent" check does not
        // count them.
        newRequests();
    }
}

TEST_F(TidalMedia, AnExpiredTokenAsksForOneRenewal)
{
    // Both answers carry the same body, so the HTTP status alone decides: 401 asks for a new token
    // once, 500 does not, although its body also says 401.
    const struct
    {
        int status;
        int renewals;
    } cases[] = {{401, 1}, {500, 0}};
    for (const auto &row : cases) {
        client->stopRequests(-1, true);
        server.setAnswer(kPlayback, jsonAnswer("{\"status\":401,\"subStatus\":11003}", row.status));
        QSignalSpy renewals(client.get(), &TidalStreaming::sendRequestForToken);
        EXPECT_FALSE(load(0));
        EXPECT_EQ(renewals.size(), row.renewals) << row.status;
        if (row.renewals)
            EXPECT_EQ(renewals.first().at(0).toString(), QStringLiteral("rt-1"));
    }
}

TEST_F(TidalMedia, ANewTrackOnTheDeckEndsTheRunningDownload)
{
    ScriptedAnswer held = mediaAnswer(3000);
    // A held answer keeps the download open, so it is still running when the next track is asked
    // for.
    held.held = true;
    server.setAnswer(QStringLiteral("/media/42"), held);
    QSignalSpy progress(client.get(), &TidalStreaming::downloadProgress);
    QSignalSpy failed(client.get(), &TidalStreaming::downloadFailed);
    client->getMedia(kTrack, 3);
    // Without this wait the second getMedia() could arrive while the playback information is still
    // on its way, and no media download would be interrupted.
    EXPECT_TRUE(dj::test::waitFor([&] { return server.requestedPaths().contains(QStringLiteral("/media/42")); }));
    client->getMedia(QStringLiteral("TIDAL://tracks/43"), 3);
    // Nothing waits between getMedia() and this check, so the old track's failure has to be
    // signalled within the call.
    ASSERT_FALSE(failed.isEmpty());
    EXPECT_EQ(failed.first().at(0).toString(), kTrack);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().at(0).toString(), kTrack);
    // The replaced track's progress ends at 1.0, not at the point where it was stopped.
    EXPECT_EQ(progress.last().at(1).toFloat(), 1.0f);
    // The held bytes are let go now, to show that a late arrival does not fill the cache.
    server.release();
    settle();
    EXPECT_TRUE(client->cachedMedia(kTrack).isEmpty()) << "the stopped download's bytes are not taken";
}

} // namespace
