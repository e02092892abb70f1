// The Qobuz account against the local HTTPS server: the sign-in address,
// what an answer opens, every dead end of the sign-in, the stored session and
// the session every thread reads.

#include "online/qobuz/qobuz_manager.h"

#include "common/settings_manager.h"
#include "online/net/service_connection.h"
#include "online/qobuz/qobuz_session.h"
#include "tests/support/local_https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using dj::test::jsonAnswer;
using dj::test::ScriptedAnswer;

// Runs the Qobuz account through sign-in, failure, logout and format choice against a local HTTPS
// server with scripted answers. The settings point the manager at that server. A sign-in sends one
// request, and its outcome arrives as signInFinished; a change of the login state is signalled
// separately and also appears in the session that currentQobuzSession() returns. The manager is a
// shared instance, so the fixture logs out before and after each test. The address and sound
// format tests need neither fixture nor server.
const QString kAppId = QStringLiteral("987654321");

void setConnect(const char *key, const QString &value)
{
    dj::settings_manager::instance()->set_value(SETTINGS_CONNECT, QLatin1String(key), value);
}

QString connectValue(const char *key)
{
    return dj::settings_manager::instance()->get_value(SETTINGS_CONNECT, QLatin1String(key));
}

class QobuzAccount : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Adds the test authority to the accepted ones, as the local server's certificate would
        // otherwise not be accepted.
        setConnect("net-extra-ca", QString::fromLatin1(dj::test::testAuthorityPem()));
        setConnect("QBZ-api-base", m_server.url().toString());
        setConnect("QBZ-app-id", kAppId);
        // Fetched only after the settings are written, so a manager created here already finds the
        // test's server and app id.
        m_manager = QOBUZManager::instance();
        m_manager->logout();
    }

    // Runs while the temporary home and the server still exist, as members are destroyed only
    // after the teardown.
    void TearDown() override { m_manager->logout(); }

    // Signs in and waits for the outcome.
    bool signIn(const QString &email, const QString &password)
    {
        // The spy has to be in place before the call, or an outcome signalled at once would be
        // missed. A wait that runs out counts as a failed sign-in.
        QSignalSpy finished(m_manager, &QOBUZManager::signInFinished);
        m_manager->signIn(email, password);
        if (!dj::test::waitForSignals(finished))
            return false;
        return finished[0][0].toBool();
    }

    // Declared first, so the temporary home is there before the server starts and goes after it.
    dj::test::TempHome m_home;
    dj::test::LocalHttpsServer m_server;
    QOBUZManager *m_manager = nullptr;
};

