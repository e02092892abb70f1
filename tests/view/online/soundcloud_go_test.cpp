// The SoundCloud subscription popup: when it shows, and how the sign-in it
// asks for comes back as a refresh of the browser's SoundCloud view.

#include "common/settings_manager.h"
#include "common/settings_panel.h"
#include "online/net/accounts.h"
#include "online/soundcloud/soundcloud_manager.h"
#include "online/soundcloud/soundcloud_profile.h"
#include "online/soundcloud/soundcloud_streaming.h"
#include "tests/support/screen_shot.h"
#include "tests/support/temp_home.h"
#include "tests/support/url_catcher.h"
#include "view/connect/soundcloud_widget.h"
#include "view/online/soundcloud_go.h"

#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using dj::view::SoundCloudWidget;
using dj::view::SoundcloudGo;

// The accounts as the popup reads them.
class FakeAccounts : public dj::net::Accounts
{
public:
    dj::net::SoundCloudAccount soundCloudAccount() const override { return account; }
    // Login and tier are read from the same struct the tests write to, so setting a field of
    // account is enough to change what the popup sees.
    bool isSoundCloudLoggedIn() const override { return account.loggedIn; }
    bool isSoundCloudHighTier() const override { return account.highTier; }
    QString tidalRefreshToken() const override { return {}; }
    QString mixcloudToken() const override { return {}; }
    dj::net::QobuzAccount qobuzAccount() const override { return {}; }
    // A change reported through the interface replaces the whole account, including fields a test
    // has set before.
    void soundCloudAccountChanged(const dj::net::SoundCloudAccount &changed) override { account = changed; }
    void tidalTokenChanged(const QString &) override {}
    void mixcloudTokenChanged(const QString &) override {}
    void qobuzLoginStateChanged(const dj::net::QobuzAccount &) override {}
    void storeAccountTokens() override {}

    // Starts from the type's defaults; a test changes it before the action that should read it.
    dj::net::SoundCloudAccount account;
};

// Puts a real SoundCloud sign-in page into the settings store and a popup over a visible main
// window. The tests then play the service's part by emitting the page's signals and by changing
// the accounts.
class SoundcloudGoPopup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global keeps a pointer to this fixture's member, so it is installed before the page
        // and popup are made and cleared in TearDown after both are gone.
        dj::net::setAccounts(&accounts);
        // Every base points at a test host, so the addresses that reach the catcher can be told
        // apart by their path.
        for (const char *key : {"SC-api-base", "SC-partner-base", "SC-web-base", "SC-checkout-base"})
            setConnect(key, QStringLiteral("https://sc.test"));
        setConnect("SC-connect-host", QStringLiteral("connect.test"));
        setConnect("SC-client-id", QStringLiteral("cid"));
        setConnect("SC-client-secret", QStringLiteral("cs"));
        window.resize(1200, 800);
        window.show();
        connectPage = new dj::settings_panel(SETTINGS_CONNECT);
        auto *layout = new QVBoxLayout(connectPage);
        widget = new SoundCloudWidget(&profile, connectPage);
        layout->addWidget(widget);
        // From here on the store owns the page, which is why TearDown hands over a null page
        // instead of deleting this one.
        dj::settings_manager::instance()->set_panel(SETTINGS_CONNECT, connectPage);
        popup = new SoundcloudGo(&window);
    }

    void TearDown() override
    {
        // The popup goes first, while the page and the accounts still exist: after a sign-in the
        // page's widget sits inside the popup.
        delete popup;
        // The store deletes the page it held.
        dj::settings_manager::instance()->set_panel(SETTINGS_CONNECT, nullptr);
        dj::net::setAccounts(nullptr);
        dj::settings_manager::save_and_close();
    }

    static void setConnect(const char *key, const QString &value)
    {
        dj::settings_manager::instance()->set_value(SETTINGS_CONNECT, QLatin1String(key), value);
    }

    QPushButton *button(const char *name) { return popup->findChild<QPushButton *>(QLatin1String(name)); }

    // Declared first, so it is in place before the other members are built and is destroyed after
    // them.
    dj::test::TempHome home;
    // Collects the https addresses the popup opens, in order, instead of starting a browser.
    dj::test::UrlCatcher catcher{"https"};
    FakeAccounts accounts;
    SoundCloudProfile profile;
    QMainWindow window;
    dj::settings_panel *connectPage = nullptr;
    SoundCloudWidget *widget = nullptr;
    SoundcloudGo *popup = nullptr;
};

