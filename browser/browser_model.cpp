/*
 * Serves a lazily filled tree of library items to Qt views as a single-column item model, and lets
 * users reorder, drop onto, add and remove entries. Every index carries a raw item pointer, so an
 * item may be freed only after the views have been told that its row is gone. rowCount fills an
 * item on first request, and results that arrive later pass through changeChildren, which turns a
 * bulk change into row removals and insertions. Drags that start in this tree travel in private
 * formats, and the moves they cause go to the tree and the playlist database together.
 */
#include "browser/browser_model.h"

#include "common/drag_and_drop.h"
#include "common/text_utils.h"
#include "dbase/supported_suffixes.h"
#include "dbase/vplaylist_database.h"

#include <QApplication>
#include <QBrush>
#include <QDataStream>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QSvgRenderer>
#include <QtDebug>

#include <initializer_list>

namespace dj::dbase {

namespace {

// FavReorder carries the favourite's data string as UTF-8. PlaylistReorder carries a process token
// and an item address, so it means nothing outside this process. TrackDrag is read through the
// common drag and drop helper.
const QString FavReorder = QStringLiteral("application/quavex-fav-reorder");
const QString PlaylistReorder = QStringLiteral("application/quavex-playlist-reorder");
const QString TrackDrag = QStringLiteral("application/quavex-dnd");

// One SVG serves several kinds: the file is rendered once per row and the image is stored under
// each number in kinds.
struct ImageRow
{
    const char *resource;
    // Multiplies the drawing's own view box size, on top of the model's icon size ratio and the
    // device pixel ratio.
    double scale;
    std::initializer_list<int> kinds;
};

// At an icon ratio and device pixel ratio of 1, a view box 24 units wide comes out 17 pixels wide.
constexpr double Tidal = 17.0 / 24.0;

// Each number here is used unchecked as an index into a table of kindCount images, so it must be
// at least 0 and below kindCount. A kind that is not listed gets a null image.
const ImageRow RowImages[] = {
    {":/browser/icon_folder.svg", 1, {1, 2, 10, 12, 13, 23, 27, 46, 47, 48, 49}},
    {":/browser/icon_history.svg", 1, {3, 16, 52, 53}},
    {":/browser/icon_itunes.svg", 1, {4, 5}},
    {":/browser/icon_playlist.svg", 1, {6, 7, 24, 34, 35, 54, 58, 59, 66, 73, 74, 81}},
    {":/browser/icon_mostplayed.svg", 1, {8, 62, 77}},
    {":/browser/icon_last added.svg", 1, {9}},
    {":/browser/icon_toprated.svg", 1, {11, 28, 38}},
    {":/browser/icon_genre.svg", 1, {14, 15, 63, 65, 67, 68, 78, 80, 82, 83}},
    {":/browser/icon_soundlib.svg", 1, {17}},
    {":/browser/icon_recordings.svg", 1, {18, 25, 26}},
    {":/browser/icon_artist.svg", 1, {19, 22}},
    {":/browser/icon_allsongs.svg", 1, {20, 64, 79}},
    {":/browser/icon_sampler_list.svg", 1, {21, 50}},
    {":/browser/icon_myparty.svg", 1, {29}},
    {":/browser/icon_demo.svg", 1, {30, 51, 85, 86, 87, 88}},
    {":/browser/icon_packs.svg", 1, {31}},
    {":/browser/icon_qobuzz.svg", 1, {32, 39, 40, 41, 42, 43, 44, 45}},
    {":/browser/icon_q_search.svg", 1, {33, 69, 84}},
    {":/browser/icon_q_purchases.svg", 1, {37}},
    {":/browser/icon_QUAVEXdiscovery.svg", 1, {56}},
    {":/browser/icon_beatport.svg", 1, {57}},
    {":/browser/icon_beatport_block.svg", 1, {60, 75}},
    {":/prepare/res/prepare/icon_RemixRotation.svg", 1, {70, 71}},
    {":/browser/icon_beatsource.svg", 1, {72}},
    {":/browser/icon_smart_playlist.svg", 1, {89}},
    {":/browser/icon_soundcloud.svg", 1, {90}},
    {":/browser/ic_playlists.svg", 1, {91, 92, 94, 103, 106, 107}},
    {":/browser/ic_tracks.svg", 1, {93, 95, 96, 97, 98, 99, 100, 101, 102, 104, 105, 108, 109}},
    // Our picture is drawn at 178 units; the tree shows it at 16 pixels.
    {":/browser/icon-white-rgb.svg", 16.0 / 178.0, {110}},
    {":/browser/ic-tabbar_search_active.svg", Tidal, {111}},
    {":/browser/ic-tabbar_home_active.svg", 17.0 / 27.0, {112}},
    {":/browser/ic-mymix.svg", Tidal, {113, 114, 178, 179}},
    {":/browser/ic-playlists.svg", Tidal, {115, 116, 118, 119, 134, 135, 158, 159, 160, 161, 162, 163, 164, 165, 166,
                                           167, 168, 169, 170, 171, 172, 180, 181, 182, 183, 184}},
    {":/browser/ic-new.svg", Tidal, {117, 123, 128}},
    {":/browser/ic-tidal_x.svg", Tidal, {120}},
    {":/browser/ic-albums.svg", Tidal, {121, 122, 124, 126, 136, 137, 174, 175, 185, 186}},
    {":/browser/ic-top.svg", Tidal, {125, 130}},
    {":/browser/ic-tracks.svg", Tidal, {127, 129, 131, 138, 176, 187}},
    {":/browser/ic-tabbar_explore_active.svg", Tidal, {132, 133, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149,
                                                       150, 151, 152, 153, 154, 155, 156, 157}},
    {":/browser/ic-tidal_rising.svg", Tidal, {173}},
    {":/browser/ic-tabbar_mycollection_active.svg", Tidal, {177}},
    {":/browser/ic-artists.svg", Tidal, {188, 189}},
};

// Second picture for the few kinds that have one, handed out through ActionImageRole. The same
// index limits apply as for RowImages.
const ImageRow ActionImages[] = {
    {":/browser/create_playlist.svg", 1, {7, 46}},
    {":/browser/folder_set.svg", 1, {20, 29, 49, 58, 73}},
};

// Returns a null image when the resource cannot be loaded or the scaled size is empty. Callers
// store that as it is, so the affected kinds simply have no picture.
QImage renderSvg(const QString &resource, double scale)
{
    QSvgRenderer svg(resource);
    if (!svg.isValid())
        return {};
    // Sized in device pixels: a 178-unit view box at scale 16/178 gives 16 pixels on a normal
    // screen and 32 where the device pixel ratio is 2.
    const QSize size = svg.viewBox().size() * qApp->devicePixelRatio() * scale;
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. Filling with 0 makes it fully transparent before the
    // SVG is drawn over it.
    image.fill(0);
    QPainter painter(&image);
    svg.render(&painter);
    return image;
}

// Marks reorder payloads as this process's: an address from elsewhere is
// never looked at.
qint64 processToken()
{
    // Drawn once per run and kept in a static, so a payload written by mimeData still matches when
    // the drop is read. The shift clears the top bit, which keeps the value non-negative as a
    // qint64.
    static const qint64 token = qint64(QRandomGenerator::global()->generate64() >> 1);
    return token;
}

bool isOneOf(int kind, std::initializer_list<int> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

} // namespace

BrowserModel::BrowserModel(QObject *parent, int mode)
    : QAbstractItemModel(parent)
    , viewMode(mode)
{
    // The root is filled at once because rowCount never populates it. It also stands for the
    // invalid index throughout the model.
    root = new BrowserTreeItem(nullptr);
    root->isRoot = true;
    root->populate(true);
    registerBrowserTreeInfo();
    // The full name lets this pointer type be passed as an argument of queued signals.
    qRegisterMetaType<BrowserTreeItem *>("dj::dbase::BrowserTreeItem*");
    // The string-based connect matches signatures as text, so the argument type must be spelled
    // with its namespaces exactly as registered and declared. Without a directory thread no
    // connection is made.
    if (DirThread *thread = VPlaylistDatabase::instance()->dirThread())
        connect(thread, SIGNAL(itemReady(dj::dbase::BrowserTreeInfoPtr)), this,
                SLOT(DirReady(dj::dbase::BrowserTreeInfoPtr)));
    renderImages();
}

BrowserModel::~BrowserModel()
{
    delete root;
}

// Renders both image tables at the current iconSizeRatio. It runs once at construction and again
// whenever the ratio changes, since the images are stored at their final pixel size.
void BrowserModel::renderImages()
{
    const auto fill = [this](std::array<QImage, kindCount> &table, const ImageRow *rows, size_t count) {
        // Clears leftovers first, so a kind absent from the rows ends up with a null image rather
        // than an earlier one.
        table.fill(QImage());
        for (size_t i = 0; i < count; ++i) {
            const QImage image = renderSvg(QLatin1String(rows[i].resource), iconSizeRatio * rows[i].scale);
            for (int kind : rows[i].kinds)
                table[size_t(kind)] = image;
        }
    };
    fill(kindImages, RowImages, std::size(RowImages));
    fill(actionImages, ActionImages, std::size(ActionImages));
}

// Any number may be passed: one outside 0 to kindCount - 1 yields a null image instead of reading
// past the table.
QImage BrowserModel::kindImage(int kind) const
{
    return kind >= 0 && kind < kindCount ? kindImages[size_t(kind)] : QImage();
}

// An invalid index means the root, as Qt uses it for the parent of top-level rows. Callers that
// must not touch the root check isValid first. The pointer is used as found, so the index has to
// come from this model and its item must still exist.
BrowserTreeItem *BrowserModel::itemOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<BrowserTreeItem *>(index.internalPointer()) : root;
}

QModelIndex BrowserModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    BrowserTreeItem *item = itemOf(parent)->childOrNull(row);
    return item ? createIndex(row, column, item) : QModelIndex();
}