TEST(QobuzLoginUrl, ThePasswordGoesAsItsDigestAndCallerTextsAreEncoded)
{
    const dj::test::TempHome home;
    setConnect("QBZ-app-id", kAppId);
    const struct
    {
        QString email;
        QString password;
        const char *encodedEmail;
        // Null means that the expected digest is calculated from the password's UTF-8 bytes. The
        // empty password has its known MD5 written out, so one row does not depend on the hash
        // class.
        const char *digest;
    } cases[] = {
        {QStringLiteral("dj@example.org"), QString(), "dj%40example.org", "d41d8cd98f00b204e9800998ecf8427e"},
        {QStringLiteral("a+b@example.org"), QStringLiteral("p\u00e4ssword"), "a%2Bb%40example.org", nullptr},
        {QStringLiteral("x&password=1@example.org"), QStringLiteral("pw"), "x%26password%3D1%40example.org", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        const QString url = QOBUZManager::loginUrl(c.email, c.password, QStringLiteral("0e1f-uuid"));
        const QString digest = c.digest ? QLatin1String(c.digest)
                                        : QString::fromLatin1(
                                              QCryptographicHash::hash(c.password.toUtf8(), QCryptographicHash::Md5).toHex());
        EXPECT_EQ(url, QStringLiteral("/user/login?app_id=987654321&username=") + QLatin1String(c.encodedEmail)
                           + QStringLiteral("&password=") + digest + QStringLiteral("&device_manufacturer_id=0e1f-uuid"));
        // An e-mail address holding "&password=1" would add a fifth parameter if it were not
        // encoded. The four are the app id, the user name, the password digest and the device id.
        EXPECT_EQ(QUrlQuery(QUrl(url).query()).queryItems().size(), 4) << "a caller's text adds no parameter";
    }
}

// The formats 5, 6, 7 and 27 pass through; an unknown number, a text that is no number and an
// empty text fall back to 5.
TEST(QobuzSoundFormat, OnlyTheServicesFormatsAreKept)
{
    const struct
    {
        const char *stored;
        int format;
    } cases[] = {{"27", 27}, {"5", 5}, {"6", 6}, {"7", 7}, {"8", 5}, {"abc", 5}, {"", 5}};
    for (const auto &c : cases)
        EXPECT_EQ(qobuzSoundFormatFrom(QLatin1String(c.stored)), c.format) << c.stored;
}

// Follows one sign-in from the answer's JSON to the manager's getters and on to the published
// session, then looks at the request that was sent, and finally logs out.
TEST_F(QobuzAccount, AnAnswerOpensTheSessionForEveryThread)
{
    dj::test::LogCapture log;
    m_server.setAnswer(QStringLiteral("/user/login"),
                       jsonAnswer(200, "{\"user_auth_token\": \"TOKEN-77\", \"user\": {\"id\": 12, \"device\": {\"id\": 34},"
                                 " \"credential\": {\"id\": 56}}}"));
    QSignalSpy state(m_manager, &QOBUZManager::LoginStateChagend);
    ASSERT_TRUE(signIn(QStringLiteral("dj@example.org"), QStringLiteral("secret-pw")));
    EXPECT_TRUE(m_manager->isLoggedIn());
    EXPECT_EQ(m_manager->userAuthToken(), QStringLiteral("TOKEN-77"));
    EXPECT_EQ(m_manager->userId(), 12);
    EXPECT_EQ(m_manager->deviceIdText(), QStringLiteral("34"));
    EXPECT_EQ(m_manager->credentialId(), 56);
    // One sign-in makes exactly one state change, although the answer sets several values.
    ASSERT_EQ(state.size(), 1);
    EXPECT_TRUE(state[0][0].toBool());
    const auto session = currentQobuzSession();
    EXPECT_TRUE(session->loggedIn);
    EXPECT_EQ(session->userAuthToken, QStringLiteral("TOKEN-77"));
    EXPECT_EQ(session->userId, 12);

    const auto request = m_server.requests().last();
    EXPECT_EQ(request.path, QStringLiteral("/user/login"));
    const QUrlQuery query(request.query);
    // The query carries the MD5 digest in hexadecimal, not the password itself.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("password")),
              QString::fromLatin1(QCryptographicHash::hash("secret-pw", QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("device_manufacturer_id")), m_manager->deviceUuid());
    EXPECT_TRUE(request.headers.value("user-agent").startsWith("QUAVEX Web Engine/"));
    // 36 characters are a UUID with its hyphens but without braces.
    EXPECT_EQ(m_manager->deviceUuid().size(), 36);
    EXPECT_EQ(connectValue("QBZ-UUID"), m_manager->deviceUuid()) << "written once, reused";

    state.clear();
    m_manager->logout();
    ASSERT_EQ(state.size(), 1);
    EXPECT_FALSE(state[0][0].toBool());
    // After a logout the manager's getter returns the marker NO_TOKEN, while the token in the
    // session is empty. Code that tests for a missing token must know which of the two it reads.
    EXPECT_EQ(m_manager->userAuthToken(), QStringLiteral("NO_TOKEN"));
    EXPECT_FALSE(currentQobuzSession()->loggedIn);
    EXPECT_TRUE(currentQobuzSession()->userAuthToken.isEmpty());
    m_manager->logout();
    EXPECT_EQ(state.size(), 2) << "a logout while logged out still tells";
}

// Covers refusals by status, a stalled answer, a body that is no JSON, an oversized body and an
// answer without a token. Each must end the sign-in, leave no session and log a warning.
TEST_F(QobuzAccount, EveryDeadEndOfTheSignInFailsWithoutASession)
{
    // Shortens the wait, so the stalled answer gives up after 700 ms.
    setConnect("net-transfer-timeout-ms", QStringLiteral("700"));
    ScriptedAnswer silent = jsonAnswer(200, "{}");
    // The headers arrive but the body does not, so only the transfer time-out can end this
    // request.
    silent.stallAfterHeaders = true;
    ScriptedAnswer huge = jsonAnswer(200, "{}");
    // Announces and produces 64 MiB, far more than a sign-in answer needs, and the sign-in has to
    // fail on it.
    huge.declaredLength = 64 * 1024 * 1024;
    huge.generatedSize = 64 * 1024 * 1024;
    const struct
    {
        const char *name;
        ScriptedAnswer answer;
    } deadEnds[] = {{"401", jsonAnswer(401, "{}")},        {"403", jsonAnswer(403, "{}")},
                    {"404", jsonAnswer(404, "{}")},        {"429", jsonAnswer(429, "{}")},
                    {"500", jsonAnswer(500, "{}")},        {"time-out", silent},
                    {"garbage", jsonAnswer(200, "<html>")}, {"huge body", huge},
                    {"no token", jsonAnswer(200, "{\"user\": {\"id\": 3}}")}};
    // Made once outside the loop, so it collects state changes over all the cases.
    QSignalSpy state(m_manager, &QOBUZManager::LoginStateChagend);
    for (const auto &deadEnd : deadEnds) {
        SCOPED_TRACE(deadEnd.name);
        dj::test::LogCapture log;
        m_server.setAnswer(QStringLiteral("/user/login"), deadEnd.answer);
        EXPECT_FALSE(signIn(QStringLiteral("dj@example.org"), QStringLiteral("wrong-pw")));
        EXPECT_FALSE(m_manager->isLoggedIn());
        // If the flag stayed set, the next round's sign-in would be ignored as a second one.
        EXPECT_FALSE(m_manager->isSigningIn());
        EXPECT_FALSE(currentQobuzSession()->loggedIn);
        EXPECT_FALSE(log.lines(QtWarningMsg).isEmpty()) << "a message";
        // No log line at any level may contain the password's digest, since the digest is what the
        // service accepts in place of the password.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(QString::fromLatin1(QCryptographicHash::hash("wrong-pw", QCryptographicHash::Md5).toHex())))
                << line.toStdString();
    }
    EXPECT_TRUE(state.isEmpty()) << "a failed sign-in sends no state change";
    setConnect("net-transfer-timeout-ms", QString());
}

TEST_F(QobuzAccount, ASecondSignInWhileOneIsUnderWayIsIgnored)
{
    ScriptedAnswer held = jsonAnswer(200, "{\"user_auth_token\": \"T\"}");
    // The server keeps the answer back until release(), so the first sign-in is surely still under
    // way when the second is called.
    held.held = true;
    m_server.setAnswer(QStringLiteral("/user/login"), held);
    QSignalSpy finished(m_manager, &QOBUZManager::signInFinished);
    m_manager->signIn(QStringLiteral("a@example.org"), QStringLiteral("1"));
    m_manager->signIn(QStringLiteral("b@example.org"), QStringLiteral("2"));
    EXPECT_TRUE(m_manager->isSigningIn());
    // Waits until the request has reached the server, so the release finds an answer to let go.
    ASSERT_TRUE(dj::test::waitFor([&] { return !m_server.requests().isEmpty(); }));
    m_server.release();
    ASSERT_TRUE(dj::test::waitForSignals(finished));
    // The second call sent nothing, and the outcome belongs to the first.
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_TRUE(m_manager->isLoggedIn());
}

TEST_F(QobuzAccount, AStoredSessionIsRestoredAndARefusedOneEnds)
{
    QSignalSpy state(m_manager, &QOBUZManager::LoginStateChagend);
    // The marker stored as a token counts as no session, so restoring changes nothing and sends no
    // signal.
    setConnect("QBZ-token", QStringLiteral("NO_TOKEN"));
    m_manager->restoreLogin();
    EXPECT_TRUE(state.isEmpty());
    EXPECT_FALSE(m_manager->isLoggedIn());

    m_server.setAnswer(QStringLiteral("/user/login"), jsonAnswer(200, "{\"user_auth_token\": \"TOKEN-9\"}"));
    ASSERT_TRUE(signIn(QStringLiteral("dj@example.org"), QStringLiteral("pw")));
    QSignalSpy alerts(dj::net::NetAlerts::instance(), &dj::net::NetAlerts::send_error);
    // Drops the change made by the sign-in, so the one counted below comes from the rejection.
    state.clear();
    m_manager->sessionRejected();
    EXPECT_FALSE(m_manager->isLoggedIn());
    EXPECT_FALSE(currentQobuzSession()->loggedIn);
    ASSERT_EQ(state.size(), 1);
    EXPECT_EQ(alerts.size(), 1) << "the user is told";
}

// One call has to reach three places: the manager's getter, the stored setting and the published
// session.
TEST_F(QobuzAccount, TheFormatIsStoredAndPublished)
{
    m_manager->setSoundFormat(27);
    EXPECT_EQ(m_manager->soundFormat(), 27);
    EXPECT_EQ(connectValue("QBZ-sound-format"), QStringLiteral("27"));
    EXPECT_EQ(currentQobuzSession()->formatId, 27);
    // Puts the fallback format back, as the shared manager outlives this test.
    m_manager->setSoundFormat(5);
}

} // namespace
