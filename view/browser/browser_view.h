#pragma once

#include "browser/category.h"
#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"
#include "dbase/playlist_record.h"
#include "dbase/track_record.h"
#include "view/window/dj_widget.h"

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QModelIndex>
#include <QPalette>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <array>
#include <functional>
#include <limits>

class MappingData;

class QAction;
class QActionGroup;
class QBoxLayout;
class QDialog;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;
class QSplitter;
class QStackedWidget;

namespace dj {
class MatchSongWidget;
class SongInfoWidget;
}

namespace dj::view {

class CategoryItem;
class CheckLibWidget;
class CategoryList;
class ExplorerTreeView;
class SvgButton;
class TrackListView;

// The library area of the main window: the category buttons, the category
// tree and the track table with its search box, and at the right the side
// buttons that open the song information (and the lessons) beside them. It
// loads tracks into its deck (0: the selected deck) and follows the engine's
// deck, play and analysis reports.
class browser_view : public DJWidget
{
    Q_OBJECT
public:
    // definition: "deck;font;colour", the deck read like any skin channel.
    browser_view(QWidget *parent, const QString &definition);
    ~browser_view() override;

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

    // ---- Called by the main window ----
    void forwardKeyPress(QKeyEvent *event);
    void setAccountNotification(bool waiting);
    bool accountNotification() const { return accountWaiting; }
    void setDemosVisible(bool visible);
    bool demosVisible() const;
    void showMyQUAVEXPanel();
    void setMixMode(int mode) { mix = mode; }
    int mixMode() const { return mix; }

    // Moves the browsing focus: 0 categories, 1 tree, 2 tracks.
    void setFocusArea(int area);
    void applyZoom(float factor);
    // Keeps the panel high enough for the track table's header and this many
    // whole rows (rows no taller than at the start zoom), and its side buttons;
    // a negative count lets the panel shrink to nothing.
    void keepTrackRowsVisible(int rows);
    static constexpr int rowsNotKept = std::numeric_limits<int>::min();
    // The count last asked for; rowsNotKept before any.
    int kept_track_rows() const { return keptTrackRows; }
    // The height that shows the tools, the side buttons, the table's header
    // and this many rows.
    int heightForTrackRows(int rows) const;

    // ---- Parts, for the main window's and the tests' eyes ----
    int deck_number() const { return deck; }
    QFont panel_font() const { return panelFont; }
    const QString &uuid() const { return panelUuid; }
    int focus() const { return focusArea; }
    int zoom() const { return zoomStep; }
    bool isDeckPlaying(int deckNumber) const { return deckPlaying[size_t(deckNumber - 1)]; }
    const QString &deckOnePath() const { return deckOneTrackPath; }
    QLineEdit *search_bar() const { return searchBar; }
    TrackListView *track_list() const { return trackList; }
    ExplorerTreeView *tree() const { return treeView; }
    CategoryList *categories() const { return categoryList; }
    CategoryItem *treeHeader() const { return playlistHeader; }
    // Null until the song information first opens.
    SongInfoWidget *songInfo() const { return songInfoWidget; }
    MatchSongWidget *assistant() const { return matchSongWidget; }
    QWidget *side_panel() const { return sidePanel; }
    QScrollBar *table_scroll_bar() const { return tableScrollBar; }
    SvgButton *sideButton(int index) const;
    QMenu *searchOptionsMenu() const { return searchMenu; }
    QMenu *playlist_menu() const { return playlistMenu; }
    QMenu *folder_menu() const { return folderMenu; }
    QMenu *favorite_folder_menu() const { return favoriteFolderMenu; }
    QMenu *library_menu() const { return libraryMenu; }
    QMenu *party_menu() const { return partyMenu; }
    // Null until a library entry first shows it.
    CheckLibWidget *checkLibPage() const { return checkLibWidget; }
    QWidget *currentPage() const;
    QTimer *search_timer() { return &searchTimer; }
    bool treePositionRestored() const { return positionsRestored; }
    // How long the tree waits for the streaming lists before it takes its saved place.
    static constexpr int restoreTimeoutMs = 1500;

