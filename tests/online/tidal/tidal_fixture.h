#pragma once

// A TIDAL world on 127.0.0.1: every base address of the service on one local
// HTTPS server, a configured client id and redirect host.

#include "common/settings_manager.h"
#include "online/net/service_connection.h"
#include "tests/support/local_https_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace dj::test::tidal {

inline ScriptedAnswer jsonAnswer(const QByteArray &body, int status = 200)
{
    ScriptedAnswer made;
    made.status = status;
    made.body = body;
    made.contentType = "application/json";
    return made;
}

inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The error table every request family runs.
struct DeadEnd
{
    const char *name;
    ScriptedAnswer answer;
    const char *timeoutMs = nullptr; // "net-transfer-timeout-ms" for the case
};

inline QList<DeadEnd> deadEnds()
{
    ScriptedAnswer stalled = jsonAnswer("{}");
    stalled.stallAfterHeaders = true;
    ScriptedAnswer huge = jsonAnswer(QByteArray());
    huge.generatedSize = 20 * 1024 * 1024;
    return {
        {"401", jsonAnswer("{\"status\":401}", 401)}, {"403", jsonAnswer("{\"status\":403}", 403)},
        {"404", jsonAnswer("{\"status\":404}", 404)}, {"429", jsonAnswer("{\"status\":429}", 429)},
        {"500", jsonAnswer("{\"status\":500}", 500)}, {"time-out", stalled, "300"},
        {"garbage", jsonAnswer("<html>oops")},        {"huge body", huge},
    };
}

class TidalWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        trustTestAuthority();
        for (const char *key : {"TIDAL-login-base", "TIDAL-auth-base", "TIDAL-api-base", "TIDAL-image-base"})
            setConnect(key, server.url().toString());
        setConnect("TIDAL-account-page", server.url(QStringLiteral("/account")).toString());
        setConnect("TIDAL-connect-host", QStringLiteral("connect.test"));
        setConnect("TIDAL-client-id", QStringLiteral("client-7"));
    }

    void TearDown() override { settings_manager::save_and_close(); }

    static void setConnect(const char *key, const QString &value)
    {
        settings_manager::instance()->set_value(SETTINGS_CONNECT, QLatin1String(key), value);
    }

    // Lets the event loop run a little, for what must not happen.
    static void settle() { QTest::qWait(60); }

    // The requests since the last call.
    QList<RecordedRequest> newRequests()
    {
        const QList<RecordedRequest> all = server.requests();
        const QList<RecordedRequest> fresh = all.mid(seen);
        seen = all.size();
        return fresh;
    }

    // Waits for `count` new requests (and a little more, for any beyond).
    QList<RecordedRequest> waitRequests(int count)
    {
        EXPECT_TRUE(waitFor([&] { return server.requests().size() >= seen + count; }));
        settle();
        return newRequests();
    }

    TempHome home;
    LocalHttpsServer server;
    int seen = 0;
};

} // namespace dj::test::tidal
