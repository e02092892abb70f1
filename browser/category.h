#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace dj::dbase {

// The kinds of the browser's folder tree items and of the track table's
// categories: a plain integer enumeration whose numbers are fixed (stored
// settings and queued signals carry them), written category::AllSongs.
namespace category {
enum Kind : int {
    None = 0,
    Computer = 1,
    Desktop = 2,
    History = 3,
    ITunes = 4,
    ITunesPlaylist = 5,
    Playlist = 6,
    Playlists = 7,
    MostPlayed = 8,
    LastAdded = 9,
    Folder = 10,
    FavoriteFolder = 11,
    Documents = 12,
    Music = 13,
    Genres = 14,
    Genre = 15,
    HistoryYear = 16,
    SoundLibraries = 17,
    Recordings = 18,
    Artists = 19,
    AllSongs = 20,
    AllSamples = 21,
    Artist = 22,
    Explorer = 23,
    PlaylistFile = 24, // a playlist file on disk, under its folder
    Mix = 25,
    RecordedSamples = 26,
    Home = 27,
    TopRated = 28,
    MyParty = 29,
    DemoSongs = 30,
    SamplesPacks = 31,
    Qobuz = 32,
    QobuzSearch = 33,
    QobuzPlaylists = 34,
    QobuzPlaylist = 35,
    QobuzAlbum = 36,
    QobuzPurchases = 37,
    QobuzFavourites = 38,
    QobuzRecommendations = 39,
    QobuzNewReleases = 40,
    QobuzSelected = 41,
    QobuzBestsellers = 42,
    QobuzMostStreamed = 43,
    QobuzPressAwards = 44,
    QobuzMostFeatured = 45,
    PlaylistFolder = 46,
    HardDrives = 47,
    MountedDrives = 48,
    RemovableDrive = 49,
    Sampler = 50,
    DemoPacks = 51,
    HistoryMonth = 52,
    HistoryDay = 53,
    ImportedFolderPlaylist = 54,
    Favorites = 55,
    QobuzDiscovery = 56,
    Beatport = 57,
    BeatportPlaylists = 58,
    BeatportPlaylist = 59,
    BeatportLocker = 60,
    BeatportTracks = 61,
    BeatportTop100 = 62,
    BeatportTop100Genre = 63,
    BeatportCurated = 64,
    BeatportCuratedGenre = 65,
    BeatportCuratedPlaylist = 66,
    BeatportGenres = 67,
    BeatportGenre = 68,
    BeatportSearch = 69,
    RemixRotationRoot = 70,
    RemixRotationList = 71,
    Beatsource = 72,
    BeatsourcePlaylists = 73,
    BeatsourcePlaylist = 74,
    BeatsourceLocker = 75,
    BeatsourceTracks = 76,
    BeatsourceTop100 = 77,
    BeatsourceTop100Genre = 78,
    BeatsourceCurated = 79,
    BeatsourceCuratedGenre = 80,
    BeatsourceCuratedPlaylist = 81,
    BeatsourceGenres = 82,
    BeatsourceGenre = 83,
    BeatsourceSearch = 84,
    Demos = 85,
    AllDemos = 86,
    AvailableDemos = 87,
    DownloadedDemos = 88,
    SmartPlaylist = 89,
    SoundCloud = 90,
    SoundCloudFreePlaylists = 91,
    SoundCloudPlaylists = 92,
    SoundCloudTracks = 93,
    SoundCloudLikedPlaylists = 94,
    SoundCloudLikedTracks = 95,
    SoundCloudSearch = 96,
    SoundCloudHipHop = 97,
    SoundCloudFestivalEdm = 98,
    SoundCloudHouse = 99,
    SoundCloudTrap = 100,
    SoundCloudPlaylist = 101,
    SoundCloudLikedPlaylist = 102,
    SoundCloudTrending = 103,
    SoundCloudTrendingAudio = 104,
    SoundCloudTrendingMusic = 105,
    SoundCloudStream = 106,
    SoundCloudStreamPlaylists = 107,
    SoundCloudStreamPlaylist = 108,
    SoundCloudStreamTracks = 109,
    Tidal = 110,
    TidalSearch = 111,
    TidalHome = 112,
    TidalMixesForYou = 113,
    TidalMix = 114,
    TidalHomePlaylists = 115,
    TidalPlaylist = 116,
    TidalNewPlaylists = 117,
    TidalRecommendedPlaylists = 118,
    TidalLocalPlaylists = 119,
    TidalExclusivePlaylists = 120,
    TidalHomeAlbums = 121,
    TidalAlbum = 122,
    TidalNewAlbums = 123,
    TidalRecommendedAlbums = 124,
    TidalTop20Albums = 125,
    TidalLocalAlbums = 126,
    TidalHomeTracks = 127,
    TidalNewTracks = 128,
    TidalRecommendedTracks = 129,
    TidalTop20Tracks = 130,
    TidalLocalTracks = 131,
    TidalGenres = 132,
    TidalGenrePop = 133,
    TidalGenrePlaylists = 134,
    TidalGenrePlaylist = 135,
    TidalGenreAlbums = 136,
    TidalGenreAlbum = 137,
    TidalGenreTracks = 138,
    TidalGenreRock = 139,
    TidalGenreAlternative = 140,
    TidalGenreHipHop = 141,
    TidalGenreRnB = 142,
    TidalGenreMetal = 143,
    TidalGenreCountry = 144,
    TidalGenreComedy = 145,
    TidalGenreJazz = 146,
    TidalGenreClassical = 147,
    TidalGenreElectronic = 148,
    TidalGenreDance = 149,
    TidalGenreKids = 150,
    TidalGenreLatin = 151,
    TidalGenreReggae = 152,
    TidalGenreWorld = 153,
    TidalGenreGospel = 154,
    TidalGenreSoundtracks = 155,
    TidalGenreBlues = 156,
    TidalGenreRetro = 157,
    TidalMoods = 158,
    TidalMoodRelax = 159,
    TidalMoodPlaylists = 160,
    TidalMoodPlaylist = 161,
    TidalMoodParty = 162,
    TidalMoodTraining = 163,
    TidalMoodLove = 164,
    TidalMoodFocus = 165,
    TidalMoodDinner = 166,
    TidalMoodHistory = 167,
    TidalMoodSeasonal = 168,
    TidalMoodMedia = 169,
    TidalMoodCharts = 170,
    TidalMoodGuests = 171,
    TidalMoodEvents = 172,
    TidalRising = 173,
    TidalRisingAlbums = 174,
    TidalRisingAlbum = 175,
    TidalRisingTracks = 176,
    TidalCollection = 177,
    TidalMyMix = 178,
    TidalMyMixEntry = 179,
    TidalCollectionPlaylists = 180,
    TidalMyPlaylists = 181,
    TidalMyFavouritePlaylists = 182,
    TidalMyPlaylist = 183,
    TidalMyFavouritePlaylist = 184,
    TidalCollectionAlbums = 185,
    TidalCollectionAlbum = 186,
    TidalCollectionTracks = 187,
    TidalCollectionArtists = 188,
    TidalCollectionArtist = 189,
};
} // namespace category
using CATEGORY = category::Kind;

