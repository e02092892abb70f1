#include "dbase/m3u_playlist.h"
#include "dbase/pls_playlist.h"
#include "dbase/xspf_playlist.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/permissions_enforced.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace dj::test {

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
    EXPECT_EQ(dbase::M3UPlaylist(QFileInfo(file)).paths(),
              (QStringList{QStringLiteral("/music/B side.mp3"), QStringLiteral("/music/A side.mp3")}));
    // The other formats, each read back by its own class; no other type.
    const QString pls = library()->exportPlaylistFile(1, QStringLiteral("Warm up"), 0);
    EXPECT_EQ(pls, dataFolder() + QStringLiteral("/Playlist/Warm up.pls"));
    EXPECT_EQ(dbase::PLSPlaylist(QFileInfo(pls)).paths().size(), 2);
    const QString xspf = library()->exportPlaylistFile(2, QStringLiteral("Warm up"), 0);
    EXPECT_EQ(dbase::XSPFPlaylist(QFileInfo(xspf)).paths().value(1), QStringLiteral("/music/A side.mp3"));
    EXPECT_TRUE(library()->exportPlaylistFile(3, QStringLiteral("Warm up"), 0).isEmpty());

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
    EXPECT_EQ(dbase::M3UPlaylist(QFileInfo(file)).paths().size(), 2);
}

} // namespace dj::test
