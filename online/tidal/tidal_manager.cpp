/*
 * Runs the TIDAL sign-in and fills the profile through a chain of requests. loginUrl makes the
 * verifier and the state, handleRedirectUrl checks the state and trades the code for tokens, and
 * good answers lead on from the tokens to the session and then the subscription. Requests go out
 * through send, which numbers them by kind, and their answers come back to finished. A refused
 * access token can lead to a refresh grant, whose answer starts the chain again at the session; a
 * refused refresh token ends the session.
 */
#include "online/tidal/tidal_manager.h"

#include "common/settings_manager.h"
#include "online/net/accounts.h"
#include "online/net/oauth_login.h"
#include "online/net/service_settings.h"
#include "online/tidal/tidal_streaming.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

using dj::net::ServiceAnswer;
using dj::net::ServiceCall;
using dj::net::ServiceConnection;

const char kClientIdKey[] = "TIDAL-client-id";
const char kScope[] = "r_usr w_usr";

QString connectValue(const char *key)
{
    const QString stored = dj::settings_manager::instance()->get_value(SETTINGS_CONNECT, QLatin1String(key));
    return stored.isEmpty() ? dj::net::hostPlaceholder(QLatin1String(key)) : stored;
}

bool isPlaceholderHost(const QString &host)
{
    // An empty host, as a URL without one gives, counts as not configured too.
    return host.isEmpty() || host.toLower().endsWith(QLatin1String("example.invalid"));
}

// The sub-status TIDAL puts in the body of a refused request; 0 for none.
int subStatus(const ServiceAnswer &answer)
{
    // A body that is not JSON gives an empty object and so 0, which matches none of the codes that
    // failed looks for.
    const QJsonObject body = QJsonDocument::fromJson(answer.errorBody).object();
    return body.value(QLatin1String("subStatus")).toInt();
}

// The pairs of a redirect, which the service may put in the fragment as
// well as in the query.
QUrlQuery redirectItems(const QUrl &url)
{
    // A redirect ending in "?code=abc#state=xyz" is read as "code=abc&state=xyz". Both parts stay
    // encoded here, so an encoded '&' inside a value does not split its pair.
    return QUrlQuery(url.query(QUrl::FullyEncoded) + QLatin1Char('&') + url.fragment(QUrl::FullyEncoded));
}

} // namespace

TidalManager::TidalManager(QObject *parent, TidalProfile *profile)
    : QObject(parent),
      m_auth(QStringLiteral("TIDAL"), QStringLiteral("TIDAL-auth-base"), {QLatin1String(kClientIdKey)}),
      m_api(QStringLiteral("TIDAL"), QStringLiteral("TIDAL-api-base")), m_profile(profile)
{
    // The streaming side cannot renew tokens itself. Sending its wish here puts it under the same
    // m_renewing check as this class's own refreshes.
    connect(TidalStreaming::instance().get(), &TidalStreaming::sendRequestForToken, this,
            &TidalManager::sendRequestForToken);
}

bool TidalManager::checkConfigured()
{
    // The sign-in page is opened in the browser and has no ServiceConnection to ask, so its host
    // is checked here, as is the redirect's.
    const QUrl login(connectValue("TIDAL-login-base"));
    if (m_auth.isConfigured() && m_api.isConfigured() && !isPlaceholderHost(login.host())
        && !isPlaceholderHost(connectValue("TIDAL-connect-host")))
        return true;
    m_auth.alert(tr("TIDAL is not configured"));
    return false;
}

QString TidalManager::redirectUri() const
{
    // The sign-in page and the code grant both send this text; OAuth requires the two to be the
    // same.
    return QStringLiteral("quavextidal://") + connectValue("TIDAL-connect-host") + QStringLiteral("/desktop");
}

QUrl TidalManager::loginUrl()
{
    // A new sign-in replaces the verifier and the state, so the redirect of a page opened earlier
    // no longer matches.
    m_codeVerifier = dj::net::secureRandomText(kVerifierLength);
    m_loginState = dj::net::secureRandomText(kStateLength);
    m_grantState.clear();
    m_loginDeadline.setRemainingTime(m_loginLapseMs);
    // With a base path of "/login/" this gives "/login/authorize" and not "/login//authorize".
    QUrl url(QUrl(connectValue("TIDAL-login-base")).toString(QUrl::StripTrailingSlash) + QStringLiteral("/authorize"));
    // The page gets just the challenge made from the verifier. The verifier itself follows in the
    // code grant, which lets the service tell that both come from the same program.
    url.setQuery(QString::fromLatin1(dj::net::formBody({
                     {QStringLiteral("client_id"), connectValue(kClientIdKey)},
                     {QStringLiteral("code_challenge"), dj::net::pkceChallenge(m_codeVerifier)},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                     {QStringLiteral("lang"), QStringLiteral("en")},
                     {QStringLiteral("redirect_uri"), redirectUri()},
                     {QStringLiteral("response_type"), QStringLiteral("code")},
                     {QStringLiteral("restrictSignup"), QStringLiteral("true")},
                     {QStringLiteral("state"), m_loginState},
                 })),
                 QUrl::StrictMode);
    return url;
}

