// The SoundCloud and TIDAL connect pages: when the sign-in or the checkout
// page opens, which redirects they take, what they show.

#include "online/net/accounts.h"
#include "online/soundcloud/soundcloud_manager.h"
#include "online/soundcloud/soundcloud_profile.h"
#include "tests/online/soundcloud/soundcloud_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/screen_shot.h"
#include "tests/support/url_catcher.h"
#include "view/connect/soundcloud_widget.h"
#include "view/connect/tidal_widget.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>

namespace {

using dj::test::jsonAnswer;
using dj::view::SoundCloudWidget;
using dj::view::TidalWidget;

// Drives the connect pages by hand and watches what leaves them: opened pages are recorded by a
// URL catcher, and requests are counted at the fixture's server. A SoundCloud test calls
// requestAccess to start a sign-in, reads the state out of the caught URL and hands the page a
// redirect that carries it. Signals and log lines then tell whether the redirect was taken or
// dropped. The TIDAL tests stand outside the fixture, with a temporary home and, for the stored
// login, a stub of the accounts that must outlive the page.
bool logHas(const dj::test::LogCapture &log, const QString &text)
{
    return log.lines().join(QLatin1Char('\n')).contains(text);
}

// A page as it shows on the accounts page's dark ground.
void saveOnDarkGround(QWidget &page, const QString &file)
{
    const QImage shot = dj::test::screenShot(page);
    // RGB32 has no alpha, so what the shot leaves transparent is saved in the ground's colour.
    QImage ground(shot.size(), QImage::Format_RGB32);
    ground.fill(QColor(0x1f, 0x1f, 0x1d));
    // The painter is a temporary that ends with this statement, so nothing paints on the image any
    // more when it is saved.
    QPainter(&ground).drawImage(0, 0, shot);
    // The tests pass bare file names, so the picture lands in the directory the test runs in.
    EXPECT_TRUE(ground.save(file));
}

// The accounts with a TIDAL login only.
class TidalAccounts : public dj::net::Accounts
{
public:
    // Apart from the TIDAL token, each answer is empty or false and each change is ignored.
    dj::net::SoundCloudAccount soundCloudAccount() const override { return {}; }
    bool isSoundCloudLoggedIn() const override { return false; }
    bool isSoundCloudHighTier() const override { return false; }
    QString tidalRefreshToken() const override { return token; }
    QString mixcloudToken() const override { return {}; }
    dj::net::QobuzAccount qobuzAccount() const override { return {}; }
    void soundCloudAccountChanged(const dj::net::SoundCloudAccount &) override {}
    // Keeps what the page reports, so a disconnect can be read back as an empty token.
    void tidalTokenChanged(const QString &changed) override { token = changed; }
    void mixcloudTokenChanged(const QString &) override {}
    void qobuzLoginStateChanged(const dj::net::QobuzAccount &) override {}
    void storeAccountTokens() override {}

    // Not empty from the start, so a page built while this stub is set finds a stored login.
    QString token = QStringLiteral("t");
};

// Builds a new page on the fixture's profile for each test.
class ConnectPages : public dj::test::SoundCloudWorld
{
protected:
    void SetUp() override
    {
        SoundCloudWorld::SetUp();
        page = std::make_unique<SoundCloudWidget>(&profile);
    }

    void TearDown() override
    {
        // The page keeps a pointer to the profile, so it goes before the base class takes its
        // world down.
        page.reset();
        SoundCloudWorld::TearDown();
    }

    // Takes the state from the newest caught URL. A requestAccess that opened a page has to come
    // first, since last() must not be called on an empty list.
    QString pendingState()
    {
        return QUrlQuery(QUrl(catcher.opened.last())).queryItemValue(QStringLiteral("state"));
    }

