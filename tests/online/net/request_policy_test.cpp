// The request policy every online client follows, over HTTP and HTTPS: what
// each kind of answer and each dead end gives, and what never gets through.

#include "online/net/service_connection.h"

#include "common/settings_manager.h"
#include "tests/support/local_http_server.h"
#include "tests/support/local_https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using dj::settings_manager;
using dj::net::AnswerKind;
using dj::net::ServiceAnswer;
using dj::net::ServiceCall;
using dj::net::ServiceConnection;
using dj::test::ScriptedAnswer;

// Drives a service connection against a local server and checks the answer a call gets, what the
// server saw, and what was logged or alerted. The fixture passes the base address and the test
// authority through settings and builds the HTTP or HTTPS server its parameter asks for. A case
// scripts its paths first, then sends a call through a helper that waits and fails the test unless
// exactly one answer came, and not from within the send. Settings changed in the middle of a case
// apply to the next call of the same connection, and several cases rely on that.
ScriptedAnswer answer(int status, const QByteArray &body)
{
    return dj::test::jsonAnswer(status, body);
}

// Writes to the one settings section the cases use. They pass an empty value to drop an earlier
// one, so that the built-in value holds again.
void setConnect(const char *key, const QString &value)
{
    settings_manager::instance()->set_value(SETTINGS_CONNECT, QLatin1String(key), value);
}

// A port of 127.0.0.1 where nobody listens.
quint16 closedPort()
{
    // With no port given the system picks a free one. The probe closes it on return, so a later
    // connection there is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A true parameter means HTTPS, and just one of the two server pointers is then set. The temporary
// home is declared first, so it exists before the settings are touched and outlives the servers
// and the connection.
class RequestPolicy : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The test authority only through the setting, so that leaving the
        // setting out leaves the server's certificate unknown.
        m_savedTls = QSslConfiguration::defaultConfiguration();
        QSslConfiguration plain = m_savedTls;
        // Starts from the system's authorities alone, whatever an earlier test in the same process
        // left in the default.
        plain.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(plain);
        setConnect("net-extra-ca", QString::fromLatin1(dj::test::testAuthorityPem()));
        if (https()) {
            m_https = std::make_unique<dj::test::LocalHttpsServer>();
            setConnect("SC-api-base", m_https->url().toString());
        } else {
            m_http = std::make_unique<dj::test::LocalHttpServer>();
            setConnect("SC-api-base", m_http->url(QString()));
        }
        // Made after the base address is set. The first argument is the name that error texts and
        // alerts carry, the second the setting that holds the address.
        m_connection = std::make_unique<ServiceConnection>(QStringLiteral("SoundCloud"), QStringLiteral("SC-api-base"));
    }

    void TearDown() override
    {
        // The connection goes first, while the server and the settings are still there. The
        // default TLS configuration is then put back for the tests that follow.
        m_connection.reset();
        QSslConfiguration::setDefaultConfiguration(m_savedTls);
        settings_manager::save_and_close();
    }

    bool https() const { return GetParam(); }

    // No method is given, so the cases script by path alone.
    void script(const QString &path, const QList<ScriptedAnswer> &sequence)
    {
        if (https())
            m_https->setSequence(QByteArray(), path, sequence);
        else
            m_http->setSequence(QByteArray(), path, sequence);
    }

    // Counts what reached the server, which lets a case prove that a refused call sent nothing
    // there.
    int requests(const QString &path) const
    {
        return https() ? m_https->requestedPaths().count(path) : m_http->requests(path);
    }

    // Scheme, host and port of the running server, the same value SetUp stores as the base
    // address.
    QString origin() const
    {
        return https() ? m_https->url().toString() : m_http->url(QString());
    }

    // Sends the call and waits for its one answer; the alerts that came
    // before it are in `alerts`.
    ServiceAnswer run(const ServiceCall &call, QStringList *alerts = nullptr)
    {
        // Listens before the send, so an alert raised early is not missed.
        QSignalSpy spy(dj::net::NetAlerts::instance(), &dj::net::NetAlerts::send_error);
        int calls = 0;
        ServiceAnswer got;
        m_connection->send(call, [&](const ServiceAnswer &answer) {
            ++calls;
            got = answer;
            // Copied inside the callback, so the list holds just the alerts raised before the
            // answer. One that came after it would be missing and fail the case's own check.
            if (alerts)
                for (const QList<QVariant> &signal : spy)
                    alerts->append(signal.at(2).value<dj::UIDJError>().text);
        });
        // The answer has to wait for the event loop, so that a caller can store the id it gets
        // from the send before its callback runs.
        EXPECT_EQ(calls, 0) << "never answered from within send";
        EXPECT_TRUE(dj::test::waitFor([&] { return calls > 0; }));
        // Gives a wrong second answer time to arrive before the count is checked.
        QTest::qWait(20);
        EXPECT_EQ(calls, 1) << "exactly one answer";
        return got;
    }

    dj::test::TempHome m_home;
    QSslConfiguration m_savedTls;
    std::unique_ptr<dj::test::LocalHttpServer> m_http;
    std::unique_ptr<dj::test::LocalHttpsServer> m_https;
    std::unique_ptr<ServiceConnection> m_connection;
};

