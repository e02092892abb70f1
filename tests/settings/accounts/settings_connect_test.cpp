// The accounts page: what it stores and where, its buttons and boxes, and the
// redirects of a second start routed to the right connect widget.

#include "settings/accounts/settings_connect.h"

#include "ui_settings_connect.h"

#include "common/app_folders.h"
#include "common/settings_manager.h"
#include "online/net/service_settings.h"
#include "online/net/token_cipher.h"
#include "online/net/token_key.h"
#include "online/usage/google_analytics.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_check_box.h"
#include "view/connect/service_connect_widget.h"

#include <QFile>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using dj::settings_connect;
using dj::settings_manager;

// A service's connect widget as the services' own will be: it notes what the
// page asks of it.
class FakeConnectWidget : public dj::view::ServiceConnectWidget
{
public:
    // Keeps the sign-in flag of every call in order, so a test can tell a sign-in from a request
    // to show the account, and also count the calls.
    void open(bool signIn) override { opened.append(signIn); }
    void handleAuthRedirect(const QUrl &url) override { redirects.append(url); }
    bool isConnected() const override { return connected; }

    QList<bool> opened;
    QList<QUrl> redirects;
    // Stays false throughout these tests. The page's button still changes to Disconnect, because
    // it follows the account the page was told of and not this answer.
    bool connected = false;
};

// Read and write for the owner (who is the user running the test) only.
const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

// Gives the raw stored text. A token comes back still enciphered and has to go through decipher
// before it is compared.
QString connectValue(const char *key)
{
    return settings_manager::instance()->get_value(SETTINGS_CONNECT, QLatin1String(key));
}

// Writes past the page, so a test can plant a value the page would not store itself, or a marker
// that shows whether the page wrote afterwards.
void setConnectValue(const char *key, const QString &value)
{
    settings_manager::instance()->set_value(SETTINGS_CONNECT, QLatin1String(key), value);
}

// Uses the token key of the current home, so it only reads values enciphered under that home. The
// check is an EXPECT because the ASSERT macros cannot be used in a function that returns a value.
// lastError belongs to the decryption just before it.
QString decipher(const QString &stored)
{
    TokenCipher cipher(dj::net::tokenKey());
    const QString plain = cipher.decryptToString(stored);
    EXPECT_EQ(cipher.lastError(), TokenCipher::ErrorNoError) << stored.toStdString();
    return plain;
}

