/*
 * Holds the library's track records in a hash from path to record and answers listings, searches
 * and history queries over them. Adding or removing a record raises a generation number under the
 * cache lock. Most large queries take the search lock, bring the column index up to that
 * generation and then read its rows instead of the records; the genre and artist walks use a
 * snapshot of the hash. Where both locks are needed, the search lock comes first. The view lists,
 * and the artist and genre sets with the column settings, have locks of their own.
 */
#include "dbase/vplaylist_database.h"

#include "common/constant_tables.h"
#include "common/settings_manager.h"
#include "common/utilities.h"

#include <QFileInfo>

#include <malloc.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace dj::dbase {
namespace {

// Compared by exact path in isBuiltInSound; addTrackToCache turns these away, so playing one does
// not make it a library track.
const char *const builtInSounds[] = {":/settings/res/settings/master.wav", ":/help/res/help/left.wav",
                                     ":/help/res/help/right.wav"};

// Bits of a search's field mask, joined with or: 0x3 searches title and artist. Callers pass the
// mask as a plain int, so a changed value here changes what their searches cover.
enum SearchField : int {
    SearchTitle = 0x1,
    SearchArtist = 0x2,
    SearchFileName = 0x4,
    SearchAlbum = 0x8,
    SearchGenre = 0x10,
    SearchYear = 0x20,
    SearchBpm = 0x40,
    SearchComment = 0x80,
    SearchAlbumArtist = 0x100,
    SearchTrackNumber = 0x200,
    SearchKey = 0x400,
};

// The text fields searched with accents and case folded, by their bit.
struct FoldedField
{
    int bit;
    TrackField field;
};

// FoldedMask below must name the same bits. A bit found here but not there would make markMatches
// walk the records for a field that matchesRecord does not know.
const FoldedField foldedFieldBits[] = {{SearchTitle, TrackField::title},     {SearchArtist, TrackField::artist},
                                    {SearchFileName, TrackField::filename}, {SearchAlbum, TrackField::album},
                                    {SearchGenre, TrackField::genre},     {SearchComment, TrackField::comment},
                                    {SearchAlbumArtist, TrackField::albumartist}};

// The criteria of one search, converted once before the walk over the cache.
// A track matches when any chosen field does; which one matches first makes
// no difference to the result.
class SearchCriteria
{
public:
    // The text is tried as a number once, here: "128" counts as both a bpm and a track number,
    // "128.5" as a bpm alone, and "abc" as neither, so those two fields are then skipped.
    SearchCriteria(const QString &text, int fieldMask)
        : m_text(text)
        , m_key(TrackColumns::key(text))
        , m_mask(fieldMask)
    {
        m_bpm = text.toFloat(&m_isBpm);
        m_trackNumber = text.toInt(&m_isTrackNumber);
        for (const FoldedField &f : foldedFieldBits)
            if (m_mask & f.bit)
                m_foldedFields.append(f.field);
    }

    // The text fields the index must hold for this search.
    const QVector<TrackField> &foldedFields() const { return m_foldedFields; }

    // Whether a track the index does not hold matches.
    bool matches(const TrackRecord &track) const
    {
        // Folds the record's text with the same function as the search text, so that a track
        // outside the index matches by the same rule as one inside.
        for (const TrackField field : m_foldedFields)
            if (TrackColumns::key(track.value(field)).contains(m_key))
                return true;
        return matchesRecord(track);
    }

    // Marks the rows of the index that match.
    void markMatches(const TrackColumns &index, std::vector<char> &matched) const
    {
        for (const TrackField field : m_foldedFields)
            index.markMatches(field, m_key, matched);
        // Title and artist alone (0x3) leave no bit outside FoldedMask, and the records are not
        // touched. With bpm added (0x43), 0x40 is left and the rows not yet marked are checked one
        // by one.
        if (!(m_mask & ~FoldedMask))
            return;
        for (int row = 0; row < index.size(); ++row)
            if (!matched[size_t(row)] && matchesRecord(*index.track(row)))
                matched[size_t(row)] = 1;
    }

private:
    static constexpr int FoldedMask = SearchTitle | SearchArtist | SearchFileName | SearchAlbum | SearchGenre
                                      | SearchComment | SearchAlbumArtist;

