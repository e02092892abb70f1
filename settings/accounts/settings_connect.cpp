/*
 * Keeps the user's streaming and sharing accounts and shows them as one button per service. The
 * connect widgets arrive later through setServiceWidget; a button opens its service's widget, and
 * changes come back through the account handlers or the disconnect signal. updateButtons derives
 * the captions from the resulting state, and openService reads the caption back to choose what to
 * open. SoundCloud, Tidal, Mixcloud and Qobuz state is held in members, Beatport and Beatsource
 * state in their widgets. Some changes are stored at once, others wait for check_settings followed
 * by save_settings.
 */
#include "settings/accounts/settings_connect.h"

#include "ui_settings_connect.h"

#include "common/dialog_styles.h"
#include "common/settings_manager.h"
#include "online/net/service_settings.h"
#include "online/usage/google_analytics.h"
#include "online/usage/tracking_manager.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_check_box.h"
#include "view/connect/service_connect_widget.h"

#include <QUrl>

#include <tuple>

namespace dj {

namespace {

const char kNoToken[] = "NO_TOKEN";
const char kSectionStyle[] = "QLabel{color: #b3b3b3; font-family: \"Roboto Bold\"; font-size: 11px;}";
const char kCheckBoxImage[] = ":/settings/res/settings/check_box.svg";

QString connectValue(const char *key)
{
    return settings_manager::instance()->get_value(SETTINGS_CONNECT, QLatin1String(key));
}

void setConnectValue(const char *key, const QString &value)
{
    settings_manager::instance()->set_value(SETTINGS_CONNECT, QLatin1String(key), value);
}

// A token setting read back; empty when absent or unreadable.
QString readToken(const char *key)
{
    return net::storedToken(QLatin1String(key));
}

// Counterpart of readToken: a token written here has to be read back with it, not with
// connectValue.
void writeToken(const char *key, const QString &token)
{
    net::storeToken(QLatin1String(key), token);
}

// An opt-in of category general: "1" (the default, written back when the key
// is empty) or "0".
bool readOptIn(const char *key)
{
    settings_manager *store = settings_manager::instance();
    QString value = store->get_value(SETTINGS_GENERAL, QLatin1String(key));
    if (value.isEmpty()) {
        value = QStringLiteral("1");
        store->set_value(SETTINGS_GENERAL, QLatin1String(key), value);
    }
    return value == QLatin1String("1");
}

void writeOptIn(const char *key, bool on)
{
    settings_manager::instance()->set_value(SETTINGS_GENERAL, QLatin1String(key),
                                            on ? QStringLiteral("1") : QStringLiteral("0"));
}

// The redirect schemes of a second start and the service each belongs to.
struct RedirectScheme
{
    const char *prefix;
    settings_connect::Service service;
};
// Three services have a redirect scheme. No prefix begins another one, so the order has no effect;
// a new entry should keep that.
const RedirectScheme kRedirectSchemes[] = {
    {"quavexmixcloud", settings_connect::Mixcloud},
    {"quavexsoundcloud", settings_connect::SoundCloud},
    {"quavextidal", settings_connect::Tidal},
};

// A logo of the page: its picture and its scale.
struct Logo
{
    view::SvgButton *Ui::settings_connect::*button;
    const char *picture;
    float scale;
};

} // namespace

settings_connect::SavedAccountValues settings_connect::savedAccountValues;

// The order matters: buildPage creates the widgets that the later steps fill, the missing service
// settings are written before load_settings reads, and the page registers itself with setAccounts
// only when its accounts are loaded. accepted is set by hand because save_settings otherwise
// returns before writing.
settings_connect::settings_connect(QWidget *parent)
    : settings_panel(SETTINGS_CONNECT, Form::InConstructor, parent), ui(std::make_unique<Ui::settings_connect>())
{
    buildPage();
    readOptIns();
    net::writeMissingServiceSettings();
    load_settings();
    savedAccountValues = {m_soundCloud, m_defaultSharingService, m_tidalRefreshToken};
    // Every start writes the account settings once.
    accepted = true;
    save_settings();
    net::setAccounts(this);
}

// The registration is cleared only if it still points to this page, so another page registered
// since then keeps its place.
settings_connect::~settings_connect()
{
    if (net::accounts() == this)
        net::setAccounts(nullptr);
}

void settings_connect::buildPage()
{
    ui->setupUi(this);
    ui->stackedWidget->setCurrentIndex(0);
    // The position in this list is the number kept in default-share-service: 0 is SoundCloud, 1 is
    // Mixcloud. Changing the order would change the meaning of values already stored.
    m_defaultBoxes = {ui->_soundCloudDefaultCheckBox, ui->_mixCloudDefaultCheckBox};

    const Logo logos[] = {
        {&Ui::settings_connect::_beatportLogo, ":/settings/res/settings/beatport.svg", 1.0f},
        {&Ui::settings_connect::_beatsourceLogo, ":/settings/res/settings/beatsource.svg", 1.0f},
        {&Ui::settings_connect::_qobuzLogo, ":/settings/res/settings/qobuz.svg", 1.0f},
        {&Ui::settings_connect::_soundCloudLogo, ":/settings/res/settings/soundcloud.svg", 1.0f},
        {&Ui::settings_connect::tidalLogo, ":/settings/res/settings/tidal-horizontal-white-rgb.svg", 0.125f},
        {&Ui::settings_connect::_mixCloudLogo, ":/settings/res/settings/mixcloud.svg", 1.0f},
    };
    for (const Logo &logo : logos)
        (ui.get()->*logo.button)->setSvg(QLatin1String(logo.picture), false, false, logo.scale, true, false);

    for (view::SvgCheckBox *box : {ui->checkBoxQUAVEX, ui->checkBoxGoogle})
        box->setSvg(QLatin1String(kCheckBoxImage), true, 0, 0);
    for (view::SvgCheckBox *box : m_defaultBoxes) {
        box->setSvg(QLatin1String(kCheckBoxImage), true, 0, 0);
        box->setLabels(tr("Default for sharing"), QString(), 30);
        connect(box, &view::SvgCheckBox::clickedSvg, this, &settings_connect::defaultSharingServiceChanged);
    }

    const QString buttonStyle = QLatin1String(common::darkButtonStyle);
    for (int service = 0; service < ServiceCount; ++service)
        connectButton(Service(service))->setStyleSheet(buttonStyle);
    ui->_backPushButton->setStyleSheet(buttonStyle);
    for (QLabel *section : {ui->_streamingServicesLabel, ui->_shareServicesLabel}) {
        section->setStyleSheet(QLatin1String(kSectionStyle));
        section->setFont(font());
    }
    ui->_streamingServicesLabel->setText(tr("STREAMING SERVICES"));
    ui->_shareServicesLabel->setText(tr("SHARE SERVICES"));
    for (QLabel *label : {ui->labelAnalytics, ui->labelQUAVEX, ui->labelGoogle}) {
        label->setStyleSheet(QStringLiteral("QLabel{color: #b3b3b3;}"));
        label->setFont(labelFont);
    }
    ui->labelAnalytics->setText(tr("SHARE LOGS"));

    // A service's button (when pressed) and its logo (when clicked) open it.
    const std::tuple<QPushButton *, view::SvgButton *, void (settings_connect::*)()> opening[] = {
        {ui->_soundCloudConnectPushButton, ui->_soundCloudLogo, &settings_connect::buttonSoundCloudConnectPressed},
        {ui->_mixCloudConnectPushButton, ui->_mixCloudLogo, &settings_connect::buttonMixCloudConnectPressed},
        {ui->_beatportConnectPushButton, ui->_beatportLogo, &settings_connect::buttonBeatportConnectPressed},
        {ui->_beatsourceConnectPushButton, ui->_beatsourceLogo, &settings_connect::buttonBeatsourceConnectPressed},
        {ui->_qobuzConnectPushButton, ui->_qobuzLogo, &settings_connect::QOBUZConnectPressed},
    };
    for (const auto &[button, logo, slot] : opening) {
        connect(button, &QPushButton::pressed, this, slot);
        connect(logo, &view::SvgButton::clicked, this, slot);
    }
    // Tidal stays out of the table: its button acts on release, not on press, and its logo is not
    // connected.
    connect(ui->tidalConnect, &QPushButton::released, this, &settings_connect::tidalConnectReleased);
    connect(ui->_backPushButton, &QPushButton::released, this, &settings_connect::hideServiceWindow);
    registerHelp();
    // No connect widget is set yet, so this leaves every button disabled until setServiceWidget
    // supplies the widget for its service.
    updateButtons();
}

void settings_connect::registerHelp()
{
    const HelpTexts streaming{"Connect to streaming service.", "<br>",
                              "Set your streaming service account to get access to millions of tracks in QUAVEX."};
    const HelpTexts upload{"Connect to upload service.", "<br>",
                           "Set your upload service account to share your recorded mix from QUAVEX."};
    const HelpTexts sharing{"Set as default upload service.", "<br>",
                            "Set your upload service as the default one use by QUAVEX to share your recorded mixes."};
    const HelpTexts google{"Share data with Google Analytics.", "<br>",
                           "Google Analytics collects information anonymously. It reports on the use of the software, "
                           "without identifying individual visitors",
                           "<br>", "Share anonymous data usage to help us improve QUAVEX."};
    const HelpTexts quavex{"Share data with QUAVEX.", "<br>",
                           "QUAVEX collects information anonymously. It reports on the use of the software, without "
                           "identifying individual visitors",
                           "<br>", "<b>", "Share anonymous data usage to help us improve QUAVEX.", "</b>"};
    const std::pair<QWidget *, const HelpTexts *> entries[] = {
        {ui->_qobuzConnectPushButton, &streaming},      {ui->_soundCloudConnectPushButton, &streaming},
        {ui->_soundCloudLogo, &streaming},              {ui->_beatportConnectPushButton, &streaming},
        {ui->_beatportLogo, &streaming},                {ui->_beatsourceConnectPushButton, &streaming},
        {ui->_beatsourceLogo, &streaming},              {ui->_mixCloudConnectPushButton, &upload},
        {ui->_mixCloudLogo, &upload},                   {ui->_soundCloudDefaultCheckBox, &sharing},
        {ui->_mixCloudDefaultCheckBox, &sharing},       {ui->checkBoxGoogle, &google},
        {ui->checkBoxQUAVEX, &quavex},
    };
    for (const auto &entry : entries) {
        entry.first->installEventFilter(this);
        setHelp(entry.first->objectName(), *entry.second);
    }
}

void settings_connect::readOptIns()
{
    // A missing key comes back as on, so both boxes are checked on a first start, and readOptIn
    // has then already stored that choice.
    ui->checkBoxGoogle->setChecked(readOptIn("analytics"));
    ui->checkBoxQUAVEX->setChecked(readOptIn("quavex-tracker"));
    // Connected only now: setting the boxes fires nothing.
    connect(ui->checkBoxGoogle, &QCheckBox::toggled, this, &settings_connect::analyticsGoogleChanged);
    connect(ui->checkBoxQUAVEX, &QCheckBox::toggled, this, &settings_connect::analyticsQUAVEXChanged);
}

void settings_connect::load_settings()
{
    m_soundCloud = net::SoundCloudAccount();
    // Without a readable refresh token the account stays empty and logged out, and a leftover user
    // name or avatar is not read.
    if (!connectValue("SC-refresh").isEmpty()) {
        m_soundCloud.refreshToken = readToken("SC-refresh");
        if (!m_soundCloud.refreshToken.isEmpty()) {
            m_soundCloud.userName = readToken("SC-userName");
            m_soundCloud.userId = readToken("SC-ID");
            m_soundCloud.avatarUrl = readToken("SC-avatar-url");
            m_soundCloud.loggedIn = true;
        }
    }
    m_tidalRefreshToken = readToken("tidal-token");
    m_mixcloudToken = readToken("MIXCLOUD-token");
    // "NO_TOKEN" in the clear: a logout written before tokens were enciphered.
    m_qobuz.userAuthToken = connectValue("QBZ-token") == QLatin1String(kNoToken) ? QString() : readToken("QBZ-token");
    // The other form of a logout: here the marker went through writeToken, so it shows up only
    // after readToken.
    if (m_qobuz.userAuthToken == QLatin1String(kNoToken))
        m_qobuz.userAuthToken.clear();
    m_qobuz.deviceId = connectValue("QBZ-device-ID");
    m_qobuz.userId = connectValue("QBZ-user-ID");
    m_qobuz.credentialId = connectValue("QBZ-credential-ID");

    const QString sharing = connectValue("default-share-service");
    bool number = false;
    const int service = sharing.toInt(&number);
    // An empty, non-numeric or out-of-range value, such as "2", leaves m_defaultSharingService as
    // it was.
    if (number && (service == 0 || service == 1))
        m_defaultSharingService = service;
    for (int i = 0; i < int(m_defaultBoxes.size()); ++i)
        m_defaultBoxes[i]->setChecked(i == m_defaultSharingService);
    updateButtons();
}

// Writes the whole set, changed or not, and renews the class-wide copy. The Qobuz ids are not part
// of it; qobuzLoginStateChanged writes those.
void settings_connect::storeAccountTokens()
{
    writeToken("SC-refresh", m_soundCloud.refreshToken);
    writeToken("SC-userName", m_soundCloud.userName);
    writeToken("SC-ID", m_soundCloud.userId);
    writeToken("SC-avatar-url", m_soundCloud.avatarUrl);
    setConnectValue("default-share-service", QString::number(m_defaultSharingService));
    writeToken("tidal-token", m_tidalRefreshToken);
    if (m_mixcloudToken.isEmpty())
        setConnectValue("MIXCLOUD-token", QString());
    else
        writeToken("MIXCLOUD-token", m_mixcloudToken);
    writeToken("QBZ-token", m_qobuz.userAuthToken.isEmpty() ? QLatin1String(kNoToken) : m_qobuz.userAuthToken);
    savedAccountValues = {m_soundCloud, m_defaultSharingService, m_tidalRefreshToken};
}

// Writes nothing itself. It arms the next save_settings, and revert_settings disarms it.
bool settings_connect::check_settings()
{
    accepted = true;
    return true;
}

// The accounts in memory are not rolled back; only the pending write is called off.
void settings_connect::revert_settings()
{
    accepted = false;
}

// The service window closes in either case. Clearing accepted afterwards makes one approval good
// for one write.
void settings_connect::save_settings()
{
    hideServiceWindow();
    if (!accepted)
        return;
    storeAccountTokens();
    accepted = false;
}

// The widget must not be null and must not be the one already set, since the old widget is deleted
// first. The layout gives the new one a parent, and it stays hidden until openService shows it.
void settings_connect::setServiceWidget(Service service, view::ServiceConnectWidget *widget)
{
    delete m_widgets[service];
    m_widgets[service] = widget;
    ui->_serviceLayout->addWidget(widget);
    widget->hide();
    connect(widget, &view::ServiceConnectWidget::loginCanceled, this, &settings_connect::hideServiceWindow);
    connect(widget, &view::ServiceConnectWidget::disconnectButtonClicked, this,
            [this, service] { serviceDisconnected(service); });
    // Needed above all for Beatport and Beatsource, whose connected state this page learns only
    // from their widgets.
    connect(widget, &view::ServiceConnectWidget::connectionChanged, this, &settings_connect::updateButtons);
    updateButtons();
}

view::ServiceConnectWidget *settings_connect::serviceWidget(Service service) const
{
    return m_widgets[service];
}

// The prefix is compared with the raw text, and letter case counts. The first match ends the
// search even when its service has no widget; the redirect is then dropped.
void settings_connect::receiveOAuthRedirect(const QString &url)
{
    const QUrl address(url, QUrl::TolerantMode);
    if (!address.isValid())
        return;
    for (const RedirectScheme &scheme : kRedirectSchemes) {
        if (!url.startsWith(QLatin1String(scheme.prefix)))
            continue;
        if (m_widgets[scheme.service])
            m_widgets[scheme.service]->handleAuthRedirect(address);
        return;
    }
}

// The old token is copied before the account is replaced, so the two can be compared. Only a
// changed token triggers a store; a new name or avatar alone waits for the next one.
void settings_connect::soundCloudAccountChanged(const net::SoundCloudAccount &account)
{
    const QString oldToken = m_soundCloud.refreshToken;
    m_soundCloud = account;
    if (m_soundCloud.refreshToken != oldToken)
        storeAccountTokens();
    if (m_soundCloud.loggedIn)
        emit setSoundCloudUploadDialogVisible(true);
    updateButtons();
}

// Kept in memory only; it reaches the store with the next storeAccountTokens.
void settings_connect::tidalTokenChanged(const QString &refreshToken)
{
    m_tidalRefreshToken = refreshToken;
    updateButtons();
}

void settings_connect::mixcloudTokenChanged(const QString &token)
{
    m_mixcloudToken = token;
    // A disconnect is written at once; a token with the next store.
    if (token.isEmpty()) {
        setConnectValue("MIXCLOUD-token", QString());
        hideServiceWindow();
    }
    updateButtons();
}

// Login and logout are both written at once, without waiting for save_settings. After a logout the
// token in memory is empty, which is what updateButtons tests, while the store gets the NO_TOKEN
// marker; the other three values become "0".
void settings_connect::qobuzLoginStateChanged(const net::QobuzAccount &account)
{
    const bool connected = !account.userAuthToken.isEmpty();
    m_qobuz = connected ? account : net::QobuzAccount{QString(), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    writeToken("QBZ-token", connected ? m_qobuz.userAuthToken : QLatin1String(kNoToken));
    setConnectValue("QBZ-device-ID", m_qobuz.deviceId);
    setConnectValue("QBZ-user-ID", m_qobuz.userId);
    setConnectValue("QBZ-credential-ID", m_qobuz.credentialId);
    updateButtons();
}

// The widgets are guarded pointers: one may not have been set, or may have been destroyed
// elsewhere, so each is tested.
void settings_connect::hideServiceWindow()
{
    ui->stackedWidget->setCurrentIndex(0);
    for (const QPointer<view::ServiceConnectWidget> &widget : m_widgets)
        if (widget)
            widget->hide();
}

void settings_connect::buttonSoundCloudConnectPressed()
{
    openService(SoundCloud);
}

void settings_connect::buttonMixCloudConnectPressed()
{
    openService(Mixcloud);
}

void settings_connect::buttonBeatportConnectPressed()
{
    openService(Beatport);
}

void settings_connect::buttonBeatsourceConnectPressed()
{
    openService(Beatsource);
}

void settings_connect::QOBUZConnectPressed()
{
    openService(Qobuz);
}

void settings_connect::tidalConnectReleased()
{
    openService(Tidal);
}

void settings_connect::openService(Service service)
{
    // Without a widget the button is disabled, but a connected logo can still be clicked, hence
    // the null test.
    view::ServiceConnectWidget *widget = m_widgets[service];
    if (!widget)
        return;
    // The caption written by updateButtons decides: Connect means a sign-in, Disconnect does not.
    // Both places have to use the same translated text.
    const bool signIn = connectButton(service)->text() == tr("Connect");
    ui->stackedWidget->setCurrentIndex(1);
    // The connect widgets sit in one layout, so the others are hidden before this one is shown.
    for (const QPointer<view::ServiceConnectWidget> &other : m_widgets)
        if (other && other != widget)
            other->hide();
    widget->show();
    widget->open(signIn);
}

// Mixcloud and Qobuz go through their change handlers, which write the logout immediately.
// SoundCloud and Tidal are cleared in memory and written with the next store. Beatport and
// Beatsource have no account member here, so only the buttons and the window are updated.
void settings_connect::serviceDisconnected(Service service)
{
    switch (service) {
    case SoundCloud:
        m_soundCloud = net::SoundCloudAccount();
        break;
    case Tidal:
        m_tidalRefreshToken.clear();
        break;
    case Mixcloud:
        mixcloudTokenChanged(QString());
        break;
    case Qobuz:
        qobuzLoginStateChanged(net::QobuzAccount());
        break;
    default:
        break;
    }
    updateButtons();
    hideServiceWindow();
}

// Takes effect and is stored as soon as the box is toggled; check_settings and revert_settings
// have no part in it.
void settings_connect::analyticsGoogleChanged(bool on)
{
    googleAnalytics::instance()->setEnabled(on);
    writeOptIn("analytics", on);
}

void settings_connect::analyticsQUAVEXChanged(bool on)
{
    TrackingManager::instance()->setEnabled(on);
    writeOptIn("quavex-tracker", on);
}

// Makes the boxes behave like radio buttons: the clicked one is set again even if the click had
// cleared it, and the other is cleared. The choice is stored with the next storeAccountTokens. A
// call without a matching sender changes nothing.
void settings_connect::defaultSharingServiceChanged()
{
    for (int i = 0; i < int(m_defaultBoxes.size()); ++i) {
        if (sender() != m_defaultBoxes[i])
            continue;
        m_defaultSharingService = i;
        for (int j = 0; j < int(m_defaultBoxes.size()); ++j)
            m_defaultBoxes[j]->setChecked(j == i);
    }
}

// The default branch stands for Mixcloud, so a newly added service would get Mixcloud's button
// until it has a case of its own.
QPushButton *settings_connect::connectButton(Service service) const
{
    switch (service) {
    case Beatport:
        return ui->_beatportConnectPushButton;
    case Beatsource:
        return ui->_beatsourceConnectPushButton;
    case Qobuz:
        return ui->_qobuzConnectPushButton;
    case SoundCloud:
        return ui->_soundCloudConnectPushButton;
    case Tidal:
        return ui->tidalConnect;
    default:
        return ui->_mixCloudConnectPushButton;
    }
}

// For the four services with an account member that member decides, whether or not a widget
// exists; the widget's answer counts for Beatport and Beatsource. A stored account without a
// widget therefore reads Disconnect on a disabled button.
void settings_connect::updateButtons()
{
    for (int index = 0; index < ServiceCount; ++index) {
        const Service service = Service(index);
        view::ServiceConnectWidget *widget = m_widgets[service];
        bool connected = widget && widget->isConnected();
        switch (service) {
        case SoundCloud:
            connected = m_soundCloud.loggedIn;
            break;
        case Tidal:
            connected = !m_tidalRefreshToken.isEmpty();
            break;
        case Mixcloud:
            connected = !m_mixcloudToken.isEmpty();
            break;
        case Qobuz:
            connected = !m_qobuz.userAuthToken.isEmpty();
            break;
        default:
            break;
        }
        QPushButton *button = connectButton(service);
        button->setChecked(connected);
        button->setText(connected ? tr("Disconnect") : tr("Connect"));
        // Without its service's connect widget a button has nothing to open.
        button->setEnabled(widget != nullptr);
    }
}

} // namespace dj
