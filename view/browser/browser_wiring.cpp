/*
 * Wires the library panel's widgets, the library database and the settings to the panel's slots,
 * and swaps the panes for a learn editor during mapping mode. The connections inside the panel are
 * made in one pass, and those to the main view in another that matches signals by name. After
 * that, control arrives through signals: list, search and scroll events go to the panel's slots,
 * while actions and errors leave as the panel's own signals. The learn editor pointer doubles as
 * the mapping mode state: while it is set, a second start is ignored.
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

#include <QGridLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>

namespace dj::view {

// The panes, search box and buttons must exist before this runs, since their pointers are used
// unchecked. Run it once per panel: Qt does not merge repeated connections, so a second run would
// make each slot fire twice.
void browser_view::connect_panel()
{
    connect(treeView, &ExplorerTreeView::updateTracksTable, this, &browser_view::UpdateTracksTables);
    connect(treeView->browserModel(), &dbase::BrowserModel::updateTracksTable, this,
            &browser_view::updateTableViewSlot);
    connect(treeView, &ExplorerTreeView::setSearchBarPlaceholder, this, &browser_view::setSearchBarPlaceholder);
    connect(treeView, &ExplorerTreeView::enableSearchOptions, this, &browser_view::enableSearchOptions);

    connect(searchBar, &QLineEdit::textChanged, this, &browser_view::searchTextChanged);
    connect(&searchTimer, &QTimer::timeout, this, &browser_view::SearchTrack);
    connect(clearSearchButton, &SvgButton::clicked, this, &browser_view::ClearSearchText);
    connect(searchOptionsButton, &SvgButton::clicked, this, &browser_view::MenuSearchOptions);
    connect(&app_settings::instance(), &app_settings::settings_changed, this,
            &browser_view::received_settings_changed);
    connect(&app_settings::instance(), &app_settings::mapping_mode_changed, this,
            &browser_view::received_mapping_mode_changed);

    // The deck is read when the signal fires, not when it is connected, so the action carries the
    // panel's deck of that moment.
    connect(trackList, &TrackListView::updateBpm, this,
            [this](const control_value &value) { emit do_action(UI_DATABASE, deck, value); });
    // The song information is created on first opening, so the pointer may still be null here; it
    // is refreshed only if it shows the edited track.
    connect(trackList, &TrackListView::finishEdit, this, [this](const QString &path) {
        if (songInfoWidget && songInfoWidget->currentTrackPath() == path)
            songInfoWidget->refresh();
    });
    connect(trackList->tableModel(), &dbase::SearchTableModel::setRRDescriptions, treeView->browserModel(),
            &dbase::BrowserModel::setRRDescriptions);
    // In the mix case the row comes from trackIndexToMix, not from the double-clicked index.
    connect(trackList, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // While the automix runs a local track goes into the mix instead of onto a deck.
        if (!automixRunning || trackList->isQobuzMode() || isSamplerCategory())
            LoadFile(index);
        else
            MixSong(trackList->trackIndexToMix(deck, false), deck, true);
    });
    connect(trackList, &QAbstractItemView::pressed, this, &browser_view::TracklistItemSelected);
    connect(trackList, &QWidget::customContextMenuRequested, this, &browser_view::MenuTracklist);
    // The separate scroll bar and the table's own bar are tied both ways: this one reports to
    // tableVertSliderChanged, the table's to tableVertScrollChanged. QScrollBar emits valueChanged
    // only for a real change, so passing the same value back does not circulate.
    connect(tableScrollBar, &QScrollBar::sliderMoved, this, &browser_view::tableVertSliderChanged);
    connect(tableScrollBar, &QScrollBar::valueChanged, this, &browser_view::tableVertSliderChanged);
    connect(trackList->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &browser_view::setTableVertScrollVisible);
    connect(trackList->verticalScrollBar(), &QScrollBar::valueChanged, this, &browser_view::tableVertScrollChanged);
    connect(trackList, &TrackListView::updateTotalTime, this, &browser_view::updateTotalTime);
    connect(trackList->tableModel(), &dbase::SearchTableModel::sendLoadingMessage, this,
            &browser_view::LoadingFilesMessageSlot);

    // Qt runs directly connected slots in connection order, so the tree handles a new category
    // before the panel does. Swapping these two lines would reverse that.
    connect(categoryList, &CategoryList::CategoryChanged, treeView, &ExplorerTreeView::ReceiveCategoryChanged);
    connect(categoryList, &CategoryList::CategoryChanged, this, &browser_view::ReceiveCategoryChanged);

    // Without a library instance at this moment these connections are skipped, and nothing here
    // makes them later.
    if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance()) {
        connect(library, qOverload<QString, bool>(&dbase::VPlaylistDatabase::updateTracksTable), this,
                qOverload<QString, bool>(&browser_view::UpdateTrackList));
        connect(library, &dbase::VPlaylistDatabase::update_current_tracks_table, this,
                &browser_view::received_update_current_tracks_table);
        connect(library, &dbase::VPlaylistDatabase::updateCoverForTrack, this, &browser_view::updateCoverForTrack);
        connect(library, &dbase::VPlaylistDatabase::get_next_track_to_analyze, this,
                &browser_view::receieve_analyze_track_message);
        connect(library, &dbase::VPlaylistDatabase::importing_Files_finished, this,
                &browser_view::LoadingFilesMessageSlot);
    }

    // The two flags and focusArea describe the same focus and have to change together: a click in
    // the table gives area 2, one in the tree gives area 1.
    connect(trackList, &QAbstractItemView::clicked, this, [this] {
        trackList->setEvenRowColor(QStringLiteral("#282828"));
        trackList->setStripedRows(true);
        treeActive = false;
        categoryActive = false;
        focusArea = 2;
    });
    connect(treeView, &QAbstractItemView::clicked, this, [this] {
        trackList->setStripedRows(false);
        treeActive = true;
        categoryActive = false;
        focusArea = 1;
    });
}

// The view is known only as a QObject, so the connections use signature strings. These are checked
// at run time: renaming a signal, slot or parameter type on either side still compiles, but the
// connection fails with just a warning. A null view is ignored.
void browser_view::connect_to_view(QObject *view)
{
    if (!view)
        return;
    connect(this, SIGNAL(do_action(UIActionEnum, int, control_value)), view,
            SLOT(receive_action(UIActionEnum, int, control_value)));
    connect(view, SIGNAL(send_audio_property_changed(AUDIOEnum, int, QVariant)), this,
            SLOT(received_audio_property_changed(AUDIOEnum, int, QVariant)));
    connect(view, SIGNAL(send_ui_action(UIActionEnum, int, control_value)), this,
            SLOT(received_ui_action(UIActionEnum, int, control_value)));
    connect(this, SIGNAL(send_error(DJErrorEnum, int, QVariant)), view,
            SLOT(received_error(DJErrorEnum, int, QVariant)));
    // A direct connection runs the repaint check inside the view's emit, without a trip through
    // the event queue.
    for (SvgButton *button : {zoomInButton, zoomOutButton, assistantButton, songInfoButton, learningButton,
                              myQuavexButton, clearSearchButton, searchOptionsButton, playlistHeader->optionsButton()})
        connect(view, SIGNAL(vsyncUpdate()), button, SLOT(repaint_if_needed()), Qt::DirectConnection);
    connect(view, SIGNAL(vsyncUpdate()), this, SIGNAL(vsyncUpdate()), Qt::DirectConnection);
    connect(view, SIGNAL(vsyncUpdate()), matchSongWidget, SIGNAL(vsyncUpdate()), Qt::DirectConnection);
    connect(view, SIGNAL(deactivateButton(bool)), this, SLOT(deactivateLearningButton(bool)), Qt::DirectConnection);
    // Both ends belong to the panel, yet the link is made here, so it exists only once a view has
    // been connected.
    connect(treeView, &ExplorerTreeView::updateSettings, categoryList, &CategoryList::updateSettings);
    connect(view, SIGNAL(vsyncUpdate()), trackList, SLOT(onVsyncUpdate()), Qt::DirectConnection);
}

// The argument is the inverse of the checked state. With deactivated true and the button checked,
// true differs from false and the button is unchecked; if it is already unchecked, nothing is
// repainted.
void browser_view::deactivateLearningButton(bool deactivated)
{
    if (learningButton && learningButton->isChecked() != !deactivated) {
        learningButton->setChecked(!deactivated, false);
        learningButton->requestRepaint();
    }
}

namespace {
browser_view::mapping_editor_factory &mappingEditorFactory()
{
    // Built on first use, so a factory can be registered during start-up whatever the order of
    // static initialisation. All panels share it.
    static browser_view::mapping_editor_factory factory;
    return factory;
}
} // namespace

void browser_view::set_mapping_editor_factory(mapping_editor_factory factory)
{
    mappingEditorFactory() = std::move(factory);
}

void browser_view::received_mapping_mode_changed(MappingData *mapping)
{
    // Without a registered factory the panes stay as they are.
    if (learnEditor || !mappingEditorFactory())
        return;
    splitter->hide();
    // Must be read before the hide below. isHidden tells whether the side panel itself was hidden,
    // even when the whole window is not on screen, which isVisible would not.
    sidePanelShownBeforeLearn = !sidePanel->isHidden();
    sidePanel->hide();
    learnEditor = mappingEditorFactory()(this, mapping);
    gridLayout->addWidget(learnEditor, 0, 3, 2, 1);
    connect(learnEditor, SIGNAL(mappingFinished(bool)), this, SLOT(received_mapping_mode_finished(bool)));
}

void browser_view::received_mapping_mode_finished(bool complete)
{
    if (!learnEditor)
        return;
    splitter->show();
    // The song information comes back only when it was open.
    sidePanel->setVisible(sidePanelShownBeforeLearn);
    learnEditor->hide();
    // This slot is reached from the editor's own signal, so deleting it at once would destroy the
    // sender while it is still emitting.
    learnEditor->deleteLater();
    // Clearing the pointer lets the next mapping mode start and makes a repeated finish do
    // nothing.
    learnEditor = nullptr;
    gridLayout->update();
    update();
    // Sent last, so listeners find the panes restored and the editor pointer cleared.
    emit app_settings::instance().mapping_mode_finished(complete);
}

} // namespace dj::view