    // The fields compared by rules of their own. A year matches by its beginning, so "199" finds
    // 1990 to 1999. Bpm is compared without its fraction, so "128" finds 128.0 as well as 128.9. A
    // track number must be equal, and a key matches when its name contains the text.
    bool matchesRecord(const TrackRecord &track) const
    {
        if ((m_mask & SearchYear) && track.year().startsWith(m_text, Qt::CaseInsensitive))
            return true;
        if ((m_mask & SearchBpm) && m_isBpm && int(track.bpm()) == int(m_bpm))
            return true;
        if ((m_mask & SearchTrackNumber) && m_isTrackNumber && track.trackNumber() == m_trackNumber)
            return true;
        if (m_mask & SearchKey) {
            // The range check guards the name table: a track without a known key would otherwise
            // index outside it.
            const int key = track.key();
            if (key >= 0 && key < 24 && QLatin1String(common::keyNames[size_t(key)]).contains(m_text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

    QString m_text;
    QByteArray m_key; // the text as the index compares it
    int m_mask;
    QVector<TrackField> m_foldedFields;
    float m_bpm = 0;
    bool m_isBpm = false;
    int m_trackNumber = 0;
    bool m_isTrackNumber = false;
};

// The running total of track lengths, in whole seconds.
int addLength(int total, const TrackRecord &track)
{
    // The fraction is dropped at each step: 10 plus 200.6 gives 210, and another 200.6 gives 410,
    // not 411. A float holds whole numbers exactly up to 16777216, so for larger totals the order
    // of adding can change the result.
    return int(track.value(TrackField::length).toFloat() + float(total));
}

} // namespace

std::unique_lock<std::mutex> VPlaylistDatabase::lockCache() const
{
    // The gate comes before the mutex: waiting with the mutex held would block everyone who needs
    // it until the gate opens.
    m_loadGate.wait();
    return std::unique_lock<std::mutex>(m_cacheLock);
}

std::unique_lock<std::mutex> VPlaylistDatabase::lockSearch() const
{
    // Code that holds this lock may go on to take the cache lock, as updateColumns does. Taking
    // them the other way round could deadlock.
    m_loadGate.wait();
    return std::unique_lock<std::mutex>(m_searchLock);
}

bool VPlaylistDatabase::isBuiltInSound(const QString &path)
{
    for (const char *sound : builtInSounds)
        if (path == QLatin1String(sound))
            return true;
    return false;
}

void VPlaylistDatabase::addTrackToCache(const QString &path, const TrackPtr &track)
{
    if (!track || isBuiltInSound(path))
        return;
    {
        const auto lock = lockCache();
        m_cache.insert(path, track);
        // Raised even when the path was cached already, since the record behind it may be another
        // one and the index has to notice.
        ++m_cacheGeneration;
    }
    {
        // Once both lists are to be made again, a load of many records asks no more.
        std::lock_guard<std::mutex> lock(m_listsLock);
        if (m_artistsChanged && m_genresChanged)
            return;
    }
    const QString artist = track->artist();
    const QString genre = track->genre();
    std::lock_guard<std::mutex> lock(m_listsLock);
    // The set is only compared, not extended: the flag stays up until clearArtistsGenresChanged,
    // and setArtistSet brings the new set.
    if (!m_artistSet.contains(artist))
        m_artistsChanged = true;
    if (!m_genreSet.contains(genre))
        m_genresChanged = true;
}

// Copying a QHash shares its data, so the cache lock is held for a moment only and the walk over
// the tracks runs without it. A writer that comes meanwhile gets its own copy of the hash. The
// records are shared, so the snapshot fixes which tracks there are, not what their fields say.
VPlaylistDatabase::CacheSnapshot::CacheSnapshot(const VPlaylistDatabase &library)
    : m_lock(library.m_cacheLock)
{
    const auto lock = library.lockCache();
    m_tracks = library.m_cache;
    m_generation = library.m_cacheGeneration;
}

VPlaylistDatabase::CacheSnapshot::~CacheSnapshot()
{
    // The share is given up under the lock its writers take, so that it cannot vanish while one of
    // them checks whether the hash is shared. The library must outlive the snapshot, whose lock is
    // the library's own.
    std::lock_guard<std::mutex> lock(m_lock);
    m_tracks = {};
}

TrackPtr VPlaylistDatabase::getTrack(const QString &path) const
{
    // An empty path (an empty deck's) names no track: asked while the tracks load, it waits for nothing.
    if (path.isEmpty())
        return {};
    const auto lock = lockCache();
    return m_cache.value(path);
}

// The result has one entry per path, in the same order, with a null record for a path the cache
// does not hold; callers can therefore match entries by position. The generation is read under the
// same lock and so belongs to exactly these records.
TrackList VPlaylistDatabase::getTracks(const QStringList &paths, quint64 *generation) const
{
    TrackList tracks;
    tracks.reserve(paths.size());
    const auto lock = lockCache();
    for (const QString &path : paths)
        tracks.append(m_cache.value(path));
    if (generation)
        *generation = m_cacheGeneration;
    return tracks;
}

quint64 VPlaylistDatabase::cacheGeneration() const
{
    const auto lock = lockCache();
    return m_cacheGeneration;
}

bool VPlaylistDatabase::containsTrack(const QString &path) const
{
    if (path.isEmpty())
        return false;
    const auto lock = lockCache();
    return m_cache.contains(path);
}

bool VPlaylistDatabase::containsTrackKey(const QString &path) const
{
    const auto lock = lockCache();
    for (auto it = m_cache.keyBegin(); it != m_cache.keyEnd(); ++it)
        if (*it == path)
            return true;
    return false;
}

void VPlaylistDatabase::removeFromCache(const QString &path)
{
    const auto lock = lockCache();
    // A path that was not cached leaves the generation alone, which spares the index a needless
    // update.
    if (m_cache.remove(path))
        ++m_cacheGeneration;
}

QStringList VPlaylistDatabase::cachedPaths() const
{
    const auto lock = lockCache();
    return m_cache.keys();
}

TrackList VPlaylistDatabase::allTracks() const
{
    const auto lock = lockCache();
    return m_cache.values();
}

int VPlaylistDatabase::trackCount() const
{
    const auto lock = lockCache();
    return m_cache.size();
}

void VPlaylistDatabase::setCurrentTracks(const TrackList &list, int view)
{
    // Declared before the guard and therefore destroyed after it: freeing a long list does not
    // keep other threads from the view lists.
    TrackList replaced; // let go of outside the lock
    std::lock_guard<std::mutex> lock(m_viewListsLock);
    TrackList &held = m_viewLists[view];
    replaced.swap(held);
    held = list;
    // The path index follows the list published last; it is made when asked
    // for, so that publishing a large list costs no walk over its records.
    m_rowIndexView = view;
    m_rowIndex.clear();
    m_rowIndexMade = false;
}

TrackList VPlaylistDatabase::getCurrentTracks(int view) const
{
    std::lock_guard<std::mutex> lock(m_viewListsLock);
    return m_viewLists.value(view);
}

void VPlaylistDatabase::clearCurrentTracks(int view)
{
    setCurrentTracks({}, view);
}

void VPlaylistDatabase::removeFromCurrentTracks(const TrackPtr &track, int view)
{
    TrackList list;
    {
        // The block ends before setCurrentTracks is called, which takes the same non-recursive
        // lock.
        std::lock_guard<std::mutex> lock(m_viewListsLock);
        const auto found = m_viewLists.constFind(view);
        if (found == m_viewLists.constEnd())
            return;
        list = *found;
    }
    list.removeAll(track);
    setCurrentTracks(list, view);
}

// Looks in the list published last, whichever view that was. A path listed twice gives its last
// row, because a later insert replaces the earlier one. An unknown path gives 0, which is also the
// number of the first row.
int VPlaylistDatabase::rowOfTrack(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_viewListsLock);
    if (!m_rowIndexMade) {
        const TrackList list = m_viewLists.value(m_rowIndexView);
        for (int row = 0; row < list.size(); ++row)
            if (list.at(row))
                m_rowIndex.insert(list.at(row)->absolutePath(), row);
        m_rowIndexMade = true;
    }
    return m_rowIndex.value(path, 0);
}

// Appends to out and adds to totalSeconds, so the caller sets their starting values; the return
// value counts just the tracks added by this call. Mode 1 takes tracks played within the range, 2
// those first seen within it, 3 all songs, 4 a genre containing the text and 5 an artist equal to
// it. Other modes find nothing.
int VPlaylistDatabase::getTracksBySource(TrackList &out, int &totalSeconds, const QDateTime &from, const QDateTime &to,
                                         int mode, const QString &text, bool excludeQobuz, bool excludeBeatport,
                                         bool excludeBeatsource)
{
    m_loadGate.wait();
    StreamingAccountProbe probe;
    {
        std::lock_guard<std::mutex> lock(m_listsLock);
        // Copied out and called after the lock is released, so that a slow probe does not hold up
        // the lists, and one that asks the library for them does not deadlock.
        probe = m_accountProbe;
    }
    // The first value lets SoundCloud tracks in, the second Tidal tracks. Without a probe both
    // stay out.
    const QPair<bool, bool> account = probe ? probe() : qMakePair(false, false);
    using Source = TrackColumns::Source;
    // Whether the account settings and the exclusions let the source in.
    bool admits[7] = {};
    admits[int(Source::Local)] = admits[int(Source::SoundCloudFree)] = true;
    admits[int(Source::Qobuz)] = !excludeQobuz;
    admits[int(Source::Beatport)] = !excludeBeatport;
    admits[int(Source::Beatsource)] = !excludeBeatsource;
    admits[int(Source::SoundCloud)] = account.first;
    admits[int(Source::Tidal)] = account.second;
    if (mode >= 1 && mode <= 3)
        return tracksByColumns(out, totalSeconds, from, to, mode, admits);

    // Genre and artist are compared on the records themselves, so these two modes walk a snapshot
    // and need no search lock.
    const CacheSnapshot snapshot(*this);
    const QHash<QString, TrackPtr> &cache = snapshot.tracks();
    int count = 0;
    for (const TrackPtr &track : qAsConst(cache)) {
        const bool taken = mode == 4 ? track->genre().contains(text, Qt::CaseInsensitive)
                           : mode == 5 ? track->artist().compare(text, Qt::CaseInsensitive) == 0
                                       : false;
        if (!taken || !admits[int(TrackColumns::sourceOf(track->absolutePath()))])
            continue;
        ++count;
        totalSeconds = addLength(totalSeconds, *track);
        out.append(track);
    }
    return count;
}

int VPlaylistDatabase::tracksByColumns(TrackList &out, int &totalSeconds, const QDateTime &from, const QDateTime &to,
                                       int mode, const bool (&admits)[7])
{
    const qint64 fromSeconds = from.toSecsSinceEpoch();
    const qint64 toSeconds = to.toSecsSinceEpoch();
    const qint64 fromMSecs = from.toMSecsSinceEpoch();
    const qint64 toMSecs = to.toMSecsSinceEpoch();
    int admitted = 0;
    // Packs the admitted sources into one number, bit n for source n, so that the remembered list
    // can be checked with one comparison: sources 0 and 2 alone give 1 + 4 = 5.
    for (int source = 0; source < 7; ++source)
        admitted |= admits[source] << source;
    const auto lock = lockSearch();
    updateColumns();
    TrackColumns &columns = m_columns;
    // All Songs reads no clock: on unchanged rows it is the list made before.
    AllSongs &memo = m_allSongs;
    // The remembered seconds were added up from 0, so they serve only a caller who starts at 0
    // too. The date range is not compared, because mode 3 does not read it.
    const bool remembered = mode == 3 && totalSeconds == 0;
    if (remembered && memo.changes == columns.changes() && memo.admitted == admitted) {
        out += memo.list;
        totalSeconds = memo.seconds;
        return memo.list.size();
    }

    std::vector<int> rows;
    std::vector<std::pair<qint64, int>> byAge; // age, row
    const quint8 notSong = TrackColumns::SampleKind | TrackColumns::RecordingKind | TrackColumns::PackKind;
    // All Songs comes in the lists' default order, which their sort then finds made.
    const std::vector<int> *order = mode == 3 ? &columns.rowsInOrderOf(DefaultSortField) : nullptr;
    for (int at = 0; at < columns.size(); ++at) {
        const int row = order ? (*order)[size_t(at)] : at;
        bool taken = false;
        switch (mode) {
        case 1: {
            const qint64 played = columns.lastPlayed(row);
            // Both ends count, in milliseconds. NoMoment marks a track that was never played and
            // has to be ruled out before the comparison.
            taken = played != TrackColumns::NoMoment && fromMSecs <= played && played <= toMSecs;
            break;
        }
        case 2: {
            const qint64 seen = columns.firstSeen(row);
            const qint64 seconds = seen / 1000;
            // Neither end counts here, and the milliseconds are cut off first: with a range
            // starting at second 100, a track first seen at 100900 ms falls on second 100 and is
            // left out, while one at 101000 ms is taken.
            taken = seen != TrackColumns::NoMoment && fromSeconds < seconds && seconds < toSeconds;
            // The age is the distance to the range's end: with an end of 500, a track seen at 480
            // gets 20 and one seen at 450 gets 50, so ascending order puts the newest first.
            if (taken && admits[int(columns.source(row))])
                byAge.emplace_back(toSeconds - seconds, row);
            break;
        }
        default:
            // Any one of the three kind bits is enough to keep a track out of All Songs.
            taken = !(columns.kind(row) & notSong);
            break;
        }
        if (!taken || !admits[int(columns.source(row))])
            continue;
        totalSeconds = int(columns.length(row) + float(totalSeconds));
        if (mode != 2)
            rows.push_back(row);
    }
    if (mode == 2) {
        // Stable, so that tracks first seen in the same second keep the order of their rows.
        std::stable_sort(byAge.begin(), byAge.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &entry : byAge)
            rows.push_back(entry.second);
    }
    // Made before the rows are moved into noteRows, which leaves the vector without them.
    const TrackList list = columns.tracksOf(rows);
    columns.noteRows(list, std::move(rows));
    out += list;
    if (remembered)
        memo = {columns.changes(), admitted, list, totalSeconds};
    return list.size();
}

int VPlaylistDatabase::getAllSongs(TrackList &out, int &totalSeconds)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The hundred years only fill the parameters, as mode 3 takes tracks of any date. With seconds
    // at 0 a list made before can be handed out without a walk.
    return getTracksBySource(out, totalSeconds, now.addYears(-100), now, 3, QString(), false, false, false);
}

// Filters a list by source and adds the lengths of what stays to seconds. Nothing is copied until
// an entry drops out: for a, b, c with b excluded, a passes uncopied, b starts the kept list with
// a, and c is appended. When all pass, the caller's own list is returned.
TrackList VPlaylistDatabase::admittedTracks(const TrackList &list, int &seconds, bool excludeQobuz,
                                            bool excludeBeatport, bool excludeBeatsource) const
{
    using Source = TrackColumns::Source;
    const auto admits = [&](Source source) {
        return !(source == Source::Qobuz && excludeQobuz) && !(source == Source::Beatport && excludeBeatport)
               && !(source == Source::Beatsource && excludeBeatsource);
    };
    const auto lock = lockSearch();
    updateColumns();
    const std::vector<int> &rows = m_columns.rowsOf(list);
    TrackList kept;
    std::vector<int> keptRows;
    bool all = true;
    for (int i = 0; i < list.size(); ++i) {
        const int row = rows[size_t(i)];
        const TrackPtr &track = list.at(i);
        // A negative row means that the index does not hold the track; its source then comes from
        // its path, and a null entry is left out.
        const bool admitted =
            row >= 0 ? admits(m_columns.source(row))
                     : track && admits(TrackColumns::sourceOf(track->absolutePath()));
        if (admitted) {
            seconds = row >= 0 ? int(m_columns.length(row) + float(seconds)) : addLength(seconds, *track);
            if (!all) {
                kept.append(track);
                keptRows.push_back(row);
            }
        } else if (all) {
            // The first entry left out: the entries before it are kept.
            all = false;
            kept = list.mid(0, i);
            keptRows.assign(rows.begin(), rows.begin() + i);
        }
    }
    if (all)
        return list;
    m_columns.noteRows(kept, std::move(keptRows));
    return kept;
}

// The caller holds the search lock, which guards the index. The cache lock is held just to take a
// shared copy with its generation, so that other threads can use the cache while the index is
// brought up to date.
void VPlaylistDatabase::updateColumns(const QVector<TrackField> &fields) const
{
    QHash<QString, TrackPtr> cache;
    quint64 generation = 0;
    {
        const auto lock = lockCache();
        cache = m_cache;
        generation = m_cacheGeneration;
    }
    m_columns.update(cache, generation, fields);
    // The shared copy goes under the lock its writers take: a writer that then
    // finds the cache unshared changes it in place after these reads.
    const auto lock = lockCache();
    cache = {};
}

bool VPlaylistDatabase::allSongsMade() const
{
    quint64 generation = 0;
    {
        const auto lock = lockCache();
        // This lock is released before the search lock is taken, which keeps to the order of the
        // two.
        generation = m_cacheGeneration;
    }
    const auto lock = lockSearch();
    // The admitted mask is never negative once a list has been made, so a negative one says that
    // there is none yet.
    return m_columns.holdsGeneration(generation) && m_allSongs.admitted >= 0
           && m_allSongs.changes == m_columns.changes();
}

void VPlaylistDatabase::buildColumnsInBackground()
{
    // One build waiting to start takes every load's tracks.
    if (m_columnsBuildQueued.exchange(true))
        return;
    startPoolJob([this] {
        // Cleared before the cache is read: tracks added from here on can queue another build.
        // Clearing it at the end would lose a request made during this one.
        m_columnsBuildQueued = false;
        // All Songs, which reads them all and is kept until a row changes.
        TrackList list;
        int seconds = 0;
        // The list and its seconds are thrown away; what counts is that the index and the
        // remembered list are now made.
        getAllSongs(list, seconds);
        // Then the values the first sorts by the common columns read, in a
        // job of its own: a list the window waits for meanwhile is made first.
        startPoolJob([this] {
            {
                const auto lock = lockSearch();
                m_columns.holdSortFields(FirstSortFields);
            }
            // The pages the load and the build used for a while go back to the system.
            malloc_trim(0);
        });
    });
}

// The callback runs with the search lock held, so it must not call a method that takes the lock
// again, such as searchTracks. It gets one row per entry of the list, negative where the index
// does not hold the track.
void VPlaylistDatabase::readColumns(const TrackList &list, quint64 sortFields,
                                   const std::function<void(const TrackColumns &, const std::vector<int> &)> &read) const
{
    const auto lock = lockSearch();
    updateColumns();
    m_columns.holdSortFields(sortFields);
    read(m_columns, m_columns.rowsOf(list));
}

void VPlaylistDatabase::noteListRows(const TrackList &list, std::vector<int> rows) const
{
    const auto lock = lockSearch();
    m_columns.noteRows(list, std::move(rows));
}

QStringList VPlaylistDatabase::untaggedPaths(const TrackList &list) const
{
    const auto lock = lockSearch();
    updateColumns();
    const std::vector<int> &rows = m_columns.rowsOf(list);
    QStringList paths;
    for (int i = 0; i < list.size(); ++i) {
        const int row = rows[size_t(i)];
        // An indexed track is judged by its column, without touching the record; one outside the
        // index is asked directly, and null entries are passed over.
        if (row >= 0 && !(m_columns.kind(row) & TrackColumns::TagsReadKind))
            paths.append(m_columns.path(row));
        else if (row < 0 && list.at(i) && !list.at(i)->tagsRead)
            paths.append(list.at(i)->absolutePath());
    }
    return paths;
}

// Turns a history entry's text into its first and last moment: kind 16 reads a year, 52 a month
// name and a year, 53 year, month and day, each joined by hyphens. On unreadable text it returns
// false and leaves from and to as they were.
bool historyPeriodRange(int kind, const QString &text, QDateTime &from, QDateTime &to)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    bool numbers[3] = {false, false, false};
    int values[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        values[i] = parts.at(i).toInt(&numbers[i]);
    QDate first, last;
    if (kind == 16 && numbers[0]) {
        first = QDate(values[0], 1, 1);
        last = QDate(values[0], 12, 31);
    } else if (kind == 52 && parts.size() >= 2 && numbers[1]) {
        const int month = common::parseMonthName(parts.at(0));
        if (month < 0)
            return false;
        first = QDate(values[1], month, 1);
        // The month's length comes from the calendar: for February 2024, 28 days after the 1st
        // gives the 29th.
        last = first.addDays(first.daysInMonth() - 1);
    } else if (kind == 53 && parts.size() >= 3 && numbers[0] && numbers[1] && numbers[2]) {
        first = last = QDate(values[0], values[1], values[2]);
    }
    // Catches an unknown kind, where both dates are still unset, as well as days that do not
    // exist, such as 2023-02-30.
    if (!first.isValid() || !last.isValid())
        return false;
    from = QDateTime(first, QTime(0, 0, 0));
    to = QDateTime(last, QTime(23, 59, 59));
    return true;
}

// Lists the entries below a history node: category 16 gives the years played in, 52 the months of
// the year in text, 53 the days of the month in text. The period is therefore read one level up,
// as kind 16 for months and kind 52 for days.
QStringList VPlaylistDatabase::historyItems(int category, const QString &text)
{
    QDateTime from, to;
    if (category == 16) {
        to = QDateTime::currentDateTime();
        from = to.addYears(-100);
    } else if (category != 52 && category != 53) {
        return {};
    } else if (!historyPeriodRange(category == 52 ? 16 : 52, text, from, to)) {
        return {};
    }
    TrackList played;
    int seconds = 0;
    getTracksBySource(played, seconds, from, to, 1, QString(), false, false, false);

    QStringList items;
    if (category == 53) {
        // Days appear in the order in which the played tracks first bring them up; they are not
        // sorted.
        for (const TrackPtr &track : qAsConst(played)) {
            const QString day = track->lastPlayed().date().toString(QStringLiteral("yyyy-MM-dd"));
            if (!items.contains(day, Qt::CaseInsensitive))
                items.append(day);
        }
        return items;
    }
    // The map drops repeats and sorts by number, so that months come in calendar order and not by
    // name.
    std::map<int, bool> distinct;
    for (const TrackPtr &track : qAsConst(played)) {
        const QDate date = track->lastPlayed().date();
        distinct[category == 16 ? date.year() : date.month()] = true;
    }
    for (const auto &entry : distinct)
        items.append(category == 16 ? QString::number(entry.first) : common::monthName(entry.first));
    return items;
}

// Marks the matching rows and hands them to use while the search lock is still held. The marks
// belong to the index and are reused by the next search, so use must not keep them or start
// another search. The function passed along tests tracks that have no row.
int VPlaylistDatabase::runSearch(const QString &text, int fieldMask, const SearchUse &use) const
{
    const SearchCriteria criteria(text, fieldMask);
    const auto lock = lockSearch();
    updateColumns(criteria.foldedFields());
    std::vector<char> &matched = m_columns.clearedMarks();
    criteria.markMatches(m_columns, matched);
    return use(m_columns, matched, [&criteria](const TrackRecord &track) { return criteria.matches(track); });
}

// Returns the total length of the matches in whole seconds, not their number.
int VPlaylistDatabase::searchTracks(TrackList &out, const QString &text, int fieldMask) const
{
    return runSearch(text, fieldMask, [&out](TrackColumns &index, const std::vector<char> &matched, const auto &) {
        int seconds = 0;
        out += index.markedTracks(matched, seconds);
        return seconds;
    });
}

int VPlaylistDatabase::searchTracks(TrackList &out, const TrackList &among, const QString &text, int fieldMask) const
{
    return runSearch(text, fieldMask,
                     [&](TrackColumns &index, const std::vector<char> &matched, const auto &matchesOutside) {
                         int seconds = 0;
                         const std::vector<int> &rows = index.rowsOf(among);
                         // At entry i the node of i + 2 * ahead is fetched; by the time the walk
                         // has moved on by ahead, that node can be read without waiting and the
                         // record it points to is fetched in turn.
                         constexpr int ahead = TrackColumns::FetchAhead;
                         for (int i = 0; i < among.size(); ++i) {
                             // A copy writes to the counts just before a matched
                             // record: its list node and then it are fetched ahead.
                             if (i + 2 * ahead < among.size())
                                 __builtin_prefetch(&among.at(i + 2 * ahead));
                             if (i + ahead < among.size() && rows[size_t(i + ahead)] >= 0
                                 && matched[size_t(rows[size_t(i + ahead)])])
                                 __builtin_prefetch(among.at(i + ahead).data());
                             const TrackPtr &track = among.at(i);
                             if (!track)
                                 continue;
                             const int row = rows[size_t(i)];
                             // Indexed tracks were decided by the marks; the others are tested
                             // here by the same criteria. Matches keep the order of the given
                             // list.
                             if (row >= 0 ? !matched[size_t(row)] : !matchesOutside(*track))
                                 continue;
                             out.append(track);
                             seconds = row >= 0 ? int(index.length(row) + float(seconds)) : addLength(seconds, *track);
                         }
                         return seconds;
                     });
}

// Gives the matches in the order of a list that is already sorted, which saves sorting them again.
// Its first orderSorted entries count as sorted, the rest are set aside and follow. Returns false,
// with out, seconds and sortedCount untouched, when the list does not hold every match; the caller
// then needs an ordinary search.
bool VPlaylistDatabase::searchTracksInOrder(TrackList &out, int &seconds, int &sortedCount, const QString &text,
                                            int fieldMask, const TrackList &order, int orderSorted) const
{
    bool held = false;
    runSearch(text, fieldMask, [&](TrackColumns &index, const std::vector<char> &matched, const auto &) {
        std::vector<char> left = matched;
        const int found = int(std::count(matched.cbegin(), matched.cend(), char(1)));
        std::vector<int> sorted, aside;
        const std::vector<int> &rows = index.rowsOf(order);
        for (int i = 0; i < order.size(); ++i) {
            const int row = rows[size_t(i)];
            if (row < 0 || !left[size_t(row)])
                continue;
            // A taken row is unmarked, so that a track listed twice is taken once and the count
            // below stays right.
            left[size_t(row)] = 0;
            (i < orderSorted ? sorted : aside).push_back(row);
        }
        // With three matches of which the list holds two, 2 differs from 3 and the attempt ends
        // before anything is written.
        if (int(sorted.size() + aside.size()) != found)
            return 0;
        // The set-aside tracks keep the search's own order, that of the rows.
        std::sort(aside.begin(), aside.end());
        sortedCount = int(sorted.size());
        sorted.insert(sorted.end(), aside.cbegin(), aside.cend());
        out += index.tracksOf(sorted);
        // Added up in the search's own order, as an unordered search does.
        for (int row = 0; row < index.size(); ++row)
            if (matched[size_t(row)])
                seconds = int(index.length(row) + float(seconds));
        held = true;
        return 0;
    });
    return held;
}

QStringList VPlaylistDatabase::getArtists() const
{
    const CacheSnapshot snapshot(*this);
    const QHash<QString, TrackPtr> &cache = snapshot.tracks();
    QSet<QString> artists;
    for (const TrackPtr &track : qAsConst(cache)) {
        const QString artist = track->artist();
        if (!artist.isEmpty())
            artists.insert(artist);
    }
    // Comes from a set and so in no particular order; a caller that shows the names sorts them.
    return artists.values();
}

void VPlaylistDatabase::collectGenres(QSet<QString> &genres) const
{
    const CacheSnapshot snapshot(*this);
    const QHash<QString, TrackPtr> &cache = snapshot.tracks();
    for (const TrackPtr &track : qAsConst(cache)) {
        const QString genre = track->genre();
        if (!genre.isEmpty())
            genres.insert(genre);
    }
}

QStringList VPlaylistDatabase::getGenres() const
{
    QSet<QString> genres;
    collectGenres(genres);
    return genres.values();
}

bool VPlaylistDatabase::addSamplePath(const QString &path)
{
    {
        std::lock_guard<std::mutex> lock(m_listsLock);
        if (!m_sampleList.contains(path))
            m_sampleList.append(path);
    }
    // Asked after the lists lock is released, because containsTrack can wait for the load. True
    // means that the path has no record in the cache yet.
    return !containsTrack(path);
}

bool VPlaylistDatabase::addRecordingPath(const QString &path)
{
    // Asked before the lists lock is taken, so that a wait for the load does not block the lists
    // for others.
    const bool cached = containsTrack(path);
    std::lock_guard<std::mutex> lock(m_listsLock);
    if (cached && m_recordingList.contains(path))
        return false;
    m_recordingList.append(path);
    return true;
}

QStringList VPlaylistDatabase::getSamplePaths(bool packFilesOnly) const
{
    QStringList paths;
    // Walks a copy, so that the lists lock is not held during the file checks. Files that are gone
    // are skipped; with packFilesOnly, a path without a record is still kept, since nothing says
    // that it is no pack file.
    for (const QString &path : samplePaths()) {
        if (!QFileInfo::exists(path))
            continue;
        const TrackPtr track = getTrack(path);
        if (packFilesOnly && track && !track->isSamplePackFile())
            continue;
        paths.append(path);
    }
    return paths;
}

QStringList VPlaylistDatabase::samplePaths() const
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    return m_sampleList;
}

QStringList VPlaylistDatabase::recordingPaths() const
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    return m_recordingList;
}