// Finds a widget by type and object name, so a renamed widget in the form fails here with its
// name. findChild is const yet returns a pointer that can be changed, which lets the tests look
// into a const page too.
template <typename T>
T *child(const QWidget &page, const char *name)
{
    T *found = page.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Signs in to all four services and then confirms as the OK button does: check_settings first,
// save_settings second. Each secret is a different text, so a later search can tell which one
// leaked or went missing.
void login(settings_connect &page)
{
    dj::net::SoundCloudAccount account;
    account.refreshToken = QStringLiteral("SC-REFRESH-SECRET");
    account.userId = QStringLiteral("4711");
    account.userName = QStringLiteral("karl-the-dj");
    account.avatarUrl = QStringLiteral("https://avatars.example.invalid/karl.png");
    account.loggedIn = true;
    page.soundCloudAccountChanged(account);
    page.tidalTokenChanged(QStringLiteral("TIDAL-REFRESH-SECRET"));
    page.mixcloudTokenChanged(QStringLiteral("MIXCLOUD-SECRET"));
    // The fields go by position: the first is the token that comes back as userAuthToken, and the
    // third, 12, is stored as QBZ-user-ID.
    page.qobuzLoginStateChanged({QStringLiteral("QOBUZ-SECRET"), QStringLiteral("11"), QStringLiteral("12"),
                                 QStringLiteral("13")});
    page.check_settings();
    page.save_settings();
}

class AccountsPage : public ::testing::Test
{
protected:
    // Runs before m_home is destroyed, so the settings are written and closed while their folder
    // still exists.
    void TearDown() override { settings_manager::save_and_close(); }

    // A pointer rather than a plain member, so that a test can move to a fresh home halfway
    // through. It is filled when the fixture is built, before the test body creates a page.
    std::unique_ptr<dj::test::TempHome> m_home = std::make_unique<dj::test::TempHome>();
};

// Constructing the page on an empty home is enough to write the defaults; no save is called here.
TEST_F(AccountsPage, FirstStartWritesEveryAccountSettingOnce)
{
    const settings_connect page;
    // The page itself serves as the account store that the service clients ask, and it registers
    // while being constructed.
    EXPECT_EQ(dj::net::accounts(), &page) << "the clients' accounts";
    for (const char *key : {"SC-refresh", "SC-userName", "SC-ID", "SC-avatar-url", "tidal-token"}) {
        // An enciphered empty text is not empty: it takes 8 characters. Whether an account exists
        // can therefore only be told after deciphering, whereas the Mixcloud token below starts as
        // a truly empty value.
        EXPECT_EQ(connectValue(key).size(), 8) << key << ": the cipher text of an empty text";
        EXPECT_EQ(decipher(connectValue(key)), QString()) << key;
    }
    EXPECT_EQ(connectValue("MIXCLOUD-token"), QString());
    EXPECT_EQ(connectValue("default-share-service"), QStringLiteral("0"));
    // For Qobuz, being signed out is a word of its own, enciphered like a real token. A logout
    // writes the same word again.
    EXPECT_EQ(decipher(connectValue("QBZ-token")), QStringLiteral("NO_TOKEN"));
    for (const char *key : {"analytics", "quavex-tracker"})
        EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_GENERAL, QLatin1String(key)), QStringLiteral("1"));
    EXPECT_TRUE(child<dj::view::SvgCheckBox>(page, "checkBoxGoogle")->isChecked());
    EXPECT_TRUE(child<dj::view::SvgCheckBox>(page, "checkBoxQUAVEX")->isChecked());
    // The .invalid domain is reserved and never resolves, so a service host left at its default
    // cannot reach a real server.
    for (const dj::net::ServiceHost &host : dj::net::kServiceHosts) {
        const QUrl placeholder(connectValue(host.key));
        EXPECT_TRUE(placeholder.host().endsWith(QStringLiteral(".example.invalid"))) << host.key;
    }
    for (const char *key : dj::net::kServiceCredentials)
        EXPECT_TRUE(connectValue(key).isEmpty()) << key << ": not configured";
    QFile key(dj::net::tokenKeyPath());
    EXPECT_TRUE(key.exists());
    // Compares the whole set of flags, so one extra permission for the group or for others fails
    // the test as well.
    EXPECT_EQ(key.permissions(), kOwnerOnly);
    // Someone who copies the data folder does not get the key with it. The next test depends on
    // this when it moves config.xml alone.
    EXPECT_FALSE(dj::net::tokenKeyPath().startsWith(dj::common::getAppDataPath())) << "apart from config.xml";
}

