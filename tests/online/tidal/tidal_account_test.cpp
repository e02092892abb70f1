// The TIDAL login: the sign-in page with its PKCE challenge and state, the
// redirect taken only for the pending sign-in, the code grant, session and
// subscription, renewals one at a time and the sub-statuses that end a session.

#include "online/net/accounts.h"
#include "online/tidal/tidal_manager.h"
#include "online/tidal/tidal_streaming.h"
#include "tests/online/tidal/tidal_fixture.h"
#include "tests/support/log_capture.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

using dj::test::RecordedRequest;
using dj::test::ScriptedAnswer;
using dj::test::tidal::json;
using dj::test::tidal::jsonAnswer;

// The accounts with a TIDAL login only.
class TidalAccounts : public dj::net::Accounts
{
public:
    dj::net::SoundCloudAccount soundCloudAccount() const override { return {}; }
    bool isSoundCloudLoggedIn() const override { return false; }
    bool isSoundCloudHighTier() const override { return false; }
    QString tidalRefreshToken() const override { return token; }
    QString mixcloudToken() const override { return {}; }
    dj::net::QobuzAccount qobuzAccount() const override { return {}; }
    void soundCloudAccountChanged(const dj::net::SoundCloudAccount &) override {}
    // Keeps what the manager reports, so tests can read the stored refresh token in the field; an
    // empty one means the login was forgotten.
    void tidalTokenChanged(const QString &changed) override { token = changed; }
    void mixcloudTokenChanged(const QString &) override {}
    void qobuzLoginStateChanged(const dj::net::QobuzAccount &) override {}
    void storeAccountTokens() override {}

    QString token;
};

// Splits a query or form body into decoded pairs in their sent order. QUrlQuery leaves a plus as
// it is, while forms write a space that way, so "r_usr+w_usr" becomes "r_usr w_usr". An encoded
// plus ends up as a space too, which is why the sign-in test compares the code in the raw body.
QList<QPair<QString, QString>> pairsOf(const QString &encoded)
{
    QList<QPair<QString, QString>> pairs;
    for (const auto &item : QUrlQuery(encoded).queryItems(QUrl::FullyDecoded))
        pairs.append({item.first, QString(item.second).replace(QLatin1Char('+'), QLatin1Char(' '))});
    return pairs;
}

// Takes the first pair with the key. A missing key and an empty value both give an empty string.
QString valueOf(const QList<QPair<QString, QString>> &pairs, const char *key)
{
    for (const auto &pair : pairs)
        if (pair.first == QLatin1String(key))
            return pair.second;
    return QString();
}

// Keeps order and repeats, so comparing the result checks the sequence of the parameters as well
// as their names.
QStringList keysOf(const QList<QPair<QString, QString>> &pairs)
{
    QStringList keys;
    for (const auto &pair : pairs)
        keys.append(pair.first);
    return keys;
}

class TidalAccount : public dj::test::tidal::TidalWorld
{
protected:
    void SetUp() override
    {
        TidalWorld::SetUp();
        // The accounts are in place before the manager exists, and TearDown() goes the other way
        // round, so the manager never outlives them.
        dj::net::setAccounts(&accounts);
        manager = std::make_unique<TidalManager>(nullptr, &profile);
    }

    void TearDown() override
    {
        manager.reset();
        dj::net::setAccounts(nullptr);
        TidalWorld::TearDown();
    }

    // Scripts the three answers of a full sign-in. They form a chain: the token answer gives the
    // bearer for the session request, and the session's user id 99 is part of the subscription
    // path. A changed id here needs the path changed with it.
    void answerLogin(const QByteArray &subscriptionType = "PREMIUM")
    {
        server.setAnswer(QStringLiteral("/v1/oauth2/token"),
                         jsonAnswer(json({{"access_token", "at-1"},
                                          {"refresh_token", "rt-1"},
                                          {"user", QJsonObject{{"username", "dj@example.test"}}}})));
        server.setAnswer(QStringLiteral("/v1/sessions"),
                         jsonAnswer(json({{"sessionId", "sess-1"}, {"countryCode", "NO"}, {"userId", 99}})));
        server.setAnswer(
            QStringLiteral("/v1/users/99/subscription"),
            jsonAnswer(json({{"subscription", QJsonObject{{"type", QString::fromLatin1(subscriptionType)}}}})));
    }

