#pragma once

#include "dbase/track_record.h"

#include <QMap>
#include <QString>

#include <vector>

namespace dj::dbase {

// The score of a candidate from what the matcher read of both records (see
// VPlaylistDatabase::matchScore).
int matchScore(const TrackRecord::MatchFacts &reference, int energyTarget, const TrackRecord::MatchFacts &candidate,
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

} // namespace dj::dbase
