#pragma once

// A SoundCloud world on 127.0.0.1: every base address of the service on one
// local HTTPS server, a configured client id and secret, and a profile for
// the shared client.

#include "common/settings_manager.h"
#include "online/soundcloud/soundcloud_profile.h"
#include "online/soundcloud/soundcloud_streaming.h"
#include "tests/support/local_https_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace dj::test {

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

class SoundCloudWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        trustTestAuthority();
        for (const char *key : {"SC-api-base", "SC-partner-base", "SC-web-base", "SC-checkout-base"})
            setConnect(key, server.url().toString());
        setConnect("SC-dj-page", server.url(QStringLiteral("/dj")).toString());
        setConnect("SC-connect-host", QStringLiteral("connect.test"));
        setConnect("SC-client-id", QStringLiteral("cid"));
        setConnect("SC-client-secret", QStringLiteral("csecret"));
        client = SoundcloudStreaming::instance();
        client->enableMediaReuse();
        for (int slot = 0; slot < MediaStreamingClient::kDeckSlots; ++slot)
            client->stopRequests(slot, true);
        client->setProfile(&profile);
        settle();
        seen = server.requests().size();
    }

    void TearDown() override
    {
        client->setProfile(nullptr);
        // A pause stops a playing slot's checkpoint clock; its request goes
        // with the slot's.
        for (int slot = 0; slot < MediaStreamingClient::kDeckSlots; ++slot) {
            client->getMedia(QStringLiteral("SOUNDCLOUD://tracks/0"), slot, SoundcloudStreaming::Pause);
            client->stopRequests(slot, true);
        }
        client.reset();
        settings_manager::save_and_close();
    }

    static void setConnect(const char *key, const QString &value)
    {
        settings_manager::instance()->set_value(SETTINGS_CONNECT, QLatin1String(key), value);
    }

    void signIn(bool highTier)
    {
        profile.setAccessToken(QStringLiteral("tok"));
        profile.setRefreshToken(QStringLiteral("refresh-1"));
        profile.setUserId(42);
        profile.setHighTier(highTier);
        profile.setLoggedIn(true);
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
    SoundCloudProfile profile;
    std::shared_ptr<SoundcloudStreaming> client;
    int seen = 0;
};

} // namespace dj::test
