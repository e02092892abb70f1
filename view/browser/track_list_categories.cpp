/*
 * Opens a browser category in the track table: it clears the old rows, adjusts the columns, loads
 * the new rows and sorts them. Control runs from filterCategory through reloadCategory to
 * loadCategory, which picks the loader by category number. Many loaders go through load, so that
 * column visibility and sorting follow the rows in a fixed order. The flag qobuzMode switches
 * sorting off, while restoreSort and savedSortKeys carry the user's sort keys across a visit to a
 * playlist.
 */
#include "view/browser/track_list_view.h"

#include "common/settings_manager.h"
#include "common/time_profile.h"
#include "dbase/vplaylist_database.h"

#include <QGuiApplication>
#include <QtDebug>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace dj::view {

namespace {

bool isQobuzCategory(int kind)
{
    return (kind >= 32 && kind <= 45) || kind == 56;
}

bool isOneOf(int kind, std::initializer_list<int> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

} // namespace

// Runs the loader, then applies columns and sorting, in that order. Column visibility asks the
// database whether the current list is a playlist, so it has to wait until the loader is done.
template<typename Load>
void TrackListView::load(const char *trace, Load loader)
{
    {
        // The inner scope ends the trace before columns and sorting are handled, so it covers the
        // loader alone. A null name means no trace.
        std::optional<common::ScopedTrace> traced;
        if (trace)
            traced.emplace(QLatin1String(trace));
        loader();
    }
    applyColumnVisibility();
    sortByIndicators(model->sortIndicators(), false);
}

void TrackListView::filterCategory(const QString &text, int kind, const QVariant &value)
{
    // Only the kind is compared: during a quiet reload another folder or playlist of the same kind
    // is skipped too. Callers that need the rows loaded regardless use reloadCategory.
    if (quietReload && kind == category)
        return;
    reloadCategory(text, kind, value);
}

void TrackListView::reloadCategory(const QString &text, int kind, const QVariant &value)
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    model->clearTracks();
    // Drops the previous list's key before the columns are worked out; categories that need a key
    // set their own later.
    library->setCurrentListKey(QString());
    scrollToTop();
    // Has to be up to date before anything below sorts, because sortByIndicators does nothing in
    // Qobuz mode.
    qobuzMode = isQobuzCategory(kind);
    category = kind;
    const bool demos = applyDemoColumns(kind);
    // Both calls control column 35. For kind 86 the demo call turns 32 and 35 on, the stores call
    // turns 35 off again and returns false, and this second demo call brings 35 back. For kind 96
    // the stores call returns true and 35 stays on.
    if (!applyStoresColumn(kind) && demos)
        applyDemoColumns(kind);
    if (qobuzMode) {
        if (qobuzPlaylistsPending) {
            // Cleared before the signal goes out, so the request is made once even if a receiver
            // opens a category again.
            qobuzPlaylistsPending = false;
            emit QOBUZPlaylistsItemsNotification(34);
            return;
        }
        // No Qobuz session can be open in this build: with the service
        // switched on nothing is loaded; otherwise its columns show, empty.
        if (settings_manager::instance()->get_value(SETTINGS_CONNECT, QStringLiteral("QBZ-enabled"))
            == QLatin1String("true"))
            return;
        showQobuzColumnSet();
    }
    if (restoreSort) {
        // The keys from before the playlist go back before the new rows load, with multi-column
        // sorting enabled again.
        restoreSort = false;
        sortByIndicators(savedSortKeys, false);
    }
    loadCategory(text, kind, value);
}

