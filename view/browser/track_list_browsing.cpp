/*
 * Fills the track table from the model by category number and looks after sorting, selection and
 * stored browser settings. filterCategory empties the table, records the category, has the model
 * load the rows and then usually sorts them through sortByIndicators, which updates header and
 * model together. Playlists are ordered by column 30 instead, so the earlier keys wait in
 * savedSortKeys, flagged by restoreSort, until another category is chosen. The index helpers turn
 * selection, row visibility and deck matching into model indexes, where an invalid index means no
 * track.
 */
#include "view/browser/track_list_view.h"

#include "browser/category.h"
#include "common/settings_manager.h"
#include "view/browser/track_columns.h"

#include <QItemSelectionModel>

namespace dj::view {

namespace {

bool isQobuzCategory(int kind)
{
    return (kind >= 32 && kind <= 45) || kind == 56;
}

} // namespace

void TrackListView::filterCategory(const QString &text, int kind, const QVariant &value)
{
    namespace c = dbase::category;
    model->clearTracks();
    scrollToTop();
    // Must be set before any sorting below, because sortByIndicators returns at once while this
    // flag is on. Kind 45 still counts as Qobuz, 46 does not, and 56 does.
    qobuzMode = isQobuzCategory(kind);
    category = kind;
    // A playlist's own order gives way to the keys chosen before it.
    if (restoreSort) {
        // Cleared first so that the saved keys are put back once; the playlist branch sets it
        // again.
        restoreSort = false;
        sortByIndicators(savedSortKeys, false);
    }
    // Stays true where the rows should follow the model's current keys. Branches that bring their
    // own order, or show nothing, turn it off.
    bool resort = true;
    switch (kind) {
    case c::Computer:
    case c::Desktop:
    case c::Folder:
    case c::FavoriteFolder:
    case c::Music:
    case c::RemovableDrive:
        model->filterDir(text);
        break;
    case c::ITunesPlaylist:
        model->ReplaceTracks(value.value<dbase::TrackList>());
        break;
    case c::Playlist:
    case c::MyParty:
    case c::ImportedFolderPlaylist:
    case c::SmartPlaylist:
        model->filterPlaylist(text, kind);
        // The keys have to be read before column 30 is applied, since they are the order to return
        // to after the playlist.
        savedSortKeys = model->sortIndicators();
        restoreSort = true;
        sortByIndicators({{30, Qt::AscendingOrder}}, true);
        resort = false;
        break;
    case c::MostPlayed: model->filterMostPlayed(); break;
    case c::LastAdded: model->filterRecentlyAdded(); break;
    case c::Genre: model->filterGenres(text); break;
    case c::HistoryYear:
    case c::HistoryMonth:
    case c::HistoryDay:
        model->filterHistory(text, kind);
        break;
    case c::AllSongs: model->filterAllSongs(); break;
    case c::AllSamples: model->filterAllSamples(); break;
    case c::Artist: model->filterArtists(text); break;
    case c::Mix: model->filterRecordings(); break;
    case c::RecordedSamples: model->filterLoopSamples(); break;
    case c::TopRated: model->filterTopRated(); break;
    case c::DemoSongs: model->filterDemoSongs(text); break;
    case c::SamplesPacks: model->filterSamplesPacks(); break;
    case c::DemoPacks: model->filterDemoPacks(text); break;
    case c::AllDemos:
    case c::AvailableDemos:
    case c::DownloadedDemos:
        model->filterDemos(text, kind);
        break;
    case c::RemixRotationList:
        model->filterRemixRotation(text);
        // The rows keep the order in which the model delivers them.
        resort = false;
        break;
    default:
        // Category roots and the lists of services this table does not read show nothing.
        model->clearAll();
        resort = false;
        break;
    }
    if (resort)
        sortByIndicators(model->sortIndicators(), false);
}

void TrackListView::refreshRows()
{
    viewport()->update();
}

void TrackListView::clearTable()
{
    model->clear();
    sortByIndicators(model->sortIndicators(), false);
}

void TrackListView::filterRecordings()
{
    model->filterRecordings();
}

void TrackListView::search(const QString &text, int options)
{
    model->search(text, options);
}

void TrackListView::setDeckTrack(const QString &path, int deck)
{
    // The selection is remembered by path, not by row number, because setSearchField may leave the
    // rows in other places.
    QStringList selectedPaths;
    for (const QModelIndex &row : selectedRows())
        selectedPaths << row.data(dbase::SearchTableModel::PathRole).toString();
    model->setSearchField(path, deck);
    if (selectedPaths.isEmpty())
        return;
    // Rebuilt by comparing paths, so two rows with the same path both end up selected, and a path
    // no longer in the table drops out of the selection.
    QItemSelection keep;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (selectedPaths.contains(model->index(row, 0).data(dbase::SearchTableModel::PathRole).toString()))
            keep.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
    }
    selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
    viewport()->update();
}

