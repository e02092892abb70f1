/*
 * Checks the lookups that turn a category kind into its label, file label, data, parent and
 * folder, and the mapping from playlist types to kinds. The functions are called directly with
 * fixed numbers, without a library or a table. Apart from the meta type registration, the tests do
 * not depend on any earlier call.
 */
#include "browser/category.h"
#include "common/app_folders.h"
#include "common/text_utils.h"

#include <QMetaType>

#include <gtest/gtest.h>

namespace {

using namespace dj::dbase;

TEST(BrowserCategories, FixedItemsCarryTheirLabelsDataAndParents)
{
    struct Case
    {
        int kind;
        const char *label;
        const char *fileLabel;
        const char *data;
        // Holds 0 for Qobuz and Playlists, which sit under no other kind, and -1 for a kind that
        // has no fixed place.
        int parent;
    };
    // The rows favour kinds whose values differ from one another, such as "Qobuz" against "QOBUZ",
    // or "Focus" whose data is "concentrate". Swapping two of the lookups would fail here.
    const Case cases[] = {
        {category::Qobuz, "Qobuz", "QOBUZ", "", 0},
        {category::QobuzSelected, "Selected by Qobuz", "Selected by QOBUZ", "", category::QobuzRecommendations},
        {category::BeatportLocker, "Beatport Locker", "Beatport Locker", "Beatport Locker", category::Beatport},
        {category::BeatsourceLocker, "Beatsource Locker", "Beatsource Locker", "Beatsource Beatsource",
         category::Beatsource},
        {category::Playlists, "Playlists", "Playlists", "#", 0},
        {category::AllSongs, "All Songs", "All Songs", "", category::SoundLibraries},
        {category::Mix, "Mix", "Mix", "", category::Recordings},
        {category::TidalGenreAlternative, "Alternative", "Alternative", "indie", category::TidalGenres},
        {category::TidalMoodFocus, "Focus", "Focus", "concentrate", category::TidalMoods},
        {category::Playlist, "", "", "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(categoryLabel(c.kind), QString::fromUtf8(c.label));
        EXPECT_EQ(categoryFileLabel(c.kind), QString::fromUtf8(c.fileLabel));
        EXPECT_EQ(categoryData(c.kind).toString(), QString::fromUtf8(c.data));
        EXPECT_EQ(categoryParent(c.kind), c.parent);
    }
}

TEST(BrowserCategories, KindsNeverPlacedHaveNoParent)
{
    for (const int kind : {int(category::BeatportTracks), int(category::BeatsourceTracks)})
        EXPECT_EQ(categoryParent(kind), -1) << kind;
    // Having no parent does not mean having no data.
    EXPECT_EQ(categoryData(category::BeatportTracks).toString(), QStringLiteral("Tracks"));
}

TEST(BrowserCategories, PlaylistTypesMapToTheirKinds)
{
    EXPECT_EQ(playlistCategory(0, false), category::Playlist);
    EXPECT_EQ(playlistCategory(1, false), category::PlaylistFolder);
    EXPECT_EQ(playlistCategory(2, false), category::SmartPlaylist);
    // Type 3 has no kind of its own. With the second argument true, types 1 and 5 give None as
    // well, while type 0 is unaffected.
    EXPECT_EQ(playlistCategory(3, false), category::None);
    EXPECT_EQ(playlistCategory(4, false), category::ImportedFolderPlaylist);
    EXPECT_EQ(playlistCategory(5, false), category::MyParty);
    EXPECT_EQ(playlistCategory(1, true), category::None);
    EXPECT_EQ(playlistCategory(5, true), category::None);
    EXPECT_EQ(playlistCategory(0, true), category::Playlist);
}

TEST(BrowserCategories, ValidKindsAndTheirMetaType)
{
    EXPECT_TRUE(isValidCategory(0));
    EXPECT_TRUE(isValidCategory(190));
    EXPECT_FALSE(isValidCategory(191));
    EXPECT_FALSE(isValidCategory(-1));
    // The lookup by name finds registered types, so registration has to come first.
    registerCategoryMetaType();
    EXPECT_EQ(QMetaType::type("dj::dbase::CATEGORY"), qMetaTypeId<CATEGORY>());
    // Pins the number itself: a kind inserted earlier in the enum would shift it, along with the
    // upper limit of 190 checked above.
    EXPECT_EQ(int(category::TidalCollectionArtist), 189);
}

TEST(BrowserCategories, DemoKindsListTheirFolders)
{
    // Both paths are normalised because the expected values are compared as plain text.
    const QString program = dj::common::normalizePath(dj::common::getDemoPath(false));
    const QString downloaded = dj::common::normalizePath(dj::common::getDemoPath(true));
    EXPECT_EQ(categoryFolder(category::DemoSongs), program);
    EXPECT_EQ(categoryFolder(category::DemoPacks), program);
    EXPECT_EQ(categoryFolder(category::AllDemos), program);
    EXPECT_EQ(categoryFolder(category::AvailableDemos), downloaded);
    EXPECT_EQ(categoryFolder(category::DownloadedDemos), downloaded);
    // A kind without a fixed folder gives an empty string.
    EXPECT_TRUE(categoryFolder(category::Folder).isEmpty());
}

} // namespace
