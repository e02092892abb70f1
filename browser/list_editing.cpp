// Changes of the shown list outside the category loaders.
#include "browser/search_table_model.h"

#include "browser/service_sign_ins.h"
#include "dbase/vplaylist_database.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cstdlib>

namespace dj::dbase {
namespace {

// The list without the entries at the rows (any order, repeats and rows
// outside it ignored).
TrackList withoutRows(TrackList list, const QList<int> &rows)
{
    // Rows are sorted, rid of repeats and removed from the highest down, since each removal shifts
    // the entries after it. Rows 3, 1, 3 of A B C D E take out D, then B, and leave A C E.
    QList<int> sortedRows = rows;
    std::sort(sortedRows.begin(), sortedRows.end());
    sortedRows.erase(std::unique(sortedRows.begin(), sortedRows.end()), sortedRows.end());
    for (auto row = sortedRows.crbegin(); row != sortedRows.crend(); ++row)
        if (*row >= 0 && *row < list.size())
            list.removeAt(*row);
    return list;
}

} // namespace

void SearchTableModel::removeTracks(const QList<int> &rows, bool)
{
    beginResetModel();
    // The rows count in searchResults while a search is active, and in list 0 otherwise.
    if (isSearchActive()) {
        // A record leaves the list wherever it stands, so it leaves the results too.
        QSet<const TrackRecord *> removed;
        for (const int row : rows) {
            if (row >= 0 && row < searchResults.size()) {
                library->removeFromCurrentTracks(searchResults.at(row), 0);
                removed.insert(searchResults.at(row).data());
            }
        }
        // Erased only after the loop, so the rows keep their meaning while they are read. Records
        // are compared by pointer: one that stands twice goes from both places.
        searchResults.erase(std::remove_if(searchResults.begin(), searchResults.end(),
                                           [&removed](const TrackPtr &track) { return removed.contains(track.data()); }),
                            searchResults.end());
        searchTotalSeconds = 0;
        for (const TrackPtr &track : qAsConst(searchResults))
            searchTotalSeconds = addLength(searchTotalSeconds, track);
    } else {
        publish(withoutRows(library->getCurrentTracks(0), rows));
    }
    recountTotalTime();
    endResetModel();
}

void SearchTableModel::removeDuplicates()
{
    beginResetModel();
    const TrackList list = library->getCurrentTracks(0);
    TrackList kept;
    QSet<QString> seen;
    for (const TrackPtr &track : list) {
        // The first entry of a path stays: A B A C B becomes A B C. Null entries share the empty
        // path, so one of them at most is kept.
        const QString path = track ? track->absolutePath() : QString();
        if (seen.contains(path))
            continue;
        seen.insert(path);
        kept.append(track);
    }
    if (kept.size() != list.size()) {
        publish(kept);
        recountTotalTime();
    }
    endResetModel();
}

void SearchTableModel::ReplaceTracks(const TrackList &tracks)
{
    beginResetModel();
    totalSeconds = 0;
    TrackList list;
    QStringList untagged;
    for (const TrackPtr &given : tracks) {
        if (!given)
            continue;
        const QString path = given->absolutePath();
        if (const TrackPtr cached = library->getTrack(path)) {
            list.append(cached);
            totalSeconds = addLength(totalSeconds, cached);
            const QDateTime modified = QFileInfo(path).lastModified();
            // A file whose date is off by a second or more has its tags read again: 400 ms is
            // ignored, 1500 ms is not. An invalid date, as for a missing file, gives a difference
            // of 0 and queues nothing.
            if (std::llabs(cached->date(TrackField::filedate).msecsTo(modified)) >= 1000) {
                // Set at once, so that the next call sees matching dates and does not queue the
                // file again.
                cached->setDate(TrackField::filedate, modified);
                untagged.append(path);
            }
        } else {
            // A list from outside (an iTunes playlist) is shown, not taken into the library.
            list.append(given);
            totalSeconds = addLength(totalSeconds, given);
        }
    }
    publish(list);
    endResetModel();
    if (!untagged.isEmpty())
        library->readTags(untagged, false);
}

void SearchTableModel::clearTracks()
{
    beginResetModel();
    publish({});
    endResetModel();
}

void SearchTableModel::clearAll()
{
    clearTracks();
}

void SearchTableModel::shufflePlaylist()
{
    beginResetModel();
    TrackList list = library->getCurrentTracks(0);
    std::shuffle(list.begin(), list.end(), *QRandomGenerator::global());
    publish(list);
    endResetModel();
}

void SearchTableModel::publishEdited(const TrackList &list)
{
    beginResetModel();
    publish(list);
    recountTotalTime();
    endResetModel();
}

void SearchTableModel::updateTrackRows(const TrackList &tracks)
{
    if (tracks.isEmpty())
        return;
    // One pass over the list makes each lookup below cheap; a path that stands twice maps to its
    // last row.
    QHash<QString, int> rows;
    const TrackList list = library->getCurrentTracks(viewId);
    for (int row = 0; row < list.size(); ++row)
        if (list.at(row))
            rows.insert(list.at(row)->absolutePath(), row);
    recountTotalTime();
    for (const TrackPtr &track : tracks) {
        const auto found = track ? rows.constFind(track->absolutePath()) : rows.constEnd();
        if (found == rows.constEnd())
            continue;
        const QModelIndex first = index(*found, 0);
        const QModelIndex last = index(*found, columnCount() - 1);
        if (first.isValid() && last.isValid())
            emit dataChanged(first, last);
    }
}

void SearchTableModel::updateTrackFiles(TrackList tracks, QString selectedDir)
{
    // The worker's answer may come after another list was chosen; it is then dropped without
    // touching the rows or the loading message.
    if (QDir(selectedDir) != QDir(library->currentListKey()))
        return;
    emit sendLoadingMessage(QString());
    const ServiceSignIns signIns = serviceSignIns();
    totalSeconds = 0;
    const TrackList kept =
        library->admittedTracks(tracks, totalSeconds, !signIns.qobuz, !signIns.beatport, !signIns.beatsource);
    beginResetModel();
    publish(kept);
    // Sorted within the same reset, so views do not see the unsorted list.
    sortShownLists(sortKeys);
    endResetModel();
    emit updateTable();
}

void SearchTableModel::setRRTracks(TrackList tracks)
{
    beginResetModel();
    TrackList list;
    for (const TrackPtr &given : qAsConst(tracks)) {
        if (!given)
            continue;
        const QString path = given->absolutePath();
        TrackPtr taken;
        if (path.startsWith(QLatin1String("SOUNDCLOUD://")) && !path.startsWith(QLatin1String("SOUNDCLOUD://free/")))
            taken = library->getTrack(QStringLiteral("SOUNDCLOUD://free/") + path.mid(13));
        if (!taken)
            taken = library->getTrack(path);
        if (!taken) {
            taken = given;
            library->addTrackToCache(path, taken);
        }
        list.append(taken);
        library->saveTrackAsync(taken);
    }
    publish(list);
    endResetModel();
    // Called after the reset has ended, because dataChanged must not reach views in the middle of
    // one; this also recounts the total time.
    updateTrackRows(list);
    emit updateTable();
}

// Picks the row of the best match for a reference track among the shown tracks least played this
// session, or -1 when there is none. Deck 1 reads index 1 and deck 2 index 0; other decks, or an
// empty path there, fall back to lastDeckTrackPath.
int SearchTableModel::bestNextTrackRow(int deck)
{
    QString reference = deck == 1 ? deckTrackPaths[1] : deck == 2 ? deckTrackPaths[0] : lastDeckTrackPath;
    if (reference.isEmpty())
        reference = lastDeckTrackPath;
    const TrackList list = shownList();
    if (list.isEmpty())
        return -1;
    if (reference.isEmpty())
        return 0;

    // Only the least played compete: with counts 2, 0, 1, 0 the two zeros remain, so one good
    // match is not picked over and over.
    int lowest = 100000;
    for (const TrackPtr &track : list)
        if (track && track->absolutePath() != reference)
            lowest = std::min(lowest, track->sessionPlayCount());
    TrackList candidates;
    for (const TrackPtr &track : list)
        if (track && track->absolutePath() != reference && track->sessionPlayCount() == lowest)
            candidates.append(track);
    if (candidates.isEmpty())
        return -1;

    // The reference's count is raised when it is no higher than the lowest, so that it does not
    // rank ahead of the others once another track is the reference.
    const TrackPtr referenceTrack = library->getTrack(reference);
    if (referenceTrack && referenceTrack->sessionPlayCount() <= lowest)
        referenceTrack->incrementSessionPlayCount();
    // The first candidate stays the winner when no score is above 0. Ties keep the earlier one:
    // scores 0, 40, 40 pick the second.
    TrackPtr winner = candidates.first();
    int best = 0;
    for (const TrackPtr &candidate : qAsConst(candidates)) {
        const int score = VPlaylistDatabase::matchScore(referenceTrack, candidate->energy(), candidate, true, false);
        if (score > best) {
            best = score;
            winner = candidate;
        }
    }
    const QString path = winner->absolutePath();
    // Without a file on disk the row is still returned, but the raised count puts the track behind
    // the other least played ones next time.
    if (!QFileInfo::exists(path))
        winner->incrementSessionPlayCount();
    // Searched from the end, so a path that stands twice gives its last row.
    for (int row = list.size() - 1; row >= 0; --row)
        if (list.at(row) && list.at(row)->absolutePath() == path)
            return row;
    return -1;
}

} // namespace dj::dbase
