#pragma once

#include "dbase/track_record.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <array>
#include <vector>

namespace dj::dbase {

// Copies of the cached tracks' searchable texts, accents and case folded once,
// each field's texts joined in one byte string: a search per keystroke then
// scans memory in order, and locks and reads no record but those whose texts
// changed since the search before.
class TrackSearchIndex
{
public:
    // Takes the tracks of a cache snapshot (again whenever the cache's
    // generation moved), reads the texts of every record that changed since,
    // and holds the given fields from then on.
    void update(const QHash<QString, TrackPtr> &cache, quint64 generation, const QVector<TrackField> &fields);
    int size() const { return m_tracks.size(); }
    const TrackPtr &track(int row) const { return m_tracks.at(row); }
    float length(int row) const { return m_lengths.at(row); }
    // The row of the record, -1 when the index does not hold it.
    int rowOf(const TrackRecord *track);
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

    QVector<TrackPtr> m_tracks;
    QHash<const TrackRecord *, int> m_rows; // made on first use after each rebuild
    QVector<quint32> m_revisions;
    QVector<float> m_lengths;
    std::array<Column, TrackFieldCount> m_columns;
    std::vector<char> m_marks;
    std::vector<int> m_markedRows;
    TrackList m_found;
    quint64 m_generation = 0;
    quint64 m_allTexts = 0;
    bool m_built = false;
};

} // namespace dj::dbase
