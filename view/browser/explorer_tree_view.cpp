/*
 * Shows the library and the drives as a tree and turns the chosen row into an update of the track
 * list. A selection reaches SelectBrowserRow, which stores a text, a kind and a value in the
 * pending members and restarts a timer; timerUpdateTrackList emits them when it fires. Rows still
 * loading wait in expandQueue and are opened when their item reports that it is filled. The same
 * report carries restorePositionsStep on towards the row saved by the destructor. The delegate
 * paints the rows and leaves the place of each action image in its item for the mouse handler.
 */
#include "view/browser/explorer_tree_view.h"

#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QtDebug>

namespace dj::view {

namespace category = dbase::category;

namespace {

// Each selection restarts this wait, so moving quickly through the rows updates the list only for
// the row where the selection rests.
constexpr int DebounceMs = 250;
constexpr int ArrowZone = 20;
const QString PositionsKey = QStringLiteral("positions");

// The image is drawn in device pixels: a view box of 10 by 10 at a ratio of 2 gives 20 by 20,
// which paint divides back to 10. An empty view box gives a null image.
QImage renderArrow(const QString &resource)
{
    QSvgRenderer svg(resource);
    const QSize size = svg.viewBox().size() * qApp->devicePixelRatio();
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    return image;
}

int kindOf(const QModelIndex &index)
{
    return index.data(dbase::BrowserModel::KindRole).toInt();
}

// A new style of the application style's kind (its proxies' base), or null,
// which a proxy takes as the platform's default style.
QStyle *applicationStyleCopy()
{
    QStyle *style = QApplication::style();
    while (auto *proxy = qobject_cast<QProxyStyle *>(style))
        style = proxy->baseStyle();
    return QStyleFactory::create(style->objectName());
}

} // namespace

NoFocusDelegate::NoFocusDelegate(QObject *parent, int height, int width, const QImage &open, const QImage &closed)
    : QStyledItemDelegate(parent)
    , rowHeight(height)
    , viewWidth(width)
    , openArrow(open)
    , closedArrow(closed)
{
}

// Paints the row without calling the base class, so no focus frame appears. The background must
// come first because it covers the full width, including the indentation where the arrow and the
// branch marks go.
void NoFocusDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(QRect(0, option.rect.y(), painter->device()->width(), option.rect.height()),
                      selected ? QColor(76, 76, 76) : QColor(17, 17, 17));
    const QRect r = option.rect;
    const qreal dpr = qApp->devicePixelRatio();
    const int aw = int(openArrow.width() / dpr);
    const int ah = int(openArrow.height() / dpr);
    const auto *view = qobject_cast<const QTreeView *>(option.widget);
    if (index.model()->hasChildren(index)) {
        const bool open = view && view->isExpanded(index);
        painter->drawImage(QRect(r.left() - aw, r.y() + (r.height() - ah) / 2, aw, ah),
                           open ? openArrow : closedArrow);
    }
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    // Without an icon the name keeps the arrow's width as its margin: with an arrow 10 wide the
    // text starts 15 to the right of the row's edge.
    int w = aw;
    if (!icon.isNull()) {
        const QSize size = icon.size() / dpr;
        painter->drawImage(QRect(QPoint(r.left() + 2, r.y() + (r.height() - size.height()) / 2), size), icon);
        w = size.width();
    }
    painter->save();
    painter->setPen(QColor(210, 210, 210));
    painter->setFont(option.font);
    const QString text = index.data(dbase::BrowserModel::NameRole).toString();
    const int textWidth = r.width() - (w + 5);
    painter->drawText(QRect(r.left() + w + 5, r.top(), textWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, textWidth));
    painter->restore();
    const QImage action = index.data(dbase::BrowserModel::ActionImageRole).value<QImage>();
    auto *item = static_cast<dbase::BrowserTreeItem *>(index.internalPointer());
    if (!action.isNull() && item) {
        const QSize size = action.size() / dpr;
        const QRect place(QPoint(r.left() + w + 5 + option.fontMetrics.horizontalAdvance(text) + 20,
                                 r.y() + (r.height() - size.height()) / 2),
                          size);
        painter->drawImage(place, action);
        // The rectangle is that of the last painting, in the viewport's coordinates;
        // mousePressEvent tests left presses against it.
        item->setRect(place);
    }
    const QModelIndex up = index.parent();
    // Marks are drawn only below a parent whose kind differs from the delegate's category, so top
    // rows and the direct children of the category shown have none.
    if (up.isValid() && kindOf(up) != category) {
        painter->save();
        painter->setPen(QColor(128, 128, 128));
        const int mid = r.top() + r.height() / 2;
        painter->drawLine(r.left() - 1, mid, r.left() + 1, mid);
        painter->drawLine(r.left() - 3, r.top(), r.left() - 3, r.bottom());
        painter->restore();
    }
}

