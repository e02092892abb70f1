/*
 * Holds the index-addressed tables declared in the header. The track column tables run parallel
 * under the TrackField index, and the key tables under the key number, so a row moved in one has
 * to move in its partners. This include must precede the definitions: constexpr alone would give
 * the arrays internal linkage, and the earlier extern declarations make them visible to other
 * translation units. An initialiser list that is too short still compiles and leaves null
 * pointers, false or zeros in the last rows.
 */
#include "common/constant_tables.h"

namespace dj::common {

namespace {

constexpr ColumnWidth resizable{true, 0, ""};

// Only the pointer to sample is kept, so it has to outlive the table, as a string literal does.
constexpr ColumnWidth fixed(int width, const char *sample)
{
    return ColumnWidth{false, width, sample};
}

} // namespace

constexpr std::array<BpmRange, 8> bpmRanges{{
    {0, -1.0, -1.0, "none (OFF)"},
    {1, 48.0, 96.0, "48-96"},
    {2, 68.0, 136.0, "68-136"},
    {3, 78.0, 156.0, "78-156"},
    {4, 88.0, 176.0, "88-176"},
    {5, 98.0, 195.0, "98-195"},
    {6, 108.0, 216.0, "108-216"},
    {7, 128.0, 255.0, "128-255"},
}};

constexpr std::array<const char *, trackFieldCount> trackColumnNames{
    "Title",        "Artist",       "Bpm",           "Length",      "Genre",
    "Key",          "Album",        "Bitrate",       "Comment",     "Composer",
    "Coverimage",   "Album Artist", "Track Number",  "Drive",       "File Path",
    "File Name",    "Absolute Path", "File Type",    "File Size",   "Rating",
    "File date",    "Year",         "Play count",    "First Played", "Last Played",
    "First Seen",   "Track Status", "Sample Rate",   "Preview",     "Energy",
    "#",            "Track Icon",   "Is New",        "Rank",        "YouTube",
    "Stores",
};

constexpr std::array<bool, trackFieldCount> trackColumnVisibleByDefault{
    true,  true,  true,  true,  true,  true,  true,  false, false, false, // 0-9
    true,  false, false, false, false, false, false, false, false, false, // 10-19
    false, false, false, false, false, true,  true,  false, false, false, // 20-29
    true,  true,  false, false, false, false,                             // 30-35
};

// If the average character becomes 2 units wider, the six sample characters of Bpm widen that
// column by 12, from 67 to 79.
constexpr std::array<ColumnWidth, trackFieldCount> trackColumnWidths{{
    resizable,                  // Title
    resizable,                  // Artist
    fixed(67, "xxx.xx"),        // Bpm
    fixed(75, "xxxxxx"),        // Length
    resizable,                  // Genre
    fixed(65, "xxxxxx"),        // Key
    resizable,                  // Album
    resizable,                  // Bitrate
    resizable,                  // Comment
    resizable,                  // Composer
    fixed(100, "xxxxxxxxxx"),   // Coverimage
    resizable,                  // Album Artist
    resizable,                  // Track Number
    resizable,                  // Drive
    resizable,                  // File Path
    resizable,                  // File Name
    resizable,                  // Absolute Path
    resizable,                  // File Type
    resizable,                  // File Size
    resizable,                  // Rating
    resizable,                  // File date
    resizable,                  // Year
    resizable,                  // Play count
    resizable,                  // First Played
    resizable,                  // Last Played
    resizable,                  // First Seen
    fixed(30, "x"),             // Track Status
    resizable,                  // Sample Rate
    resizable,                  // Preview
    fixed(60, ""),              // Energy: never grows with the font
    fixed(45, "xxxx"),          // #
    fixed(30, "x"),             // Track Icon
    fixed(40, "xxx"),           // Is New
    fixed(40, "xxx"),           // Rank
    fixed(40, "xxx"),           // YouTube
    fixed(40, "xxx"),           // Stores
}};

constexpr std::array<const char *, 9> sampleColorNames{
    "blue", "cyan", "green", "lime", "red", "fuchsia", "white", "orange", "yellow",
};

// The double space after a natural note pads each name to six characters; a lookup by text has to
// include it.
constexpr std::array<const char *, 24> keyNames{
    "A  Maj", "A# Maj", "B  Maj", "C  Maj", "C# Maj", "D  Maj", "D# Maj", "E  Maj",
    "F  Maj", "F# Maj", "G  Maj", "G# Maj", "a  min", "a# min", "b  min", "c  min",
    "c# min", "d  min", "d# min", "e  min", "f  min", "f# min", "g  min", "g# min",
};

// A semitone up adds 7 to the number, wrapping after 12: A major 4, A# major 11, B major 18 - 12 =
// 6. Relative keys share a number: C major (key 3) is 1D, a minor (key 12) is 1m.
constexpr std::array<const char *, 24> openKeyNames{
    "4D", "11D", "6D", "1D", "8D", "3D", "10D", "5D", "12D", "7D", "2D", "9D",
    "1m", "8m", "3m", "10m", "5m", "12m", "7m", "2m", "9m", "4m", "11m", "6m",
};

// Each minor key has the colour of its relative major with the 00 components raised to 40: C major
// is #fc00fa, a minor #fc40fa. A change to one colour therefore affects its partner too.
constexpr std::array<const char *, 24> keyColorNames{
    "#0081ff", "#ff0000", "#00ff81", "#fc00fa", "#81ff00", "#0000ff", "#ff8100", "#00fcfa",
    "#ff0081", "#00ff00", "#8100ff", "#fcfa00", "#fc40fa", "#81ff40", "#4040ff", "#ff8140",
    "#40fcfa", "#ff4081", "#40ff40", "#8140ff", "#fcfa40", "#4081ff", "#ff4040", "#40ff81",
};

constexpr std::array<Language, 14> interfaceLanguages{{
    {"en", "English"},
    {"fr", "Français"},
    {"it", "Italiano"},
    {"de", "Deutsch"},
    {"es", "Español"},
    {"nl", "Nederlands"},
    {"pt", "Português"},
    {"pl", "Polski"},
    {"ru", "русский"},
    {"el", "ελληνικά"},
    {"zh", "中文"},
    {"tr", "Türkçe"},
    {"ar", "العربية"},
    {"ja", "日本語"},
}};

constexpr std::array<const char *, 11> searchFieldKeys{
    "SEARCHBY_TITLE",        "SEARCHBY_ARTIST",       "SEARCHBY_FILE_NAME",
    "SEARCHBY_ALBUM",        "SEARCHBY_GENRE",        "SEARCHBY_YEAR",
    "SEARCHBY_BPM",          "SEARCHBY_COMMENT",      "SEARCHBY_ALBUM_ARTIST",
    "SEARCHBY_TRACK_NUMBER", "SEARCHBY_KEY",
};

} // namespace dj::common
