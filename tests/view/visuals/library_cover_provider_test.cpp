/*
 * Runs a LibraryCoverProvider against an opened test library whose tracks have picture files
 * beside them. Covers arrive asynchronously: requestCover returns at once, updateCoverForTrack
 * announces the result, and cachedCover then hands out the picture. A track marked as having no
 * cover gets no announcement.
 */
#include "dbase/cover_image_manager.h"
#include "tests/dbase/cover_fixtures.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/wait_for.h"
#include "view/visuals/library_cover_provider.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace dj::view {
namespace {

class LibraryCoverProviderTest : public test::LibraryTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, then the library is opened, so each test starts with
        // one ready.
        LibraryTest::SetUp();
        openLibrary();
    }
    // A library track in a folder of its own, with a picture named after its album beside it.
    dbase::TrackPtr trackWithAlbumPicture(const QString &folder, QRgb colour)
    {
        QDir().mkpath(home().path(folder));
        const QString path = home().path(folder + QStringLiteral("/song.mp3"));
        // These are EXPECTs because gtest's ASSERTs cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(test::writeFile(path, "audio"));
        EXPECT_TRUE(test::writeFile(home().path(folder + QStringLiteral("/Album.jpg")), test::pictureBytes(colour)));
        dbase::TrackPtr track(new dbase::TrackRecord(QFileInfo(path), false, false));
        track->setValue(dbase::TrackField::album, QStringLiteral("Album"));
        // Entering the track in the library's cache is what lets holdsTrack and requestCover find
        // it by path.
        library()->addTrackToCache(track->absolutePath(), track);
        return track;
    }
};

TEST_F(LibraryCoverProviderTest, TheViewsGetTheLibrarysCoversAndAreNotAnsweredForMarkedTracks)
{
    const dbase::TrackPtr marked = trackWithAlbumPicture(QStringLiteral("marked"), qRgb(1, 1, 1));
    const dbase::TrackPtr shown = trackWithAlbumPicture(QStringLiteral("shown"), qRgb(200, 0, 0));
    // The mark is set before the first request, so that request already meets it.
    CoverImageManager::instance()->setNoCover(marked->absolutePath(), true);
    LibraryCoverProvider provider(library());
    QStringList answered;
    QObject::connect(&provider, &CoverProvider::updateCoverForTrack,
                     [&](const QString &track, QSize, const QVariant &) { answered.append(track); });

    EXPECT_TRUE(provider.holdsTrack(shown->absolutePath()));
    EXPECT_FALSE(provider.holdsTrack(home().path(QStringLiteral("elsewhere.mp3"))));
    // Nothing has been requested yet, so a null image here shows that asking the cache does not
    // load a cover itself.
    EXPECT_TRUE(provider.cachedCover(shown->absolutePath(), QSize(24, 24)).isNull());
    // The marked track is asked for ahead of the shown one, so an answer to it would be expected
    // in the list by the time the wait ends.
    provider.requestCover(marked->absolutePath(), QSize(24, 24), QVariant());
    provider.requestCover(shown->absolutePath(), QSize(24, 24), QVariant());
    ASSERT_TRUE(test::waitFor([&] { return !answered.isEmpty(); }));
    EXPECT_EQ(answered, QStringList({shown->absolutePath()}));
    const QImage cover = provider.cachedCover(shown->absolutePath(), QSize(24, 24));
    ASSERT_FALSE(cover.isNull());
    // The colour is compared loosely because the picture has been through an encoded file.
    EXPECT_TRUE(test::closeColours(cover.pixel(12, 12), qRgb(200, 0, 0)));
}

} // namespace
} // namespace dj::view