    // Makes the learn editor that mapping mode shows in the panel (a widget
    // with the signal mappingFinished(bool)); the editors' side registers it at start-up.
    using mapping_editor_factory = std::function<QWidget *(QWidget *parent, MappingData *mapping)>;
    static void set_mapping_editor_factory(mapping_editor_factory factory);
    // Makes the party dialog (mode 0 uploads the party, 1 shows its information);
    // the online side registers it. Without one the party entries open nothing.
    using party_dialog_factory = std::function<QDialog *(int mode, QWidget *parent)>;
    static void set_party_dialog_factory(party_dialog_factory factory);
    // The learn editor shown in mapping mode, or null.
    QWidget *mappingEditor() const { return learnEditor; }

signals:
    void showGo(bool go);
    void showTidal();
    void do_action(UIActionEnum action, int channel, control_value value);
    void send_error(DJErrorEnum property, int channel, QVariant value);
    void sendNotification(QString notification);
    // Entries of the store menu whose work is done outside the menu's own
    // operations: the locker entry (1 add, -1 remove) and "&Remove From Playlist".
    void AddRemoveToBeatportOfflineRequested(int change);
    void RemoveFromStorePlaylistRequested();
    void sendNotificationWithLabel(QString notification, QString label);
    void qobuzDelayed();
    void vsyncUpdate();
    void hoveredTutorix();
    void showLearning(bool hidden = false);

public slots:
    void loadPrevious();
    void loadNext();
    void setSearchBarPlaceholder(QString text);
    void enableSearchOptions(bool enabled);
    void restorePositions();
    void received_settings_changed(SettingsCategory_enum cat);
    void received_update_current_tracks_table();
    void resize_received(float zoom_x, float zoom_y);
    void received_audio_property_changed(AUDIOEnum enm, int val, QVariant var);
    void received_ui_action(UIActionEnum action, int channel, control_value value);
    void receieve_analyze_track_message();
    void UpdateTracksFinished();
    void UpdateTrackList(QString analyzedFile, bool bScanTagsFinished);
    void UpdateTrackList(dj::dbase::TrackList list, bool bScanTagsFinished);
    void updateTableViewSlot();
    void LoadFile(QModelIndex index);
    void TracklistItemSelected(QModelIndex index);
    void UpdateTracksTables(QString info, dj::dbase::CATEGORY category, QVariant val);
    void tableVertScrollChanged(int value);
    void setTableVertScrollVisible(int min, int max);
    void tableVertSliderChanged(int value);
    void global_search_option_changed(bool checked);
    void searchTextChanged(QString text);
    void SearchTrack();
    void ClearSearchText();
    void MenuSearchOptions();
    void PreListenTrack();
    void updateTotalTime();
    void LoadingFilesMessageSlot(QString message);
    void updateCoverForTrack(QString track, QSize resolution, QVariant data);
    void ReceiveCategoryChanged(int category);
    void IncreaseTrackListFont();
    void DecreaseTrackListFont();
    void showHideSongInfo(bool toggled);
    void ShowHideMatchSong(bool show);
    void deactivateLearningButton(bool deactivated);
    void received_mapping_mode_changed(MappingData *mapping);
    void received_mapping_mode_finished(bool complete);

    // ---- Playlists (browser_playlists.cpp) ----
    // The folder menu for the root "#", or for a playlist folder.
    void ReceiveShowPlaylistMenu();
    void ReceiveShowPlaylistMenu(QString path);
    void ReceiveCreateInternalStandardPlaylist();
    void CreateInternalSmartPlaylist();
    void EditInternalSmartPlaylist(QString path);
    void ImportPlaylist();
    void CreatePlaylistFolder();
    void RenamePlaylistFolder();
    void DeletePlaylistFolder();
    void renameFolder(QString path);
    void deleteFolder(QString path);
    void RenamePlaylist();
    void DeletePlaylist();
    void ExportPlaylist();
    void clearPlaylist();
    void AddToLastPlaylist();
    void AddToPlaylist(QAction *action);
    void DropOnPlaylistsCategory(QList<QUrl> urls);
    void DropOnPlaylistsFolder(QString path, QList<QUrl> urls);
    void addFolderToPlaylists(QString dest, QString path);
    // Tells the other browser panels of a changed playlist or a removed tree item.
    void UpdatePlaylist(QString path);
    void deleteTreeItem(QModelIndex index, bool bIsPlaylist);
    void LoadPlaylist();
    // The playlist menu's list operations.
    void RepeatPlaylist();
    void shufflePlaylist();
    void removeDupItem();