// Top-level items report an invalid parent, because the root itself never gets an index. The
// parent index is made in column 0, the only column that has children.
QModelIndex BrowserModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    BrowserTreeItem *item = itemOf(index);
    if (!item->hasValidKind())
        return {};
    BrowserTreeItem *up = item->parentItem();
    if (!up || up == root || !up->hasValidKind())
        return {};
    return createIndex(up->row(), 0, up);
}

// Doubles as the trigger for lazy loading: the first count asked of an item fills it. Calling this
// on an item is therefore not free of side effects, although the method is const.
int BrowserModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return root->childCount();
    BrowserTreeItem *item = itemOf(parent);
    // Views ask for counts again and again, and UniqueConnection keeps one connection per item
    // however often this runs. The const_cast is needed because the receiving slot is not const.
    connect(item, &BrowserTreeItem::updateItemView, const_cast<BrowserModel *>(this), &BrowserModel::UpdateItemView,
            Qt::UniqueConnection);
    if (!item->populated)
        item->populate(true);
    return item->childCount();
}

int BrowserModel::columnCount(const QModelIndex &parent) const
{
    return parent.column() <= 0 ? 1 : 0;
}

QString BrowserModel::driveLabel(const QModelIndex &index) const
{
    const BrowserTreeItem *item = itemOf(index);
    const QFileInfo &info = item->fileInfo;
    if (info.isRoot()) {
        // A mount root: the volume's name, else the device's, with the path.
        const QString path = info.absoluteFilePath();
        if (path == QLatin1String("/"))
            return path;
        // A volume named USB at E:/ is shown as "USB (E:/)", and one without a name as "Drive
        // (E:/)", with the word Drive translated.
        const QStorageInfo storage(path);
        QString name = storage.name();
        if (name.isEmpty())
            name = tr("Drive");
        return name + QStringLiteral(" (") + path + QLatin1Char(')');
    }
    // A stored display name wins over the file name, which is how playlists and renamed favourites
    // show their own titles.
    return !item->displayName.isEmpty() ? item->displayName : info.fileName();
}

