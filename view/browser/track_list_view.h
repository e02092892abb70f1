#pragma once

#include "browser/search_table_model.h"
#include "browser/track_header_view.h"
#include "browser/track_item_delegate.h"
#include "common/control_value.h"

#include <QCursor>
#include <QList>
#include <QMenu>
#include <QModelIndexList>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QSet>
#include <QTableView>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <initializer_list>

class LoadingWheel;
class QDrag;
class QMimeData;

namespace dj::view {

class CustomPopupBox;

// The browser's table of tracks over the track table model, with its sort
// header and its one item delegate: it lays the columns out and keeps their
// layout in the browser settings, loads the list of the category shown,
// keeps the user's sort keys across reloads, commits inline edits, and
// repaints progress, drop marker and row colours on the display tick.
class TrackListView : public QTableView
{
    Q_OBJECT
public:
    TrackListView(QWidget *parent, int channel, bool plainRows);
    ~TrackListView() override;

    dbase::SearchTableModel *tableModel() const { return model; }
    dbase::TrackHeaderView *trackHeader() const { return header; }
    dbase::TrackItemDelegate *trackDelegate() const { return delegate; }
    LoadingWheel *loadingWheel() const { return wheel; }
    // The list of shop links a Stores cell of several shops opens.
    CustomPopupBox *storesBox() const { return storesPopup; }
    QMenu *headerMenu() { return &columnMenu; }
    QAction *renumberAction() const { return renumber; }
    int currentCategory() const { return category; }
    // The current category is one of the Qobuz lists.
    bool isQobuzMode() const { return qobuzMode; }
    int sizeHintForRow(int row) const override;

    // ---- Showing a category and its loaders ----
    // text: the item's text or path; category: its CATEGORY number;
    // value: the item's extra data (a TrackList for category 5).
    void filterCategory(const QString &text, int category, const QVariant &value);
    // As filterCategory, also when the category is already shown and a quiet
    // reload is pending: the library changed under the shown list.
    void reloadCategory(const QString &text, int category, const QVariant &value);
    void filterDir(const QString &folder);
    void filterArtists(const QString &artist);
    void filterGenres(const QString &genre);
    void filterHistory(const QString &period, int category);
    void filterAllSongs();
    void filterAllSamples();
    void filterSamplesPacks();
    void filterRecordings();
    void filterLoopSamples();
    void filterMostPlayed();
    void filterRecentlyAdded();
    void filterTopRated();
    void filterDemoSongs(const QString &folder);
    void filterDemoPacks(const QString &folder);
    void filterDemos(const QString &folder, int category);
    void ReplaceTracks(const dj::dbase::TrackList &tracks);
    void clearAll();
    void clearTable();
    void refreshRows();
    void updateTrackRows(const dj::dbase::TrackList &tracks);
    void removeDuplicates();
    void removeSelectedTracks();
    void search(const QString &text, int options);
    void setQuietReload() { quietReload = true; }
    bool isRemixRotationCategory() const { return category == 70 || category == 71; }

    // ---- Rows ----
    // Stores the deck's track in the model without losing the selection.
    void setDeckTrack(const QString &path, int deck);
    QModelIndexList selectedRows() const;
    int selectedCount() const { return selectedRows().size(); }
    QModelIndex currentTrackIndex() const;
    QModelIndexList visibleRowIndexes() const;
    QModelIndex adjacentVisibleIndex(int row, bool previous) const;
    QModelIndex trackIndexToMix(int deck, bool bestMatch);

    // ---- Columns and settings ----
    // The browser settings of the whole panel; a first start writes the defaults.
    static QString browserSetting(const QString &key, bool resetWhenEmpty);
    static void setBrowserSetting(const QString &key, const QString &value);
    static void writeDefaultBrowserSettings();
    void applyColumnVisibility();
    void showCompactColumnSet();
    QList<int> visibleFlags() const { return visible; }
    // Gives a fixed-width column its width, widened to show its whole title.
    void setFixedColumnWidth(int column, int width);
    // Shows the resizable columns at the user's widths where the view has
    // room for them, narrowed in proportion where it has not, so that the
    // columns need no scroll bar.
    void fitColumnsToView();

