#pragma once

// One Qobuz catalogue track as the catalogue, the browser, the decks and the
// library pass it around: by pointer in the catalogue's lists, by copy
// elsewhere, never in a QVariant.

#include <QImage>
#include <QObject>
#include <QString>

namespace dj::dbase {

class QOBUZTrack : public QObject
{
    Q_OBJECT
public:
    QOBUZTrack() = default;
    // A new object without parent or name, with every field of other.
    QOBUZTrack(const QOBUZTrack &other);
    // Every field of other; the object itself stays as it is.
    void assign(const QOBUZTrack &other);
    QOBUZTrack &operator=(const QOBUZTrack &other)
    {
        assign(other);
        return *this;
    }

    // Rebuilt from the library's record rather than from a catalogue answer:
    // the cover file is on disk already.
    bool fromLibrary = false;

    QString title() const { return m_title; }
    void setTitle(QString title) { m_title = std::move(title); }
    QString artist() const { return m_artist; }
    void setArtist(QString artist) { m_artist = std::move(artist); }
    QString album() const { return m_album; }
    void setAlbum(QString album) { m_album = std::move(album); }
    QString genre() const { return m_genre; }
    void setGenre(QString genre) { m_genre = std::move(genre); }
    // Seconds.
    float duration() const { return m_duration; }
    void setDuration(float seconds) { m_duration = seconds; }
    QImage cover() const { return m_cover; }
    void setCover(QImage cover) { m_cover = std::move(cover); }
    float bpm() const { return m_bpm; }
    void setBpm(float bpm) { m_bpm = bpm; }
    float danceability() const { return m_danceability; }
    void setDanceability(float danceability) { m_danceability = danceability; }
    QString id() const { return m_id; }
    void setId(QString id) { m_id = std::move(id); }
    QString label() const { return m_label; }
    void setLabel(QString label) { m_label = std::move(label); }
    bool isSample() const { return m_sample; }
    void setSample(bool sample) { m_sample = sample; }
    int formatId() const { return m_formatId; }
    void setFormatId(int formatId) { m_formatId = formatId; }
    QString coverUrl() const { return m_coverUrl; }
    void setCoverUrl(QString url) { m_coverUrl = std::move(url); }

    // The danceability as an energy level 0..6.
    int energyLevel() const;

private:
    QString m_title;
    QString m_artist;
    QString m_album;
    QString m_genre;
    float m_duration = 0.0f;
    QImage m_cover;
    float m_bpm = 0.0f;
    float m_danceability = 0.0f;
    QString m_id;
    QString m_label;
    bool m_sample = false;
    int m_formatId = 0;
    QString m_coverUrl;
};

// The picture file of a Qobuz track's cover: "COVER_QOBUZ~" + id + ".png" in
// the covers folder.
QString qobuzCoverPath(const QString &id);

} // namespace dj::dbase

// The folder of downloaded covers, the data folder's "Covers" with a
// separator at the end; made when missing.
QString coverCacheFolder();
