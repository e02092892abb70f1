// The SoundCloud catalogue: which request each browser question sends, and
// what the answers become.

#include "online/soundcloud/soundcloud_tracks.h"
#include "tests/online/soundcloud/soundcloud_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <functional>

namespace {

using dj::dbase::TrackField;
using dj::dbase::TrackList;
using dj::test::json;
using dj::test::jsonAnswer;
using dj::test::SoundCloudWorld;
using Playlists = QMap<QString, QString>;

// Drives the shared SoundcloudStreaming client against the fixture's local HTTPS server and checks
// both directions: the GET a question puts on the wire, and the track list or playlist map that
// comes back by signal. A test scripts the server's answers, attaches its QSignalSpy objects,
// asks, then waits for the signal. newRequests() returns what arrived since its previous call, so
// reading it also resets the count for the next step. The last test needs neither client nor
// server and calls the track parser directly.
class SoundCloudCatalogue : public SoundCloudWorld
{
};

// Out is not logged in, In is logged in without the high tier, HighTier is logged in with it. In
// is separate because it may search but gets no liked tracks.
enum class Account { Out, In, HighTier };

// A question and the single request it must cause. With an empty path, query and signed_ are not
// looked at.
struct RequestRow
{
    const char *name;
    Account account;
    std::function<void(SoundcloudStreaming &)> ask;
    const char *path;  // empty: nothing is sent
    const char *query; // with "%A" for the anonymous id
    bool signed_;
};

TEST_F(SoundCloudCatalogue, EachQuestionSendsItsRequest)
{
    using S = SoundcloudStreaming;
    // The 42 in the user paths is the id signIn() sets. Logged out, the free playlist 962904907
    // carries client_id=cid while playlist 7 goes out with no query. The related row shows that
    // "free/" is dropped from the address before the urn soundcloud:tracks:123 is built.
    const QList<RequestRow> rows = {
        {"search", Account::In, [](S &c) { c.getSCTracks(QStringLiteral("drum & bass"), true); }, "/search/tracks",
         "q=drum%20%26%20bass&limit=200", true},
        {"search logged out", Account::Out, [](S &c) { c.getSCTracks(QStringLiteral("drum"), true); }, "", "", false},
        {"uploads", Account::HighTier, [](S &c) { c.getSCTracks(QStringLiteral("SoundCloud Tracks"), false); },
         "/users/soundcloud:users:42/tracks/uploads", "limit=200", true},
        {"liked tracks", Account::HighTier,
         [](S &c) { c.getSCTracks(QStringLiteral("SoundCloud Liked Tracks"), false); },
         "/users/soundcloud:users:42/likes/tracks", "limit=200", true},
        {"liked tracks without the high tier", Account::In,
         [](S &c) { c.getSCTracks(QStringLiteral("SoundCloud Liked Tracks"), false); }, "", "", false},
        {"liked tracks logged out", Account::Out,
         [](S &c) { c.getSCTracks(QStringLiteral("SoundCloud Liked Tracks"), false); }, "", "", false},
        {"trending audio", Account::HighTier,
         [](S &c) { c.getSCTracks(QStringLiteral("SoundCloud Trending Audio"), false); }, "/trending/audio",
         "limit=200&category=audio&anonymous_id=%A", true},
        {"trending music", Account::HighTier,
         [](S &c) { c.getSCTracks(QStringLiteral("SoundCloud Trending Music"), false); }, "/trending/music",
         "limit=200&category=music&anonymous_id=%A", true},
        {"stream tracks", Account::HighTier,
         [](S &c) { c.getSCTracks(QStringLiteral("SoundCloud Stream Tracks"), false); }, "/me/stream", "limit=200",
         true},
        {"free playlist logged out", Account::Out,
         [](S &c) { c.getSCTracks(QStringLiteral("soundcloud:playlists:962904907"), false); },
         "/playlists/soundcloud:playlists:962904907", "client_id=cid", false},
        {"free playlist logged in", Account::In,
         [](S &c) { c.getSCTracks(QStringLiteral("soundcloud:playlists:962904907"), false); },
         "/playlists/soundcloud:playlists:962904907", "", true},
        {"playlist logged out", Account::Out,
         [](S &c) { c.getSCTracks(QStringLiteral("soundcloud:playlists:7"), false); },
         "/playlists/soundcloud:playlists:7", "", false},
        {"related", Account::In, [](S &c) { c.getSCRelated(QStringLiteral("SOUNDCLOUD://free/tracks/123")); },
         "/tracks/soundcloud:tracks:123/related", "limit=200", true},
        {"related logged out", Account::Out, [](S &c) { c.getSCRelated(QStringLiteral("SOUNDCLOUD://tracks/1")); },
         "", "", false},
        {"own playlists", Account::HighTier, [](S &c) { c.getSCPlaylists(S::Own); },
         "/users/soundcloud:users:42/playlists", "limit=200&offset=0", true},
        {"liked playlists", Account::HighTier, [](S &c) { c.getSCPlaylists(S::Liked); },
         "/users/soundcloud:users:42/likes/playlists", "limit=200&offset=0", true},
        {"stream playlists", Account::HighTier, [](S &c) { c.getSCPlaylists(S::Stream); }, "/me/stream", "limit=200",
         true},
        {"own playlists without the high tier", Account::In, [](S &c) { c.getSCPlaylists(S::Own); }, "", "", false},
        {"media logged in", Account::In,
         [](S &c) { c.getMedia(QStringLiteral("SOUNDCLOUD://tracks/123"), 0, S::Media); },
         "/tracks/soundcloud:tracks:123/play", "anonymous_id=%A", true},
        {"media logged out", Account::Out,
         [](S &c) { c.getMedia(QStringLiteral("SOUNDCLOUD://free/tracks/123"), 1, S::Media); },
         "/tracks/soundcloud:tracks:123/play", "client_id=cid&anonymous_id=%A", false},
    };
    for (const RequestRow &row : rows) {
        SCOPED_TRACE(row.name);
        // The profile outlives the row, so both flags are cleared before signIn(); otherwise a
        // logged out row after a high tier row would still count as logged in.
        profile.setLoggedIn(false);
        profile.setHighTier(false);
        if (row.account != Account::Out)
            signIn(row.account == Account::HighTier);
        row.ask(*client);
        if (QByteArray(row.path).isEmpty()) {
            settle();
            EXPECT_TRUE(newRequests().isEmpty());
            continue;
        }
        // waitRequests(1) settles after the first arrival, so a question that sends twice shows up
        // as size 2 in the next check.
        const auto sent = waitRequests(1);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].method, QByteArray("GET"));
        EXPECT_EQ(sent[0].path, QLatin1String(row.path));
        // The query is compared in its encoded form, "drum%20%26%20bass" for "drum & bass", so an
        // unescaped & that would split the parameter is caught.
        EXPECT_EQ(sent[0].query, QString::fromLatin1(row.query).replace(QLatin1String("%A"), soundCloudAnonymousId()));
        EXPECT_EQ(sent[0].headers.value("authorization"), row.signed_ ? QByteArray("OAuth tok") : QByteArray());
        // The media rows start a load in slot 0 or 1; stopping the slots keeps it from sending
        // anything into the next row's count.
        for (int slot = 0; slot < MediaStreamingClient::kDeckSlots; ++slot)
            client->stopRequests(slot, true);
    }
}