QVariant BrowserModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const BrowserTreeItem *item = itemOf(index);
    const int kind = item->kind;
    const bool known = kind >= 0 && kind < kindCount;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() != 0) {
            qWarning("data: invalid display value column %d", index.column());
            return {};
        }
        // The suffix appears only while both flags are set, so an item that loads without a
        // pending expansion keeps its plain label.
        return driveLabel(index) + (item->expandPending && item->loading ? tr("(Loading)") : QString());
    case Qt::DecorationRole:
        if (!known)
            return QImage();
        // The History picture serves as a busy sign while an item is loading and has no contents
        // yet. An item that is reloading with populated still set keeps its own picture.
        return item->loading && !item->populated ? kindImages[category::History] : kindImages[size_t(kind)];
    case PathRole: {
        QFileInfo info = item->fileInfo;
        if (resolveSymlinks && info.isSymLink())
            info = QFileInfo(info.symLinkTarget());
        return common::normalizePath(QDir::cleanPath(info.absoluteFilePath()));
    }
    // Gives the label without the loading suffix. Unlike DisplayRole, it takes the name of the
    // link's target when symlinks are resolved and no display name is stored.
    case NameRole: {
        if (item->fileInfo.isRoot())
            return driveLabel(index);
        if (!item->displayName.isEmpty())
            return item->displayName;
        QFileInfo info = item->fileInfo;
        if (resolveSymlinks && info.isSymLink())
            info = QFileInfo(info.symLinkTarget());
        return info.fileName();
    }
    case ActionImageRole:
        return known ? actionImages[size_t(kind)] : QImage();
    case IdRole:
        return item->idText;
    case KindRole:
        return kind;
    default:
        return {};
    }
}

QVariant BrowserModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractItemModel::headerData(section, orientation, role);
    if (role == Qt::ForegroundRole)
        return QBrush(Qt::white);
    if (role == Qt::DisplayRole && section == 0)
        return tr("FOLDERS");
    return {};
}

QStringList BrowserModel::mimeTypes() const
{
    // The base canDropMimeData refuses data that has none of these formats, so a new drag format
    // has to be added here before any later check sees it.
    return {QStringLiteral("text/plain"), QStringLiteral("text/uri-list"), TrackDrag, FavReorder, PlaylistReorder};
}

Qt::DropActions BrowserModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::ItemFlags BrowserModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = QAbstractItemModel::flags(index) | Qt::ItemIsDropEnabled;
    // Only these kinds can be picked up. Every item accepts drops at this level, and
    // canDropMimeData and dropMimeData narrow that down by target.
    if (isOneOf(itemOf(index)->kind, {6, 11, 29, 46, 54, 89}))
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

