/*
 * Reads, edits and writes XSPF playlists. Two states live side by side: m_document, the DOM tree
 * that load() fills and the property setters edit, and m_tracks, the track objects from which
 * setTrackList() rebuilds the tree's "trackList". Getters read the tree, and savePlaylist() writes
 * the tracks into it before turning it into bytes. readEntries() and paths() use neither: they
 * stream the file on disk through TrackListReader, so edits show there only after a save.
 */
#include "dbase/xspf_playlist.h"

#include "common/time_profile.h"
#include "common/xml_document.h"

#include <QFile>
#include <QTextStream>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtDebug>

namespace dj::dbase {

namespace {

const QString kTrackList = QStringLiteral("trackList");

// Only the first child node counts. A missing element, an empty one, or one whose first child is
// itself an element gives an empty string, so callers need no null checks.
QString firstChildText(const QDomElement &element)
{
    return element.firstChild().nodeValue();
}

// Fields that are absent keep the defaults of XSPFTrack, and if a tag occurs twice the last one
// wins. Numbers are trimmed before parsing, so " 7 " gives 7, while text that is no integer gives
// 0. The duration stays in the unit of the file, unlike in TrackListReader, which turns it into
// seconds.
XSPFTrack describeTrack(const QDomElement &track)
{
    XSPFTrack described;
    for (QDomElement child = track.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        const QString text = firstChildText(child);
        if (tag == QLatin1String("location"))
            described.location = text;
        else if (tag == QLatin1String("identifier"))
            described.identifier = text;
        else if (tag == QLatin1String("title"))
            described.title = text;
        else if (tag == QLatin1String("creator"))
            described.creator = text;
        else if (tag == QLatin1String("annotation"))
            described.annotation = text;
        else if (tag == QLatin1String("info"))
            described.info = text;
        else if (tag == QLatin1String("image"))
            described.image = text;
        else if (tag == QLatin1String("album"))
            described.album = text;
        else if (tag == QLatin1String("trackNum"))
            described.trackNumber = text.trimmed().toInt();
        else if (tag == QLatin1String("duration"))
            described.duration = text.trimmed().toInt();
        else if (tag == QLatin1String("link"))
            described.link = text;
    }
    return described;
}

// A "location" is a URI; a text with a space in it is taken as a plain path,
// as some programs write them.
QString entryTextOfLocation(const QString &location)
{
    const QString text = location.trimmed();
    if (text.contains(QLatin1String("://")) || text.startsWith(QLatin1String("file:")) ||
        text.contains(QLatin1Char(' ')))
        return text;
    // Anything else is taken as a percent-encoded relative or absolute path: "Mix/My%20Song.mp3"
    // becomes "Mix/My Song.mp3". Text that returned above keeps its percent signs untouched.
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QString locationOfPath(const QString &path)
{
    if (path.contains(QLatin1String("://")))
        return path;
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// Makes the path absolute first, so the stored URI does not depend on the working directory at the
// time of reading. fileOf() is the way back.
QString uriOf(const QFileInfo &file)
{
    return locationOfPath(file.absoluteFilePath());
}

// Empty text adds no element at all; setTrackList() relies on this and passes an empty string for
// each value it wants left out.
void appendText(QDomDocument &document, QDomElement &parent, const QString &tag, const QString &text)
{
    if (text.isEmpty())
        return;
    QDomElement element = document.createElement(tag);
    element.appendChild(document.createTextNode(text));
    parent.appendChild(element);
}

void logLoadError(const QString &message, qint64 line, qint64 column)
{
    qDebug().nospace().noquote() << "[XSPFPlaylist]: Error loading xml file: (" << message << ")"
                                 << " at line " << line << ", column " << column;
}

// Reads the entries of the root's first "trackList" as the file streams by,
// so that no document is held and the time grows with the file alone:
// each "track" child's "location", "title" and "duration" (milliseconds),
// from their own text. Nesting deeper than the program reads anywhere is
// refused as an error.
class TrackListReader : public QXmlStreamReader
{
public:
    TrackListReader(QIODevice *device, const QDir &folder)
        : QXmlStreamReader(device)
        , m_folder(folder)
    {
        // With namespace processing on, an undeclared prefix would be an error and end the
        // reading; the entries need only the tag names.
        setNamespaceProcessing(false);
    }

    // Appends to entries as each track closes, so after a false return some may already be there;
    // the caller has to drop them. Reading goes on to the end of the file even after the list is
    // done, so a syntax error further down still gives false.
    bool read(PlaylistEntries &entries)
    {
        // Depths as counted by m_depth, where the root element is 1: "trackList" is 2, "track" 3
        // and its fields 4. A "track" at another depth or outside the list is therefore ignored.
        enum Level { List = 2, Track, Field };
        bool inList = false;
        bool listDone = false;
        bool inTrack = false;
        QString *field = nullptr;
        while (!atEnd()) {
            switch (readNext()) {
            case StartElement:
                // Counted before the tests below and reduced only after those of EndElement, so
                // the start and the end of one element see the same depth.
                if (++m_depth > common::kDeepestXmlNesting) {
                    raiseError(QStringLiteral("the elements are nested deeper than %1 levels")
                                   .arg(common::kDeepestXmlNesting));
                    return false;
                }
                if (m_depth == List) {
                    // listDone keeps a second "trackList" from adding entries.
                    inList = !listDone && name() == kTrackList;
                } else if (inList && m_depth == Track) {
                    inTrack = name() == QLatin1String("track");
                    // Cleared for each child of the list, so a track without a title or duration
                    // cannot inherit that of the one before.
                    m_track = XSPFTrack();
                    m_duration.clear();
                } else if (inTrack && m_depth == Field) {
                    field = fieldOf(name());
                }
                break;
            case Characters:
                // The parser may hand over one text in several pieces, for example around a
                // comment or a CDATA section, so they are joined. The depth test leaves out text
                // of elements nested inside the field.
                if (field && m_depth == Field)
                    field->append(text());
                break;
            case EndElement:
                if (m_depth == Field) {
                    field = nullptr;
                } else if (inTrack && m_depth == Track) {
                    take(entries);
                    inTrack = false;
                } else if (inList && m_depth == List) {
                    inList = false;
                    listDone = true;
                }
                --m_depth;
                break;
            default:
                break;
            }
        }
        return !hasError();
    }

private:
    // Where a field's text goes; null for the fields no entry uses.
    QString *fieldOf(const QStringRef &tag)
    {
        if (tag == QLatin1String("location"))
            return &m_track.location;
        if (tag == QLatin1String("title"))
            return &m_track.title;
        if (tag == QLatin1String("duration"))
            return &m_duration;
        return nullptr;
    }

    // Turns the collected fields into one entry, resolving relative locations against the
    // playlist's folder. An empty resolved path adds nothing. Milliseconds are cut to whole
    // seconds: 215500 gives 215, while a missing, unreadable, zero or negative duration gives -1.
    void take(PlaylistEntries &entries)
    {
        const int milliseconds = m_duration.trimmed().toInt();
        QString path = resolvePlaylistEntry(entryTextOfLocation(m_track.location), m_folder);
        if (!path.isEmpty())
            entries.append({std::move(path), std::move(m_track.title), milliseconds > 0 ? milliseconds / 1000 : -1});
    }

    const QDir m_folder;
    XSPFTrack m_track;
    QString m_duration;
    // Number of elements currently open; 0 before the root.
    int m_depth = 0;
};

} // namespace

// Opens the file only to log a problem; nothing is parsed here, and the document stays empty until
// load() or a setter fills it.
XSPFPlaylist::XSPFPlaylist(const QFileInfo &file)
    : m_file(file)
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::XSPFPlaylist::XSPFPlaylist"));
    QFile check(file.absoluteFilePath());
    if (!file.isFile() || !check.open(QIODevice::ReadOnly))
        qDebug() << "cannot open file";
}

// Creates the bare root and list at once, so that setName(), which does nothing without a root,
// works right away. The tracks enter the document only when setTrackList() runs, through an
// insertion, a removal or a save.
XSPFPlaylist::XSPFPlaylist(const TrackList &tracks)
    : m_built(true)
    , m_tracks(tracks)
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::XSPFPlaylist::XSPFPlaylist"));
    rootTrackList();
}

QString XSPFPlaylist::textOf(const QString &element) const
{
    return firstChildText(m_document.documentElement().firstChildElement(element));
}

// Returns the list element, creating the root and the list where they are missing. QDomElement is
// a handle to a shared node, so changes made through the result change m_document itself.
QDomElement XSPFPlaylist::rootTrackList()
{
    QDomElement root = m_document.documentElement();
    if (root.isNull()) {
        root = m_document.createElement(QStringLiteral("playlist"));
        root.setAttribute(QStringLiteral("version"), QStringLiteral("1"));
        root.setAttribute(QStringLiteral("xmlns"), QStringLiteral("http://xspf.org/ns/0/"));
        m_document.appendChild(root);
    }
    QDomElement list = root.firstChildElement(kTrackList);
    if (list.isNull())
        list = root.appendChild(m_document.createElement(kTrackList)).toElement();
    return list;
}

QString XSPFPlaylist::name() const
{
    return textOf(QStringLiteral("title"));
}

QString XSPFPlaylist::displayName() const
{
    return name();
}

QString XSPFPlaylist::filePath() const
{
    return m_file.filePath();
}

QString XSPFPlaylist::description() const
{
    const QString text = annotation();
    return text.isEmpty() ? QStringLiteral("xspf") : text;
}

QFileInfo XSPFPlaylist::fileOf(const QString &element) const
{
    const QString text = textOf(element).trimmed();
    const QUrl url(text);
    return QFileInfo(url.isLocalFile() ? url.toLocalFile() : text);
}

// Sets the text of a direct child of the root, creating that child if needed.
void XSPFPlaylist::setText(const QString &element, const QString &text)
{
    // Must come first: it guarantees both the root fetched next and the list before which a new
    // element is inserted.
    const QDomElement list = rootTrackList();
    QDomElement root = m_document.documentElement();
    QDomElement held = root.firstChildElement(element);
    const QDomText node = m_document.createTextNode(text);
    if (held.isNull()) {
        held = m_document.createElement(element);
        held.appendChild(node);
        root.insertBefore(held, list);
    } else if (held.hasChildNodes()) {
        // Swaps just the first child, the same node that firstChildText() reads back.
        held.replaceChild(node, held.firstChild());
    } else {
        held.appendChild(node); // an empty element has no child to replace
    }
}

QString XSPFPlaylist::annotation() const
{
    return textOf(QStringLiteral("annotation"));
}

void XSPFPlaylist::setAnnotation(const QString &text)
{
    setText(QStringLiteral("annotation"), text);
}

QString XSPFPlaylist::creator() const
{
    return textOf(QStringLiteral("creator"));
}

void XSPFPlaylist::setCreator(const QString &text)
{
    setText(QStringLiteral("creator"), text);
}

QDateTime XSPFPlaylist::date() const
{
    return QDateTime::fromString(textOf(QStringLiteral("date")), Qt::ISODate);
}

// Writes no zone or offset, so date() reads the text back as local time.
void XSPFPlaylist::setDate(const QDateTime &when)
{
    setText(QStringLiteral("date"), when.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
}

QString XSPFPlaylist::identifier() const
{
    return textOf(QStringLiteral("identifier"));
}

void XSPFPlaylist::setIdentifier(const QString &text)
{
    setText(QStringLiteral("identifier"), text);
}

QFileInfo XSPFPlaylist::image() const
{
    return fileOf(QStringLiteral("image"));
}

void XSPFPlaylist::setImage(const QFileInfo &file)
{
    setText(QStringLiteral("image"), uriOf(file));
}

QFileInfo XSPFPlaylist::info() const
{
    return fileOf(QStringLiteral("info"));
}

void XSPFPlaylist::setInfo(const QFileInfo &file)
{
    setText(QStringLiteral("info"), uriOf(file));
}

QFileInfo XSPFPlaylist::license() const
{
    return fileOf(QStringLiteral("license"));
}

void XSPFPlaylist::setLicense(const QFileInfo &file)
{
    setText(QStringLiteral("license"), uriOf(file));
}

QFileInfo XSPFPlaylist::link() const
{
    return fileOf(QStringLiteral("link"));
}

void XSPFPlaylist::setLink(const QFileInfo &file)
{
    setText(QStringLiteral("link"), uriOf(file));
}

QFileInfo XSPFPlaylist::location() const
{
    return fileOf(QStringLiteral("location"));
}

void XSPFPlaylist::setLocation(const QFileInfo &file)
{
    setText(QStringLiteral("location"), uriOf(file));
}

// Stores the file as a "location" inside "attribution". With append the new one goes in front of
// those already there; otherwise a fresh element holding only this location takes the place of the
// old one.
void XSPFPlaylist::setAttribution(const QFileInfo &file, bool append)
{
    const QString tag = QStringLiteral("attribution");
    const QDomElement list = rootTrackList();
    QDomElement root = m_document.documentElement();
    QDomElement attribution = root.firstChildElement(tag);
    if (attribution.isNull())
        attribution = root.insertBefore(m_document.createElement(tag), list).toElement();
    QDomElement location = m_document.createElement(QStringLiteral("location"));
    location.appendChild(m_document.createTextNode(uriOf(file)));
    if (append) {
        attribution.insertBefore(location, attribution.firstChild());
    } else {
        QDomElement only = m_document.createElement(tag);
        only.appendChild(location);
        root.replaceChild(only, attribution);
    }
}

// Unlike setText(), creates neither root nor list: without a root the call has no effect.
void XSPFPlaylist::setName(const QString &text)
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::XSPFPlaylist::setName"));
    QDomElement root = m_document.documentElement();
    if (root.isNull())
        return;
    QDomElement title = root.firstChildElement(QStringLiteral("title"));
    if (title.isNull() || !title.hasChildNodes()) {
        if (!title.isNull())
            root.removeChild(title);
        title = m_document.createElement(QStringLiteral("title"));
        title.appendChild(m_document.createTextNode(text));
        // Without a "trackList" the reference node is null, and Qt then inserts the title as the
        // first child of the root.
        root.insertBefore(title, root.firstChildElement(kTrackList));
    } else {
        title.replaceChild(m_document.createTextNode(text), title.firstChild());
    }
}

TrackList XSPFPlaylist::tracks()
{
    m_built = true;
    return m_tracks;
}

QStringList XSPFPlaylist::paths()
{
    QStringList paths;
    for (const PlaylistEntry &entry : readEntries())
        paths.append(entry.path);
    return paths;
}

// A position outside the list means the end: with 3 tracks, both -1 and 7 become 3. The document
// is rebuilt from a changed copy, then m_tracks gets the same insertion so that the two agree. A
// null track takes a place in m_tracks but gets no element.
void XSPFPlaylist::insertTrack(TrackPtr track, int position)
{
    TrackList changed = tracks();
    if (position < 0 || position > changed.size())
        position = changed.size();
    changed.insert(position, track);
    setTrackList(changed);
    m_tracks.insert(position, track);
    m_built = true;
}

// Rebuilds the document's list from a shortened copy before removing the track from m_tracks,
// keeping both in step.
void XSPFPlaylist::removeTrack(int index)
{
    TrackList changed = tracks();
    if (index < 0 || index > changed.size())
        return;
    if (index < changed.size())
        changed.removeAt(index);
    setTrackList(changed);
    if (index < m_tracks.size())
        m_tracks.removeAt(index);
}

// Asks about the folder, not the file, so the answer also holds for a playlist that does not exist
// yet.
bool XSPFPlaylist::isWritable() const
{
    return QFileInfo(m_file.absolutePath()).isWritable();
}

bool XSPFPlaylist::load(QTextStream &stream)
{
    return loadXSPF(stream.readAll().toUtf8());
}

// Parses the file at m_file afresh on each call and leaves m_document and m_tracks alone. A file
// that cannot be opened gives an empty list.
PlaylistEntries XSPFPlaylist::readEntries()
{
    PlaylistEntries entries;
    QFile in;
    if (!openPlaylistFile(m_file, in))
        return entries;
    common::ScopedTrace trace(QStringLiteral("dj::dbase::XSPFPlaylist::loadXSPF"));
    TrackListReader reader(&in, m_file.absoluteDir());
    if (!reader.read(entries)) {
        logLoadError(reader.errorString(), reader.lineNumber(), reader.columnNumber());
        // All or nothing: entries read before the error are discarded too.
        entries.clear();
    }
    return entries;
}

// Fills m_document only; m_tracks is not derived from it here.
bool XSPFPlaylist::loadXSPF(const QByteArray &text)
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::XSPFPlaylist::loadXSPF"));
    QString message;
    int line = 0;
    int column = 0;
    // Qt's parser refuses entities that expand beyond a few kilobytes.
    if (!common::setXmlContent(m_document, text, &message, &line, &column)) {
        logLoadError(message, line, column);
        return false;
    }
    return true;
}