// Gives each row a path of its own, /case0, /case1 and so on, so that one request per path shows
// there was no retry. The checks after the call split three ways: a failure must leave nothing
// parsed, media must have its full size, and JSON must be there.
TEST_P(RequestPolicy, EachAnswerTakesItsPath)
{
    ScriptedAnswer stalled = answer(200, "{}");
    stalled.stallAfterHeaders = true;
    ScriptedAnswer huge = answer(200, QByteArray());
    huge.generatedSize = 20 * 1024 * 1024;
    // The same size without a length told beforehand, so the cap has to hold on the bytes as they
    // come and not on the head.
    ScriptedAnswer hugeUnannounced = huge;
    hugeUnannounced.unannounced = true;
    ScriptedAnswer shortBody = answer(200, "{\"a\":1}");
    // The seven bytes sent are complete JSON, so the missing 93 are the one sign that the answer
    // is cut short. It must still fail with nothing parsed.
    shortBody.declaredLength = 100;
    shortBody.closeAfter = shortBody.body.size();
    ScriptedAnswer media = answer(200, QByteArray());
    // 3 MiB serves two rows: it passes under the built-in media cap and fails once the setting
    // lowers the cap to 2 MiB.
    media.generatedSize = 3 * 1024 * 1024;
    struct Case
    {
        const char *name;
        ScriptedAnswer answer;
        AnswerKind kind;
        bool ok;
        int status;
        const char *setting = nullptr; // a connect setting for the case
        const char *value = nullptr;
    };
    const Case cases[] = {
        {"200 object", answer(200, "{\"id\":7}"), AnswerKind::JsonObject, true, 200},
        {"200 array", answer(200, "[1,2]"), AnswerKind::JsonArray, true, 200},
        {"401", answer(401, "{}"), AnswerKind::JsonObject, false, 401},
        {"403", answer(403, "{}"), AnswerKind::JsonObject, false, 403},
        {"404", answer(404, "{}"), AnswerKind::JsonObject, false, 404},
        {"429", answer(429, "{}"), AnswerKind::JsonObject, false, 429},
        {"500", answer(500, "{}"), AnswerKind::JsonObject, false, 500},
        {"held answer", stalled, AnswerKind::JsonObject, false, 200, "net-transfer-timeout-ms", "200"},
        {"garbage", answer(200, "<html>oops"), AnswerKind::JsonObject, false, 200},
        {"array for an object", answer(200, "[1,2]"), AnswerKind::JsonObject, false, 200},
        {"20 MiB announced", huge, AnswerKind::JsonObject, false, 200},
        {"20 MiB unannounced", hugeUnannounced, AnswerKind::JsonObject, false, 200},
        // Qt waits on a body cut short of its length: the transfer timeout ends it.
        {"short of its length", shortBody, AnswerKind::JsonObject, false, 200, "net-transfer-timeout-ms", "300"},
        {"media under its cap", media, AnswerKind::Media, true, 200},
        {"media over its cap", media, AnswerKind::Media, false, 200, "stream-max-media-MiB", "2"},
    };
    int index = 0;
    for (const Case &row : cases) {
        const QString path = QStringLiteral("/case%1").arg(index++);
        script(path, {row.answer});
        // Both settings are cleared for each row, or the 200 ms timeout of the held answer would
        // carry over to the rows after it.
        setConnect("net-transfer-timeout-ms", QString());
        setConnect("stream-max-media-MiB", QString());
        if (row.setting)
            setConnect(row.setting, QLatin1String(row.value));
        ServiceCall call;
        call.target = path;
        call.kind = row.kind;
        // A fresh capture per row, so a warning from an earlier failure cannot stand in for this
        // one.
        dj::test::LogCapture log;
        const ServiceAnswer got = run(call);
        EXPECT_EQ(got.ok, row.ok) << row.name << ": " << got.errorText.toStdString();
        // A row that fails although its head said 200 is not held to a status, as the failure lies
        // in the body or the wait. A 404 row must report 404.
        if (row.status != 200 || row.ok)
            EXPECT_EQ(got.status, row.status) << row.name;
        EXPECT_EQ(requests(path), 1) << row.name << ": nothing is retried";
        if (!row.ok) {
            EXPECT_FALSE(got.errorText.isEmpty()) << row.name;
            EXPECT_TRUE(got.json.isNull()) << row.name << ": nothing parsed";
            EXPECT_TRUE(got.body.isEmpty()) << row.name;
            EXPECT_FALSE(log.lines(QtWarningMsg).isEmpty()) << row.name << ": the failure is logged";
        } else if (row.kind == AnswerKind::Media) {
            EXPECT_EQ(got.body.size(), row.answer.generatedSize) << row.name;
        } else {
            EXPECT_FALSE(got.json.isNull()) << row.name;
        }
    }
}