// Registers CATEGORY as "dj::dbase::CATEGORY" for queued signals. Idempotent.
void registerCategoryMetaType();

// Whether an item may carry the kind: read as an unsigned number, at most 190.
bool isValidCategory(int kind);

// The label of a fixed item of the kind, translated in the context
// "dj::dbase::BrowserTreeItem" unless it stays as written ("Computer", "Mix",
// "Samples"); empty for a kind whose items take their label from data.
QString categoryLabel(int kind);
// The label under which the item is written to files, when it differs from
// the shown one (the Qobuz root and "Selected by Qobuz"); the label otherwise.
QString categoryFileLabel(int kind);
// The data value every item of the kind carries (the root playlist folder
// "#", the service list keys, the TIDAL genre and mood words); invalid for a
// kind whose data comes from the item.
QVariant categoryData(int kind);
// The kind of the item that a fixed item of the kind hangs under (0: the
// root); -1 for a kind placed under several parents or never placed.
int categoryParent(int kind);
// The kind of a library playlist of the record type: 0 plain, 1 folder, 2
// smart, 4 imported folder, 5 the party playlist (not under the favourites,
// where folders are not mapped either); None for any other type.
CATEGORY playlistCategory(int type, bool underFavorites);
// The folder listed by the demo kinds: the program's "Demo" folder for Demo
// Songs, Demo Packs and All Demos, the one in the data folder for Available
// and Downloaded Demos; empty for any other kind.
QString categoryFolder(int kind);

} // namespace dj::dbase

Q_DECLARE_METATYPE(dj::dbase::CATEGORY)