// The format depends on the parent. Children of Favorites send their data string, children of the
// other two listed parent kinds send token and address, and anything else sends its row number as
// plain text. A single item is dragged: with several column 0 indexes the last one wins.
QMimeData *BrowserModel::mimeData(const QModelIndexList &indexes) const
{
    QModelIndex dragged;
    for (const QModelIndex &index : indexes)
        if (index.column() == 0)
            dragged = index;
    auto *mime = new QMimeData;
    if (!dragged.isValid())
        return mime;
    BrowserTreeItem *item = itemOf(dragged);
    BrowserTreeItem *up = item->parentItem();
    if (up && up->hasValidKind() && isOneOf(up->kind, {55, 7, 46})) {
        if (!item->hasValidKind())
            return mime;
        if (up->kind == category::Favorites) {
            mime->setData(FavReorder, item->data.toString().toUtf8());
        } else {
            QByteArray payload;
            QDataStream out(&payload, QIODevice::WriteOnly);
            // The order token, then address, both as qint64, must match the reads in
            // reorderedItem.
            out << processToken() << qint64(reinterpret_cast<quintptr>(item));
            mime->setData(PlaylistReorder, payload);
        }
        return mime;
    }
    mime->setText(QString::number(dragged.row()));
    return mime;
}

// Turns a PlaylistReorder payload back into an item, or nullptr. The checks must keep their order:
// the token shows that the address came from this process, the live check shows that the item
// still exists, and only then is the pointer followed.
BrowserTreeItem *BrowserModel::reorderedItem(const QMimeData *data) const
{
    QDataStream in(data->data(PlaylistReorder));
    qint64 token = 0;
    qint64 address = 0;
    in >> token >> address;
    // A missing or short payload leaves the stream in an error state and is turned away here,
    // before the address is used.
    if (in.status() != QDataStream::Ok || token != processToken())
        return nullptr;
    auto *item = reinterpret_cast<BrowserTreeItem *>(quintptr(address));
    if (!BrowserTreeItem::isLiveItem(item))
        return nullptr;
    // Only an item of this tree.
    const BrowserTreeItem *top = item;
    // Two models in one process share the token, so an item of the other tree passes the checks
    // above. Climbing to the top and comparing with this root rejects it.
    while (top->parentItem())
        top = top->parentItem();
    return top == root ? item : nullptr;
}

bool BrowserModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent) const
{
    if (!QAbstractItemModel::canDropMimeData(data, action, row, column, parent))
        return false;
    BrowserTreeItem *target = parent.isValid() ? itemOf(parent) : nullptr;
    const bool validTarget = target && target->hasValidKind();
    // A favourite may be dropped only on the Favorites item, since its order has no meaning
    // elsewhere.
    if (data->hasFormat(FavReorder))
        return validTarget && target->kind == category::Favorites;
    if (!data->hasFormat(PlaylistReorder))
        return true;
    BrowserTreeItem *dragged = reorderedItem(data);
    if (!dragged || !dragged->hasValidKind())
        return false;
    const PlaylistPtr playlist = VPlaylistDatabase::instance()->getPlaylist(dragged->data.toString());
    if (!playlist || !validTarget)
        return false;
    // The path the playlist would have under the target. Dragging "/P/Mix" onto "/P" gives
    // "/P/Mix" again, which is a reorder within the same folder, so finding that path taken is no
    // clash.
    const QString newPath = target->data.toString() + QLatin1Char('/') + playlist->name();
    const QString draggedPath = dragged->data.toString();
    const bool taken = VPlaylistDatabase::instance()->getPlaylist(newPath) != nullptr;
    switch (playlist->type()) {
    case 0:
    case 2:
    case 4:
        if (target->kind != category::Playlists && target->kind != category::PlaylistFolder)
            return false;
        return newPath == draggedPath || !taken;
    case 1:
        if (newPath != draggedPath && taken)
            return false;
        if (target->kind == category::Playlists)
            return true;
        // Keeps a folder from being moved into itself or below itself: "/P/Sets" is refused on
        // "/P/Sets/Live", because the target's path contains the dragged one.
        return target->kind == category::PlaylistFolder && !target->data.toString().contains(draggedPath);
    case 5:
        return target->kind == category::Playlists;
    default:
        return false;
    }
}

// Handles reorder payloads first, then folders dropped on Favorites, then tracks. The column is
// ignored, and a drop on empty space is refused because there is no target item.
bool BrowserModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent)
{
    if (!parent.isValid())
        return false;
    BrowserTreeItem *target = itemOf(parent);
    if (data->hasFormat(FavReorder)) {
        moveFavorite(data, row, target);
        // The move has already been announced through its own row signals. Returning false leaves
        // the drop unaccepted by the view, so false here does not tell the caller whether anything
        // moved.
        return false;
    }
    if (data->hasFormat(PlaylistReorder)) {
        movePlaylistItem(data, row, target);
        return false;
    }
    if (action != Qt::CopyAction && action != Qt::MoveAction)
        return false;
    if (target->hasValidKind() && target->kind == category::Favorites) {
        // Each dropped URL becomes a favourite through addFavoriteFolder, which refills the list
        // every time.
        for (const QUrl &url : data->urls())
            addFavoriteFolder(url.toLocalFile());
    } else if (!data->hasUrls() && data->hasFormat(TrackDrag)) {
        common::DragAndDropData track;
        // Used only when the data has no URLs. The text of the track record is taken as a local
        // path and then follows the same route as a dropped file.
        if (common::readDragAndDropData(track, data))
            dropUrlsOnItem(target, {QUrl::fromLocalFile(track.text)});
    } else {
        dropUrlsOnItem(target, data->urls());
    }
    emit layoutChanged();
    return true;
}