TEST_F(SoundCloudCatalogue, SwitchedOffSendsNothing)
{
    // Signed in with the high tier, so that no account rule can be the reason for the silence.
    signIn(true);
    client->disableMediaReuse();
    QSignalSpy failed(client.get(), &SoundcloudStreaming::downloadFailed);
    client->getSCTracks(QStringLiteral("x"), true);
    client->getSCPlaylists(SoundcloudStreaming::Own);
    client->getSCRelated(QStringLiteral("SOUNDCLOUD://tracks/1"));
    client->getMedia(QStringLiteral("SOUNDCLOUD://tracks/1"), 0, SoundcloudStreaming::Media);
    settle();
    EXPECT_TRUE(newRequests().isEmpty());
    // Four questions are refused but one signal is expected: the three browser questions end
    // without a downloadFailed.
    ASSERT_EQ(failed.size(), 1) << "the deck asking for media does not wait for good";
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("SOUNDCLOUD://tracks/1"));
    client->enableMediaReuse();
}

// Everything follows from the id, so a title identifies its track in later checks: id 3 gives
// title "t3" and duration 3000.
QJsonObject trackObject(int id)
{
    return {{"title", QStringLiteral("t%1").arg(id)}, {"id", id}, {"duration", 1000 * id}};
}

// The default Undefined leaves the next_href key out, while QJsonValue::Null and an empty string
// put the key in with that value, so a test can tell a missing link from a useless one.
QJsonObject page(const QList<int> &ids, const QJsonValue &next = QJsonValue::Undefined)
{
    QJsonArray collection;
    for (int id : ids)
        collection.append(trackObject(id));
    QJsonObject answer{{"collection", collection}};
    if (!next.isUndefined())
        answer.insert("next_href", next);
    return answer;
}

