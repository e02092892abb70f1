/*
 * Loads tracks from the list into decks, queues them for analysis and keeps the panel in step with
 * the rest of the program. Commands leave as actions with a path and deck number; interface,
 * settings and audio messages come back through the received slots. Those slots maintain the
 * playing state of four decks and the path on deck one, which LoadFile and the next and previous
 * commands read. Broadcasts carrying the panel's own identifier are recognised, so tree changes
 * are not applied twice.
 */
#include "view/browser/browser_view.h"

#include "browser/search_table_model.h"
#include "common/app_settings.h"
#include "dbase/vplaylist_database.h"
#include "view/browser/category_list.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/match_song_widget.h"
#include "view/browser/song_info_widget.h"
#include "view/browser/track_list_view.h"
#include "view/buttons/svg_button.h"

#include <QAction>
#include <QFileInfo>

#include <algorithm>

namespace dj::view {

namespace {

// A streamed track's locator: loadable without a file on this computer.
bool isStreamLocator(const QString &path)
{
    for (const char *prefix : {"BEATPORT://", "BEATSOURCE://", "SOUNDCLOUD://", "TIDAL://"})
        if (path.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    return false;
}

// The analysis takes streamed tracks only by their exact upper-case prefix.
bool isAnalysableLocator(const QString &path)
{
    // This list also has "QOBUZ~", which the test for loading does not, so the two helpers cannot
    // replace each other.
    for (const char *prefix : {"SOUNDCLOUD://", "TIDAL://", "BEATPORT://", "BEATSOURCE://", "QOBUZ~"})
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// A free function has no translation context of its own, so it borrows that of the panel class.
QString missingFileText(const QString &path)
{
    return browser_view::tr("File %1 does not exist. Please relocate.").arg(path);
}

} // namespace

// An invalid index or an empty path ends quietly, while a missing file or locked decks are
// reported. Callers may therefore pass an index beyond the list without checking it.
void browser_view::LoadFile(QModelIndex index)
{
    if (!index.isValid())
        return;
    const QString path = index.data(dbase::SearchTableModel::PathRole).toString();
    if (path.isEmpty())
        return;
    // A path with no file behind it is still accepted when it is a stream locator; other paths are
    // reported with their text.
    if (!QFileInfo::exists(path) && !isStreamLocator(path)) {
        send(UI_BROWSER_ERROR, 0, control_value::text_value(missingFileText(path)));
        return;
    }
    // The lock matters only when no deck is free: with three of four playing the load is sent on,
    // whatever the setting.
    const bool allPlaying = std::all_of(deckPlaying.cbegin(), deckPlaying.cend(), [](bool playing) { return playing; });
    if (allPlaying && app_settings::instance().current_deck_settings.get()->lock_playing_deck) {
        reportPanelError(tr("All decks are playing. Stop one deck to load a new Track!"));
        return;
    }
    control_value value = control_value::text_value(path);
    // The extra names the sending panel, and the text stays free for the track's path.
    value.extra = panelUuid;
    send(UI_LOAD, deck, value);
}

// Uses the list's current track and does nothing without one or without a path.
void browser_view::PreListenTrack()
{
    const auto track =
        trackList->currentTrackIndex().data(dbase::SearchTableModel::TrackRole).value<dbase::TrackPtr>();
    if (!track || track->absolutePath().isEmpty())
        return;
    const control_value value = control_value::text_value(track->absolutePath());
    // In learn mode the pre-listen is offered as a load.
    if (app_settings::instance().learnModeActive.load())
        emit app_settings::instance().control_learned(UI_LOAD, deck, value);
    else
        emit do_action(UI_FILE_PRELISTEN, deck, value);
}

void browser_view::loadNext()
{
    loadNeighbour(1);
}

void browser_view::loadPrevious()
{
    loadNeighbour(-1);
}

// Looks for the track on deck one among the visible rows and loads the row one step away. From row
// 4 a step of -1 loads row 3; from row 0 it asks for row -1, which gives an invalid index that
// LoadFile ignores. If the track is listed twice, the first row counts, and if it is not listed,
// nothing loads.
void browser_view::loadNeighbour(int step)
{
    for (const QModelIndex &row : trackList->visibleRowIndexes()) {
        if (row.data(dbase::SearchTableModel::PathRole).toString() == deckOneTrackPath) {
            LoadFile(row.sibling(row.row() + step, 0));
            return;
        }
    }
}

// Gives the paths for analysis and cueing: the selected rows or, without a selection, all visible
// ones. Hidden rows are skipped even when selected. Each path that is neither a file nor an
// analysable locator is reported and left out, so one missing file does not stop the rest.
QStringList browser_view::presentTrackPaths()
{
    QModelIndexList rows = trackList->selectedRows();
    if (rows.isEmpty())
        rows = trackList->visibleRowIndexes();
    QStringList paths;
    for (const QModelIndex &row : rows) {
        if (trackList->isRowHidden(row.row()))
            continue;
        const QString path = row.data(dbase::SearchTableModel::PathRole).toString();
        if (QFileInfo::exists(path) || isAnalysableLocator(path))
            paths << path;
        else
            emit do_action(UI_BROWSER_ERROR, 0, control_value::text_value(missingFileText(path)));
    }
    return paths;
}

// The position is reset together with the queue, because receieve_analyze_track_message steps
// through the same two fields.
int browser_view::AnalyzeSelectedTracks(const QSet<int> &kinds)
{
    analysisIndex = 0;
    analysisQueue = presentTrackPaths();
    // Each row is asked for once, with the kinds chosen.
    if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance())
        for (const QString &path : qAsConst(analysisQueue))
            library->getTrackInfo(path, true, deck, 0, kinds);
    // Counts the queued paths, not finished analyses, and is the same when no library exists yet.
    return analysisQueue.size();
}

// A return value of 0 from the library means that no cue was set, and a missing library is
// reported in the same way, once per track.
void browser_view::AutoCueTrack()
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance();
    for (const QString &path : presentTrackPaths())
        if (!library || library->autoCueTrack(path) == 0)
            emit do_action(UI_BROWSER_ERROR, 0,
                           control_value::text_value(tr("Not CUE found. Please analyze track first.")));
}

void browser_view::receieve_analyze_track_message()
{
    // The position moves first and is then compared with the size. In a queue of 3 the first two
    // messages ask for entries 1 and 2, and the third asks for nothing.
    ++analysisIndex;
    if (analysisIndex < analysisQueue.size())
        if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance())
            library->getTrackInfo(analysisQueue[analysisIndex], true, deck, 0, {0, 1, 2, 3, 4, 5});
}

