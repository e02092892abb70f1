#pragma once

#include "view/connect/service_connect_widget.h"

class QLabel;
class QPushButton;

namespace dj::view {

class SvgButton;

// The TIDAL connect page: the service's mark and, while the accounts hold a
// TIDAL login, "Connected as: %1" with a Disconnect button. Until a TIDAL
// sign-in client exists the page opens no sign-in and takes no redirect; its
// Disconnect drops the stored login.
class TidalWidget : public ServiceConnectWidget
{
    Q_OBJECT
public:
    explicit TidalWidget(QWidget *parent = nullptr);

    // Shows the accounts' TIDAL login.
    void setProfile();
    void refreshAccessToken(const QString &refreshToken);
    void announceLogin();
    QWidget *containerWidget() { return this; }

    // ServiceConnectWidget
    void open(bool signIn) override;
    void handleAuthRedirect(const QUrl &url) override;
    bool isConnected() const override;

signals:
    void profileUpdated();
    void sendNotification(QString notification);

public slots:
    void authenticateToTidal();

private:
    QWidget *m_afterLoginWidget = nullptr;
    SvgButton *m_logoWidget = nullptr;
    QLabel *m_usernameLabel = nullptr;
    QPushButton *m_disconnectButton = nullptr;
};

} // namespace dj::view
