/*
 * Carries a SoundCloud account from the browser sign-in to a filled profile and renews its token
 * by timer. Every request goes through send(), which keeps one outstanding request per kind, and
 * its answer returns to finished(), which branches by kind. A token answer goes to tokenAnswer(),
 * which stores the token and asks for the features; processResults() then asks for the connections
 * and the account record, and the record may lead to the avatar. startLogin() has to come before
 * handleRedirectUrl(), since a redirect is taken only with the state made there.
 */
#include "online/soundcloud/soundcloud_manager.h"

#include "online/net/service_settings.h"
#include "online/soundcloud/soundcloud_streaming.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>
#include <limits>
#include <utility>

using dj::net::AnswerKind;
using dj::net::ServiceAnswer;
using dj::net::ServiceCall;

namespace {

const QString kClientId = QStringLiteral("SC-client-id");
const QString kClientSecret = QStringLiteral("SC-client-secret");

// An unset key reads as the placeholder made from its name, so the addresses built from it are
// never left with an empty host part.
QString connectSetting(const dj::net::ServiceConnection &connection, const char *key)
{
    const QString value = connection.credential(QLatin1String(key));
    return value.isEmpty() ? dj::net::hostPlaceholder(QLatin1String(key)) : value;
}

// The items of a redirect's query and of its fragment.
QList<QPair<QString, QString>> redirectItems(const QUrl &url)
{
    QList<QPair<QString, QString>> items = QUrlQuery(url.query()).queryItems(QUrl::FullyDecoded);
    // Fragment items follow the query's, so when both carry a state, stateOf() finds the query's
    // first.
    items += QUrlQuery(url.fragment()).queryItems(QUrl::FullyDecoded);
    return items;
}

// The first item named exactly "state" wins. Without one the result is empty, which
// isPendingLogin() cannot take for a match because it refuses an empty pending state first.
QString stateOf(const QUrl &url)
{
    for (const auto &item : redirectItems(url))
        if (item.first == QLatin1String("state"))
            return item.second;
    return QString();
}

} // namespace

// Pairs are joined with a trailing "&" that is then cut: base "b" with a=1 and c=2 grows to
// "b?a=1&c=2&" and ends as "b?a=1&c=2". With no pairs the base stays without a "?".
QUrl urlWithQuery(const QString &base, const QMap<QString, QString> &pairs)
{
    QString text = base;
    if (!pairs.isEmpty()) {
        text += QLatin1Char('?');
        for (auto pair = pairs.cbegin(); pair != pairs.cend(); ++pair)
            text += pair.key() + QLatin1Char('=') + pair.value() + QLatin1Char('&');
        text.chop(1);
    }
    return QUrl(text, QUrl::TolerantMode);
}

QString randomAlphanumeric(int length)
{
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QRandomGenerator *random = QRandomGenerator::system();
    // The low three bits give 0 to 7, so adding 9 yields 9 to 16 characters. Negative lengths take
    // this path too.
    if (length <= 0)
        length = int(random->generate() & 7) + 9;
    QString text;
    text.reserve(length);
    // bounded(62) yields 0 to 61, the indexes of the 62 characters; the array's closing zero at
    // index 62 is never picked. A change to the alphabet has to change this number as well.
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(kAlphabet[random->bounded(62)]);
    return text;
}

SoundCloudManager::SoundCloudManager(QObject *parent, SoundCloudProfile *profile)
    : QObject(parent), m_api(QStringLiteral("SoundCloud"), QStringLiteral("SC-api-base"), {kClientId, kClientSecret}),
      m_partner(QStringLiteral("SoundCloud"), QStringLiteral("SC-partner-base")),
      m_web(QStringLiteral("SoundCloud"), QStringLiteral("SC-web-base"), {kClientId}), m_profile(profile)
{
    const auto client = SoundcloudStreaming::instance();
    client->setProfile(profile);
    connect(client.get(), &SoundcloudStreaming::sendRequestForToken, this, &SoundCloudManager::sendRequestForToken);
    // The refresh token is read from the profile when the timer fires, not when it is started,
    // because a renewal in between may have replaced it. The guarded pointer covers a profile that
    // has been destroyed meanwhile.
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (m_profile)
            sendRequestForToken(m_profile->refreshToken());
    });
}

