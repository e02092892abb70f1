#include "dbase/track_matching.h"

#include "dbase/vplaylist_database.h"

#include <QMultiMap>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace dj::dbase {

int matchScore(const TrackRecord::MatchFacts &reference, int energyTarget, const TrackRecord::MatchFacts &candidate,
               bool useEnergy, bool forced)
{
    if (!forced && (!reference.analysed || !candidate.analysed))
        return 0;
    int score = 5;
    if (useEnergy) {
        const int distance = std::abs(energyTarget - candidate.energy);
        score = candidate.analysed && distance < 5 ? 5 - distance : 0;
    }
    const float bpm = reference.bpm;
    const float otherBpm = candidate.bpm;
    if (bpm > 0 && otherBpm > 0) {
        const float ratio = std::max(bpm, otherBpm) / std::min(bpm, otherBpm);
        score += ratio <= 1.03f ? 3 : ratio <= 1.1f ? 2 : ratio <= 1.25f ? 1 : 0;
    }
    const int keyDistance = std::abs(reference.key - candidate.key);
    score += keyDistance == 0 ? 2 : keyDistance == 1 ? 1 : 0;
    return score;
}

QMap<int, QString> scoreCandidates(const TrackPtr &reference, int energyTarget, const std::vector<TrackPtr> &candidates,
                                   int count, PlayedRule playedRule, bool useEnergy, bool showPlayed)
{
    QMultiMap<int, QString> scores;
    if (!reference)
        return std::move(scores);
    // Gathered by score first: inserted score by score in their order, the map's
    // nodes are met in the order they were made instead of all over memory.
    std::array<std::vector<QString>, 11> byScore;
    const TrackRecord::MatchFacts referenceFacts = reference->matchFacts();
    const int referencePlays = reference->sessionPlayCount();
    int perfect = 0;
    for (const TrackPtr &candidate : candidates) {
        if (!candidate || candidate == reference || candidate->isSample)
            continue;
        if (!showPlayed) {
            const bool played = playedRule == PlayedRule::Marked
                                    ? candidate->playedMark()
                                    : candidate->sessionPlayCount() > 0
                                          && candidate->sessionPlayCount() >= referencePlays;
            if (played)
                continue;
        }
        TrackRecord::MatchFacts facts = candidate->matchFacts();
        if (!facts.analysed && facts.key < 0)
            continue;
        const int score = matchScore(referenceFacts, energyTarget, facts, useEnergy, true);
        byScore[size_t(score)].push_back(std::move(facts.absolutePath));
        if (score == 10 && ++perfect == count)
            break;
    }
    for (int score = 0; score < int(byScore.size()); ++score) {
        for (const QString &path : byScore[size_t(score)])
            scores.insert(score, path);
    }
    return std::move(scores);
}

int VPlaylistDatabase::matchScore(const TrackPtr &reference, int energyTarget, const TrackPtr &candidate,
                                  bool useEnergy, bool forced)
{
    if (!reference || !candidate)
        return 0;
    return dbase::matchScore(reference->matchFacts(), energyTarget, candidate->matchFacts(), useEnergy, forced);
}

QMap<int, QString> VPlaylistDatabase::getMatchingTracks(const QString &refPath, int refEnergy, int count, int source,
                                                        bool useEnergy, bool showPlayed, const TrackList &list)
{
    if (source == 3 && list.isEmpty()) {
        emit getSCRelated(refPath);
        return {};
    }
    const TrackPtr reference = getTrack(refPath);
    if (!reference)
        return {};
    if (refEnergy < 0)
        refEnergy = reference->energy();
    std::vector<TrackPtr> candidates;
    const auto take = [&candidates](const TrackList &tracks) { candidates.assign(tracks.cbegin(), tracks.cend()); };
    switch (source) {
    case 0: {
        // A plain copy of the cache's records: a list of 100,000 would cost as many allocations.
        const auto lock = lockCache();
        candidates.reserve(size_t(m_cache.size()));
        for (const TrackPtr &track : m_cache)
            candidates.push_back(track);
        break;
    }
    case 1:
        take(getCurrentTracks(0));
        break;
    case 2:
        take(getTracks(automixQueue()));
        break;
    case 3:
        take(list);
        break;
    default:
        break;
    }
    const PlayedRule rule = source == 2 ? PlayedRule::SessionPlays : PlayedRule::Marked;
    return scoreCandidates(reference, refEnergy, candidates, count, rule, useEnergy, showPlayed);
}

} // namespace dj::dbase