// Playlists take the files directly, while playlist folders pass the URLs on through a signal and
// leave the rest to its receiver. Other kinds ignore the drop.
void BrowserModel::dropUrlsOnItem(BrowserTreeItem *target, const QList<QUrl> &urls)
{
    if (target->kind == category::Playlist || target->kind == category::MyParty) {
        VPlaylistDatabase *library = VPlaylistDatabase::instance();
        const PlaylistPtr playlist = library->getPlaylist(target->data.toString());
        if (!playlist)
            return;
        for (const QUrl &url : urls) {
            const QString file = url.toLocalFile();
            // The suffix is lowered first, so "Track.WAV" is looked up as "wav". Unsupported files
            // are skipped one by one and the rest are still added.
            if (!isSupportedSuffix(QFileInfo(file).suffix().toLower()))
                continue;
            playlist->addTrack(common::normalizePath(file));
            library->savePlaylistAsync(playlist);
            if (playlist->type() == 0)
                library->setTargetPlaylist(playlist->fullPath());
        }
    } else if (target->kind == category::Playlists || target->kind == category::PlaylistFolder) {
        emit dropOnFolderPlaylists(target->data.toString(), urls);
    }
}

// Moves one child within its parent and returns the position to hand to the library: dropRow as
// given, or -1 for the end. Both rows count positions before the move. Callers must rule out
// dropRow equal to oldRow or oldRow + 1, which Qt does not accept as a move.
int BrowserModel::moveWithin(BrowserTreeItem *parent, int oldRow, int dropRow, bool toEnd)
{
    const QModelIndex parentIndex = indexOfItem(parent);
    beginMoveRows(parentIndex, oldRow, oldRow, parentIndex, dropRow);
    QList<BrowserTreeItem *> children = parent->children();
    BrowserTreeItem *moved = children.at(oldRow);
    if (toEnd) {
        children.removeAt(oldRow);
        children.append(moved);
        dropRow = -1;
    } else if (dropRow > oldRow) {
        // Moving down inserts before removing, so dropRow still counts the old entry. With A B C
        // D, oldRow 0 and dropRow 2, the list becomes A B A C D and then B A C D.
        children.insert(dropRow, moved);
        children.removeAt(oldRow);
    } else {
        // Moving up removes first, which leaves dropRow untouched because it lies before the old
        // row. With A B C D, oldRow 3 and dropRow 1, the result is A D B C.
        children.removeAt(oldRow);
        children.insert(dropRow, moved);
    }
    parent->setChildren(children);
    endMoveRows();
    return dropRow;
}

void BrowserModel::moveFavorite(const QMimeData *data, int row, BrowserTreeItem *target)
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const ScanFolder folder = library->getScanFolder(QString::fromUtf8(data->data(FavReorder)));
    if (folder.FolderPath.isEmpty() || !target->hasValidKind() || target->kind != category::Favorites)
        return;
    bool toEnd = false;
    // Qt passes row -1 when the drop lands on the item itself rather than between two rows. That,
    // and a row past the end, means append.
    if (row < 0 || row > target->childCount()) {
        row = target->childCount();
        toEnd = true;
    }
    BrowserTreeItem *entry = target->findByData(folder.FolderPath, false);
    if (!entry || !entry->hasValidKind())
        return;
    const int oldRow = entry->row();
    // Dropping just before or just after itself changes nothing: an entry at row 2 stays where it
    // is for drop rows 2 and 3.
    if (row == oldRow || row == oldRow + 1)
        return;
    // moveWithin runs as an argument, so the tree has its new order before the library is told.
    library->moveScanFolder(folder, moveWithin(target, oldRow, row, toEnd));
}

