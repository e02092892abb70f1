/*
 * Pins down which names and drops count as loadable audio, how music folders are listed and where
 * playlist files go. Name checks are plain tables of input and expected answer and need no files,
 * while listing, numbering and drops work on empty files that touch() makes inside a temporary
 * home. Exact orders are compared, so a change of sorting or of the suffix lists shows up here.
 */
#include "dbase/supported_suffixes.h"

#include "common/drag_and_drop.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace dj::dbase {
namespace {

bool touch(const QString &path)
{
    // Missing parent folders are made first, because writing a file does not create them. This is
    // also how a folder called "Live.mp3" comes about below: from the path of a file inside it.
    return QDir().mkpath(QFileInfo(path).absolutePath()) && test::writeFile(path, QByteArray());
}

TEST(SupportedSuffixesTest, SuffixesAndFiles)
{
    // Case is ignored, but otherwise the whole text has to match: a leading dot or a trailing
    // space is enough to be refused. Playlist suffixes such as m3u are not audio.
    const struct
    {
        const char *suffix;
        bool accepted;
    } suffixes[] = {
        {"mp3", true}, {"FLAC", true}, {"Mp3", true}, {"djz", true}, {"aifc", true},
        {"txt", false}, {"", false}, {".mp3", false}, {"mp3 ", false}, {"m3u", false},
    };
    for (const auto &s : suffixes)
        EXPECT_EQ(isSupportedSuffix(QString::fromUtf8(s.suffix)), s.accepted) << s.suffix;

    // Only what follows the last dot of the file name counts: "a.tar.flac" is judged as flac, and
    // the dot in the folder "/music.mp3" does not help "readme". The files need not exist.
    const struct
    {
        const char *path;
        bool accepted;
    } files[] = {
        {"/music/Track.MP3", true},   {"/music/notes.txt", false}, {"/music/noext", false},
        {"/music/a.tar.flac", true},  {"/music.mp3/readme", false}, {"relative/b.ogg", true},
        {"/music/trailing.", false},  {"", false},
    };
    for (const auto &f : files)
        EXPECT_EQ(isSupportedFile(QString::fromUtf8(f.path)), f.accepted) << f.path;
}

TEST(SupportedSuffixesTest, ListsForFoldersAndPlaylists)
{
    // The order is part of the result. The suffix djz is accepted above, yet these filters leave
    // it out.
    EXPECT_EQ(audioNameFilters(),
              (QStringList{"*.mp3", "*.ogg", "*.aac", "*.wav", "*.aiff", "*.aif", "*.aifc", "*.m4a", "*.wma", "*.flac"}));
    EXPECT_EQ(playlistSuffixes(), (QStringList{"m3u", "pls", "xspf"}));

    // The answers are 0 for m3u and m3u8, 1 for pls, 2 for xspf and 3 for anything else. Unlike
    // the audio suffixes, these are matched with their case, so "list.PLS" gives 3; a bare "m3u"
    // has no suffix at all.
    const struct
    {
        const char *file;
        int type;
    } cases[] = {
        {"list.m3u", 0}, {"list.m3u8", 0}, {"/a/list.pls", 1}, {"list.xspf", 2}, {"list.PLS", 3},
        {"list.M3U", 3}, {"list.txt", 3},  {"list", 3},        {"m3u", 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(playlistTypeOfFile(QFileInfo(QString::fromUtf8(c.file))), c.type) << c.file;
}

// A music folder with accepted files in upper and lower case, files that are
// not accepted, a hidden one, a folder named like a track and sub-folders two
// levels deep, one holding a link back to the top.
TEST(SupportedSuffixesTest, ListedFilesOfAFolderAndOfItsSubFoldersAtEveryDepth)
{
    test::TempHome home;
    const QString music = home.path(QStringLiteral("Music"));
    for (const char *name : {"b.mp3", "A.FLAC", "c.Wav", "notes.txt", "noext", ".hidden.mp3", "Live.mp3/x.txt",
                             "sub/B.mp3", "sub/a.OGG", "sub/deeper/z.m4a", "sub/deeper/cover.jpg", "other/y.aiff"})
        ASSERT_TRUE(touch(music + QLatin1Char('/') + QLatin1String(name)));
    // Following this link would walk the same tree again and again. The expected lists hold no
    // path through "loop".
    ASSERT_TRUE(QFile::link(music, music + QStringLiteral("/sub/deeper/loop")));
    // Cuts off the music folder and one slash. A doubled slash, as a folder given with a trailing
    // one might cause, would stay in the name and fail the comparison.
    const auto names = [&music](const QFileInfoList &files) {
        QStringList relative;
        for (const QFileInfo &file : files)
            relative.append(file.filePath().mid(music.size() + 1));
        return relative;
    };

    const QStringList own{"A.FLAC", "b.mp3", "c.Wav"};
    EXPECT_EQ(names(listFiles(music, false)), own);
    EXPECT_EQ(names(listFiles(music + QLatin1Char('/'), false)), own);
    // Capitals sort before small letters, so "sub/B.mp3" comes ahead of "sub/a.OGG". The folder's
    // own files come first, then those of its sub-folders.
    const QStringList deeper{"other/y.aiff", "sub/B.mp3", "sub/a.OGG", "sub/deeper/z.m4a"};
    EXPECT_EQ(names(listFiles(music, true)), own + deeper);
    EXPECT_TRUE(listFiles(music + QStringLiteral("/missing"), true).isEmpty());
    // Qt takes an empty QDir path for the current folder, whose files must not turn up here.
    EXPECT_TRUE(listFiles(QString(), true).isEmpty());
}

TEST(SupportedSuffixesTest, ExportPathsStayInThePlaylistFolder)
{
    test::TempHome home;
    const QString folder = home.dataFolder() + QStringLiteral("/Playlist/");
    // Types other than 0, 1 and 2 add no suffix. Slashes and backslashes become underscores, so
    // "../../evil" turns into ".._.._evil". Dots are replaced only when the name has nothing else:
    // ".." becomes "__", while "a..b" stays. The suffix is appended and replaces nothing, which
    // keeps the ".0" of "Set 1.0".
    const struct
    {
        const char *name;
        int type;
        const char *file;
    } cases[] = {
        {"Party", 0, "Party.m3u"},
        {"Party", 1, "Party.pls"},
        {"Party", 2, "Party.xspf"},
        {"Party", 5, "Party"},
        {"Party", -1, "Party"},
        {"Set 1.0", 0, "Set 1.0.m3u"},
        {"../../evil", 3, ".._.._evil"},
        {"a\\b/c", 0, "a_b_c.m3u"},
        {"..", 3, "__"},
        {".", 3, "_"},
        {"...", 0, "___.m3u"},
        {"a..b", 3, "a..b"},
    };
    for (const auto &c : cases) {
        const QString path = playlistExportPath(QString::fromUtf8(c.name), c.type);
        EXPECT_EQ(path, folder + QString::fromUtf8(c.file)) << c.name;
        // Cleaning resolves any ".." left in the path, so a path that merely starts with the
        // folder's text but climbs out of it would fail. cleanPath() drops the final slash, so it
        // is put back.
        EXPECT_EQ(QDir::cleanPath(QFileInfo(path).absolutePath()) + QLatin1Char('/'), folder) << c.name;
    }
}

TEST(SupportedSuffixesTest, NewPlaylistFileTakesTheFirstFreeNumber)
{
    test::TempHome home;
    const QString folder = home.path(QStringLiteral("Playlists"));
    EXPECT_EQ(newPlaylistFileInfo(QStringLiteral("m3u")).filePath(), folder + QStringLiteral("/Playlist_1.m3u"));
    // Asking for a free name must not create the folder.
    EXPECT_FALSE(QFileInfo::exists(folder));

    for (const char *name : {"Playlist_1.m3u", "Playlist_2.m3u", "Playlist_4.m3u", "Playlist_1.pls"})
        ASSERT_TRUE(touch(folder + QLatin1Char('/') + QLatin1String(name)));
    // With 1, 2 and 4 taken, the gap at 3 is used rather than 5. Numbers are counted separately
    // per suffix: one pls file makes the next pls number 2, and xspf still starts at 1.
    EXPECT_EQ(newPlaylistFileInfo(QStringLiteral("m3u")).filePath(), folder + QStringLiteral("/Playlist_3.m3u"));
    EXPECT_EQ(newPlaylistFileInfo(QStringLiteral("pls")).filePath(), folder + QStringLiteral("/Playlist_2.pls"));
    EXPECT_EQ(newPlaylistFileInfo(QStringLiteral("xspf")).filePath(), folder + QStringLiteral("/Playlist_1.xspf"));
}

TEST(SupportedSuffixesTest, DropsADeckCanLoad)
{
    test::TempHome home;
    const QString track = home.path(QStringLiteral("Music/a.mp3"));
    const QString notes = home.path(QStringLiteral("Music/a.txt"));
    const QString folder = home.path(QStringLiteral("Music/folder.mp3"));
    ASSERT_TRUE(touch(track));
    ASSERT_TRUE(touch(notes));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QUrl trackUrl = QUrl::fromLocalFile(track);
    const QUrl notesUrl = QUrl::fromLocalFile(notes);

    // The rows fix an order of decision: a text that is exactly a known marker wins, then the
    // first URL alone decides, and the program's own drag data counts only when there are no URLs.
    // A URL has to name an existing local file, not a folder, with an accepted suffix.
    const struct
    {
        const char *name;
        const char *text;
        QList<QUrl> urls;
        bool ownData;
        bool accepted;
    } cases[] = {
        {"qobuz marker", "UNIQUE_QOBUZ_TRACK_LOAD", {}, false, true},
        {"soundcloud marker", "SOUNDCLOUD://", {}, false, true},
        {"tidal marker", "TIDAL://", {}, false, true},
        {"locator is not a marker", "SOUNDCLOUD://123", {}, false, false},
        {"marker case", "tidal://", {}, false, false},
        {"marker wins over a bad file", "BEATPORT://", {notesUrl}, false, true},
        {"accepted file", "", {trackUrl}, false, true},
        {"other file", "", {notesUrl}, false, false},
        {"missing file", "", {QUrl::fromLocalFile(home.path(QStringLiteral("Music/gone.mp3")))}, false, false},
        {"folder with an audio suffix", "", {QUrl::fromLocalFile(folder)}, false, false},
        {"only the first url counts", "", {notesUrl, trackUrl}, false, false},
        {"first url accepted", "", {trackUrl, notesUrl}, false, true},
        {"web address", "", {QUrl(QStringLiteral("https://example.invalid/a.mp3"))}, false, false},
        {"urls decide before own data", "", {notesUrl}, true, false},
        {"own drag data", "", {}, true, true},
        {"plain text", "hello", {}, false, false},
        {"nothing", "", {}, false, false},
    };
    for (const auto &c : cases) {
        QMimeData mime;
        // A format is set only where the case has one, so the other cases do not offer it at all.
        // A URL format that is present but empty is tested after the loop.
        if (*c.text)
            mime.setText(QString::fromUtf8(c.text));
        if (!c.urls.isEmpty())
            mime.setUrls(c.urls);
        if (c.ownData)
            mime.setData(QLatin1String(common::dragAndDropMimeType), QByteArray("x"));
        // The event keeps only a pointer to the mime data, which therefore has to be declared
        // before it and outlive it.
        const QDropEvent event(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        EXPECT_EQ(isDropAccepted(&event), c.accepted) << c.name;
    }

    QMimeData emptyList;
    // The same own data without a URL format is accepted in the table above. Here the empty list
    // is offered as well, and its presence alone is enough to refuse the drop.
    emptyList.setData(QStringLiteral("text/uri-list"), QByteArray());
    emptyList.setData(QLatin1String(common::dragAndDropMimeType), QByteArray("x"));
    const QDropEvent noUrls(QPointF(1, 1), Qt::CopyAction, &emptyList, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(isDropAccepted(&noUrls));
    EXPECT_FALSE(isDropAccepted(nullptr));
}

} // namespace
} // namespace dj::dbase
