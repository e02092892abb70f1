/*
 * Turns PLS text into playlist entries and writes a track list back out as PLS. Reading runs
 * through PlsReader: take() sorts each line by its key and stores it under its number, and
 * finish() joins files, titles and lengths, so it must come after the last take(). readEntries()
 * feeds it the playlist's file, loadPls() a list of lines. tracks() and load() append the
 * resulting entries to m_tracks as tracks, while paths() leaves m_tracks alone; savePlaylist()
 * writes out what m_tracks holds at that moment.
 */
#include "dbase/pls_playlist.h"

#include "common/time_profile.h"
#include "dbase/supported_suffixes.h"

#include <QHash>
#include <QTextStream>
#include <QVector>
#include <QtDebug>

namespace dj::dbase {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

// A line of the key: the key, its number when the key is numbered, blanks
// and "=" ("File12 =", "Version="). The position after the "=", or -1.
int afterKey(const QString &line, QLatin1String key, bool numbered)
{
    // The key match is case-sensitive, and a numbered key needs at least one digit: "File12 ="
    // gives 8, "Filename=x" gives -1. The result equals the line's size when nothing follows the
    // "=".
    if (!line.startsWith(key))
        return -1;
    int at = key.size();
    if (numbered) {
        const int digits = at;
        while (at < line.size() && isDigit(line.at(at)))
            ++at;
        if (at == digits)
            return -1;
    }
    while (at < line.size() && isBlank(line.at(at)))
        ++at;
    return at < line.size() && line.at(at) == QLatin1Char('=') ? at + 1 : -1;
}

// Whether the line holds, from the position on, blanks and a whole number
// (with a minus sign where one may stand) to its end.
bool holdsNumberFrom(const QString &line, int at, bool signedNumber)
{
    // Takes the result of afterKey() as it is, so the -1 of a missing key ends here. "Length3=-1"
    // holds a signed number from position 8; "Length3=" and "Length3=4s" hold none.
    if (at < 0)
        return false;
    while (at < line.size() && isBlank(line.at(at)))
        ++at;
    if (signedNumber && at < line.size() && line.at(at) == QLatin1Char('-'))
        ++at;
    const int digits = at;
    while (at < line.size() && isDigit(line.at(at)))
        ++at;
    return at > digits && at == line.size();
}

// The number of "File12=...": the text before its first "=" without the
// letters before the number, trimmed.
int numberOfKey(const QString &line)
{
    // "File12 =a.mp3" has its "=" at 7 and its first digit at 4, so "12 " is trimmed and gives 12.
    // A number too large for an int gives 0.
    const int end = line.indexOf(QLatin1Char('='));
    int at = 0;
    while (at < end && !isDigit(line.at(at)))
        ++at;
    return line.midRef(at, end - at).trimmed().toInt();
}

QString valueOf(const QString &line)
{
    return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
}

// Takes PLS lines one at a time. Entries are numbered: titles and lengths
// belong to the file entry of their number wherever they stand, and only the
// numbers up to the count of file entries are taken. What stands before the
// "[playlist]" header is no part of the list.
class PlsReader
{
public:
    explicit PlsReader(const QDir &folder)
        : m_folder(folder)
    {
    }

    void take(const QString &raw)
    {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            return;
        if (afterKey(line, QLatin1String("File"), true) >= 0) {
            // A file line counts even when its number is 0 or overflows and it is therefore not
            // stored; m_counted is the limit finish() holds the numbers against.
            ++m_counted;
            const int number = numberOfKey(line);
            if (number >= 1)
                m_files.append({number, resolvePlaylistEntry(valueOf(line), m_folder)});
        } else if (!m_header && line.compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) == 0) {
            // Only the first header gets here; a second one falls through to the unrecognised
            // lines. The files, titles, lengths and waiting warnings collected so far are dropped.
            m_header = true;
            m_files.clear();
            m_titles.clear();
            m_lengths.clear();
            m_unrecognised.clear();
        } else if (holdsNumberFrom(line, afterKey(line, QLatin1String("NumberOfEntries"), false), false)) {
            m_declared = line.section(QLatin1Char('='), -1).trimmed().toInt();
        } else if (afterKey(line, QLatin1String("Title"), true) >= 0) {
            // A repeated title or length for one number replaces the earlier one, whereas repeated
            // file lines are each stored.
            m_titles.insert(numberOfKey(line), valueOf(line));
        } else if (holdsNumberFrom(line, afterKey(line, QLatin1String("Length"), true), true)) {
            m_lengths.insert(numberOfKey(line), valueOf(line).toInt());
        } else if (holdsNumberFrom(line, afterKey(line, QLatin1String("Version"), false), false)) {
            if (valueOf(line) != QLatin1String("2"))
                unrecognised(QStringLiteral(".pls playlist: Unsupported version."));
        } else {
            unrecognised(QStringLiteral(".pls playlist: Unrecognized line: \"") + line.left(200) + QLatin1Char('"'));
        }
    }

