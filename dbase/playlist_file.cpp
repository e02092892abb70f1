/*
 * Holds what the playlist formats share: reading and decoding lines, turning an entry's text into
 * a path or stream locator, converting between tracks and entries, and replacing a file in one
 * step. Reading opens the file, looks for a UTF-16 mark and hands each decoded line to the
 * caller's function. The caller passes entry texts to resolvePlaylistEntry, whose empty result
 * means that the entry is to be left out. Two factories at the end choose the format's class by
 * number.
 */
#include "dbase/playlist_file.h"

#include "common/text_utils.h"
#include "dbase/m3u_playlist.h"
#include "dbase/pls_playlist.h"
#include "dbase/supported_suffixes.h"
#include "dbase/xspf_playlist.h"
#include "platform/durable_files.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QTextStream>
#include <QUrl>
#include <QtDebug>

namespace dj::dbase {

namespace {

// No path is longer; a longer line is no entry of any playlist.
constexpr int kLongestLine = 64 * 1024;
// A playlist of a million entries stays below this.
constexpr qint64 kLargestWholeFile = 256 * 1024 * 1024;

// ASCII only: QChar::isLetter would also accept "é", which is neither a scheme nor a drive letter.
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// "scheme://...": a letter, then letters, digits, "+", "." or "-" (at least
// one more), then "://"; a file URL is none.
bool isStreamLocator(const QString &text)
{
    const int colon = text.indexOf(QLatin1String("://"));
    if (colon < 2 || !isAsciiLetter(text.at(0)))
        return false;
    for (int i = 1; i < colon; ++i) {
        const QChar c = text.at(i);
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!isAsciiLetter(c) && !digit && c != QLatin1Char('+') && c != QLatin1Char('.') && c != QLatin1Char('-'))
            return false;
    }
    return !text.startsWith(QLatin1String("file://"), Qt::CaseInsensitive);
}

// "C:/..." (from 'at' on).
bool startsWithDrive(const QString &text, int at = 0)
{
    // The size test comes first because at() needs an index in range. "C:a.mp3" has no slash and
    // is no drive path.
    return text.size() >= at + 3 && isAsciiLetter(text.at(at)) && text.at(at + 1) == QLatin1Char(':') &&
           text.at(at + 2) == QLatin1Char('/');
}

// "file:///music/a%20b.mp3", "file://localhost/C:/a.mp3" and the like.
QString localPathOfFileUrl(const QString &text)
{
    QUrl url(text, QUrl::TolerantMode);
    // With a host left in, toLocalFile would give a network path, "//localhost/...".
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        url.setHost(QString());
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
    // "/C:/a.mp3" becomes "C:/a.mp3"; with the slash in front, the drive test in
    // resolvePlaylistEntry would fail.
    if (path.startsWith(QLatin1Char('/')) && startsWithDrive(path, 1))
        path.remove(0, 1);
    return path;
}

// "/../../etc/x" is "/etc/x": above the root there is nothing to climb to,
// and cleanPath keeps such steps.
QString withoutClimbAboveRoot(QString path)
{
    if (!path.contains(QLatin1String("/..")))
        return path;
    // The group keeps the root and drops the steps after it: "C:/../../x" gives "C:/x". A name
    // such as "/..x" stays, since each step must end at a slash or at the end.
    static const QRegularExpression climb(QStringLiteral("^((?:[A-Za-z]:)?/)(?:\\.\\.(?:/|$))+"));
    return path.replace(climb, QStringLiteral("\\1"));
}

// A list keeps many entries: none may hold the room of the decoded line it
// came from.
QString exactCopy(const QString &text)
{
    // Plain assignment would share the larger buffer; this constructor copies just the characters.
    return QString(text.constData(), text.size());
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
            return true;
    }
    return false;
}

QTextCodec *eightBitCodec()
{
    QTextCodec *locale = QTextCodec::codecForLocale();
    // 106 is the MIB number of UTF-8. A UTF-8 locale is no help here, since decodeLine comes only
    // with bytes that failed as UTF-8.
    if (locale && locale->mibEnum() != 106)
        return locale;
    return QTextCodec::codecForName("Windows-1252");
}

QString decodeLine(const QByteArray &bytes, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(bytes);
    // Each line is judged alone, so one file may mix both encodings; pure ASCII passes as UTF-8.
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    // A lead byte at the very end leaves an unfinished sequence, not an invalid one.
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return eightBitCodec()->toUnicode(bytes);
}

// The byte order a file's UTF-16 byte-order mark gives; null for none.
QTextCodec *utf16CodecOf(const QByteArray &start)
{
    if (start.startsWith("\xff\xfe"))
        return QTextCodec::codecForName("UTF-16LE");
    if (start.startsWith("\xfe\xff"))
        return QTextCodec::codecForName("UTF-16BE");
    return nullptr;
}

