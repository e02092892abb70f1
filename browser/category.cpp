/*
 * Answers what is fixed about a browser kind: its label, its label in files, its data value and
 * its parent. These facts sit in one constant table whose row index is the kind's number, and the
 * lookups reach it through entryOf, which turns a number outside the table into a null pointer;
 * each lookup then gives its own empty answer. Two mappings stand apart from the table as
 * switches: from a playlist record's type to a kind, and from a demo kind to its folder. Nothing
 * here keeps changing state, but labels pass through Qt's translators, so their text depends on
 * the language installed at the time of the call.
 */
#include "browser/category.h"

#include "common/app_folders.h"
#include "common/text_utils.h"

#include <QCoreApplication>

#include <array>

namespace dj::dbase {
namespace {

// One row of the table. The three texts are never null: a missing one is the literal "", so the
// lookups test the first character without checking the pointer first.
struct CategoryEntry
{
    // This is the English source text, which also serves as the key for the translation. It does
    // not identify a kind: "Playlists" is the label of 7, 34, 58 and several more.
    const char *label;     // empty: made from data
    // Filled only where the written form differs from the shown one, as "QOBUZ" for kind 32, which
    // is shown as "Qobuz".
    const char *fileLabel; // empty: the label
    // Never translated, so it stays the same in every language: kind 141 shows a translation of
    // "Hip Hop / Rap" but keeps the data "hiphop". Values may repeat, as "Tracks" does for 61 and
    // 76.
    const char *data;      // empty: none fixed
    // Zero is a real parent here, the root, and so differs from -1. Following the field from 40
    // gives 39, then 32, then 0; from 135 it gives 134 and then stops at -1, because 134 has no
    // single parent.
    int parent;            // -1: several or none
    // Has no effect on a row with an empty label, since categoryLabel returns before reading it.
    bool translated;
};

// The position of a row is its kind, and the numbers in the trailing comments are not checked by
// the compiler. A row inserted or removed in the middle would give every later kind its
// neighbour's facts, so the order has to follow the enumeration exactly. A row too many fails to
// compile, but a row too few compiles and leaves the last entry with null texts, which the lookups
// would dereference.
const std::array<CategoryEntry, 190> categories{{
    {"", "", "", -1, true}, // 0 None
    {"Computer", "", "", 2, false}, // 1 Computer
    {"Desktop", "", "", 23, true}, // 2 Desktop
    {"History", "", "", 0, true}, // 3 History
    {"iTunes", "", "", 0, true}, // 4 ITunes
    {"", "", "", -1, true}, // 5 ITunesPlaylist
    {"", "", "", -1, true}, // 6 Playlist
    {"Playlists", "", "#", 0, true}, // 7 Playlists
    {"Most Played", "", "", 17, true}, // 8 MostPlayed
    {"Last Added", "", "", 17, true}, // 9 LastAdded
    {"", "", "", -1, true}, // 10 Folder
    {"", "", "", 55, true}, // 11 FavoriteFolder
    {"", "", "", 2, true}, // 12 Documents
    {"Music", "", "", 23, true}, // 13 Music
    {"Genre", "", "", 17, true}, // 14 Genres
    {"", "", "", 14, true}, // 15 Genre
    {"", "", "", 3, true}, // 16 HistoryYear
    {"Sound Libraries", "", "", 0, true}, // 17 SoundLibraries
    {"Recordings", "", "", 0, true}, // 18 Recordings
    {"Artist", "", "", 17, true}, // 19 Artists
    {"All Songs", "", "", 17, true}, // 20 AllSongs
    {"All Samples", "", "", 50, true}, // 21 AllSamples
    {"", "", "", 19, true}, // 22 Artist
    {"Explorer", "", "", 0, true}, // 23 Explorer
    {"", "", "", -1, true}, // 24 PlaylistFile
    {"Mix", "", "", 18, false}, // 25 Mix
    {"Samples", "", "", 18, false}, // 26 RecordedSamples
    {"", "", "", 23, true}, // 27 Home
    {"Top Rated", "", "", 17, true}, // 28 TopRated
    {"My Party", "", "", 7, true}, // 29 MyParty
    {"Demo Songs", "", "", 17, true}, // 30 DemoSongs
    {"Samples Packs", "", "", 50, true}, // 31 SamplesPacks
    {"Qobuz", "QOBUZ", "", 0, true}, // 32 Qobuz
    {"Search", "", "", 32, true}, // 33 QobuzSearch
    {"Playlists", "", "", 32, true}, // 34 QobuzPlaylists
    {"", "", "", 34, true}, // 35 QobuzPlaylist
    {"", "", "", -1, true}, // 36 QobuzAlbum
    {"Purchases", "", "", 32, true}, // 37 QobuzPurchases
    {"Favourites", "", "", 32, true}, // 38 QobuzFavourites
    {"Recommandations", "", "", 32, true}, // 39 QobuzRecommendations
    {"New releases", "", "", 39, true}, // 40 QobuzNewReleases
    {"Selected by Qobuz", "Selected by QOBUZ", "", 39, true}, // 41 QobuzSelected
    {"Bestsellers", "", "", 39, true}, // 42 QobuzBestsellers
    {"Most streamed", "", "", 39, true}, // 43 QobuzMostStreamed
    {"Press awards", "", "", 39, true}, // 44 QobuzPressAwards
    {"Most featured", "", "", 39, true}, // 45 QobuzMostFeatured
    {"", "", "", -1, true}, // 46 PlaylistFolder
    {"Hard Drives", "", "", 23, true}, // 47 HardDrives
    {"Mounted Drives", "", "", 23, true}, // 48 MountedDrives
    {"", "", "", 48, true}, // 49 RemovableDrive
    {"Sampler", "", "", 0, true}, // 50 Sampler
    {"Demo Packs", "", "", 50, true}, // 51 DemoPacks
    {"", "", "", 16, true}, // 52 HistoryMonth
    {"", "", "", 52, true}, // 53 HistoryDay
    {"", "", "", -1, true}, // 54 ImportedFolderPlaylist
    {"Favorites", "", "", 0, true}, // 55 Favorites
    {"QUAVEX Discovery", "", "", 32, true}, // 56 QobuzDiscovery
    {"", "", "", 0, true}, // 57 Beatport
    {"Playlists", "", "", 57, true}, // 58 BeatportPlaylists
    {"", "", "", 58, true}, // 59 BeatportPlaylist
    {"Beatport Locker", "", "Beatport Locker", 57, true}, // 60 BeatportLocker
    {"Tracks", "", "Tracks", -1, true}, // 61 BeatportTracks
    {"Top 100", "", "", 57, true}, // 62 BeatportTop100
    {"", "", "", 62, true}, // 63 BeatportTop100Genre
    {"Curated Playlists", "", "", 57, true}, // 64 BeatportCurated
    {"", "", "", 64, true}, // 65 BeatportCuratedGenre
    {"", "", "", 65, true}, // 66 BeatportCuratedPlaylist
    {"Genre", "", "", 57, true}, // 67 BeatportGenres
    {"", "", "", 67, true}, // 68 BeatportGenre
    {"Search Catalog", "", "Search Beatport", 57, true}, // 69 BeatportSearch
    {"", "", "", 0, true}, // 70 RemixRotationRoot
    {"", "", "", 70, true}, // 71 RemixRotationList
    {"", "", "", 0, true}, // 72 Beatsource
    {"Playlists", "", "", 72, true}, // 73 BeatsourcePlaylists
    {"", "", "", 73, true}, // 74 BeatsourcePlaylist
    {"Beatsource Locker", "", "Beatsource Beatsource", 72, true}, // 75 BeatsourceLocker
    {"Tracks", "", "Tracks", -1, true}, // 76 BeatsourceTracks
    {"Top 100", "", "", 72, true}, // 77 BeatsourceTop100
    {"", "", "", 77, true}, // 78 BeatsourceTop100Genre
    {"Curated Playlists", "", "", 72, true}, // 79 BeatsourceCurated
    {"", "", "", 79, true}, // 80 BeatsourceCuratedGenre
    {"", "", "", 80, true}, // 81 BeatsourceCuratedPlaylist
    {"Genre", "", "", 72, true}, // 82 BeatsourceGenres
    {"", "", "", 82, true}, // 83 BeatsourceGenre
    {"Search Catalog", "", "Search Beatsource", 72, true}, // 84 BeatsourceSearch
    {"Demos", "", "", 0, true}, // 85 Demos
    {"All Demos", "", "", 85, true}, // 86 AllDemos
    {"Available Demos", "", "", 85, true}, // 87 AvailableDemos
    {"Downloaded Demos", "", "", 85, true}, // 88 DownloadedDemos
    {"", "", "", -1, true}, // 89 SmartPlaylist
    {"SoundCloud", "", "", 0, true}, // 90 SoundCloud
    {"Free DJ Playlists", "", "", 90, true}, // 91 SoundCloudFreePlaylists
    {"Playlists", "", "", 90, true}, // 92 SoundCloudPlaylists
    {"Tracks", "", "", 90, true}, // 93 SoundCloudTracks
    {"Liked Playlists", "", "", 90, true}, // 94 SoundCloudLikedPlaylists
    {"Liked Tracks", "", "", 90, true}, // 95 SoundCloudLikedTracks
    {"Search", "", "", 90, true}, // 96 SoundCloudSearch
    {"Hip Hop & Rap", "", "", 91, true}, // 97 SoundCloudHipHop
    {"Festival EDM", "", "", 91, true}, // 98 SoundCloudFestivalEdm
    {"House & Tech House", "", "", 91, true}, // 99 SoundCloudHouse
    {"Trap & Dubstep", "", "", 91, true}, // 100 SoundCloudTrap
    {"", "", "", 92, true}, // 101 SoundCloudPlaylist
    {"", "", "", 94, true}, // 102 SoundCloudLikedPlaylist
    {"Trending Charts", "", "", 90, true}, // 103 SoundCloudTrending
    {"Trending Audio", "", "", 103, true}, // 104 SoundCloudTrendingAudio
    {"Trending Music", "", "", 103, true}, // 105 SoundCloudTrendingMusic
    {"Stream", "", "", 90, true}, // 106 SoundCloudStream
    {"Playlists", "", "", 106, true}, // 107 SoundCloudStreamPlaylists
    {"", "", "", 107, true}, // 108 SoundCloudStreamPlaylist
    {"Tracks", "", "", 106, true}, // 109 SoundCloudStreamTracks
    {"TIDAL", "", "", 0, true}, // 110 Tidal
    {"Search", "", "", 110, true}, // 111 TidalSearch
    {"Home", "", "", 110, true}, // 112 TidalHome
    {"Mixes For You", "", "", 112, true}, // 113 TidalMixesForYou
    {"", "", "", 113, true}, // 114 TidalMix
    {"Playlists", "", "", 112, true}, // 115 TidalHomePlaylists
    {"", "", "", -1, true}, // 116 TidalPlaylist
    {"New", "", "", 115, true}, // 117 TidalNewPlaylists
    {"Recommended", "", "", 115, true}, // 118 TidalRecommendedPlaylists
    {"Local", "", "", 115, true}, // 119 TidalLocalPlaylists
    {"Exclusive", "", "", 115, true}, // 120 TidalExclusivePlaylists
    {"Albums", "", "", 112, true}, // 121 TidalHomeAlbums
    {"", "", "", -1, true}, // 122 TidalAlbum
    {"New", "", "", 121, true}, // 123 TidalNewAlbums
    {"Recommended", "", "", 121, true}, // 124 TidalRecommendedAlbums
    {"Top 20", "", "", 121, true}, // 125 TidalTop20Albums
    {"Local", "", "", 121, true}, // 126 TidalLocalAlbums
    {"Tracks", "", "", 112, true}, // 127 TidalHomeTracks
    {"New", "", "", 127, true}, // 128 TidalNewTracks
    {"Recommended", "", "", 127, true}, // 129 TidalRecommendedTracks
    {"Top 20", "", "", 127, true}, // 130 TidalTop20Tracks
    {"Local", "", "", 127, true}, // 131 TidalLocalTracks
    {"Genres", "", "", 110, true}, // 132 TidalGenres
    {"Pop", "", "pop", 132, true}, // 133 TidalGenrePop
    {"Playlists", "", "", -1, true}, // 134 TidalGenrePlaylists
    {"", "", "", 134, true}, // 135 TidalGenrePlaylist
    {"Albums", "", "", -1, true}, // 136 TidalGenreAlbums
    {"", "", "", 136, true}, // 137 TidalGenreAlbum
    {"Tracks", "", "", -1, true}, // 138 TidalGenreTracks
    {"Rock", "", "rock", 132, true}, // 139 TidalGenreRock
    {"Alternative", "", "indie", 132, true}, // 140 TidalGenreAlternative
    {"Hip Hop / Rap", "", "hiphop", 132, true}, // 141 TidalGenreHipHop
    {"R&B / Soul", "", "funk", 132, true}, // 142 TidalGenreRnB
    {"Metal", "", "metal", 132, true}, // 143 TidalGenreMetal
    {"Country", "", "country", 132, true}, // 144 TidalGenreCountry
    {"Comedy", "", "comedy", 132, true}, // 145 TidalGenreComedy
    {"Jazz", "", "jazz", 132, true}, // 146 TidalGenreJazz
    {"Classical", "", "classical", 132, true}, // 147 TidalGenreClassical
    {"Electronic", "", "electronic", 132, true}, // 148 TidalGenreElectronic
    {"Dance", "", "dance", 132, true}, // 149 TidalGenreDance
    {"Kids", "", "kids", 132, true}, // 150 TidalGenreKids
    {"Latin", "", "latin", 132, true}, // 151 TidalGenreLatin
    {"Reggae", "", "reggae", 132, true}, // 152 TidalGenreReggae
    {"World Music", "", "world", 132, true}, // 153 TidalGenreWorld
    {"Gospel / Christian", "", "gospel", 132, true}, // 154 TidalGenreGospel
    {"Soundtracks", "", "film", 132, true}, // 155 TidalGenreSoundtracks
    {"Blues", "", "blues", 132, true}, // 156 TidalGenreBlues
    {"Retro", "", "retro", 132, true}, // 157 TidalGenreRetro
    {"Moods", "", "", 110, true}, // 158 TidalMoods
    {"Relax", "", "relax", 158, true}, // 159 TidalMoodRelax
    {"Playlists", "", "", -1, true}, // 160 TidalMoodPlaylists
    {"", "", "", 160, true}, // 161 TidalMoodPlaylist
    {"Party", "", "party", 158, true}, // 162 TidalMoodParty
    {"Training", "", "workout", 158, true}, // 163 TidalMoodTraining
    {"Love", "", "love", 158, true}, // 164 TidalMoodLove
    {"Focus", "", "concentrate", 158, true}, // 165 TidalMoodFocus
    {"Dinner", "", "dinner", 158, true}, // 166 TidalMoodDinner
    {"History", "", "history", 158, true}, // 167 TidalMoodHistory
    {"Seasonal", "", "seasonal", 158, true}, // 168 TidalMoodSeasonal
    {"Media", "", "media", 158, true}, // 169 TidalMoodMedia
    {"Charts", "", "charts", 158, true}, // 170 TidalMoodCharts
    {"Guests", "", "guests", 158, true}, // 171 TidalMoodGuests
    {"Events", "", "events", 158, true}, // 172 TidalMoodEvents
    {"TIDAL Rising", "", "", 110, true}, // 173 TidalRising
    {"Albums", "", "", 173, true}, // 174 TidalRisingAlbums
    {"", "", "", 174, true}, // 175 TidalRisingAlbum
    {"Tracks", "", "", 173, true}, // 176 TidalRisingTracks
    {"My Collection", "", "", 110, true}, // 177 TidalCollection
    {"My Mix", "", "", 177, true}, // 178 TidalMyMix
    {"", "", "", 178, true}, // 179 TidalMyMixEntry
    {"Playlists", "", "", 177, true}, // 180 TidalCollectionPlaylists
    {"My Playlists", "", "", 180, true}, // 181 TidalMyPlaylists
    {"My Favourite Playlists", "", "", 180, true}, // 182 TidalMyFavouritePlaylists
    {"", "", "", 181, true}, // 183 TidalMyPlaylist
    {"", "", "", 182, true}, // 184 TidalMyFavouritePlaylist
    {"Albums", "", "", 177, true}, // 185 TidalCollectionAlbums
    {"", "", "", 185, true}, // 186 TidalCollectionAlbum
    {"Tracks", "", "", 177, true}, // 187 TidalCollectionTracks
    {"Artists", "", "", 177, true}, // 188 TidalCollectionArtists
    {"", "", "", 188, true}, // 189 TidalCollectionArtist
}};

// The bounds check shared by the table lookups. The pointer leads into the constant table, so it
// stays valid for the whole run and nobody has to free it.
const CategoryEntry *entryOf(int kind)
{
    // The sign is tested before the conversion to size_t, because a negative kind would otherwise
    // become a huge index. Kind 189 gives the last row, -1 gives nullptr.
    return kind >= 0 && kind < int(categories.size()) ? &categories[size_t(kind)] : nullptr;
}

} // namespace

void registerCategoryMetaType()
{
    // CATEGORY is an alias of category::Kind, and Qt finds the types of queued arguments by the
    // name written in the signal. The string therefore has to match that spelling, namespaces
    // included.
    qRegisterMetaType<CATEGORY>("dj::dbase::CATEGORY");
}

bool isValidCategory(int kind)
{
    // The cast turns a negative number into a very large one, -1 into 4294967295 with a 32-bit
    // int, so a single comparison rejects both ends of the range.
    return unsigned(kind) <= 190u;
}

QString categoryLabel(int kind)
{
    const CategoryEntry *entry = entryOf(kind);
    // The null test has to come first, as the second test reads through the pointer. An unknown
    // kind and a kind labelled from data both give an empty string, so the caller cannot tell them
    // apart by the result.
    if (!entry || !*entry->label)
        return {};
    if (!entry->translated)
        return QString::fromUtf8(entry->label);
    // The translation is looked up on each call, so a label stored by a caller keeps the old
    // language after a switch. Without a matching entry Qt returns the source text. Kinds with the
    // same label share one translation, as no disambiguation is passed.
    return QCoreApplication::translate("dj::dbase::BrowserTreeItem", entry->label);
}

QString categoryFileLabel(int kind)
{
    const CategoryEntry *entry = entryOf(kind);
    // The conjunction binds tighter than the conditional, so an unknown kind also goes to
    // categoryLabel, which returns an empty string for it. A label of its own is written
    // untranslated, while the fallback follows the current language: kind 41 always gives
    // "Selected by QOBUZ", kind 8 gives the translated "Most Played".
    return entry && *entry->fileLabel ? QString::fromUtf8(entry->fileLabel) : categoryLabel(kind);
}

QVariant categoryData(int kind)
{
    const CategoryEntry *entry = entryOf(kind);
    // A row without data gives an invalid QVariant rather than one holding an empty string, so
    // callers can test isValid(). Kind 7 gives "#", kind 4 an invalid value.
    return entry && *entry->data ? QVariant(QString::fromUtf8(entry->data)) : QVariant();
}

int categoryParent(int kind)
{
    const CategoryEntry *entry = entryOf(kind);
    // An unknown kind gives the same -1 as a kind without a single parent, so -1 alone does not
    // prove that the kind exists.
    return entry ? entry->parent : -1;
}

// The types here are the record's own numbers, not kinds: type 5 becomes MyParty, which is kind
// 29. The flag matters only for types 1 and 5; the others map alike in both places.
CATEGORY playlistCategory(int type, bool underFavorites)
{
    switch (type) {
    case 0:
        return category::Playlist;
    case 1:
        return underFavorites ? category::None : category::PlaylistFolder;
    case 2:
        return category::SmartPlaylist;
    case 4:
        return category::ImportedFolderPlaylist;
    case 5:
        return underFavorites ? category::None : category::MyParty;
    // Type 3 and any unknown number end here. None has the value 0, which categoryParent uses for
    // the root, so a caller has to test for it before treating the result as a playlist's kind.
    default:
        return category::None;
    }
}

// The path is asked for anew on each call. Several kinds share a folder, so the path does not lead
// back to the kind: 87 and 88 both give the same one, and telling their contents apart needs the
// kind itself.
QString categoryFolder(int kind)
{
    switch (kind) {
    case category::DemoSongs:
    case category::DemoPacks:
    case category::AllDemos:
        return common::normalizePath(common::getDemoPath(false));
    case category::AvailableDemos:
    case category::DownloadedDemos:
        return common::normalizePath(common::getDemoPath(true));
    // The empty string has to be tested before use, since a QDir made from an empty path stands
    // for the current directory.
    default:
        return {};
    }
}

} // namespace dj::dbase