// Within one parent this is a plain row move. Between parents the library moves the playlist
// first, then the old row is removed and a new item is inserted under the target.
void BrowserModel::movePlaylistItem(const QMimeData *data, int row, BrowserTreeItem *target)
{
    BrowserTreeItem *dragged = reorderedItem(data);
    if (!dragged || !dragged->hasValidKind() || !dragged->parentItem() || !dragged->parentItem()->hasValidKind())
        return;
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const PlaylistPtr playlist = library->getPlaylist(dragged->data.toString());
    if (!playlist || !target->hasValidKind())
        return;
    bool toEnd = false;
    if (row < 0 || row > target->childCount()) {
        row = target->childCount();
        toEnd = true;
    }
    BrowserTreeItem *oldParent = dragged->parentItem();
    if (oldParent == target) {
        const int oldRow = dragged->row();
        if (row == oldRow || row == oldRow + 1)
            return;
        library->movePlaylist(playlist, moveWithin(target, oldRow, row, toEnd), QString());
        return;
    }
    library->movePlaylist(playlist, row, target->data.toString());
    const int oldRow = dragged->row();
    beginRemoveRows(indexOfItem(oldParent), oldRow, oldRow);
    oldParent->removeChildAt(oldRow);
    endRemoveRows();
    // A fresh item is built from the old one's fields rather than the old one being reparented.
    // Children, idText and the loading flags are not copied.
    auto *moved = new BrowserTreeItem(target);
    moved->fileInfo = dragged->fileInfo;
    moved->displayName = dragged->displayName;
    moved->reservedFlag = dragged->reservedFlag;
    moved->kind = dragged->kind;
    // Read from the playlist after the library's move instead of copied from the dragged item,
    // whose data still names the old location.
    moved->data = playlist->fullPath();
    // Counted after the old row has gone. An append therefore uses the target's current size, and
    // any other drop uses the requested row.
    const int at = toEnd ? target->childCount() : row;
    beginInsertRows(indexOfItem(target), at, at);
    target->insertChild(at, moved);
    endInsertRows();
    dragged->deleteLater(); // the views have let go of its row
}

// The root and items without a parent map to the invalid index, which is what the begin and end
// row calls expect for top-level changes.
QModelIndex BrowserModel::indexOfItem(BrowserTreeItem *item) const
{
    if (!item || item == root || !item->parentItem())
        return {};
    return createIndex(item->row(), 0, item);
}

// Runs a change that rewrites an item's children and reports it to the views afterwards. The
// change must not delete the old children itself, because they are put back for the removal step.
// With [A, B] before and [B, C] after, both old rows are removed, both new rows are inserted, and
// A is freed later while B lives on.
void BrowserModel::changeChildren(BrowserTreeItem *item, const std::function<void()> &change)
{
    const QList<BrowserTreeItem *> before = item->children();
    const bool wasPending = item->expandPending;
    {
        // Signals from the item are held back while its list is half changed, so no view reads it
        // between two states.
        const QSignalBlocker quiet(item);
        change();
    }
    const QList<BrowserTreeItem *> after = item->children();
    QList<BrowserTreeItem *> gone = item->takeDiscarded();
    if (before != after) {
        const QModelIndex parentIndex = indexOfItem(item);
        // beginRemoveRows must be called while the model still shows the old rows, so the old list
        // is restored before the removal is announced.
        item->setChildren(before);
        if (!before.isEmpty()) {
            beginRemoveRows(parentIndex, 0, before.size() - 1);
            item->clearChildList();
            endRemoveRows();
        }
        if (!after.isEmpty()) {
            beginInsertRows(parentIndex, 0, after.size() - 1);
            item->setChildren(after);
            endInsertRows();
        }
    }
    // Adds old children that are no longer listed to those the item had already discarded. The
    // contains check on gone keeps an item from being queued twice.
    for (BrowserTreeItem *old : before)
        if (!after.contains(old) && !gone.contains(old))
            gone.append(old);
    for (BrowserTreeItem *old : qAsConst(gone))
        old->deleteLater();
    emit layoutChanged();
    // The item could not emit this itself while it was blocked, so an expansion that was completed
    // by the change is announced here, once the new rows exist.
    if (wasPending && !item->expandPending)
        emit item->expandItemAfterPopulating(item);
}

// Clearing both flags makes populate start over, and changeChildren reports the outcome.
// addFavoriteFolder and refreshExplorer both reload this way.
void BrowserModel::refill(BrowserTreeItem *item)
{
    changeChildren(item, [item] {
        item->populated = false;
        item->loading = false;
        item->populate(true);
    });
}

void BrowserModel::UpdateItemView()
{
    emit layoutChanged();
}

void BrowserModel::DirReady(BrowserTreeInfoPtr treeInfo)
{
    if (!treeInfo)
        return;
    // Several items may wait for the same path, and each one gets the result. The list is a copy,
    // so handling one item may alter pathItems, and the live check skips items that have gone in
    // the meantime.
    const QList<BrowserTreeItem *> waiting = BrowserTreeItem::pathItems.value(treeInfo->path);
    for (BrowserTreeItem *item : waiting)
        if (BrowserTreeItem::isLiveItem(item))
            changeChildren(item, [item, treeInfo] { item->DirReady(treeInfo); });
}

void BrowserModel::ModifiIconSizeRatio(float ratio)
{
    iconSizeRatio = ratio;
    renderImages();
}

BrowserTreeItem *BrowserModel::rootItemOfKind(int kind) const
{
    return root->childOfKind(kind);
}

// Returns -1 when no top-level item has this kind.
int BrowserModel::rootRowOfKind(int kind) const
{
    BrowserTreeItem *item = root->childOfKind(kind);
    return item ? item->row() : -1;
}