QSize NoFocusDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(rowHeight);
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    // An icon 32 device pixels wide at a ratio of 2 takes 16 + 5 = 21. With a base width of 60 and
    // a view width of 200 the hint becomes max(81, 179) = 179.
    const int a = icon.isNull() ? 0 : int(icon.width() / qApp->devicePixelRatio() + 5);
    size.setWidth(std::max(size.width() + a, viewWidth - a));
    return size;
}

TreeViewStyle::TreeViewStyle(QStyle *style)
    : QProxyStyle(style)
{
}

// Changes only the drop indicator; other primitives, and an indicator with a null rectangle, pass
// through as they are.
void TreeViewStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    if (element != PE_IndicatorItemViewItemDrop || option->rect.isNull()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    QStyleOption copy(*option);
    const QPen pen = painter->pen();
    painter->setPen(outline);
    // A rectangle with height marks a drop onto a row and is filled. One of zero height marks a
    // gap between rows, and its line is stretched across the widget.
    if (copy.rect.height() > 0) {
        painter->fillRect(copy.rect, fill);
    } else {
        copy.rect.setLeft(0);
        if (widget)
            copy.rect.setRight(widget->width());
    }
    QProxyStyle::drawPrimitive(element, &copy, painter, widget);
    painter->setPen(pen);
}

ExplorerTreeView::ExplorerTreeView(const QFont &font, QWidget *parent, int viewMode)
    : QTreeView(parent)
    , mode(viewMode)
    , categoryTable(dbase::BrowserModel::kindCount)
{
    setSelectionBehavior(SelectRows);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    setFont(font);
    header()->setFont(font);
    const QImage openArrow = renderArrow(QStringLiteral(":/browser/arrow_open.svg"));
    const QImage closedArrow = renderArrow(QStringLiteral(":/browser/arrow_closed.svg"));

    model = new dbase::BrowserModel(this, mode);
    connect(model, &dbase::BrowserModel::selectIndex, this, &ExplorerTreeView::SelectIndex);
    connect(model, &dbase::BrowserModel::expandIndex, this, &ExplorerTreeView::expandIndex);
    connect(this, &QTreeView::expanded, this, &ExplorerTreeView::itemExpanded);
    setModel(model);
    setAnimated(false);
    setIndentation(14);
    setSortingEnabled(true);
    // A proxy owns its base style: its own copy of the application's kind,
    // not the style every widget shares.
    auto *treeStyle = new TreeViewStyle(applicationStyleCopy());
    // setStyle does not take ownership, so the view becomes the style's parent and deletes it.
    treeStyle->setParent(this);
    setStyle(treeStyle);
    for (int row = 0; row < model->rowCount(); ++row)
        topLevelRows.insert(row, true);
    header()->hide();
    header()->setSortIndicatorShown(false);
    setDragDropMode(DragDrop);
    setDropIndicatorShown(true);

    delegate = new NoFocusDelegate(this, 20, width(), openArrow, closedArrow);
    setItemDelegate(delegate);
    horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &ExplorerTreeView::treeContextMenu);
    connect(this, &QTreeView::collapsed, this, &ExplorerTreeView::SelectBrowserRowOnCollapse);
    // setModel creates the selection model, so this connection has to come after it.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) { SelectBrowserRow(current); });
    horizontalScrollBar()->setMaximum(width());

    debounce.setInterval(DebounceMs);
    debounce.setSingleShot(true);
    connect(&debounce, &QTimer::timeout, this, &ExplorerTreeView::timerUpdateTrackList);

    const QStringList parts =
        settings_manager::instance()->get_value(SETTINGS_BROWSER, PositionsKey).split(QLatin1Char(' '));
    // The saved text ends with a space, which leaves an empty last part; asking for a full pair
    // skips it. "0 0 3 0 " splits into five parts and gives two pairs.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        restorePath.append({parts.at(i).toInt(), parts.at(i + 1).toInt()});
    // Saved positions count from this root, even after ReceiveCategoryChanged has moved the view
    // to another one.
    startRoot = rootIndex();
    // The table is indexed by kind and holds persistent indexes, which follow their rows when the
    // model changes. A kind without a root row keeps an invalid entry, and ReceiveCategoryChanged
    // ignores it.
    for (int kind : {17, 7, 23, 50, 4, 57, 72, 32, 18, 90, 110, 85, 3, 55}) {
        const int row = model->rootRowOfKind(kind);
        if (row >= 0)
            categoryTable[kind] = model->index(row, 0, rootIndex());
    }
    setProperty("dropzone", 0);
    driveWatch = new platform::DriveWatch(this);
    connect(driveWatch, &platform::DriveWatch::drivesChanged, this, &ExplorerTreeView::drivesChanged);
}