QStringList VPlaylistDatabase::getNameFilters() const
{
    return m_nameFilters;
}

void VPlaylistDatabase::setColumnOrder(const QList<int> &order)
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    m_columnOrder = order;
}

QList<int> VPlaylistDatabase::columnOrder() const
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    return m_columnOrder;
}

void VPlaylistDatabase::getVisibleColumns()
{
    QList<int> order;
    {
        std::lock_guard<std::mutex> lock(m_listsLock);
        order = m_columnOrder;
    }
    // The order is indexed by column below, so one of any other length is not used and the visible
    // columns stay as they are.
    if (order.size() != TrackFieldCount)
        return;
    QList<int> visible;
    for (int column = 0; column < TrackFieldCount; ++column) {
        const QString text = settings_manager::instance()->get_value(
            SETTINGS_BROWSER, QStringLiteral("SHOWCOL%1").arg(column));
        const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A setting of one word switches the column of that number; with two or more words, the
        // first switches the column found at that place in the order. If place 3 of the order
        // holds 7, "1" under SHOWCOL3 shows column 3 and "1 80" shows column 7.
        if (parts.size() < 2) {
            if (text.toInt() != 0)
                visible.append(column);
        } else if (parts.first().toInt() != 0) {
            visible.append(order.at(column));
        }
    }
    std::sort(visible.begin(), visible.end());
    std::lock_guard<std::mutex> lock(m_listsLock);
    m_visibleColumns = visible;
}

