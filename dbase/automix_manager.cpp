/*
 * Keeps the automix queue of one view and decides which track plays next. rebuildQueue filters the
 * view's tracks into m_queue; advance then takes a forced track, the following one, or in smart
 * mode the best match chooseNextTrack finds, and moveOn records the step. Smart choices read
 * m_entries, a list of records and match facts parallel to m_queue, so a change to the queue must
 * invalidate it. The class takes no lock of its own around this state, so callers must serialise
 * their calls.
 */
#include "dbase/automix_manager.h"

#include "common/app_settings.h"
#include "dbase/supported_suffixes.h"
#include "dbase/track_matching.h"
#include "dbase/vplaylist_database.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace dj::dbase {

namespace {

// Shared by all managers and null until setPhraseSpan is called; beatsOf copes with null.
std::atomic<AutoMixManager::PhraseSpan> s_phraseSpan{nullptr};

// Limits for a requested energy. They start at 1 because m_targetEnergy uses 0 for no target.
constexpr int kLowestEnergy = 1;
constexpr int kHighestEnergy = 6;
constexpr int kEnergyTargetEvent = 77;

std::optional<int> numberOf(const TrackPtr &track)
{
    bool ok = false;
    const int number = track->value(TrackField::number).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

} // namespace

void AutoMixManager::setPhraseSpan(PhraseSpan span)
{
    s_phraseSpan.store(span);
}

AutoMixManager::AutoMixManager(VPlaylistDatabase &library)
    : m_library(library)
{
}

// Starting a run also resets the session play counts of the queued tracks. With nothing to queue
// the current path stays empty, and a start path outside the queue gives way to the first track.
AutoMixManager::AutoMixManager(VPlaylistDatabase &library, int viewId, bool smart, const QString &startPath)
    : m_library(library)
    , m_smart(smart)
    , m_viewId(viewId)
{
    rebuildQueue(true);
    if (m_queue.isEmpty())
        return;
    // The records and match facts the first smart choice reads, while the
    // automix starts: that choice then reads no more than any later one.
    if (m_smart)
        readQueueFacts();
    m_current = m_queue.contains(startPath) ? startPath : m_queue.first();
    m_previous = m_current;
    updateState();
    m_playedCount = 1;
}

bool AutoMixManager::isOnlineLocator(const QString &path)
{
    for (const char *prefix : {"SOUNDCLOUD://", "TIDAL://", "BEATPORT://", "BEATSOURCE://"}) {
        if (path.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void AutoMixManager::removeTrack(const QString &path)
{
    const int position = m_queue.indexOf(path);
    if (position < 0)
        return;
    // Remembers the gap the current track leaves. With A, B, C queued and B current, removing B
    // stores 1, where C now stands, so followingPosition goes on with C instead of starting over.
    if (path == m_current)
        m_removedCurrentAt = position;
    m_queue.removeAll(path);
    // Entries are matched to the queue by index, and the removal has shifted the indexes.
    m_entriesValid = false;
}

void AutoMixManager::setCurrent(const QString &path)
{
    m_current = path;
    m_removedCurrentAt = -1;
    updateState();
}

void AutoMixManager::restorePrevious()
{
    m_current = m_previous;
    m_removedCurrentAt = -1;
}

// May equal the queue's size, meaning nothing follows. A current track that was neither queued nor
// removed gives 0, the top of the queue.
int AutoMixManager::followingPosition() const
{
    const int position = m_queue.indexOf(m_current);
    return position >= 0 ? position + 1 : std::max(m_removedCurrentAt, 0);
}

bool AutoMixManager::isPlayable(const QString &path) const
{
    return isOnlineLocator(path) || QFileInfo::exists(path);
}

TrackPtr AutoMixManager::cachedTrack(const QString &path) const
{
    return m_library.containsTrack(path) ? m_library.getTrack(path) : TrackPtr();
}

// Beats between intro and outro when that setting is on, else of the whole track. With an intro at
// 10 s, an outro at 190.2 s and 120 bpm, 180.2 / 0.5 rounds up to 361. A negative outro stands for
// the track's end. Without analysis, tempo or span function a local track counts 0 beats, which
// keeps it out of the queue, while an online one falls back to its full length.
int AutoMixManager::beatsOf(const TrackPtr &track, bool online) const
{
    if (!app_settings::instance().current_cfg_general.get()->use_intro_outro)
        return track->lengthInBeats();
    const AUDIOTrackInfo info = m_library.getTrackInfo(track->absolutePath(), false, -1, 0, {0, 1, 2, 3, 4, 5});
    const double tempo = info.beats.bpm;
    const PhraseSpan span = s_phraseSpan.load();
    if (!info.analysed || !(tempo > 0.0) || !span)
        return online ? track->lengthInBeats() : 0;
    const auto [intro, outro] = span(info.media.cues, float(info.media.firstBeat), float(tempo));
    const double end = outro < 0.0 ? track->value(TrackField::length).toDouble() : outro;
    return int(std::ceil((end - intro) / (60.0 / tempo)));
}

bool AutoMixManager::isQueueable(const TrackPtr &track) const
{
    const QString path = track->absolutePath();
    const bool online = isOnlineLocator(path);
    if (online) {
        // There is no local file to check, so an online track must be analysed or at least have a
        // tempo and a key.
        if (!track->isAnalysed() && !(track->bpm() > 0.0f && track->key() >= 0))
            return false;
    } else {
        const QFileInfo file(path);
        const QString suffix = file.suffix().toLower();
        if (!file.exists() || suffix == QLatin1String("djs") || suffix == QLatin1String("djz")
            || !isSupportedSuffix(suffix))
            return false;
    }
    const int transition = app_settings::instance().current_cfg_mixer.get()->automix_fader_duration;
    // The track must outlast two transitions, one at each end: with a duration of 16 beats, 32 are
    // too few and 33 are enough.
    return beatsOf(track, online) > 2 * transition;
}

// Leaves m_current alone, so a rebuild in mid-run does not interrupt the playing track.
// resetCounts is for a new start; other callers keep the counts, so smart mode still knows what
// was played.
void AutoMixManager::rebuildQueue(bool resetCounts)
{
    m_queue.clear();
    m_removedCurrentAt = -1;
    m_entriesValid = false;
    TrackList list = m_library.getCurrentTracks(m_viewId);
    // Smart mode keeps the view's order, since it picks by play count and score rather than by
    // place.
    if (!m_smart) {
        // A track whose number is no integer ranks with every other; a stable
        // sort keeps such an order well defined.
        std::vector<std::pair<std::optional<int>, TrackPtr>> numbered;
        numbered.reserve(size_t(list.size()));
        for (const TrackPtr &track : qAsConst(list))
            numbered.emplace_back(numberOf(track), track);
        std::stable_sort(numbered.begin(), numbered.end(), [](const auto &a, const auto &b) {
            return a.first && b.first && *a.first < *b.first;
        });
        list.clear();
        for (const auto &entry : numbered)
            list.append(entry.second);
    }
    for (const TrackPtr &track : qAsConst(list)) {
        if (!track || !isQueueable(track))
            continue;
        m_queue.append(track->absolutePath());
        if (resetCounts)
            track->setSessionPlayCount(0);
    }
}

// Reuses the entries until the queue changes or the library's cache generation moves on. After a
// mere generation change, records that are still the same objects keep their facts; after a queue
// change all facts are read again. An entry's track can be null, so users must check it.
std::vector<AutoMixManager::Entry> &AutoMixManager::resolvedQueue()
{
    if (m_entriesValid && m_entriesGeneration == m_library.cacheGeneration())
        return m_entries;
    const TrackList records = m_library.getTracks(m_queue, &m_entriesGeneration);
    std::vector<Entry> entries(size_t(records.size()));
    for (int i = 0; i < records.size(); ++i) {
        // A record the cache still holds keeps the facts read of it.
        if (m_entriesValid && size_t(i) < m_entries.size() && m_entries[size_t(i)].track == records.at(i))
            entries[size_t(i)] = m_entries[size_t(i)];
        else
            entries[size_t(i)].track = records.at(i);
    }
    m_entries = std::move(entries);
    m_entriesValid = true;
    return m_entries;
}

void AutoMixManager::readQueueFacts()
{
    for (Entry &entry : resolvedQueue()) {
        if (entry.track)
            factsOf(entry);
    }
}

const TrackRecord::MatchFacts &AutoMixManager::factsOf(Entry &entry)
{
    // The revision first: a change while the facts are read shows next time.
    const quint32 revision = entry.track->matchRevision();
    if (!entry.known || entry.revision != revision) {
        entry.revision = revision;
        entry.facts = entry.track->matchFacts();
        entry.known = true;
    }
    return entry.facts;
}

// Returns a queue index, or -1 when the current track is not in the library or no other record is
// left. Among the least played tracks the highest score wins. The call also raises play counts, so
// asking twice can give different answers.
int AutoMixManager::chooseNextTrack()
{
    resolvedQueue();
    const TrackPtr current = cachedTrack(m_current);
    if (!current)
        return -1;
    const TrackRecord::MatchFacts reference = current->matchFacts();
    const int energy = m_targetEnergy != 0 ? m_targetEnergy : reference.energy;
    const bool forced = isOnlineLocator(m_current);
    // One pass over the queue: each record is visited once, the best of the
    // least played so far kept and dropped when a less played one shows.
    int leastPlayed = 100000;
    int winner = -1;
    int firstLeastPlayed = -1;
    // Only a score above 0 can win; if none does, the first of the least played tracks is taken.
    int best = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry &entry = m_entries[i];
        // The current track's queue places hold its record.
        if (!entry.track || entry.track == current)
            continue;
        const int played = entry.track->sessionPlayCount();
        if (played > leastPlayed)
            continue;
        if (played < leastPlayed) {
            leastPlayed = played;
            winner = -1;
            firstLeastPlayed = -1;
            best = 0;
        }
        if (firstLeastPlayed < 0)
            firstLeastPlayed = int(i);
        const int score = matchScore(reference, energy, factsOf(entry), true, forced);
        if (score > best) {
            best = score;
            winner = int(i);
        }
    }
    // Puts the track now being left behind those still waiting. If it and the least played others
    // all stand at 0, it goes to 1 and is passed over until no track at 0 remains.
    if (current->sessionPlayCount() <= leastPlayed)
        current->incrementSessionPlayCount();
    if (winner < 0)
        winner = firstLeastPlayed;
    if (winner < 0)
        return -1;
    const QString path = m_queue.at(winner);
    const TrackPtr chosen = m_entries[size_t(winner)].track;
    // A local file that has vanished is counted as played, so the next choice prefers others;
    // advance plays a substitute this time.
    if (!isOnlineLocator(path) && !QFileInfo::exists(path))
        chosen->incrementSessionPlayCount();
    // The track's last place in the queue: the places of one path hold one record.
    int last = int(m_entries.size()) - 1;
    // Ends at the winner's own place at the latest, since that entry holds the chosen record.
    while (m_entries[size_t(last)].track != chosen)
        --last;
    return last;
}

// Searches from behind the current track to the end, then from the top up to its place, whatever
// the repeat setting. Returns an empty path when nothing can be played.
QString AutoMixManager::firstPlayableAround() const
{
    const int position = m_queue.indexOf(m_current);
    const int following = followingPosition();
    for (int i = following; i < m_queue.size(); ++i) {
        if (isPlayable(m_queue.at(i)))
            return m_queue.at(i);
    }
    for (int i = 0; i < (position >= 0 ? position : following); ++i) {
        if (isPlayable(m_queue.at(i)))
            return m_queue.at(i);
    }
    return QString();
}

// Next and current become the same path, and previous is the track just left. An empty path, as at
// the end of a queue without repeat, is recorded like any other.
void AutoMixManager::moveOn(const QString &next)
{
    m_next = next;
    m_previous = m_current;
    m_current = m_next;
    m_removedCurrentAt = -1;
    ++m_playedCount;
}

void AutoMixManager::advance()
{
    if (!forcedNext.isEmpty()) {
        moveOn(forcedNext);
        // Cleared once used, so the following call chooses for itself again.
        forcedNext.clear();
        updateState();
        return;
    }
    if (!m_smart) {
        const int following = followingPosition();
        QString next;
        if (following < m_queue.size()) {
            next = m_queue.at(following);
        } else if (m_repeat && !m_queue.isEmpty()) {
            qDebug() << "repeat";
            next = m_queue.first();
        }
        moveOn(next);
        return;
    }
    const int chosen = chooseNextTrack();
    // Fails when there was no choice or the chosen file is gone; the nearest playable track from
    // firstPlayableAround then steps in.
    const bool usable = chosen >= 0 && chosen < m_queue.size() && isPlayable(m_queue.at(chosen));
    moveOn(usable ? m_queue.at(chosen) : firstPlayableAround());
    updateState();
}

// Drops the energy target once the previous track has that energy, so it must run after m_previous
// is set. In smart mode the library then learns the target, or -1 for none, before the signal goes
// out.
void AutoMixManager::updateState()
{
    const TrackPtr previous = cachedTrack(m_previous);
    if (previous && m_targetEnergy == previous->energy())
        m_targetEnergy = 0;
    if (!m_smart)
        return;
    if (m_targetEnergy > 0) {
        m_library.setAutomixEnergy(m_targetEnergy);
        emit send_ui_action(UI_SEND_ENERGY_TARGET, 0, control_value());
    } else {
        m_library.setAutomixEnergy(-1);
        emit send_ui_action(UI_SEND_ENERGY, 0, control_value());
    }
}

// The first step counts from the previous track's energy: from 4, a step of 1 sets 5, and at 6 it
// stays 6. Stepping back to 4 matches that track again, so updateState clears the target.
void AutoMixManager::changeEnergy(int step)
{
    if (m_targetEnergy == 0) {
        const TrackPtr previous = cachedTrack(m_previous);
        if (!previous)
            return;
        m_targetEnergy = previous->energy();
    }
    m_targetEnergy = std::clamp(m_targetEnergy + step, kLowestEnergy, kHighestEnergy);
    emit sendNotificationWithLabel(QStringLiteral("set_energy"), QString::number(m_targetEnergy));
    emit logUsageEvent(kEnergyTargetEvent, 0, 0, QString::number(m_targetEnergy), QString());
    updateState();
}

// Takes over the run but keeps this manager's own repeat setting and forced next track. The
// entries come along with their generation, so the facts read while fresh was built still serve
// the first smart choice.
void AutoMixManager::takeStartFrom(AutoMixManager &fresh)
{
    m_viewId = fresh.m_viewId;
    m_queue = fresh.m_queue;
    m_current = fresh.m_current;
    m_next = fresh.m_next;
    m_previous = fresh.m_previous;
    m_smart = fresh.m_smart;
    m_targetEnergy = fresh.m_targetEnergy;
    m_playedCount = fresh.m_playedCount;
    m_removedCurrentAt = -1;
    m_entries = std::move(fresh.m_entries);
    m_entriesGeneration = fresh.m_entriesGeneration;
    m_entriesValid = fresh.m_entriesValid;
    fresh.m_entriesValid = false;
}

} // namespace dj::dbase
