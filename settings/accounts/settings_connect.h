#pragma once

#include "common/settings_category.h"
#include "common/settings_panel.h"
#include "online/net/accounts.h"

#include <QPointer>
#include <QString>

#include <array>
#include <memory>

class QPushButton;

namespace Ui {
class settings_connect;
}

namespace dj {

namespace view {
class ServiceConnectWidget;
class SvgCheckBox;
} // namespace view

// The accounts page of the settings (category "connect"): the streaming
// services' and the upload service's connect buttons, the default service for
// sharing a recorded mix and the two usage-data opt-ins. It owns the accounts
// the clients read (registered as the program's Accounts at construction) and
// keeps their tokens in config.xml enciphered with the installation's key.
//
// A service's connect button works once the service's own connect widget is
// given to the page (setServiceWidget), which shows it on the page's second
// page; until then the button is disabled.
class settings_connect : public settings_panel, public net::Accounts
{
    Q_OBJECT
public:
    enum Service { Beatport, Beatsource, Qobuz, SoundCloud, Tidal, Mixcloud, ServiceCount };
    Q_ENUM(Service)

    // The values the main window reads when a recording is shared, written
    // at the end of construction and by every storeAccountTokens.
    struct SavedAccountValues
    {
        net::SoundCloudAccount soundCloud;
        int defaultSharingService = 0; // 0 SoundCloud, 1 Mixcloud
        QString tidalRefreshToken;
    };
    static SavedAccountValues savedAccountValues;

    explicit settings_connect(QWidget *parent = nullptr);
    ~settings_connect() override;

    void load_settings() override;
    // Hides the service page; after check_settings stores the accounts.
    void save_settings() override;
    bool check_settings() override;
    void revert_settings() override;

    // Places a service's connect widget on the service page (the page takes
    // it) and enables the service's button.
    void setServiceWidget(Service service, view::ServiceConnectWidget *widget);
    view::ServiceConnectWidget *serviceWidget(Service service) const;

    // Hands an OAuth redirect address from a second start to the connect
    // widget of its scheme ("quavexmixcloud", "quavexsoundcloud",
    // "quavextidal"); an invalid address, another scheme or one whose widget
    // does not exist is dropped.
    void receiveOAuthRedirect(const QString &url);

    int defaultSharingService() const { return m_defaultSharingService; }

    // net::Accounts
    net::SoundCloudAccount soundCloudAccount() const override { return m_soundCloud; }
    bool isSoundCloudLoggedIn() const override { return m_soundCloud.loggedIn; }
    bool isSoundCloudHighTier() const override { return m_soundCloud.highTier; }
    QString tidalRefreshToken() const override { return m_tidalRefreshToken; }
    QString mixcloudToken() const override { return m_mixcloudToken; }
    net::QobuzAccount qobuzAccount() const override { return m_qobuz; }
    void soundCloudAccountChanged(const net::SoundCloudAccount &account) override;
    void tidalTokenChanged(const QString &refreshToken) override;
    void mixcloudTokenChanged(const QString &token) override;
    void qobuzLoginStateChanged(const net::QobuzAccount &account) override;
    void storeAccountTokens() override;

signals:
    void setSoundCloudUploadDialogVisible(bool visible);

public slots:
    void hideServiceWindow();
    void buttonSoundCloudConnectPressed();
    void buttonMixCloudConnectPressed();
    void buttonBeatportConnectPressed();
    void buttonBeatsourceConnectPressed();
    void QOBUZConnectPressed();
    void tidalConnectReleased();
    void analyticsGoogleChanged(bool on);
    void analyticsQUAVEXChanged(bool on);
    void defaultSharingServiceChanged();

private:
    void buildPage();
    void registerHelp();
    void readOptIns();
    // Shows the service's widget on the service page.
    void openService(Service service);
    // The service's disconnect: its widget's account is gone.
    void serviceDisconnected(Service service);
    // Every button from its service's state.
    void updateButtons();
    QPushButton *connectButton(Service service) const;

    std::unique_ptr<Ui::settings_connect> ui;
    std::array<QPointer<view::ServiceConnectWidget>, ServiceCount> m_widgets;
    std::array<view::SvgCheckBox *, 2> m_defaultBoxes{};
    net::SoundCloudAccount m_soundCloud;
    QString m_tidalRefreshToken;
    QString m_mixcloudToken;
    net::QobuzAccount m_qobuz;
    int m_defaultSharingService = 0;
    bool accepted = false;
};

} // namespace dj