    // The redirect the browser hands over for the sign-in at `login`.
    static QUrl redirectFor(const QUrl &login, const QString &code = QStringLiteral("c0de/+x"))
    {
        // The state is taken from the sign-in page's own address, as the service would echo it.
        // The function is static so that the lambdas in the case table can call it without a
        // fixture.
        const QString state = QUrlQuery(login).queryItemValue(QStringLiteral("state"));
        QUrl redirect(QStringLiteral("quavextidal://connect.test/desktop"));
        // Encoding turns the default code into c0de%2F%2Bx. Unencoded, its plus could be taken for
        // a space on the way back.
        redirect.setQuery(QStringLiteral("code=") + QString::fromLatin1(QUrl::toPercentEncoding(code))
                          + QStringLiteral("&state=") + state);
        return redirect;
    }

    // Fills the profile directly, with no request and no word to the accounts. The values differ
    // from those of answerLogin(), at-0 against at-1 and user 5 against 99, so a test can tell
    // kept values from new ones.
    void signedIn()
    {
        profile.setAccessToken(QStringLiteral("at-0"));
        profile.setRefreshToken(QStringLiteral("rt-0"));
        profile.setSessionId(QStringLiteral("sess-0"));
        profile.setUserId(5);
        profile.setCountryCode(QStringLiteral("SE"));
    }

    TidalAccounts accounts;
    // Declared before the manager, which works on it through a pointer, so it is also destroyed
    // after it.
    TidalProfile profile;
    std::unique_ptr<TidalManager> manager;
};

