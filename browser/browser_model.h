#pragma once

#include "browser/browser_tree_item.h"

#include <QAbstractItemModel>
#include <QImage>
#include <QList>
#include <QUrl>
#include <QVector>

#include <array>

class QMimeData;

namespace dj::dbase {

// The item model of the browser's folder tree: one column over the tree of
// BrowserTreeItem nodes under an invisible root, each filled when its rows
// are first counted. It adds labels, paths and per-kind images, the dragging
// of favourites and playlists, and the drops of files and tracks.
class BrowserModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        NameRole = Qt::UserRole + 2,
        ActionImageRole = Qt::UserRole + 3,
        IdRole = Qt::UserRole + 4,
        KindRole = Qt::UserRole + 7,
    };

    BrowserModel(QObject *parent, int viewMode);
    ~BrowserModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void addToFavorites(const QModelIndex &index);
    void addFavoriteFolder(const QString &path);
    void removeItem(const QModelIndex &index);
    void renameItem(const QString &name, const QModelIndex &index, bool alreadyStored);
    void removeFolderChildren(const QModelIndex &index);
    // Appends the tracks of the item's iTunes playlist.
    void itemTracks(const QModelIndex &index, TrackList &tracks) const;
    void refreshExplorer();
    void refreshDrive(const QString &driveRoot);
    void refreshLayout();
    BrowserTreeItem *rootItemOfKind(int kind) const;
    int rootRowOfKind(int kind) const;
    QString driveLabel(const QModelIndex &index) const;
    // The index of a live item of this tree (invalid for the root).
    QModelIndex indexOfItem(BrowserTreeItem *item) const;
    // Lists the item's children again now, telling the views row by row.
    void refill(BrowserTreeItem *item);

    void addQobuzRoot();
    void removeQobuzRoot();
    void clearQobuzUserItems();
    void markQobuzPlaylistsDirty();
    void setQobuzUserPlaylists(const QPair<QStringList, QStringList> &playlists);
    void setQobuzAlbums(const QPair<QStringList, QStringList> &albums, int listKind);

    BrowserTreeItem *rootItem() const { return root; }
    // The image of the kind, for the tree's painter and the tests.
    QImage kindImage(int kind) const;

    static constexpr int kindCount = 190;

signals:
    void selectIndex(QModelIndex index, bool bCreated);
    void expandIndex(QModelIndex index);
    void updateBrowserPlaylist(QString path);
    void updateTracksTable();
    void dropOnFolderPlaylists(QString path, QList<QUrl> urls);

public slots:
    void UpdateItemView();
    void DirReady(dj::dbase::BrowserTreeInfoPtr treeInfo);
    void ModifiIconSizeRatio(float ratio);
    void setRRDescriptions(QVector<QString> descriptions);

private:
    BrowserTreeItem *itemOf(const QModelIndex &index) const;
    // Runs a change of the item's children and tells the views: the rows it
    // had are removed and the rows it has now inserted.
    void changeChildren(BrowserTreeItem *item, const std::function<void()> &change);
    void renderImages();
    BrowserTreeItem *reorderedItem(const QMimeData *data) const;
    void dropUrlsOnItem(BrowserTreeItem *target, const QList<QUrl> &urls);
    void moveFavorite(const QMimeData *data, int row, BrowserTreeItem *target);
    void movePlaylistItem(const QMimeData *data, int row, BrowserTreeItem *target);
    // Moves a child within its parent by the drop rule; -1 when it went last.
    int moveWithin(BrowserTreeItem *parent, int oldRow, int dropRow, bool toEnd);
    void setUserList(BrowserTreeItem *list, const QPair<QStringList, QStringList> &entries, int childKind);

    BrowserTreeItem *root = nullptr;
    bool resolveSymlinks = false;
    int viewMode = 0;
    std::array<QImage, kindCount> kindImages;
    std::array<QImage, kindCount> actionImages;
    float iconSizeRatio = 1.0f;
};

} // namespace dj::dbase
