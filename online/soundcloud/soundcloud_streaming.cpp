/*
 * Asks the partner API for track lists, related tracks and playlists and hands the results on as
 * signals. A request leaves its ticket in a member; the answer handler sets that ticket back to 0,
 * adds the page to what is already collected, and then either emits a signal for the next page or
 * delivers the result. The paging signals return to this same object through queued connections. A
 * new request of a kind first cancels the running one of that kind. The attached profile decides
 * the signing, the user paths and which lists can be asked for.
 */
#include "online/soundcloud/soundcloud_streaming.h"

#include "online/net/log_redactor.h"
#include "online/soundcloud/soundcloud_profile.h"
#include "online/soundcloud/soundcloud_tracks.h"
#include "online/usage/google_analytics.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <utility>

using dj::net::AnswerKind;
using dj::net::ServiceAnswer;
using dj::net::ServiceCall;

namespace {

const char *const kCategories[] = {"SoundCloud Tracks", "SoundCloud Liked Tracks", "SoundCloud Trending Audio",
                                   "SoundCloud Trending Music", "SoundCloud Stream Tracks"};

} // namespace

std::shared_ptr<SoundcloudStreaming> SoundcloudStreaming::instance()
{
    static const std::shared_ptr<SoundcloudStreaming> client = [] {
        // Registered before the constructor runs, because its queued connections copy their
        // arguments through the meta-type system. PlaylistType gets a second, unqualified name
        // since lookups by name compare the spelling exactly.
        qRegisterMetaType<SoundcloudStreaming::RequestType>("SoundcloudStreaming::RequestType");
        qRegisterMetaType<SoundcloudStreaming::PlaylistType>("SoundcloudStreaming::PlaylistType");
        qRegisterMetaType<SoundcloudStreaming::PlaylistType>("PlaylistType");
        qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
        dj::dbase::registerTrackMetaTypes();
        // The constructor is private, so std::make_shared could not call it.
        return std::shared_ptr<SoundcloudStreaming>(new SoundcloudStreaming());
    }();
    return client;
}

SoundcloudStreaming::SoundcloudStreaming() : m_partner(QStringLiteral("SoundCloud"), QStringLiteral("SC-partner-base"))
{
    for (int slot = 0; slot < kDeckSlots; ++slot) {
        QTimer &timer = m_slots[size_t(slot)].checkpoint;
        timer.setInterval(kCheckpointMs);
        // The lambda reads the slot's locator when the timer fires, so a checkpoint names the
        // track that is in the slot at that moment, not the one from connection time.
        connect(&timer, &QTimer::timeout, this,
                [this, slot] { getMedia(m_slots[size_t(slot)].locator, slot, Checkpoint); }, Qt::DirectConnection);
    }
    // Queued, so an answer handler that emits one of these returns before the next page is
    // requested; with direct connections the request would start inside the handler of the
    // previous answer.
    connect(this, &SoundcloudStreaming::getPlaylists, this, &SoundcloudStreaming::getSCPlaylists, Qt::QueuedConnection);
    connect(this, &SoundcloudStreaming::getNextHref, this, &SoundcloudStreaming::getSCNextHref, Qt::QueuedConnection);
    connect(this, &SoundcloudStreaming::sendNotificationWithLabel, dj::googleAnalytics::instance(),
            &dj::googleAnalytics::setNotificationWithLabel);
}

SoundcloudStreaming::~SoundcloudStreaming()
{
    // The answer callbacks capture this, so the outstanding tickets are cancelled while the
    // members they use still exist.
    emit hideWheel();
    for (Ticket ticket : {m_tracksTicket, m_relatedTicket, m_playlistTickets[0], m_playlistTickets[1],
                          m_playlistTickets[2]})
        m_partner.cancel(ticket);
    for (DeckSlot &slot : m_slots) {
        m_partner.cancel(slot.playInfo);
        m_partner.cancel(slot.media);
    }
}

QByteArray SoundcloudStreaming::cachedMedia(const QString &locator) const
{
    // Reads none of the members declared in this class, which belong to the GUI thread.
    return isMediaReuseEnabled() ? slotMedia(locator) : QByteArray();
}

