#pragma once

#include "dbase/track_record.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

namespace dj::dbase {

// The bits (1 << field) of the fields.
constexpr quint64 fieldBits(std::initializer_list<TrackField> fields)
{
    quint64 bits = 0;
    for (const TrackField field : fields)
        bits |= quint64(1) << int(field);
    return bits;
}

// The field the track lists are sorted by until the user picks another.
constexpr TrackField DefaultSortField = TrackField::title;
// The fields whose sort values are read once a load's lists are made, so that
// the first click on their headers has them: the tempo and the key (each of
// whose sorts reads both), the title and the artist.
constexpr quint64 FirstSortFields = fieldBits({TrackField::bpm, TrackField::key, TrackField::title, TrackField::artist});

// The fields the sorts (and the smart playlists' rules) order by their texts'
// readings as numbers: a tempo, a length, a key, a count, a size, a year. The
// columns hold only the readings of these, and only the folded texts of the
// other fields.
constexpr quint64 NumberSortFields =
    fieldBits({TrackField::bpm, TrackField::length, TrackField::key, TrackField::bitrate, TrackField::tracknumber,
               TrackField::filesize, TrackField::rating, TrackField::year, TrackField::playcount, TrackField::energy,
               TrackField::number, TrackField::trackicon, TrackField::rank});
constexpr bool sortsByNumber(TrackField field)
{
    return NumberSortFields >> int(field) & 1;
}

// Copies of what the library's lists read of the cached tracks, one row per
// track, each value in an array of its own: the lengths, the kinds and
// sources, the last played and first seen moments, the paths, and the
// searchable texts (accents and case folded once, each field's texts joined in
// one byte string). All Songs, the history, a search per keystroke and the
// sorts then read memory in order, and lock and read no record but those that
// changed since the look before.
class TrackColumns
{
public:
    // The bits of a row's kind; its source (RowSource) above them.
    enum Kind : quint8 {
        SampleKind = 0x1,
        RecordingKind = 0x2,
        PackKind = 0x4,
        TagsReadKind = 0x8,
    };
    static constexpr int SourceShift = 4;
    enum class Source : quint8 { Local, Qobuz, Beatport, Beatsource, SoundCloudFree, SoundCloud, Tidal };
    static Source sourceOf(const QString &path);
    // A row's moment when the record holds no such date.
    static constexpr qint64 NoMoment = std::numeric_limits<qint64>::min();
    // The records lie all over memory: a walk over them fetches each record
    // this many steps ahead, so that no step waits.
    static constexpr int FetchAhead = 8;

    // Takes the tracks of a cache snapshot (again whenever the cache's
    // generation moved), reads the values of every record that changed since,
    // and holds the given searchable fields from then on (with those held
    // before).
    void update(const QHash<QString, TrackPtr> &cache, quint64 generation, const QVector<TrackField> &fields = {});
    int size() const { return m_tracks.size(); }
    const TrackPtr &track(int row) const { return m_tracks.at(row); }
    const QString &path(int row) const { return m_paths.at(row); }
    float length(int row) const { return m_lengths.at(row); }
    quint8 kind(int row) const { return m_kinds[size_t(row)]; }
    Source source(int row) const { return Source(m_kinds[size_t(row)] >> SourceShift); }
    qint64 lastPlayed(int row) const { return m_lastPlayed[size_t(row)]; }
    qint64 firstSeen(int row) const { return m_firstSeen[size_t(row)]; }
    // Counts every change of the rows (a new snapshot or a changed record).
    quint64 changes() const { return m_changes; }
    // Whether the rows are those of the cache snapshot of this generation.
    bool holdsGeneration(quint64 generation) const { return m_built && m_generation == generation; }
    // The row of the record, -1 when the index does not hold it.
    int rowOf(const TrackRecord *track);
    // The rows of the list's entries (-1 for an entry held by no row). A list
    // shared with one made from the rows, or given to noteRows, since the
    // last snapshot is answered without a look at its entries.
    const std::vector<int> &rowsOf(const TrackList &list);
    void noteRows(const TrackList &list, std::vector<int> rows);
    // The tracks of the rows, in their order.
    TrackList tracksOf(const std::vector<int> &rows) const;