TEST_F(TidalAccount, SignInSendsTheVerifierOfItsChallengeAndReadsSessionAndSubscription)
{
    answerLogin();
    QSignalSpy updated(manager.get(), &TidalManager::profileUpdated);
    // Capturing starts before the sign-in page is made, so the search for secrets further down
    // covers the whole sign-in.
    dj::test::LogCapture log;
    const QUrl login = manager->loginUrl();
    EXPECT_EQ(login.path(), QStringLiteral("/authorize"));
    const auto query = pairsOf(login.query(QUrl::FullyEncoded));
    // The list compares in order, so a parameter added, dropped or moved shows up here.
    EXPECT_EQ(keysOf(query), QStringList({"client_id", "code_challenge", "code_challenge_method", "lang",
                                          "redirect_uri", "response_type", "restrictSignup", "state"}));
    EXPECT_EQ(valueOf(query, "client_id"), QStringLiteral("client-7"));
    EXPECT_EQ(valueOf(query, "code_challenge_method"), QStringLiteral("S256"));
    EXPECT_EQ(valueOf(query, "redirect_uri"), QStringLiteral("quavextidal://connect.test/desktop"));
    const QString state = valueOf(query, "state");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Za-z]{32}$")).match(state).hasMatch()) << state.toStdString();

    manager->handleRedirectUrl(redirectFor(login));
    // The grant, the session and the subscription come in this order because each request needs
    // something from the answer before it.
    const QList<RecordedRequest> sent = waitRequests(3);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].method, QByteArray("POST"));
    EXPECT_EQ(sent[0].path, QStringLiteral("/v1/oauth2/token"));
    EXPECT_EQ(sent[0].headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // There is no access token yet at this point; the verifier in the body is what ties the grant
    // to the sign-in.
    EXPECT_FALSE(sent[0].headers.contains("authorization"));
    const auto grant = pairsOf(QString::fromLatin1(sent[0].body));
    const QString verifier = valueOf(grant, "code_verifier");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Za-z]{64}$")).match(verifier).hasMatch());
    // With S256 the challenge is the SHA-256 of the verifier in URL-safe base64 without padding,
    // so 32 bytes give 43 characters. Working it out from the verifier that was sent proves that
    // it belongs to the challenge shown on the sign-in page.
    const QByteArray challenge = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_EQ(valueOf(query, "code_challenge"), QString::fromLatin1(challenge));
    // The raw body pins the order and the escaping, which decoded pairs would hide: the slash and
    // plus of the code as %2F and %2B, the space in the scope as a plus.
    EXPECT_EQ(QString::fromLatin1(sent[0].body), QStringLiteral("client_id=client-7&code=c0de%2F%2Bx&code_challenge_"
                                                                "method=S256&code_verifier=")
                                                     + verifier
                                                     + QStringLiteral("&grant_type=authorization_code&redirect_uri="
                                                                      "quavextidal%3A%2F%2Fconnect.test%2Fdesktop"
                                                                      "&restrictSignup=true&scope=r_usr+w_usr&state=")
                                                     + state);
    EXPECT_EQ(sent[1].path, QStringLiteral("/v1/sessions"));
    EXPECT_EQ(sent[1].headers.value("authorization"), QByteArray("Bearer at-1"));
    EXPECT_EQ(sent[2].path, QStringLiteral("/v1/users/99/subscription"));
    EXPECT_EQ(sent[2].headers.value("authorization"), QByteArray("Bearer at-1"));

    // One signal for the whole chain, not one for each answer.
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(profile.accessToken(), QStringLiteral("at-1"));
    EXPECT_EQ(profile.refreshToken(), QStringLiteral("rt-1"));
    EXPECT_EQ(profile.userName(), QStringLiteral("dj@example.test"));
    EXPECT_EQ(profile.sessionId(), QStringLiteral("sess-1"));
    EXPECT_EQ(profile.countryCode(), QStringLiteral("NO"));
    EXPECT_EQ(profile.userId(), 99u);
    EXPECT_EQ(profile.soundQuality(), QStringLiteral("HIGH"));
    EXPECT_EQ(accounts.token, QStringLiteral("rt-1")) << "the accounts keep the refresh token";
    for (const QString &line : log.lines())
        for (const QString &secret : {QStringLiteral("at-1"), QStringLiteral("rt-1"), verifier, QStringLiteral("c0de")})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();

    // The same redirect again, with a state that was valid once. The first use has spent it, so no
    // second grant may go out.
    manager->handleRedirectUrl(redirectFor(login));
    settle();
    EXPECT_TRUE(newRequests().isEmpty()) << "a redirect serves one sign-in";
}

TEST_F(TidalAccount, EachSignInHasItsOwnVerifierAndState)
{
    // Nothing is redirected between the two calls; asking for the page is enough to start a new
    // sign-in.
    const QUrlQuery first(manager->loginUrl());
    const QUrlQuery second(manager->loginUrl());
    EXPECT_NE(first.queryItemValue(QStringLiteral("state")), second.queryItemValue(QStringLiteral("state")));
    EXPECT_NE(first.queryItemValue(QStringLiteral("code_challenge")),
              second.queryItemValue(QStringLiteral("code_challenge")));
}

