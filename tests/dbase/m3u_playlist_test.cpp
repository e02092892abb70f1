#include "dbase/m3u_playlist.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/permissions_enforced.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace dj::test {

TEST(M3UPlaylist, ReadsPathsInFileOrderSkippingComments)
{
    const QStringList paths = dbase::M3UPlaylist::loadM3u(
        QString::fromUtf8("\xef\xbb\xbf#EXTM3U\r\n#EXTINF:200,Track\r\nsub/One.mp3\r\n\r\n/music/Two.mp3\n"
                          "file:///music/Three%20x.mp3\n../Four.mp3"),
        QStringLiteral("/lists"));
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/lists/sub/One.mp3"), QStringLiteral("/music/Two.mp3"),
                                  QStringLiteral("/music/Three x.mp3"), QStringLiteral("/Four.mp3")}));
}

// The export writes the published list of the view and names the file after
// the playlist; a folder that cannot be written gives no path and no file.
class PlaylistExportTest : public LibraryTest
{
};

TEST_F(PlaylistExportTest, ThePublishedListIsWrittenAndReadBack)
{
    openLibrary();
    dbase::TrackList listed;
    for (const char *name : {"/music/B side.mp3", "/music/A side.mp3"}) {
        const dbase::TrackPtr track = dbase::TrackPtr::create();
        track->setValue(dbase::TrackField::absolutepath, QLatin1String(name));
        listed.append(track);
    }
    library()->setCurrentTracks(listed, 0);
    const QString file = library()->exportPlaylistFile(0, QStringLiteral("Warm up"), 0);
    EXPECT_EQ(file, dataFolder() + QStringLiteral("/Playlist/Warm up.m3u"));
    EXPECT_EQ(dbase::M3UPlaylist(QFileInfo(file)).readTrackPaths(),
              (QStringList{QStringLiteral("/music/B side.mp3"), QStringLiteral("/music/A side.mp3")}));
    // Other formats are not written here.
    EXPECT_TRUE(library()->exportPlaylistFile(1, QStringLiteral("Warm up"), 0).isEmpty());

    // A read-only Playlist folder: nothing written, the earlier file as it was.
    const QString folder = dataFolder() + QStringLiteral("/Playlist");
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        PermissionsEnforced enforced;
        ASSERT_TRUE(enforced.holds());
        library()->setCurrentTracks({}, 0);
        EXPECT_TRUE(library()->exportPlaylistFile(0, QStringLiteral("Other"), 0).isEmpty());
        EXPECT_TRUE(library()->exportPlaylistFile(0, QStringLiteral("Warm up"), 0).isEmpty());
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Other.m3u")));
    EXPECT_EQ(dbase::M3UPlaylist(QFileInfo(file)).readTrackPaths().size(), 2);
}

} // namespace dj::test