    // A field's text read as numbers, as QString's toFloat() and toInt() do.
    struct Reading
    {
        float number = 0.0f;
        int integer = 0;
        bool isNumber = false;
        bool isInteger = false;
    };
    static Reading readingOf(const QString &text);
    // A text's case-folded UTF-16 units (each unit folded alone) in a pool of
    // units, as the sorts compare texts; its first eight units also as two
    // numbers, which decide most comparisons.
    struct SortText
    {
        quint64 head = 0; // units 0 to 3
        quint64 next = 0; // units 4 to 7
        quint32 start = 0;
        qint32 length = 0;
    };
    using SortPool = std::vector<char16_t>;
    static SortText foldForSort(const QString &text, SortPool &pool);
    // <0, 0 or >0 as the folded text a (its units at unitsA) sorts before,
    // with or after b: unit by unit, a text before the longer ones it begins.
    static int compareSortTexts(const SortText &a, const char16_t *unitsA, const SortText &b, const char16_t *unitsB)
    {
        if (a.head != b.head)
            return a.head < b.head ? -1 : 1;
        if (a.next != b.next)
            return a.next < b.next ? -1 : 1;
        const int length = std::min(a.length, b.length);
        for (int unit = 8; unit < length; ++unit)
            if (unitsA[unit] != unitsB[unit])
                return unitsA[unit] < unitsB[unit] ? -1 : 1;
        return a.length == b.length ? 0 : a.length < b.length ? -1 : 1;
    }
    // Holds the readings of the fields (bits 1 << field) sorted by number, and
    // the folded texts of the others, for sorts from now on, with those held
    // before.
    void holdSortFields(quint64 fields);
    const SortText &sortText(TrackField field, int row) const
    {
        return m_sortColumns[size_t(field)].texts[size_t(row)];
    }
    // The pool of the field's folded texts; a sort may keep it while the
    // columns change: they then write a pool of their own.
    std::shared_ptr<const SortPool> sortPool(TrackField field) const { return m_sortColumns[size_t(field)].pool; }
    const Reading &reading(TrackField field, int row) const
    {
        return m_sortColumns[size_t(field)].readings[size_t(row)];
    }
    // The rows ordered by the folded texts of a field sorted as text (held
    // from then on), ties
    // by the record's address, the rows without a text last in row order: the
    // order a sort by the field puts them in, so that a list made in it is
    // found sorted. Made again only after a row's text of the field changed.
    const std::vector<int> &rowsInOrderOf(TrackField field);
    // One clear mark per row, kept from search to search: a fresh buffer of
    // this size would make the allocator sort through the freed result lists.
    std::vector<char> &clearedMarks();
    // Marks the rows whose text of a held field contains the needle, a key()
    // of the typed text.
    void markMatches(TrackField field, const QByteArray &needle, std::vector<char> &matched) const;
    // The text with accents and case folded, as the index keeps it: each
    // UTF-16 unit written on its own in UTF-8's way, so that the bytes of one
    // text lie inside those of another exactly when its units do, and ASCII
    // takes a byte a letter.
    static QByteArray key(const QString &text);
    // The tracks of the marked rows, in row order, and the sum of their
    // lengths in whole seconds (cut after each track). The list is kept from
    // search to search: once no one holds the list of the search before, its
    // nodes take the new tracks, and a search allocates and frees no node but
    // those its list grows or shrinks by.
    TrackList markedTracks(const std::vector<char> &matched, int &seconds);

private:
    struct Column
    {
        bool held = false;
        QByteArray joined;       // the rows' keys, each followed by a NUL
        std::vector<int> starts; // where each row's key begins in joined
        // Reads the keys of all rows from their tracks.
        void build(const QVector<TrackPtr> &tracks, TrackField field);
        // Reads those of the given rows (ascending) again, keeping the others.
        void splice(const QVector<TrackPtr> &tracks, TrackField field, const std::vector<int> &changed);
    };

    // Reads the row's values from its record: its own, then its sort values.
    void readRow(int row);
    void readValues(int row);
    void readSortValues(int row);
    // Reads the field's sort values of every row afresh.
    void readSortColumn(TrackField field);
    struct SortColumn
    {
        bool held = false;
        std::vector<SortText> texts;
        std::vector<Reading> readings;
        std::shared_ptr<SortPool> pool;
        size_t unused = 0; // units of the pool given up by rows whose text changed (others may share them)
        SortPool scratch;  // a text being read, before it joins the pool
        // Room for the rows' readings or, for a field sorted as text, their folded texts.
        void resize(int rows, bool byNumber);
        // Whether the row's folded text changed.
        bool read(const TrackRecord &track, TrackField field, int row);
    };
    std::array<SortColumn, TrackFieldCount> m_sortColumns;
    std::vector<int> m_order; // rowsInOrderOf's rows
    int m_orderField = -1;    // their field, -1 once a row's text of it changed
    struct RowsOfList
    {
        TrackList list;
        std::vector<int> rows;
    };

    QVector<TrackPtr> m_tracks;
    QVector<QString> m_paths;
    QHash<const TrackRecord *, int> m_rows; // made on first use after each rebuild
    QVector<quint32> m_revisions;
    QVector<float> m_lengths;
    std::vector<quint8> m_kinds;
    std::vector<qint64> m_lastPlayed;
    std::vector<qint64> m_firstSeen;
    std::vector<RowsOfList> m_lists; // the latest first
    std::vector<int> m_looked;       // the rows of the last list looked up
    quint64 m_changes = 0;
    std::array<Column, TrackFieldCount> m_columns;
    std::vector<char> m_marks;
    std::vector<int> m_markedRows;
    TrackList m_found;
    quint64 m_generation = 0;
    quint64 m_allRecords = 0;
    bool m_built = false;
};

} // namespace dj::dbase
