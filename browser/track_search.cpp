// The search bar's filter and the table's sort.
#include "browser/search_table_model.h"

#include "browser/track_images.h"
#include "common/app_settings.h"
#include "dbase/vplaylist_database.h"

#include <algorithm>

namespace dj::dbase {
namespace {

// Columns whose sort values the records' text revisions follow (the dates, the
// cover cache and the decks change without one).
bool followsTextRevisions(const SortKeys &keys)
{
    for (const auto &key : keys) {
        const int column = key.first;
        // The range test relies on the order of the TrackField values from first_played to
        // trackstatus. One such key among several is enough to refuse them all, and isSorted()
        // then never trusts a remembered order.
        if (column == int(TrackField::coverimage) || column == int(TrackField::filedate)
            || (column >= int(TrackField::first_played) && column <= int(TrackField::trackstatus)))
            return false;
    }
    return true;
}

bool isListKey(const QString &key, const char *label)
{
    return key.compare(QLatin1String(label), Qt::CaseInsensitive) == 0;
}

} // namespace

void SearchTableModel::search(const QString &typed, int options)
{
    // Blanks alone are no search: the list shows whole.
    const QString text = typed.trimmed().isEmpty() ? QString() : typed;
    // Each way out below must call endResetModel(), the early returns included, or the views stay
    // in a reset.
    beginResetModel();
    releaseAside(searchResults);
    searchText.clear();
    beatportSearchText.clear();
    beatsourceSearchText.clear();
    searchTotalSeconds = 0;

    // The streaming catalogues search on their service; their lists come with
    // the streaming categories, and the library is not searched for them.
    const QString listKey = library->currentListKey();
    if (isListKey(listKey, "Search Beatport") && !text.isEmpty()) {
        // The text is just kept; this way out neither sorts nor publishes nor emits updateTable.
        beatportSearchText = text;
        endResetModel();
        return;
    }
    if (isListKey(listKey, "Search Beatsource") && !text.isEmpty()) {
        beatsourceSearchText = text;
        endResetModel();
        return;
    }
    if (isListKey(listKey, "SoundCloud Search") || isListKey(listKey, "Tidal Search")) {
        // With text the published list stays as it is; without text it is emptied and the method
        // runs on to the end.
        if (!text.isEmpty()) {
            endResetModel();
            return;
        }
        publish({});
    } else if (!text.isEmpty() || options == 0) {
        searchText = text;
        if (app_settings::instance().browserSettings.get()->globalSearch) {
            // Over a sorted list that holds them all, the results come in its
            // order: no sort is needed.
            const TrackList published = library->getCurrentTracks(0);
            int sortedCount = 0;
            // The shortcut needs the published list to be still in the order of the current keys,
            // with a known count of sorted entries. When the library declines, the plain search
            // runs and the results are sorted below.
            if (publishedSort.sortedCount >= 0 && isSorted(publishedSort, published, sortKeys)
                && library->searchTracksInOrder(searchResults, searchTotalSeconds, sortedCount, text, options,
                                                published, publishedSort.sortedCount))
                remember(resultsSort, searchResults, sortKeys, sortedCount);
            else
                searchTotalSeconds = library->searchTracks(searchResults, text, options);
        } else {
            const TrackList shown = library->getCurrentTracks(0);
            searchTotalSeconds = library->searchTracks(searchResults, shown, text, options);
            // A filter keeps the order of a sorted list.
            if (isSorted(publishedSort, shown, sortKeys))
                remember(resultsSort, searchResults, sortKeys);
        }
    }
    // Results remembered above as sorted are recognised there and not sorted again.
    sortShownLists(sortKeys);
    endResetModel();
    emit updateTable();
}

void SearchTableModel::applySort(SortKeys keys)
{
    beginResetModel();
    sortShownLists(keys);
    endResetModel();
}

void SearchTableModel::sortShownLists(const SortKeys &keys)
{
    // search() passes sortKeys itself, so this may be a self-assignment.
    sortKeys = keys;
    // The published list goes first, because orderLikePublished() takes the order of the results
    // from its memo.
    publish(sorted(publishedSort, library->getCurrentTracks(0), keys));
    // The cheapest way is tried first: results already in order, then the published order carried
    // over, and a full sort last.
    if (isSearchActive() && !isSorted(resultsSort, searchResults, keys) && !orderLikePublished(keys))
        searchResults = sorted(resultsSort, searchResults, keys);
}

bool SearchTableModel::orderLikePublished(const SortKeys &keys)
{
    if (publishedSort.sortedCount < 0 || !isSorted(publishedSort, library->getCurrentTracks(0), keys))
        return false;
    QHash<const TrackRecord *, int> &positions = publishedSort.positions;
    // Built on first need and kept until the memo's list changes.
    if (positions.isEmpty()) {
        positions.reserve(publishedSort.list.size());
        // Walking from the end lets the first row win for a record listed twice, as a later insert
        // replaces the earlier one.
        for (int row = publishedSort.list.size() - 1; row >= 0; --row)
            positions.insert(publishedSort.list.at(row).data(), row);
    }
    QVector<QPair<int, int>> ranked; // position, result row
    ranked.reserve(searchResults.size());
    TrackList aside;
    for (int row = 0; row < searchResults.size(); ++row) {
        const auto found = positions.constFind(searchResults.at(row).data());
        // A result the published list lacks has no position to go by. Nothing has been changed
        // yet, so the caller can still sort the results.
        if (found == positions.constEnd())
            return false;
        // Rows from sortedCount on were set aside by the sort for want of a readable value. They
        // go last, in the order the results had them.
        if (*found < publishedSort.sortedCount)
            ranked.append({*found, row});
        else
            aside.append(searchResults.at(row));
    }
    // With A, B, C published and two of them sorted, the results C, B, A give the pairs (1, 1) for
    // B and (0, 2) for A, and C is set aside: the new order is A, B, C.
    std::sort(ranked.begin(), ranked.end());
    TrackList ordered;
    ordered.reserve(searchResults.size());
    for (const auto &entry : qAsConst(ranked))
        ordered.append(searchResults.at(entry.second));
    ordered += aside;
    const int sortedCount = ranked.size();
    searchResults = ordered;
    remember(resultsSort, searchResults, keys, sortedCount);
    return true;
}

SortContext SearchTableModel::sortContext() const
{
    SortContext context;
    context.deckPaths = deckTrackPaths;
    context.hasCover = [](const QString &coverKey, const QString &path) {
        return trackImages()->hasCover(coverKey, path);
    };
    // The callbacks below capture this pointer by value, not the model.
    VPlaylistDatabase *columns = library;
    context.readColumns = [columns](const TrackList &list, quint64 fields, const SortContext::ColumnsReader &read) {
        columns->readColumns(list, fields, read);
    };
    context.noteRows = [columns](const TrackList &list, std::vector<int> rows) {
        columns->noteListRows(list, std::move(rows));
    };
    return context;
}

TrackList SearchTableModel::sorted(SortMemo &memo, const TrackList &list, const SortKeys &keys)
{
    if (isSorted(memo, list, keys))
        return list;
    // The same unsorted list came again with the same keys, so the earlier result still holds.
    if (!memo.source.isEmpty() && isSorted(memo, memo.list, keys) && memo.source == list)
        return memo.list;
    // A list sorted back by the keys of the list it was made from is that list.
    if (!memo.source.isEmpty() && sortsList(keys) && memo.sourceKeys == keys && isSorted(memo, list, memo.keys)) {
        // Sorting by one key, then another, then the first again ends here: list and source change
        // places with their keys and counts, and no sort runs. The positions belonged to the other
        // list.
        std::swap(memo.list, memo.source);
        std::swap(memo.keys, memo.sourceKeys);
        std::swap(memo.sortedCount, memo.sourceSortedCount);
        memo.positions.clear();
        return memo.list;
    }
    SortContext context = sortContext();
    context.copyOf = [this](const TrackList &source) { return publishedCopies.take(source); };
    // Whether the incoming list was itself sorted, and by which keys, must be read before
    // remember() overwrites the memo; the swap above depends on it later.
    const bool listSorted = isSorted(memo, list, memo.keys);
    const SortKeys listKeys = listSorted ? memo.keys : SortKeys();
    const int listSortedCount = memo.sortedCount;
    int sortedCount = memo.sortedCount;
    // A reversal turns round just the sorted entries: with 3 sorted out of 5, the rows become 2,
    // 1, 0, 3, 4. The count then stays the memo's.
    const TrackList result = isSortedInReverse(memo, list, keys) ? reverseSorted(list, sortedCount, context)
                                                                 : sortTrackList(list, keys, context, &sortedCount);
    remember(memo, result, keys, sortedCount);
    // Set after remember(), which clears the record of the source.
    memo.source = list;
    memo.sourceKeys = listKeys;
    memo.sourceSortedCount = listSortedCount;
    return result;
}

bool SearchTableModel::isSortedInReverse(const SortMemo &memo, const TrackList &list, const SortKeys &keys)
{
    // With several keys, turning one order round does not reverse the whole list. A negative count
    // means it is unknown where the set-aside entries begin.
    if (keys.size() != 1 || memo.sortedCount < 0)
        return false;
    const Qt::SortOrder other = keys.first().second == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    return isSorted(memo, list, {{keys.first().first, other}});
}

bool SearchTableModel::isSorted(const SortMemo &memo, const TrackList &list, const SortKeys &keys)
{
    // The revision covers all records, so a change to any of them ends the memo's validity. The
    // lists are compared last, as that may have to go through their entries.
    return followsTextRevisions(keys) && memo.keys == keys && memo.revision == TrackRecord::allRecordsRevision()
           && memo.list == list;
}

void SearchTableModel::remember(SortMemo &memo, const TrackList &list, const SortKeys &keys, int sortedCount)
{
    releaseAside(memo.list);
    memo.list = list;
    releaseAside(memo.source);
    memo.keys = keys;
    // Taken at the time of the call, so the list must have been sorted from the records as they
    // stand now.
    memo.revision = TrackRecord::allRecordsRevision();
    memo.sortedCount = sortedCount;
    memo.sourceKeys.clear();
    memo.sourceSortedCount = -1;
    memo.positions.clear();
}

} // namespace dj::dbase