QStringList titles(const TrackList &tracks)
{
    QStringList made;
    for (const auto &track : tracks)
        made.append(track->value(TrackField::title));
    return made;
}

TEST_F(SoundCloudCatalogue, PagesAreCollectedIntoOneList)
{
    signIn(true);
    // The query is part of the link. The second request must then show exactly cursor=2: the
    // client follows the link as given and adds no limit of its own.
    const QString second = server.url(QStringLiteral("/page2")).toString() + QStringLiteral("?cursor=2");
    const QString third = server.url(QStringLiteral("/page3")).toString();
    server.setAnswer(QStringLiteral("/search/tracks"), jsonAnswer(json(page({1, 2}, second))));
    server.setAnswer(QStringLiteral("/page2"), jsonAnswer(json(page({3}, third))));
    server.setAnswer(QStringLiteral("/page3"), jsonAnswer(json(page({4}))));
    QSignalSpy next(client.get(), &SoundcloudStreaming::getNextHref);
    QSignalSpy delivered(client.get(), &SoundcloudStreaming::setSCTracks);
    client->getSCTracks(QStringLiteral("x"), true);
    ASSERT_TRUE(dj::test::waitForSignals(delivered));
    settle();
    // One getNextHref for each page that names a successor: pages one and two do, page three has
    // no next_href.
    EXPECT_EQ(next.size(), 2);
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(titles(delivered[0][0].value<TrackList>()), QStringList({"t1", "t2", "t3", "t4"}));
    const auto sent = newRequests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1].query, QStringLiteral("cursor=2"));
    EXPECT_EQ(sent[2].headers.value("authorization"), QByteArray("OAuth tok"));
}

TEST_F(SoundCloudCatalogue, ListsEndWithoutAUsableNextPage)
{
    signIn(true);
    struct Row
    {
        const char *name;
        QJsonObject answer;
        int tracks;
    };
    // In each row the list must end after one request. An empty collection ends it although its
    // link points to this server, and a link to another host is dropped while the track already
    // received is kept.
    const QList<Row> rows = {
        {"empty collection with a next page", page({}, server.url(QStringLiteral("/more")).toString()), 0},
        {"null next page", page({1}, QJsonValue::Null), 1},
        {"empty next page", page({1, 2}, QString()), 2},
        {"next page on another server", page({1}, QStringLiteral("https://elsewhere.test/more")), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.setAnswer(QStringLiteral("/search/tracks"), jsonAnswer(json(row.answer)));
        QSignalSpy delivered(client.get(), &SoundcloudStreaming::setSCTracks);
        QSignalSpy hidden(client.get(), &SoundcloudStreaming::hideWheel);
        client->getSCTracks(QStringLiteral("x"), true);
        ASSERT_TRUE(dj::test::waitForSignals(delivered));
        settle();
        EXPECT_EQ(delivered[0][0].value<TrackList>().size(), row.tracks);
        EXPECT_EQ(hidden.size(), 2) << "the first and the end";
        EXPECT_EQ(newRequests().size(), 1);
    }
}

TEST_F(SoundCloudCatalogue, EndlessPagingStopsAtTheLimit)
{
    signIn(true);
    server.setAnswer(QStringLiteral("/search/tracks"), jsonAnswer(json(page({1}, server.url(QStringLiteral("/again")).toString()))));
    // This page names itself as its successor, so nothing in the answers ends the list.
    server.setAnswer(QStringLiteral("/again"), jsonAnswer(json(page({2}, server.url(QStringLiteral("/again")).toString()))));
    QSignalSpy delivered(client.get(), &SoundcloudStreaming::setSCTracks);
    client->getSCTracks(QStringLiteral("x"), true);
    ASSERT_TRUE(dj::test::waitForSignals(delivered));
    // Each page holds one track, so tracks and pages count alike: one from the search and
    // kMaxPages - 1 from /again. Reaching the limit still delivers what was collected.
    EXPECT_EQ(delivered[0][0].value<TrackList>().size(), SoundcloudStreaming::kMaxPages);
    EXPECT_EQ(newRequests().size(), SoundcloudStreaming::kMaxPages);
}

// Titles repeat from entry 204 on, urns do not: entry 204 gets title "p0" again, through 204 % 204
// = 0, but urn "u204".
QJsonObject playlists(int from, int count)
{
    QJsonArray collection;
    for (int i = from; i < from + count; ++i)
        collection.append(QJsonObject{{"title", QStringLiteral("p%1").arg(i % 204)}, {"urn", QStringLiteral("u%1").arg(i)}});
    return {{"collection", collection}};
}

TEST_F(SoundCloudCatalogue, PlaylistPagesMakeOneMap)
{
    signIn(true);
    const QString path = QStringLiteral("/users/soundcloud:users:42/playlists");
    // Entries 0 to 199 fill the first page and 200 to 204 the second. Both are served in turn on
    // one path, because these pages are told apart by offset and not by a link.
    server.setSequence("GET", path, {jsonAnswer(json(playlists(0, 200))), jsonAnswer(json(playlists(200, 5)))});
    QSignalSpy delivered(client.get(), &SoundcloudStreaming::setSCPlaylists);
    client->getSCPlaylists(SoundcloudStreaming::Own);
    ASSERT_TRUE(dj::test::waitForSignals(delivered));
    settle();
    ASSERT_EQ(delivered.size(), 1);
    // 205 entries make 204 keys: p0 comes with u0 and then with u204, and the map keeps the value
    // inserted last.
    const auto map = delivered[0][0].value<Playlists>();
    EXPECT_EQ(map.size(), 204) << "p0 is named twice";
    EXPECT_EQ(map.value(QStringLiteral("p0")), QStringLiteral("u204")) << "the later urn";
    EXPECT_EQ(delivered[0][1].value<SoundcloudStreaming::PlaylistType>(), SoundcloudStreaming::Own);
    const auto sent = newRequests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].query, QStringLiteral("limit=200&offset=200"));
}