// Covers two ways to reach nobody, a refused port and a name that does not resolve, and expects
// Qt's own error code plus a single alert for each.
TEST_P(RequestPolicy, ADeadNetworkFailsAndAlertsNamingTheService)
{
    // A one-second transfer timeout: an answer that came through it would
    // say "did not answer in time", not what a dead network says.
    setConnect("net-transfer-timeout-ms", QStringLiteral("1000"));
    const QString scheme = https() ? QStringLiteral("https") : QStringLiteral("http");
    struct Case
    {
        const char *name;
        QString base;
        QNetworkReply::NetworkError error;
    };
    const Case cases[] = {
        {"refused port", QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(closedPort()),
         QNetworkReply::ConnectionRefusedError},
        {"unknown host", QStringLiteral("%1://nowhere.invalid").arg(scheme), QNetworkReply::HostNotFoundError},
    };
    for (const Case &row : cases) {
        // The connection already exists, so this also needs the address to be read anew for the
        // next call.
        setConnect("SC-api-base", row.base);
        ServiceCall call;
        call.target = QStringLiteral("/me");
        QStringList alerts;
        const ServiceAnswer got = run(call, &alerts);
        EXPECT_FALSE(got.ok) << row.name;
        EXPECT_EQ(got.error, row.error) << row.name << ": " << got.errorText.toStdString();
        // Stops the test here on a wrong count, because the next line reads the first entry.
        ASSERT_EQ(alerts.size(), 1) << row.name << ": the alert comes with the failure";
        EXPECT_TRUE(alerts.first().contains(QStringLiteral("SoundCloud"))) << alerts.first().toStdString();
    }
}

// Switches the base address back and forth on living connections to show that being configured is
// worked out from the present settings. The call then fails with one fixed text, and still through
// the ordinary delayed answer.
TEST_P(RequestPolicy, APlaceholderSendsNothingAndSaysNotConfigured)
{
    setConnect("SC-api-base", QString()); // the placeholder
    EXPECT_FALSE(m_connection->isConfigured());
    EXPECT_TRUE(m_connection->baseUrl().host().endsWith(QStringLiteral("example.invalid")));
    // The third argument lists further settings that must be filled. With the address set but no
    // client id, this connection stays unconfigured while the plain one is ready.
    ServiceConnection needsId(QStringLiteral("SoundCloud"), QStringLiteral("SC-api-base"),
                              {QStringLiteral("SC-client-id")});
    setConnect("SC-api-base", origin());
    EXPECT_TRUE(m_connection->isConfigured());
    EXPECT_FALSE(needsId.isConfigured()) << "no client id yet";
    setConnect("SC-api-base", QString());
    ServiceCall call;
    call.target = QStringLiteral("/me");
    QStringList alerts;
    const ServiceAnswer got = run(call, &alerts);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("SoundCloud is not configured")});
}

