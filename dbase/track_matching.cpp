#include "dbase/track_matching.h"

#include "dbase/table_parts.h"
#include "dbase/vplaylist_database.h"

#include <QMultiMap>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace dj::dbase {

namespace {

constexpr int PerfectScore = 10;
// The paths and records lie all over memory: a walk over them fetches each
// one this many steps ahead, so that no step waits.
constexpr int FetchAhead = 8;

// The candidates that took part, gathered by score in their order, and the
// answer made of them.
class GatheredScores
{
public:
    explicit GatheredScores(int count) : m_count(count) {}
    // False once count candidates scored 10: enough perfect matches end the scan.
    bool add(int score, int path)
    {
        m_byScore[size_t(score)].push_back(path);
        return score != PerfectScore || ++m_perfect != m_count;
    }
    // Score to path, the newest entry first among equal scores. Made from the
    // best score down, each entry goes before all others: the map's hint then
    // places it at once, where a plain insert walks down the tree.
    QMap<int, QString> answer(const QVector<QString> &paths) const
    {
        QMultiMap<int, QString> scores;
        for (int score = PerfectScore; score >= 0; --score) {
            const std::vector<int> &same = m_byScore[size_t(score)];
            for (size_t i = 0; i < same.size(); ++i) {
                // The text's own block, where the copy counts its users; read without the text's
                // header, which constData() would wait for.
                if (i + FetchAhead < same.size())
                    __builtin_prefetch(const_cast<QString &>(paths.at(same[i + FetchAhead])).data_ptr());
                scores.insert(scores.constBegin(), score, paths.at(same[i]));
            }
        }
        return std::move(scores);
    }

private:
    std::array<std::vector<int>, PerfectScore + 1> m_byScore;
    int m_count;
    int m_perfect = 0;
};

} // namespace

int matchScore(const TrackRecord::MatchValues &reference, int energyTarget, const TrackRecord::MatchValues &candidate,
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
    if (!reference)
        return {};
    const TrackRecord::MatchFacts referenceFacts = reference->matchFacts();
    const int referencePlays = reference->sessionPlayCount();
    GatheredScores gathered(count);
    QVector<QString> paths;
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
        paths.append(std::move(facts.absolutePath));
        if (!gathered.add(matchScore(referenceFacts, energyTarget, facts, useEnergy, true), paths.size() - 1))
            break;
    }
    return gathered.answer(paths);
}

void MatchFactsTable::update(const QHash<QString, TrackPtr> &cache, quint64 generation)
{
    // Read before any record: a record changed while the rows are read moves
    // it, and the next look then finds the change.
    const quint64 allChanges = TrackRecord::allMatchRevision();
    if (!holdsGeneration(generation)) {
        // The rows of the records held before are taken over: only records
        // new to the table, or changed, are read.
        QHash<const TrackRecord *, int> before;
        before.reserve(m_tracks.size());
        for (int row = 0; row < m_tracks.size(); ++row)
            before.insert(m_tracks.at(row).data(), row);
        // Held until the end: no new record takes the address of an old one meanwhile.
        const QVector<TrackPtr> oldTracks = std::move(m_tracks);
        const QVector<QString> oldPaths = std::move(m_paths);
        const std::vector<Row> oldRows = std::move(m_rows);
        m_tracks.clear();
        m_tracks.reserve(cache.size());
        for (const TrackPtr &track : cache)
            m_tracks.append(track);
        m_paths = QVector<QString>(m_tracks.size());
        m_rows.assign(size_t(m_tracks.size()), Row());
        inRuns(
            size_t(m_tracks.size()), [](size_t) { return true; },
            [&](size_t begin, size_t end) {
                for (int row = int(begin); row < int(end); ++row) {
                    if (row + FetchAhead < int(end))
                        __builtin_prefetch(m_tracks.at(row + FetchAhead).data());
                    const int known = before.value(m_tracks.at(row).data(), -1);
                    if (known < 0) {
                        readRow(row);
                        continue;
                    }
                    m_rows[size_t(row)] = oldRows[size_t(known)];
                    m_paths[row] = oldPaths.at(known);
                    refreshRow(row);
                }
            });
        m_generation = generation;
        m_built = true;
    } else if (allChanges != m_allChanges) {
        for (int row = 0; row < m_tracks.size(); ++row) {
            if (row + FetchAhead < m_tracks.size())
                __builtin_prefetch(m_tracks.at(row + FetchAhead).data());
            refreshRow(row);
        }
    }
    m_allChanges = allChanges;
}

void MatchFactsTable::refreshRow(int row)
{
    const TrackRecord *track = m_tracks.at(row).data();
    if (track && track->matchRevision() != m_rows[size_t(row)].revision)
        readRow(row);
    else if (track)
        m_rows[size_t(row)].played = track->playedMark();
}

void MatchFactsTable::readRow(int row)
{
    const TrackRecord *track = m_tracks.at(row).data();
    Row &facts = m_rows[size_t(row)];
    if (!track)
        return;
    facts.revision = track->matchRevision();
    facts.played = track->playedMark();
    const bool sample = track->isSample;
    TrackRecord::MatchFacts read = track->matchFacts();
    facts.takesPart = !sample && (read.analysed || read.key >= 0);
    facts.values = read;
    m_paths[row] = std::move(read.absolutePath);
}

QMap<int, QString> MatchFactsTable::score(const TrackPtr &reference, int energyTarget, int count, bool useEnergy,
                                          bool showPlayed) const
{
    if (!reference)
        return {};
    const TrackRecord::MatchFacts referenceFacts = reference->matchFacts();
    GatheredScores gathered(count);
    for (size_t row = 0; row < m_rows.size(); ++row) {
        const Row &facts = m_rows[row];
        if (!facts.takesPart || (facts.played && !showPlayed) || m_tracks.at(int(row)) == reference)
            continue;
        if (!gathered.add(matchScore(referenceFacts, energyTarget, facts.values, useEnergy, true), int(row)))
            break;
    }
    return gathered.answer(m_paths);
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
        {
            // The answer is scored for the latest request only.
            const std::lock_guard<std::mutex> lock(m_relatedLock);
            m_relatedRequest = RelatedRequest{refPath, refEnergy, count, useEnergy, showPlayed};
        }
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
        // The entire collection, from the table of its facts.
        const std::lock_guard<std::mutex> lock(m_matchFactsLock);
        {
            const CacheSnapshot cache(*this);
            m_matchFacts.update(cache.tracks(), cache.generation());
        }
        return m_matchFacts.score(reference, refEnergy, count, useEnergy, showPlayed);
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