TEST_F(TidalAccount, TakesNoRedirectButThePendingSignIns)
{
    answerLogin();
    struct Case
    {
        const char *name;
        // Prepares the manager it is given, with or without a pending sign-in, and returns the
        // redirect to try on it.
        std::function<QUrl(TidalManager &)> redirect;
    };
    const Case cases[] = {
        {"no sign-in",
         [](TidalManager &) { return QUrl(QStringLiteral("quavextidal://connect.test/desktop?code=1&state=x")); }},
        {"another state",
         [](TidalManager &m) {
             // A sign-in is pending here, so only the state can cause the refusal. The one used
             // below has the right length and characters and is merely not the pending one.
             m.loginUrl();
             return QUrl(QStringLiteral("quavextidal://connect.test/desktop?code=1&state=")
                         + QString(32, QLatin1Char('a')));
         }},
        {"no state",
         [](TidalManager &m) {
             m.loginUrl();
             return QUrl(QStringLiteral("quavextidal://connect.test/desktop?code=1"));
         }},
        {"an older sign-in's state",
         [](TidalManager &m) {
             const QUrl old = redirectFor(m.loginUrl());
             // The second sign-in takes the place of the first, so the redirect built from the
             // first no longer matches.
             m.loginUrl();
             return old;
         }},
        {"lapsed",
         [](TidalManager &m) {
             // A lapse of 0 lets the sign-in run out at once. The normal lapse is back before the
             // redirect is handled, so the refusal shows that the lapse in force when the page was
             // made is the one that counts.
             m.setLoginLapse(0);
             const QUrl lapsed = redirectFor(m.loginUrl());
             m.setLoginLapse(TidalManager::kLoginLapseMs);
             return lapsed;
         }},
    };
    for (const Case &row : cases) {
        // A manager of its own for each row, so no sign-in pending from an earlier row can let a
        // redirect through.
        TidalManager fresh(nullptr, &profile);
        fresh.handleRedirectUrl(row.redirect(fresh));
        // A refused redirect gives no signal to wait for, so the test lets things come to rest
        // before it finds that nothing was sent.
        settle();
        EXPECT_TRUE(newRequests().isEmpty()) << row.name;
    }
    TidalManager fresh(nullptr, &profile);
    // Calls the grant directly, past the check of the redirect, so the missing verifier alone has
    // to stop it.
    fresh.requestTokenWithCode(QStringLiteral("1"));
    settle();
    EXPECT_TRUE(newRequests().isEmpty()) << "no code grant without a pending sign-in's verifier";

    // The service may answer in the fragment.
    QUrl fragment = redirectFor(fresh.loginUrl());
    // Moves code and state over and then empties the query, so they can be found in the fragment
    // only.
    fragment.setFragment(fragment.query());
    fragment.setQuery(QString());
    fresh.handleRedirectUrl(fragment);
    EXPECT_FALSE(waitRequests(1).isEmpty()) << "the pending sign-in's redirect, in the fragment";
}

TEST_F(TidalAccount, SoundQualityFollowsTheSubscriptionType)
{
    const struct
    {
        const char *type;
        // The type is compared exactly: "premium" in small letters gets LOW just like an unknown
        // or empty type.
        const char *quality;
    } cases[] = {{"PREMIUM", "HIGH"}, {"PREMIUM_PLUS", "LOSSLESS"}, {"premium", "LOW"}, {"FREE", "LOW"}, {"", "LOW"}};
    for (const auto &row : cases) {
        TidalProfile subscriber;
        subscriber.setSoundQualityFromSubscription(QLatin1String(row.type));
        EXPECT_EQ(subscriber.soundQuality(), QLatin1String(row.quality)) << row.type;
        subscriber.setAccessToken(QStringLiteral("a"));
        subscriber.setUserId(3);
        subscriber.clear();
        EXPECT_EQ(subscriber.soundQuality(), QLatin1String(row.quality)) << "a cleared profile keeps its quality";
        EXPECT_EQ(subscriber.userId(), 0u);
        EXPECT_TRUE(subscriber.accessToken().isEmpty());
    }

    // An answer without a subscription keeps the quality and still tells.
    signedIn();
    // Starting from LOSSLESS makes a kept quality distinguishable from a fall back to LOW.
    profile.setSoundQualityFromSubscription(QStringLiteral("PREMIUM_PLUS"));
    server.setAnswer(QStringLiteral("/v1/users/5/subscription"), jsonAnswer("{\"other\":1}"));
    QSignalSpy updated(manager.get(), &TidalManager::profileUpdated);
    manager->requestSubscription(QStringLiteral("5"), profile.accessToken());
    EXPECT_TRUE(dj::test::waitForSignals(updated));
    EXPECT_EQ(profile.soundQuality(), QStringLiteral("LOSSLESS"));

    // A session without a user id tells at once and asks no subscription.
    server.setAnswer(QStringLiteral("/v1/sessions"), jsonAnswer("{\"sessionId\":\"s9\"}"));
    manager->requestSession(profile.accessToken());
    // The spy still holds the signal of the subscription above, so the session's signal is the
    // second.
    EXPECT_TRUE(dj::test::waitForSignals(updated, 2));
    // Both requests are counted together, since none were taken off the list in between. A third
    // would be a subscription asked for without a user id in the answer.
    EXPECT_EQ(waitRequests(2).size(), 2) << "the subscription and the session, nothing more";
    EXPECT_EQ(profile.sessionId(), QStringLiteral("s9"));
}