void warnLongLine(const QFileInfo &file)
{
    qWarning() << "playlist line too long, left out:" << file.absoluteFilePath();
}

// UTF-16 has no byte that ends a line alone: the text is decoded whole.
void readUtf16Lines(QFile &in, QTextCodec *codec, const QFileInfo &file,
                    const std::function<void(const QString &)> &take)
{
    // Steps over the mark, which the caller only peeked at.
    in.seek(2);
    // Larger files were refused on opening; the cap still holds if the file has grown since.
    const QString text = codec->toUnicode(in.read(kLargestWholeFile));
    for (int start = 0; start < text.size();) {
        int end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        int chopped = end;
        while (chopped > start && text.at(chopped - 1) == QLatin1Char('\r'))
            --chopped;
        if (chopped - start > kLongestLine)
            warnLongLine(file);
        else
            take(text.mid(start, chopped - start));
        // For a last line without "\n", end is the text's size, so start passes it and the loop
        // ends. A final "\n" adds no empty line.
        start = end + 1;
    }
}

bool isReadableFile(const QFileInfo &file)
{
    // False for folders, pipes and devices; reading a pipe could block.
    if (!file.isFile()) {
        qWarning() << "playlist file is no regular file:" << file.absoluteFilePath();
        return false;
    }
    return true;
}

} // namespace

QString Playlist::description() const
{
    return {};
}

void Playlist::setName(const QString &text)
{
    m_name = text;
}

int Playlist::playlistId() const
{
    return -1;
}

void Playlist::insertTrack(TrackPtr, int) {}

void Playlist::removeTrack(int) {}

bool PlaylistFile::isWritable() const
{
    return false;
}

bool PlaylistFile::load(QTextStream &)
{
    return false;
}

void PlaylistFile::setEntries(const QStringList &entries)
{
    m_entries = entries;
}

QStringList PlaylistFile::entries() const
{
    return m_entries;
}

QString resolvePlaylistEntry(const QString &text, const QDir &folder)
{
    QString entry = text.trimmed();
    if (entry.isEmpty())
        return {};
    if (hasControlCharacter(entry)) {
        qWarning() << "playlist entry skipped, it holds a control character";
        return {};
    }
    // Must come before the path steps: absoluteFilePath would put the playlist's folder in front
    // of the locator.
    if (isStreamLocator(entry))
        return exactCopy(entry);
    if (entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        entry = localPathOfFileUrl(entry);
    // Before the drive test, which looks for "C:/": "C:\Music\a.mp3" is "C:/Music/a.mp3" by then.
    entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Outside Windows, QDir takes "C:/a.mp3" for a relative path and would put the folder before
    // it.
    if (!startsWithDrive(entry))
        entry = folder.absoluteFilePath(entry);
    // cleanPath goes first, as it folds inner steps and leaves any climb at the front, where the
    // pattern looks: "/a/../../b" becomes "/../b" and then "/b".
    entry = common::normalizePath(withoutClimbAboveRoot(QDir::cleanPath(entry)));
    const QFileInfo target(entry);
    // A path with nothing behind it is kept, as its drive may just not be connected; something
    // there that is no file is refused.
    if (target.exists() && !target.isFile()) {
        qWarning() << "playlist entry skipped, it is no file:" << entry;
        return {};
    }
    return exactCopy(entry);
}

bool openPlaylistFile(const QFileInfo &file, QFile &in)
{
    if (!isReadableFile(file))
        return false;
    if (file.size() > kLargestWholeFile) {
        qWarning() << "playlist file too large:" << file.absoluteFilePath();
        return false;
    }
    in.setFileName(file.absoluteFilePath());
    if (!in.open(QIODevice::ReadOnly)) {
        qDebug() << "cannot open file" << file.absoluteFilePath();
        return false;
    }
    return true;
}

// False means that the file could not be opened. Lines left out for their length and a read error
// midway still give true, with the lines taken so far.
bool readPlaylistLines(const QFileInfo &file, bool utf8, const std::function<void(const QString &)> &take)
{
    QFile in;
    if (!openPlaylistFile(file, in))
        return false;
    // peek leaves the position at 0, so a file without a mark is read from its first byte.
    if (QTextCodec *utf16 = utf16CodecOf(in.peek(2))) {
        readUtf16Lines(in, utf16, file, take);
        return true;
    }
    bool first = true;
    bool inLongLine = false;
    while (!in.atEnd()) {
        // The extra byte is for the line end: 65536 bytes and their "\n" still come in one piece.
        QByteArray line = in.readLine(kLongestLine + 1);
        if (line.isEmpty())
            break; // a read error
        const bool ended = line.endsWith('\n');
        // A piece with no line end before the end of the file starts a line that is too long. The
        // pieces after it are dropped up to the one with "\n", with one warning for all. A short
        // last line without "\n" passes, since atEnd() is true.
        if (inLongLine || (!ended && !in.atEnd())) {
            if (!inLongLine)
                warnLongLine(file);
            inLongLine = !ended;
            continue;
        }
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // Removed as bytes, because an 8-bit codec such as Windows-1252 would decode the mark into
        // three characters of text.
        if (first && line.startsWith("\xef\xbb\xbf"))
            line.remove(0, 3);
        first = false;
        take(decodeLine(line, utf8));
    }
    return true;
}

QStringList linesOf(QTextStream &stream)
{
    QStringList lines;
    QString line;
    while (stream.readLineInto(&line))
        lines.append(line);
    return lines;
}

bool writePlaylistBytes(const QFileInfo &target, const QByteArray &bytes)
{
    // The temporary file goes into the target's own folder, since an atomic rename works only
    // within one file system.
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // The temporary file removes only itself when anything fails.
    QTemporaryFile temporary(folder + QStringLiteral("/.playlist-XXXXXX"));
    // write may only fill the buffer, so a full disk can first show in flush.
    if (!temporary.open() || temporary.write(bytes) != bytes.size() || !temporary.flush())
        return false;
    // QTemporaryFile gives access to the owner alone; widened before the replacement, so the
    // target does not appear with the narrow rights.
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::ReadOther);
    // Windows does not let an open file be moved into place; fileName() stays valid after the
    // close.
    temporary.close();
    if (!platform::replaceFileAtomically(temporary.fileName(), target.absoluteFilePath()))
        return false;
    temporary.setAutoRemove(false);
    return true;
}