    // ---- Mixing from the browser (browser_mixing.cpp) ----
    // Mixes the table's current row in on the panel's deck.
    void MixSong();
    // Mixes the row in on the channel (autoplay) or loads it for the next mix.
    void MixSong(QModelIndex index, int channel, bool autoplay = true);
    void StartAutomix();
    void ContinueAutomix();
    // The smart mix from the current (else the first shown) track.
    void SmartMix();
    // The status bar's mix button: the automix or the smart mix, as the mix mode says.
    void StartMixFromButton();
    void StopMixFromButton();
    // The party menu of the My Party list.
    void UploadPartyToServer();
    void GetPartyInfoFromServer();
    void EmptyCurrentParty();

    // ---- The library check page and the library menu (browser_library.cpp) ----
    void checkLib();
    void initCheckLibWidget();
    void CloseCheckLibPanel();
    void ManageLibraries();
    void analyze();
    void import_folder();
    void import_lib();
    void ClearPlayedTracks();
    // ---- Favourite folders (browser_favorites.cpp) ----
    void AddFavoriteFolder();
    void RefreshFavFolder();
    void DeleteFavFolder();
    void RenameFavFolder();
    // The tree's item menu request: the playlist menu or the favourite folder menu.
    void ShowFavPlaylistMenu(bool forceShowFavorite);
    // The tempo of the table's current track, typed in by hand.
    void ManualEditBPM();
    // ---- The track table's right-click menus and their file operations ----
    // The point is not used: a menu opens at the cursor.
    void MenuTracklist(QPoint point);
    void CopyToFile();
    void MoveToFile();
    void DeleteFromDisk();
    void RemoveFile();
    void RenameFile();
    void OpenInExplorer();
    void RelocateTrack();
    void RemoveSong();
    // Places the bar cues of the selected (else the visible) tracks as hot cues.
    void AutoCueTrack();

public:
    // The menu a right click on the table opens, its entries set for the
    // selection and the tree's current item; null when none opens.
    QMenu *prepareTrackContextMenu();
    QMenu *trackContextMenu() const { return trackMenu; }
    QMenu *storeContextMenu() const { return storeMenu; }
    QMenu *addToPlaylistSubmenu() const { return addToPlaylistMenu; }
    // The tree's current item is of a Beatport list (57-69), a Beatsource
    // list (72-84), or the sampler's lists (21, 26, 31, 50).
    bool isBeatportCategory() const;
    bool isBeatsourceCategory() const;
    bool isSamplerCategory() const;

