#pragma once

#include "dbase/track_record.h"

#include <QPair>
#include <QString>
#include <QVector>

#include <array>
#include <functional>

namespace dj::dbase {

// The track table's sort keys, first key first: (column, order).
using SortKeys = QVector<QPair<int, Qt::SortOrder>>;

// What the sort reads beside the records: the tracks on the decks (the
// "Track Status" column) and whether a cover is cached (the cover column).
struct SortContext
{
    std::array<QString, 4> deckPaths;
    std::function<bool(const QString &coverKey, const QString &path)> hasCover;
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

// Where a key number (0..23) stands on the circle of fifths from C major,
// each major key followed by its relative minor: 1 to 24; -1 for any other.
int keyOrder(int key);

} // namespace dj::dbase