void SoundcloudStreaming::setProfile(SoundCloudProfile *profile)
{
    // Held in a QPointer, which turns null when the profile is destroyed; that is why the readers
    // below test it each time and then act as logged out, without the high tier and with user id
    // 0.
    m_profile = profile;
}

SoundCloudProfile *SoundcloudStreaming::profile() const
{
    return m_profile;
}

bool SoundcloudStreaming::loggedIn() const
{
    return m_profile && m_profile->isLoggedIn();
}

bool SoundcloudStreaming::highTier() const
{
    return m_profile && m_profile->isHighTier();
}

QByteArray SoundcloudStreaming::authorization() const
{
    return "OAuth " + (m_profile ? m_profile->accessToken().toLocal8Bit() : QByteArray());
}

QString SoundcloudStreaming::userPath() const
{
    return QStringLiteral("/users/soundcloud:users:") + QString::number(quint64(m_profile ? m_profile->userId() : 0));
}

SoundcloudStreaming::Ticket SoundcloudStreaming::sendGet(const QString &target, bool signed_, AnswerKind kind,
                                                         std::function<void(const ServiceAnswer &)> done,
                                                         std::function<void(qint64, qint64)> progress)
{
    ServiceCall call;
    call.target = target;
    call.kind = kind;
    if (signed_)
        call.headers.append({"Authorization", authorization()});
    if (kind == AnswerKind::Media) {
        // Media uses the shorter of the two limits: a transfer timeout of 30000 ms gives 10000,
        // one of 5000 stays 5000. A progress callback passed with another answer kind is not used.
        call.stallMs = std::min(kMediaStallMs, dj::net::ServiceConnection::transferTimeoutMs());
        call.progress = std::move(progress);
    }
    return m_partner.send(call, std::move(done));
}

void SoundcloudStreaming::failed(const ServiceAnswer &answer)
{
    emit hideWheel();
    qWarning().noquote() << "SoundCloud request failed:" << answer.errorText;
    // A 401 only asks for a new token here; the failed request is not sent again by this method.
    if (answer.status == 401 && m_profile)
        emit sendRequestForToken(m_profile->refreshToken());
}

void SoundcloudStreaming::getSCTracks(QString text, bool search)
{
    if (!requestsEnabled())
        return;
    emit hideWheel();
    // Comes before the login and tier checks, so even a call that then sends nothing ends the
    // previous list's request.
    abort(m_tracksTicket);
    QString target;
    bool category = false;
    if (search) {
        // The text is percent-encoded to keep its own separators out of the query: "a b" becomes
        // "/search/tracks?q=a%20b&limit=200".
        target = QStringLiteral("/search/tracks?q=") + QString::fromLatin1(QUrl::toPercentEncoding(text))
                 + QStringLiteral("&limit=") + QString::number(kPageSize);
    } else if (std::any_of(std::begin(kCategories), std::end(kCategories),
                           [&text](const char *name) { return text == QLatin1String(name); })) {
        // Kept apart from the target, because without the high tier a category leaves the target
        // empty and the method ends below without a request.
        category = true;
        const QString limit = QStringLiteral("limit=") + QString::number(kPageSize);
        if (highTier()) {
            if (text == QLatin1String("SoundCloud Tracks"))
                target = userPath() + QStringLiteral("/tracks/uploads?") + limit;
            else if (text == QLatin1String("SoundCloud Liked Tracks"))
                target = userPath() + QStringLiteral("/likes/tracks?") + limit;
            else if (text == QLatin1String("SoundCloud Trending Audio"))
                target = QStringLiteral("/trending/audio?") + limit + QStringLiteral("&category=audio&anonymous_id=")
                         + soundCloudAnonymousId();
            else if (text == QLatin1String("SoundCloud Trending Music"))
                target = QStringLiteral("/trending/music?") + limit + QStringLiteral("&category=music&anonymous_id=")
                         + soundCloudAnonymousId();
            else
                target = QStringLiteral("/me/stream?") + limit;
        }
    } else if (dj::net::isFreeSoundCloudPlaylist(text) && !loggedIn()) {
        // Logged out, the request goes unsigned, so the client id in the query identifies the
        // program instead. With a login the same playlist takes the last branch and is signed.
        target = QStringLiteral("/playlists/") + text + QStringLiteral("?client_id=")
                 + m_partner.credential(QStringLiteral("SC-client-id"));
    } else {
        target = QStringLiteral("/playlists/") + text;
    }
    // Searches and categories need a login; a playlist urn may go out without one.
    if (!loggedIn() && (search || category))
        return;
    if (target.isEmpty())
        return;
    m_tracks.clear();
    // The request sent next counts as page 1; getSCNextHref raises the count for each page after
    // it and adds to m_tracks without clearing it.
    m_trackPages = 1;
    m_tracksTicket = sendGet(target, loggedIn(), AnswerKind::JsonObject,
                             [this](const ServiceAnswer &answer) { trackListAnswer(false, answer); });
    emit showWheel();
}