void BrowserModel::addFavoriteFolder(const QString &path)
{
    const QString normalized = common::normalizePath(path);
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    // A path that is already stored is not added twice. The default name is the last part of the
    // path: "/music/House" is stored as "House".
    if (library->getScanFolder(normalized).FolderPath.isEmpty())
        library->addScanFolder(normalized, QDir(normalized).dirName());
    if (BrowserTreeItem *favorites = rootItemOfKind(category::Favorites))
        refill(favorites);
}

// Folders and drives go by path and refill the whole list. The three playlist kinds are looked up
// in the library and add a single row, so the other favourites keep their place in the views.
void BrowserModel::addToFavorites(const QModelIndex &index)
{
    const int kind = index.data(KindRole).toInt();
    if (kind == category::Folder || kind == category::RemovableDrive) {
        addFavoriteFolder(index.data(PathRole).toString());
        return;
    }
    if (!isOneOf(kind, {6, 54, 89}))
        return;
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const PlaylistPtr playlist = library->getPlaylist(itemOf(index)->data.toString());
    BrowserTreeItem *favorites = rootItemOfKind(category::Favorites);
    if (!playlist || !favorites)
        return;
    if (library->getScanFolder(playlist->fullPath()).FolderPath.isEmpty()) {
        const QString id = library->addScanFolder(playlist->fullPath(), playlist->name());
        // An unfilled list gets no row here: rowCount still has to fill it, and adding one entry
        // now would leave it half complete.
        if (favorites->populated) {
            auto *item = new BrowserTreeItem(favorites);
            item->fileInfo = QFileInfo(playlist->name());
            item->displayName = playlist->name();
            item->kind = playlistCategory(playlist->type(), true);
            item->data = playlist->fullPath();
            item->idText = id;
            const int at = favorites->childCount();
            beginInsertRows(indexOfItem(favorites), at, at);
            favorites->appendChild(item);
            endInsertRows();
        }
    }
    emit layoutChanged();
}

// Takes the entry out of the library's favourites and then out of the tree. If a playlist can't be
// found, the tree is left as it was.
void BrowserModel::removeItem(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    BrowserTreeItem *item = itemOf(index);
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    if (item->kind == category::FavoriteFolder) {
        library->removeScanFolder(item->data.toString());
    } else {
        const PlaylistPtr playlist = library->getPlaylist(item->data.toString());
        if (!playlist)
            return;
        library->removeScanFolder(playlist->fullPath());
    }
    BrowserTreeItem *up = item->parentItem();
    if (!up)
        return;
    // A copy of the list, so the pointer at this row can still be read after removeChildAt has
    // taken it out of the parent.
    const QList<BrowserTreeItem *> siblings = up->children();
    for (int row = 0; row < siblings.size(); ++row) {
        // The item itself: favourites of two library files may share an id.
        if (siblings.at(row) == item) {
            beginRemoveRows(indexOfItem(up), row, row);
            up->removeChildAt(row);
            endRemoveRows();
            siblings.at(row)->deleteLater();
            break;
        }
    }
    emit layoutChanged();
}

void BrowserModel::renameItem(const QString &name, const QModelIndex &index, bool alreadyStored)
{
    BrowserTreeItem *item = itemOf(index);
    // With alreadyStored set, only the label in the tree changes and the library is not called.
    if (!alreadyStored)
        VPlaylistDatabase::instance()->addScanFolder(item->fileInfo.absoluteFilePath(), name);
    item->displayName = name;
    emit dataChanged(index, index);
    emit layoutChanged();
}

void BrowserModel::removeFolderChildren(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    BrowserTreeItem *item = itemOf(index);
    // Goes from the last row to the first, because removing a row shifts only those after it.
    // Taking out row 3 leaves rows 0 to 2 where they were. The library entries are not touched.
    for (int row = item->childCount() - 1; row >= 0; --row) {
        BrowserTreeItem *entry = item->child(row);
        if (entry->kind != category::FavoriteFolder)
            continue;
        beginRemoveRows(index, row, row);
        item->removeChildAt(row);
        endRemoveRows();
        entry->deleteLater();
    }
}

void BrowserModel::itemTracks(const QModelIndex &index, TrackList &tracks) const
{
    if (index.isValid())
        tracks += itemOf(index)->iTunesPlaylistTracks();
}

void BrowserModel::refreshExplorer()
{
    if (BrowserTreeItem *explorer = rootItemOfKind(category::Explorer))
        refill(explorer);
}

void BrowserModel::refreshDrive(const QString &driveRoot)
{
    // Relies on the first top-level item being the one that holds the drives, so the order in
    // which the root is filled matters here.
    BrowserTreeItem *first = root->childOrNull(0);
    if (first)
        changeChildren(first, [first, driveRoot] { first->removeDriveChild(driveRoot); });
    emit updateTracksTable();
}

void BrowserModel::refreshLayout()
{
    emit layoutChanged();
}