bool TidalManager::isPendingLogin(const QUrl &url) const
{
    // The empty check must stay: a redirect without a state would otherwise equal the cleared
    // m_loginState and pass.
    if (m_loginState.isEmpty() || m_loginDeadline.hasExpired())
        return false;
    return redirectItems(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == m_loginState;
}

void TidalManager::handleRedirectUrl(const QUrl &url)
{
    if (!m_profile)
        return;
    if (!isPendingLogin(url)) {
        qWarning().noquote() << "TIDAL: a sign-in redirect that no sign-in waits for was dropped";
        return;
    }
    const QUrlQuery items = redirectItems(url);
    // The state moves on to the grant and is cleared as the pending one, so the same redirect
    // coming a second time is dropped above.
    m_grantState = m_loginState;
    m_loginState.clear();
    const QString code = items.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // A redirect without a code ends this sign-in. Dropping the verifier makes
    // requestTokenWithCode refuse a code that comes later.
    if (code.isEmpty()) {
        m_codeVerifier.clear();
        m_api.alert(tr("TIDAL: the sign-in was not completed"));
        return;
    }
    requestTokenWithCode(code);
}

void TidalManager::requestTokenWithCode(const QString &code)
{
    if (m_codeVerifier.isEmpty() || m_grantState.isEmpty()) {
        qWarning().noquote() << "TIDAL: a code grant without a pending sign-in was dropped";
        return;
    }
    const QList<QPair<QString, QString>> pairs = {
        {QStringLiteral("client_id"), connectValue(kClientIdKey)},
        {QStringLiteral("code"), code},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("code_verifier"), m_codeVerifier},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("redirect_uri"), redirectUri()},
        {QStringLiteral("restrictSignup"), QStringLiteral("true")},
        {QStringLiteral("scope"), QLatin1String(kScope)},
        {QStringLiteral("state"), m_grantState},
    };
    // A verifier serves one grant.
    m_codeVerifier.clear();
    // The pairs hold their own copies, so clearing the members does not empty what is sent.
    m_grantState.clear();
    sendTokenGrant(Code, pairs);
}

void TidalManager::sendRequestForToken(QString token)
{
    // Several requests refused at about the same time each ask for a refresh; the first goes out.
    // As no second one can overtake it, its answer passes the number check in send and finished
    // lowers the flag again.
    if (m_renewing)
        return;
    m_renewing = true;
    sendTokenGrant(Refresh, {
                                {QStringLiteral("client_id"), connectValue(kClientIdKey)},
                                {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                {QStringLiteral("refresh_token"), token},
                                {QStringLiteral("scope"), QLatin1String(kScope)},
                            });
}

void TidalManager::sendTokenGrant(Kind kind, const QList<QPair<QString, QString>> &pairs)
{
    ServiceCall call;
    call.method = "POST";
    call.target = QStringLiteral("/v1/oauth2/token");
    call.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    call.body = dj::net::formBody(pairs);
    send(kind, m_auth, call);
}

void TidalManager::requestSession(const QString &accessToken)
{
    sendSigned(Session, QStringLiteral("/v1/sessions"), accessToken, "GET");
}

void TidalManager::requestSubscription(const QString &userId, const QString &accessToken)
{
    sendSigned(Subscription, QStringLiteral("/v1/users/") + userId + QStringLiteral("/subscription"), accessToken,
               "GET");
}

void TidalManager::logout(const QString &accessToken)
{
    sendSigned(Logout, QStringLiteral("/v1/logout"), accessToken, "POST");
}

void TidalManager::sendSigned(Kind kind, const QString &path, const QString &accessToken, const QByteArray &method)
{
    ServiceCall call;
    call.method = method;
    call.target = path;
    call.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()}};
    // The session id is read from the profile at this moment, so logout has to be called before
    // the profile is cleared.
    if (kind == Logout && m_profile)
        call.headers.append({"X-Tidal-SessionId", m_profile->sessionId().toUtf8()});
    send(kind, m_api, call);
}

void TidalManager::send(Kind kind, ServiceConnection &connection, const ServiceCall &call)
{
    // If session requests 4 and 5 are both out, the answer to 4 finds m_sent at 5 and is dropped.
    // The guard is tested first because m_sent belongs to the manager, which may be gone when the
    // answer comes.
    const quint64 number = ++m_sent[kind];
    connection.send(call, [this, kind, number, guard = QPointer<TidalManager>(this)](const ServiceAnswer &answer) {
        if (guard && number == m_sent[kind])
            finished(kind, answer);
    });
}

