/*
 * Drives a SoundCloud account's sign-in and sign-out through SoundCloudManager and shows the
 * result. open or requestAccess sends the browser to the manager's login address; the redirect
 * returns through handleAuthRedirect, and the manager's ProfileUpdated then leads to
 * managerUpdated, which reports the account, refreshes the form and tells listeners. Sign-out ends
 * in the manager's disconnectReleased signal, whichever way it began. m_wantHighTier and
 * m_featuresPending carry a request's intent over to the later answer.
 */
#include "view/connect/soundcloud_widget.h"

#include "online/net/accounts.h"
#include "online/net/service_connection.h"
#include "online/soundcloud/soundcloud_manager.h"
#include "online/soundcloud/soundcloud_profile.h"
#include "online/usage/google_analytics.h"
#include "online/usage/tracking_manager.h"
#include "view/buttons/svg_button.h"
#include "view/connect/connect_page_form.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace dj::view {

SoundCloudWidget::SoundCloudWidget(SoundCloudProfile *profile, QWidget *parent)
    : ServiceConnectWidget(parent), m_manager(new SoundCloudManager(this, profile)), m_profile(profile)
{
    buildForm();
    connect(m_disconnectButton, &QPushButton::released, this, &SoundCloudWidget::disconnectReleased);
    // Both branches of disconnectReleased end here. The profile is cleared before reportAccount
    // reads it and before connectionChanged, whose listeners may ask isConnected.
    connect(m_manager, &SoundCloudManager::disconnectReleased, this, [this] {
        if (m_profile)
            m_profile->clear();
        reportAccount();
        setProfile(m_profile, false);
        emit disconnectButtonClicked();
        emit connectionChanged();
    });
    connect(m_manager, &SoundCloudManager::ProfileUpdated, this, &SoundCloudWidget::managerUpdated);
    connect(this, &SoundCloudWidget::sendNotification, googleAnalytics::instance(), &googleAnalytics::setNotification);
    setProfile(profile, false);
}

SoundCloudWidget::~SoundCloudWidget() = default;

void SoundCloudWidget::buildForm()
{
    // The last argument asks for the avatar; without it avatarImage would be null, and setProfile
    // uses it without a test.
    ConnectPageForm form = buildConnectPage(this, QStringLiteral("connect_SoundCloud"), QSize(254, 66), true);
    m_afterLoginWidget = form.afterLoginWidget;
    m_logoWidget = form.logoWidget;
    m_usernameLabel = form.usernameLabel;
    m_avatarImage = form.avatarImage;
    m_disconnectButton = form.disconnectButton;
    m_logoWidget->setSvg(QStringLiteral(":/settings/res/settings/soundcloud.svg"), false, false, 2.0f, true, 0);
}

// False comes back only when the checkout page was opened; true also covers the cases where
// nothing was opened. Asking twice for the high tier with a plain signed-in account shows both:
// the first call opens the login page and sets its flag, the second finds the flag set and opens
// the checkout.
bool SoundCloudWidget::requestAccess(bool wantHighTier)
{
    if (!m_profile || !m_manager)
        return true;
    if (m_profile->isLoggedIn() && !wantHighTier)
        return true;
    if (m_profile->isHighTier())
        return true;
    if (!m_manager->checkConfigured())
        return true;
    if (m_profile->isLoggedIn() && m_manager->loginPageOpened()) {
        const dj::net::ServiceConnection checkout(QStringLiteral("SoundCloud"), QStringLiteral("SC-checkout-base"));
        QDesktopServices::openUrl(QUrl(checkout.baseUrl().toString(QUrl::StripTrailingSlash) + QStringLiteral("/go/buy/go-plus")));
        return false;
    }
    QDesktopServices::openUrl(m_manager->startLogin());
    m_manager->setLoginPageOpened(true);
    return true;
}