TEST_F(SoundCloudCatalogue, StreamEntriesTakeTheirItems)
{
    signIn(true);
    const QJsonObject item = trackObject(5);
    // One answer serves both questions below, and each takes its own kind. A repost counts as a
    // track, so t5 and t6 are tracks and "pl" is a playlist; the last entry has no item and must
    // be skipped.
    const QJsonArray entries = {QJsonObject{{"entry_type", "track:repost"}, {"item", item}},
                                QJsonObject{{"entry_type", "track"}, {"item", trackObject(6)}},
                                QJsonObject{{"entry_type", "playlist"}, {"item", QJsonObject{{"title", "pl"}, {"urn", "u"}}}},
                                QJsonObject{{"entry_type", "track"}}};
    server.setAnswer(QStringLiteral("/me/stream"), jsonAnswer(json({{"collection", entries}})));
    QSignalSpy tracks(client.get(), &SoundcloudStreaming::setSCTracks);
    client->getSCTracks(QStringLiteral("SoundCloud Stream Tracks"), false);
    ASSERT_TRUE(dj::test::waitForSignals(tracks));
    EXPECT_EQ(titles(tracks[0][0].value<TrackList>()), QStringList({"t5", "t6"}));
    QSignalSpy lists(client.get(), &SoundcloudStreaming::setSCPlaylists);
    client->getSCPlaylists(SoundcloudStreaming::Stream);
    ASSERT_TRUE(dj::test::waitForSignals(lists));
    const Playlists expected{{"pl", "u"}};
    EXPECT_EQ(lists[0][0].value<Playlists>(), expected);
}

TEST_F(SoundCloudCatalogue, RelatedTracksKeepTheirOwnCollection)
{
    signIn(true);
    // The search answer is held back until release(), so the related list starts and ends while
    // the track list is still open. If the two shared one collection, t7 would turn up among the
    // tracks or t1 among the related ones.
    dj::test::ScriptedAnswer held = jsonAnswer(json(page({1})));
    held.held = true;
    server.setAnswer(QStringLiteral("/search/tracks"), held);
    server.setAnswer(QStringLiteral("/tracks/soundcloud:tracks:9/related"), jsonAnswer(json(page({7}))));
    QSignalSpy related(client.get(), &SoundcloudStreaming::setSCRelated);
    QSignalSpy tracks(client.get(), &SoundcloudStreaming::setSCTracks);
    client->getSCTracks(QStringLiteral("x"), true);
    client->getSCRelated(QStringLiteral("SOUNDCLOUD://tracks/9"));
    ASSERT_TRUE(dj::test::waitForSignals(related));
    server.release();
    ASSERT_TRUE(dj::test::waitForSignals(tracks));
    EXPECT_EQ(titles(related[0][0].value<TrackList>()), QStringList({"t7"}));
    EXPECT_EQ(titles(tracks[0][0].value<TrackList>()), QStringList({"t1"}));
}