// One report may hold both lists. In either case the explorer is refreshed before the library is
// told about the drives.
void ExplorerTreeView::drivesChanged(const QStringList &arrived, const QStringList &removed)
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    if (!arrived.isEmpty()) {
        qDebug() << "volume arrived -" << arrived;
        model->refreshExplorer();
        library->openDriveDatabases();
    }
    if (!removed.isEmpty()) {
        qDebug() << "volume removed -" << removed;
        model->refreshExplorer();
        library->forgetRemovedDrivesLater();
    }
}

// The selection has to be written before setModel(nullptr), which discards it. The model is
// deleted only after the view has let go of it.
ExplorerTreeView::~ExplorerTreeView()
{
    QString text;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        for (const auto &pair : positionPath(index))
            text += QString::number(pair.first) + QLatin1Char(' ') + QString::number(pair.second) + QLatin1Char(' ');
    settings_manager::instance()->set_value(SETTINGS_BROWSER, PositionsKey, text);
    setModel(nullptr);
    delete model;
}

// Recursion up to the root builds the path from the top down. The pair (-2, -2) marks its start:
// row 3 below top row 0 gives (-2, -2), (0, 0), (3, 0).
QList<QPair<int, int>> ExplorerTreeView::positionPath(const QModelIndex &index)
{
    if (!index.isValid())
        return {{-2, -2}};
    QList<QPair<int, int>> path = positionPath(index.parent());
    path.append({index.row(), index.column()});
    return path;
}

dbase::BrowserTreeItem *ExplorerTreeView::itemAt(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<dbase::BrowserTreeItem *>(index.internalPointer()) : nullptr;
}

// Queues an update without selecting a row. A row selected within the interval replaces it, since
// both use the same pending members and timer.
void ExplorerTreeView::scheduleStartupUpdate()
{
    pendingInfo.clear();
    pendingCategory = category::QobuzPlaylists;
    pendingValue = QVariant(QString());
    debounce.start();
}

int ExplorerTreeView::currentKind() const
{
    return currentIndex().isValid() ? kindOf(currentIndex()) : 0;
}

QString ExplorerTreeView::currentPath() const
{
    const dbase::BrowserTreeItem *item = itemAt(currentIndex());
    return item ? item->data.toString() : QString();
}

// Searches only directly below the root the view shows now, so the result depends on the last
// ReceiveCategoryChanged.
QModelIndex ExplorerTreeView::rootIndexOfKind(int kind) const
{
    for (int row = 0; row < model->rowCount(rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, rootIndex());
        if (kindOf(index) == kind)
            return index;
    }
    return {};
}

bool ExplorerTreeView::isCategoryRoot(const QModelIndex &index) const
{
    return index.isValid() && categoryTable.contains(QPersistentModelIndex(index));
}

QModelIndex ExplorerTreeView::rootIndexAtRow(int row) const
{
    return model->index(row, 0, rootIndex());
}

// Skips rows whose entry in topLevelRows is false and returns -1 past either end: going up from
// row 2 tries 1, then 0.
int ExplorerTreeView::nextRootRow(int row, bool up) const
{
    const int step = up ? -1 : 1;
    for (int next = row + step; next >= 0 && next < topLevelRows.size(); next += step)
        if (topLevelRows.value(next))
            return next;
    return -1;
}

void ExplorerTreeView::SelectIndex(QModelIndex index, bool)
{
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::SelectCurrent);
    // setCurrentIndex signals nothing when the row is already current, so the row is also handled
    // directly. If both happen, the timer still fires only once.
    SelectBrowserRow(index);
}

void ExplorerTreeView::expandIndex(QModelIndex index)
{
    expand(index);
}

