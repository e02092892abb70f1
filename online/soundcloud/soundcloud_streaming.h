#pragma once

#include "dbase/track_record.h"
#include "online/net/media_streaming_client.h"
#include "online/net/service_connection.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class SoundCloudProfile;

// The shared SoundCloud client: each deck's track media with its play reports,
// and the catalogue's track lists, related tracks and playlists. Requests go
// to the partner API base ("SC-partner-base"), signed with the attached
// profile's access token while it is logged in. GUI thread, except
// cachedMedia and the media reuse switch.
class SoundcloudStreaming : public MediaStreamingClient
{
    Q_OBJECT
public:
    enum RequestType : qint32 {
        Media = 0,      // fetch the track's media for the channel
        Play = 1,       // the track sounds: report it and start the 30-second checkpoint clock
        Pause = 2,      // the track stopped sounding: report it and stop the clock
        Checkpoint = 3, // the clock's report while the track keeps sounding
    };
    Q_ENUM(RequestType)

    enum PlaylistType : qint32 { Own = 0, Liked = 1, Stream = 2 };
    Q_ENUM(PlaylistType)

    // A track list's pages beyond this many are not asked for.
    static constexpr int kMaxPages = 50;
    static constexpr int kPageSize = 200;
    // A media download that receives nothing for this long fails.
    static constexpr int kMediaStallMs = 10000;
    static constexpr int kCheckpointMs = 30000;

    // Created on first use, in the GUI thread.
    static std::shared_ptr<SoundcloudStreaming> instance();
    ~SoundcloudStreaming() override;

    // The media downloaded for the track `locator` into a deck's slot, while
    // media reuse is on; else empty. Any thread.
    QByteArray cachedMedia(const QString &locator) const;

    // The account the requests carry; the account manager attaches its
    // profile. Not owned.
    void setProfile(SoundCloudProfile *profile);
    SoundCloudProfile *profile() const;

    // A search (search set) or a category text or playlist urn: the whole
    // list arrives in one setSCTracks.
    void getSCTracks(QString text, bool search);
    // Ends the deck's (0..3) requests; clearMedia also empties its slot.
    void stopRequests(int deck, bool clearMedia);

signals:
    void setSCTracks(dj::dbase::TrackList tracks);
    void showWheel();
    void hideWheel();
    void setSCRelated(dj::dbase::TrackList tracks);
    void setSCPlaylists(QMap<QString, QString> playlists, SoundcloudStreaming::PlaylistType liked);
    void getPlaylists(SoundcloudStreaming::PlaylistType liked);
    void getNextHref(QString href);
    void showUpsell();
    void sendNotificationWithLabel(QString notification, QString label);
    void sendRequestForToken(QString token);

public slots:
    void getMedia(QString id, int channel, SoundcloudStreaming::RequestType type);
    void getSCPlaylists(SoundcloudStreaming::PlaylistType liked);
    void getSCRelated(QString id);

private slots:
    void getSCNextHref(QString href);

private:
    using Ticket = dj::net::ServiceConnection::Ticket;

    SoundcloudStreaming();

    bool requestsEnabled() const { return isMediaReuseEnabled(); }
    bool loggedIn() const;
    bool highTier() const;
    QByteArray authorization() const;
    QString userPath() const;
    // Sends a GET of the partner API; signed adds the authorization.
    Ticket sendGet(const QString &target, bool signed_, dj::net::AnswerKind kind,
                   std::function<void(const dj::net::ServiceAnswer &)> done,
                   std::function<void(qint64, qint64)> progress = {});
    // What every failed answer does: the wheel, the log and the 401 renewal.
    void failed(const dj::net::ServiceAnswer &answer);

    // Drops the running request, if any, as a failure ends it; true when there was one.
    bool abort(Ticket &ticket);
    void abortPlaylists(PlaylistType kind);
    void abortPlayInfo(int slot);
    void abortMedia(int slot);
    // A page of the track list, or the related tracks.
    void trackListAnswer(bool related, const dj::net::ServiceAnswer &answer);
    void playlistsAnswer(PlaylistType kind, const dj::net::ServiceAnswer &answer);
    // A failed or aborted playlist request: the pages collected so far.
    void playlistsFailed(PlaylistType kind);
    void playInfoAnswer(int slot, const dj::net::ServiceAnswer &answer);
    void mediaProgress(int slot, qint64 received, qint64 total);
    // Tells the deck that waited for the slot's download why it ended.
    void mediaFailed(int slot, const QString &reason);
    void sendBeacon(const QString &address);

    struct DeckSlot
    {
        QString locator;
        QString progressLocator; // the locator when the download started
        bool reportsProgress = false;
        Ticket playInfo = 0;
        Ticket media = 0;
        RequestType type = Media;
        QTimer checkpoint;
    };

    dj::net::ServiceConnection m_partner;
    QPointer<SoundCloudProfile> m_profile;
    Ticket m_tracksTicket = 0;
    Ticket m_relatedTicket = 0;
    std::array<Ticket, 3> m_playlistTickets{};
    std::array<DeckSlot, kDeckSlots> m_slots;
    dj::dbase::TrackList m_tracks;
    dj::dbase::TrackList m_related;
    int m_trackPages = 0;
    QMap<QString, QString> m_ownPlaylists;
    QMap<QString, QString> m_likedPlaylists;
    quint32 m_ownPlaylistsOffset = 0;
    quint32 m_likedPlaylistsOffset = 0;
    qint32 m_loadCount = 0;
};

Q_DECLARE_METATYPE(SoundcloudStreaming::RequestType)
Q_DECLARE_METATYPE(SoundcloudStreaming::PlaylistType)