QList<int> VPlaylistDatabase::visibleColumnList() const
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    return m_visibleColumns;
}

QImage VPlaylistDatabase::getListIcon(int index) const
{
    if (index < 0 || index >= int(std::size(m_listIcons)))
        return {};
    return m_listIcons[index];
}

void VPlaylistDatabase::setArtistSet(const QSet<QString> &artists)
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    // Leaves the changed flag alone; clearArtistsGenresChanged lowers it for artists and genres
    // together.
    m_artistSet = artists;
}

void VPlaylistDatabase::setGenreSet(const QSet<QString> &genres)
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    m_genreSet = genres;
}

bool VPlaylistDatabase::artistsChanged() const
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    return m_artistsChanged;
}

bool VPlaylistDatabase::genresChanged() const
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    return m_genresChanged;
}

void VPlaylistDatabase::clearArtistsGenresChanged()
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    m_artistsChanged = false;
    m_genresChanged = false;
}

QString VPlaylistDatabase::currentListKey() const
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    return m_currentListKey;
}

void VPlaylistDatabase::setCurrentListKey(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    m_currentListKey = key;
}

void VPlaylistDatabase::setStreamingAccountProbe(StreamingAccountProbe probe)
{
    std::lock_guard<std::mutex> lock(m_listsLock);
    // An empty probe is allowed: getTracksBySource then treats both accounts as absent.
    m_accountProbe = std::move(probe);
}

} // namespace dj::dbase
