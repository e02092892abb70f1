/*
 * Builds the nodes of the browser tree and fills each one on demand. populate() picks the way by
 * kind: fixed sub-lists and library lists are made on the spot, folders are sent to a listing
 * queue, and iTunes and service lists wait for their loader. Answers come back through DirReady(),
 * iTunesLibLoaded(), soundcloudLoaded() or tidalLoaded(), which replace the children and end in
 * finishFill(). The loading flag keeps a second fill out while one is under way, and populated
 * records a finished one. Replaced children are set aside in m_discarded, so their addresses
 * outlive the refill. The set of live items, the listing queue and the path registry are shared by
 * the whole program.
 */
#include "browser/browser_tree_item.h"

#include "common/app_folders.h"
#include "common/settings_manager.h"
#include "common/text_utils.h"
#include "dbase/itunes_importer.h"
#include "dbase/vplaylist_database.h"
#include "platform/volumes.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>

namespace dj::dbase {

namespace {

// Holds the address of each existing item: the constructor enters it and the destructor takes it
// out. There is no lock, so creating, destroying and asking must stay on one thread.
QSet<const void *> &liveItems()
{
    static QSet<const void *> items;
    return items;
}

// Empty until setListingQueue() is called; while it is empty, queueListing() turns to the
// library's directory thread.
BrowserTreeItem::ListingQueue &listingQueue()
{
    static BrowserTreeItem::ListingQueue queue;
    return queue;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("dj::dbase::BrowserTreeItem", text);
}

// Both ends count, so 40 and 45 are each inside the range 40 to 45.
bool inRange(int kind, int first, int last)
{
    return kind >= first && kind <= last;
}

bool isOneOf(int kind, std::initializer_list<int> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// What a child made by appendChildOfKind may hold: children, and whether its
// (empty) list is complete from the start.
struct KindShape
{
    bool expandable;
    // False means that the children are still to come, from populate() or from a service's answer.
    bool populated;
};

KindShape shapeOf(int kind)
{
    if (kind == category::Qobuz)
        return {true, false};
    if (isOneOf(kind, {33, 37, 38, 56, 60, 61, 69, 75, 76, 84}) || inRange(kind, 40, 45))
        return {false, true};
    if (isOneOf(kind, {34, 39}))
        return {true, true};
    if (isOneOf(kind, {58, 73, 62, 64, 67, 77, 79, 82, 92, 94, 107, 134, 136, 160, 133, 159})
        || inRange(kind, 117, 120) || inRange(kind, 123, 126) || inRange(kind, 139, 157) || inRange(kind, 162, 172)
        || isOneOf(kind, {174, 181, 182, 185, 188})
        || isOneOf(kind, {91, 103, 106, 112, 115, 121, 127, 132, 158, 173, 177, 180}))
        return {true, false};
    // populate() does not reach fillByKind() for these, because they are not expandable. 113 and
    // 178, for example, get their children from tidalLoaded().
    if (isOneOf(kind, {113, 178, 138, 93, 104, 105, 109, 111, 176, 187}) || inRange(kind, 95, 100)
        || inRange(kind, 128, 131))
        return {false, false};
    // A kind not named above becomes a finished leaf, so a new kind that is to hold children has
    // to be entered in one of the lists.
    return {false, true};
}

// The kinds whose population ends at once (the others wait for a listing or
// a service's answer).
bool fillsAtOnce(int kind)
{
    // A kind left out of this list keeps its loading flag after populate(), which turns further
    // calls away. 92, 94 and 107 are such kinds: soundcloudLoaded() clears the flag when their
    // list arrives.
    return isOneOf(kind, {3, 5, 6, 7, 24, 8, 9, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 25, 26, 28, 29, 31, 46, 50, 52,
                          53, 57, 70, 72, 85, 86, 87, 88, 89, 90, 91, 93, 95, 96, 97, 98, 99, 100, 103, 104, 105, 106,
                          109, 110, 111, 112, 113, 115, 117, 118, 119, 120, 121, 123, 124, 125, 126, 127, 128, 129,
                          130, 131, 132, 133, 134, 136, 138, 158, 159, 160, 173, 174, 176, 177, 178, 180, 181, 182, 185,
                          187, 188})
           || inRange(kind, 139, 157) || inRange(kind, 162, 172);
}

// The fixed sub-lists of the service categories, in their order.
QList<int> fixedChildren(int kind)
{
    // Gives 133 first and then the 19 kinds from 139 to 157, 20 rows in all.
    if (kind == 132) {
        QList<int> kinds{133};
        for (int genre = 139; genre <= 157; ++genre)
            kinds.append(genre);
        return kinds;
    }
    // Gives 159 first and then the 11 kinds from 162 to 172, 12 rows in all.
    if (kind == 158) {
        QList<int> kinds{159};
        for (int mood = 162; mood <= 172; ++mood)
            kinds.append(mood);
        return kinds;
    }
    // The same three kinds appear under 20 different parents, so the kind alone does not identify
    // such an item. appendChildOfKind() derives its data from the parent to tell them apart.
    if (kind == 133 || inRange(kind, 139, 157))
        return {134, 136, 138};
    if (kind == 159 || inRange(kind, 162, 172))
        return {160};
    switch (kind) {
    case 90: return {91, 96, 92, 93, 94, 95, 103, 106};
    case 91: return {97, 98, 99, 100};
    case 103: return {104, 105};
    case 106: return {107, 109};
    case 110: return {111, 112, 132, 158, 173, 177};
    case 112: return {113, 115, 121, 127};
    case 115: return {117, 118, 119, 120};
    case 121: return {123, 124, 125, 126};
    case 127: return {128, 129, 130, 131};
    case 173: return {174, 176};
    case 177: return {178, 180, 185, 187, 188};
    case 180: return {181, 182};
    // An empty list tells fillByKind() to leave the children and the populated flag as they are.
    default: return {};
    }
}

// A folder item: one whose file is an existing folder given by its full path
// (a category's label is a bare name, never looked up in the working folder).
bool standsForFolder(const QFileInfo &info)
{
    // A path that does not exist on disk fails isDir(), and populate() then goes on to the fill by
    // kind.
    return info.isAbsolute() && info.isDir();
}

bool qobuzEnabled()
{
    // Only the exact text "true" switches it on; a missing value or another spelling counts as
    // off. The setting is read anew at each call.
    return settings_manager::instance()->get_value(SETTINGS_CONNECT, QStringLiteral("QBZ-enabled"))
           == QLatin1String("true");
}

} // namespace

// Maps a listing key to the items that asked for it; several items may wait for the same folder.
// An item stays registered after its listing has arrived, so that it can still be found for a
// later one.
QHash<QString, QList<BrowserTreeItem *>> BrowserTreeItem::pathItems;

// Only notes the parent. The new item is not yet among the parent's children, so the caller has to
// append or insert it.
BrowserTreeItem::BrowserTreeItem(BrowserTreeItem *parent)
    : modified(QDate(1900, 1, 1), QTime(0, 0))
    , m_parent(parent)
{
    liveItems().insert(this);
}

// The parent is not told, so an item that is deleted by itself must first be taken out of the
// parent's list, as removeChildrenOfKind() does with takeAt().
BrowserTreeItem::~BrowserTreeItem()
{
    liveItems().remove(this);
    // Ownership runs through these two lists, not through QObject parents: current and set-aside
    // children both die with the item, and their own subtrees with them.
    qDeleteAll(m_children);
    qDeleteAll(m_discarded);
    unregister();
}

// Compares the address without reading through it, so it may be asked about an item that has been
// deleted. An address reused by a newer item counts as live.
bool BrowserTreeItem::isLiveItem(const void *address)
{
    return liveItems().contains(address);
}

// Applies to all items at once. Passing an empty function brings back the library's directory
// thread.
void BrowserTreeItem::setListingQueue(ListingQueue queue)
{
    listingQueue() = std::move(queue);
}

// A negative index appends; any other must lie between 0 and the number of children. Flags, label
// and data follow from the kind alone, except for the few kinds whose data comes from this item.
BrowserTreeItem *BrowserTreeItem::appendChildOfKind(int kind, int index)
{
    auto *item = new BrowserTreeItem(this);
    item->reservedFlag = false;
    item->kind = CATEGORY(kind);
    item->loading = false;
    const KindShape shape = shapeOf(kind);
    item->expandable = shape.expandable;
    item->populated = shape.populated;
    const QString label = categoryLabel(kind);
    if (!label.isEmpty()) {
        item->fileInfo = QFileInfo(categoryFileLabel(kind));
        item->displayName = label;
    }
    // With the parent's data "x", kind 134 gets "x/playlists" and kind 136 gets "x/albums".
    // tidalLoaded() compares these texts to find the item an answer belongs to.
    if (kind == 134 || kind == 136)
        item->data = data.toString() + (kind == 134 ? QStringLiteral("/playlists") : QStringLiteral("/albums"));
    else if (kind == 160 || kind == 138)
        item->data = data;
    else
        item->data = categoryData(kind);
    if (index < 0)
        m_children.append(item);
    else
        m_children.insert(index, item);
    return item;
}

// The item must have been constructed with this item as its parent, since m_parent is not changed
// here and row() relies on it. The list owns the item from now on.
void BrowserTreeItem::appendChild(BrowserTreeItem *item)
{
    m_children.append(item);
}

void BrowserTreeItem::insertChild(int index, BrowserTreeItem *item)
{
    m_children.insert(index, item);
}

// Only the upper end is checked, so row must not be negative.
BrowserTreeItem *BrowserTreeItem::childOrNull(int row) const
{
    return row < m_children.size() ? m_children.at(row) : nullptr;
}

BrowserTreeItem *BrowserTreeItem::childOfKind(int wanted) const
{
    for (BrowserTreeItem *item : m_children)
        if (item->kind == wanted)
            return item;
    return nullptr;
}

// Searches depth first: a child is compared, then its whole subtree, before the next sibling. The
// item itself is not compared, and nothing is populated, so only children that are already there
// can be found.
BrowserTreeItem *BrowserTreeItem::findByData(const QVariant &value, bool recursive) const
{
    for (BrowserTreeItem *item : m_children) {
        if (item->data == value)
            return item;
        if (recursive)
            if (BrowserTreeItem *found = item->findByData(value, true))
                return found;
    }
    return nullptr;
}

// Searches the parent's list, so the cost grows with the number of siblings. Gives 0 for an item
// without a parent and -1 for one that discardChildren() has set aside.
int BrowserTreeItem::row() const
{
    return m_parent ? m_parent->m_children.indexOf(const_cast<BrowserTreeItem *>(this)) : 0;
}

// Detaches the child without deleting it, so the caller must keep the pointer and take over
// ownership. An index out of range changes nothing.
void BrowserTreeItem::removeChildAt(int index)
{
    if (index >= 0 && index < m_children.size())
        m_children.removeAt(index);
}

void BrowserTreeItem::removeChildrenOfKind(int wanted)
{
    // Runs from the last row to the first, because takeAt() shifts the rows behind the removed one
    // and a forward loop would skip some.
    for (int row = m_children.size() - 1; row >= 0; --row)
        if (m_children.at(row)->kind == wanted)
            delete m_children.takeAt(row);
}

void BrowserTreeItem::deleteChildren()
{
    qDeleteAll(m_children);
}

void BrowserTreeItem::removeDriveChild(const QString &driveRoot)
{
    if (kind != category::Explorer)
        return;
    for (int row = 0; row < m_children.size(); ++row) {
        if (m_children.at(row)->fileInfo.absolutePath() == driveRoot) {
            m_children.removeAt(row);
            return;
        }
    }
}

// Hands the set-aside items over to the caller, who has to delete them; the list here is empty
// afterwards.
QList<BrowserTreeItem *> BrowserTreeItem::takeDiscarded()
{
    return std::exchange(m_discarded, {});
}

// The old children are kept allocated, so pointers to them held elsewhere stay valid until whoever
// calls takeDiscarded() deletes them or this item is destroyed. Several refills in a row add up in
// m_discarded.
void BrowserTreeItem::discardChildren()
{
    m_discarded += m_children;
    m_children.clear();
}

// Unlike appendChildOfKind(), this derives nothing from the kind: data and the populated flag are
// left to the caller.
BrowserTreeItem *BrowserTreeItem::addChild(int childKind, const QFileInfo &info, const QString &name,
                                           bool childExpandable)
{
    auto *item = new BrowserTreeItem(this);
    item->kind = CATEGORY(childKind);
    item->fileInfo = info;
    item->displayName = name;
    item->expandable = childExpandable;
    m_children.append(item);
    return item;
}

// Compares up to the first dot without regard to case, so "Mix.2.m3u" and "mix.m3u" count as
// equal. A null on either side is never less, which keeps the order consistent for std::sort.
bool BrowserTreeItem::lessByBaseName(const BrowserTreeItem *a, const BrowserTreeItem *b)
{
    if (!a || !b)
        return false;
    return a->fileInfo.baseName().compare(b->fileInfo.baseName(), Qt::CaseInsensitive) < 0;
}

// A path whose volume is not among the drives counts as fixed.
bool BrowserTreeItem::isRemovableDrive(const QString &path, const QList<platform::Volume> &drives)
{
    const QString root = platform::volumeOf(path).root;
    return std::any_of(drives.begin(), drives.end(),
                       [&root](const platform::Volume &drive) { return drive.root == root && drive.removable; });
}

void BrowserTreeItem::populate(bool flag)
{
    // While an answer is awaited the flag is still set, so repeated counts of the rows do not
    // queue the same work again.
    if (loading)
        return;
    loading = true;
    if (isRoot) {
        fillRoot();
        return; // the root stays loading: it is filled once
    }
    if (kind == category::PlaylistFolder) {
        discardChildren();
        for (const PlaylistPtr &playlist : VPlaylistDatabase::instance()->getFolderPlaylists(data.toString(), true))
            addLibraryPlaylist(playlist, flag);
        populated = true;
    } else if (kind == category::ImportedFolderPlaylist) {
        // The library record is looked up again because its data() holds the folder on disk, while
        // this item's data is the playlist's path in the library.
        const PlaylistPtr playlist = VPlaylistDatabase::instance()->getPlaylist(data.toString());
        if (playlist)
            queueListing(playlist->data());
        else
            loading = false; // nothing to list: it shows no children
        return;
    } else if (isOneOf(kind, {30, 51, 86, 87, 88})) {
        // These kinds get no child rows. The test must come before the folder test, since 86, 87
        // and 88 carry a folder path in fileInfo and could otherwise be listed.
        loading = false;
        return;
    } else if (standsForFolder(fileInfo)) {
        // Tested before expandable, because DirReady() adds folder entries with expandable off and
        // they still have to be listed when asked.
        queueListing(fileInfo.absoluteFilePath());
        return;
    } else if (expandable) {
        fillByKind(flag);
    }
    if (fillsAtOnce(kind))
        loading = false;
}

void BrowserTreeItem::fillRoot()
{
    qDebug() << "Init root children";
    discardChildren();
    if (qobuzEnabled())
        appendChildOfKind(category::Qobuz, -1);
    // The order here is the order of the rows. When Qobuz is enabled, its row has already been put
    // in front.
    for (int rootKind : {23, 17, 7, 50, 18, 90, 110, 85, 4, 57, 72, 3, 55}) {
        const bool labelled = rootKind != category::Beatport && rootKind != category::Beatsource;
        BrowserTreeItem *item =
            addChild(rootKind, labelled ? QFileInfo(categoryLabel(rootKind)) : QFileInfo(),
                     rootKind == category::Sampler ? QStringLiteral("Sampler") : QString(), true);
        item->data = categoryData(rootKind);
    }
    populated = true;
}

void BrowserTreeItem::addLibraryPlaylist(const PlaylistPtr &playlist, bool flag)
{
    const bool party = playlist->type() == 5;
    const int childKind = party ? int(category::MyParty) : int(playlistCategory(playlist->type(), false));
    // The party list keeps its translated label in fileInfo and has an empty display name; other
    // playlists carry their name in both.
    BrowserTreeItem *item = addChild(childKind, QFileInfo(party ? tr("My Party") : playlist->name()),
                                     party ? QString() : playlist->name(), false);
    item->reservedFlag = flag;
    // The full path is the key for later lookups in the library, such as the one for a playlist
    // folder in populate().
    item->data = playlist->fullPath();
}

// Cases that finish at once set populated themselves; those that wait for an answer leave it
// unset, and finishFill() sets it later.
void BrowserTreeItem::fillByKind(bool flag)
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    // Lists made of the library's tracks are asked again once its tracks are in.
    if (!library->isLoaded()
        && isOneOf(kind, {category::History, category::HistoryYear, category::HistoryMonth, category::Genres,
                          category::Artists}))
        return;
    switch (kind) {
    case category::Computer:
    case category::Desktop:
    case category::Explorer:
    case category::Home:
    case category::HardDrives:
    case category::MountedDrives:
        requestFolderListing();
        return;
    case category::History:
        fillHistory(category::HistoryYear, QString(), true, false);
        return;
    case category::HistoryYear:
        fillHistory(category::HistoryMonth, displayName, true, false);
        return;
    case category::HistoryMonth:
        // Days are asked for by month and year together: a month shown as "05" under a year shown
        // as "2024" gives the key "05-2024".
        fillHistory(category::HistoryDay, displayName + QLatin1Char('-') + (m_parent ? m_parent->displayName : QString()),
                    false, true);
        return;
    case category::Playlists:
        fillPlaylists(flag);
        return;
    case category::Genres: {
        QStringList genres = library->getGenres();
        fillNames(genres, category::Genre, false);
        return;
    }
    case category::Artists:
        fillNames(library->getArtists(), category::Artist, true);
        return;
    case category::SoundLibraries: {
        discardChildren();
        for (int childKind : {20, 19, 14, 9, 8, 28})
            addChild(childKind, QFileInfo(categoryLabel(childKind)),
                     childKind == category::Artists ? QString() : categoryLabel(childKind),
                     childKind == category::Artists || childKind == category::Genres);
        BrowserTreeItem *demo = addChild(category::DemoSongs, QFileInfo(common::getDemoPath(false)),
                                         QStringLiteral("Demo Songs"), false);
        // DirReady() accepts a listing whose path equals pathKey. Setting the key here does not
        // queue one.
        demo->pathKey = categoryFolder(category::DemoSongs);
        populated = true;
        return;
    }
    case category::Recordings:
        discardChildren();
        addChild(category::Mix, QFileInfo(QStringLiteral("Mix")), QString(), false);
        addChild(category::RecordedSamples, QFileInfo(QStringLiteral("Samples")), QStringLiteral("Samples"), false);
        populated = true;
        return;
    case category::Sampler: {
        discardChildren();
        // Creates the samples folder along with any missing parent folders; an existing folder is
        // left as it is.
        QDir().mkpath(common::getSamplesPath());
        addChild(category::SamplesPacks, QFileInfo(categoryLabel(31)), categoryLabel(31), false);
        addChild(category::AllSamples, QFileInfo(categoryLabel(21)), QString(), false);
        BrowserTreeItem *packs = addChild(category::DemoPacks, QFileInfo(common::getDemoPath(false)),
                                          QStringLiteral("Demo Packs"), false);
        packs->pathKey = categoryFolder(category::DemoPacks);
        populated = true;
        return;
    }
    case category::Demos:
        discardChildren();
        for (int childKind : {86, 87, 88}) {
            BrowserTreeItem *item =
                addChild(childKind, QFileInfo(categoryFolder(childKind)), categoryLabel(childKind), false);
            item->pathKey = categoryFolder(childKind);
        }
        populated = true;
        return;
    case category::Favorites:
        fillFavorites();
        return;
    case category::ITunes: {
        // The children arrive once the library file is read again.
        ITunesImporter *importer = library->getITunesImporter();
        // Success and failure lead to the same slot, so a failed import ends the loading state
        // too. The unique connection keeps a second fill from making the slot run twice per
        // signal.
        connect(importer, &ITunesImporter::importSucceeded, this, &BrowserTreeItem::iTunesLibLoaded,
                Qt::UniqueConnection);
        connect(importer, &ITunesImporter::importFailed, this, &BrowserTreeItem::iTunesLibLoaded,
                Qt::UniqueConnection);
        // Has to be set before reload(), so that a signal sent during that call can still clear it
        // through finishFill().
        loading = true;
        importer->reload();
        return;
    }
    case category::Qobuz:
        if (qobuzEnabled()) {
            discardChildren();
            for (int childKind : {33, 34, 56, 39})
                appendChildOfKind(childKind);
            // The pointer is used untested, so this kind must be among those appended just above.
            // Its six lists, 40 to 45, are added here because its own fill is already marked
            // complete.
            BrowserTreeItem *recommendations = childOfKind(category::QobuzRecommendations);
            for (int list = 40; list <= 45; ++list)
                recommendations->appendChildOfKind(list);
            appendChildOfKind(category::QobuzFavourites);
            appendChildOfKind(category::QobuzPurchases);
            populated = true;
            loading = false;
        }
        return;
    case category::Beatport:
    case category::Beatsource:
        // The store accounts are not connected in this program: no sub-lists.
        discardChildren();
        populated = true;
        loading = false;
        return;
    case category::MostPlayed:
    case category::LastAdded:
    case category::FavoriteFolder:
    case category::TopRated:
    case category::ITunesPlaylist:
        populated = true;
        return;
    default:
        break;
    }
    // A kind without fixed sub-lists leaves here unpopulated. Service lists such as 92 or 117 stay
    // so until their answer arrives.
    const QList<int> fixed = fixedChildren(kind);
    if (!fixed.isEmpty()) {
        discardChildren();
        for (int childKind : fixed)
            appendChildOfKind(childKind);
        populated = true;
    }
}

// childKind names both the period asked from the library and the kind of the new rows. The key
// narrows the answer: none for years, the year for months, month and year for days.
void BrowserTreeItem::fillHistory(int childKind, const QString &key, bool childExpandable, bool sortDays)
{
    discardChildren();
    QStringList periods = VPlaylistDatabase::instance()->historyItems(childKind, key);
    if (periods.isEmpty())
        return; // asked again on the next count
    // Descending text order puts "31" before "04". It matches the calendar only while the names
    // are zero-padded, since "9" would come before "31".
    if (sortDays)
        std::sort(periods.begin(), periods.end(), std::greater<QString>());
    for (const QString &period : qAsConst(periods))
        addChild(childKind, QFileInfo(period), period, childExpandable);
    populated = true;
}

void BrowserTreeItem::fillNames(QStringList names, int childKind, bool artists)
{
    discardChildren();
    // Case is ignored for the order only: "abba" and "ABBA" stand next to each other but remain
    // two rows.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QSet<QString> shown;
    for (const QString &name : qAsConst(names)) {
        addChild(childKind, QFileInfo(name), name, false);
        shown.insert(name);
    }
    // The library receives exactly the names that were given rows, so both sides work from the
    // same list.
    if (artists)
        VPlaylistDatabase::instance()->setArtistSet(shown);
    else
        VPlaylistDatabase::instance()->setGenreSet(shown);
    populated = true;
}

void BrowserTreeItem::fillPlaylists(bool flag)
{
    discardChildren();
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const QString root = QStringLiteral("#");
    // The record must exist before the folder is read below, so that a newly made one can be part
    // of that result. Its type 5 is what addLibraryPlaylist() recognises as the party list.
    if (!library->getPlaylist(root + QStringLiteral("/MyParty")))
        library->addPlaylistToFolder(root, PlaylistPtr::create(5, root, QStringLiteral("MyParty"), QString()), true);
    for (const PlaylistPtr &playlist : library->getFolderPlaylists(data.toString(), true))
        addLibraryPlaylist(playlist, flag);
    populated = true;
}

void BrowserTreeItem::fillFavorites()
{
    discardChildren();
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    for (const ScanFolder &folder : library->getScanFolders(true, false)) {
        // A favourite may stand for a playlist or for a folder on disk. The library lookup
        // decides, and a path unknown to it is taken as a folder unless it starts with '#'.
        const PlaylistPtr playlist = library->getPlaylist(folder.FolderPath);
        CATEGORY childKind = category::FavoriteFolder;
        if (playlist)
            childKind = playlistCategory(playlist->type(), true);
        else if (folder.FolderPath.startsWith(QLatin1Char('#')))
            continue; // a playlist that is gone
        BrowserTreeItem *item = playlist
                                    ? addChild(childKind, QFileInfo(playlist->name()), playlist->name(), false)
                                    : addChild(childKind, QFileInfo(folder.FolderPath), folder.DisplayName, false);
        // Keeps the scan folder's number on the item, so the row can be traced back to its record.
        item->idText = QString::number(folder.FolderID);
        item->data = playlist ? playlist->fullPath() : folder.FolderPath;
    }
    populated = true;
    loading = false;
}

void BrowserTreeItem::requestFolderListing()
{
    QString key;
    // A real folder is listed under its own path. Kinds 1, 47 and 48 share the key "Drives", and
    // DirReady() later sorts that one listing into hard and mounted drives.
    if (standsForFolder(fileInfo))
        key = fileInfo.absoluteFilePath();
    else if (isOneOf(kind, {1, 47, 48}))
        key = QStringLiteral("Drives");
    else if (kind == category::Desktop)
        key = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0);
    else if (kind == category::Explorer)
        key = QStringLiteral("Drives2");
    queueListing(key);
}