// Expects the preparation done by reloadCategory. A kind whose branch loads nothing shows an empty
// table because the rows were already cleared there.
void TrackListView::loadCategory(const QString &text, int kind, const QVariant &value)
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    if (isOneOf(kind, {1, 2, 10, 11, 13, 49})) {
        // Calls the model through load because the filterDir method of this class neither updates
        // the columns nor sorts.
        load("dj::view::TrackListView::filterDir", [&] { model->filterDir(text); });
    } else if (isOneOf(kind, {3, 4, 7, 14, 17, 18, 19, 23})) {
        library->setCurrentListKey(QString());
        model->clearAll();
    } else if (kind == 5) {
        load("dj::view::TrackListView::ReplaceTracks",
             [&] { model->ReplaceTracks(value.value<dj::dbase::TrackList>()); });
    } else if (isOneOf(kind, {6, 24, 29, 54, 89})) {
        model->filterPlaylist(text, kind);
        applyColumnVisibility();
        // Playlists skip load, which would sort by the model's keys. Passing true sorts by column
        // 30 without overwriting savedSortKeys and sets restoreSort for the next category.
        sortByIndicators({{30, Qt::AscendingOrder}}, true);
    } else if (kind == 8) {
        filterMostPlayed();
    } else if (kind == 9) {
        filterRecentlyAdded();
    } else if (kind == 15) {
        filterGenres(text);
    } else if (isOneOf(kind, {16, 52, 53})) {
        filterHistory(text, kind);
    } else if (kind == 20) {
        filterAllSongs();
    } else if (kind == 21) {
        filterAllSamples();
    } else if (kind == 22) {
        filterArtists(text);
    } else if (kind == 25) {
        filterRecordings();
    } else if (kind == 26) {
        filterLoopSamples();
    } else if (kind == 28) {
        filterTopRated();
    } else if (kind == 30) {
        load(nullptr, [&] { model->filterDemoSongs(text); });
    } else if (kind == 31) {
        filterSamplesPacks();
    } else if (kind == 46) {
        model->clearTracks();
    } else if (kind == 51) {
        load(nullptr, [&] { model->filterDemoPacks(text); });
    } else if (isOneOf(kind, {86, 87, 88})) {
        load(nullptr, [&] { model->filterDemos(text, kind); });
    } else if (kind == 32 || kind == 39) {
        qDebug() << "ON NO CLICK ACTION QOBUZ CATEGORY";
    } else if (kind == 33) {
        qDebug() << "ON QOBUZ SEARCH";
    } else if (kind == 34) {
        qDebug() << "ON QOBUZ USER PLAYLISTS";
    } else if (kind == 35) {
        qDebug().noquote() << "ON QOBUZ PLAYLIST : " + text;
    } else if (kind == 36) {
        qDebug().noquote() << "ON QOBUZ ALBUM : " + text;
    } else if (kind == 37) {
        qDebug() << "ON QOBUZ PURCHASES";
    } else if (kind == 38) {
        qDebug() << "ON QOBUZ FAVOURITES";
    } else if (kind >= 40 && kind <= 45) {
        qDebug() << "ON QOBUZ RECOMMENDED CHILDS category";
    } else if (kind == 56) {
        qDebug() << "ON QUAVEX FAVOURITES";
    } else if (kind == 70) {
        // The Dorez Aduzivuz root lists nothing itself.
    } else if (kind == 71) {
        model->filterRemixRotation(text);
    } else if (kind == 96) {
        // Sets the list key and loads no rows.
        library->setCurrentListKey(QStringLiteral("SoundCloud Search"));
    } else if (kind == 111) {
        library->setCurrentListKey(QStringLiteral("Tidal Search"));
    } else if (isOneOf(kind, {59,  60,  63,  66,  68,  69,  74,  75,  78,  81,  83,  84,  93,  95,  97,
                              98,  99,  100, 101, 102, 104, 105, 108, 109, 113, 114, 116, 122, 128, 129,
                              130, 131, 135, 137, 138, 161, 175, 176, 178, 179, 183, 184, 186, 187, 189})) {
        // The streaming services' lists: they stay empty until their clients are in.
    } else {
        qDebug() << "unhandeled category" << kind;
    }
}

void TrackListView::filterDir(const QString &folder)
{
    const common::ScopedTrace trace(QStringLiteral("dj::view::TrackListView::filterDir"));
    model->filterDir(folder);
}

void TrackListView::filterArtists(const QString &artist)
{
    load("dj::view::TrackListView::filterArtists", [&] { model->filterArtists(artist); });
}

void TrackListView::filterGenres(const QString &genre)
{
    load("dj::view::TrackListView::filterGenres", [&] { model->filterGenres(genre); });
}

