/*
 * Signs the DJ in to Qobuz, restores or ends the session, and hands each change to the rest of the
 * program. A server answer, the stored account or a sign-out first changes loggedIn and the
 * profile; sessionChanged() then makes a new snapshot of them for the other threads and, where
 * asked, stores the account; the signals come last, so a listener already finds the new state. The
 * members have no lock: other threads must post their calls to the manager's thread.
 */
#include "online/qobuz/qobuz_manager.h"

#include "common/engine_types.h"
#include "common/settings_manager.h"
#include "online/net/accounts.h"
#include "online/net/service_connection.h"
#include "online/qobuz/qobuz_session.h"
#include "online/usage/tracking_manager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

namespace {

// Stands in the token's place after a sign-out: logout() puts it into the profile, and
// restoreLogin() takes it, like an empty token, as no session.
const QString kNoToken = QStringLiteral("NO_TOKEN");
constexpr int kLoginEvent = 70;

QString connectValue(const char *key)
{
    return dj::settings_manager::instance()->get_value(SETTINGS_CONNECT, QLatin1String(key));
}

bool isSoundFormat(int format)
{
    return format == 5 || format == 6 || format == 7 || format == 27;
}

QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The stored session: through the accounts page when it is there (it keeps
// the token enciphered), else from the settings.
dj::net::QobuzAccount storedAccount()
{
    if (dj::net::Accounts *accounts = dj::net::accounts())
        return accounts->qobuzAccount();
    dj::net::QobuzAccount account;
    // With the marker in the settings the token stays empty, and restoreLogin() then leaves the
    // manager signed out.
    if (connectValue("QBZ-token") != kNoToken)
        account.userAuthToken = dj::net::storedToken(QStringLiteral("QBZ-token"));
    account.deviceId = connectValue("QBZ-device-ID");
    account.userId = connectValue("QBZ-user-ID");
    account.credentialId = connectValue("QBZ-credential-ID");
    return account;
}

} // namespace

// Text that is no number and numbers outside the list both give 5: "27" gives 27, while "8" and ""
// give 5.
int qobuzSoundFormatFrom(const QString &stored)
{
    bool number = false;
    const int format = stored.toInt(&number);
    return number && isSoundFormat(format) ? format : 5;
}

QString QOBUZProfile::appId()
{
    return qobuzAppId();
}

QString QOBUZProfile::appSecret()
{
    return qobuzAppSecret();
}

QOBUZManager *QOBUZManager::instance()
{
    // Never deleted: threads and pages may reach it until the program ends.
    static QOBUZManager *manager = [] {
        auto *made = new QOBUZManager;
        // Only the thread that made the object can move it, so this happens right here; its queued
        // slots then run in the application's thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return manager;
}

QOBUZManager::QOBUZManager()
    : profile(std::make_unique<QOBUZProfile>())
{
    m_soundFormat = qobuzSoundFormatFrom(connectValue("QBZ-sound-format"));
    m_deviceUuid = connectValue("QBZ-UUID");
    // The UUID is made once and saved, so later starts sign in as the same device.
    if (m_deviceUuid.isEmpty()) {
        m_deviceUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        dj::settings_manager::instance()->set_value(SETTINGS_CONNECT, QStringLiteral("QBZ-UUID"), m_deviceUuid);
    }
    // Publishes the stored format even when restoreLogin() finds no session and returns early.
    // Nothing is stored here, since that would pass on an empty account before the saved one is
    // read.
    sessionChanged(false);
    restoreLogin();
}

QOBUZManager::~QOBUZManager() = default;

// Encoding keeps the e-mail from ending its query value early: '&' becomes %26 and '+' becomes
// %2B. The digest is hexadecimal and needs none.
QString QOBUZManager::loginUrl(const QString &email, const QString &password, const QString &deviceUuid)
{
    return QStringLiteral("/user/login?app_id=") + percentEncoded(qobuzAppId()) + QStringLiteral("&username=")
           + percentEncoded(email) + QStringLiteral("&password=") + qobuzMd5(password)
           + QStringLiteral("&device_manufacturer_id=") + percentEncoded(deviceUuid);
}

void QOBUZManager::signIn(const QString &email, const QString &password)
{
    if (m_signingIn) {
        qDebug() << "A Qobuz sign-in is under way: another one is ignored";
        return;
    }
    m_signingIn = true;
    if (!network)
        network = std::make_unique<dj::net::ServiceConnection>(QStringLiteral("Qobuz"), QLatin1String(kQobuzApiBaseKey),
                                                               QStringList{QLatin1String(kQobuzAppIdKey)});
    dj::net::ServiceCall call;
    // The connection logs a failed address with the password's digest hidden.
    call.target = loginUrl(email, password, m_deviceUuid);
    call.headers = {{"User-Agent", qobuzUserAgent()}};
    network->send(call, [this](const dj::net::ServiceAnswer &answer) { receivedLogin(answer); });
}

void QOBUZManager::receivedLogin(const dj::net::ServiceAnswer &answer)
{
    m_signingIn = false;
    const QJsonObject root = answer.json.object();
    const QString token = root.value(QStringLiteral("user_auth_token")).toString();
    if (!answer.ok || token.isEmpty()) {
        // Not signed in, without the signal: the page tells the user.
        if (answer.ok)
            qWarning() << "The Qobuz sign-in answer holds no session: not signed in";
        else
            qWarning().noquote() << "Qobuz sign-in failed:" << answer.errorText;
        loggedIn = false;
        // Without storing: a failed attempt leaves the saved account as it was. The profile keeps
        // its old values too, but the snapshot's token is empty because loggedIn is false.
        sessionChanged(false);
        emit signInFinished(false);
        return;
    }
    const QJsonObject user = root.value(QStringLiteral("user")).toObject();
    profile->setToken(token);
    // toInt() gives 0 for an id that is absent or no number, so only the token decides whether the
    // sign-in succeeds.
    profile->setDeviceId(user.value(QStringLiteral("device")).toObject().value(QStringLiteral("id")).toInt());
    profile->setUserId(user.value(QStringLiteral("id")).toInt());
    profile->setCredentialId(user.value(QStringLiteral("credential")).toObject().value(QStringLiteral("id")).toInt());
    loggedIn = true;
    sessionChanged(true);
    dj::TrackingManager::instance()->logEvent(kLoginEvent, 0, 0, QString(), QString());
    emit LoginStateChagend(true);
    emit signInFinished(true);
}

void QOBUZManager::restoreLogin()
{
    const dj::net::QobuzAccount stored = storedAccount();
    if (stored.userAuthToken.isEmpty() || stored.userAuthToken == kNoToken)
        return;
    profile->setToken(stored.userAuthToken);
    profile->setDeviceId(stored.deviceId.toInt());
    profile->setUserId(stored.userId.toInt());
    profile->setCredentialId(stored.credentialId.toInt());
    loggedIn = true;
    // The account came from the store, so it is published but not written back.
    sessionChanged(false);
    emit LoginStateChagend(true);
}

void QOBUZManager::logout()
{
    profile->setToken(kNoToken);
    profile->setDeviceId(0);
    profile->setUserId(0);
    profile->setCredentialId(0);
    loggedIn = false;
    sessionChanged(true);
    emit LoginStateChagend(false);
}

void QOBUZManager::sessionRejected()
{
    // Several requests can be refused for the same session; the first signs out and the rest
    // return here, so the user gets one alert.
    if (!loggedIn)
        return;
    qWarning() << "Qobuz refused the session: signed out";
    logout();
    emit dj::net::NetAlerts::instance()->send_error(
        dj::DJ_ERROR_STREAMING, 0,
        QVariant::fromValue(dj::UIDJError{dj::DJ_ERROR_STREAMING, tr("Qobuz: the session has ended. Please sign in again."), 95, 0}));
}

void QOBUZManager::setSoundFormat(int format)
{
    m_soundFormat = format;
    dj::settings_manager::instance()->set_value(SETTINGS_CONNECT, QStringLiteral("QBZ-sound-format"),
                                                QString::number(format));
    sessionChanged(false);
}

void QOBUZManager::sessionChanged(bool store)
{
    // A new object each time: readers still holding the previous snapshot keep it unchanged.
    auto session = std::make_shared<QobuzSession>();
    session->loggedIn = loggedIn;
    session->userAuthToken = loggedIn ? profile->token() : QString();
    session->deviceId = profile->deviceId();
    session->userId = profile->userId();
    session->credentialId = profile->credentialId();
    session->formatId = isSoundFormat(m_soundFormat) ? m_soundFormat : 5;
    publishQobuzSession(std::move(session));
    if (!store)
        return;
    // Without the accounts page the change is not stored. A sign-out passes an empty account, not
    // the marker held by the profile.
    if (dj::net::Accounts *accounts = dj::net::accounts())
        accounts->qobuzLoginStateChanged(loggedIn ? dj::net::QobuzAccount{profile->token(), profile->deviceIdText(),
                                                                          profile->userIdText(), profile->credentialIdText()}
                                                  : dj::net::QobuzAccount());
}
