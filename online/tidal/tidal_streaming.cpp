/*
 * Fetches the media of TIDAL tracks into one slot per deck. getMedia checks the request and asks
 * for the track's playback information; playbackAnswer then copies bytes that a slot already
 * holds, or takes the media address from the manifest and starts the download that mediaAnswer
 * stores. Each slot carries a request number that stopRequests renews and the callbacks compare
 * with their own, so answers for a track the deck has left are dropped.
 */
#include "online/tidal/tidal_streaming.h"

#include "common/settings_manager.h"
#include "online/net/service_settings.h"
#include "online/tidal/tidal_profile.h"
#include "platform/runtime_assert.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

bool isTrackLocator(const QString &locator)
{
    static const QRegularExpression track(QStringLiteral("^TIDAL://tracks/[0-9]{1,20}$"));
    return track.match(locator).hasMatch();
}

} // namespace

std::shared_ptr<TidalStreaming> TidalStreaming::instance()
{
    static const std::shared_ptr<TidalStreaming> client(new TidalStreaming());
    return client;
}

TidalStreaming::TidalStreaming() : m_api(QStringLiteral("TIDAL"), QStringLiteral("TIDAL-api-base"))
{
    dj::registerEngineMetaTypes();
}

bool TidalStreaming::hasSession() const
{
    // getMedia uses m_profile without a check of its own once this has returned true, so the null
    // check belongs to the result.
    return m_profile && !m_profile->sessionId().isEmpty();
}

QByteArray TidalStreaming::cachedMedia(const QString &locator) const
{
    return slotMedia(locator);
}

void TidalStreaming::stopRequests(int deck, bool clearMedia)
{
    for (int slot = 0; slot < kDeckSlots; ++slot) {
        // A deck outside the slots, such as -1, skips none of them and so stops all.
        if (deck >= 0 && deck < kDeckSlots && slot != deck)
            continue;
        Deck &state = m_decks[size_t(slot)];
        // Nothing is cancelled on the connection; the new number makes the answers still to come
        // stale. The slots share one counter, so two requests do not get the same number.
        state.request = ++m_requests;
        if (!state.downloading.isEmpty()) {
            // Emptied before the signals go out, so a listener that calls back in here does not
            // have the same download reported twice.
            const QString stopped = std::exchange(state.downloading, QString());
            emit downloadProgress(stopped, 1.0f);
            reportDownloadFailure(stopped, tr("TIDAL: the download of the track was stopped"));
        }
        if (clearMedia) {
            state.locator.clear();
            state.holds = false;
            setSlotMedia(slot, QString(), QByteArray());
        }
    }
}

void TidalStreaming::getMedia(QString id, int channel)
{
    // The channel indexes m_decks below, so it is checked before anything else.
    if (!QUAVEX_ASSERT(channel >= 0 && channel < kDeckSlots))
        return;
    const auto first =
        std::find_if(m_decks.cbegin(), m_decks.cend(), [&id](const Deck &deck) { return deck.locator == id; });
    const bool found = first != m_decks.cend();
    // A matching locator alone is not enough: the slot may still be waiting for its bytes, which
    // holds tells.
    if (found && first - m_decks.cbegin() == channel && first->holds) {
        emit downloadFinished(id);
        return;
    }
    // A track another slot holds is copied from there once its playback
    // information came; the slot keeps its bytes meanwhile.
    stopRequests(channel, !found);
    Deck &deck = m_decks[size_t(channel)];
    // Set after stopRequests, which may have emptied the locator.
    deck.locator = id;
    deck.holds = false;

    if (!isTrackLocator(id)) {
        fail(channel, id, tr("TIDAL: %1 is not a TIDAL track").arg(id));
        return;
    }
    if (!hasSession()) {
        fail(channel, id, tr("TIDAL: sign in to TIDAL to play its tracks"));
        return;
    }
    const QString quality = m_profile->soundQuality();
    if (quality == QLatin1String("LOW")) {
        const QString page =
            dj::settings_manager::instance()->get_value(SETTINGS_CONNECT, QStringLiteral("TIDAL-account-page"));
        const QString text = tr("Please update your TIDAL subscription at %1 to get full access to TIDAL.")
                                 .arg(page.isEmpty() ? dj::net::hostPlaceholder(QStringLiteral("TIDAL-account-page")) : page);
        emit mixFailed(dj::DJ_ERROR_STREAMING, 0,
                       QVariant::fromValue(dj::UIDJError{dj::DJ_ERROR_STREAMING, text, 95, 0}));
        fail(channel, id, text);
        return;
    }
    dj::net::ServiceCall call;
    call.target = QStringLiteral("/v1/") + id.mid(int(sizeof "TIDAL://") - 1)
                  + QStringLiteral("/playbackinfopostpaywall?playbackmode=STREAM&"
                                   "assetpresentation=FULL&audioquality=")
                  + QString::fromLatin1(QUrl::toPercentEncoding(quality));
    call.headers = {{"Authorization", "Bearer " + m_profile->accessToken().toUtf8()}};
    // Taken after stopRequests gave the slot its new number; a later getMedia or stop changes the
    // slot's number but not this copy.
    const quint64 request = deck.request;
    m_api.send(call, [this, channel, request](const dj::net::ServiceAnswer &answer) {
        if (m_decks[size_t(channel)].request == request)
            playbackAnswer(channel, answer);
    });
}