// Translates the row's kind into the text and value for the track list. The search bar and the
// library are told at once; only the track list waits for the timer.
void ExplorerTreeView::SelectBrowserRow(QModelIndex idx)
{
    // Reset before the validity check, so that an invalid index also ends a streaming selection.
    soundcloudSelected = false;
    tidalSelected = false;
    if (!idx.isValid())
        return;
    dbase::VPlaylistDatabase::instance()->setCurrentPlaylist(QString(), false);
    const int k = kindOf(idx);
    QString placeholder;
    if (k == 96)
        placeholder = tr("Search SoundCloud tracks");
    else if (k == 111)
        placeholder = tr("Search TIDAL tracks");
    else if (k == 69)
        placeholder = tr("Search Beatport library");
    else if (k == 84)
        placeholder = tr("Search Beatsource library");
    emit setSearchBarPlaceholder(placeholder);
    emit enableSearchOptions(placeholder.isEmpty());

    dbase::BrowserTreeItem *item = itemAt(idx);
    const QString path = idx.data(dbase::BrowserModel::PathRole).toString();
    const QString name = idx.data(dbase::BrowserModel::NameRole).toString();
    QString info;
    QVariant val;
    if (k == 1 || k == 2) {
        info = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0);
    } else if (k == 6 || k == 29 || k == 54 || k == 89) {
        info = item->data.toString();
        dbase::VPlaylistDatabase::instance()->setCurrentPlaylist(info, true);
    } else if (k == 10 || k == 49) {
        info = path;
        // The directory job is queued at once, so the listing can be under way before the timer
        // fires.
        if (dbase::DirThread *thread = dbase::VPlaylistDatabase::instance()->dirThread())
            thread->addJob(info, item->dirFilters, item->dirSort, item->nameFilters);
    } else if (k == 11 || k == 13 || k == 24 || k == 30 || k == 51 || k == 86 || k == 87 || k == 88) {
        info = path;
    } else if (k == 15 || k == 16 || k == 22 || k == 53) {
        info = name;
    } else if (k == 52) {
        info = name + QLatin1Char('-') + idx.parent().data(dbase::BrowserModel::NameRole).toString();
    } else if (k == 35 || k == 36) {
        info = QFileInfo(path).fileName();
    } else if (k == 5) {
        dbase::TrackList tracks;
        model->itemTracks(idx, tracks);
        val = QVariant::fromValue(tracks);
    } else if (k == 46) {
        // a playlist folder shows nothing
    } else if (k == 71) {
        info = name;
        val = item->data;
    } else if ((k >= 59 && k <= 84 && QList<int>{59, 60, 63, 66, 68, 69, 74, 75, 78, 81, 83, 84}.contains(k))) {
        // Kinds from 59 to 84 get here only if listed; 61, for one, falls to the last branch.
        val = item->data;
    } else if (k >= 91 && k <= 109) {
        info = name;
        val = item->data;
        soundcloudSelected = true;
    } else if (k >= 111 && k <= 189) {
        info = name;
        val = item->data;
        tidalSelected = true;
    } else {
        // Such a kind is still queued below, with an empty text and value.
        qDebug() << "unhandeled category" << k;
    }
    pendingInfo = info;
    pendingCategory = k;
    pendingValue = val;
    debounce.stop();
    debounce.start();
}

// Streaming rows send their own signal first, and updateTracksTable follows for every kind. The
// TIDAL text is filled only for kind 183 and empty for the rest.
void ExplorerTreeView::timerUpdateTrackList()
{
    const auto kind = dbase::CATEGORY(pendingCategory);
    if (soundcloudSelected)
        emit updateSoundcloud(pendingInfo, kind, pendingValue);
    else if (tidalSelected)
        emit updateTidal(pendingCategory == 183 ? pendingInfo : QString());
    emit updateTracksTable(pendingInfo, kind, pendingValue);
}

// Moves the selection to the collapsed row, so that it cannot stay on a hidden child. This applies
// wherever the collapsed row is, unless nothing is selected.
void ExplorerTreeView::SelectBrowserRowOnCollapse(QModelIndex collapsedIdx)
{
    if (selectionModel()->selectedIndexes().isEmpty())
        return;
    selectionModel()->select(collapsedIdx, QItemSelectionModel::ClearAndSelect);
    selectionModel()->setCurrentIndex(collapsedIdx, QItemSelectionModel::SelectCurrent);
}

