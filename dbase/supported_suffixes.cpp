/*
 * Decides by suffix which files the library takes, lists them from folders, and names and
 * classifies playlist files. One static suffix list feeds the single-suffix test, the whole-path
 * test and the audio name filters, so a suffix added there reaches folder listing and drops as
 * well. Playlist types are small numbers shared by the classifying and the exporting function.
 */
#include "dbase/supported_suffixes.h"

#include "common/app_folders.h"
#include "common/drag_and_drop.h"
#include "common/file_operations.h"
#include "common/text_utils.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QSet>
#include <QUrl>

namespace dj::dbase {

namespace {

const char *const StreamedDragTexts[] = {"UNIQUE_QOBUZ_TRACK_LOAD", "BEATPORT://", "BEATSOURCE://", "SOUNDCLOUD://",
                                         "TIDAL://"};

// A playlist name as one file name: no separator, and not "." or "..".
QString fileNameOf(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (!name.isEmpty() && name.count(QLatin1Char('.')) == name.size())
        name.fill(QLatin1Char('_'));
    return name;
}

// `ancestors` holds the canonical paths of the current branch only, so a link back up the tree
// ends the descent, while a folder reached through two separate branches is listed under both.
void collectAccepted(const QString &folder, bool recursive, QSet<QString> &ancestors, QFileInfoList &files)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || ancestors.contains(canonical))
        return;
    ancestors.insert(canonical);
    // Sub-folders are set aside until the loop ends, so this folder's own files all come before
    // theirs; without `recursive` they are dropped.
    QStringList folders;
    for (const QString &name :
         QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsLast)) {
        const QFileInfo entry(common::joinPath(folder, name));
        if (entry.isDir())
            folders.append(entry.filePath());
        else if (isSupportedSuffix(entry.suffix()))
            files.append(entry);
    }
    if (recursive) {
        for (const QString &sub : qAsConst(folders))
            collectAccepted(sub, true, ancestors, files);
    }
    ancestors.remove(canonical);
}

} // namespace

const QStringList &supportedSuffixes()
{
    static const QStringList suffixes = {
        QStringLiteral("mp3"),  QStringLiteral("ogg"), QStringLiteral("aac"), QStringLiteral("wav"),
        QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("aifc"), QStringLiteral("m4a"),
        QStringLiteral("wma"),  QStringLiteral("djs"), QStringLiteral("djz"), QStringLiteral("flac"),
    };
    return suffixes;
}

bool isSupportedSuffix(const QString &suffix)
{
    return supportedSuffixes().contains(suffix.toLower());
}

bool isSupportedFile(const QString &path)
{
    // The text after the last dot of the file name, read in place.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A slash after the last dot means the dot belongs to a folder: "/a.b/track" has no suffix.
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0)
        return false;
    const QStringRef suffix = path.midRef(dot + 1);
    for (const QString &accepted : supportedSuffixes())
        if (suffix.compare(accepted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QFileInfoList listFiles(const QString &folder, bool recursive)
{
    QFileInfoList files;
    if (folder.isEmpty())
        return files;
    QSet<QString> ancestors;
    collectAccepted(folder, recursive, ancestors, files);
    return files;
}

QStringList audioNameFilters()
{
    QStringList filters;
    for (const QString &suffix : supportedSuffixes()) {
        if (suffix != QLatin1String("djs") && suffix != QLatin1String("djz"))
            filters.append(QStringLiteral("*.") + suffix);
    }
    return filters;
}

QStringList playlistSuffixes()
{
    return {QStringLiteral("m3u"), QStringLiteral("pls"), QStringLiteral("xspf")};
}

QStringList playlistNameFilters()
{
    QStringList filters;
    for (const QString &suffix : playlistSuffixes())
        filters.append(QStringLiteral("*.") + suffix);
    filters.append(QStringLiteral("*.m3u8"));
    return filters;
}

int playlistTypeOfFile(const QFileInfo &file)
{
    const QString suffix = file.suffix();
    if (suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8"))
        return 0;
    if (suffix == QLatin1String("pls"))
        return 1;
    if (suffix == QLatin1String("xspf"))
        return 2;
    return 3;
}

QString playlistExportPath(const QString &name, int type)
{
    static const char *const written[] = {".m3u", ".pls", ".xspf"};
    // The type indexes the table in playlistTypeOfFile's order: 2 gives ".xspf", and 3, out of
    // range, gives no suffix. An m3u8 list, type 0 there, gets ".m3u" here.
    const QString suffix = type >= 0 && type <= 2 ? QLatin1String(written[type]) : QLatin1String("");
    return common::normalizePath(common::getAppDataPath() + QStringLiteral("/Playlist/") + fileNameOf(name) + suffix);
}

QFileInfo newPlaylistFileInfo(const QString &suffix)
{
    const QString home = QDir::homePath();
    // Nothing is reserved: until the file is created, another call returns the same name. With
    // Playlist_1 and Playlist_3 present, the result is Playlist_2.
    for (int n = 1;; ++n) {
        const QFileInfo candidate(QStringLiteral("%1/Playlists/Playlist_%2.%3").arg(home, QString::number(n), suffix));
        if (!candidate.exists())
            return candidate;
    }
}

bool isDropAccepted(const QDropEvent *event)
{
    const QMimeData *mime = event ? event->mimeData() : nullptr;
    if (!mime)
        return false;
    const QString text = mime->text();
    // The whole text must equal a marker; one followed by more text does not match.
    for (const char *streamed : StreamedDragTexts) {
        if (text == QLatin1String(streamed))
            return true;
    }
    // Once URLs are present they alone decide: an unsupported first file refuses the drop even if
    // it also carries the program's own format, and later URLs are not looked at.
    if (mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        if (urls.isEmpty())
            return false;
        const QFileInfo file(common::normalizePath(urls.first().toLocalFile()));
        return file.isFile() && isSupportedSuffix(file.suffix());
    }
    return mime->hasFormat(QLatin1String(common::dragAndDropMimeType));
}

} // namespace dj::dbase