void TrackListView::sortByIndicators(const dbase::SortKeys &indicators, bool)
{
    // An empty key list leaves header and model as they are; it does not remove an existing sort.
    if (qobuzMode || indicators.isEmpty())
        return;
    header->setSortIndicators(indicators);
    model->applySort(indicators);
}

QModelIndexList TrackListView::selectedRows() const
{
    return selectionModel() ? selectionModel()->selectedRows(0) : QModelIndexList();
}

int TrackListView::selectedCount() const
{
    return selectedRows().size();
}

QModelIndex TrackListView::currentTrackIndex() const
{
    // The current cell wins even when its row is not selected. Without one the first selected row
    // is used, and with no selection the result is invalid.
    if (currentIndex().isValid())
        return currentIndex();
    const QModelIndexList rows = selectedRows();
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

QModelIndexList TrackListView::visibleRowIndexes() const
{
    QModelIndexList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        if (!isRowHidden(row))
            rows << model->index(row, 0);
    return rows;
}

QModelIndex TrackListView::trackIndexToMix(int deck, bool bestMatch) const
{
    // Without best matching the deck plays no part, and the result can be invalid when no cell is
    // current.
    if (!bestMatch)
        return currentIndex();
    const int row = model->bestNextTrackRow(deck);
    return row < 0 ? QModelIndex() : model->index(row, 0);
}

void TrackListView::setStripedRows(bool on)
{
    if (striped == on)
        return;
    striped = on;
    // Just records that a repaint is due; nothing is redrawn from here.
    repaintNeeded = true;
}

QString TrackListView::browserSetting(const QString &key, bool resetWhenEmpty)
{
    settings_manager *store = settings_manager::instance();
    QString text = store->get_value(SETTINGS_BROWSER, key);
    // An empty value counts as missing. The reset rewrites the whole set of defaults, not just the
    // key asked for, and a key outside that set can still come back empty.
    if (text.isEmpty() && resetWhenEmpty) {
        writeDefaultBrowserSettings();
        text = store->get_value(SETTINGS_BROWSER, key);
    }
    return text;
}

void TrackListView::setBrowserSetting(const QString &key, const QString &value)
{
    settings_manager::instance()->set_value(SETTINGS_BROWSER, key, value);
}

void TrackListView::writeDefaultBrowserSettings()
{
    for (int position = 0; position < int(kDefaultColumnOrder.size()); ++position) {
        const auto &[column, width] = kDefaultColumnOrder[size_t(position)];
        // Position and width are joined first and the visibility flag is put in front. A visible
        // column at position 3 with a table width of 0 is stored as "1 3 100", since widths of 0
        // or less become 100.
        const QString record = QStringLiteral("%1 %2").arg(position).arg(width > 0 ? width : 100);
        setBrowserSetting(QStringLiteral("SHOWCOL%1").arg(column),
                          (common::trackColumnVisibleByDefault[size_t(column)] ? QStringLiteral("1 %1")
                                                                                : QStringLiteral("0 %1"))
                              .arg(record));
    }
    // The first search field starts switched on and the others off.
    for (size_t field = 0; field < common::searchFieldKeys.size(); ++field)
        setBrowserSetting(QLatin1String(common::searchFieldKeys[field]),
                          field == 0 ? QStringLiteral("1") : QStringLiteral("0"));
    setBrowserSetting(QStringLiteral("FADE_LENGTH"), QStringLiteral("16s"));
    setBrowserSetting(QStringLiteral("REPEAT"), QStringLiteral("0"));
}

} // namespace dj::view