// The answer callbacks capture this object, so whatever is still outstanding is withdrawn before
// the members go.
SoundCloudManager::~SoundCloudManager()
{
    for (int kind = 0; kind < KindCount; ++kind)
        cancel(Kind(kind));
}

// The streaming client works on the same profile, so both pointers have to change together.
void SoundCloudManager::setProfile(SoundCloudProfile *profile)
{
    m_profile = profile;
    SoundcloudStreaming::instance()->setProfile(profile);
}

bool SoundCloudManager::checkConfigured()
{
    // Three configured connections are not enough: the connect host is part of the redirect
    // address, and one ending in the reserved name example.invalid counts as unset.
    if (m_api.isConfigured() && m_partner.isConfigured() && m_web.isConfigured()
        && !connectSetting(m_web, "SC-connect-host").endsWith(QLatin1String("example.invalid")))
        return true;
    m_web.alert(tr("%1 is not configured").arg(m_web.service()));
    return false;
}

// OAuth requires the redirect address in the code's token request to equal the one given to the
// sign-in page. soundCloudLoginUrl() builds the same text itself, so a change here has to be made
// there too.
QString SoundCloudManager::redirectUri() const
{
    return QStringLiteral("quavexsoundcloud://") + connectSetting(m_web, "SC-connect-host") + QStringLiteral("/desktop");
}

QUrl soundCloudLoginUrl(const QString &state)
{
    // Read through a connection so that an unset host reads as its placeholder.
    const dj::net::ServiceConnection web(QStringLiteral("SoundCloud"), QStringLiteral("SC-web-base"));
    return urlWithQuery(web.baseUrl().toString(QUrl::StripTrailingSlash) + QStringLiteral("/connect"),
                        {{QStringLiteral("client_id"), web.credential(kClientId)},
                         {QStringLiteral("display"), QStringLiteral("popup")},
                         {QStringLiteral("redirect_uri"), QStringLiteral("quavexsoundcloud://")
                                                              + connectSetting(web, "SC-connect-host")
                                                              + QStringLiteral("/desktop")},
                         {QStringLiteral("response_type"), QStringLiteral("code")},
                         {QStringLiteral("scope"), QString()},
                         {QStringLiteral("state"), state}});
}

// A second call replaces the state and restarts the deadline, so a redirect from the earlier page
// is no longer accepted.
QUrl SoundCloudManager::startLogin()
{
    m_loginState = randomAlphanumeric(32);
    m_loginDeadline.setRemainingTime(m_loginLapseMs);
    return soundCloudLoginUrl(m_loginState);
}

// The test for an empty state is what keeps a redirect without a state from matching when no
// sign-in is under way, since two empty strings would compare equal.
bool SoundCloudManager::isPendingLogin(const QUrl &url) const
{
    return !m_loginState.isEmpty() && !m_loginDeadline.hasExpired() && stateOf(url) == m_loginState;
}

// Clearing the state is enough to end the wait; the deadline may stay, because isPendingLogin()
// looks at the state first.
void SoundCloudManager::endLogin()
{
    m_loginState.clear();
}

// Encoding the values keeps their own separators from splitting the form: a value "a&b" is sent as
// "a%26b". Keys are written as they are, so they must need no encoding.
QByteArray SoundCloudManager::tokenBody(const QMap<QString, QString> &pairs) const
{
    QByteArray body;
    for (auto pair = pairs.cbegin(); pair != pairs.cend(); ++pair)
        body += pair.key().toUtf8() + '=' + QUrl::toPercentEncoding(pair.value()) + '&';
    body.chop(1);
    return body;
}

