/*
 * Reads M3U text into entries of path, length and title, and writes a track list back as extended
 * M3U. Reading from the file and from given lines both feed M3uReader, which pairs an "#EXTINF"
 * line with the entry after it. paths() reads the file anew, while tracks() and savePlaylist use
 * only the tracks given at construction.
 */
#include "dbase/m3u_playlist.h"

#include "common/time_profile.h"
#include "dbase/supported_suffixes.h"

#include <QTextStream>
#include <QtDebug>

namespace dj::dbase {

namespace {

// "#EXTINF:245,Artist - Title" (attributes may stand before the comma).
void readExtInf(const QString &line, PlaylistEntry &next)
{
    const int comma = line.indexOf(QLatin1Char(','));
    // Offset 8 is the length of "#EXTINF:". In "#EXTINF:245 a=b,Title" the comma is at 15, so info
    // is "245 a=b" and its first word gives 245.
    const QString info = line.mid(8, comma < 0 ? -1 : comma - 8).trimmed();
    bool ok = false;
    const double seconds = info.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    // -1 stands for an unknown length, from text that is no number as well as from a negative one;
    // 245.9 becomes 245.
    next.length = ok && seconds >= 0 ? static_cast<int>(seconds) : -1;
    next.title = comma < 0 ? QString() : line.mid(comma + 1).trimmed();
}

// Takes M3U lines one at a time: an "#EXTINF" line describes the entry of
// the next line that is no comment.
class M3uReader
{
public:
    explicit M3uReader(const QDir &folder)
        : m_folder(folder)
    {
    }

    void take(const QString &line)
    {
        if (line.startsWith(QLatin1String("#EXTINF:"))) {
            readExtInf(line, m_next);
            return;
        }
        // Such lines leave m_next alone, so a comment between "#EXTINF" and its path does not lose
        // the title.
        if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty())
            return;
        m_next.path = resolvePlaylistEntry(line, m_folder);
        if (!m_next.path.isEmpty())
            entries.append(m_next);
        // Reset even when the path was refused, or its title and length would pass to the next
        // entry.
        m_next = PlaylistEntry();
    }

    PlaylistEntries entries;

private:
    const QDir m_folder;
    PlaylistEntry m_next;
};

} // namespace

M3UPlaylist::M3UPlaylist(const QFileInfo &file)
    : m_file(file)
{
    m_name = file.fileName();
}

M3UPlaylist::M3UPlaylist(const TrackList &tracks)
    : m_file(newPlaylistFileInfo(QStringLiteral("m3u")))
    , m_tracks(tracks)
{
    m_name = m_file.fileName();
}

QString M3UPlaylist::name() const
{
    return displayName();
}

QString M3UPlaylist::displayName() const
{
    return m_file.fileName();
}

QString M3UPlaylist::filePath() const
{
    return m_file.filePath();
}

QString M3UPlaylist::description() const
{
    return QStringLiteral("m3u");
}

void M3UPlaylist::setName(const QString &text)
{
    m_file = QFileInfo(text);
}

TrackList M3UPlaylist::tracks()
{
    return m_tracks;
}

QStringList M3UPlaylist::paths()
{
    QStringList paths;
    for (const PlaylistEntry &entry : readEntries())
        paths.append(entry.path);
    return paths;
}

bool M3UPlaylist::isWritable() const
{
    // The folder's permission counts, not the file's: saving puts a new file in the old one's
    // place.
    return m_file.isFile() && QFileInfo(m_file.absolutePath()).isWritable();
}

bool M3UPlaylist::load(QTextStream &stream)
{
    const QStringList lines = linesOf(stream);
    m_entries = loadM3u(lines, m_file.absoluteDir());
    return true;
}

PlaylistEntries M3UPlaylist::readEntries()
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::M3UPlaylist::loadM3u"));
    // Other suffixes leave the choice between UTF-8 and the 8-bit codec to decodeLine, line by
    // line.
    const bool utf8 = m_file.suffix().compare(QLatin1String("m3u8"), Qt::CaseInsensitive) == 0;
    M3uReader reader(m_file.absoluteDir());
    readPlaylistLines(m_file, utf8, [&reader](const QString &line) { reader.take(line); });
    m_entries = std::move(reader.entries);
    return m_entries;
}

PlaylistEntries M3UPlaylist::loadM3u(const QStringList &lines, const QDir &folder)
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::M3UPlaylist::loadM3u"));
    M3uReader reader(folder);
    for (const QString &line : lines)
        reader.take(line);
    return reader.entries;
}

bool M3UPlaylist::savePlaylist(const QFileInfo &target)
{
    const QFileInfo file = target.fileName().isEmpty() ? QFileInfo(name()) : target;
    QByteArray text("#EXTM3U\n");
    // Null tracks, paths with line ends and line ends in titles are dealt with already, so each
    // entry gives exactly two lines.
    for (const PlaylistEntry &entry : lineEntriesOfTracks(m_tracks)) {
        text += "#EXTINF:" + QByteArray::number(entry.length) + ',' + entry.title.toUtf8() + '\n';
        text += entry.path.toUtf8() + '\n';
    }
    if (!writePlaylistBytes(file, text)) {
        qDebug() << "Unable to write to playlist " << file.absoluteFilePath();
        return false;
    }
    return true;
}

} // namespace dj::dbase
