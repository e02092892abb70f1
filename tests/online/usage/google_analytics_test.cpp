// The analytics client against a local HTTPS collector: the fields of each
// hit, one hit on its way at a time with the rest queued (and the queue's
// bound), and no hit at all while it is off, without a property id or with
// the placeholder address.

#include "online/usage/google_analytics.h"

#include "common/app_folders.h"
#include "common/settings_manager.h"
#include "tests/support/local_https_server.h"
#include "tests/support/open_sockets.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTest>
#include <gtest/gtest.h>

namespace dj {
namespace {

void setGeneral(const char *key, const QString &value)
{
    settings_manager::instance()->set_value(SETTINGS_GENERAL, QLatin1String(key), value);
}

class AnalyticsClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedTls = QSslConfiguration::defaultConfiguration();
        QSslConfiguration plain = m_savedTls;
        plain.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(plain);
        settings_manager::instance()->set_value(SETTINGS_CONNECT, QStringLiteral("net-extra-ca"),
                                                QString::fromLatin1(test::testAuthorityPem()));
        test::ScriptedAnswer held;
        held.body = "GIF89a";
        held.held = true;
        server.setAnswer(QStringLiteral("/collect"), held);
        setGeneral(googleAnalytics::kServerKey, server.url().toString());
        setGeneral("analytics-tid", QStringLiteral("UA-TEST-2"));
        setGeneral("lang-file-sufix", QString());
        client()->setEnabled(true);
    }

    void TearDown() override
    {
        // Whatever is still queued goes before the next test.
        while (client()->queuedHits() > 0 || server.requests().size() > released) {
            server.release();
            ++released;
            QTest::qWait(5);
        }
        server.release();
        QTest::qWait(20);
        settings_manager::save_and_close();
        QSslConfiguration::setDefaultConfiguration(m_savedTls);
    }

    static googleAnalytics *client() { return googleAnalytics::instance(); }

    // Waits for the next hit, answers it and returns its body.
    QString nextHit()
    {
        const int count = released + 1;
        EXPECT_TRUE(test::waitFor([&] { return server.requests().size() >= count; }));
        if (server.requests().size() < count)
            return QString();
        const auto request = server.requests().at(count - 1);
        EXPECT_EQ(request.path, QStringLiteral("/collect"));
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        EXPECT_TRUE(request.headers.value("user-agent").startsWith("QUAVEX/"));
        server.release();
        ++released;
        return QString::fromUtf8(request.body);
    }

    test::TempHome home;
    test::LocalHttpsServer server;
    int released = 0;
    QSslConfiguration m_savedTls;
};

TEST_F(AnalyticsClient, HitsCarryTheirFieldsAndGoOneAtATimeInTheirOrder)
{
    // The client lives as long as the program: its id is the installation's
    // when it was made, and the screen the last one any test showed.
    const QString start = QStringLiteral("v=1&tid=UA-TEST-2&cid=<id>");
    // Made while a reply is awaited, each waits for the one before.
    client()->setScreen(QStringLiteral("Prepare"));
    client()->setNotification(QStringLiteral("CPU_Archi"));
    client()->setException(QStringLiteral("it broke"), false);
    setGeneral("lang-file-sufix", QStringLiteral("de"));
    client()->setScreen(QStringLiteral("home"));
    client()->setNotificationWithLabel(QStringLiteral("a&b=c"), QStringLiteral("x=y&z"));
    client()->setNotification(QStringLiteral("eXiT"));
    client()->setException(QStringLiteral("fatal one"), true);
    ASSERT_TRUE(test::waitFor([&] { return !server.requests().isEmpty(); }));
    QTest::qWait(20);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(client()->queuedHits(), 6);

    const QStringList expected = {
        start + QStringLiteral("&t=screenview&an=QUAVEX&av=") + common::programVersion()
            + QStringLiteral("&aid=dj.quavex.v") + common::programVersion().section(QLatin1Char('.'), 0, 0)
            + QStringLiteral("&aiid=dj.quavex&cd=Prepare&sr=") + common::primaryScreenSize()
            + QStringLiteral("&ds=app&ul=") + QLocale::system().name(),
        start + QStringLiteral("&t=event&ec=notification&ea=CPU_Archi&ev=0&ds=app&cd=Prepare"),
        start + QStringLiteral("&t=exception&exd=it broke&exf=0&ds=app&cd=Prepare"),
        start + QStringLiteral("&t=screenview&an=QUAVEX&av=") + common::programVersion()
            + QStringLiteral("&aid=dj.quavex.v") + common::programVersion().section(QLatin1Char('.'), 0, 0)
            + QStringLiteral("&aiid=dj.quavex&cd=home&sr=") + common::primaryScreenSize()
            + QStringLiteral("&ds=app&ul=de"),
        start + QStringLiteral("&t=event&ec=notification&ea=a&b=c&el=x=y&z&ev=0&ds=app&cd=home"),
        start + QStringLiteral("&t=event&ec=notification&ea=eXiT&ev=0&ds=app&cd=home&sc=end"),
        start + QStringLiteral("&t=exception&exd=fatal one&exf=1&ds=app&cd=home"),
    };
    static const QRegularExpression id(QStringLiteral("&cid=[0-9a-f-]{36}&"));
    for (const QString &hit : expected)
        EXPECT_EQ(nextHit().replace(id, QStringLiteral("&cid=<id>&")), hit);
    EXPECT_EQ(client()->queuedHits(), 0);
}

TEST_F(AnalyticsClient, TheQueueIsBoundedAndSwitchingOffEmptiesIt)
{
    for (int n = 0; n <= googleAnalytics::kQueueLimit + 10; ++n)
        client()->setNotificationWithLabel(QStringLiteral("hit"), QString::number(n));
    EXPECT_EQ(client()->queuedHits(), googleAnalytics::kQueueLimit);
    for (int n = 0; n <= googleAnalytics::kQueueLimit; ++n)
        EXPECT_TRUE(nextHit().contains(QStringLiteral("&el=%1&").arg(n)));
    QTest::qWait(20);
    EXPECT_EQ(server.requests().size(), googleAnalytics::kQueueLimit + 1) << "the hits beyond the bound are dropped";

    client()->setNotification(QStringLiteral("one"));
    client()->setNotification(QStringLiteral("two"));
    client()->setEnabled(false);
    EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("analytics")), QStringLiteral("0"));
    EXPECT_EQ(client()->queuedHits(), 0);
    nextHit();
    QTest::qWait(20);
    EXPECT_EQ(server.requests().size(), googleAnalytics::kQueueLimit + 2);
}

TEST_F(AnalyticsClient, NoHitWhileOffWithoutPropertyIdOrWithThePlaceholder)
{
    const struct
    {
        const char *why;
        bool on;
        const char *tid;
        const char *address; // null: the test server
    } cases[] = {
        {"off", false, "UA-TEST-2", nullptr},
        {"no property id", true, "", nullptr},
        {"placeholder", true, "UA-TEST-2", "https://analytics.example.invalid"},
        {"plain http", true, "UA-TEST-2", "http://127.0.0.1:9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        client()->setEnabled(c.on);
        setGeneral("analytics-tid", QLatin1String(c.tid));
        setGeneral(googleAnalytics::kServerKey, c.address ? QLatin1String(c.address) : server.url().toString());
        const int sockets = test::openSockets();
        client()->setScreen(QStringLiteral("Browser"));
        client()->setNotification(QStringLiteral("exit"));
        client()->setException(QStringLiteral("x"), true);
        QTest::qWait(20);
        EXPECT_EQ(test::openSockets(), sockets);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace dj
