// The SoundCloud login: the sign-in page, the redirect with its state, the
// token grants, the account's values and the renewal clock.

#include "online/soundcloud/soundcloud_manager.h"
#include "tests/online/soundcloud/soundcloud_fixture.h"
#include "tests/support/log_capture.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QUrlQuery>

namespace {

using dj::test::json;
using dj::test::jsonAnswer;
using dj::test::ScriptedAnswer;

// A real, decodable PNG, because the sign-in test checks that the profile ends up with a non-null
// avatar. The fill matters: a new QImage starts with undefined pixels.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Joins all captured lines before searching, so the text may stand anywhere in the log.
bool logHas(const dj::test::LogCapture &log, const QString &text)
{
    return log.lines().join(QLatin1Char('\n')).contains(text);
}

// Scripts a complete, successful sign-in: token, features, connections, account record and avatar.
// Each test then replaces just the answers it wants to go differently. The profile and the server
// come from the base fixture, and the manager works on that profile.
class SoundCloudAccount : public dj::test::SoundCloudWorld
{
protected:
    void SetUp() override
    {
        // The base goes first, since the manager is created with the profile and the answers below
        // need the running server.
        SoundCloudWorld::SetUp();
        manager = std::make_unique<SoundCloudManager>(nullptr, &profile);
        // The lifetime of 3600 seconds is what the renewal interval is later checked against.
        server.setSequence("POST", QStringLiteral("/oauth2/token"),
                           {jsonAnswer(R"({"access_token":"acc","refresh_token":"ref2","expires_in":3600})")});
        server.setAnswer(QStringLiteral("/me/features"), jsonAnswer(R"({"features":{"content_high_tier":true}})"));
        server.setAnswer(QStringLiteral("/me/connections.json"),
                         jsonAnswer(R"([{"kind":"connection","id":"7","display_name":"Mix","type":"mixcloud"}])"));
        // The id 4200000000 is larger than a signed 32-bit integer can hold (2147483647), so an
        // account id cut to int would fail the check on userId().
        server.setAnswer(QStringLiteral("/me.json"),
                         jsonAnswer(json({{"kind", "user"}, {"username", "dj"}, {"id", 4200000000.0},
                                          {"avatar_url", server.url(QStringLiteral("/avatar.png")).toString()}})));
        ScriptedAnswer avatar;
        avatar.body = pngBytes();
        server.setAnswer(QStringLiteral("/avatar.png"), avatar);
    }

    void TearDown() override
    {
        // The manager was given a pointer to the profile, so it has to go before the base fixture
        // takes its world down.
        manager.reset();
        SoundCloudWorld::TearDown();
    }

    // Every startLogin() makes a new state, so a redirect must be built from the address that the
    // latest call returned.
    QString stateOf(const QUrl &login) const { return QUrlQuery(login).queryItemValue(QStringLiteral("state")); }

