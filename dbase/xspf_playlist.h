#pragma once

#include "dbase/playlist_file.h"

#include <QDateTime>
#include <QDomDocument>
#include <QList>

namespace dj::dbase {

// One "track" element of an XSPF document, as its child elements say.
struct XSPFTrack
{
    QString location;
    QString identifier;
    QString title;
    QString creator;
    QString annotation;
    QString info;
    QString image;
    QString album;
    int trackNumber = 0;
    int duration = 0; // milliseconds
    QString link;
};

// An XSPF (XML Shareable Playlist Format, version 1) file, kept as an XML
// document: the playlist's "title" and "annotation", and a "trackList" of
// "track" elements whose "location" is a file URL and whose "duration" is
// in milliseconds, as the format defines them.
class XSPFPlaylist : public PlaylistFile
{
    Q_OBJECT

public:
    // Refers to an existing file; checks that it opens and reads nothing yet.
    explicit XSPFPlaylist(const QFileInfo &file);
    // A new document holding the tracks; no file until it is saved.
    explicit XSPFPlaylist(const TrackList &tracks);

    // The document's "title".
    QString name() const override;
    QString displayName() const override;
    QString filePath() const override;
    // The document's "annotation", or "xspf" when it has none.
    QString description() const override;
    void setName(const QString &text) override;
    TrackList tracks() override;
    QStringList paths() override;
    // At a position outside the list, the end.
    void insertTrack(TrackPtr track, int position) override;
    void removeTrack(int index) override;
    bool isWritable() const override;
    bool load(QTextStream &stream) override;

    // The file's entries, read anew into the document.
    PlaylistEntries readEntries();
    // Parses XSPF text into the document; false, with a log line, when it is no XML.
    bool loadXSPF(const QByteArray &text);
    // The document's "trackList" children in document order; a child that is
    // no "track" gives an empty description.
    QList<XSPFTrack> trackList() const;
    // The document's "trackList" made anew from the tracks.
    void setTrackList(const TrackList &tracks);
    // The document with the creation tracks, as UTF-8 XML at the target.
    bool savePlaylist(const QFileInfo &target) override;

    // The playlist's own elements (its "title" is the name). The setters
    // change the document only: savePlaylist writes it. Files are written as
    // file URIs and read back from them or from plain paths.
    QString annotation() const;
    void setAnnotation(const QString &text);
    QString creator() const;
    void setCreator(const QString &text);
    QDateTime date() const;
    void setDate(const QDateTime &when);
    QString identifier() const;
    void setIdentifier(const QString &text);
    QFileInfo image() const;
    void setImage(const QFileInfo &file);
    QFileInfo info() const;
    void setInfo(const QFileInfo &file);
    QFileInfo license() const;
    void setLicense(const QFileInfo &file);
    QFileInfo link() const;
    void setLink(const QFileInfo &file);
    QFileInfo location() const;
    void setLocation(const QFileInfo &file);
    // With append, the file goes first among the "attribution" locations
    // (the newest first); otherwise it becomes the only one.
    void setAttribution(const QFileInfo &file, bool append);

private:
    QString textOf(const QString &element) const;
    QFileInfo fileOf(const QString &element) const;
    // The root's first element of the name holds the text, made before the
    // "trackList" when missing.
    void setText(const QString &element, const QString &text);
    // The root's "trackList", made (with a root) when missing.
    QDomElement rootTrackList();

    QDomDocument m_document;
    bool m_built = false;
    TrackList m_tracks;
    QFileInfo m_file;
};

} // namespace dj::dbase
