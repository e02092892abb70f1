#pragma once

#include "dbase/track_record.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>

#include <vector>

namespace dj::dbase {

// The score of a candidate from what the matcher read of both records (see
// VPlaylistDatabase::matchScore).
int matchScore(const TrackRecord::MatchValues &reference, int energyTarget, const TrackRecord::MatchValues &candidate,
               bool useEnergy, bool forced);

// How the played tracks leave the candidates: by their played mark, or, for
// the automix queue, by having been started as often as the reference.
enum class PlayedRule { Marked, SessionPlays };

// Scores the candidates in their order against the reference: score to path,
// the newest entry first among equal scores. The reference itself, samples and
// tracks neither analysed nor keyed take no part; played ones neither unless
// showPlayed. Stops once count candidates scored 10.
QMap<int, QString> scoreCandidates(const TrackPtr &reference, int energyTarget, const std::vector<TrackPtr> &candidates,
                                   int count, PlayedRule playedRule, bool useEnergy, bool showPlayed);

// The match facts of every cached track in the cache's order, one small row
// each, kept from request to request: a request over the entire collection
// reads these rows, and locks and reads no record unless the cache or a
// record changed since the request before.
class MatchFactsTable
{
public:
    bool holdsGeneration(quint64 generation) const { return m_built && m_generation == generation; }
    // Takes the tracks of the cache snapshot when its generation moved (the
    // snapshot is not read otherwise), then reads again the rows whose record
    // changed since the last look.
    void update(const QHash<QString, TrackPtr> &cache, quint64 generation);
    // What scoreCandidates answers with the rows' tracks as candidates, left
    // out by their played marks.
    QMap<int, QString> score(const TrackPtr &reference, int energyTarget, int count, bool useEnergy,
                             bool showPlayed) const;

private:
    struct Row
    {
        TrackRecord::MatchValues values;
        quint32 revision = 0;
        bool takesPart = false; // a track, no sample, analysed or keyed
        bool played = false;
    };
    // Reads the row's facts from its record, with the revision first: a change
    // while they are read shows at the next look.
    void readRow(int row);
    // Reads the row again when its record changed, else only its played mark.
    void refreshRow(int row);

    QVector<TrackPtr> m_tracks;
    QVector<QString> m_paths;
    std::vector<Row> m_rows;
    quint64 m_generation = 0;
    quint64 m_allChanges = 0;
    bool m_built = false;
};

} // namespace dj::dbase