// The song panel may not exist, and a cover for another track than the one it shows is ignored.
void browser_view::updateCoverForTrack(QString track, QSize, QVariant)
{
    if (songInfoWidget && songInfoWidget->currentTrackPath() == track)
        songInfoWidget->refresh();
}

void browser_view::received_settings_changed(SettingsCategory_enum cat)
{
    switch (cat) {
    case SETTINGS_GENERAL:
    case SETTINGS_DECK:
        if (songInfoWidget)
            songInfoWidget->refresh();
        break;
    case SETTINGS_BROWSER:
        // The browser settings decide whether the learning button shows. Afterwards the active
        // area is set again, category list 0, tree 1 or track list 2, so the focus stays where it
        // was.
        learningButton->setVisible(app_settings::instance().browserSettings.get()->showTutorix);
        categoryList->updateSettings();
        if (categoryActive)
            setFocusArea(0);
        else if (treeActive)
            setFocusArea(1);
        else
            setFocusArea(2);
        break;
    default:
        break;
    }
}

// Receives actions sent through the program, including those this panel broadcast itself. Each
// case first tests what its action carries, since the same value type is used for numbers, texts
// and tree indexes.
void browser_view::received_ui_action(UIActionEnum action, int channel, control_value value)
{
    // The sender is recognised by its identifier in the text. Without this test the panel would
    // repeat a tree change it has already made.
    const bool ownBroadcast = value.text == panelUuid;
    switch (action) {
    case UI_BROWSER_UPDATEVIEW:
        if (!ownBroadcast && value.extra.toString().isEmpty())
            repeatAction->setChecked(value.hasValue);
        break;
    case UI_EDIT_BPM:
    case UI_DIVIDE_BPM:
    case UI_MODIFY_BPM:
        // An edited tempo is taken with any kind of value, while dividing or modifying needs a
        // text, because that text is used as the track's path below.
        if (action != UI_EDIT_BPM && value.kind != CV_STRING)
            break;
        if (!trackList->isQobuzMode()) {
            trackList->setDeckTrack(value.text, channel);
            trackList->refreshRows();
        }
        break;
    case UI_DOUBLE_BPM:
        if (value.kind == CV_STRING) {
            trackList->setDeckTrack(value.text, channel);
            trackList->refreshRows();
        }
        break;
    case UI_UPDATE_ALL_TRACKS_TABLES:
        if (!trackList->isQobuzMode())
            trackList->filterCategory(value.text, int(value.value), value.extra);
        break;
    case UI_SET_DECK_MODE:
        trackList->refreshRows();
        break;
    case UI_ARROW_PRESSED:
        // Only the panel with deck 0 follows the arrows, and only on the press, so that a release
        // does not move the focus a second time.
        if (deck == 0 && value.pressed)
            stepFocusArea(value.kind == CV_DECREMENT ? -1 : 1);
        break;
    case UI_BROWSER_ADDITEM:
    case UI_BROWSER_DELETEITEM:
    case UI_BROWSER_RENAMEITEM:
        if (!ownBroadcast)
            changeTreeItem(action, value);
        break;
    default:
        break;
    }
}