TEST_F(TidalAccount, SubStatusesRenewOrEndTheSession)
{
    struct Case
    {
        const char *name;
        int status;
        int subStatus;
        bool renews;
        bool ends;
    };
    // Status and sub-status decide together: 11003 renews with 401 but does nothing with 500, and
    // 401 with 4005 leaves the session alone. The rows with 11001, 11002 and 11101 end it.
    const Case cases[] = {
        {"401 expired", 401, 11003, true, false}, {"401 invalid", 401, 6001, true, false},
        {"401 11001", 401, 11001, false, true},   {"403 11002", 403, 11002, false, true},
        {"400 11101", 400, 11101, false, true},   {"500 expired", 500, 11003, false, false},
        {"401 other", 401, 4005, false, false},
    };
    // The renewal gets an empty object, which brings no tokens and does not end the session, so
    // the renewing rows show the effect of the session's answer alone.
    server.setAnswer(QStringLiteral("/v1/oauth2/token"), jsonAnswer("{}"));
    for (const Case &row : cases) {
        // A row that ends the session empties the profile, so each row signs in afresh.
        signedIn();
        server.setAnswer(QStringLiteral("/v1/sessions"),
                         jsonAnswer(json({{"status", row.status}, {"subStatus", row.subStatus}}), row.status));
        QSignalSpy updated(manager.get(), &TidalManager::profileUpdated);
        QSignalSpy again(manager.get(), &TidalManager::loginAgain);
        QSignalSpy alerts(dj::net::NetAlerts::instance(), &dj::net::NetAlerts::send_error);
        manager->requestSession(profile.accessToken());
        // A renewing row sends the session request and then one to the token endpoint; the others
        // stop at the first.
        const QList<RecordedRequest> sent = waitRequests(row.renews ? 2 : 1);
        ASSERT_EQ(sent.size(), row.renews ? 2 : 1) << row.name;
        if (row.renews) {
            EXPECT_EQ(sent[1].path, QStringLiteral("/v1/oauth2/token")) << row.name;
            EXPECT_EQ(valueOf(pairsOf(QString::fromLatin1(sent[1].body)), "refresh_token"), QStringLiteral("rt-0"));
            EXPECT_EQ(valueOf(pairsOf(QString::fromLatin1(sent[1].body)), "grant_type"),
                      QStringLiteral("refresh_token"));
        }
        // Compares two truth values: the session id is gone exactly in the rows that end the
        // session.
        EXPECT_EQ(profile.sessionId().isEmpty(), row.ends) << row.name;
        EXPECT_EQ(updated.size(), row.ends ? 1 : 0) << row.name;
        EXPECT_EQ(again.size(), row.ends ? 1 : 0) << row.name;
        EXPECT_FALSE(alerts.isEmpty()) << row.name << ": the failure is told";
        if (row.ends)
            EXPECT_TRUE(accounts.token.isEmpty()) << row.name << ": the accounts forget the login";
    }

    // The token endpoint's own sub-status asks no further renewal.
    server.setAnswer(QStringLiteral("/v1/oauth2/token"), jsonAnswer("{\"subStatus\":11003}", 401));
    manager->requestTokenWithCode(QString()); // nothing pending: nothing sent
    const QUrl login = manager->loginUrl();
    manager->handleRedirectUrl(redirectFor(login));
    // The grant is answered with the very 401 and 11003 that make a session request renew.
    // Renewing here would ask the refusing endpoint again, so the grant has to stay the only
    // request.
    EXPECT_EQ(waitRequests(1).size(), 1);
}