void BrowserTreeItem::queueListing(const QString &key)
{
    // DirReady() compares this time with that of the listing to see whether the folder has
    // changed.
    modified = QFileInfo(key).lastModified();
    pathKey = key;
    // The item is registered under its key before the request goes out, so an answer that comes at
    // once already finds it.
    pathItems[key].append(this);
    if (listingQueue())
        listingQueue()(key, dirFilters, dirSort, nameFilters);
    else if (DirThread *thread = VPlaylistDatabase::instance()->dirThread())
        thread->addJob(key, dirFilters, dirSort, nameFilters);
}

void BrowserTreeItem::unregister()
{
    auto waiting = pathItems.find(pathKey);
    if (waiting == pathItems.end())
        return;
    // Each queueListing() adds an entry, so an item listed twice under one key is in the list
    // twice, and all its entries must go before it is destroyed.
    waiting->removeAll(this);
    // Dropping an emptied list keeps the registry from growing with each folder ever visited.
    if (waiting->isEmpty())
        pathItems.erase(waiting);
}

// The flags are set before the signals, so receivers that ask this item already see it as filled.
void BrowserTreeItem::finishFill()
{
    populated = true;
    loading = false;
    emit updateItemView();
    if (expandPending) {
        // Cleared before the signal is sent, so a fill started by a receiver does not ask for the
        // same expansion again.
        expandPending = false;
        emit expandItemAfterPopulating(this);
    }
}

