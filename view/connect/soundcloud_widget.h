#pragma once

#include "view/connect/service_connect_widget.h"

#include <QPointer>

class QLabel;
class QPushButton;
class SoundCloudManager;
class SoundCloudProfile;

namespace dj::view {

class SvgButton;

// The SoundCloud connect page: the service's mark, "Connected as: %1" with
// the avatar and a Disconnect button once an account is connected. It owns
// the account manager, opens the sign-in page in the browser, takes the
// redirect that comes back and relays the manager's results.
class SoundCloudWidget : public ServiceConnectWidget
{
    Q_OBJECT
public:
    // profile: not owned; may be null until setProfile.
    explicit SoundCloudWidget(SoundCloudProfile *profile, QWidget *parent = nullptr);
    ~SoundCloudWidget() override;

    // Opens the sign-in page (or, for a signed-in account without the high
    // tier that already saw it, the checkout page, answering false).
    bool requestAccess(bool wantHighTier);
    void setProfile(SoundCloudProfile *profile, bool wantHighTier);
    SoundCloudProfile *profile() const;
    void refreshAccessToken(const QString &refreshToken);
    // The next profile update is the features' answer: it comes as featuresUpdated.
    void requestFeatures(const QString &accessToken);
    void loadAvatar(const QUrl &url);
    void announceLogin();
    QWidget *containerWidget() { return this; }
    SoundCloudManager *manager() const { return m_manager; }

    // ServiceConnectWidget
    void open(bool signIn) override;
    void handleAuthRedirect(const QUrl &url) override;
    bool isConnected() const override;

signals:
    void featuresUpdated();
    void ProfileUpdated();
    void sendNotification(QString notification);

private:
    void buildForm();
    void managerUpdated();
    void disconnectReleased();
    // The account as the accounts page keeps it.
    void reportAccount();

    SoundCloudManager *m_manager;
    QPointer<SoundCloudProfile> m_profile;
    bool m_featuresPending = false;
    bool m_wantHighTier = false;
    QWidget *m_afterLoginWidget = nullptr;
    SvgButton *m_logoWidget = nullptr;
    QLabel *m_usernameLabel = nullptr;
    QLabel *m_avatarImage = nullptr;
    QPushButton *m_disconnectButton = nullptr;
};

} // namespace dj::view