// Describes what the document holds now, not m_tracks. Each child node of the list yields one
// item, an empty one if it is not a "track", so an index in the result matches the node's
// position: track, comment, track gives 3 items.
QList<XSPFTrack> XSPFPlaylist::trackList() const
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::XSPFPlaylist::trackList"));
    QList<XSPFTrack> described;
    const QDomElement list = m_document.documentElement().firstChildElement(kTrackList);
    for (QDomNode child = list.firstChild(); !child.isNull(); child = child.nextSibling()) {
        const QDomElement track = child.toElement();
        described.append(track.tagName() == QLatin1String("track") ? describeTrack(track) : XSPFTrack());
    }
    qDebug() << "returning " << described.size() << "tracks";
    return described;
}

// Replaces the document's whole list with one built from the given tracks; m_tracks is left to the
// caller. Null tracks are skipped, so there may be fewer elements than tracks.
void XSPFPlaylist::setTrackList(const TrackList &tracks)
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::XSPFPlaylist::setTrackList"));
    QDomElement old = rootTrackList();
    QDomElement list = m_document.createElement(kTrackList);
    for (const TrackPtr &track : tracks) {
        if (!track)
            continue;
        QDomElement element = m_document.createElement(QStringLiteral("track"));
        const QString path = track->absolutePath();
        appendText(m_document, element, QStringLiteral("location"), path.isEmpty() ? path : locationOfPath(path));
        appendText(m_document, element, QStringLiteral("title"), track->title());
        appendText(m_document, element, QStringLiteral("creator"), track->artist());
        appendText(m_document, element, QStringLiteral("annotation"), track->comment());
        appendText(m_document, element, QStringLiteral("album"), track->album());
        const QString number = track->value(TrackField::tracknumber);
        // Going through an integer normalises the number: "07" is written as "7".
        appendText(m_document, element, QStringLiteral("trackNum"),
                   number.isEmpty() ? number : QString::number(number.toInt()));
        const int seconds = wholeSeconds(track->value(TrackField::length));
        // Seconds become milliseconds, 215 giving "215000". The product is 64-bit because an int
        // would overflow beyond 2147483 seconds. An unknown or zero length writes no element.
        appendText(m_document, element, QStringLiteral("duration"),
                   seconds > 0 ? QString::number(qint64(seconds) * 1000) : QString());
        list.appendChild(element);
    }
    // Replacing the old node keeps the list's place among the root's other children.
    m_document.documentElement().replaceChild(list, old);
}

// The written tracks always come from m_tracks, whatever list the document held before; the other
// root elements are written as they stand.
bool XSPFPlaylist::savePlaylist(const QFileInfo &target)
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::XSPFPlaylist::savePlaylist"));
    setTrackList(m_tracks);
    // Set before writing, so readEntries(), filePath() and isWritable() refer to the target
    // whatever the write returns.
    m_file = target;
    QByteArray text;
    // Qt keeps a parsed XML declaration as a processing instruction at the front of the document,
    // so one is added only when absent; a second would make the file malformed.
    if (!m_document.firstChild().isProcessingInstruction())
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += m_document.toByteArray(2);
    return writePlaylistBytes(target, text);
}

} // namespace dj::dbase