void TrackListView::filterHistory(const QString &period, int kind)
{
    load("dj::view::TrackListView::filterHistory", [&] { model->filterHistory(period, kind); });
}

void TrackListView::filterAllSongs()
{
    load("dj::view::TrackListView::filterAllSongs", [&] { model->filterAllSongs(); });
}

void TrackListView::filterAllSamples()
{
    load("dj::view::TrackListView::filterAllSamples", [&] { model->filterAllSamples(); });
}

void TrackListView::filterSamplesPacks()
{
    load("dj::view::TrackListView::filterSamplesPacks", [&] { model->filterSamplesPacks(); });
}

void TrackListView::filterRecordings()
{
    load("dj::view::TrackListView::filterRecordings", [&] { model->filterRecordings(); });
}

void TrackListView::filterLoopSamples()
{
    load("dj::view::TrackListView::filterLoopSamples", [&] { model->filterLoopSamples(); });
}

void TrackListView::filterMostPlayed()
{
    load("dj::view::TrackListView::filterMostPlayed", [&] { model->filterMostPlayed(); });
}

void TrackListView::filterRecentlyAdded()
{
    load("dj::view::TrackListView::filterRecentlyAdded", [&] { model->filterRecentlyAdded(); });
}

void TrackListView::filterTopRated()
{
    load(nullptr, [&] { model->filterTopRated(); });
}

// Passes the call straight to the model, without the column and sort steps that loadCategory adds
// for the same kind of list. The two methods after it work the same way.
void TrackListView::filterDemoSongs(const QString &folder)
{
    model->filterDemoSongs(folder);
}

void TrackListView::filterDemoPacks(const QString &folder)
{
    model->filterDemoPacks(folder);
}

void TrackListView::filterDemos(const QString &folder, int kind)
{
    model->filterDemos(folder, kind);
}

void TrackListView::ReplaceTracks(const dj::dbase::TrackList &tracks)
{
    load("dj::view::TrackListView::ReplaceTracks", [&] { model->ReplaceTracks(tracks); });
}

void TrackListView::clearAll()
{
    model->clearAll();
}

// Sorts through the model directly, so the header's indicators, the saved keys and restoreSort
// stay untouched.
void TrackListView::clearTable()
{
    model->clear();
    applyColumnVisibility();
    model->applySort(model->sortIndicators());
}

void TrackListView::refreshRows()
{
    applyColumnVisibility();
}

void TrackListView::updateTrackRows(const dj::dbase::TrackList &tracks)
{
    model->updateTrackRows(tracks);
}

void TrackListView::removeDuplicates()
{
    model->removeDuplicates();
}

void TrackListView::search(const QString &text, int options)
{
    model->search(text, options);
}

// ---- Sorting ----

void TrackListView::sortByColumn(int column)
{
    // Ctrl adds the column to the existing keys while multi-column sorting is enabled; otherwise
    // the column is requested without adding. In a freshly opened playlist that mode is off, so
    // the first click starts a new sort.
    const bool add =
        header->multiSortEnabled() && (QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
    header->setSortIndicator(column, add);
    sortByIndicators(header->sortIndicators(), false);
}

// Shows the keys in the header, sorts the model and puts the selection back. With playlist false
// the keys become savedSortKeys; with playlist true the saved keys are kept and restoreSort is
// set.
void TrackListView::sortByIndicators(dj::dbase::SortKeys indicators, bool playlist)
{
    if (qobuzMode)
        return;
    // Held as record pointers because row numbers change in the sort. The records must therefore
    // stay alive until selectTracks below.
    const QSet<const dbase::TrackRecord *> tracks = selectedTracks();
    header->setMultiSortEnabled(!playlist);
    header->setSortIndicators(indicators);
    if (playlist)
        restoreSort = true;
    else
        savedSortKeys = indicators;
    // Until readColumnLayout has stored a column order the header shows the keys but the rows are
    // not sorted.
    if (!dbase::VPlaylistDatabase::instance()->columnOrder().isEmpty())
        model->applySort(indicators);
    selectTracks(tracks, true);
}

} // namespace dj::view
