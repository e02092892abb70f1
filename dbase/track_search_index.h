#pragma once

#include "dbase/track_record.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <array>
#include <vector>

namespace dj::dbase {

// Copies of the cached tracks' searchable texts, accents and case folded, each
// field's texts joined in one string: a search per keystroke then scans memory
// in order, and locks and reads no record but those whose texts changed since
// the search before.
class TrackSearchIndex
{
public:
    // Takes the tracks of a cache snapshot (again whenever the cache's
    // generation moved), reads the texts of every record that changed since,
    // and holds the given fields from then on.
    void update(const QHash<QString, TrackPtr> &cache, quint64 generation, const QVector<TrackField> &fields);
    int size() const { return m_tracks.size(); }
    const TrackPtr &track(int row) const { return m_tracks.at(row); }
    // The track's length in seconds, as its length text reads.
    float length(int row) const { return m_lengths.at(row); }
    // One clear mark per row, kept from search to search: a fresh buffer of
    // this size would make the allocator sort through the freed result lists.
    std::vector<char> &clearedMarks();
    // Marks the rows whose folded text of a held field contains the folded needle.
    void markMatches(TrackField field, const QString &needle, std::vector<char> &matched) const;
    // Accents and case folded, as the index keeps its texts.
    static QString fold(const QString &text);

private:
    struct Column
    {
        QVector<QString> texts; // empty while the field is not held
        QString joined;         // the texts, each followed by a NUL
        QVector<int> starts;    // where each row's text begins in joined
        void join();
    };
    void readRow(int row);

    QVector<TrackPtr> m_tracks;
    QVector<quint32> m_revisions;
    QVector<float> m_lengths;
    std::array<Column, TrackFieldCount> m_columns;
    std::vector<char> m_marks;
    quint64 m_generation = 0;
    quint64 m_allTexts = 0;
    bool m_built = false;
};

} // namespace dj::dbase
