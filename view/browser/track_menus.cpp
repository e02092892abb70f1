/*
 * Builds the two context menus of the track table, one for library tracks and one for the Beatport
 * and Beatsource lists, and adapts them to the selection each time one is asked for.
 * buildTrackMenus creates the actions; prepareTrackContextMenu then picks a menu from the tree's
 * current kind and the selected rows, sets what is enabled or visible, and returns null when no
 * menu applies. Both menus hold the same Add to Playlist submenu, which fillAddToPlaylistMenu
 * refills for its source. The build must come first, since the other methods use its pointers
 * unchecked.
 */
#include "view/browser/browser_view.h"

#include "browser/search_table_model.h"
#include "dbase/vplaylist_database.h"
#include "view/browser/browser_style.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/track_list_view.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace dj::view {

namespace {

namespace category = dbase::category;

// Relies on the Beatport kinds being numbered in one run from Beatport to BeatportSearch; a kind
// added outside that run is not taken for a store list here.
bool isBeatportKind(int kind)
{
    return kind >= category::Beatport && kind <= category::BeatportSearch;
}

bool isBeatsourceKind(int kind)
{
    return kind >= category::Beatsource && kind <= category::BeatsourceSearch;
}

bool isSamplerKind(int kind)
{
    return kind == category::AllSamples || kind == category::RecordedSamples || kind == category::SamplesPacks
           || kind == category::Sampler;
}

bool isLibraryPlaylistKind(int kind)
{
    return kind == category::Playlist || kind == category::ImportedFolderPlaylist || kind == category::SmartPlaylist;
}

// Streamed tracks of the stores and SoundCloud have no menu outside the stores' own lists.
bool isStoreOrSoundCloudLocator(const QString &path)
{
    // The prefixes are compared with their case, so a locator has to carry its scheme in capitals
    // to match.
    for (const char *prefix : {"BEATPORT://", "BEATSOURCE://", "SOUNDCLOUD://"})
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

} // namespace

// Meant to run once: each call creates a new set of menus and overwrites the pointers the prepare
// methods use.
void browser_view::buildTrackMenus()
{
    const QString sheet = QLatin1String(browserMenuSheet);
    trackMenu = new QMenu(this);
    analyzeMenu = new QMenu(tr("Analyze"), this);
    fileOperationsMenu = new QMenu(tr("File Operations"), this);
    addToPlaylistMenu = new QMenu(tr("Add to Playlist"), this);
    storeMenu = new QMenu(QStringLiteral("Beatport"), this);
    for (QMenu *menu : {trackMenu, analyzeMenu, fileOperationsMenu, addToPlaylistMenu, storeMenu})
        menu->setStyleSheet(sheet);
    // The connection is on the menu, so the entries added at each refill need none of their own;
    // the data on each entry tells them apart.
    connect(addToPlaylistMenu, &QMenu::triggered, this, &browser_view::AddToPlaylist);

    addToLastPlaylistAction =
        trackMenu->addAction(tr("Add to Last Playlist"), this, &browser_view::AddToLastPlaylist);
    trackMenu->addMenu(addToPlaylistMenu);
    trackMenu->addSeparator();
    preListenAction = trackMenu->addAction(tr("&Pre-listen Track"), this, &browser_view::PreListenTrack);
    relocateAction = trackMenu->addAction(tr("&Relocate"), this, &browser_view::RelocateTrack);
    trackMenu->addMenu(analyzeMenu);
    const std::initializer_list<std::pair<const char *, QSet<int>>> analyses = {
        {QT_TR_NOOP("&All"), {0, 1, 2, 3, 4, 5}}, {QT_TR_NOOP("&BPM"), {0}}, {QT_TR_NOOP("&Key"), {1}},
        {QT_TR_NOOP("&Energy"), {3}}};
    // The capture copies the set, because the list of analyses ends with this function while the
    // action keeps the lambda.
    for (const auto &[text, kinds] : analyses)
        analyzeMenu->addAction(tr(text), this, [this, kinds = kinds] { AnalyzeSelectedTracks(kinds); });
    trackMenu->addMenu(fileOperationsMenu);
    renameFileAction = fileOperationsMenu->addAction(tr("&Rename"), this, &browser_view::RenameFile);
    removeFileAction = fileOperationsMenu->addAction(tr("&Remove"), this, &browser_view::RemoveFile);
    deleteFromDiskAction = fileOperationsMenu->addAction(tr("&Delete from disk"), this, &browser_view::DeleteFromDisk);
    copyToAction = fileOperationsMenu->addAction(tr("&Copy to"), this, &browser_view::CopyToFile);
    moveToAction = fileOperationsMenu->addAction(tr("&Move to"), this, &browser_view::MoveToFile);
    openInExplorerAction = fileOperationsMenu->addAction(tr("&Open in Explorer"), this, &browser_view::OpenInExplorer);
    trackMenu->addSeparator();
    smartMixAction = trackMenu->addAction(tr("&Smart Mix"), this, &browser_view::SmartMix);
    mixNowAction = trackMenu->addAction(tr("&Mix now"), this, qOverload<>(&browser_view::MixSong));
    removeFromPlaylistAction = trackMenu->addAction(tr("&Remove From Playlist"), this, &browser_view::RemoveSong);
    resetPlayedStatusAction = trackMenu->addAction(tr("Reset Played Status"), this, &browser_view::resetPlayedStatus);
    // Kept ready for a menu; no menu holds them now.
    autoCueAction = new QAction(tr("Auto&cue"), this);
    autoCueAction->setObjectName(QStringLiteral("autoCueAction"));
    connect(autoCueAction, &QAction::triggered, this, &browser_view::AutoCueTrack);
    manualEditAction = new QAction(tr("&Manual Edit"), this);
    manualEditAction->setObjectName(QStringLiteral("manualEditAction"));
    connect(manualEditAction, &QAction::triggered, this, &browser_view::ManualEditBPM);

    lockerAction = storeMenu->addAction(tr("Add to offline tracks"));
    // The data is read when the action is triggered, so it carries the 1 or -1 that
    // prepareStoreMenu set last.
    connect(lockerAction, &QAction::triggered, this,
            [this] { emit AddRemoveToBeatportOfflineRequested(lockerAction->data().toInt()); });
    // This is the same submenu the track menu holds, with one menuAction: hiding it for one menu
    // hides it in the other too.
    storeMenu->addMenu(addToPlaylistMenu);
    storeRemoveFromPlaylistAction =
        storeMenu->addAction(tr("&Remove From Playlist"), this, &browser_view::RemoveFromStorePlaylistRequested);
}

bool browser_view::isBeatportCategory() const
{
    return isBeatportKind(treeView->currentKind());
}

bool browser_view::isBeatsourceCategory() const
{
    return isBeatsourceKind(treeView->currentKind());
}

bool browser_view::isSamplerCategory() const
{
    return isSamplerKind(treeView->currentKind());
}

// The menu opens at the cursor, not at the point passed in, and exec returns only once it is
// closed.
void browser_view::MenuTracklist(QPoint)
{
    if (QMenu *menu = prepareTrackContextMenu())
        menu->exec(QCursor::pos());
}

// Each call sets the states again from the current selection, so nothing has to be undone after a
// menu closes. Null means that no menu is to be shown.
QMenu *browser_view::prepareTrackContextMenu()
{
    if (trackList->isQobuzMode() || trackList->isRemixRotationCategory())
        return nullptr;
    const QModelIndexList rows = trackList->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    const int kind = treeView->currentKind();
    if (isBeatportKind(kind) || isBeatsourceKind(kind))
        return prepareStoreMenu(kind);

    // Starts disabled, so that only My Party or an editable library playlist turns it on below.
    removeFromPlaylistAction->setEnabled(false);
    mixNowAction->setEnabled(!isSamplerKind(kind));
    // A deck's own panel never removes from a playlist.
    if (deck != 0) {
        removeFromPlaylistAction->setVisible(false);
    } else if (kind == category::MyParty) {
        removeFromPlaylistAction->setEnabled(true);
    } else if (isLibraryPlaylistKind(kind)) {
        const dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
        const dbase::PlaylistPtr playlist = library ? library->getPlaylist(treeView->currentPath()) : nullptr;
        // A live smart playlist and a folder's playlist make their own lists.
        const bool liveSmart = playlist && playlist->type() == 2 && playlist->refresh();
        // A playlist that cannot be found leaves the action enabled. One that is found keeps it
        // disabled if it is a folder's playlist, or of type 2 with refresh() on.
        removeFromPlaylistAction->setEnabled(!playlist || (kind != category::ImportedFolderPlaylist && !liveSmart));
    }
    deleteFromDiskAction->setVisible(kind != category::DemoSongs && kind != category::DemoPacks);

    bool played = false;
    bool pack = false;
    const dbase::TrackList shown = trackList->tableModel()->shownList();
    for (const QModelIndex &row : rows) {
        // value() gives null for a row beyond the list, and such a row is skipped.
        const dbase::TrackPtr track = shown.value(row.row());
        if (!track)
            continue;
        if (track->playedMark())
            played = true;
        // One pack in the selection disables Copy and Move for the whole selection; the continue
        // also spares packs the locator test below.
        if (track->value(dbase::TrackField::filetype).compare(QLatin1String("djs"), Qt::CaseInsensitive) == 0) {
            pack = true;
            continue;
        }
        // A single streamed track withholds the menu from the whole selection, even when the other
        // rows are local files.
        const QString path = track->absolutePath();
        // No TIDAL account can be signed in here: its tracks have no menu either.
        if (isStoreOrSoundCloudLocator(path) || path.startsWith(QLatin1String("TIDAL://")))
            return nullptr;
    }
    resetPlayedStatusAction->setEnabled(played);
    copyToAction->setEnabled(!pack);
    moveToAction->setEnabled(!pack);
    fillAddToPlaylistMenu(0);
    return trackMenu;
}

// Sets the locker action to remove only when every selected track is already held; a mixed
// selection is offered Add.
QMenu *browser_view::prepareStoreMenu(int kind)
{
    const bool beatport = isBeatportKind(kind);
    const QString service = beatport ? QStringLiteral("Beatport") : QStringLiteral("Beatsource");
    // In the locker itself every track is held; elsewhere each track's icon tells.
    bool allHeld = true;
    if (kind != category::BeatportLocker && kind != category::BeatsourceLocker) {
        const dbase::TrackList shown = trackList->tableModel()->shownList();
        for (const QModelIndex &row : trackList->selectedRows()) {
            const dbase::TrackPtr track = shown.value(row.row());
            // A row without a track counts as icon 0, so it is not held.
            const int icon = track ? track->value(dbase::TrackField::trackicon).toInt() : 0;
            // Icons 3 and 5 count as held. Rows with icons 3, 5 and 0 stop the search at the third
            // and give Add.
            if (icon != 3 && icon != 5) {
                allHeld = false;
                break;
            }
        }
    }
    lockerAction->setText(allHeld ? tr("Remove from %1 locker").arg(service) : tr("Add to %1 locker").arg(service));
    // The number goes out with the request signal: -1 removes from the locker, 1 adds to it.
    lockerAction->setData(allHeld ? -1 : 1);
    const bool userPlaylist = kind == category::BeatportPlaylist || kind == category::BeatsourcePlaylist;
    storeRemoveFromPlaylistAction->setVisible(userPlaylist);
    if (userPlaylist)
        addToPlaylistMenu->menuAction()->setVisible(false);
    else
        fillAddToPlaylistMenu(beatport ? 1 : 2);
    return storeMenu;
}

// The source is 0 for the library, 1 for Beatport and 2 for Beatsource.
void browser_view::fillAddToPlaylistMenu(int source)
{
    // Undoes the hiding that prepareStoreMenu does for a store's user playlist.
    addToPlaylistMenu->menuAction()->setVisible(true);
    const dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    QString lastText = tr("Add to Last Playlist");
    if (source == 0) {
        const dbase::PlaylistPtr target = library ? library->getTargetPlaylist() : nullptr;
        addToLastPlaylistAction->setEnabled(bool(target));
        if (target)
            lastText += QStringLiteral(", ") + target->name();
        addToLastPlaylistAction->setData(QStringLiteral("#"));
    } else {
        addToLastPlaylistAction->setEnabled(false);
    }
    addToLastPlaylistAction->setText(lastText);

    // Clearing deletes the former entries, which belong to this menu alone, so repeated openings
    // do not pile them up.
    addToPlaylistMenu->clear();
    // The marker becomes the data of New Playlist and says where the new list is to be made.
    const char *newPlaylist = source == 0 ? "#" : source == 1 ? "BEATPORT://" : "BEATSOURCE://";
    addToPlaylistMenu->addAction(tr("New Playlist"))->setData(QString::fromLatin1(newPlaylist));
    addToPlaylistMenu->addSeparator();
    // The stores' user playlists are not kept here: their menus offer a new one only.
    if (source != 0 || !library)
        return;
    // The label drops the first two characters of the path, while the data keeps the full path.
    for (const QString &path : library->playlistPathsOfType(0))
        addToPlaylistMenu->addAction(path.mid(2))->setData(path);
}

void browser_view::resetPlayedStatus()
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    if (!library)
        return;
    // Without a library the method has already returned; otherwise each selected row is unmarked
    // by its path.
    for (const QModelIndex &row : trackList->selectedRows())
        library->setPlayedMark(row.data(dbase::SearchTableModel::PathRole).toString(), false);
}

} // namespace dj::view