    PlaylistEntries finish()
    {
        // A wrong count is only reported: m_counted, not m_declared, decides below which entries
        // are taken.
        if (m_declared != m_counted) {
            qWarning().noquote() << ".pls playlist: Invalid \"NumberOfEntries\" value.  NumberOfEntries="
                                 << m_declared << "  counted=" << m_counted;
        }
        for (const QString &warning : qAsConst(m_unrecognised))
            qWarning().noquote() << warning;
        PlaylistEntries entries;
        if (m_counted == 0)
            return entries;
        for (NumberedFile &file : m_files) {
            // With three file lines numbered 1, 2 and 5, the count is 3 and number 5 is left out.
            if (file.number > m_counted || file.path.isEmpty())
                continue;
            // A missing length and a negative one both become -1; a missing title becomes an empty
            // string. The path can be moved out because m_files is cleared afterwards.
            const int length = m_lengths.value(file.number, -1);
            entries.append({std::move(file.path), m_titles.value(file.number), length < 0 ? -1 : length});
        }
        m_files.clear();
        return entries;
    }

private:
    struct NumberedFile
    {
        int number = 0;
        QString path;
    };

    // Before the header, a line may still turn out to be no part of the list:
    // its warning waits. A file of nothing but such lines is told in part.
    void unrecognised(const QString &warning)
    {
        if (m_header)
            qWarning().noquote() << warning;
        else if (m_unrecognised.size() < 20)
            m_unrecognised.append(warning);
    }

    const QDir m_folder;
    QVector<NumberedFile> m_files;
    QHash<int, QString> m_titles;
    QHash<int, int> m_lengths;
    QStringList m_unrecognised;
    int m_counted = 0;
    int m_declared = 0;
    bool m_header = false;
};

} // namespace

PLSPlaylist::PLSPlaylist(const QFileInfo &file)
    : m_file(file)
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::PLSPlaylist::PLSPlaylist"));
    m_name = file.fileName();
}

PLSPlaylist::PLSPlaylist(const TrackList &tracks)
    : m_tracks(tracks)
    , m_file(newPlaylistFileInfo(QStringLiteral("pls")))
{
    m_name = m_file.fileName();
}

QString PLSPlaylist::name() const
{
    return displayName();
}

QString PLSPlaylist::displayName() const
{
    return m_file.fileName();
}

QString PLSPlaylist::filePath() const
{
    return m_file.filePath();
}

QString PLSPlaylist::description() const
{
    return QStringLiteral("pls");
}

void PLSPlaylist::setName(const QString &) {}

TrackList PLSPlaylist::tracks()
{
    // m_read keeps a second call from appending the file's tracks again. It is set only after a
    // reading, even one that gave no entries.
    if (!m_read && m_file.isFile()) {
        for (const PlaylistEntry &entry : readEntries())
            m_tracks.append(trackOfEntry(entry));
        m_read = true;
    }
    return m_tracks;
}

QStringList PLSPlaylist::paths()
{
    QStringList paths;
    for (const PlaylistEntry &entry : readEntries())
        paths.append(entry.path);
    return paths;
}

bool PLSPlaylist::isWritable() const
{
    // Asks about the folder, not the file, so a playlist that has not been saved yet can be
    // writable too.
    return QFileInfo(m_file.absolutePath()).isWritable();
}

bool PLSPlaylist::load(QTextStream &stream)
{
    // Appends to m_tracks without clearing it, and reports true even when no entry was found.
    const QStringList lines = linesOf(stream);
    for (const PlaylistEntry &entry : loadPls(lines, m_file.absoluteDir()))
        m_tracks.append(trackOfEntry(entry));
    return true;
}

PlaylistEntries PLSPlaylist::readEntries()
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::PLSPlaylist::loadPls"));
    PlsReader reader(m_file.absoluteDir());
    readPlaylistLines(m_file, false, [&reader](const QString &line) { reader.take(line); });
    return reader.finish();
}

PlaylistEntries PLSPlaylist::loadPls(const QStringList &lines, const QDir &folder)
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::PLSPlaylist::loadPls"));
    PlsReader reader(folder);
    for (const QString &line : lines)
        reader.take(line);
    return reader.finish();
}

bool PLSPlaylist::savePlaylist(const QFileInfo &target)
{
    m_file = target;
    const PlaylistEntries entries = lineEntriesOfTracks(m_tracks);
    QByteArray text("[playlist]\n");
    for (int i = 0; i < entries.size(); ++i) {
        // Numbers start at 1, as take() does not store a file numbered 0. NumberOfEntries below
        // equals the File lines written, which is what finish() compares.
        const QByteArray n = QByteArray::number(i + 1);
        text += "File" + n + '=' + entries.at(i).path.toUtf8() + '\n';
        text += "Title" + n + '=' + entries.at(i).title.toUtf8() + '\n';
        text += "Length" + n + '=' + QByteArray::number(entries.at(i).length) + '\n';
    }
    text += "NumberOfEntries=" + QByteArray::number(entries.size()) + "\nVersion=2\n";
    if (!writePlaylistBytes(target, text)) {
        qDebug() << "Unable to write to playlist " << target.absolutePath();
        return false;
    }
    return true;
}

} // namespace dj::dbase