void SoundcloudStreaming::getSCNextHref(QString href)
{
    if (!requestsEnabled())
        return;
    abort(m_tracksTicket);
    if (href.isEmpty())
        return;
    ++m_trackPages;
    m_tracksTicket = sendGet(href, loggedIn(), AnswerKind::JsonObject,
                             [this](const ServiceAnswer &answer) { trackListAnswer(false, answer); });
}

void SoundcloudStreaming::getSCRelated(QString id)
{
    if (!requestsEnabled())
        return;
    abort(m_relatedTicket);
    if (!loggedIn())
        return;
    m_related.clear();
    m_relatedTicket = sendGet(QStringLiteral("/tracks/soundcloud:") + dj::net::soundCloudTrackPart(id)
                                  + QStringLiteral("/related?limit=") + QString::number(kPageSize),
                              true, AnswerKind::JsonObject, [this](const ServiceAnswer &answer) { trackListAnswer(true, answer); });
}

void SoundcloudStreaming::getSCPlaylists(SoundcloudStreaming::PlaylistType liked)
{
    // The kind indexes m_playlistTickets, which has three elements, so a value outside the enum
    // must stop here.
    if (!requestsEnabled() || liked < Own || liked > Stream)
        return;
    // Cancelling a request midway through the pages delivers what was collected and resets the
    // offset, so this call starts at the first page. A call that continues the paging finds the
    // ticket already 0 and keeps its offset.
    abortPlaylists(liked);
    if (!highTier()) {
        emit setSCPlaylists({}, liked);
        return;
    }
    QString target;
    const QString limit = QStringLiteral("?limit=") + QString::number(kPageSize) + QStringLiteral("&offset=");
    if (liked == Own) {
        // Offset 0 marks a fresh listing; with any other offset the map already holds earlier
        // pages and must be kept.
        if (m_ownPlaylistsOffset == 0)
            m_ownPlaylists.clear();
        target = userPath() + QStringLiteral("/playlists") + limit + QString::number(m_ownPlaylistsOffset);
    } else if (liked == Liked) {
        if (m_likedPlaylistsOffset == 0)
            m_likedPlaylists.clear();
        target = userPath() + QStringLiteral("/likes/playlists") + limit + QString::number(m_likedPlaylistsOffset);
    } else {
        target = QStringLiteral("/me/stream?limit=") + QString::number(kPageSize);
    }
    m_playlistTickets[size_t(liked)] = sendGet(target, true, AnswerKind::JsonObject, [this, liked](const ServiceAnswer &answer) {
        // Must be zeroed before playlistsAnswer asks for the next page, or that call would take
        // this finished request for a running one and reset the offset.
        m_playlistTickets[size_t(liked)] = 0;
        if (answer.ok) {
            playlistsAnswer(liked, answer);
            return;
        }
        failed(answer);
        playlistsFailed(liked);
    });
}

bool SoundcloudStreaming::abort(Ticket &ticket)
{
    if (ticket == 0)
        return false;
    // The ticket is zeroed before cancel is called, so it no longer reads as a running request
    // from then on.
    m_partner.cancel(std::exchange(ticket, 0));
    emit hideWheel();
    return true;
}