// Applies a tree change broadcast by another sender. The action and the first flag together select
// the call, and the index comes from the extra.
void browser_view::changeTreeItem(UIActionEnum action, const control_value &value)
{
    // The first flag names a playlist (for an added item: the folder of a
    // changed playlist, in the text of the extra).
    if (action == UI_BROWSER_ADDITEM && value.temporary) {
        treeView->refreshPlaylistFolder(value.extra.toString());
        return;
    }
    // An index of another tree's model says nothing of this tree's items; no
    // index at all stands for the tree's current item.
    QModelIndex index;
    // The type is tested first because an extra of another type leaves the index invalid, which
    // has a meaning of its own here. A valid index is used only if it belongs to this tree's
    // model, as its internal pointer would otherwise refer to foreign items.
    if (value.extra.userType() == qMetaTypeId<QModelIndex>()) {
        index = value.extra.value<QModelIndex>();
        if (index.isValid() && index.model() != treeView->browserModel())
            return;
    }
    switch (action) {
    case UI_BROWSER_ADDITEM:
        treeView->addIndexToFavorites(index);
        break;
    case UI_BROWSER_DELETEITEM:
        if (value.temporary)
            treeView->deleteSelectedPlaylist(index);
        else
            treeView->removeTreeItem(index);
        break;
    // The one caller passes add, delete and rename, so rename is what remains here.
    default:
        if (value.temporary)
            treeView->renameSelectedPlaylist();
        else
            treeView->renameFavoriteFolder(index, true);
        break;
    }
}

// Dispatches the audio messages. The repeat state is handed to the library on each one, before a
// controller's browsing message can end the call.
void browser_view::received_audio_property_changed(AUDIOEnum enm, int val, QVariant var)
{
    // The automix repeats the list as long as the playlist menu's "Repeat" is checked.
    if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance())
        library->setAutomixRepeat(repeatAction->isChecked());
    if (controllerBrowsing(enm, val, var))
        return;
    const int channel = val;
    // Decks count from 1 in the messages and from 0 in the array: channel 3 is entry 2. This range
    // test guards each write to the array.
    const bool isDeck = channel >= 1 && channel <= 4;
    switch (enm) {
    case AUDIO_TRACK_OPENED: {
        if (channel > 999)
            return;
        const QString path = var.toString();
        if (!path.isEmpty()) {
            // A newly opened track counts as stopped until a play state message says otherwise.
            if (isDeck)
                deckPlaying[size_t(channel - 1)] = false;
            if (channel == 1)
                deckOneTrackPath = path;
            if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance()) {
                // Tags are requested only for a track that is unknown or whose tags are still
                // unread, so opening it again does not read them again.
                const dbase::TrackPtr track = library->getTrack(path);
                if (!track || !track->tagsRead.load())
                    library->readTags({path}, false);
            }
            // Kept whatever list is shown: at start the Qobuz playlists show
            // for a moment, and the restored list is marked from this.
            trackList->setDeckTrack(path, channel);
            // The match widget counts decks from 0, unlike the track list, hence the subtraction.
            matchSongWidget->setDeckTrack(path, channel - 1);
            trackList->refreshRows();
        }
        break;
    }
    case AUDIO_MASTER_DECK:
        // The widget's number is raised by one for the comparison, and an unchanged master deck
        // causes no update.
        if (matchSongWidget->masterDeck() + 1 != channel)
            matchSongWidget->setMasterDeck(channel - 1);
        break;
    case AUDIO_PLAY_STATE:
        // A value of 0 is stored as playing and any other value as not playing.
        if (isDeck)
            deckPlaying[size_t(channel - 1)] = var.toInt() == 0;
        break;
    case AUDIO_BPM_RESULTS: {
        // Results without a track (a deck reports them at start) mark nothing.
        const QString path = var.value<AUDIOBPMResults>().path;
        if (!path.isEmpty())
            trackList->setDeckTrack(path, channel);
        break;
    }
    case AUDIO_DECK_CLOSED:
        if (isDeck) {
            // A closed deck counts as free again for the lock in LoadFile.
            deckPlaying[size_t(channel - 1)] = false;
            // The emptied deck's track is no longer marked with its number.
            trackList->setDeckTrack(QString(), channel);
            trackList->refreshRows();
        }
        break;
    case AUDIO_AUTOMIX_STATE:
        automixStateChanged(var.toBool());
        break;
    case AUDIO_ANALYZE: {
        const auto analysis = var.value<AudioAnalyzeData>();
        // State 2 ends an analysis. The progress is then set to 100 whatever the message carries,
        // and the match and song panels are refreshed if they show this track.
        const bool finished = analysis.state == 2;
        trackList->setTrackProgress(analysis.path, finished ? 100.0f : analysis.progress, 0);
        if (finished)
            matchSongWidget->refreshIfDeckTrack(analysis.path);
        if (finished && songInfoWidget && songInfoWidget->currentTrackPath() == analysis.path)
            songInfoWidget->refresh();
        break;
    }
    case AUDIO_PLAYED_30S: {
        const QString path = var.toString();
        if (!path.isEmpty()) {
            // The rows are refreshed even without a library, but the mark is stored only when one
            // exists.
            if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance())
                library->setPlayedMark(path, true);
            trackList->refreshRows();
        }
        break;
    }
    case AUDIO_RECORD_CONFIRM:
        // The recordings are reloaded only while the tree stands on the Mix category, so a
        // finished recording does not replace another list on show.
        if (treeView->currentKind() == dbase::category::Mix)
            trackList->filterRecordings();
        break;
    default:
        break;
    }
}

} // namespace dj::view