void BrowserTreeItem::iTunesLibLoaded()
{
    discardChildren();
    ITunesLibrary &library = VPlaylistDatabase::instance()->getITunesImporter()->library();
    {
        // Held only while the library is read. It must be released before finishFill(), because a
        // receiver of its signals may call iTunesPlaylistTracks(), which takes the same lock.
        QMutexLocker locker(&library.lock);
        QHash<qint64, BrowserTreeItem *> items;
        for (qint64 id : qAsConst(library.playlistOrder)) {
            const QSharedPointer<ITunesPlaylist> playlist = library.playlists.value(id);
            if (!playlist)
                continue;
            // With playlist 10 at parent -1 and playlist 11 at parent 10, the first goes under
            // this item and the second under the item just made for 10. This needs parents to come
            // before their children in playlistOrder.
            BrowserTreeItem *parent = playlist->parentId == -1 ? this : items.value(playlist->parentId);
            // A playlist whose folder comes later or is missing has no place.
            if (!parent)
                continue;
            BrowserTreeItem *item =
                parent->addChild(category::ITunesPlaylist, QFileInfo(playlist->name), playlist->name, false);
            // The whole tree is built in this one pass, so the items never need a fill of their
            // own.
            item->populated = true;
            item->iTunesPlaylistId = id;
            items.insert(id, item);
        }
    }
    finishFill();
}