TEST_F(SoundcloudGoPopup, TheClientsUpsellShowsItAndClosingRefreshesOnce)
{
    EXPECT_FALSE(popup->isVisible());
    // The popup listens to the streaming client from its construction on, so the signal alone has
    // to bring it up.
    emit SoundcloudStreaming::instance()->showUpsell();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->upsellPage()->isVisible());
    EXPECT_FALSE(popup->signinPage()->isVisible());
    EXPECT_TRUE(popup->frame()->isVisible());
    EXPECT_EQ(popup->frame()->size(), QSize(800, 600));
    EXPECT_EQ(popup->frame()->geometry().center(), window.rect().center());
    const QImage shot = dj::test::screenShot(*popup);
    // Written to the working directory for a person to look at; the test does not depend on it.
    shot.save(QStringLiteral("soundcloud-go-popup.png"));
    QSignalSpy refresh(popup, &SoundcloudGo::refreshGo);
    auto *close = popup->findChild<QWidget *>(QStringLiteral("soundcloudGoClose"));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_FALSE(popup->isVisible());
    // The spy was made after the popup was shown, so this one refresh comes from the closing.
    EXPECT_EQ(refresh.size(), 1);
}

TEST_F(SoundcloudGoPopup, ASignInIsAbsorbedOnceThenRefreshes)
{
    QSignalSpy refresh(popup, &SoundcloudGo::refreshGo);
    // Before a sign-in the page's signals reach nothing.
    emit widget->loginCanceled();
    emit widget->featuresUpdated();
    EXPECT_TRUE(refresh.isEmpty());

    // The steps build on one another: each starts from the state the previous one left, so they
    // cannot be reordered or run alone.
    struct Step
    {
        const char *name;
        std::function<void()> act;
        int refreshes; // in all so far
    };
    // Asking for the sign-in twice does not absorb two cancels: the first is swallowed and the
    // second already refreshes, taking the total from 0 to 1. The profile update makes it 2. A new
    // request swallows the next features signal, and the one after that makes it 3.
    const QList<Step> steps = {
        {"sign in", [&] { QTest::mouseClick(button("soundcloudGoSignIn"), Qt::LeftButton); }, 0},
        {"sign in again", [&] { popup->showSignin(true); }, 0},
        {"first cancel is absorbed", [&] { emit widget->loginCanceled(); }, 0},
        {"the second refreshes, once", [&] { emit widget->loginCanceled(); }, 1},
        {"a profile update with go", [&] { emit widget->ProfileUpdated(); }, 2},
        {"a new request", [&] { popup->showSignin(true); }, 2},
        {"its features are absorbed", [&] { emit widget->featuresUpdated(); }, 2},
        {"then features refresh", [&] { emit widget->featuresUpdated(); }, 3},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(refresh.size(), step.refreshes);
    }
    // The widget has moved out of the settings page and into the popup, so its parent changes with
    // a sign-in.
    EXPECT_EQ(widget->parentWidget(), popup->signinPage()) << "the page is shown in the popup";
}

TEST_F(SoundcloudGoPopup, TheTrialAsksForTheHighTierOnlyWhenSignedIn)
{
    // Signed out: the sign-in page, whichever button.
    QTest::mouseClick(button("soundcloudGoTrial"), Qt::LeftButton);
    // Asserted, because the next line reads the list by index.
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(QUrl(catcher.opened[0]).path(), QStringLiteral("/connect"));
    // Signed in without the tier, the sign-in page seen: the checkout.
    profile.setLoggedIn(true);
    // The login state is kept in two places, the page's profile and the accounts, and both are set
    // so that they agree. highTier stays false, which is what sends the trial to the checkout.
    accounts.account.loggedIn = true;
    QTest::mouseClick(button("soundcloudGoTrial"), Qt::LeftButton);
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(QUrl(catcher.opened[1]).path(), QStringLiteral("/go/buy/go-plus"));
    // "Sign in to SoundCloud Go+" never asks for the tier.
    QTest::mouseClick(button("soundcloudGoSignIn"), Qt::LeftButton);
    // Still the two pages from before: no checkout was added.
    EXPECT_EQ(catcher.opened.size(), 2);
    // While a trial waits on a signed-in account without the tier, each
    // profile update repeats it.
    QTest::mouseClick(button("soundcloudGoTrial"), Qt::LeftButton);
    emit widget->ProfileUpdated();
    // Two pages from before, one from this click on the trial, and one more because the profile
    // update repeated it.
    EXPECT_EQ(catcher.opened.size(), 4);
}

TEST_F(SoundcloudGoPopup, ItFollowsTheMainWindow)
{
    emit SoundcloudStreaming::instance()->showUpsell();
    window.move(40, 30);
    window.resize(1000, 700);
    // Gives the window's move and resize time to be delivered before the popup is aligned.
    QTest::qWait(20);
    popup->syncWithParent();
    EXPECT_EQ(popup->size(), window.size());
    EXPECT_EQ(popup->frame()->geometry().center(), window.rect().center());
    // The popup's position equals a point in screen coordinates, so it is a window of its own laid
    // over the main window's content, and a move of the main window has to be followed explicitly.
    EXPECT_EQ(popup->pos(), window.mapToGlobal(QPoint(0, 0)));
}

} // namespace
