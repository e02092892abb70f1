#pragma once

#include "common/engine_types.h"
#include "online/net/media_streaming_client.h"
#include "online/net/service_connection.h"

#include <QPointer>
#include <QVariant>

#include <array>
#include <memory>

#include "online/tidal/tidal_profile.h"

// The shared TIDAL streaming client. A deck's track is fetched whole: its
// playback information on "TIDAL-api-base", the manifest in it, then the
// media file the manifest names, into the deck's slot. Lives in the GUI
// thread; cachedMedia is read from any thread.
class TidalStreaming : public MediaStreamingClient
{
    Q_OBJECT
public:
    // A manifest longer than this is refused.
    static constexpr int kManifestLimit = 1024 * 1024;

    // Created on first use, in the GUI thread.
    static std::shared_ptr<TidalStreaming> instance();

    // The account the requests are made for; not owned, may be null.
    void setProfile(TidalProfile *profile) { m_profile = profile; }
    TidalProfile *profile() const { return m_profile; }
    // A profile with a session is attached.
    bool hasSession() const;

    // The media downloaded for the track `locator` into a deck's slot, else
    // empty. Any thread.
    QByteArray cachedMedia(const QString &locator) const;

    // Drops the deck's (0..3) requests, or every deck's for any other value;
    // with clearMedia the slots forget their tracks too.
    void stopRequests(int deck, bool clearMedia);

signals:
    void mixFailed(dj::DJErrorEnum property, int channel, QVariant value);
    // The access token was refused as expired: a renewal with this refresh
    // token is due.
    void sendRequestForToken(QString token);

public slots:
    // Fetches the track `id` ("TIDAL://tracks/<id>") for the deck slot
    // `channel` (0..3); ends in downloadFinished or downloadFailed.
    void getMedia(QString id, int channel);

private:
    TidalStreaming();

    struct Deck
    {
        QString locator;     // the track asked for
        bool holds = false;  // the slot's media is this track's
        quint64 request = 0; // the latest request's number: older answers are stale
        QString downloading; // the track whose media is on its way
    };

    void playbackAnswer(int channel, const dj::net::ServiceAnswer &answer);
    void mediaAnswer(int channel, const QString &locator, const dj::net::ServiceAnswer &answer);
    // The media file's address from the playback information; empty with
    // `why` set when there is none to fetch.
    static QUrl mediaUrl(const QJsonObject &playback, QString &why);
    void fail(int channel, const QString &locator, const QString &why);
    // A 4xx answer whose sub-status says the token expired asks for a renewal.
    void checkTokenRefused(const dj::net::ServiceAnswer &answer);

    dj::net::ServiceConnection m_api;
    QPointer<TidalProfile> m_profile;
    std::array<Deck, kDeckSlots> m_decks;
    quint64 m_requests = 0;
};