TEST_P(RequestPolicy, ASignedRequestStaysOnItsOrigin)
{
    // localhost is the same machine under another origin.
    QUrl elsewhere(origin());
    // Scheme and port stay the same, so a request that did go there would reach this very server
    // and show up in the count. That is what makes a count of 0 for /landing mean something.
    elsewhere.setHost(QStringLiteral("localhost"));
    script(QStringLiteral("/away"), {[&] {
               ScriptedAnswer redirect = answer(302, QByteArray());
               redirect.location = (elsewhere.toString() + QStringLiteral("/landing")).toLatin1();
               return redirect;
           }()});
    script(QStringLiteral("/near"), {[] {
               ScriptedAnswer redirect = answer(302, QByteArray());
               // A relative target resolves against the request's own address and so stays on the
               // origin.
               redirect.location = "/landing";
               return redirect;
           }()});
    script(QStringLiteral("/landing"), {answer(200, "{\"landed\":true}")});
    ServiceCall signedCall;
    // This header is what makes the call a signed one; the target alone would not hold it to its
    // origin.
    signedCall.headers = {{"Authorization", "OAuth SECRET-TOKEN"}};
    signedCall.target = QStringLiteral("/away");
    const ServiceAnswer refused = run(signedCall);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(requests(QStringLiteral("/landing")), 0) << "the token never left its origin";

    signedCall.target = QStringLiteral("/near");
    EXPECT_TRUE(run(signedCall).ok) << "a redirect on the base's origin is followed";
    // The followed redirect is the one landing so far. The refusals below must leave the count at
    // 1.
    EXPECT_EQ(requests(QStringLiteral("/landing")), 1);

    // A full address in place of a path, as a service may give for its next page. It is refused
    // before any redirect is involved.
    signedCall.target = elsewhere.toString() + QStringLiteral("/landing");
    EXPECT_FALSE(run(signedCall).ok) << "a next page on another origin";
    EXPECT_EQ(requests(QStringLiteral("/landing")), 1);

    // The services' own token and session headers are held to the same origin.
    for (const QByteArray &header : {QByteArray("X-User-Auth-Token"), QByteArray("X-Tidal-SessionId")}) {
        ServiceCall tokenCall;
        tokenCall.headers = {{header, "SECRET-TOKEN"}};
        tokenCall.target = QStringLiteral("/away");
        EXPECT_FALSE(run(tokenCall).ok) << header.constData();
        EXPECT_EQ(requests(QStringLiteral("/landing")), 1) << header.constData();
    }

    ServiceCall unsignedCall;
    // The same redirect that was refused above, so the missing header is the sole difference.
    unsignedCall.target = QStringLiteral("/away");
    EXPECT_TRUE(run(unsignedCall).ok) << "without a token any web redirect is followed";
}

// A call that carries who the user is in its path keeps to its origin like a
// signed one.
TEST_P(RequestPolicy, AnIdentifyingCallStaysOnItsOrigin)
{
    QUrl elsewhere(origin());
    elsewhere.setHost(QStringLiteral("localhost"));
    ScriptedAnswer redirect = answer(302, QByteArray());
    redirect.location = (elsewhere.toString() + QStringLiteral("/landing")).toLatin1();
    script(QStringLiteral("/dj/me"), {redirect});
    script(QStringLiteral("/landing"), {answer(200, "{}")});
    ServiceCall call;
    call.target = QStringLiteral("/dj/me");
    // No secret header is set here, so this flag alone must stop the redirect.
    call.keepOrigin = true;
    EXPECT_FALSE(run(call).ok);
    EXPECT_EQ(requests(QStringLiteral("/landing")), 0);
}

