/*
 * Shows whether the accounts hold a TIDAL login and lets the user drop it. No login state is kept
 * here: isConnected reads the stored refresh token each time, and setProfile shows or hides the
 * account area by its answer, so setProfile has to run after a change to the token. The sign-in
 * and renewal calls only write to the log.
 */
#include "view/connect/tidal_widget.h"

#include "online/net/accounts.h"
#include "online/usage/google_analytics.h"
#include "online/usage/tracking_manager.h"
#include "view/buttons/svg_button.h"
#include "view/connect/connect_page_form.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QPushButton>

namespace dj::view {

TidalWidget::TidalWidget(QWidget *parent) : ServiceConnectWidget(parent)
{
    // No avatar is asked for, so form.avatarImage stays null and is not kept.
    const ConnectPageForm form = buildConnectPage(this, QStringLiteral("tidalConnect"), QSize(254, 102), false);
    m_afterLoginWidget = form.afterLoginWidget;
    m_logoWidget = form.logoWidget;
    m_usernameLabel = form.usernameLabel;
    m_disconnectButton = form.disconnectButton;
    m_logoWidget->setSvg(QStringLiteral(":/settings/res/settings/tidal-horizontal-white-rgb.svg"), false, false, 0.25f,
                         true, 0);
    connect(m_disconnectButton, &QPushButton::released, this, [this] {
        // The token is emptied first, since setProfile and the listeners of connectionChanged read
        // the connection from it.
        if (net::Accounts *accounts = net::accounts())
            accounts->tidalTokenChanged(QString());
        setProfile();
        emit disconnectButtonClicked();
        emit connectionChanged();
    });
    connect(this, &TidalWidget::sendNotification, googleAnalytics::instance(), &googleAnalytics::setNotification);
    setProfile();
}

void TidalWidget::setProfile()
{
    if (isConnected()) {
        m_afterLoginWidget->show();
        m_usernameLabel->setText(QCoreApplication::translate("tidalConnect", "Connected as: %1").arg(QString()));
    } else {
        m_afterLoginWidget->hide();
    }
}

void TidalWidget::refreshAccessToken(const QString &)
{
    qInfo() << "TIDAL: no sign-in client here to renew the login";
}

void TidalWidget::announceLogin()
{
    TrackingManager::instance()->logEvent(87, 0, 0, QString(), QString());
    emit sendNotification(QStringLiteral("TIDAL login"));
}

void TidalWidget::authenticateToTidal()
{
    qInfo() << "TIDAL: sign-in is not available in this build";
}

void TidalWidget::open(bool signIn)
{
    if (signIn)
        authenticateToTidal();
    setProfile();
}

// Matches any path that begins with /desktop, regardless of case; other addresses are ignored
// without a log line.
void TidalWidget::handleAuthRedirect(const QUrl &url)
{
    // No TIDAL sign-in is ever pending here.
    if (url.path(QUrl::FullyDecoded).startsWith(QLatin1String("/desktop"), Qt::CaseInsensitive))
        qWarning().noquote() << "TIDAL: a sign-in redirect that no sign-in waits for was dropped";
}

bool TidalWidget::isConnected() const
{
    const net::Accounts *accounts = net::accounts();
    // A missing accounts object counts as not connected, just like an empty token.
    return accounts && !accounts->tidalRefreshToken().isEmpty();
}

} // namespace dj::view