    std::unique_ptr<SoundCloudManager> manager;
};

TEST_F(SoundCloudAccount, TheSignInPageCarriesAFreshState)
{
    const QUrl login = manager->startLogin();
    EXPECT_EQ(login.path(), QStringLiteral("/connect"));
    const QUrlQuery query(login);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("cid"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("display")), QStringLiteral("popup"));
    // Fully decoded, so the redirect address is compared as plain text, however its colon and
    // slashes are encoded in the query.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              QStringLiteral("quavexsoundcloud://connect.test/desktop"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_TRUE(query.hasQueryItem(QStringLiteral("scope")));
    const QString state = stateOf(login);
    EXPECT_EQ(state.size(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Za-z]{32}$")).match(state).hasMatch());
    // A second sign-in must not repeat the state, or an old redirect could be taken for the new
    // one.
    EXPECT_NE(stateOf(manager->startLogin()), state);
    // Called without a length, the helper picks one itself, and it must lie between 9 and 16
    // characters.
    const QString shortText = randomAlphanumeric();
    EXPECT_GE(shortText.size(), 9);
    EXPECT_LE(shortText.size(), 16);
}

TEST_F(SoundCloudAccount, ARedirectWithItsStateSignsIn)
{
    // The code and state may come back in the query or in the fragment, and both forms must sign
    // in. The %1 is filled with the state of the sign-in just started.
    for (const char *form : {"?code=abc&state=%1", "#code=abc&state=%1"}) {
        SCOPED_TRACE(form);
        // Empties the profile so that the second form cannot pass on values left by the first.
        profile.clear();
        const QString state = stateOf(manager->startLogin());
        QSignalSpy updated(manager.get(), &SoundCloudManager::ProfileUpdated);
        manager->handleRedirectUrl(QUrl(QStringLiteral("quavexsoundcloud://connect.test/desktop") + QString::fromLatin1(form).arg(state)));
        ASSERT_TRUE(dj::test::waitForSignals(updated));
        settle();
        auto sent = newRequests();
        QStringList paths;
        for (const auto &request : sent)
            paths.append(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path);
        // The account record and the connections go out together.
        if (paths.size() == 5 && paths[2] > paths[3]) {
            // Puts the pair into a fixed order: "GET /me.json" sorts before "GET
            // /me/connections.json" because a dot comes before a slash. The requests are swapped
            // along with the paths, so that the indexes below mean the same in both lists.
            paths.swapItemsAt(2, 3);
            sent.swapItemsAt(2, 3);
        }
        ASSERT_EQ(paths, QStringList({"POST /oauth2/token", "GET /me/features", "GET /me.json",
                                      "GET /me/connections.json", "GET /avatar.png"}));
        EXPECT_EQ(sent[0].body, QByteArray("client_id=cid&client_secret=csecret&code=abc&grant_type=authorization_code"
                                           "&redirect_uri=quavexsoundcloud%3A%2F%2Fconnect.test%2Fdesktop"));
        EXPECT_EQ(sent[0].headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        EXPECT_EQ(sent[0].headers.value("authorization"), QByteArray());
        // Requests 1 to 3 go to the account and carry the new token. The token request before them
        // and the avatar request after them must not carry it.
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(sent[i].headers.value("authorization"), QByteArray("OAuth acc")) << i;
        EXPECT_EQ(sent[4].headers.value("authorization"), QByteArray());
        EXPECT_EQ(updated.size(), 1);
        EXPECT_EQ(profile.accessToken(), QStringLiteral("acc"));
        EXPECT_EQ(profile.refreshToken(), QStringLiteral("ref2"));
        EXPECT_TRUE(profile.isHighTier());
        EXPECT_TRUE(profile.isLoggedIn());
        EXPECT_EQ(profile.userName(), QStringLiteral("dj"));
        EXPECT_EQ(profile.userId(), 4200000000LL);
        ASSERT_EQ(profile.connections().size(), 1);
        EXPECT_EQ(profile.connections()[0].id, 7);
        EXPECT_EQ(profile.connections()[0].displayName, QStringLiteral("Mix"));
        EXPECT_FALSE(profile.avatar().isNull());
        // Half of the token's lifetime in milliseconds: 3600 s is 3600000 ms, and half of that is
        // 1800000.
        EXPECT_EQ(manager->refreshInterval(), 1800000);
        EXPECT_TRUE(manager->isRefreshing());
    }
}

TEST_F(SoundCloudAccount, AnAccountWithoutAvatarIsAnnouncedToo)
{
    // This record has no avatar_url, so no avatar request can trigger the announcement.
    // ProfileUpdated must come anyway, and just once.
    server.setAnswer(QStringLiteral("/me.json"), jsonAnswer(R"({"kind":"user","username":"dj","id":5})"));
    QSignalSpy updated(manager.get(), &SoundCloudManager::ProfileUpdated);
    const QString state = stateOf(manager->startLogin());
    manager->handleRedirectUrl(QUrl(QStringLiteral("quavexsoundcloud://connect.test/desktop?code=c&state=") + state));
    ASSERT_TRUE(dj::test::waitForSignals(updated));
    EXPECT_TRUE(profile.isLoggedIn());
    EXPECT_EQ(profile.userName(), QStringLiteral("dj"));
    settle();
    EXPECT_EQ(updated.size(), 1);
}

TEST_F(SoundCloudAccount, TheCodeGoesIntoTheFormEncoded)
{
    const QString state = stateOf(manager->startLogin());
    // Decoded, this code reads a&grant_type=x. Put into the form as it is, it would end the code
    // field early and add a second grant_type, so it must be encoded again.
    manager->handleRedirectUrl(QUrl(QStringLiteral("quavexsoundcloud://connect.test/desktop?code=a%26grant_type%3Dx&state=") + state));
    const auto sent = waitRequests(1);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_TRUE(sent[0].body.contains("&code=a%26grant_type%3Dx&grant_type=authorization_code&")) << sent[0].body.toStdString();
}

TEST_F(SoundCloudAccount, RedirectsNoSignInWaitsForAreDropped)
{
    const QString redirect = QStringLiteral("quavexsoundcloud://connect.test/desktop?code=abc");
    // Each row's function brings the manager into its situation and returns the redirect to try.
    // The functions run inside the loop, one after the other, so "no sign-in" must stay first: the
    // next rows leave a sign-in open.
    struct Row
    {
        const char *name;
        std::function<QString()> make;
    };
    const QList<Row> rows = {
        {"no sign-in", [&] { return redirect + QStringLiteral("&state=x"); }},
        {"another state", [&] { manager->startLogin(); return redirect + QStringLiteral("&state=x"); }},
        {"no state", [&] { manager->startLogin(); return redirect; }},
        {"late", [&] {
             // The sign-in starts with a lapse of 1 ms and is 5 ms old when its redirect comes.
             // The normal lapse is restored before that, so what counts is the lapse in force when
             // the sign-in began.
             manager->setLoginLapse(1);
             const QString state = stateOf(manager->startLogin());
             QTest::qWait(5);
             manager->setLoginLapse(SoundCloudManager::kLoginLapseMs);
             return redirect + QStringLiteral("&state=") + state;
         }},
        {"used once already", [&] {
             const QString state = stateOf(manager->startLogin());
             // The first use signs in and spends the state. The five requests it causes are waited
             // for here, so they are not taken for requests of the second try.
             manager->handleRedirectUrl(QUrl(redirect + QStringLiteral("&state=") + state));
             waitRequests(5);
             return redirect + QStringLiteral("&state=") + state;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Built before the log capture starts, so the captured lines belong to the redirect under
        // test and not to its preparation.
        const QUrl url(row.make());
        dj::test::LogCapture log;
        manager->handleRedirectUrl(url);
        settle();
        EXPECT_TRUE(newRequests().isEmpty());
        EXPECT_TRUE(logHas(log, QStringLiteral("a sign-in redirect that no sign-in waits for was dropped")));
    }
}

TEST_F(SoundCloudAccount, RenewalHalvesDownToAFloorAndStopsAfterFailures)
{
    profile.setRefreshToken(QStringLiteral("ref"));
    profile.setLoggedIn(true);
    QSignalSpy signedIn(manager.get(), &SoundCloudManager::ProfileUpdated);
    // One successful renewal sets the interval to 1800000 ms, the value the halving starts from.
    // Its five requests are taken off the record before the failures begin.
    manager->sendRequestForToken(QStringLiteral("ref"));
    ASSERT_TRUE(dj::test::waitForSignals(signedIn)) << "the avatar came";
    waitRequests(5);
    ASSERT_EQ(manager->refreshInterval(), 1800000);
    server.setSequence("POST", QStringLiteral("/oauth2/token"), {jsonAnswer("{}", 500)});
    QList<int> intervals;
    QSignalSpy updated(manager.get(), &SoundCloudManager::ProfileUpdated);
    for (int attempt = 1; attempt <= SoundCloudManager::kMaxRefreshFailures; ++attempt) {
        manager->sendRequestForToken(QStringLiteral("ref"));
        // Read before the answer can arrive, so the interval has already been halved by the
        // sending itself.
        intervals.append(manager->refreshInterval());
        // The spy gathers signals across the loop, so attempt number n waits for n signals in
        // total.
        ASSERT_TRUE(dj::test::waitForSignals(updated, attempt));
        EXPECT_FALSE(profile.isLoggedIn());
        // The clock keeps running after each failure but the last, so a short outage does not end
        // renewal.
        EXPECT_EQ(manager->isRefreshing(), attempt < SoundCloudManager::kMaxRefreshFailures) << attempt;
    }
    // Halving from 1800000 gives 900000, 450000, 225000 and 112500. The next half would be 56250,
    // which is raised to the floor of 60000 ms.
    EXPECT_EQ(intervals, QList<int>({900000, 450000, 225000, 112500, 60000}));
    const auto sent = newRequests();
    ASSERT_EQ(sent.size(), SoundCloudManager::kMaxRefreshFailures);
    EXPECT_EQ(sent[0].body, QByteArray("client_id=cid&client_secret=csecret&grant_type=refresh_token&refresh_token=ref"));
}

TEST_F(SoundCloudAccount, OneRenewalAtATime)
{
    ScriptedAnswer held = jsonAnswer(R"({"access_token":"acc"})");
    held.held = true;
    server.setSequence("POST", QStringLiteral("/oauth2/token"), {held});
    // A 404 here ends the chain after the features request, so the renewal leaves one more request
    // to wait for and no others.
    server.setAnswer(QStringLiteral("/me/features"), jsonAnswer("{}", 404));
    // Asks through the streaming object's signal, the way other code would. While the first
    // request is held, the other two must send nothing.
    for (int i = 0; i < 3; ++i)
        emit SoundcloudStreaming::instance()->sendRequestForToken(QStringLiteral("ref"));
    waitRequests(1);
    EXPECT_EQ(newRequests().size(), 0);
    server.release();
    waitRequests(1); // the features
    // Once the held renewal has been answered the guard must open again, or the token could never
    // be renewed a second time.
    manager->sendRequestForToken(QStringLiteral("ref"));
    EXPECT_EQ(waitRequests(1).value(0).path, QStringLiteral("/oauth2/token")) << "free again";
}

TEST_F(SoundCloudAccount, AccountRequestFailuresAreLoggedAndA401Renews)
{
    setConnect("net-transfer-timeout-ms", QStringLiteral("400"));
    // A renewal that fails, so that a 401 leads to one renewal and no more.
    server.setSequence("POST", QStringLiteral("/oauth2/token"), {jsonAnswer("{}", 500)});
    profile.setAccessToken(QStringLiteral("s3cr3t"));
    profile.setRefreshToken(QStringLiteral("ref"));
    ScriptedAnswer timeout = jsonAnswer("{}");
    timeout.stallAfterHeaders = true;
    ScriptedAnswer huge = jsonAnswer(QByteArray());
    huge.generatedSize = 20 * 1024 * 1024;
    const QList<QPair<const char *, ScriptedAnswer>> rows = {
        {"401", jsonAnswer("{}", 401)}, {"403", jsonAnswer("{}", 403)}, {"404", jsonAnswer("{}", 404)},
        {"429", jsonAnswer("{}", 429)}, {"500", jsonAnswer("{}", 500)}, {"time-out", timeout},
        {"garbage", jsonAnswer("nope")}, {"huge", huge}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.first);
        server.setAnswer(QStringLiteral("/me/features"), row.second);
        // A new capture for each row, so the failure line of the row before cannot satisfy the
        // wait below.
        dj::test::LogCapture log;
        manager->requestFeatures(QStringLiteral("s3cr3t"));
        ASSERT_TRUE(dj::test::waitFor([&] { return logHas(log, QStringLiteral("SoundCloud account request failed")); }));
        const bool renews = QByteArray(row.first) == "401";
        const auto sent = waitRequests(renews ? 2 : 1);
        ASSERT_GE(sent.size(), renews ? 2 : 1);
        // Only the 401 row may be followed by a token request. The other failures say nothing
        // about the token, so they are just logged.
        EXPECT_EQ(sent.size() > 1 && sent[1].path == QLatin1String("/oauth2/token"), renews);
        EXPECT_FALSE(logHas(log, QStringLiteral("s3cr3t"))) << "no token in the log";
        waitRequests(0);
    }
}

TEST_F(SoundCloudAccount, SignOutAnswersEitherWay)
{
    server.setAnswer(QStringLiteral("/sign-out"), jsonAnswer("", 500));
    QSignalSpy released(manager.get(), &SoundCloudManager::disconnectReleased);
    // With no token there is nothing to sign out: no request and no signal.
    manager->signOut(QString());
    settle();
    EXPECT_TRUE(released.isEmpty());
    manager->signOut(QStringLiteral("acc"));
    // The server answers 500, yet the signal still comes, so a failed sign-out cannot leave the
    // caller waiting.
    ASSERT_TRUE(dj::test::waitForSignals(released));
    const auto sent = newRequests();
    // One request for the two calls confirms that the call with the empty token sent none.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, QByteArray("POST"));
    EXPECT_EQ(sent[0].headers.value("authorization"), QByteArray("OAuth acc"));
}

} // namespace