// Works in three steps: sign in and search the file for secrets, build a second page in the same
// home, then put the same file into a home with another key.
TEST_F(AccountsPage, AfterLoginsConfigHoldsNoTokenAndAnotherHomeNoAccount)
{
    {
        settings_connect page;
        login(page);
    }
    // Brings config.xml up to date before it is read. Against an older file the search for secrets
    // below would pass without proving anything.
    settings_manager::instance()->save_now();
    const QString config = dj::common::getAppDataPath() + QStringLiteral("/config.xml");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    // Searches the raw bytes for user name, ID and part of the avatar address too, since the
    // SoundCloud account details have to be enciphered just like the tokens.
    for (const char *secret : {"SC-REFRESH-SECRET", "TIDAL-REFRESH-SECRET", "MIXCLOUD-SECRET", "QOBUZ-SECRET",
                               "karl-the-dj", "4711", "avatars.example"})
        EXPECT_FALSE(text.contains(secret)) << secret << " in config.xml";
    EXPECT_EQ(file.permissions(), kOwnerOnly);
    // The Qobuz user ID is stored in plain text, so it is compared without decipher.
    EXPECT_EQ(connectValue("QBZ-user-ID"), QStringLiteral("12"));

    {
        // Nobody signs in on this page; it takes the accounts from the settings while it is
        // constructed, including the text on the button.
        const settings_connect again;
        EXPECT_TRUE(again.isSoundCloudLoggedIn());
        EXPECT_EQ(again.soundCloudAccount().userName, QStringLiteral("karl-the-dj"));
        EXPECT_EQ(again.tidalRefreshToken(), QStringLiteral("TIDAL-REFRESH-SECRET"));
        EXPECT_EQ(again.mixcloudToken(), QStringLiteral("MIXCLOUD-SECRET"));
        EXPECT_EQ(again.qobuzAccount().userAuthToken, QStringLiteral("QOBUZ-SECRET"));
        EXPECT_EQ(child<QPushButton>(again, "_soundCloudConnectPushButton")->text(), QStringLiteral("Disconnect"));
    }

    // The same config.xml in another home, without its token key.
    settings_manager::save_and_close();
    // The settings were closed first, so the next access opens the file of the new home instead of
    // carrying on with the old one.
    m_home = std::make_unique<dj::test::TempHome>();
    QFile copy(dj::common::getAppDataPath() + QStringLiteral("/config.xml"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(text);
    copy.close();
    // Has to exist before the page, because the warning is logged while the page is being
    // constructed.
    dj::test::LogCapture log;
    const settings_connect elsewhere;
    EXPECT_FALSE(elsewhere.isSoundCloudLoggedIn());
    // A token that cannot be deciphered reads as empty and the account as signed out, so no
    // garbled token is handed to a client.
    EXPECT_TRUE(elsewhere.soundCloudAccount().refreshToken.isEmpty());
    EXPECT_TRUE(elsewhere.tidalRefreshToken().isEmpty());
    EXPECT_TRUE(elsewhere.mixcloudToken().isEmpty());
    EXPECT_TRUE(elsewhere.qobuzAccount().userAuthToken.isEmpty());
    EXPECT_FALSE(log.lines(QtWarningMsg).filter(QStringLiteral("sign in again")).isEmpty());
}

TEST_F(AccountsPage, TheDefaultSharingServiceIsStoredOnlyByOk)
{
    {
        settings_connect page;
        auto *mixcloud = child<dj::view::SvgCheckBox>(page, "_mixCloudDefaultCheckBox");
        auto *soundcloud = child<dj::view::SvgCheckBox>(page, "_soundCloudDefaultCheckBox");
        // Sends the box's signal directly in place of a mouse click. The two boxes act as one
        // choice: ticking Mixcloud clears SoundCloud.
        emit mixcloud->clickedSvg();
        EXPECT_TRUE(mixcloud->isChecked());
        EXPECT_FALSE(soundcloud->isChecked());
        // Cancel also ends in save_settings. What differs is the call before it: revert_settings
        // drops the choice, check_settings accepts it. With 1 ticked, the first pair leaves 0
        // stored and the second stores 1.
        page.revert_settings();
        page.save_settings(); // Cancel
        EXPECT_EQ(connectValue("default-share-service"), QStringLiteral("0"));
        // This copy is static, so it must change together with the stored value and not earlier.
        EXPECT_EQ(settings_connect::savedAccountValues.defaultSharingService, 0);
        emit mixcloud->clickedSvg();
        page.check_settings();
        page.save_settings(); // OK
        EXPECT_EQ(connectValue("default-share-service"), QStringLiteral("1"));
        EXPECT_EQ(settings_connect::savedAccountValues.defaultSharingService, 1);
    }
    setConnectValue("default-share-service", QStringLiteral("2"));
    const settings_connect page;
    EXPECT_EQ(page.defaultSharingService(), 0) << "a value other than 0 or 1 is ignored";
}

TEST_F(AccountsPage, TheOptInsSwitchAtOnceEvenWhenCancelled)
{
    settings_connect page;
    auto *google = child<dj::view::SvgCheckBox>(page, "checkBoxGoogle");
    auto *quavex = child<dj::view::SvgCheckBox>(page, "checkBoxQUAVEX");
    // No clickedSvg is sent here, unlike for the sharing boxes: the page has to react to the
    // checked state itself. Both boxes start ticked, so this is a real change.
    google->setChecked(false);
    quavex->setChecked(false);
    page.revert_settings();
    page.save_settings();
    // The running analytics object has to follow as well, not just the stored value, or it would
    // stay on until the next start.
    EXPECT_FALSE(dj::googleAnalytics::instance()->isEnabled());
    EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("analytics")), QStringLiteral("0"));
    EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("quavex-tracker")),
              QStringLiteral("0"));
    const settings_connect next;
    EXPECT_FALSE(child<dj::view::SvgCheckBox>(next, "checkBoxGoogle")->isChecked());
}