void TidalStreaming::playbackAnswer(int channel, const dj::net::ServiceAnswer &answer)
{
    Deck &deck = m_decks[size_t(channel)];
    // A copy, since a listener to the signals below could ask for another track and change the
    // slot's locator.
    const QString locator = deck.locator;
    if (!answer.ok) {
        // A refused token is renewed for later requests; this one still fails, and the deck has to
        // ask again.
        checkTokenRefused(answer);
        fail(channel, locator, tr("TIDAL: the track cannot be played (%1)").arg(answer.errorText));
        return;
    }
    // Looked up after the answer was found good, so a track the service refuses is not played from
    // another slot's bytes either.
    const QByteArray held = slotMedia(locator);
    if (!held.isEmpty()) {
        setSlotMedia(channel, locator, held);
        deck.holds = true;
        emit downloadFinished(locator);
        return;
    }
    QString why;
    const QUrl url = mediaUrl(answer.json.object(), why);
    if (url.isEmpty()) {
        fail(channel, locator, why);
        return;
    }
    dj::net::ServiceCall call;
    call.target = url.toString(QUrl::FullyEncoded);
    call.kind = dj::net::AnswerKind::Media;
    const quint64 request = deck.request;
    // The total is checked because it is the divisor. With 250000 of 1000000 bytes received the
    // progress is 0.25.
    call.progress = [this, channel, request, locator](qint64 received, qint64 total) {
        if (m_decks[size_t(channel)].request == request && total > 0)
            emit downloadProgress(locator, float(received) / float(total));
    };
    // Set before the send: an answer that came at once would clear it in mediaAnswer, and setting
    // it afterwards would leave a finished download marked as running.
    deck.downloading = locator;
    m_api.send(call, [this, channel, request, locator](const dj::net::ServiceAnswer &media) {
        if (m_decks[size_t(channel)].request == request)
            mediaAnswer(channel, locator, media);
    });
}

QUrl TidalStreaming::mediaUrl(const QJsonObject &playback, QString &why)
{
    const QString mime = playback.value(QLatin1String("manifestMimeType")).toString();
    const QString text = playback.value(QLatin1String("manifest")).toString();
    if (mime != QLatin1String("application/vnd.tidal.emu") && mime != QLatin1String("application/vnd.tidal.bts")) {
        why = tr("TIDAL: the track comes in a form this program cannot play");
        return {};
    }
    // Base64 takes four characters for three bytes.
    if (text.size() > kManifestLimit / 3 * 4 + 4) {
        // With a limit of 3000 bytes, for example, 4004 characters would pass; the 4 extra leave
        // room for a last, padded group.
        why = tr("TIDAL: the track's manifest is too large");
        return {};
    }
    // A character outside Base64 makes the decoding fail instead of being skipped. The manifest is
    // then empty and is turned down below.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QJsonObject manifest = decoded ? QJsonDocument::fromJson(*decoded).object() : QJsonObject();
    const QJsonArray urls = manifest.value(QLatin1String("urls")).toArray();
    // The first address is the one used. Strict parsing makes a malformed one invalid instead of
    // repairing it.
    const QUrl url(urls.isEmpty() ? QString() : urls.first().toString(), QUrl::StrictMode);
    if (manifest.isEmpty() || urls.isEmpty()) {
        why = tr("TIDAL: the track's manifest names no media");
        return {};
    }
    // The address comes from the manifest, so other schemes, such as "file", are turned down. QUrl
    // gives the scheme in lower case, which makes the plain comparison enough.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        || url.host().isEmpty()) {
        why = tr("TIDAL: the track's media address is not a web address");
        return {};
    }
    return url;
}

void TidalStreaming::mediaAnswer(int channel, const QString &locator, const dj::net::ServiceAnswer &answer)
{
    Deck &deck = m_decks[size_t(channel)];
    // Cleared first, so a later stopRequests does not report this ended download as stopped.
    deck.downloading.clear();
    if (!answer.ok || answer.body.isEmpty()) {
        emit downloadProgress(locator, 1.0f);
        fail(channel, locator,
             tr("TIDAL: the track's download failed (%1)").arg(answer.ok ? tr("no bytes") : answer.errorText));
        return;
    }
    // The bytes are in place before downloadFinished, as a listener may read cachedMedia right
    // away.
    setSlotMedia(channel, locator, answer.body);
    deck.holds = true;
    emit downloadFinished(locator);
}

void TidalStreaming::fail(int channel, const QString &locator, const QString &why)
{
    qWarning().noquote() << "TIDAL: deck" << channel + 1 << "gets no media:" << why;
    reportDownloadFailure(locator, why);
}

void TidalStreaming::checkTokenRefused(const dj::net::ServiceAnswer &answer)
{
    if (answer.status < 400 || answer.status > 499 || !m_profile)
        return;
    const int subStatus = QJsonDocument::fromJson(answer.errorBody).object().value(QLatin1String("subStatus")).toInt();
    // TidalManager takes this signal and drops it while a refresh is under way, so several decks
    // refused together lead to one refresh.
    if (subStatus == 11003 || subStatus == 6001)
        emit sendRequestForToken(m_profile->refreshToken());
}