void ExplorerTreeView::ReceiveCategoryChanged(int kind)
{
    if (kind >= 0 && kind < categoryTable.size() && categoryTable.at(kind).isValid()) {
        setRootIndex(categoryTable.at(kind));
        delegate->setCategory(kind);
    }
    // Must follow setRootIndex, because the search for the Artists and Genres rows starts below
    // the root shown.
    if (kind == category::SoundLibraries)
        clearChangedNameLists();
}

void ExplorerTreeView::updateGenresArtists()
{
    clearChangedNameLists();
}

void ExplorerTreeView::clearChangedNameLists()
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const bool artists = library->artistsChanged();
    const bool genres = library->genresChanged();
    bool cleared = false;
    for (const auto &[kind, changed] : {std::pair{int(category::Artists), artists}, std::pair{int(category::Genres), genres}}) {
        const QModelIndex index = rootIndexOfKind(kind);
        if (index.isValid() && changed) {
            model->refill(itemAt(index));
            cleared = true;
        }
    }
    if (artists || genres)
        library->clearArtistsGenresChanged();
    if (cleared)
        model->refreshLayout();
}

// Acts only on rows that are still loading, which are queued and opened later. For a loaded row it
// does nothing and leaves the expanding to its caller or to QTreeView.
void ExplorerTreeView::expandItem(const QModelIndex &index)
{
    if (!index.isValid() || isExpanded(index))
        return;
    dbase::BrowserTreeItem *item = itemAt(index);
    if (item->loading) {
        item->expandPending = true;
        // Pressing a loading row again must not connect it twice; its queue entry is replaced for
        // the same reason.
        connect(item, &dbase::BrowserTreeItem::expandItemAfterPopulating, this, &ExplorerTreeView::expandIndexofItem,
                Qt::UniqueConnection);
        dropFromExpandQueue(item);
        expandQueue.append({item, QPersistentModelIndex(index)});
        model->refreshLayout();
        qDebug() << "Added item to expand queue";
    }
}

void ExplorerTreeView::dropFromExpandQueue(dbase::BrowserTreeItem *item)
{
    // Runs backwards so that a removal does not shift entries still to be checked. Entries whose
    // item has been destroyed go as well.
    for (int i = expandQueue.size() - 1; i >= 0; --i)
        if (expandQueue.at(i).first == item || expandQueue.at(i).first.isNull())
            expandQueue.removeAt(i);
}

// Called when an item is filled. Its row is opened only if the queue still holds it with a valid
// persistent index.
void ExplorerTreeView::expandIndexofItem(dbase::BrowserTreeItem *itemToExpand)
{
    disconnect(itemToExpand, &dbase::BrowserTreeItem::expandItemAfterPopulating, this,
               &ExplorerTreeView::expandIndexofItem);
    for (const auto &entry : qAsConst(expandQueue)) {
        if (entry.first == itemToExpand && entry.second.isValid()) {
            expand(entry.second);
            dropFromExpandQueue(itemToExpand);
            model->refreshLayout();
            qDebug() << "Removed item from expand queue";
            break;
        }
    }
    // The finished listing may be the one the restore was waiting for, so the walk goes on from
    // here.
    if (!restorePath.isEmpty())
        restorePositionsStep();
}

// Opening a directory row requests its listing. A queued expansion of the same item is then
// dropped, as the row is already open.
void ExplorerTreeView::itemExpanded(QModelIndex index)
{
    dbase::BrowserTreeItem *item = itemAt(index);
    const int kind = kindOf(index);
    if (kind == 10 || kind == 11 || kind == 13 || kind == 49) {
        if (dbase::DirThread *thread = dbase::VPlaylistDatabase::instance()->dirThread())
            thread->addJob(index.data(dbase::BrowserModel::PathRole).toString(), item->dirFilters, item->dirSort,
                           item->nameFilters);
    }
    for (const auto &entry : qAsConst(expandQueue)) {
        if (entry.first == item) {
            disconnect(item, &dbase::BrowserTreeItem::expandItemAfterPopulating, this,
                       &ExplorerTreeView::expandIndexofItem);
            dropFromExpandQueue(item);
            qDebug() << "Removed item from expand queue";
            // The drop has changed the list this loop runs over, so the loop must end here.
            break;
        }
    }
}

