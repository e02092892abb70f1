#pragma once

#include <array>

// Read-only vocabulary shared by the analysis, the library, the browser and the
// settings pages. Rows are addressed by index, so their order is fixed. All
// tables are constant-initialised: complete before main and safe from any thread.

namespace dj::common {

struct BpmRange
{
    int index;
    double minBpm;
    double maxBpm;
    const char *label;
};

struct ColumnWidth
{
    bool resizable;
    int width;
    // Its character count is how many average character widths a fixed column
    // grows by when the browser font grows.
    const char *sample;
};

struct Language
{
    const char *code;
    const char *name; // UTF-8
};

// Index of a text field of a track record, of a track table column and of
// the rows of the track column tables.
enum TrackField : int {
    TRACK_FIELD_TITLE = 0,
    TRACK_FIELD_ARTIST = 1,
    TRACK_FIELD_BPM = 2,
    TRACK_FIELD_LENGTH = 3,
    TRACK_FIELD_GENRE = 4,
    TRACK_FIELD_KEY = 5,
    TRACK_FIELD_ALBUM = 6,
    TRACK_FIELD_BITRATE = 7,
    TRACK_FIELD_COMMENT = 8,
    TRACK_FIELD_COMPOSER = 9,
    TRACK_FIELD_COVERIMAGE = 10,
    TRACK_FIELD_ALBUM_ARTIST = 11,
    TRACK_FIELD_TRACK_NUMBER = 12,
    TRACK_FIELD_DRIVE = 13,
    TRACK_FIELD_FILE_PATH = 14,
    TRACK_FIELD_FILE_NAME = 15,
    TRACK_FIELD_ABSOLUTE_PATH = 16,
    TRACK_FIELD_FILE_TYPE = 17,
    TRACK_FIELD_FILE_SIZE = 18,
    TRACK_FIELD_RATING = 19,
    TRACK_FIELD_FILE_DATE = 20,
    TRACK_FIELD_YEAR = 21,
    TRACK_FIELD_PLAY_COUNT = 22,
    TRACK_FIELD_FIRST_PLAYED = 23,
    TRACK_FIELD_LAST_PLAYED = 24,
    TRACK_FIELD_FIRST_SEEN = 25,
    TRACK_FIELD_TRACK_STATUS = 26,
    TRACK_FIELD_SAMPLE_RATE = 27,
    TRACK_FIELD_PREVIEW = 28,
    TRACK_FIELD_ENERGY = 29,
    TRACK_FIELD_POSITION = 30, // the "#" column: position in a playlist
    TRACK_FIELD_TRACK_ICON = 31,
    TRACK_FIELD_IS_NEW = 32,
    TRACK_FIELD_RANK = 33,
    TRACK_FIELD_YOUTUBE = 34,
    TRACK_FIELD_STORES = 35,
};

inline constexpr int trackFieldCount = 36;

// Row 0 means no range; rows 1..7 are the windows a detected tempo is folded into.
extern const std::array<BpmRange, 8> bpmRanges;

extern const std::array<const char *, trackFieldCount> trackColumnNames;
extern const std::array<bool, trackFieldCount> trackColumnVisibleByDefault;
extern const std::array<ColumnWidth, trackFieldCount> trackColumnWidths;

// SVG colour keywords of the sample slots and packs.
extern const std::array<const char *, 9> sampleColorNames;

// Interface languages in the order the language choosers list them.
extern const std::array<Language, 14> interfaceLanguages;

// Browser settings keys of the search-field menu entries, in menu order.
extern const std::array<const char *, 11> searchFieldKeys;

// Display names of the 24 keys by key number: 0..11 the major keys from A up,
// 12..23 the minor keys from a up.
extern const std::array<const char *, 24> keyNames;
// The same keys in Open Key notation ("4D" .. "6m").
extern const std::array<const char *, 24> openKeyNames;
// The colour of each key, "#rrggbb", the same in both notations.
extern const std::array<const char *, 24> keyColorNames;

} // namespace dj::common
