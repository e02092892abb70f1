/*
 * Fills the track table for a chosen category and handles the search bar, the total playing time
 * and the zoom. Category changes and refreshes both end in showTracksTable(), which keeps the
 * request in shownInfo, shownCategory and shownValue so that the same list can be loaded again.
 * The total time is read from the table model, so it is sent after the model has changed.
 * SearchTrack() turns the checked options into a field mask for the track list.
 */
#include "view/browser/browser_view.h"

#include "browser/search_table_model.h"
#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "view/browser/category_list.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/song_info_widget.h"
#include "view/browser/track_list_view.h"
#include "view/buttons/svg_button.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>

namespace dj::view {

void browser_view::ReceiveCategoryChanged(int category)
{
    if (!categoryActive)
        setFocusArea(0);
    categoryRow = categoryList->currentRow();
    if (category != dbase::category::SoundCloud && soundcloudGoBar->isVisible())
        soundcloudGoBar->hide();
    playlistHeader->setOptionsVisible(category == dbase::category::Playlists);
    treeView->setAcceptDrops(category == dbase::category::Playlists || category == dbase::category::Favorites);
    playlistHeader->setText(CategoryItem::displayName(category).toUpper());
    trackList->tableModel()->setITunesCategory(category == dbase::category::ITunes);
    // clearSelection() leaves the current index alone, so that is reset too; otherwise
    // browseTree() would go on from the old item.
    treeView->clearSelection();
    treeView->setCurrentIndex(QModelIndex());
    UpdateTracksTables(QString(), dbase::CATEGORY(category), QVariant());
}

void browser_view::UpdateTracksTables(QString info, dbase::CATEGORY category, QVariant val)
{
    showTracksTable(info, category, val, false);
}

// With again set, the remembered list is reloaded instead of a new one being filtered. The
// references are then the shown members themselves, so the assignments below assign each to
// itself, which these types allow.
void browser_view::showTracksTable(const QString &info, dbase::CATEGORY category, const QVariant &val, bool again)
{
    // A new list is never filtered with the text of the one before.
    if (searchBar)
        searchBar->clear();
    if (trackList->horizontalHeader()->isSortIndicatorShown())
        trackList->horizontalHeader()->setSortIndicatorShown(false);
    automixButton->hide();
    shownInfo = info;
    shownCategory = category;
    shownValue = val;
    if (again)
        trackList->reloadCategory(info, category, val);
    else
        trackList->filterCategory(info, category, val);
    // While learning, the whole request is also reported as one control value: the category as its
    // number, info as its text and val as its extra.
    if (app_settings::instance().learnModeActive.load()) {
        control_value value;
        value.kind = CV_AUTO;
        value.value = int(category);
        value.text = info;
        value.extra = val;
        emit app_settings::instance().control_learned(UI_UPDATE_ALL_TRACKS_TABLES, deck, value);
    }
    sendTotalTime();
}

void browser_view::sendTotalTime()
{
    emit do_action(UI_BROWSER_DISPLAYTRACKS_NUMBER_DURATION, deck,
                   control_value::text_value(trackList->tableModel()->totalTimeText()));
}

void browser_view::UpdateTrackList(dbase::TrackList list, bool)
{
    trackList->tableModel()->updateTrackRows(list);
    if (trackList->tableModel()->rowCount() > 0)
        sendTotalTime();
}

void browser_view::UpdateTrackList(QString, bool bScanTagsFinished)
{
    trackList->refreshRows();
    // The rows are refreshed on each call, but the total waits for the end of the tag scan.
    if (trackList->tableModel()->rowCount() > 0 && bScanTagsFinished) {
        trackList->tableModel()->recountTotalTime();
        sendTotalTime();
    }
}

void browser_view::UpdateTracksFinished()
{
    trackList->refreshRows();
}

void browser_view::received_update_current_tracks_table()
{
    showTracksTable(shownInfo, shownCategory, shownValue, true);
}

void browser_view::LoadingFilesMessageSlot(QString message)
{
    if (trackList->isQobuzMode() || deck != 0)
        return;
    emit do_action(UI_LOADING_FILES, 0, control_value::text_value(message));
}

void browser_view::updateTotalTime()
{
    if (!trackList->isQobuzMode())
        sendTotalTime();
}

// The index passed in is ignored: the track list's own current index decides, so callers must move
// that first.
void browser_view::TracklistItemSelected(QModelIndex)
{
    if (trackList->isQobuzMode() || trackList->selectedCount() == 0 || !sidePanel->isVisible() || !songInfoWidget
        || !songInfoWidget->isVisible())
        return;
    const QModelIndex current = trackList->currentTrackIndex();
    if (current.isValid())
        songInfoWidget->setTrack(current.data(dbase::SearchTableModel::TrackRole).value<dbase::TrackPtr>());
}

void browser_view::searchTextChanged(QString)
{
    // Each call restarts the timer, so it runs out only after 300 ms without a change.
    searchTimer.start(300);
}

// The option at position i in the group sets bit i, so the order of the actions fixes what the
// mask means: the first and third checked give 1 + 4 = 5. With none checked the first is switched
// on, so the group must hold at least one action.
void browser_view::SearchTrack()
{
    int fields = 0;
    const QList<QAction *> actions = searchOptionGroup->actions();
    for (int i = 0; i < actions.size(); ++i)
        if (actions[i]->isChecked())
            fields |= 1 << i;
    if (fields == 0) {
        actions.first()->setChecked(true);
        fields = 1;
    }
    trackList->search(searchBar->text(), fields);
}

void browser_view::ClearSearchText()
{
    searchBar->clear();
}

void browser_view::MenuSearchOptions()
{
    allSongsAction->setChecked(app_settings::instance().browserSettings.get()->globalSearch);
    searchOptionsButton->showMenu();
}

void browser_view::global_search_option_changed(bool checked)
{
    app_settings::instance().browserSettings.update([checked](BrowserSettings &shown) { shown.globalSearch = checked; });
    settings_manager::instance()->set_value(SETTINGS_BROWSER, QStringLiteral("global-search"),
                                            checked ? QStringLiteral("1") : QStringLiteral("0"));
}

void browser_view::enableSearchOptions(bool enabled)
{
    searchOptionsButton->setEnabled(enabled);
}

void browser_view::setSearchBarPlaceholder(QString text)
{
    searchBar->setPlaceholderText(text);
}

// The factor applies to the present font sizes, not to a fixed base, so calls multiply: 1.5 and
// then 2 make the text three times as large.
void browser_view::applyZoom(float factor)
{
    QFont tableFont = trackList->font();
    tableFont.setPointSizeF(tableFont.pointSizeF() * double(factor));
    QHeaderView *header = trackList->horizontalHeader();
    // Measured before the header gets its new font; afterwards growth would come out as 0.
    const int before = header->fontMetrics().averageCharWidth();
    trackList->setTableFont(tableFont);
    header->setFont(tableFont);
    trackList->verticalHeader()->setFont(tableFont);
    trackList->verticalHeader()->setDefaultSectionSize(QFontMetrics(tableFont).height() + 4);
    const int growth = QFontMetrics(tableFont).averageCharWidth() - before;
    for (int column = 0; column < common::trackFieldCount; ++column) {
        const common::ColumnWidth &format = common::trackColumnWidths[size_t(column)];
        if (format.resizable)
            continue;
        // The cover column keeps its width; its title alone may widen it.
        const int grown = column == common::TRACK_FIELD_COVERIMAGE
                              ? format.width
                              : header->sectionSize(column) + int(qstrlen(format.sample)) * growth;
        // With a six-character sample, a growth of 2 takes a 60 pixel column to 72. A growth of -2
        // would give 48, but the format's width is the lower limit.
        trackList->setFixedColumnWidth(column, std::max(grown, format.width));
    }

    QFont treeFont = treeView->font();
    treeFont.setPointSizeF(treeFont.pointSizeF() * double(factor));
    treeView->setFont(treeFont);
    treeView->modifyRowHeight(QFontMetrics(treeFont).height() + 6);
    categoryList->applyZoom(factor);
    applyKeptTrackRows();
}

} // namespace dj::view