void SoundcloudStreaming::abortPlaylists(PlaylistType kind)
{
    if (abort(m_playlistTickets[size_t(kind)]))
        playlistsFailed(kind);
}

void SoundcloudStreaming::trackListAnswer(bool related, const ServiceAnswer &answer)
{
    (related ? m_relatedTicket : m_tracksTicket) = 0;
    if (!answer.ok) {
        failed(answer);
        return;
    }
    const QJsonObject object = answer.json.object();
    if (object.isEmpty())
        return;
    const dj::net::SoundCloudTrackPage page =
        dj::net::parseSoundCloudTracks(object, m_partner.baseUrl().toString(QUrl::StripTrailingSlash));
    if (related) {
        // Related tracks are a single page: the list was cleared when the request was sent, and a
        // next address in the answer is not followed.
        m_related += page.tracks;
        emit setSCRelated(m_related);
        return;
    }
    m_tracks += page.tracks;
    if (page.hadEntries && page.hasNextHref) {
        const QUrl next(page.nextHref);
        // The next request may carry the access token, so an address on another origin is not
        // followed. Page 49 still leads to page 50, where the count reaches kMaxPages and the list
        // is delivered as it stands. An empty address is the normal end and logs nothing.
        if (!page.nextHref.isEmpty() && dj::net::sameOrigin(next, m_partner.baseUrl()) && m_trackPages < kMaxPages) {
            emit getNextHref(page.nextHref);
            return;
        }
        if (!page.nextHref.isEmpty())
            qWarning().noquote() << "SoundCloud: the track list's next page" << dj::net::redactedUrl(next)
                                 << (m_trackPages < kMaxPages ? "is not on the partner API: not followed"
                                                              : "is past the page limit: not asked for");
    }
    emit hideWheel();
    emit setSCTracks(m_tracks);
}

void SoundcloudStreaming::playlistsAnswer(PlaylistType kind, const ServiceAnswer &answer)
{
    const QJsonObject object = answer.json.object();
    if (object.isEmpty())
        return;
    QMap<QString, QString> streamed;
    // The stream is read in one request, so a local map is enough; the other two kinds collect
    // across calls in members.
    QMap<QString, QString> &map = kind == Own ? m_ownPlaylists : kind == Liked ? m_likedPlaylists : streamed;
    const QJsonArray entries = object.value(QLatin1String("collection")).toArray();
    for (const QJsonValue &value : entries) {
        QJsonObject entry = value.toObject();
        if (kind == Stream)
            entry = dj::net::streamEntryItem(entry, QStringLiteral("playlist"));
        if (entry.isEmpty())
            continue;
        // Keyed by title, so a later playlist with the same title replaces the earlier one.
        map[entry.value(QLatin1String("title")).toString()] = entry.value(QLatin1String("urn")).toString();
    }
    if (kind != Stream) {
        quint32 &offset = kind == Own ? m_ownPlaylistsOffset : m_likedPlaylistsOffset;
        // A full page may have a successor. The raw entries are counted, including any skipped
        // above. Offset 0 is page 1 and moves on to 200; offset 9800 is 9800 / 200 + 1 = 50, which
        // ends the paging.
        if (entries.size() == kPageSize && offset / kPageSize + 1 < quint32(kMaxPages)) {
            offset += kPageSize;
            emit getPlaylists(kind);
            return;
        }
        offset = 0;
    }
    emit setSCPlaylists(map, kind);
}

void SoundcloudStreaming::playlistsFailed(PlaylistType kind)
{
    if (kind == Stream) {
        emit setSCPlaylists({}, Stream);
        return;
    }
    quint32 &offset = kind == Own ? m_ownPlaylistsOffset : m_likedPlaylistsOffset;
    // Offset 0 means no earlier page was collected, so nothing is delivered. A failure at offset
    // 400 still delivers the playlists of the first two pages.
    if (offset == 0)
        return;
    // Reset before the signal, so a receiver that asks again at once starts from the first page.
    offset = 0;
    emit setSCPlaylists(kind == Own ? m_ownPlaylists : m_likedPlaylists, kind);
}