    dj::test::UrlCatcher catcher{"https"};
    std::unique_ptr<SoundCloudWidget> page;
};

TEST_F(ConnectPages, RequestAccessOpensTheSignInOrTheCheckout)
{
    struct Row
    {
        const char *name;
        // The field opened is the flag set before the call, as if a sign-in page had been opened
        // earlier; it is not an expected result.
        bool loggedIn, highTier, wantHighTier, opened;
        bool answer;
        const char *opens; // path of what opens, or ""
    };
    // The last two rows differ in that flag alone: signed in without the tier, a first request
    // goes to the sign-in and answers true, a second goes to the checkout and answers false. Being
    // signed out outranks the flag, which still leads to the sign-in.
    const QList<Row> rows = {
        {"signed in, tier not wanted", true, false, false, false, true, ""},
        {"high tier", true, true, true, false, true, ""},
        {"signed out", false, false, false, false, true, "/connect"},
        {"signed out, tier wanted", false, false, true, true, true, "/connect"},
        {"tier wanted the first time", true, false, true, false, true, "/connect"},
        {"tier wanted again", true, false, true, true, false, "/go/buy/go-plus"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        profile.setLoggedIn(row.loggedIn);
        profile.setHighTier(row.highTier);
        // Set in each row, because a row that opens the sign-in leaves the flag true for the next
        // one.
        page->manager()->setLoginPageOpened(row.opened);
        catcher.opened.clear();
        EXPECT_EQ(page->requestAccess(row.wantHighTier), row.answer);
        // Wrapped in a QByteArray to compare the text; two plain char pointers would compare
        // addresses.
        if (QByteArray(row.opens).isEmpty()) {
            EXPECT_TRUE(catcher.opened.isEmpty());
            continue;
        }
        ASSERT_EQ(catcher.opened.size(), 1);
        EXPECT_EQ(QUrl(catcher.opened[0]).path(), QLatin1String(row.opens));
        // This flag is what sends a later request for the tier to the checkout.
        if (QByteArray(row.opens) == "/connect")
            EXPECT_TRUE(page->manager()->loginPageOpened());
    }
    // Without a profile nothing opens.
    catcher.opened.clear();
    // Even with the tier wanted, the answer is true when there is no profile.
    page->setProfile(nullptr, false);
    EXPECT_TRUE(page->requestAccess(true));
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST_F(ConnectPages, ANotConfiguredServiceOpensNothing)
{
    // Names under .invalid never resolve; with such a base the page opens nothing and still
    // answers true.
    setConnect("SC-web-base", QStringLiteral("https://soundcloud-web.example.invalid"));
    EXPECT_TRUE(page->requestAccess(false));
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST_F(ConnectPages, OnlyTheDesktopPathWithItsStateIsTaken)
{
    struct Row
    {
        const char *path;
        bool taken;
    };
    // Letter case does not matter, but the whole path has to match: one slash or letter more and
    // the redirect is refused.
    const QList<Row> rows = {{"/desktop", true}, {"/DeskTop", true}, {"/desktop/", false}, {"/desktopx", false},
                             {"/other", false}};
    server.setSequence("POST", QStringLiteral("/oauth2/token"), {jsonAnswer("{}")});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        // Asked again in each row, so a sign-in is waiting whatever the row before did with its
        // own.
        page->requestAccess(false);
        QSignalSpy notified(page.get(), &SoundCloudWidget::sendNotification);
        page->handleAuthRedirect(QUrl(QStringLiteral("quavexsoundcloud://connect.test") + QLatin1String(row.path)
                                      + QStringLiteral("?code=abc&state=") + pendingState()));
        EXPECT_EQ(notified.size(), row.taken ? 1 : 0);
        if (row.taken)
            EXPECT_EQ(notified[0][0].toString(), QStringLiteral("SoundCloud login"));
        // The second taken row expects one request and not two, so the count covers just what came
        // since the last look. A refused path must not send a grant either.
        const auto sent = waitRequests(row.taken ? 1 : 0);
        EXPECT_EQ(sent.size(), row.taken ? 1 : 0) << "one code grant";
    }
    // A wrong state: nothing at all.
    page->requestAccess(false);
    dj::test::LogCapture log;
    QSignalSpy notified(page.get(), &SoundCloudWidget::sendNotification);
    // Path and code are good here, so the refusal rests on the state alone.
    page->handleAuthRedirect(QUrl(QStringLiteral("quavexsoundcloud://connect.test/desktop?code=abc&state=wrong")));
    EXPECT_TRUE(notified.isEmpty());
    EXPECT_TRUE(logHas(log, QStringLiteral("a sign-in redirect that no sign-in waits for was dropped")));
}

TEST_F(ConnectPages, AnErrorCancelsAndALaterCodeStillCounts)
{
    page->requestAccess(false);
    QSignalSpy canceled(page.get(), &SoundCloudWidget::loginCanceled);
    QSignalSpy notified(page.get(), &SoundCloudWidget::sendNotification);
    // One redirect carries both an error and a code: the error cancels and drops the profile, yet
    // the code still goes on to the token request.
    page->handleAuthRedirect(QUrl(QStringLiteral("quavexsoundcloud://connect.test/desktop?error=access_denied&code=abc&state=")
                                  + pendingState()));
    EXPECT_EQ(canceled.size(), 1);
    EXPECT_EQ(page->profile(), nullptr) << "the page forgets its profile";
    EXPECT_EQ(notified.size(), 1);
    // If no request came, value(0) yields an empty one and the comparison fails without reading
    // past the end.
    EXPECT_EQ(waitRequests(1).value(0).path, QStringLiteral("/oauth2/token"));
}

TEST_F(ConnectPages, TheConnectedAreaFollowsTheProfile)
{
    auto *area = page->findChild<QWidget *>(QStringLiteral("_afterLoginWidget"));
    auto *name = page->findChild<QLabel *>(QStringLiteral("_usernameLabel"));
    ASSERT_TRUE(area && name);
    EXPECT_EQ(page->objectName(), QStringLiteral("connect_SoundCloud"));
    // A child of a hidden page is never visible, so the checks below mean something only once the
    // page is shown.
    page->show();
    EXPECT_FALSE(area->isVisible());
    profile.setUserName(QStringLiteral("dj"));
    profile.setLoggedIn(true);
    page->setProfile(&profile, true);
    EXPECT_FALSE(area->isVisible()) << "the high tier is wanted and missing";
    page->setProfile(&profile, false);
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(name->text(), QStringLiteral("Connected as: dj"));
    saveOnDarkGround(*page, QStringLiteral("soundcloud-connect-page.png"));
}

TEST_F(ConnectPages, DisconnectEndsTheAccountWithOrWithoutAToken)
{
    for (const char *token : {"", "tok"}) {
        SCOPED_TRACE(token);
        // Signed in anew each round, as the disconnect of the round before ended the account.
        signIn(false);
        profile.setAccessToken(QLatin1String(token));
        server.setAnswer(QStringLiteral("/sign-out"), jsonAnswer("{}"));
        page->setProfile(&profile, false);
        page->show();
        QSignalSpy disconnected(page.get(), &SoundCloudWidget::disconnectButtonClicked);
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("_disconnectButton")), Qt::LeftButton);
        // Waited for rather than read at once, since a sign-out request may have to be answered
        // first.
        ASSERT_TRUE(dj::test::waitForSignals(disconnected));
        EXPECT_FALSE(profile.isLoggedIn());
        EXPECT_TRUE(profile.refreshToken().isEmpty());
        const auto sent = newRequests();
        // Without a token there is nothing to sign out at the server, so no request goes out, but
        // the login ends all the same.
        EXPECT_EQ(sent.size(), QByteArray(token).isEmpty() ? 0 : 1);
    }
}

TEST_F(ConnectPages, AFeaturesRequestFromThePageComesBackAsFeaturesUpdated)
{
    server.setAnswer(QStringLiteral("/me/features"), jsonAnswer(R"({"features":{"content_high_tier":false}})"));
    server.setAnswer(QStringLiteral("/me.json"), jsonAnswer(R"({"kind":"user","username":"dj","id":3})"));
    server.setAnswer(QStringLiteral("/me/connections.json"), jsonAnswer("[]"));
    signIn(true);
    QSignalSpy features(page.get(), &SoundCloudWidget::featuresUpdated);
    QSignalSpy updated(page.get(), &SoundCloudWidget::ProfileUpdated);
    page->requestFeatures(QStringLiteral("tok"));
    waitRequests(3); // the features, then the account and its connections
    // The avatar's answer is the update that follows.
    page->loadAvatar(server.url(QStringLiteral("/none.png")));
    ASSERT_TRUE(dj::test::waitForSignals(features));
    // The answer must come back through featuresUpdated alone, not as a profile update too.
    EXPECT_TRUE(updated.isEmpty());
    EXPECT_FALSE(profile.isHighTier());
}

TEST(TidalPage, TakesNoRedirectWithoutASignIn)
{
    dj::test::TempHome home;
    TidalWidget page;
    EXPECT_EQ(page.objectName(), QStringLiteral("tidalConnect"));
    EXPECT_FALSE(page.isConnected());
    QSignalSpy notified(&page, &TidalWidget::sendNotification);
    // The last path is not a desktop path, yet all three log the same line: with no sign-in
    // waiting, the path makes no difference.
    for (const char *path : {"/desktop", "/DESKTOP/", "/desktop/x"}) {
        // A new capture for each path, so a line from an earlier one cannot satisfy the check.
        dj::test::LogCapture log;
        page.handleAuthRedirect(QUrl(QStringLiteral("quavextidal://x") + QLatin1String(path) + QStringLiteral("?code=1")));
        EXPECT_TRUE(logHas(log, QStringLiteral("no sign-in waits for was dropped"))) << path;
    }
    EXPECT_TRUE(notified.isEmpty());
}

TEST(TidalPage, ShowsTheStoredLoginUntilDisconnect)
{
    dj::test::TempHome home;
    TidalAccounts accounts;
    // Set before the page is built, which then shows the login from the start. The inner block
    // ends the page while the stub is still in place.
    dj::net::setAccounts(&accounts);
    {
        TidalWidget page;
        page.show();
        auto *area = page.findChild<QWidget *>(QStringLiteral("_afterLoginWidget"));
        ASSERT_TRUE(area);
        EXPECT_TRUE(area->isVisible());
        saveOnDarkGround(page, QStringLiteral("tidal-connect-page.png"));
        QSignalSpy disconnected(&page, &TidalWidget::disconnectButtonClicked);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("_disconnectButton")), Qt::LeftButton);
        // Unlike on the SoundCloud page, the signal is expected as soon as the click returns.
        EXPECT_EQ(disconnected.size(), 1);
        EXPECT_TRUE(accounts.token.isEmpty());
        EXPECT_FALSE(area->isVisible());
    }
    // The stub is a local, so the pointer to it is taken back before it goes.
    dj::net::setAccounts(nullptr);
}

} // namespace
