// The deck side of the SoundCloud client: a track's play information, its
// media downloaded whole into the deck's slot, and the play reports.

#include "online/soundcloud/soundcloud_profile.h"
#include "online/soundcloud/soundcloud_streaming.h"
#include "online/soundcloud/soundcloud_tracks.h"
#include "online/usage/tracking_manager.h"
#include "platform/runtime_assert.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>

#include <algorithm>
#include <utility>

using dj::net::AnswerKind;
using dj::net::ServiceAnswer;

namespace {

// Guards addresses taken from server answers before they are requested. A relative one such as
// "/play/1" has no scheme or host and is refused, whereas sendGet() also takes paths like the one
// getMedia() builds.
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
           && !url.host().isEmpty();
}

} // namespace

// Each request type first asks for the track's play information; playInfoAnswer() then reads the
// slot's type to choose between downloading the media and sending a beacon.
void SoundcloudStreaming::getMedia(QString id, int channel, SoundcloudStreaming::RequestType type)
{
    if (!QUAVEX_ASSERT(channel >= 0 && channel < kDeckSlots))
        return;
    if (!requestsEnabled()) {
        // A deck waiting for this track gives it up rather than wait for good.
        if (type == Media)
            reportDownloadFailure(id, tr("SoundCloud: no requests while the program is idle"));
        return;
    }
    DeckSlot &slot = m_slots[size_t(channel)];
    // The checkpoint timer runs from Play to Pause, so a pause without it has no reported play to
    // end.
    if (type == Pause && !slot.checkpoint.isActive())
        return;
    if (type == Media) {
        // The shortcut needs this deck to be the first slot with the locator and to hold its
        // bytes. Bytes held by another deck are picked up later, in playInfoAnswer().
        const auto holder = std::find_if(m_slots.cbegin(), m_slots.cend(),
                                         [&id](const DeckSlot &other) { return other.locator == id; });
        if (holder == m_slots.cbegin() + channel && !mediaOfSlot(channel).isEmpty()) {
            emit downloadFinished(id);
            return;
        }
    }
    // The slot's earlier bytes never stay under the new locator.
    stopRequests(channel, true);
    // Set after stopRequests(), which reports a dropped request under the old locator. The type is
    // likewise stored only further down, because abortPlayInfo() still has to see the old one.
    slot.locator = id;
    setSlotMedia(channel, id, QByteArray());

    const QString path = QStringLiteral("/tracks/soundcloud:") + dj::net::soundCloudTrackPart(id) + QStringLiteral("/play?");
    const QString anonymous = QStringLiteral("anonymous_id=") + soundCloudAnonymousId();
    // With a login, sendGet() is told to sign the request; without one, the client id in the query
    // identifies the program.
    const QString target = loggedIn() ? path + anonymous
                                      : path + QStringLiteral("client_id=")
                                            + m_partner.credential(QStringLiteral("SC-client-id")) + QLatin1Char('&')
                                            + anonymous;
    if (type == Play) {
        slot.checkpoint.start(kCheckpointMs);
    } else if (type == Pause) {
        slot.checkpoint.stop();
    } else if (type == Media) {
        // Without the high tier the upsell shows on loads 3, 6, 9 and so on. A load with the high
        // tier sets the count back to 0.
        if (highTier()) {
            m_loadCount = 0;
        } else if (quint32(++m_loadCount) % 3 == 0) {
            emit showUpsell();
        }
    }
    slot.type = type;
    slot.playInfo = sendGet(target, loggedIn(), AnswerKind::JsonObject,
                            [this, channel](const ServiceAnswer &answer) { playInfoAnswer(channel, answer); });
}

void SoundcloudStreaming::stopRequests(int deck, bool clearMedia)
{
    if (!QUAVEX_ASSERT(deck >= 0 && deck < kDeckSlots))
        return;
    // Both aborts come before the clearing, since an abandoned play-information request is
    // reported under the slot's locator.
    abortPlayInfo(deck);
    abortMedia(deck);
    if (clearMedia) {
        m_slots[size_t(deck)].locator.clear();
        setSlotMedia(deck, QString(), QByteArray());
    }
}

void SoundcloudStreaming::abortPlayInfo(int slot)
{
    DeckSlot &deck = m_slots[size_t(slot)];
    // A deck waiting for this track gives it up.
    if (abort(deck.playInfo) && deck.type == Media)
        reportDownloadFailure(deck.locator, tr("SoundCloud: another track was asked for"));
}

void SoundcloudStreaming::abortMedia(int slot)
{
    if (abort(m_slots[size_t(slot)].media))
        mediaFailed(slot, tr("SoundCloud: another track was asked for"));
}

// A progress of 1.0 is sent ahead of the failure so that a progress display is brought to its end.
// The locator is the one noted when the download began.
void SoundcloudStreaming::mediaFailed(int slot, const QString &reason)
{
    DeckSlot &deck = m_slots[size_t(slot)];
    deck.reportsProgress = false;
    emit downloadProgress(deck.progressLocator, 1.0f);
    reportDownloadFailure(deck.progressLocator, reason);
}