int wholeSeconds(const QString &length)
{
    bool ok = false;
    const double seconds = length.toDouble(&ok);
    // Text that is no number and negative lengths give 0; "245.9" gives 245.
    return ok && seconds > 0 ? static_cast<int>(seconds) : 0;
}

// The track must not be null; lineEntriesOfTracks sorts those out first.
PlaylistEntry entryOfTrack(const TrackPtr &track)
{
    return {track->absolutePath(), track->title(), wholeSeconds(track->value(TrackField::length))};
}

PlaylistEntries lineEntriesOfTracks(const TrackList &tracks)
{
    PlaylistEntries entries;
    for (const TrackPtr &track : tracks) {
        if (!track)
            continue;
        PlaylistEntry entry = entryOfTrack(track);
        // A path cannot be altered without naming another file, so the entry is dropped; in a
        // title, line ends just become spaces.
        if (entry.path.contains(QLatin1Char('\n')) || entry.path.contains(QLatin1Char('\r'))) {
            qWarning() << "a path with a line end cannot stand in a playlist file:" << entry.path;
            continue;
        }
        entry.title.replace(QLatin1Char('\r'), QLatin1Char(' '));
        entry.title.replace(QLatin1Char('\n'), QLatin1Char(' '));
        entries.append(entry);
    }
    return entries;
}

TrackPtr trackOfEntry(const PlaylistEntry &entry)
{
    TrackPtr track;
    // A locator has no file behind it, and QFileInfo would read it as a path.
    if (isStreamLocator(entry.path) || common::isOnlineLocator(entry.path)) {
        track = TrackPtr::create();
        track->setValue(TrackField::absolutepath, entry.path);
    } else {
        track = TrackPtr::create(QFileInfo(entry.path), false, false);
    }
    if (!entry.title.isEmpty())
        track->setValue(TrackField::title, entry.title);
    // -1 is an unknown length and leaves the record's own value; 0 is written.
    if (entry.length >= 0)
        track->setValue(TrackField::length, QString::number(entry.length));
    return track;
}

std::unique_ptr<PlaylistFile> createPlaylistFile(int type, const TrackList &tracks)
{
    // The same numbers as in openPlaylist: 0 for M3U, 1 for PLS, 2 for XSPF. Any other gives null,
    // which the caller must check.
    switch (type) {
    case 0: return std::make_unique<M3UPlaylist>(tracks);
    case 1: return std::make_unique<PLSPlaylist>(tracks);
    case 2: return std::make_unique<XSPFPlaylist>(tracks);
    default: return nullptr;
    }
}

std::unique_ptr<PlaylistFile> openPlaylist(const QFileInfo &file)
{
    switch (playlistTypeOfFile(file)) {
    case 0: return std::make_unique<M3UPlaylist>(file);
    case 1: return std::make_unique<PLSPlaylist>(file);
    case 2: return std::make_unique<XSPFPlaylist>(file);
    default: return nullptr;
    }
}

} // namespace dj::dbase