// A caller's own cap on the answer, the raw bytes it reads itself, its cancel
// and its wish for https only.
TEST_P(RequestPolicy, ACallerMayCapReadRawCancelAndAskForHttps)
{
    // 2000 spaces and the 8 characters of the text make 2008 bytes, the size named in the error
    // below. It is not JSON, so a parse would fail.
    const QByteArray body = QByteArray(2000, ' ') + "not JSON";
    script(QStringLiteral("/raw"), {answer(200, body)});
    ServiceCall raw;
    raw.target = QStringLiteral("/raw");
    raw.kind = AnswerKind::Raw;
    const ServiceAnswer whole = run(raw);
    EXPECT_TRUE(whole.ok) << "raw bytes are not parsed";
    EXPECT_EQ(whole.body, body);
    // Below the 2008 bytes scripted; the same call succeeded a moment ago without a cap of its
    // own.
    raw.maxBytes = 1000;
    const ServiceAnswer capped = run(raw);
    EXPECT_FALSE(capped.ok);
    EXPECT_EQ(capped.errorText, QStringLiteral("SoundCloud: the answer is too large (2008 bytes)"));

    ScriptedAnswer held = answer(200, "{}");
    // Keeps the answer back, so the request is still open when it is aborted.
    held.held = true;
    script(QStringLiteral("/held"), {held});
    ServiceCall waiting;
    waiting.target = QStringLiteral("/held");
    QSignalSpy alerts(dj::net::NetAlerts::instance(), &dj::net::NetAlerts::send_error);
    int calls = 0;
    ServiceAnswer cancelled;
    // The send returns an id, and the connection gives the network reply that belongs to it, which
    // the abort needs.
    QNetworkReply *reply = m_connection->reply(m_connection->send(waiting, [&](const ServiceAnswer &got) {
        ++calls;
        cancelled = got;
    }));
    ASSERT_TRUE(reply);
    // Waits until the server has the request, so that the abort meets one that is truly under way.
    ASSERT_TRUE(dj::test::waitFor([&] { return requests(QStringLiteral("/held")) == 1; }));
    ServiceConnection::abort(reply);
    // Unlike a send, an abort delivers the answer before it returns. It also differs from a cancel
    // by id, which gives no answer.
    EXPECT_EQ(calls, 1) << "answered from within the abort";
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.errorText, QStringLiteral("Operation canceled"));
    QTest::qWait(20);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(alerts.count(), 0) << "the user's own cancel is no dead network";
    if (https())
        m_https->release();

    EXPECT_TRUE(m_connection->isConfigured());
    m_connection->setHttpsOnly(true);
    // The address is unchanged, so the plain HTTP run loses its configured state and the HTTPS run
    // keeps it.
    EXPECT_EQ(m_connection->isConfigured(), https());
    if (!https()) {
        // The call still has its cap of 1000, yet the error speaks of configuration and not of
        // size, so it was turned down before the answer could matter.
        const ServiceAnswer refused = run(raw);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.errorText, QStringLiteral("SoundCloud is not configured"));
    }
}

TEST_P(RequestPolicy, AnUnknownAuthorityIsRefusedAndNothingParsed)
{
    // Plain HTTP has no certificate to refuse.
    if (!https())
        GTEST_SKIP() << "TLS only";
    // Takes back the authority SetUp had set. No request has gone out yet, so there is no open
    // connection to reuse.
    setConnect("net-extra-ca", QString());
    script(QStringLiteral("/me"), {answer(200, "{\"id\":1}")});
    dj::test::LogCapture log;
    ServiceCall call;
    call.target = QStringLiteral("/me");
    const ServiceAnswer got = run(call);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(got.json.isNull());
    // The handshake fails before any HTTP is sent, so the server records nothing.
    EXPECT_EQ(requests(QStringLiteral("/me")), 0) << "no request went over the unchecked connection";
    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("ssl error:")).isEmpty()) << log.lines().join('\n').toStdString();
}