    // ---- Painting ----
    void setTableFont(const QFont &font);
    void setStripedRows(bool on);
    void setEvenRowColor(const QString &colourName);
    void setTrackProgress(const QString &path, float percent, int kind);
    const dbase::TrackProgressMap &trackProgress() const { return progress; }
    // The row under a drag over the table; -1 for none.
    void setDropRow(int row);
    // Puts the delegate back to its first state; the table keeps its one delegate.
    void resetItemDelegate(const QString &text);

signals:
    void updateBpm(dj::control_value value);
    void finishEdit(QString path);
    void updateTotalTime();
    void QOBUZPlaylistsItemsNotification(int category);
    void setRRDescriptions(QVector<QString> descriptions);

public slots:
    void OnClickHeader(QPoint pos);
    void showhidecolumn();
    void sortByColumn(int column);
    void sortByIndicators(dj::dbase::SortKeys indicators, bool playlist = false);
    void commitItemDelegateData(QWidget *editor);
    void rowHeightChanged(int section, int oldSize, int newSize);
    void rowWidthChanged(int column, int oldSize, int newSize);
    void sectionCountChanged(int oldCount, int newCount);
    void onVsyncUpdate();

protected:
    // Drags out of the table are started by its own mouse handling.
    void startDrag(Qt::DropActions) override {}
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // ---- Mouse, keys and drops (track_list_drag.cpp) ----
    // A drag is prepared on the first move with the left button held and
    // followed by the table itself while the pointer stays in the window; it
    // drops where the button is released, or becomes the system's drag when
    // the pointer leaves the window.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    // Files dropped go into the shown list after the row under the point (a
    // track already there moves); so does a track dragged from another view.
    void dropEvent(QDropEvent *event) override;

private slots:
    void OnHeaderSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void OnHeaderSectionResized(int logicalIndex, int oldSize, int newSize);
    void updateRowsCount();
    void hideWheel();
    void QOBUZPlaylistTreeItemsReady(int category);
    void OnScroll();

private:
    // ---- Dragging and the link cells (track_list_drag.cpp) ----
    // The drag cursors' marks, the auto-scroll and the shop list.
    void setUpPointerHandling();
    // Fills a drag of the selected rows; false when its track cannot be found.
    bool fillDrag(QDrag *drag) const;
    void updateDropRow(const QPoint &point);
    void updateDropZones();
    void buildDragCursors();
    void showDragCursor(bool allowed);
    void clearDragCursor();
    void followDrag(QMouseEvent *event);
    // A click on a YouTube cell opens its video; on a Stores cell of one shop its link (or the
    // demo's download), of several shops their list.
    void openCellLink(const QModelIndex &index);
    void showStores(const QVariantMap &shops);
    // Drops the pending drag's data on the widget under the global point.
    void dropAt(const QMimeData *data, const QPoint &global, Qt::KeyboardModifiers modifiers);
    bool isOwnDrag(const QDropEvent *event) const;
    void dropFiles(const QDropEvent *event);
    void dropTrack(const QDropEvent *event);
    // The edited list becomes the shown one, the selected tracks kept selected.
    void publishDropped(const dbase::TrackList &list);
    void selectFirstSelectedRow();

    void commitTextEdit(const QModelIndex &index, const QString &text);
    void readColumnLayout();
    void buildHeaderMenu();
    void writeColumnRecord(int column, int flag, int width);
    int currentWidth(int column) const;
    // Shows the column, at its stored width when it has none.
    void revealColumn(int column);
    // Category presets: Is New and Stores for demos, Stores for SoundCloud;
    // each returns whether its column is on.
    bool applyDemoColumns(int kind);
    bool applyStoresColumn(int kind);
    void showColumnSet(std::initializer_list<int> columns);
    void showQobuzColumnSet();
    // Runs a model loader inside a trace of its name, then shows the columns
    // and sorts by the model's keys.
    template<typename Load>
    void load(const char *trace, Load loader);
    void loadCategory(const QString &text, int category, const QVariant &value);
    // The tracks of the selected rows, selected again after the rows moved.
    QSet<const dbase::TrackRecord *> selectedTracks() const;
    void selectTracks(const QSet<const dbase::TrackRecord *> &tracks, bool quietScroll);
    void repaintRow(int row);

    dbase::SearchTableModel *model = nullptr;
    dbase::TrackHeaderView *header = nullptr;
    dbase::TrackItemDelegate *delegate = nullptr;
    LoadingWheel *wheel = nullptr;
    QMenu columnMenu;
    QAction *renumber = nullptr;
    dbase::TrackProgressMap progress;
    QSet<int> dirtyRows;
    QList<int> visible;
    QList<int> widths;
    dbase::SortKeys savedSortKeys;
    bool repaintNeeded = false;
    bool qobuzMode = false;
    bool qobuzPlaylistsPending = true;
    bool quietReload = false;
    bool wheelWanted = false; // a list is on its way
    bool restoreSort = false;
    QString evenRowColor;
    QString paintedRowColor;
    int paintedDropRow = -1;
    int dropRow = -1;
    int category = 0;
    int channel = 0;

    QPixmap arrowOverlay;
    QPixmap forbiddenOverlay;
    QCursor allowedCursor;
    QCursor forbiddenCursor;
    // Which of the two drag cursors shows; none while no drag is followed.
    enum class DragCursor { None, Allowed, Forbidden } shownCursor = DragCursor::None;
    bool overrideCursorSet = false;
    QPointer<QDrag> pendingDrag;
    // The data of the table's own drag while it lasts.
    const QMimeData *ownDragData = nullptr;
    QRegion dropZones;
    bool dragInside = true;
    bool controlPressed = false;
    QTimer autoScrollTimer;
    QPoint pressPosition;
    CustomPopupBox *storesPopup = nullptr;
    QMetaObject::Connection storesConnection;
};

} // namespace dj::view