TEST(SoundCloudTracks, TrackObjectsBecomeRecords)
{
    const QString base = QStringLiteral("https://partner.test");
    struct Row
    {
        const char *name;
        QJsonObject track;
        QString urn;
        TrackField field;
        QString expected;
    };
    // Where two sources disagree, the row shows which wins: media_href and stream_url give 123 and
    // 77 over the id 5, and audio_analysis beats the top level key and bpm. Milliseconds are cut
    // to whole seconds, 215999 to 215. The keys fit a count of semitones from A with 12 added for
    // minor: D# major is 6, Eb minor 6 + 12 = 18. A bpm is written with six significant digits,
    // which turns 1234567 into 1.23457e+06. An unreadable key and the year 0 give an empty text.
    const QList<Row> rows = {
        {"media_href", {{"media_href", base + "/tracks/soundcloud:tracks:123/play"}, {"id", 5}}, {},
         TrackField::absolutepath, "SOUNDCLOUD://tracks/123"},
        {"stream_url", {{"stream_url", "tracks:77"}, {"id", 5}}, {}, TrackField::absolutepath, "SOUNDCLOUD://tracks/77"},
        {"id", {{"id", 123}}, {}, TrackField::absolutepath, "SOUNDCLOUD://tracks/123"},
        {"free playlist", {{"id", 123}}, "soundcloud:playlists:961513921", TrackField::absolutepath,
         "SOUNDCLOUD://free/tracks/123"},
        {"length", {{"duration", 215999}}, {}, TrackField::length, "215"},
        {"key D#:maj", {{"key_signature", "D#:maj"}}, {}, TrackField::key, "6"},
        {"key Eb:min", {{"key_signature", "Eb:min"}}, {}, TrackField::key, "18"},
        {"key A:min from the analysis", {{"key_signature", "C:maj"}, {"audio_analysis", QJsonObject{{"key", "A:min"}}}},
         {}, TrackField::key, "12"},
        {"key Bb:min", {{"key_signature", "Bb:min"}}, {}, TrackField::key, "13"},
        {"key Bb major matches nothing", {{"key_signature", "Bb major"}}, {}, TrackField::key, ""},
        {"bpm", {{"bpm", 127.5}}, {}, TrackField::bpm, "127.5"},
        {"bpm of the analysis", {{"bpm", 1}, {"audio_analysis", QJsonObject{{"bpm", 1234567.0}}}}, {}, TrackField::bpm,
         "1.23457e+06"},
        {"artist", {{"user", QJsonObject{{"username", "dj"}}}}, {}, TrackField::artist, "dj"},
        {"year", {{"release_year", 1999}}, {}, TrackField::year, "1999"},
        {"year 0", {{"release_year", 0}}, {}, TrackField::year, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The track is wrapped as a playlist answer, so each row also checks that the answer's
        // title becomes the album. A urn is set in the free playlist row alone, where it puts
        // "free/" into the address.
        QJsonObject answer{{"tracks", QJsonArray{row.track}}, {"urn", row.urn}, {"title", "pl"}};
        const auto parsed = dj::net::parseSoundCloudTracks(answer, base);
        ASSERT_EQ(parsed.tracks.size(), 1);
        EXPECT_EQ(parsed.tracks[0]->value(row.field), row.expected);
        EXPECT_EQ(parsed.tracks[0]->value(TrackField::album), QStringLiteral("pl"));
    }
    // This answer has "collection" in place of "tracks" and neither title nor urn; the parser
    // takes both shapes.
    const auto bought = dj::net::parseSoundCloudTracks(
        {{"collection", QJsonArray{QJsonObject{{"id", 1}, {"purchase_url", "https://shop.test/1"}}}}}, base);
    ASSERT_EQ(bought.tracks.size(), 1);
    EXPECT_EQ(bought.tracks[0]->properties(), (QMap<QString, QVariant>{{"SoundCloud Store", "https://shop.test/1"}}));
    EXPECT_EQ(bought.tracks[0]->value(TrackField::filetype), QStringLiteral("SOUNDCLOUD"));
}

} // namespace