void SoundCloudManager::send(Kind kind, dj::net::ServiceConnection &connection, const ServiceCall &call)
{
    cancel(kind);
    m_outstanding[kind] = {&connection, connection.send(call, [this, kind](const ServiceAnswer &answer) {
                               // The entry is emptied before the answer is handled. Left in place,
                               // a finished renewal would make sendRequestForToken() turn down the
                               // next one.
                               m_outstanding[kind] = {};
                               finished(kind, answer);
                           })};
}

void SoundCloudManager::cancel(Kind kind)
{
    // The entry is taken out before the connection is told, so the kind already counts as idle
    // during the call. An idle kind has no connection and nothing happens.
    const Outstanding outstanding = std::exchange(m_outstanding[kind], {});
    if (outstanding.connection)
        outstanding.connection->cancel(outstanding.ticket);
}

void SoundCloudManager::requestTokenWithCode(const QString &code)
{
    sendTokenGrant(Code, {{QStringLiteral("code"), code},
                          {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                          {QStringLiteral("redirect_uri"), redirectUri()}});
}

// The map is taken by value, so the credentials are added to a copy. For a code grant the body's
// order becomes client_id, client_secret, code, grant_type, redirect_uri.
void SoundCloudManager::sendTokenGrant(Kind kind, QMap<QString, QString> pairs)
{
    pairs.insert(QStringLiteral("client_id"), m_api.credential(kClientId));
    pairs.insert(QStringLiteral("client_secret"), m_api.credential(kClientSecret));
    ServiceCall call;
    call.method = "POST";
    call.target = QStringLiteral("/oauth2/token");
    call.headers.append({QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")});
    call.body = tokenBody(pairs);
    send(kind, m_api, call);
}

void SoundCloudManager::sendRequestForToken(QString token)
{
    // The timer, the streaming client and a 401 answer can each ask for a renewal; while one is
    // outstanding the others are dropped.
    if (m_outstanding[Refresh].connection || token.isEmpty())
        return;
    // The interval is 0 until a token answer has told a lifetime. Halving it when the request is
    // sent makes the next try come sooner if this one fails: 1,800,000 ms becomes 900,000, then
    // 450,000, and never less than 60,000. A successful answer with expires_in sets it anew.
    if (m_refreshInterval != 0) {
        m_refreshInterval = std::max(m_refreshInterval / 2, kMinRefreshMs);
        m_refreshTimer.start(m_refreshInterval);
    }
    sendTokenGrant(Refresh, {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                             {QStringLiteral("refresh_token"), token}});
}

void SoundCloudManager::handleRedirectUrl(const QUrl &url)
{
    if (!m_profile)
        return;
    if (!isPendingLogin(url)) {
        qWarning().noquote() << "SoundCloud: a sign-in redirect that no sign-in waits for was dropped";
        return;
    }
    // The state is spent before the code is used, so the same redirect arriving again is dropped.
    endLogin();
    for (const auto &item : redirectItems(url))
        if (item.first.contains(QLatin1String("code"), Qt::CaseInsensitive))
            requestTokenWithCode(item.second);
    // This is the token the profile already holds. When the code's answer brings a new one,
    // tokenAnswer() asks for the features again, and send() replaces this request if it is still
    // outstanding.
    if (!m_profile->accessToken().isEmpty())
        requestFeatures(m_profile->accessToken());
}

void SoundCloudManager::requestFeatures(const QString &accessToken)
{
    sendSigned(Features, m_partner, QStringLiteral("/me/features"), accessToken, AnswerKind::JsonObject);
}

void SoundCloudManager::requestMe(const QString &accessToken)
{
    sendSigned(Account, m_api, QStringLiteral("/me.json"), accessToken, AnswerKind::JsonObject);
}

void SoundCloudManager::requestConnections(const QString &accessToken)
{
    sendSigned(Connections, m_api, QStringLiteral("/me/connections.json"), accessToken, AnswerKind::JsonArray);
}

void SoundCloudManager::sendSigned(Kind kind, dj::net::ServiceConnection &connection, const QString &path,
                                   const QString &accessToken, AnswerKind answer, const QByteArray &method)
{
    // Cancelling comes before the token test, so a call with an empty token still withdraws the
    // kind's earlier request.
    cancel(kind);
    if (accessToken.isEmpty())
        return;
    ServiceCall call;
    call.method = method;
    call.target = path;
    call.headers.append({"Authorization", "OAuth " + accessToken.toLocal8Bit()});
    call.kind = answer;
    send(kind, connection, call);
}

// The picture's full address is the target, and no Authorization header is added here. The size
// limit is 2 MiB, 2,097,152 bytes.
void SoundCloudManager::downloadAvatar(const QUrl &url)
{
    ServiceCall call;
    call.target = url.toString(QUrl::FullyEncoded);
    call.kind = AnswerKind::Media;
    call.maxBytes = kAvatarLimit;
    send(Avatar, m_api, call);
}

void SoundCloudManager::signOut(const QString &accessToken)
{
    sendSigned(SignOut, m_partner, QStringLiteral("/sign-out"), accessToken, AnswerKind::Media, "POST");
}

void SoundCloudManager::finished(Kind kind, const ServiceAnswer &answer)
{
    // The outcome is not looked at: a sign-out that failed releases the waiting side just as a
    // successful one does.
    if (kind == SignOut) {
        emit disconnectReleased();
        return;
    }
    // processResults() leaves the announcement of an account with an avatar to this branch, so
    // ProfileUpdated() is emitted even when the picture failed to load. Otherwise the new login
    // would go unannounced.
    if (kind == Avatar) {
        if (answer.ok && m_profile) {
            QPixmap avatar;
            if (avatar.loadFromData(answer.body))
                m_profile->setAvatar(avatar);
            else
                qWarning().noquote() << "SoundCloud: the avatar is not a picture";
        }
        emit ProfileUpdated();
        return;
    }
    if (!answer.ok) {
        if (kind == Refresh)
            refreshFailed();
        qWarning().noquote() << "SoundCloud account request failed:"
                             << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(answer.error)
                             << answer.errorText;
        // A 401 means the access token was refused, so a renewal is tried. The two token grants
        // are left out because they carry no access token, and a refused renewal would otherwise
        // start the next one at once.
        if (answer.status == 401 && kind != Refresh && kind != Code && m_profile)
            sendRequestForToken(m_profile->refreshToken());
        return;
    }
    if (kind == Refresh || kind == Code) {
        if (kind == Refresh)
            m_refreshFailures = 0;
        tokenAnswer(kind, answer.json.object());
        return;
    }
    // Both answer shapes become one list for processResults(): an object turns into a single
    // element, an array is taken over element by element, and an empty object leaves the list
    // empty.
    m_results.clear();
    if (answer.json.isObject()) {
        if (!answer.json.object().isEmpty())
            m_results.append(answer.json.object().toVariantMap());
    } else {
        m_results = answer.json.array().toVariantList();
    }
    processResults();
}

void SoundCloudManager::refreshFailed()
{
    if (!m_profile)
        return;
    // Failures count in a row because a successful renewal resets the counter. The first four
    // leave the timer running for another try; the fifth stops it.
    if (++m_refreshFailures >= kMaxRefreshFailures) {
        qWarning().noquote() << "SoundCloud: the token was not renewed" << m_refreshFailures
                             << "times in a row: signed out";
        m_refreshTimer.stop();
        m_refreshFailures = 0;
    }
    // Each failure marks the profile as logged out, not just the last. A later successful renewal
    // restores the login through the features and account requests.
    m_profile->setLoggedIn(false);
    emit ProfileUpdated();
}

void SoundCloudManager::tokenAnswer(Kind, const QJsonObject &answer)
{
    if (answer.isEmpty() || !m_profile)
        return;
    if (answer.contains(QLatin1String("expires_in"))) {
        // Seconds times 500 is half the lifetime in milliseconds, so renewal comes well before
        // expiry: 3600 s gives 1,800,000 ms. The product is capped as a 64-bit number before it is
        // narrowed to int, and a short lifetime such as 30 s (15,000 ms) is raised to 60,000.
        m_refreshInterval = int(std::min<qint64>(qint64(answer.value(QLatin1String("expires_in")).toDouble()) * 500,
                                                 std::numeric_limits<int>::max()));
        m_refreshInterval = std::max(m_refreshInterval, kMinRefreshMs);
        m_refreshTimer.start(m_refreshInterval);
    }
    // An answer without a refresh token leaves the stored one in use for the next renewal.
    if (answer.contains(QLatin1String("refresh_token")))
        m_profile->setRefreshToken(answer.value(QLatin1String("refresh_token")).toString());
    if (answer.contains(QLatin1String("access_token"))) {
        const QString token = answer.value(QLatin1String("access_token")).toString();
        // The token has to be in the profile before the features are asked for, as
        // processResults() reads it from there for the follow-up requests.
        m_profile->setAccessToken(token);
        requestFeatures(token);
    }
}

// Handles the features, connections and account answers alike, telling the elements apart by their
// keys rather than by the request they came from.
void SoundCloudManager::processResults()
{
    if (!m_profile)
        return;
    QList<SCloudShareCon> connections;
    bool accountRead = false;
    for (const QVariant &element : qAsConst(m_results)) {
        const QVariantMap object = element.toMap();
        if (object.contains(QStringLiteral("features"))) {
            const QVariantMap features = object.value(QStringLiteral("features")).toMap();
            if (features.contains(QStringLiteral("content_high_tier")))
                m_profile->setHighTier(features.value(QStringLiteral("content_high_tier")).toBool());
            // The features answer starts the second stage. The two requests are of different
            // kinds, so neither cancels the other, and their answers come back through this
            // method.
            if (!m_profile->accessToken().isEmpty()) {
                requestConnections(m_profile->accessToken());
                requestMe(m_profile->accessToken());
            }
            continue;
        }
        if (!object.contains(QStringLiteral("kind")))
            continue;
        if (object.value(QStringLiteral("kind")).toString() == QLatin1String("connection")) {
            // A connection lacking one of the three keys is skipped. An id that is not a number
            // becomes 0.
            if (object.contains(QStringLiteral("id")) && object.contains(QStringLiteral("display_name"))
                && object.contains(QStringLiteral("type")))
                connections.append({object.value(QStringLiteral("id")).toString().toInt(),
                                    object.value(QStringLiteral("display_name")).toString(),
                                    object.value(QStringLiteral("type")).toString()});
            continue;
        }
        // What remains is taken for the account record, and the presence of a user name decides
        // whether the profile counts as logged in.
        if (object.contains(QStringLiteral("username"))) {
            m_profile->setUserName(object.value(QStringLiteral("username")).toString());
            m_profile->setLoggedIn(true);
        } else {
            m_profile->setLoggedIn(false);
        }
        if (object.contains(QStringLiteral("id")))
            m_profile->setUserId(object.value(QStringLiteral("id")).toLongLong());
        if (object.contains(QStringLiteral("avatar_url"))) {
            const QString avatar = object.value(QStringLiteral("avatar_url")).toString();
            m_profile->setAvatarUrl(avatar);
            downloadAvatar(QUrl(avatar));
        } else {
            // No avatar answer will tell of this account.
            accountRead = true;
        }
    }
    // An answer without usable connections leaves the profile's earlier list as it was.
    if (!connections.isEmpty())
        m_profile->setConnections(connections);
    if (accountRead)
        emit ProfileUpdated();
}
