#include "dbase/pls_playlist.h"

#include "common/time_profile.h"
#include "dbase/supported_suffixes.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextStream>
#include <QtDebug>

namespace dj::dbase {

namespace {

// The number of "File12=..." and the text after its first "=", trimmed.
int numberOfKey(const QString &line)
{
    static const QRegularExpression nonDigits(QStringLiteral("^\\D*"));
    return line.left(line.indexOf(QLatin1Char('='))).remove(nonDigits).trimmed().toInt();
}

QString valueOf(const QString &line)
{
    return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
}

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
    return QFileInfo(m_file.absolutePath()).isWritable();
}

bool PLSPlaylist::load(QTextStream &stream)
{
    const QStringList lines = linesOf(stream);
    for (const PlaylistEntry &entry : loadPls(lines, m_file.absoluteDir()))
        m_tracks.append(trackOfEntry(entry));
    return true;
}

PlaylistEntries PLSPlaylist::readEntries()
{
    return loadPls(readPlaylistLines(m_file, false), m_file.absoluteDir());
}

PlaylistEntries PLSPlaylist::loadPls(const QStringList &lines, const QDir &folder)
{
    common::ScopedTrace trace(QStringLiteral("dj::dbase::PLSPlaylist::loadPls"));
    static const QRegularExpression countLine(QStringLiteral("^NumberOfEntries\\s*=\\s*\\d+$"));
    static const QRegularExpression fileLine(QStringLiteral("^File\\d+\\s*="));
    static const QRegularExpression titleLine(QStringLiteral("^Title\\d+\\s*="));
    static const QRegularExpression lengthLine(QStringLiteral("^Length\\d+\\s*=\\s*-?\\d+$"));
    static const QRegularExpression versionLine(QStringLiteral("^Version\\s*=\\s*\\d+$"));

    QStringList held;
    int counted = 0;
    int declared = 0;
    int header = -1;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (fileLine.match(line).hasMatch())
            ++counted;
        else if (header < 0 && line.compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) == 0)
            header = held.size();
        else if (countLine.match(line).hasMatch())
            declared = line.section(QLatin1Char('='), -1).trimmed().toInt();
        held.append(line);
    }
    if (declared != counted) {
        qWarning().noquote() << ".pls playlist: Invalid \"NumberOfEntries\" value.  NumberOfEntries=" << declared
                             << "  counted=" << counted;
    }
    if (counted == 0)
        return {};

    // Titles and lengths belong to the file entry of their number, wherever they stand.
    QList<std::pair<int, QString>> files;
    QHash<int, QString> titles;
    QHash<int, int> lengths;
    for (int i = header + 1; i < held.size(); ++i) {
        const QString &line = held.at(i);
        if (fileLine.match(line).hasMatch()) {
            const int number = numberOfKey(line);
            if (number >= 1 && number <= counted)
                files.append({number, valueOf(line)});
        } else if (titleLine.match(line).hasMatch()) {
            titles.insert(numberOfKey(line), valueOf(line));
        } else if (lengthLine.match(line).hasMatch()) {
            lengths.insert(numberOfKey(line), valueOf(line).toInt());
        } else if (versionLine.match(line).hasMatch()) {
            if (valueOf(line) != QLatin1String("2"))
                qWarning() << ".pls playlist: Unsupported version.";
        } else if (!countLine.match(line).hasMatch()) {
            qWarning().noquote() << ".pls playlist: Unrecognized line: \"" + line.left(200) + "\"";
        }
    }
    PlaylistEntries entries;
    for (const auto &file : qAsConst(files)) {
        PlaylistEntry entry{resolvePlaylistEntry(file.second, folder), titles.value(file.first),
                            lengths.value(file.first, -1)};
        if (entry.length < 0)
            entry.length = -1;
        if (!entry.path.isEmpty())
            entries.append(entry);
    }
    return entries;
}

bool PLSPlaylist::savePlaylist(const QFileInfo &target)
{
    m_file = target;
    const PlaylistEntries entries = lineEntriesOfTracks(m_tracks);
    QByteArray text("[playlist]\n");
    for (int i = 0; i < entries.size(); ++i) {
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