TEST_F(TidalAccount, ARefusedRenewalEndsTheSessionADeadOneKeepsIt)
{
    ScriptedAnswer stalled = jsonAnswer("{}");
    // The headers arrive and the body never does, so only the transfer time-out of 300 ms set
    // below ends the request.
    stalled.stallAfterHeaders = true;
    struct Case
    {
        const char *name;
        ScriptedAnswer answer;
        bool ends;
    };
    // The body decides, not the status: 400 with an error in its object ends the session, while
    // 400 with an empty object keeps it. No answer, or one that is not JSON, says nothing about
    // the refresh token.
    const Case cases[] = {
        {"refused", jsonAnswer("{\"error\":\"invalid_grant\"}", 400), true},
        {"refused with 401", jsonAnswer("{\"subStatus\":11003}", 401), true},
        {"empty body", jsonAnswer("", 500), false},
        {"not JSON", jsonAnswer("<html>", 502), false},
        {"empty object", jsonAnswer("{}", 400), false},
        {"time-out", stalled, false},
    };
    setConnect("net-transfer-timeout-ms", QStringLiteral("300"));
    for (const Case &row : cases) {
        signedIn();
        server.setSequence("POST", QStringLiteral("/v1/oauth2/token"), {row.answer});
        QSignalSpy updated(manager.get(), &TidalManager::profileUpdated);
        QSignalSpy again(manager.get(), &TidalManager::loginAgain);
        manager->sendRequestForToken(profile.refreshToken());
        // The flag is up as soon as the call returns, before any answer, so the wait below cannot
        // finish too early.
        EXPECT_TRUE(manager->isRenewing());
        EXPECT_TRUE(dj::test::waitFor([&] { return !manager->isRenewing(); })) << row.name;
        waitRequests(1);
        // A session that is kept also keeps its refresh token, so a later renewal can still
        // succeed.
        EXPECT_EQ(profile.refreshToken().isEmpty(), row.ends) << row.name;
        EXPECT_EQ(updated.size(), row.ends ? 1 : 0) << row.name;
        EXPECT_EQ(again.size(), row.ends ? 1 : 0) << row.name;
    }
}

TEST_F(TidalAccount, OneRenewalAtATime)
{
    signedIn();
    ScriptedAnswer held = jsonAnswer(json({{"access_token", "at-2"}}));
    // The answer is held back until release(), which keeps the first renewal in flight while the
    // others are asked for.
    held.held = true;
    server.setSequence("POST", QStringLiteral("/v1/oauth2/token"), {held});
    // The session asked for after the renewal has no user id in its answer, so the chain ends
    // there with profileUpdated and no subscription request.
    server.setAnswer(QStringLiteral("/v1/sessions"), jsonAnswer("{\"sessionId\":\"s2\"}"));
    TidalStreaming *client = TidalStreaming::instance().get();
    // Requests come in by two routes, the streaming client's signal and a direct call. One guard
    // has to cover both.
    emit client->sendRequestForToken(profile.refreshToken());
    emit client->sendRequestForToken(profile.refreshToken());
    manager->sendRequestForToken(profile.refreshToken());
    EXPECT_EQ(waitRequests(1).size(), 1) << "one renewal in flight";
    QSignalSpy updated(manager.get(), &TidalManager::profileUpdated);
    server.release();
    EXPECT_TRUE(dj::test::waitForSignals(updated));
    EXPECT_EQ(profile.accessToken(), QStringLiteral("at-2"));
    EXPECT_FALSE(manager->isRenewing());
    // Takes the requests of the first renewal off the list, its session request included, so that
    // the count below is the new renewal alone.
    newRequests();
    manager->sendRequestForToken(profile.refreshToken());
    EXPECT_EQ(waitRequests(1).size(), 1) << "the next renewal once the first has answered";
}

