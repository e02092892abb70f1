// Streamed tracks on a deck: the request to the service's client, the
// answers (progress, done, failed) that every deck hears and each keeps for
// its own track only, and the two steps of a Qobuz track: the download asked
// for, then the downloaded file opened and entered in the library.

#include "audio/deck/bass_stream.h"

#include "audio/engine/bass_control.h"
#include "dbase/vplaylist_database.h"
#include "online/qobuz/qobuz_cache.h"
#include "online/qobuz/qobuz_session.h"
#include "online/store/beatsource_manager.h"
#include "online/tidal/tidal_streaming.h"
#include "online/usage/tracking_manager.h"
#include "platform/audio/bass.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>

namespace dj::audio {

namespace {

const QLatin1String kSoundcloudPrefix("SOUNDCLOUD://");
const QLatin1String kTidalPrefix("TIDAL://");
const QString kBeatportPrefix = QStringLiteral("BEATPORT://");
const QString kBeatsourcePrefix = QStringLiteral("BEATSOURCE://");
const QString kQobuzPrefix = QStringLiteral("QOBUZ~");

constexpr int kTidalTrackEvent = 88;
constexpr int kBeatportTrackEvent = 81;
constexpr int kBeatsourceTrackEvent = 82;
// The store services' errors that pause the deck instead of closing it;
// the second is reported by every deck, whatever its track.
constexpr int kStorePausingError = 13;
constexpr int kStoreSessionError = 4;

// What a serialized Qobuz row may hold.
constexpr int kMaxSerializedText = 4096;
// At four bytes a pixel, a cover of 4096 by 4096 takes 64 MiB once decoded.
constexpr int kMaxCoverSide = 4096;

StoreStreamingManager *storeManager(bool beatsource)
{
    if (beatsource)
        return BeatsourceManager::instance();
    return BeatportManager::instance();
}

bool readLimitedText(QDataStream &in, QString &text)
{
    in >> text;
    // The limit counts UTF-16 units, not bytes. A failed status stays set on the stream, so this
    // check also catches an earlier number that could not be read.
    return in.status() == QDataStream::Ok && text.size() <= kMaxSerializedText;
}

// The cover as QDataStream writes a QImage, its size checked before it is decoded.
bool readLimitedCover(QDataStream &in, QImage &cover)
{
    // QDataStream puts a number before an image: zero stands for a null image with nothing after
    // it, and anything else is followed by PNG data. A row without a cover is therefore valid.
    qint32 present = 0;
    in >> present;
    if (in.status() != QDataStream::Ok)
        return false;
    if (!present) {
        cover = QImage();
        return true;
    }
    // The reader works on the stream's own device, so the fields after the cover are read from
    // where the PNG ends.
    QImageReader reader(in.device(), "png");
    // The size comes from the PNG header, before any pixels are decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxCoverSide || size.height() > kMaxCoverSide)
        return false;
    cover = reader.read();
    return !cover.isNull();
}

// A Qobuz row as the browser serializes it; nothing when the bytes are damaged.
std::optional<dbase::QOBUZTrack> readSerializedQobuzTrack(const QByteArray &bytes)
{
    QDataStream in(bytes);
    dbase::QOBUZTrack track;
    QString title, artist, album, genre, id, label;
    float duration = 0.0f, bpm = 0.0f;
    qint32 level = 0;
    QImage cover;
    // The order of these reads is the row's format: title, artist, album, genre, duration, cover,
    // tempo, level, id, label. Moving one would shift every field after it.
    if (!readLimitedText(in, title) || !readLimitedText(in, artist) || !readLimitedText(in, album)
        || !readLimitedText(in, genre))
        return std::nullopt;
    in >> duration;
    if (!readLimitedCover(in, cover))
        return std::nullopt;
    in >> bpm >> level;
    // The id must also form a valid cache name with its prefix, because the locator and the
    // cover's path are later built from it.
    if (!readLimitedText(in, id) || !readLimitedText(in, label) || !isQobuzCacheName(kQobuzPrefix + id))
        return std::nullopt;
    // The track is filled only after every field has passed, so a damaged row never gives a
    // half-filled one.
    track.setTitle(title);
    track.setArtist(artist);
    track.setAlbum(album);
    track.setGenre(genre);
    track.setDuration(duration);
    track.setCover(cover);
    track.setBpm(bpm);
    // The row carries the energy level in this place.
    track.setDanceability(float(level));
    track.setId(id);
    track.setLabel(label);
    return track;
}

} // namespace

// Asking the services -------------------------------------------------------------

void BassStream::requestServiceMedia(const QString &path)
{
    // Asking for the track the deck already has does nothing. A path with none of the four
    // prefixes below is ignored too.
    if (getTrackPath() == path)
        return;
    if (path.startsWith(kSoundcloudPrefix)) {
        // The path is noted before the request goes out: the answers are matched against it, and
        // one that arrived during the emit would otherwise not be recognised.
        m_pendingSoundcloudPath = path;
        emit getSoundCloudMedia(path, deckNumber() - 1, SoundcloudStreaming::Media);
    } else if (path.startsWith(kTidalPrefix)) {
        m_pendingTidalPath = path;
        TrackingManager::instance()->logEvent(kTidalTrackEvent, 0, 0, QString(), path);
        emit sendNotificationWithLabel(QStringLiteral("TIDAL Track"), path);
        // This signal, like the SoundCloud one, counts decks from 0, while prepareStream() below
        // is given the deck number as it is.
        emit getTidalMedia(path, deckNumber() - 1);
    } else if (path.startsWith(kBeatportPrefix)) {
        requestStoreTrack(path, false);
    } else if (path.startsWith(kBeatsourcePrefix)) {
        requestStoreTrack(path, true);
    }
}

void BassStream::requestStoreTrack(const QString &path, bool beatsource)
{
    bool isNumber = false;
    const int id = path.mid((beatsource ? kBeatsourcePrefix : kBeatportPrefix).size()).toInt(&isNumber);
    if (!isNumber)
        return;
    StoreStreamingManager *manager = storeManager(beatsource);
    const BPTrackInfo info = manager->trackInfo(id);
    dbase::VPlaylistDatabase::instance()->addOnlineTrack(path, info);
    if (beatsource) {
        // The flag is cleared and the id set before the stream is prepared, so the answer to this
        // request is accepted, and accepted once.
        m_beatsourceFinished = false;
        m_pendingBeatsourceId = id;
    } else {
        m_beatportFinished = false;
        m_pendingBeatportId = id;
    }
    manager->prepareStream(deckNumber(), id);
    const QString label = QStringLiteral("Track title:") + info.title + QStringLiteral(" ;Track artist:") + info.artists;
    TrackingManager::instance()->logEvent(beatsource ? kBeatsourceTrackEvent : kBeatportTrackEvent, 0, 0, label, path);
    emit sendNotificationWithLabel(beatsource ? QStringLiteral("Beatsource Track") : QStringLiteral("Beatport Track"),
                                   label);
}

void BassStream::reportDownloadProgress(int percent)
{
    // A deck whose parent is not a BassControl drops the progress: the cast then gives null.
    if (auto *engine = qobject_cast<BassControl *>(parent()))
        engine->received_download_progress(percent, deckNumber());
}

void BassStream::endFailedDownload(const QString &reason)
{
    // The progress is taken to 100 on failure as well, so it does not stay at the last value
    // received.
    reportDownloadProgress(100);
    reportOpenError(DJ_ERROR_STREAMING, reason.isEmpty() ? tr("The track could not be downloaded.") : reason);
    // The load that waited ends here: the deck is empty again.
    m_pendingOpenCallback = nullptr;
    close();
}

// SoundCloud and TIDAL ------------------------------------------------------------

bool BassStream::claimDownload(const QString &id, const QString &pending, bool &finished)
{
    // Every deck hears every answer, so the id must be the one this deck waits for. The flag lets
    // only the first answer through: a repeated finish, or a failure after a finish, returns false
    // and the caller does nothing.
    if (id != pending || finished)
        return false;
    finished = true;
    return true;
}

void BassStream::soundcloudProgressed(QString id, float progress)
{
    // The fraction becomes whole percent, 0.5 giving 50. Progress that arrives after the download
    // was claimed is dropped.
    if (id == m_pendingSoundcloudPath && !m_soundcloudFinished)
        reportDownloadProgress(int(progress * 100));
}

void BassStream::soundcloudFinished(QString id)
{
    // OpenStream() gets a copy of the waiting callback; the member itself is not emptied here.
    if (claimDownload(id, m_pendingSoundcloudPath, m_soundcloudFinished))
        OpenStream(id, OpenCallback(m_pendingOpenCallback), false, true, false);
}

void BassStream::soundcloudFailed(QString id)
{
    // The claim comes first, so only the deck waiting for this track reports the failure and
    // closes.
    if (claimDownload(id, m_pendingSoundcloudPath, m_soundcloudFinished))
        endFailedDownload(SoundcloudStreaming::instance()->downloadFailureText(id));
}

void BassStream::tidalProgressed(QString id, float progress)
{
    if (id == m_pendingTidalPath && !m_tidalFinished)
        reportDownloadProgress(int(progress * 100));
}

void BassStream::tidalFinished(QString id)
{
    if (claimDownload(id, m_pendingTidalPath, m_tidalFinished))
        OpenStream(id, OpenCallback(m_pendingOpenCallback), false, true, false);
}

void BassStream::tidalFailed(QString id)
{
    if (claimDownload(id, m_pendingTidalPath, m_tidalFinished))
        endFailedDownload(TidalStreaming::instance()->downloadFailureText(id));
}

// Beatport and Beatsource ----------------------------------------------------------

void BassStream::storeDownloadFinished(int id, bool beatsource)
{
    const int pending = beatsource ? m_pendingBeatsourceId : m_pendingBeatportId;
    bool &finished = beatsource ? m_beatsourceFinished : m_beatportFinished;
    // An id of 0 means that nothing was requested from this store.
    if (pending == 0 || id != pending || finished)
        return;
    finished = true;
    OpenStream((beatsource ? kBeatsourcePrefix : kBeatportPrefix) + QString::number(id),
               OpenCallback(m_pendingOpenCallback), false, false, false);
}

void BassStream::storeDownloadFailed(int id, int errorId, const QString &message, bool beatsource)
{
    const int pending = beatsource ? m_pendingBeatsourceId : m_pendingBeatportId;
    // A session error passes whatever the id, even on a deck that asked for nothing; any other
    // error must name the pending track.
    if (!((pending != 0 && id == pending) || errorId == kStoreSessionError))
        return;
    emit stream_error(DJ_ERROR_STREAMING, deckNumber(),
                      QVariant::fromValue(UIDJError{DJ_ERROR_STREAMING, message, 95, deckNumber()}));
    // Errors 13 and 4 leave the track on the deck and pause it; every other one empties the deck.
    if (errorId == kStorePausingError || errorId == kStoreSessionError)
        pause();
    else
        close();
}

void BassStream::receive_beatport_download_finished(int id)
{
    storeDownloadFinished(id, false);
}

void BassStream::receive_beatport_download_fail(int id, int errorID, QString message)
{
    storeDownloadFailed(id, errorID, message, false);
}

void BassStream::receive_beatport_download_progress(int id, float progress)
{
    // The check for 0 keeps a deck without a request from taking progress sent with id 0.
    if (m_pendingBeatportId != 0 && id == m_pendingBeatportId)
        reportDownloadProgress(int(progress * 100));
}

void BassStream::receive_beatsource_download_finished(int id)
{
    storeDownloadFinished(id, true);
}

void BassStream::receive_beatsource_download_fail(int id, int errorID, QString message)
{
    storeDownloadFailed(id, errorID, message, true);
}

void BassStream::receive_beatsource_download_progress(int id, float progress)
{
    if (m_pendingBeatsourceId != 0 && id == m_pendingBeatsourceId)
        reportDownloadProgress(int(progress * 100));
}

// Qobuz ------------------------------------------------------------------------------

bool BassStream::loadQobuzTrack(const QByteArray &serialized)
{
    // Deck mode 2 refuses the track before anything on the deck has changed.
    if (m_deckMode == 2)
        return false;
    std::optional<dbase::QOBUZTrack> track = readSerializedQobuzTrack(serialized);
    // Damaged bytes are turned away before close(), so the track now on the deck stays loaded.
    if (!track) {
        qWarning() << "A Qobuz track to load on deck" << deckNumber() << "does not read: nothing loaded";
        return false;
    }
    // Device 0 is the BASS "no sound" device, and the choice holds for the calling thread.
    BASS_SetDevice(0);
    close();
    report(AUDIO_PLAY_STATE, 2);
    m_qobuzTrack = *track;
    const QString locator = kQobuzPrefix + m_qobuzTrack.id();
    // A row with an id but no title, artist or duration is filled from the library's record, found
    // by its locator. Without a record the fields stay blank and the download is still asked for
    // by id.
    if (m_qobuzTrack.title().isEmpty() && m_qobuzTrack.artist().isEmpty() && m_qobuzTrack.duration() == 0.0f) {
        qDebug() << "QOBUZ track loaded from database(example : All Songs/History). Completely empty,instead of track ID";
        dbase::QOBUZTrack rebuilt;
        if (const dbase::TrackPtr record = dbase::VPlaylistDatabase::instance()->getTrack(locator)) {
            rebuilt.setTitle(record->value(dbase::TrackField::title));
            rebuilt.setArtist(record->value(dbase::TrackField::artist));
            rebuilt.setAlbum(record->value(dbase::TrackField::album));
            rebuilt.setGenre(record->value(dbase::TrackField::genre));
            rebuilt.setDuration(record->value(dbase::TrackField::length).toFloat());
            rebuilt.setBpm(record->value(dbase::TrackField::bpm).toFloat());
        }
        rebuilt.setId(m_qobuzTrack.id());
        // This mark makes loadTrack() skip writing a cover, and it is set whether or not a record
        // was found.
        rebuilt.fromLibrary = true;
        m_qobuzTrack = rebuilt;
    }
    report(AUDIO_TRACK_OPENING, locator);
    // The format is that of the current session at the time of asking. True means only that the
    // download was requested: the track opens later, through loadTrack().
    emit downloadQOBUZFile(m_qobuzTrack.id(), short(deckNumber()), currentQobuzSession()->formatId);
    return true;
}

void BassStream::loadTrack(const QString &path, OpenCallback callback, bool sample, int formatId)
{
    // This relies on m_qobuzTrack as loadQobuzTrack() left it; all the texts, the cover and the id
    // below come from there, not from the path.
    m_qobuzTrack.setSample(sample);
    m_qobuzTrack.setFormatId(formatId);
    const QString id = m_qobuzTrack.id();
    const QString coverPath = dbase::qobuzCoverPath(id);
    const QImage cover = m_qobuzTrack.cover();
    // The cover is written once for each id; an existing file is kept and not compared with the
    // new picture.
    if (!m_qobuzTrack.fromLibrary && !cover.isNull() && !QFile::exists(coverPath)) {
        // Encoding takes longer than the engine thread may spend; the track's
        // open, queued behind it, finds the file written.
        trackOpener().order(nullptr, [cover, coverPath, id]() -> common::ErrandThread::Answer {
            // QSaveFile writes to a temporary file and puts it in place on commit, so a reader
            // never finds half a PNG. The lambda holds its own copies because it runs after this
            // method may have returned.
            QSaveFile file(coverPath);
            if (!file.open(QIODevice::WriteOnly) || !cover.save(&file, "PNG") || !file.commit())
                qWarning().noquote() << QStringLiteral("Cover for QOBUZ track ") + id
                                            + QStringLiteral(" does NOT exists and was NOT succesfully saved on disk !");
            return {};
        });
    }
    AudioMediaInfo media;
    media.path = path;
    media.artist = m_qobuzTrack.artist();
    media.title = m_qobuzTrack.title();
    media.album = m_qobuzTrack.album();
    media.genre = m_qobuzTrack.genre();
    // The record label is kept in the comment field.
    media.comment = m_qobuzTrack.label();
    media.bpm = m_qobuzTrack.bpm();
    media.duration = m_qobuzTrack.duration();
    // The path is entered even if the cover is still being written or could not be saved.
    media.coverPath = coverPath;
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::TrackPtr record = library->buildOnlineTrack(path, media);
    // The record goes into the cache before the asynchronous save, so the library can have it
    // under this path while the write is still under way.
    library->addTrackToCache(path, record);
    library->saveTrackAsync(record);
    // The callback is moved from here, so it must not be used after this call.
    OpenStream(path, std::move(callback), false, false, true);
}

} // namespace dj::audio