// Takes the saved positions one level at a time and gives false when nothing is left to restore or
// a row is not found. With (-2, -2), (0, 0), (3, 0) the marker is dropped, row 0 below startRoot
// is checked by its label, and row 3 below that becomes current.
bool ExplorerTreeView::restorePositionsStep()
{
    if (restorePath.isEmpty())
        return false;
    QModelIndex p = startRoot;
    bool firstLevel = false;
    // A selection is taken as the place an earlier step reached, so the walk resumes below the
    // current row and skips the label check.
    if (selectionModel()->hasSelection()) {
        p = selectionModel()->currentIndex();
        firstLevel = true;
    }
    while (!restorePath.isEmpty()) {
        const QPair<int, int> pair = restorePath.first();
        if (pair == qMakePair(-2, -2)) {
            restorePath.removeFirst();
            if (restorePath.isEmpty())
                return false;
            continue;
        }
        p = model->index(pair.first, pair.second, p);
        if (!p.isValid())
            return false;
        if (!firstLevel) {
            const QString label = model->driveLabel(p);
            if (label == QLatin1String("Qobuz")) {
                restorePath.clear();
                return false;
            }
            restoringExplorer = label == QLatin1String("Explorer");
            restorePath.removeFirst();
            firstLevel = true;
            if (restorePath.isEmpty()) {
                selectionModel()->setCurrentIndex(p, QItemSelectionModel::SelectCurrent);
                return true;
            }
            continue;
        }
        restorePath.removeFirst();
        // Each level is made current, so that a walk interrupted by loading can find its place
        // again.
        selectionModel()->setCurrentIndex(p, QItemSelectionModel::SelectCurrent);
        if (restorePath.isEmpty())
            return true;
        // Rows under Explorer may still be loading. expandItem queues such a row, and
        // expandIndexofItem calls this method again when it is filled.
        if (restoringExplorer) {
            expandItem(p);
            if (itemAt(p)->loading)
                return true; // the next step comes with the listing
        }
        expand(p);
    }
    return true;
}

void ExplorerTreeView::modifyRowHeight(int value)
{
    delegate->setRowHeight(value);
    // The icon scale is relative to a row height of 20 and kept within 0.5 and 1.5: a height of 8
    // gives 0.5, and 40 gives 1.5.
    model->ModifiIconSizeRatio(std::clamp(value / 20.0f, 0.5f, 1.5f));
    doItemsLayout();
}

void ExplorerTreeView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) {
        // d is the row's left edge relative to the root's. With d = 28 and a zone of 20, presses
        // at 9 to 27 count as on the arrow.
        const int d = visualRect(index).x() - visualRect(rootIndex()).x();
        const int x = event->pos().x();
        if (x > d - ArrowZone && x < d && !isExpanded(index))
            expandItem(index);
    }
    if (event->button() == Qt::RightButton)
        return;
    if (event->button() == Qt::LeftButton && index.isValid() && itemAt(index)->rect().contains(event->pos()))
        itemActionClicked(index);
    QTreeView::mousePressEvent(event);
}

void ExplorerTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && !isExpanded(index))
        expandItem(index);
    QTreeView::mouseDoubleClickEvent(event);
}

// Widens the row to the view's width less 14, so 300 gives 286, and hands that to the delegate for
// its sizeHint. The null test covers calls made before the constructor has created the delegate.
QRect ExplorerTreeView::visualRect(const QModelIndex &index) const
{
    QRect rect = QTreeView::visualRect(index);
    if (rect.isValid() && !rect.isNull()) {
        rect.setWidth(width() - 14);
        if (delegate)
            delegate->setViewWidth(rect.width());
    }
    return rect;
}

void ExplorerTreeView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty())
        return;
    QMimeData *mime = model->mimeData(indexes);
    if (!mime)
        return;
    QPixmap picture(visualRect(indexes.first()).size());
    picture.fill(QColor(76, 76, 76, 127));
    {
        // The block ends the painter before the picture is handed to the drag.
        QPainter painter(&picture);
        painter.setFont(font());
        painter.setPen(QColor(210, 210, 210));
        painter.setOpacity(0.8);
        painter.drawText(picture.rect().adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         indexes.first().data().toString());
    }
    auto *drag = new QDrag(this);
    drag->setPixmap(picture);
    // QDrag takes ownership of the mime data; exec() then runs until the drop or its cancellation.
    drag->setMimeData(mime);
    drag->exec(supportedActions);
}

} // namespace dj::view
