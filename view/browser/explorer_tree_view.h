#pragma once

#include "browser/browser_model.h"
#include "platform/drive_watch.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVariant>
#include <QVector>

namespace dj::view {

// Paints the tree's rows: the dark row, the open or closed arrow left of the
// item, the kind's icon, the label, the action image after it (whose place
// it stores in the item as its click target) and the guide lines.
class NoFocusDelegate : public QStyledItemDelegate
{
public:
    NoFocusDelegate(QObject *parent, int rowHeight, int viewWidth, const QImage &openArrow, const QImage &closedArrow);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void setRowHeight(int height) { rowHeight = height; }
    void setViewWidth(int width) { viewWidth = width; }
    void setCategory(int kind) { category = kind; }
    int currentRowHeight() const { return rowHeight; }

private:
    int rowHeight;
    int viewWidth;
    QImage openArrow;
    QImage closedArrow;
    int category = 0;
};

// The drop indicator of the tree: a blue outline and fill on an item, a line
// across the whole tree between items.
class TreeViewStyle : public QProxyStyle
{
public:
    explicit TreeViewStyle(QStyle *style);
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

private:
    QColor outline{96, 177, 214, 255};
    QColor fill{96, 177, 214, 200};
};

// The browser panel's tree of items over the browser tree model: it shows
// one category at a time, opens folders once their listing is in, and
// publishes the selected item 250 ms after the selection last changed.
class ExplorerTreeView : public QTreeView
{
    Q_OBJECT
public:
    ExplorerTreeView(const QFont &font, QWidget *parent, int mode);
    ~ExplorerTreeView() override;

    dbase::BrowserModel *browserModel() const { return model; }
    NoFocusDelegate *itemDelegateOfTree() const { return delegate; }
    void expandItem(const QModelIndex &index);
    void scheduleStartupUpdate();
    int currentKind() const;
    // The current item's query value as text (a playlist's full path, a service
    // list's identifier); empty without a current item.
    QString currentPath() const;
    QModelIndex rootIndexOfKind(int kind) const;
    bool isCategoryRoot(const QModelIndex &index) const;
    // The item of a top-level row under the current root.
    QModelIndex rootIndexAtRow(int row) const;
    // The nearest top-level row before (up) or after the row that is listed; -1 for none.
    int nextRootRow(int row, bool up) const;
    // One step of restoring the saved position; false when it gave up.
    bool restorePositionsStep();
    // The position path of an index: (row, column) pairs from the top.
    static QList<QPair<int, int>> positionPath(const QModelIndex &index);

    // ---- Item operations the panel calls; an invalid index means the current item ----
    void addIndexToFavorites(QModelIndex index);
    void removeTreeItem(QModelIndex index);
    // Takes a path out of the favourites; the Favorites list is read again when next opened.
    void removeFromFavorites(const QString &path);
    // Marks the playlist folder of a changed playlist (else the Playlists) to be listed again.
    void refreshPlaylistFolder(const QString &folderPath);
    // Asks, then deletes the local playlist of the index (else the first selected one).
    void deleteSelectedPlaylist(QModelIndex index);
    // Renames the selected local playlist; a smart playlist goes to its editor.
    void renameSelectedPlaylist();
    // Renames a favourite folder, or gives it back its stored name.
    void renameFavoriteFolder(QModelIndex index, bool restoreStored);
    // Takes every favourite folder out of the Favorites.
    void clearFavoriteFolders();
    // Writes the selected local playlist's listed tracks as an M3U file and shows where.
    void exportSelectedPlaylist();
    // No selection, no current item and an empty track list.
    void clearSelectionAndTracks();

signals:
    void updateTracksTable(QString info, dj::dbase::CATEGORY category, QVariant val);
    void updateSoundcloud(QString info, dj::dbase::CATEGORY category, QVariant val);
    void updateTidal(QString playlist);
    void setSearchBarPlaceholder(QString text);
    void enableSearchOptions(bool enable);
    // The favourites or playlists changed: the category buttons follow the settings again.
    void updateSettings();
    void EditInternalSmartPlaylist(QString path);
    // What the panel does for the tree's items: its menus, dialogs and pages.
    void CreatePlaylist(QString folderPath);
    void ShowPlaylistMenu(bool forceShowFavorite);
    void addFolderToPlaylists(QString dest, QString path);
    void deleteImportedFolder(QString path);
    void renameImportedFolder(QString path);
    void ManageLibraries();

public slots:
    void SelectIndex(QModelIndex index, bool bCreated);
    void expandIndex(QModelIndex index);
    void SelectBrowserRow(QModelIndex idx);
    void SelectBrowserRowOnCollapse(QModelIndex collapsedIdx);
    void itemExpanded(QModelIndex index);
    void expandIndexofItem(dj::dbase::BrowserTreeItem *itemToExpand);
    // The menu of the current item, by its kind; none for another item.
    void treeContextMenu(QPoint pos);
    void AnalyzeFolder();
    void importFiles();
    void receiveAddFolderToPlaylists();
    void addToFavorites();
    void renameImportedFolder();
    void deleteImportedFolder();
    // A left click on the item's action image.
    void itemActionClicked(QModelIndex index);
    void timerUpdateTrackList();
    void ReceiveCategoryChanged(int category);
    void updateGenresArtists();
    void modifyRowHeight(int value);
    // Volumes were mounted or unmounted: the Explorer lists its drives again,
    // the libraries of new drives are opened and those of gone ones closed.
    void drivesChanged(const QStringList &arrived, const QStringList &removed);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QRect visualRect(const QModelIndex &index) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}

private:
    dbase::BrowserTreeItem *itemAt(const QModelIndex &index) const;
    void clearChangedNameLists();
    void dropFromExpandQueue(dbase::BrowserTreeItem *item);
    void showFolderMenu(int kind);
    void showImportedFolderMenu();

    dbase::BrowserModel *model = nullptr;
    int mode = 0;
    QTimer debounce;
    QString pendingInfo;
    int pendingCategory = 0;
    QVariant pendingValue;
    QModelIndex startRoot;
    QList<QPair<int, int>> restorePath;
    bool restoringExplorer = false;
    bool soundcloudSelected = false;
    bool tidalSelected = false;
    QMap<int, bool> topLevelRows;
    // Items asked to open while their listing runs; guarded, as a refill may free them.
    QList<QPair<QPointer<dbase::BrowserTreeItem>, QPersistentModelIndex>> expandQueue;
    QVector<QPersistentModelIndex> categoryTable;
    NoFocusDelegate *delegate = nullptr;
    platform::DriveWatch *driveWatch = nullptr;
};

} // namespace dj::view