TEST_F(TidalAccount, EveryDeadEndOfTheSignInIsTold)
{
    for (const auto &row : dj::test::tidal::deadEnds()) {
        // A row without its own time-out sets an empty value, so the short one of an earlier row
        // does not stay in force.
        setConnect("net-transfer-timeout-ms", row.timeoutMs ? QLatin1String(row.timeoutMs) : QString());
        // All three endpoints give the same bad answer, so whichever step is sent fails at its
        // first request. User 5 in the path matches the subscription step below.
        for (const char *path : {"/v1/oauth2/token", "/v1/sessions", "/v1/users/5/subscription"})
            server.setAnswer(QLatin1String(path), row.answer);
        struct Step
        {
            const char *name;
            std::function<void()> send;
        };
        // Each step enters the chain at another point. Going through the code grant alone would
        // never reach the failures of the later two.
        const Step steps[] = {
            {"code grant", [&] { manager->handleRedirectUrl(redirectFor(manager->loginUrl())); }},
            {"session", [&] { manager->requestSession(QStringLiteral("at-0")); }},
            {"subscription", [&] { manager->requestSubscription(QStringLiteral("5"), QStringLiteral("at-0")); }},
        };
        for (const Step &step : steps) {
            // An empty profile at the start gives the check for an empty access token below its
            // meaning: nothing from a failed step may be stored.
            profile.clear();
            QSignalSpy alerts(dj::net::NetAlerts::instance(), &dj::net::NetAlerts::send_error);
            QSignalSpy updated(manager.get(), &TidalManager::profileUpdated);
            step.send();
            EXPECT_TRUE(dj::test::waitForSignals(alerts)) << row.name << " " << step.name << ": a message";
            // The message may come before the rest of the handling is done; settling first gives a
            // wrong profileUpdated time to show.
            settle();
            EXPECT_TRUE(updated.isEmpty()) << row.name << " " << step.name;
            EXPECT_TRUE(profile.accessToken().isEmpty()) << row.name << " " << step.name;
        }
        newRequests();
    }
}

TEST_F(TidalAccount, LogoutTellsWhateverTheAnswer)
{
    signedIn();
    // The release must come after a server error too, or a user could not get out while the
    // service is down. The profile is filled once before both rounds, and the second still sends
    // at-0 and sess-0, so logout() itself leaves the profile as it is.
    for (int status : {200, 500}) {
        server.setAnswer(QStringLiteral("/v1/logout"), jsonAnswer("{}", status));
        QSignalSpy released(manager.get(), &TidalManager::disconnectReleased);
        manager->logout(profile.accessToken());
        EXPECT_TRUE(dj::test::waitForSignals(released)) << status;
        const QList<RecordedRequest> sent = newRequests();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].method, QByteArray("POST"));
        EXPECT_EQ(sent[0].headers.value("authorization"), QByteArray("Bearer at-0"));
        EXPECT_EQ(sent[0].headers.value("x-tidal-sessionid"), QByteArray("sess-0"));
    }
}

TEST_F(TidalAccount, PlaceholdersSendNothingAndSaySo)
{
    // Empties the four settings the manager needs to reach the service.
    for (const char *key : {"TIDAL-login-base", "TIDAL-auth-base", "TIDAL-api-base", "TIDAL-connect-host"})
        setConnect(key, QString());
    QSignalSpy alerts(dj::net::NetAlerts::instance(), &dj::net::NetAlerts::send_error);
    // The check tells the user itself, so a caller that gets false need not raise a message of its
    // own.
    EXPECT_FALSE(manager->checkConfigured());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].at(2).value<dj::UIDJError>().text, QStringLiteral("TIDAL is not configured"));
    // The sign-in page still gets an address, but under .invalid, a top-level domain reserved so
    // that it never resolves.
    EXPECT_TRUE(manager->loginUrl().host().endsWith(QStringLiteral(".example.invalid")));
    manager->sendRequestForToken(QStringLiteral("rt"));
    // The renewal ends although nothing was sent. If the flag stayed up, it would block later
    // renewals.
    EXPECT_TRUE(dj::test::waitFor([&] { return !manager->isRenewing(); }));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