// Does nothing if the branch exists, so repeated calls don't duplicate it. The whole branch is
// built inside one model reset, which is why no row signals are sent for the single items.
void BrowserModel::addQobuzRoot()
{
    if (root->childOfKind(category::Qobuz))
        return;
    beginResetModel();
    BrowserTreeItem *qobuz = root->appendChildOfKind(category::Qobuz, 1);
    // Marks the branch as filled, so rowCount uses the children added below and does not call
    // populate on it.
    qobuz->populated = true;
    qobuz->appendChildOfKind(category::QobuzSearch);
    qobuz->appendChildOfKind(category::QobuzPlaylists);
    BrowserTreeItem *recommendations = qobuz->appendChildOfKind(category::QobuzRecommendations);
    for (int list = 40; list <= 45; ++list)
        recommendations->appendChildOfKind(list);
    // The order of this list is the order of the rows, not that of the numbers.
    for (int list : {38, 37, 56})
        qobuz->appendChildOfKind(list);
    endResetModel();
}

void BrowserModel::removeQobuzRoot()
{
    beginResetModel();
    root->removeChildrenOfKind(category::Qobuz);
    endResetModel();
}

// Empties the user's playlists and the six recommendation lists but keeps the list items
// themselves, so they can be filled again. The reset makes views drop their indexes, which hold
// pointers to the children being removed.
void BrowserModel::clearQobuzUserItems()
{
    BrowserTreeItem *qobuz = root->childOfKind(category::Qobuz);
    if (!qobuz)
        return;
    beginResetModel();
    QList<BrowserTreeItem *> lists{qobuz->childOfKind(category::QobuzPlaylists)};
    if (BrowserTreeItem *recommendations = qobuz->childOfKind(category::QobuzRecommendations))
        for (int list = 40; list <= 45; ++list)
            lists.append(recommendations->childOfKind(list));
    for (BrowserTreeItem *list : qAsConst(lists)) {
        // childOfKind can yield null for a list that is not in the tree, and such entries are
        // passed over.
        if (!list)
            continue;
        list->deleteChildren();
        list->clearChildList();
    }
    endResetModel();
}

void BrowserModel::markQobuzPlaylistsDirty()
{
    BrowserTreeItem *qobuz = root->childOfKind(category::Qobuz);
    if (!qobuz)
        return;
    if (BrowserTreeItem *playlists = qobuz->childOfKind(category::QobuzPlaylists)) {
        // Together these flags make data show the busy picture and the loading suffix until
        // setUserList clears loading and sets populated.
        playlists->populated = false;
        playlists->loading = true;
        playlists->expandPending = true;
    }
    emit layoutChanged();
}

// Replaces a list's children with one item per pair, the first list giving the key kept in
// fileInfo and the second the visible name. Extra entries in the longer list are dropped: three
// keys and two names make two rows.
void BrowserModel::setUserList(BrowserTreeItem *list, const QPair<QStringList, QStringList> &entries, int childKind)
{
    changeChildren(list, [list, &entries, childKind] {
        list->clearChildList(); // freed once the views have let go of them
        for (int i = 0; i < entries.first.size() && i < entries.second.size(); ++i) {
            auto *item = new BrowserTreeItem(list);
            item->kind = CATEGORY(childKind);
            item->fileInfo = QFileInfo(entries.first.at(i));
            item->displayName = entries.second.at(i);
            item->reservedFlag = false;
            // These entries have nothing below them to load, so they are marked as filled and
            // rowCount won't call populate on them.
            item->populated = true;
            list->appendChild(item);
        }
        list->populated = true;
        list->loading = false;
    });
    emit updateTracksTable();
}

// Results that come in after the branch has been removed find no list and are dropped without a
// signal.
void BrowserModel::setQobuzUserPlaylists(const QPair<QStringList, QStringList> &playlists)
{
    BrowserTreeItem *qobuz = root->childOfKind(category::Qobuz);
    BrowserTreeItem *list = qobuz ? qobuz->childOfKind(category::QobuzPlaylists) : nullptr;
    if (list)
        setUserList(list, playlists, category::QobuzPlaylist);
}

// listKind picks the recommendation list to fill. If the branch or that list does not exist, the
// albums are ignored.
void BrowserModel::setQobuzAlbums(const QPair<QStringList, QStringList> &albums, int listKind)
{
    BrowserTreeItem *qobuz = root->childOfKind(category::Qobuz);
    BrowserTreeItem *recommendations = qobuz ? qobuz->childOfKind(category::QobuzRecommendations) : nullptr;
    BrowserTreeItem *list = recommendations ? recommendations->childOfKind(listKind) : nullptr;
    if (list)
        setUserList(list, albums, category::QobuzAlbum);
}

void BrowserModel::setRRDescriptions(QVector<QString> descriptions)
{
    BrowserTreeItem *rotation = root->childOfKind(category::RemixRotationRoot);
    if (!rotation)
        return;
    QStringList names(descriptions.begin(), descriptions.end());
    // Each description serves as both key and visible name, so the two lists always have the same
    // length.
    setUserList(rotation, {names, names}, category::RemixRotationList);
}

} // namespace dj::dbase