// Follows the order of the playlist and leaves out entries whose track is not in the library. An
// unknown playlist gives an empty list. The caller must not hold the library's lock already.
TrackList BrowserTreeItem::iTunesPlaylistTracks() const
{
    TrackList tracks;
    ITunesLibrary &library = VPlaylistDatabase::instance()->getITunesImporter()->library();
    QMutexLocker locker(&library.lock);
    const QSharedPointer<ITunesPlaylist> playlist = library.playlists.value(iTunesPlaylistId);
    if (!playlist)
        return tracks;
    for (const QString &key : qAsConst(playlist->trackIds))
        if (const TrackPtr track = library.tracks.value(key))
            tracks.append(track);
    return tracks;
}

void BrowserTreeItem::DirReady(BrowserTreeInfoPtr treeInfo)
{
    // Listings made for other paths are ignored, so an item may be offered any result.
    if (!treeInfo || treeInfo->path != pathKey)
        return;
    // The folder has not changed since the last fill: the present children stay and no signal is
    // sent. Drive lists do not stand for a folder, so they are rebuilt each time.
    if (modified == treeInfo->lastModified && standsForFolder(fileInfo) && populated) {
        loading = false;
        return;
    }
    // The playlist can be removed from the library while its folder is still being listed. Adding
    // rows would then create records under a parent that no longer exists.
    if (kind == category::ImportedFolderPlaylist
        && !VPlaylistDatabase::instance()->getPlaylist(data.toString())) {
        unregister();
        return;
    }
    discardChildren();
    const auto addEntry = [this](int childKind, const QFileInfo &entry, const QString &name) {
        BrowserTreeItem *item = addChild(childKind, entry, name, false);
        item->modified = entry.lastModified();
        return item;
    };
    switch (kind) {
    case category::Desktop:
        addChild(category::Computer, QFileInfo(QStringLiteral("Computer")), QString(), true);
        addChild(category::Documents, QFileInfo(common::getDocumentsPath()), QString(), true);
        // Sorts just the two items added above; any entries appended after the switch stay behind
        // them.
        std::sort(m_children.begin(), m_children.end(), &BrowserTreeItem::lessByBaseName);
        break;
    case category::Explorer: {
        const QString music = common::getMyMusicPath();
        addChild(category::Music, QFileInfo(music), QStringLiteral("Music"), true);
        addChild(category::Desktop, QFileInfo(QStringLiteral("Desktop")), QStringLiteral("Desktop"), true);
        addChild(category::Home, QFileInfo(QStandardPaths::standardLocations(QStandardPaths::HomeLocation).value(0)),
                 QString(), true);
        addChild(category::HardDrives, QFileInfo(), QStringLiteral("Hard Drives"), true);
        addChild(category::MountedDrives, QFileInfo(), QStringLiteral("Mounted Drives"), true);
        break;
    }
    case category::HardDrives:
    case category::MountedDrives: {
        const QList<platform::Volume> drives = platform::systemDrives();
        for (const QFileInfo &entry : treeInfo->entries) {
            const bool removable = isRemovableDrive(entry.absoluteFilePath(), drives);
            // Both drive categories read the same listing and each keeps its part: under hard
            // drives a removable entry compares true with false and is skipped.
            if (removable != (kind == category::MountedDrives))
                continue;
            addEntry(removable ? category::RemovableDrive : category::Folder, entry,
                     removable ? QString() : entry.fileName());
        }
        break;
    }
    case category::ImportedFolderPlaylist: {
        VPlaylistDatabase *library = VPlaylistDatabase::instance();
        const QString parentPath = data.toString();
        for (const QFileInfo &entry : treeInfo->entries) {
            if (!entry.isDir())
                continue;
            // The folder's path is stored as the record's data, which populate() reads back to
            // list the next level. Each level is thus imported only when its item is filled.
            const PlaylistPtr record =
                PlaylistPtr::create(4, parentPath, entry.fileName(), entry.absoluteFilePath());
            // The folder may be listed again later, so a record is added only if its full path is
            // still unknown.
            if (!library->getPlaylist(record->fullPath()))
                library->addPlaylistToFolder(parentPath, record, true);
            addEntry(category::ImportedFolderPlaylist, entry, QString())->data = record->fullPath();
        }
        break;
    }
    default:
        break;
    }
    // For these four kinds no general rows are added, so their rows can come only from the switch
    // above.
    if (!isOneOf(kind, {23, 47, 48, 54}))
        for (const QFileInfo &entry : treeInfo->entries) {
            if (entry.isDir())
                addEntry(category::Folder, entry, QString());
            else if (playlistTypeOfFile(entry) < 3)
                addEntry(category::PlaylistFile, entry, QString());
        }
    // Takes the time reported with the listing, so that the next listing of an unchanged folder is
    // recognised at the top of this method.
    modified = treeInfo->lastModified;
    finishFill();
}