TEST_F(AccountsPage, LoginsAndLogoutsWrittenAtOnce)
{
    settings_connect page;
    dj::net::SoundCloudAccount account;
    account.refreshToken = QStringLiteral("first");
    account.loggedIn = true;
    page.soundCloudAccountChanged(account);
    EXPECT_EQ(decipher(connectValue("SC-refresh")), QStringLiteral("first")) << "a new refresh token is stored at once";
    // Overwrites the stored token so that any further write would show, even one of the same
    // token. The account then changes only its name, and the marker must survive.
    setConnectValue("SC-refresh", QStringLiteral("marker"));
    account.userName = QStringLiteral("renamed");
    page.soundCloudAccountChanged(account);
    EXPECT_EQ(connectValue("SC-refresh"), QStringLiteral("marker")) << "the same token stores nothing";

    page.qobuzLoginStateChanged({QStringLiteral("q"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    // A default account means signed out. The IDs then go to 0 and not to an empty text.
    page.qobuzLoginStateChanged(dj::net::QobuzAccount());
    EXPECT_EQ(decipher(connectValue("QBZ-token")), QStringLiteral("NO_TOKEN"));
    for (const char *key : {"QBZ-device-ID", "QBZ-user-ID", "QBZ-credential-ID"})
        EXPECT_EQ(connectValue(key), QStringLiteral("0")) << key;

    page.mixcloudTokenChanged(QStringLiteral("m"));
    page.check_settings();
    page.save_settings();
    // Makes sure something is stored first; otherwise the check for an empty value after the
    // disconnect would prove nothing.
    EXPECT_FALSE(connectValue("MIXCLOUD-token").isEmpty());
    page.mixcloudTokenChanged(QString());
    EXPECT_TRUE(connectValue("MIXCLOUD-token").isEmpty()) << "a Mixcloud disconnect is written at once";
}

TEST_F(AccountsPage, ButtonsOpenTheirServiceWidgetAndRedirectsReachTheirs)
{
    settings_connect page;
    auto *soundcloudButton = child<QPushButton>(page, "_soundCloudConnectPushButton");
    auto *stack = child<QStackedWidget>(page, "stackedWidget");
    EXPECT_FALSE(soundcloudButton->isEnabled()) << "nothing to open yet";
    // Arrives while no widget is set. It must do no harm and must not be kept for later, which is
    // checked once the widgets are in place.
    page.receiveOAuthRedirect(QStringLiteral("quavexsoundcloud://callback?code=1&state=s"));

    auto *soundcloud = new FakeConnectWidget;
    auto *tidal = new FakeConnectWidget;
    page.setServiceWidget(settings_connect::SoundCloud, soundcloud);
    page.setServiceWidget(settings_connect::Tidal, tidal);
    EXPECT_TRUE(soundcloud->redirects.isEmpty()) << "a redirect before the widget existed is dropped";
    EXPECT_TRUE(soundcloudButton->isEnabled());

    struct Case
    {
        const char *url;
        // Null means that neither widget may get the redirect.
        FakeConnectWidget *receiver;
    };
    const Case cases[] = {
        {"quavexsoundcloud://callback?code=2&state=s", soundcloud},
        {"quavextidal://callback?code=3", tidal},
        {"quavexmixcloud://callback?code=4", nullptr}, // no Mixcloud widget
        {"QUAVEXTIDAL://callback", nullptr},            // prefixes are case-sensitive
        {"https://elsewhere.example.invalid/", nullptr},
        {"quavextidal://[broken", nullptr},
    };
    // Each row compares the growth of both lists, so a redirect that reaches the wrong widget
    // fails too. The last row has the Tidal prefix but an unclosed bracket in its host, so it is
    // not a valid URL and is dropped although a Tidal widget exists.
    for (const Case &row : cases) {
        const int before[] = {int(soundcloud->redirects.size()), int(tidal->redirects.size())};
        page.receiveOAuthRedirect(QLatin1String(row.url));
        EXPECT_EQ(soundcloud->redirects.size() - before[0], row.receiver == soundcloud ? 1 : 0) << row.url;
        EXPECT_EQ(tidal->redirects.size() - before[1], row.receiver == tidal ? 1 : 0) << row.url;
    }

    QTest::mouseClick(soundcloudButton, Qt::LeftButton);
    // Index 0 of the stack is the account list, index 1 the place where the service widgets open.
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_EQ(soundcloud->opened, QList<bool>{true}) << "reading Connect, a sign-in starts";
    // isHidden is used because the page is never shown: isVisible would be false for both widgets.
    EXPECT_FALSE(soundcloud->isHidden());
    EXPECT_TRUE(tidal->isHidden());
    emit soundcloud->loginCanceled();
    EXPECT_EQ(stack->currentIndex(), 0);

    dj::net::SoundCloudAccount account;
    account.refreshToken = QStringLiteral("t");
    account.loggedIn = true;
    page.soundCloudAccountChanged(account);
    EXPECT_EQ(soundcloudButton->text(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(soundcloudButton->isChecked());
    // Must follow the account change, since the state of the button decides between signing in and
    // showing the account.
    QTest::mouseClick(soundcloudButton, Qt::LeftButton);
    EXPECT_EQ(soundcloud->opened.last(), false) << "reading Disconnect, the account is shown";
    // The widget only reports the wish. The page clears the account, resets the button and returns
    // to the list.
    emit soundcloud->disconnectButtonClicked();
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_FALSE(page.isSoundCloudLoggedIn());
    EXPECT_EQ(soundcloudButton->text(), QStringLiteral("Connect"));
}

} // namespace