void SoundCloudWidget::setProfile(SoundCloudProfile *profile, bool wantHighTier)
{
    m_profile = profile;
    m_wantHighTier = wantHighTier;
    m_manager->setProfile(profile);
    // While the high tier is wanted, a plain login is not enough: the account area stays hidden
    // until isHighTier holds.
    if (profile && ((profile->isLoggedIn() && !wantHighTier) || profile->isHighTier())) {
        m_afterLoginWidget->show();
        m_usernameLabel->setText(QCoreApplication::translate("connect_SoundCloud", "Connected as: %1").arg(profile->userName()));
        m_avatarImage->setPixmap(profile->avatar());
    } else {
        m_afterLoginWidget->hide();
    }
}

SoundCloudProfile *SoundCloudWidget::profile() const
{
    return m_profile;
}

void SoundCloudWidget::refreshAccessToken(const QString &refreshToken)
{
    m_manager->sendRequestForToken(refreshToken);
}

void SoundCloudWidget::requestFeatures(const QString &accessToken)
{
    // Set before the request, so that even an immediate ProfileUpdated is taken as the features'
    // answer.
    m_featuresPending = true;
    m_manager->requestFeatures(accessToken);
}

void SoundCloudWidget::loadAvatar(const QUrl &url)
{
    m_manager->downloadAvatar(url);
}

void SoundCloudWidget::announceLogin()
{
    TrackingManager::instance()->logEvent(85, 0, 0, QString(), QString());
    emit sendNotification(QStringLiteral("SoundCloud login"));
}

void SoundCloudWidget::open(bool signIn)
{
    if (signIn)
        requestAccess(false);
    // Also resets m_wantHighTier, so the update that follows this sign-in accepts a plain account.
    setProfile(m_profile, false);
}

void SoundCloudWidget::handleAuthRedirect(const QUrl &url)
{
    if (url.path(QUrl::FullyDecoded).compare(QLatin1String("/desktop"), Qt::CaseInsensitive) != 0)
        return;
    if (!m_manager->isPendingLogin(url)) {
        qWarning().noquote() << "SoundCloud: a sign-in redirect that no sign-in waits for was dropped";
        return;
    }
    // OAuth may put its answer in the query or in the fragment, so both are searched.
    QList<QPair<QString, QString>> items = QUrlQuery(url.query()).queryItems();
    items += QUrlQuery(url.fragment()).queryItems();
    for (const auto &item : items) {
        // Error is tested first because a key such as error_code contains both words.
        if (item.first.contains(QLatin1String("error"), Qt::CaseInsensitive)) {
            emit loginCanceled();
            m_profile = nullptr;
            hide();
        } else if (item.first.contains(QLatin1String("code"), Qt::CaseInsensitive)) {
            m_manager->handleRedirectUrl(url);
            announceLogin();
        }
    }
}

bool SoundCloudWidget::isConnected() const
{
    return m_profile && m_profile->isLoggedIn();
}

void SoundCloudWidget::managerUpdated()
{
    reportAccount();
    setProfile(m_profile, m_wantHighTier);
    emit connectionChanged();
    if (m_featuresPending) {
        // Cleared before the signal, so a slot that calls requestFeatures again keeps its new
        // request pending.
        m_featuresPending = false;
        emit featuresUpdated();
    } else {
        emit ProfileUpdated();
    }
}

void SoundCloudWidget::disconnectReleased()
{
    if (!m_profile)
        return;
    const QString token = m_profile->accessToken();
    if (!token.isEmpty()) {
        m_manager->signOut(token);
        return;
    }
    // Nothing to sign out on the server: the account ends here.
    m_manager->signOut(QString());
    // Raised on the manager's behalf so that the constructor's lambda runs in this case too.
    emit m_manager->disconnectReleased();
}

void SoundCloudWidget::reportAccount()
{
    net::Accounts *accounts = net::accounts();
    if (!accounts || !m_profile)
        return;
    net::SoundCloudAccount account;
    account.refreshToken = m_profile->refreshToken();
    // An id of 0 means none and is reported as an empty string rather than "0".
    account.userId = m_profile->userId() != 0 ? QString::number(m_profile->userId()) : QString();
    account.userName = m_profile->userName();
    account.avatarUrl = m_profile->avatarUrl();
    account.loggedIn = m_profile->isLoggedIn();
    account.highTier = m_profile->isHighTier();
    accounts->soundCloudAccountChanged(account);
}

} // namespace dj::view