// Names are the keys of the map, so the rows come out sorted by name and each name appears once.
// The value becomes the item's data.
void BrowserTreeItem::takeServiceList(const QMap<QString, QString> &playlists, int childKind)
{
    discardChildren();
    populated = false;
    loading = true;
    for (auto entry = playlists.cbegin(); entry != playlists.cend(); ++entry) {
        BrowserTreeItem *item = addChild(childKind, QFileInfo(entry.key()), entry.key(), false);
        item->reservedFlag = false;
        // The rows are complete as they stand, so they are not filled in turn.
        item->populated = true;
        item->data = entry.value();
    }
    finishFill();
}

void BrowserTreeItem::soundcloudLoaded(QMap<QString, QString> playlists, int liked)
{
    // Maps the item's kind to the list type it accepts and the kind of its rows: kind 94 takes an
    // answer with liked equal to 1 and gets rows of kind 102.
    static const QMap<int, QPair<int, int>> lists{{92, {0, 101}}, {94, {1, 102}}, {107, {2, 108}}};
    const auto list = lists.constFind(kind);
    if (list != lists.cend() && list->first == liked)
        takeServiceList(playlists, list->second);
}

void BrowserTreeItem::tidalLoaded(QMap<QString, QString> playlists, int playlist, QString listData)
{
    // Item kind: (list type, child kind).
    static const QMap<int, QPair<int, int>> lists{
        {113, {0, 114}},  {117, {1, 116}},  {118, {2, 116}},  {119, {3, 116}},  {120, {4, 116}},  {123, {5, 122}},
        {124, {6, 122}},  {125, {7, 122}},  {126, {8, 122}},  {134, {9, 135}},  {136, {10, 137}}, {160, {11, 161}},
        {174, {12, 175}}, {178, {13, 179}}, {181, {14, 183}}, {182, {15, 184}}, {185, {16, 186}}, {188, {17, 189}}};
    const auto list = lists.constFind(kind);
    if (list == lists.cend() || list->first != playlist)
        return;
    // These kinds exist under several parents and share one list type, so the answer must also
    // carry this item's own data. Without the test, one genre's playlists would fill the lists of
    // all the others.
    if (isOneOf(kind, {134, 136, 160}) && listData != data.toString())
        return;
    takeServiceList(playlists, list->second);
}

} // namespace dj::dbase