// Goes through three kinds of failure, an error status, a refused redirect and a dead port, with
// secrets in query, headers, body and redirect target. They share the word SECRET, so one search
// over the whole log finds a leak from any of them.
TEST_P(RequestPolicy, LogsOfFailingRequestsHoldNoSecret)
{
    script(QStringLiteral("/secret"), {answer(404, "{\"access_token\":\"SECRET-body\"}")});
    QUrl elsewhere(origin());
    elsewhere.setHost(QStringLiteral("localhost"));
    ScriptedAnswer redirect = answer(302, QByteArray());
    // The target holds a secret of its own, which a message about the refused redirect could give
    // away.
    redirect.location = (elsewhere.toString() + QStringLiteral("/x?code=SECRET-code")).toLatin1();
    script(QStringLiteral("/redirect"), {redirect});
    const QString query = QStringLiteral("?user_auth_token=SECRET-1&password=SECRET-2&request_sig=SECRET-3"
                                         "&client_secret=SECRET-4&code=SECRET-5&access_token=SECRET-6"
                                         "&refresh_token=SECRET-7&plain=visible");
    const QList<QPair<QByteArray, QByteArray>> headers = {{"Authorization", "Bearer SECRET-8"},
                                                          {"X-User-Auth-Token", "SECRET-9"},
                                                          {"X-Tidal-SessionId", "SECRET-10"}};
    dj::test::LogCapture log;
    for (const QString &path : {QStringLiteral("/secret"), QStringLiteral("/redirect")}) {
        ServiceCall call;
        call.target = path + query;
        call.headers = headers;
        EXPECT_FALSE(run(call).ok);
    }
    setConnect("SC-api-base", QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    ServiceCall offline;
    offline.target = QStringLiteral("/secret") + query;
    offline.headers = headers;
    EXPECT_FALSE(run(offline).ok);
    const QString all = log.lines().join(QLatin1Char('\n'));
    // Without this an empty log would pass the search below.
    EXPECT_FALSE(all.isEmpty());
    EXPECT_FALSE(all.contains(QStringLiteral("SECRET"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("plain=visible"))) << "only secrets are hidden: " << all.toStdString();
}

// Cancels one call under way and one that has already failed but not yet answered, then shows that
// the connection still serves a third. The answer and progress counters must both stay at 0.
TEST_P(RequestPolicy, ACancelledRequestNeverAnswers)
{
    ScriptedAnswer slow = answer(200, "{}");
    // Long enough that the cancel right after the send comes before the answer.
    slow.delayMs = 150;
    script(QStringLiteral("/slow"), {slow});
    ServiceCall slowCall;
    slowCall.target = QStringLiteral("/slow");
    int answers = 0;
    int progress = 0;
    slowCall.progress = [&](qint64, qint64) { ++progress; };
    const auto first = m_connection->send(slowCall, [&](const ServiceAnswer &) { ++answers; });
    m_connection->cancel(first);
    // One that fails at once, before its answer is delivered.
    ServiceCall elsewhere;
    // A scheme that is not served, so the failure is known at once. Its answer is still waiting
    // for the event loop when the cancel arrives, and must be dropped there.
    elsewhere.target = QStringLiteral("ftp://127.0.0.1/x");
    m_connection->cancel(m_connection->send(elsewhere, [&](const ServiceAnswer &) { ++answers; }));
    m_connection->cancel(12345); // unknown: ignored
    ServiceCall again = slowCall;
    // The copy would otherwise count its own progress and spoil the check for the cancelled call.
    again.progress = nullptr;
    const ServiceAnswer after = run(again);
    EXPECT_TRUE(after.ok) << "the connection goes on";
    // Longer than the 150 ms delay, so a late answer to the cancelled call would have come by now.
    QTest::qWait(200);
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(progress, 0);
}

// Sets both limits on the call itself, without touching the settings that hold for the whole
// connection.
TEST_P(RequestPolicy, ACallsOwnCapAndStallLimitHold)
{
    ScriptedAnswer big = answer(200, QByteArray(5000, 'x'));
    script(QStringLiteral("/big"), {big});
    ServiceCall capped;
    capped.target = QStringLiteral("/big");
    capped.kind = AnswerKind::Media;
    capped.maxBytes = 4000;
    EXPECT_FALSE(run(capped).ok);
    // Zero means no cap of the call's own. The one for media then applies, and 5000 bytes fit
    // under it.
    capped.maxBytes = 0;
    EXPECT_TRUE(run(capped).ok);
    ScriptedAnswer stalled = answer(200, "{}");
    stalled.stallAfterHeaders = true;
    script(QStringLiteral("/stall"), {stalled});
    ServiceCall stalling;
    stalling.target = QStringLiteral("/stall");
    // The wait ends after 200 ms for this call, with the text that tells a silent server from a
    // dead network.
    stalling.stallMs = 200;
    const ServiceAnswer timedOut = run(stalling);
    EXPECT_FALSE(timedOut.ok);
    EXPECT_TRUE(timedOut.errorText.contains(QLatin1String("did not answer in time"))) << timedOut.errorText.toStdString();
}

// Runs the suite with false and true and names the runs, so a failure shows which scheme it came
// from.
INSTANTIATE_TEST_SUITE_P(HttpAndHttps, RequestPolicy, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Https" : "Http"; });

} // namespace
