#pragma once

#include "dbase/track_columns.h"
#include "dbase/track_record.h"

#include <QPair>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <vector>

namespace dj::dbase {

// The track table's sort keys, first key first: (column, order).
using SortKeys = QVector<QPair<int, Qt::SortOrder>>;

// What the sort reads beside the records: the tracks on the decks (the
// "Track Status" column) and whether a cover is cached (the cover column).
// Where given, the library's columns give the values they hold instead of the
// records.
struct SortContext
{
    std::array<QString, 4> deckPaths;
    std::function<bool(const QString &coverKey, const QString &path)> hasCover;
    // Runs read with the columns, the sort values of the fields (bits 1 <<
    // field) held, and the rows of the list's entries (-1: an entry they do
    // not hold).
    using ColumnsReader = std::function<void(const TrackColumns &columns, const std::vector<int> &rows)>;
    std::function<void(const TrackList &list, quint64 fields, const ColumnsReader &read)> readColumns;
    // Tells the columns the rows of the sorted list.
    std::function<void(const TrackList &list, std::vector<int> rows)> noteRows;
    // A copy of the list whose entries are its own, made beforehand, or the
    // list itself; the sort reorders that copy's entries.
    std::function<TrackList(const TrackList &list)> copyOf;
};

// The list sorted by the keys: each later key orders the ties of the keys
// before it, and the last key's own tie-break (the key order after the tempo,
// the tempo after the key, else the records' identity) orders what is left.
// For the first key, tracks whose value is empty or unreadable keep their
// order after the sorted ones. Values are read once per sort. A first key on
// a column without a rule (sample rate, preview, YouTube, stores) leaves the
// list as it is; such a later key is passed over.
// sortedCount, when given, takes the number of entries sorted (those set
// aside follow them).
TrackList sortTrackList(const TrackList &list, const SortKeys &keys, const SortContext &context,
                        int *sortedCount = nullptr);

// A copy of the list whose entries are its own (no data shared with it), made
// with each record's reference count fetched ahead of its turn: twice as fast
// as a detach for a list whose records lie all over memory.
TrackList ownCopy(const TrackList &list);

// Whether a sort by the keys orders a list: their first column has a rule.
bool sortsList(const SortKeys &keys);

// The list sortTrackList makes by one key from a list it sorted by the same
// key in the other order, whose first sortedCount entries it sorted: those
// reversed, the others after them as they are. No value is read.
TrackList reverseSorted(const TrackList &list, int sortedCount, const SortContext &context);

// Where a key number (0..23) stands on the circle of fifths from C major,
// each major key followed by its relative minor: 1 to 24; -1 for any other.
int keyOrder(int key);

} // namespace dj::dbase