void SoundcloudStreaming::playInfoAnswer(int slot, const ServiceAnswer &answer)
{
    DeckSlot &deck = m_slots[size_t(slot)];
    deck.playInfo = 0;
    const QJsonObject info = answer.json.object();
    // A failed request and an answer without content both end here, but only the former goes to
    // failed(); the deck is told a different reason for each.
    if (!answer.ok || info.isEmpty()) {
        if (!answer.ok)
            failed(answer);
        if (deck.type == Media)
            reportDownloadFailure(deck.locator, answer.ok ? tr("SoundCloud: the server's answer was not understood")
                                                          : answer.errorText);
        return;
    }
    // The report's address comes from the answer's "beacons" entry named after the type. Without
    // such an entry nothing is sent. The time is added in milliseconds since 1970.
    if (deck.type != Media) {
        const char *name = deck.type == Play ? "play" : deck.type == Pause ? "pause" : "checkpoint";
        const QString beacon = info.value(QLatin1String("beacons")).toObject().value(QLatin1String(name)).toString();
        if (!beacon.isEmpty())
            sendBeacon(beacon + QStringLiteral("&ts=") + QString::number(QDateTime::currentMSecsSinceEpoch()));
        return;
    }
    // When another deck already holds this track's bytes, they are taken over and the download is
    // spared.
    for (int other = 0; other < kDeckSlots; ++other) {
        if (other == slot || m_slots[size_t(other)].locator != deck.locator)
            continue;
        const QByteArray held = mediaOfSlot(other);
        if (held.isEmpty())
            continue;
        setSlotMedia(slot, deck.locator, held);
        emit downloadFinished(deck.locator);
        return;
    }
    const QJsonObject media = info.value(QLatin1String("media")).toObject();
    // The presence of "http_hq" decides, not its content; "http" is read only when that key is
    // missing.
    const QString address = media.contains(QLatin1String("http_hq")) ? media.value(QLatin1String("http_hq")).toString()
                                                                      : media.value(QLatin1String("http")).toString();
    const QUrl url(address);
    if (!isWebAddress(url)) {
        qWarning().noquote() << "SoundCloud: the play information of" << deck.locator << "has no media address";
        reportDownloadFailure(deck.locator, tr("SoundCloud: the track has no media to play"));
        return;
    }
    deck.progressLocator = deck.locator;
    deck.reportsProgress = true;
    // The callbacks keep the slot's number and look the slot up again when they run. The ticket is
    // stored so that abortMedia() can withdraw the download.
    deck.media = sendGet(
        url.toString(), false, AnswerKind::Media,
        [this, slot](const ServiceAnswer &done) {
            DeckSlot &target = m_slots[size_t(slot)];
            target.media = 0;
            if (!done.ok) {
                failed(done);
                mediaFailed(slot, done.errorText);
                return;
            }
            target.reportsProgress = false;
            // The bytes are stored before the signal, so a directly connected receiver already
            // finds them in the slot.
            setSlotMedia(slot, target.locator, done.body);
            emit downloadFinished(target.locator);
        },
        [this, slot](qint64 received, qint64 total) { mediaProgress(slot, received, total); });
}

void SoundcloudStreaming::mediaProgress(int slot, qint64 received, qint64 total)
{
    DeckSlot &deck = m_slots[size_t(slot)];
    // Without a known total no share can be computed, so nothing is emitted; 500,000 of 2,000,000
    // bytes gives 0.25.
    if (!deck.reportsProgress || total <= 0)
        return;
    emit downloadProgress(deck.locator, float(received) / float(total));
    // The load is logged once, when the last byte is in. Switching progress off at the end keeps a
    // repeated final report from logging it again.
    if (received != total)
        return;
    const QString kind = deck.locator.startsWith(QLatin1String("SOUNDCLOUD://free/")) ? QStringLiteral("Free")
                                                                                      : QStringLiteral("Go+");
    dj::TrackingManager::instance()->logEvent(86, slot, 0, kind,
                                              QStringLiteral("User loaded a ") + kind + QStringLiteral(" track from SoundCloud."));
    emit sendNotificationWithLabel(QStringLiteral("SoundCloud Track"), kind);
    deck.reportsProgress = false;
}

// The ticket is not kept, so stopRequests() does not withdraw a report already sent. Its answer
// matters only when it is a failure.
void SoundcloudStreaming::sendBeacon(const QString &address)
{
    const QUrl url(address);
    if (!isWebAddress(url))
        return;
    // The token goes only to the partner API itself.
    const bool partner = dj::net::sameOrigin(url, m_partner.baseUrl());
    sendGet(url.toString(QUrl::FullyEncoded), loggedIn() && partner, AnswerKind::Media, [this](const ServiceAnswer &answer) {
        if (!answer.ok)
            failed(answer);
    });
}