void TidalManager::finished(Kind kind, const ServiceAnswer &answer)
{
    // Lowered before the answer is looked at, so a failed refresh does not block the next one.
    if (kind == Refresh)
        m_renewing = false;
    // The sign-out counts as done whatever the answer says: a refusal or a dead network raises no
    // alert here and does not hold up disconnectReleased.
    if (kind == Logout) {
        emit disconnectReleased();
        return;
    }
    if (!answer.ok) {
        failed(kind, answer);
        return;
    }
    // The profile may have been deleted while the request was out; the QPointer is null then.
    if (!m_profile)
        return;
    const QJsonObject body = answer.json.object();
    if (kind == Code || kind == Refresh)
        tokenAnswer(body);
    else if (kind == Session)
        sessionAnswer(body);
    else if (kind == Subscription) {
        const QJsonObject subscription = body.value(QLatin1String("subscription")).toObject();
        // An answer without a subscription keeps the quality read before; passing on its empty
        // type would set "LOW".
        if (!subscription.isEmpty())
            m_profile->setSoundQualityFromSubscription(subscription.value(QLatin1String("type")).toString());
        // The chain ends here, so listeners hear of the new values once the quality is in place
        // too.
        announce();
    }
}

void TidalManager::failed(Kind kind, const ServiceAnswer &answer)
{
    // Dead networks are told by the connection itself.
    if (answer.status > 0)
        m_api.alert(kind == Code ? tr("TIDAL: the sign-in failed (%1)").arg(answer.errorText) : answer.errorText);
    if (!m_profile)
        return;
    const int status = subStatus(answer);
    // Handled apart from the codes below, because a refused refresh that reached them could ask
    // for another refresh, and so on without end.
    if (kind == Refresh) {
        // Only a refusal in the service's own words ends the session; a dead
        // network leaves it for the next try.
        if (!QJsonDocument::fromJson(answer.errorBody).object().isEmpty())
            endSession();
        return;
    }
    // A status such as 503 says nothing about the tokens, so the session stays.
    if (answer.status < 400 || answer.status > 499)
        return;
    // These codes ask for a new access token. A code grant carries none that a refresh could
    // replace, so it is left out. The refused request is not repeated; the chain starts again from
    // the new token.
    if (status == 11003 || status == 6001) {
        if (kind != Code)
            sendRequestForToken(m_profile->refreshToken());
    } else if (status == 11001 || status == 11002 || status == 11101) {
        endSession();
    }
}

void TidalManager::tokenAnswer(const QJsonObject &answer)
{
    // Keys missing from the answer leave the profile's values alone. A refresh answer may come
    // without a new refresh token, and the old one then stays in use.
    if (answer.contains(QLatin1String("refresh_token")))
        m_profile->setRefreshToken(answer.value(QLatin1String("refresh_token")).toString());
    if (answer.contains(QLatin1String("user")))
        m_profile->setUserName(
            answer.value(QLatin1String("user")).toObject().value(QLatin1String("username")).toString());
    if (answer.contains(QLatin1String("access_token"))) {
        m_profile->setAccessToken(answer.value(QLatin1String("access_token")).toString());
        requestSession(m_profile->accessToken());
    }
}

void TidalManager::sessionAnswer(const QJsonObject &answer)
{
    if (answer.contains(QLatin1String("sessionId")))
        m_profile->setSessionId(answer.value(QLatin1String("sessionId")).toString());
    if (answer.contains(QLatin1String("countryCode")))
        m_profile->setCountryCode(answer.value(QLatin1String("countryCode")).toString());
    // Without a user id there is no subscription to ask for, so the chain ends here and announces
    // what it has.
    if (!answer.contains(QLatin1String("userId"))) {
        announce();
        return;
    }
    // Ids come as numbers or as text.
    const quint64 userId = answer.value(QLatin1String("userId")).toVariant().toULongLong();
    m_profile->setUserId(userId);
    requestSubscription(QString::number(userId), m_profile->accessToken());
}

void TidalManager::endSession()
{
    // Cleared before announce, so that the accounts are handed an empty refresh token in place of
    // the refused one.
    m_profile->clear();
    announce();
    emit loginAgain();
}

void TidalManager::announce()
{
    // This is how a refresh token renewed by the service reaches the accounts. Without accounts
    // the signal still goes out.
    if (dj::net::Accounts *accounts = dj::net::accounts())
        accounts->tidalTokenChanged(m_profile->refreshToken());
    emit profileUpdated();
}