    // Analyses the selected (else the visible) rows for the kinds (0 BPM, 1 key, 3 energy ...);
    // returns how many tracks it asked the library for.
    int AnalyzeSelectedTracks(const QSet<int> &kinds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build_panes(const QFont &font);
    QWidget *build_table_page(QWidget *stack);
    void build_side_buttons();
    QMenu *buildSearchOptionsMenu();
    void buildLibraryMenu();
    // Shows the library check page with its current job stopped.
    CheckLibWidget *showCheckLibPage();
    void syncSearchOptionChecks();
    // Shows a category's list; again: also when it is shown already (the library changed).
    void showTracksTable(const QString &info, dj::dbase::CATEGORY category, const QVariant &val, bool again);
    void connect_panel();
    void readCategoryVisibility();
    void restoreSettings();
    void saveSettings();
    void applyKeptTrackRows();
    // Sends an action, or offers it to the learn editor while learning.
    void send(UIActionEnum action, int channel, const control_value &value);
    void sendTotalTime();
    void uncheckQuietly(SvgButton *button);
    void uncheckWithSignal(SvgButton *button);
    void closeSidePanel();
    SongInfoWidget *songInfoPanel();
    // ---- The assistant (browser_assistant.cpp) ----
    void buildAssistant();
    void loadMatchSong(const QString &path);
    // Loads the row step rows from deck 1's track among the visible rows.
    void loadNeighbour(int step);
    // The tree item actions (add to favourites, delete, rename) of another sender.
    void changeTreeItem(UIActionEnum action, const control_value &value);
    void buildPlaylistMenu();
    void buildPartyMenu();
    // The engine's automix report: the mix entries' texts and the assistant follow it.
    void automixStateChanged(bool running);
    // The track's record, when there is one, counts one more play of this run.
    void countPlay(const QString &path);
    // Opens the registered party dialog in the mode, modally.
    void runPartyDialog(int mode);
    // The paths of the selected (else all) visible rows whose files exist or
    // that are streamed; each missing file is reported as a browser error.
    QStringList presentTrackPaths();
    void buildFolderMenu();
    void buildFavoriteFolderMenu();
    void connectPlaylistSignals();
    // A new standard playlist in the folder ("TIDAL://": on TIDAL) holding the selected rows.
    void createStandardPlaylist(const QString &folder);
    // The track paths of the table's selected rows, in the order it lists them.
    QStringList selectedTrackPaths() const;
    // Runs the smart playlist editor; the accepted record, else null.
    dbase::PlaylistPtr runSmartPlaylistDialog(const QString &path, bool edit);
    void buildTrackMenus();
    QMenu *prepareStoreMenu(int category);
    // source: 0 the library, 1 Beatport, 2 Beatsource.
    void fillAddToPlaylistMenu(int source);
    void resetPlayedStatus();
    // The error line of the panel's deck.
    void reportPanelError(const QString &text);
    // Takes the tracks out of the main track list (view 0) and publishes it again.
    void dropFromCurrentTracks(const dbase::TrackList &gone);
    // Moves the tracks' files into a folder the user picks; each record whose
    // file moved follows it.
    void moveTracks(const dbase::TrackList &tracks);
    void deleteSamplePacks(const QStringList &paths);

    // ---- Controller browsing (browser_controller.cpp) ----
    // Handles the engine's browsing properties; false for any other property.
    bool controllerBrowsing(AUDIOEnum code, int channel, const QVariant &value);
    void loadSelectedInto(int channel);
    // Opens or closes the tree's current item.
    void toggleTreeItem();
    // From the category list to the tree's first item; from the tree to the table.
    void switchFromCategories();
    void switchFromTree();
    // Left and Right: the focus moves one pane towards the categories (-1) or the tracks (+1).
    void stepFocusArea(int direction);
    void selectTableRow(const QModelIndex &index);
    void browseBySteps(int steps);
    void browseCategories(int steps);
    void browseTracks(int steps);
    void browseTree(int steps);

    int deck = 0;
    QFont panelFont;
    // The track table's font at the start zoom.
    QFont startTableFont;
    QPalette colours;
    QString panelUuid;
    QSize designSize;
    int designX = 0;
    int designY = 0;
    // The font zoom step of a first start.
    static constexpr int startZoomStep = 4;
    int zoomStep = startZoomStep;
    int categoryRow = 0;
    int focusArea = 0;
    // The table row browsing by steps last made current; the switch to the table starts there.
    QModelIndex lastTableIndex;
    // Set while a key is on its way to a pane.
    bool forwardingKey = false;
    bool treeActive = false;
    bool categoryActive = true;
    int mix = 1;
    bool automixRunning = false;
    std::array<bool, 4> deckPlaying{};
    QStringList analysisQueue;
    int analysisIndex = 0;
    QString deckOneTrackPath;
    QTimer searchTimer;
    QElapsedTimer qobuzSearchClock;
    bool accountWaiting = false;
    bool panesSized = false;
    int keptTrackRows = rowsNotKept;
    bool positionsRestored = false;
    // The list the table shows, as last asked for: shown again when the library changes.
    QString shownInfo;
    dbase::CATEGORY shownCategory = dbase::category::None;
    QVariant shownValue;

    QGridLayout *gridLayout = nullptr;
    QWidget *learnEditor = nullptr;
    bool sidePanelShownBeforeLearn = false;
    QSplitter *splitter = nullptr;
    QWidget *libraryColumn = nullptr;
    QWidget *treePane = nullptr;
    QStackedWidget *pageStack = nullptr;
    QWidget *tablePage = nullptr;
    // The zoom buttons and the search box above the table.
    QBoxLayout *toolRow = nullptr;
    QWidget *sidePanel = nullptr;
    QWidget *sideButtonBar = nullptr;
    QWidget *soundcloudGoBar = nullptr;
    CategoryList *categoryList = nullptr;
    CategoryItem *playlistHeader = nullptr;
    ExplorerTreeView *treeView = nullptr;
    TrackListView *trackList = nullptr;
    QScrollBar *tableScrollBar = nullptr;
    QLineEdit *searchBar = nullptr;
    SvgButton *searchOptionsButton = nullptr;
    SvgButton *clearSearchButton = nullptr;
    SvgButton *zoomInButton = nullptr;
    SvgButton *zoomOutButton = nullptr;
    SvgButton *learningButton = nullptr;
    SvgButton *assistantButton = nullptr;
    SvgButton *songInfoButton = nullptr;
    SvgButton *myQuavexButton = nullptr;
    SvgButton *automixButton = nullptr;
    SongInfoWidget *songInfoWidget = nullptr;
    MatchSongWidget *matchSongWidget = nullptr;
    QMenu *searchMenu = nullptr;
    // Without a parent: deleted by the destructor.
    QMenu *libraryMenu = nullptr;
    CheckLibWidget *checkLibWidget = nullptr;
    QActionGroup *searchOptionGroup = nullptr;
    QAction *allSongsAction = nullptr;
    QAction *repeatAction = nullptr;

    QMenu *playlistMenu = nullptr;
    QAction *addToFavoritesAction = nullptr;
    QAction *automixAction = nullptr;
    QAction *continueAutomixAction = nullptr;
    QAction *renamePlaylistAction = nullptr;
    QAction *clearPlaylistAction = nullptr;
    QAction *deletePlaylistAction = nullptr;
    QAction *exportPlaylistAction = nullptr;
    QAction *shufflePlaylistAction = nullptr;
    QAction *removeDuplicatesAction = nullptr;
    // Owned by the panel: made without a parent.
    QMenu *folderMenu = nullptr;
    QAction *addPlaylistAction = nullptr;
    QAction *addSmartPlaylistAction = nullptr;
    QAction *importPlaylistAction = nullptr;
    QAction *addFolderAction = nullptr;
    QAction *renameFolderAction = nullptr;
    QAction *deleteFolderAction = nullptr;
    QMenu *favoriteFolderMenu = nullptr;
    QAction *refreshFavoriteFolderAction = nullptr;
    QAction *renameFavoriteFolderAction = nullptr;
    QAction *deleteFavoriteFolderAction = nullptr;
    QMenu *trackMenu = nullptr;
    QMenu *analyzeMenu = nullptr;
    QMenu *fileOperationsMenu = nullptr;
    QMenu *addToPlaylistMenu = nullptr;
    QMenu *storeMenu = nullptr;
    QAction *addToLastPlaylistAction = nullptr;
    QAction *preListenAction = nullptr;
    QAction *relocateAction = nullptr;
    QAction *renameFileAction = nullptr;
    QAction *removeFileAction = nullptr;
    QAction *deleteFromDiskAction = nullptr;
    QAction *copyToAction = nullptr;
    QAction *moveToAction = nullptr;
    QAction *openInExplorerAction = nullptr;
    QAction *smartMixAction = nullptr;
    QAction *mixNowAction = nullptr;
    // In no menu.
    QAction *autoCueAction = nullptr;
    QAction *manualEditAction = nullptr;
    QMenu *partyMenu = nullptr;
    QAction *removeFromPlaylistAction = nullptr;
    QAction *resetPlayedStatusAction = nullptr;
    QAction *lockerAction = nullptr;
    QAction *storeRemoveFromPlaylistAction = nullptr;
};

} // namespace dj::view
