#pragma once

#include "browser/category.h"
#include "dbase/dir_thread.h"
#include "dbase/playlist_record.h"
#include "dbase/supported_suffixes.h"
#include "dbase/track_record.h"
#include "platform/volumes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>

namespace dj::dbase {

// A node of the browser's folder tree: a category, a folder, a drive, a
// playlist or a service list. It fills its own children the first time the
// tree model counts them; folder listings arrive later through DirReady.
// The tree is owned through the children lists, not through Qt parenthood.
class BrowserTreeItem : public QObject
{
    Q_OBJECT
public:
    explicit BrowserTreeItem(BrowserTreeItem *parent);
    ~BrowserTreeItem() override;

    QFileInfo fileInfo;
    QString idText;      // favourites: the folder record's id
    QString displayName; // shown instead of the file name when set
    bool reservedFlag = true;
    bool expandable = false;
    CATEGORY kind = category::None;
    bool populated = false;
    bool loading = false;
    bool expandPending = false; // the view wants it open once listed
    bool isRoot = false;
    QDateTime modified;         // of the listed folder when last applied
    QString pathKey;            // the listing key the item waits under
    QVariant data;              // the item's query value
    qint64 iTunesPlaylistId = -1; // of an iTunes playlist or folder
    // Folders list their sub-folders, then the playlist files they hold.
    QDir::Filters dirFilters =
        QDir::Dirs | QDir::Files | QDir::Drives | QDir::AllDirs | QDir::NoDot | QDir::NoDotDot;
    QDir::SortFlags dirSort = QDir::Name | QDir::IgnoreCase | QDir::LocaleAware | QDir::DirsFirst;
    QStringList nameFilters = playlistNameFilters();

    // The items waiting for each listing key (a folder, "Drives" or "Drives2").
    static QHash<QString, QList<BrowserTreeItem *>> pathItems;
    // Whether the address names an item that exists now (any tree).
    static bool isLiveItem(const void *address);

    BrowserTreeItem *appendChildOfKind(int kind, int index = -1);
    void appendChild(BrowserTreeItem *item);
    void insertChild(int index, BrowserTreeItem *item);
    BrowserTreeItem *child(int row) const { return m_children.at(row); }
    BrowserTreeItem *childOrNull(int row) const;
    int childCount() const { return m_children.size(); }
    BrowserTreeItem *childOfKind(int kind) const;
    BrowserTreeItem *findByData(const QVariant &value, bool recursive) const;
    int row() const;
    BrowserTreeItem *parentItem() const { return m_parent; }
    QRect rect() const { return m_rect; }
    void setRect(const QRect &rect) { m_rect = rect; }
    bool hasValidKind() const { return isValidCategory(kind); }
    void removeChildAt(int index);
    void removeChildrenOfKind(int kind);
    void clearChildList() { m_children.clear(); }
    void deleteChildren();
    // Takes the entry of the drive (a mount root) out of an Explorer item.
    void removeDriveChild(const QString &driveRoot);

    void populate(bool flag);
    // The tracks of the item's iTunes playlist, in the playlist's order.
    TrackList iTunesPlaylistTracks() const;
    void requestFolderListing();
    // The children emptied by a refill, not deleted yet: the model frees them
    // once the views have been told that their rows are gone.
    QList<BrowserTreeItem *> takeDiscarded();
    QList<BrowserTreeItem *> children() const { return m_children; }
    void setChildren(const QList<BrowserTreeItem *> &children) { m_children = children; }

    static bool lessByBaseName(const BrowserTreeItem *a, const BrowserTreeItem *b);
    static bool isRemovableDrive(const QString &path, const QList<platform::Volume> &drives);
    // Where listings are queued; the library's listing thread unless a test
    // gives its own (nullptr: the library's again).
    using ListingQueue = std::function<void(const QString &, QDir::Filters, QDir::SortFlags, const QStringList &)>;
    static void setListingQueue(ListingQueue queue);

signals:
    void updateItemView();
    void expandItemAfterPopulating(dj::dbase::BrowserTreeItem *itemToExpand);

public slots:
    void DirReady(dj::dbase::BrowserTreeInfoPtr treeInfo);
    void soundcloudLoaded(QMap<QString, QString> playlists, int liked);
    void tidalLoaded(QMap<QString, QString> playlists, int playlist, QString data);

private slots:
    void iTunesLibLoaded();

private:
    void discardChildren();
    BrowserTreeItem *addChild(int kind, const QFileInfo &info, const QString &displayName, bool expandable);
    void addLibraryPlaylist(const PlaylistPtr &playlist, bool flag);
    void fillByKind(bool flag);
    void fillRoot();
    void fillHistory(int childKind, const QString &key, bool childExpandable, bool sortDays);
    void fillNames(QStringList names, int childKind, bool artists);
    void fillPlaylists(bool flag);
    void fillFavorites();
    void fillFixed(std::initializer_list<int> kinds);
    void queueListing(const QString &key);
    void unregister();
    void finishFill();
    void takeServiceList(const QMap<QString, QString> &playlists, int childKind);

    QList<BrowserTreeItem *> m_children;
    QList<BrowserTreeItem *> m_discarded;
    BrowserTreeItem *m_parent = nullptr;
    QRect m_rect{0, 0, 0, 0};
};

} // namespace dj::dbase

Q_DECLARE_METATYPE(dj::dbase::BrowserTreeItem *)
