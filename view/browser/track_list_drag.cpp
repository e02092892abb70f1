// The track table's mouse, keys and drag and drop: rows dragged onto the
// decks and the other drop zones of the window, and files or tracks dropped
// into the shown list.

#include "view/browser/track_list_view.h"

#include "common/drag_and_drop.h"
#include "common/text_utils.h"
#include "dbase/supported_suffixes.h"
#include "dbase/vplaylist_database.h"
#include "view/popups/custom_popup_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QtDebug>

#include <algorithm>

namespace dj::view {

namespace {

constexpr int kOverlaySize = 22;
// Logical column numbers that openCellLink() compares with the clicked index, so they have to
// follow the model's column order. showStores() also places its list by the second one.
constexpr int kYouTubeColumn = 34;
constexpr int kStoresColumn = 35;

// The shop list: dark rows of 20 px, no scroll bars.
const char kStoresStyle[] =
    "QComboBox {padding-left: 10px; padding-right: 10px; color: #b3b3b3; background-color: #191919;"
    " border: 1px solid black; font: 13px \"roboto\";}"
    "QComboBox:hover, QPushButton:hover {color: white; background-color: #2b2b2b;}"
    "QComboBox:on {color: #b3b3b3; background-color: #191919;}"
    "QComboBox QAbstractItemView {border: 1px solid black; outline: none; font: 13px \"roboto\";}"
    "QComboBox QAbstractItemView::item {padding-left: 8px; color: #b3b3b3; background-color: #191919; height: 26px;}"
    "QComboBox QAbstractItemView::item:selected {color: white; background-color: #2b2b2b;"
    " border-top: 1px solid black; border-bottom: 1px solid black;}"
    "QComboBox QAbstractItemView::item:disabled {color: grey;}"
    "QComboBox::drop-down {border: none; padding-right: 10px;}"
    "QComboBox::down-arrow {width: 18px; height: 18px; image: url(:/settings/res/settings/arrow_open.svg);}"
    "QComboBox::down-arrow:on {image: url(:/settings/res/settings/arrow_close.svg);}"
    "CustomPopupBox {width: 12px; height: 9px;}QAbstractItemView::item {height: 20px;}"
    "QScrollBar {height: 0px; width: 0px;}";
// Pause before a scroll step. dragMoveEvent() restarts the timer near an edge, so the first step
// comes 100 ms after the last move, not 100 ms after the edge was reached.
constexpr int kScrollIntervalMs = 100;

// Scales the resource to a square of kOverlaySize. The transparent fill is needed because a new
// QPixmap starts with undefined pixels, which would show around the mark.
QPixmap overlay(const QString &resource)
{
    QPixmap pixmap(kOverlaySize, kOverlaySize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.drawPixmap(pixmap.rect(), QPixmap(resource));
    return pixmap;
}

// QPixmap shares its data until one copy is painted on, so drawing on the copy leaves the image as
// it was. buildDragCursors() relies on this to make two cursors from one picture.
QPixmap withOverlay(const QPixmap &image, const QPixmap &mark)
{
    QPixmap copy = image;
    QPainter painter(&copy);
    painter.drawPixmap(0, 0, mark);
    return copy;
}

// The test that the enter and move handlers share. Missing data counts as carrying nothing, so a
// drag without a payload is ignored there.
bool carriesTracks(const QMimeData *data)
{
    return data && (data->hasUrls() || data->hasFormat(QLatin1String(common::dragAndDropMimeType)));
}

// The prefix of a streamed track's locator among the given ones (any case).
QString streamPrefix(const QString &path, std::initializer_list<const char *> prefixes)
{
    for (const char *prefix : prefixes)
        if (path.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return QLatin1String(prefix);
    return QString();
}

// Compares the addresses of the records, not paths or titles, so the track has to come from the
// same library as the list. The result -1 tells placeTrack() to insert instead of move.
int rowIndexOf(const dbase::TrackList &list, const dbase::TrackPtr &track)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).data() == track.data())
            return i;
    return -1;
}

// Puts a dropped track into the list: a track already in it (at) moves to
// movedAt, any other is inserted at insertedAt; both kept inside the list.
void placeTrack(dbase::TrackList &list, const dbase::TrackPtr &track, int at, int movedAt, int insertedAt)
{
    if (at < 0) {
        list.insert(std::clamp(insertedAt, 0, int(list.size())), track);
        return;
    }
    // A list of one track has nowhere to move it.
    if (list.size() < 2)
        return;
    // Removal comes first, so movedAt counts in the shortened list and is clamped to its new size.
    // In a list of four, taking out index 0 leaves three entries and 3, the end, is the highest
    // place allowed.
    list.removeAt(at);
    list.insert(std::clamp(movedAt, 0, int(list.size())), track);
}

// Links of the cells open in the web browser, and only web links.
void openWebLink(const QString &text)
{
    const QUrl link(text);
    if (link.scheme() == QLatin1String("https") || link.scheme() == QLatin1String("http"))
        QDesktopServices::openUrl(link);
    else if (!text.isEmpty())
        qWarning().noquote() << "Track table: not opened, no web link:" << text;
}

} // namespace

// Has to run in the constructor: wheelEvent(), showStores() and onVsyncUpdate() use storesPopup
// without testing whether it exists.
void TrackListView::setUpPointerHandling()
{
    arrowOverlay = overlay(QStringLiteral(":/browser/cursor-arrow.png"));
    forbiddenOverlay = overlay(QStringLiteral(":/browser/cursor-forbidden.png"));
    connect(&autoScrollTimer, &QTimer::timeout, this, &TrackListView::OnScroll);
    storesPopup = new CustomPopupBox(QString(), this, 0, false);
    // The styled delegate draws the entries by the ::item rules of the style sheet, such as their
    // height, which a combo box's default delegate may leave out.
    storesPopup->setItemDelegate(new QStyledItemDelegate(storesPopup));
    storesPopup->setStyleSheet(QLatin1String(kStoresStyle));
    // Only its list shows, beside the place of the cell.
    storesPopup->setGeometry(0, 0, 0, 0);
    storesPopup->hide();
}

// ---- Mouse ----

void TrackListView::mousePressEvent(QMouseEvent *event)
{
    // Remembers where the left button went down, since mouseMoveEvent() measures from this point
    // whether the pointer has moved. The base call then does the usual selecting, so the pressed
    // row is selected before a drag collects its rows.
    if (event->button() == Qt::LeftButton && !isRemixRotationCategory())
        pressPosition = event->pos();
    QTableView::mousePressEvent(event);
}

// Starts a drag on the first real move and feeds it afterwards. While pendingDrag is set, the drag
// runs on plain mouse events inside the window. It ends in mouseReleaseEvent(), or in
// followDrag(), which hands it to the system at the window's border.
void TrackListView::mouseMoveEvent(QMouseEvent *event)
{
    // Never the item view's own handling: dragging over rows does not extend the selection.
    if (pendingDrag) {
        followDrag(event);
        return;
    }
    // The left button has to be the sole one held, and one pixel of movement is enough. The test
    // for selected rows is also a precondition of fillDrag(), which reads the first of them
    // unchecked.
    if (!indexAt(event->pos()).isValid() || event->buttons() != Qt::LeftButton
        || (event->pos() - pressPosition).manhattanLength() == 0 || isRemixRotationCategory()
        || selectedRows().isEmpty())
        return;
    auto *drag = new QDrag(this);
    // A drag that was not started with exec() is not deleted by Qt when it ends, so a refused one
    // is deleted here.
    if (!fillDrag(drag)) {
        delete drag;
        return;
    }
    // pendingDrag has to be set before the cursors are built, because buildDragCursors() takes the
    // picture from it. ownDragData lets isOwnDrag() recognise the events made by hand in
    // followDrag() and dropAt().
    pendingDrag = drag;
    ownDragData = drag->mimeData();
    buildDragCursors();
    updateDropZones();
}

void TrackListView::followDrag(QMouseEvent *event)
{
    const QPoint global = event->globalPos();
    const bool inside = viewport()->rect().contains(event->pos());
    // The window's content area in screen coordinates. The title bar lies outside it, so moving
    // onto the title bar already hands the drag to the system.
    const QRect windowArea(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    showDragCursor(dropZones.contains(global));
    if (!windowArea.contains(global)) {
        // Out of the window the system carries the drag on.
        QDrag *drag = pendingDrag;
        // Cleared before exec(), which can process events until the drag ends: a mouse event
        // arriving meanwhile must not be taken for the window's own drag. ownDragData stays set so
        // that the table still knows the drag if it comes back. Qt disposes of the drag after
        // exec(), so it is not deleted here.
        pendingDrag.clear();
        clearDragCursor();
        drag->exec(Qt::CopyAction);
        ownDragData = nullptr;
        return;
    }
    const QMimeData *data = pendingDrag->mimeData();
    // Turns mouse moves into the enter, move and leave events that a system drag would send.
    // dragInside, kept by dragEnterEvent() and dragLeaveEvent(), tells which is due: outside and
    // now over the viewport means enter, inside and still over it means move.
    if (dragInside) {
        if (inside) {
            QDragMoveEvent move(event->pos(), Qt::CopyAction, data, event->buttons(), event->modifiers());
            dragMoveEvent(&move);
        } else {
            QDragLeaveEvent leave;
            dragLeaveEvent(&leave);
        }
    } else if (inside) {
        QDragEnterEvent enter(event->pos(), Qt::CopyAction, data, event->buttons(), event->modifiers());
        dragEnterEvent(&enter);
    }
}

// Ends a drag inside the window, or treats a left release as a click on a link cell. The base
// handler runs in both cases, so that the view finishes the press it began in mousePressEvent().
void TrackListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (pendingDrag) {
        QDrag *drag = pendingDrag;
        pendingDrag.clear();
        clearDragCursor();
        // The mime data belongs to the drag, and isOwnDrag() compares against ownDragData during
        // the drop. Both therefore have to last until dropAt() returns; only then is the pointer
        // reset and the drag deleted.
        dropAt(drag->mimeData(), event->globalPos(), event->modifiers());
        ownDragData = nullptr;
        delete drag;
    } else if (event->button() == Qt::LeftButton) {
        openCellLink(indexAt(event->pos()));
    }
    QTableView::mouseReleaseEvent(event);
}

// An invalid index has column -1, which matches neither link column, so a click on the empty area
// does nothing.
void TrackListView::openCellLink(const QModelIndex &index)
{
    if (index.column() == kYouTubeColumn) {
        openWebLink(index.data(dbase::SearchTableModel::YouTubeRole).toString());
        return;
    }
    if (index.column() != kStoresColumn)
        return;
    const QVariantMap shops = index.data(dbase::SearchTableModel::PropertiesRole).toMap();
    // An empty map also goes to showStores(), which leaves the list without entries. Past this
    // test there is exactly one shop, as first() and firstKey() need.
    if (shops.size() != 1) {
        showStores(shops);
        return;
    }
    const QString link = shops.first().toString();
    if (shops.firstKey() == QLatin1String("Quavex")) {
        // The program's own demo: downloaded, or removed when it is there.
        const QString path = index.data(dbase::SearchTableModel::AbsolutePathRole).toString();
        const dbase::TrackPtr track = dbase::VPlaylistDatabase::instance()->getTrack(path);
        model->demoRowClicked(QUrl(link), path, track ? track->value(dbase::TrackField::title) : QString());
    } else if (shops.firstKey() == QLatin1String("SoundCloud Store")) {
        openWebLink(link);
    }
}

void TrackListView::showStores(const QVariantMap &shops)
{
    // The old connection goes first, because clearing and refilling a combo box changes its
    // current index. Still connected, the handler would open a shop's page while the list is being
    // built.
    disconnect(storesConnection);
    storesPopup->clear();
    // Left edge of the column plus 30, and one default row height below the top of the current
    // row: with rows of 20 px, a row at 100 puts the list at 120.
    storesPopup->setGeometry(columnViewportPosition(kStoresColumn) + 30,
                             rowViewportPosition(currentIndex().row()) + verticalHeader()->defaultSectionSize(), 0, 0);
    for (auto shop = shops.cbegin(); shop != shops.cend(); ++shop)
        storesPopup->addItemWithData(shop.key(), shop.value());
    storesPopup->computePopupSize();
    // Opened on the next display tick; without shops it does not open.
    storesPopup->showPopup();
    // Nothing is preselected, so choosing the first shop is a change from -1 to 0 and emits the
    // signal. The connection is made after this line, so the reset itself is not reported.
    storesPopup->setCurrentIndex(-1);
    storesConnection = connect(storesPopup, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int chosen) {
        if (chosen != -1)
            openWebLink(storesPopup->itemData(chosen, Qt::UserRole).toString());
    });
}

void TrackListView::wheelEvent(QWheelEvent *event)
{
    // The list was placed by the row's position at the time of the click, which no longer fits
    // once the rows scroll.
    storesPopup->hidePopup();
    QTableView::wheelEvent(event);
}

void TrackListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handler is not called, so this is the one emission per double click. It also comes
    // for the empty area, so receivers have to expect an invalid index.
    emit doubleClicked(indexAt(event->pos()));
}

void TrackListView::dropAt(const QMimeData *data, const QPoint &global, Qt::KeyboardModifiers modifiers)
{
    // Released in the window: no button is held, so the drop happens at once
    // on the widget under the pointer, through the same events a system drop sends.
    const QPoint own = viewport()->mapFromGlobal(global);
    if (viewport()->rect().contains(own)) {
        QDropEvent drop(own, Qt::CopyAction, data, Qt::NoButton, modifiers);
        dropEvent(&drop);
        return;
    }
    QWidget *target = QApplication::widgetAt(global);
    if (!target)
        return;
    const QPoint at = target->mapFromGlobal(global);
    // As in a system drag, the target first gets an enter event, which starts out not accepted.
    // Without its consent no drop follows.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::NoButton, modifiers);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return;
    QDropEvent drop(at, Qt::CopyAction, data, Qt::NoButton, modifiers);
    QApplication::sendEvent(target, &drop);
}

// ---- The drag's payload and cursors ----

bool TrackListView::fillDrag(QDrag *drag) const
{
    // No Qobuz session can be open in this build: its tracks are never found.
    const QModelIndexList rows = selectedRows();
    // The first selected row decides the kind of drag for the whole selection, while the list of
    // URLs covers all selected rows.
    const QString first = rows.first().data(dbase::SearchTableModel::PathRole).toString();
    if (qobuzMode || QFileInfo(first).baseName().startsWith(QLatin1String("QOBUZ~")))
        return false;
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QModelIndex &row : rows)
        urls.append(QUrl::fromLocalFile(row.data(dbase::SearchTableModel::PathRole).toString()));
    data->setUrls(urls);
    const QString stored = streamPrefix(first, {"BEATPORT://", "BEATSOURCE://"});
    const QString streamed = streamPrefix(first, {"SOUNDCLOUD://", "TIDAL://"});
    if (stored.isEmpty() && streamed.isEmpty()) {
        data->setText(QFileInfo(first).baseName());
        drag->setMimeData(data);
        drag->setPixmap(common::createTrackDragPixmap(first));
    } else {
        const dbase::TrackList shown = dbase::VPlaylistDatabase::instance()->getCurrentTracks(0);
        const int current = selectionModel()->currentIndex().row();
        // For a streamed track, title and cover come from the library's record at the table's
        // current row. Without such a record the drag is refused, and the data is deleted here
        // because the drag has not yet taken it over.
        const dbase::TrackPtr track = current >= 0 && current < shown.size() ? shown.at(current) : dbase::TrackPtr();
        if (!track) {
            delete data;
            return false;
        }
        QImage cover;
        const QString coverFile = track->value(dbase::TrackField::coverimage);
        if (!streamed.isEmpty() && !coverFile.isEmpty() && QFileInfo::exists(coverFile))
            cover.load(coverFile);
        data->setText(stored.isEmpty() ? streamed : stored);
        drag->setMimeData(data);
        drag->setPixmap(common::drawTextOnImage(cover, track->value(dbase::TrackField::title)));
    }
    // The same hot spot as the cursors of buildDragCursors(), so the picture keeps its place under
    // the pointer when the system takes over.
    drag->setHotSpot(QPoint(0, 0));
    return true;
}

void TrackListView::buildDragCursors()
{
    const QPixmap image = pendingDrag->pixmap();
    allowedCursor = QCursor(withOverlay(image, arrowOverlay), 0, 0);
    forbiddenCursor = QCursor(withOverlay(image, forbiddenOverlay), 0, 0);
    // Forgets the cursor of an earlier drag. Otherwise showDragCursor() could find its state
    // unchanged and return without showing the new picture.
    shownCursor = DragCursor::None;
    showDragCursor(true);
}

void TrackListView::showDragCursor(bool allowed)
{
    const DragCursor wanted = allowed ? DragCursor::Allowed : DragCursor::Forbidden;
    if (shownCursor == wanted)
        return;
    shownCursor = wanted;
    const QCursor &shape = allowed ? allowedCursor : forbiddenCursor;
    setCursor(shape);
    // setOverrideCursor() pushes onto a stack, so it is called once per drag and later shapes
    // replace the top entry. The single restore in clearDragCursor() then balances it.
    if (overrideCursorSet) {
        QApplication::changeOverrideCursor(shape);
    } else {
        QApplication::setOverrideCursor(shape);
        overrideCursorSet = true;
    }
}

void TrackListView::clearDragCursor()
{
    setCursor(Qt::ArrowCursor);
    shownCursor = DragCursor::None;
    if (overrideCursorSet) {
        QApplication::restoreOverrideCursor();
        overrideCursorSet = false;
    }
}

// Collects the zones once, at the start of a drag, in the screen coordinates that followDrag()
// tests. Having the property is what counts, not its value. A widget shown or moved during the
// drag is noticed at the next one.
void TrackListView::updateDropZones()
{
    dropZones = QRegion();
    for (const QWidget *widget : window()->findChildren<QWidget *>()) {
        if (widget->isVisible() && widget->property("dropzone").isValid() && widget->acceptDrops())
            dropZones += QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
}

// ---- Keys ----

void TrackListView::keyPressEvent(QKeyEvent *event)
{
    // True only when the latest key press was Ctrl itself: pressing Ctrl and then A sets it and
    // clears it again.
    controlPressed = event->key() == Qt::Key_Control;
    if (event->matches(QKeySequence::Delete)) {
        // Delete removes nothing here, it just moves the selection to its topmost row. Return is
        // swallowed below, while Enter on the keypad has its own key code and goes to the base
        // view.
        selectFirstSelectedRow();
        event->accept();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->key() == Qt::Key_Return) {
        event->accept();
    } else {
        QTableView::keyPressEvent(event);
    }
}

void TrackListView::selectFirstSelectedRow()
{
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty() || model->rowCount() == 0)
        return;
    // selectedRows() follows the order of selecting, so the topmost row has to be searched for: 7,
    // 4, 9 gives 4. The row is then capped at the last one of the model.
    int first = rows.first().row();
    for (const QModelIndex &row : rows)
        first = std::min(first, row.row());
    const QModelIndex index = model->index(std::min(first, model->rowCount() - 1), 0);
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::Select);
}

// ---- Drops into the table ----

bool TrackListView::isOwnDrag(const QDropEvent *event) const
{
    // A system drag names its source widget. During a drag inside the window no system drag runs,
    // so there the payload's address is compared instead.
    return event->source() == this || (ownDragData && event->mimeData() == ownDragData);
}

void TrackListView::updateDropRow(const QPoint &point)
{
    const QModelIndex index = indexAt(point);
    // Over the empty area the last marked row stays. The row is not painted here: onVsyncUpdate()
    // sees the flag and repaints the old and the new one.
    if (index.isValid() && delegate->setDropRow(index.row())) {
        dropRow = index.row();
        repaintNeeded = true;
    }
}

void TrackListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (isRemixRotationCategory())
        return;
    dragInside = true;
    if (!carriesTracks(event->mimeData())) {
        event->ignore();
        return;
    }
    // Drags from elsewhere are welcome only while a playlist is shown. The event starts out not
    // accepted, so the plain return refuses it.
    if (!isOwnDrag(event) && !dbase::VPlaylistDatabase::instance()->currentIsPlaylist())
        return;
    event->setDropAction(Qt::MoveAction);
    updateDropRow(event->pos());
    event->accept();
}

void TrackListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (isRemixRotationCategory())
        return;
    if (!carriesTracks(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    // Restarted by every move, the timer steps only while the pointer rests
    // near an edge.
    const QModelIndex under = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    // Looks one visible row ahead in both directions, so scrolling can begin before the pointer
    // reaches the edge itself.
    const QRect next = visualRect(adjacentVisibleIndex(under.row(), false));
    const QRect previous = visualRect(adjacentVisibleIndex(under.row(), true));
    if (next.top() + next.height() < height() && previous.top() > y())
        autoScrollTimer.stop();
    else
        autoScrollTimer.start(kScrollIntervalMs);
    updateDropRow(event->pos());
    event->accept();
}

void TrackListView::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (isRemixRotationCategory())
        return;
    dragInside = false;
    // A running timer would go on scrolling the list after the pointer has left it.
    autoScrollTimer.stop();
    event->accept();
    delegate->setDropRow(-1);
    repaintNeeded = true;
}

void TrackListView::OnScroll()
{
    doAutoScroll();
    // Resets Qt's own auto-scroll after the single step, so the step size does not build up from
    // one timeout to the next.
    stopAutoScroll();
}

void TrackListView::dropEvent(QDropEvent *event)
{
    delegate->setDropRow(-1);
    // Reported as a copy, since a source that is told "move" may delete its originals. Reordering
    // inside the table is done by editing the list instead.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    autoScrollTimer.stop();
    const QMimeData *data = event->mimeData();
    const bool playlist = dbase::VPlaylistDatabase::instance()->currentIsPlaylist();
    // URLs take precedence when both formats are present. The table's own rows may be dropped in
    // any list shown, foreign files only in a playlist; data in the track format is passed on in
    // either case.
    if (data && data->hasUrls() && (isOwnDrag(event) || playlist))
        dropFiles(event);
    else if (data && (data->hasFormat(QLatin1String(common::dragAndDropMimeType)) || playlist))
        dropTrack(event);
    else
        event->ignore();
}

void TrackListView::dropFiles(const QDropEvent *event)
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    // Taken once, before the list changes. Below the last row it is -1, which sends new files to
    // the top of the list.
    const int row = indexAt(event->pos()).row();
    dbase::TrackList list = library->getCurrentTracks(0);
    QStringList added;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (int i = 0; i < urls.size(); ++i) {
        const QString path = common::normalizePath(urls.at(i).toLocalFile());
        // Vanished files and files of other kinds are skipped one by one.
        if (!dbase::isSupportedFile(path) || !QFileInfo::exists(path))
            continue;
        // An unknown file has to enter the library first, or getTrack() would have no record to
        // place. Its tags are read after the loop, in one call for all added files.
        if (!library->containsTrack(path)) {
            library->addTrackFile(path);
            added.append(path);
        }
        const dbase::TrackPtr track = library->getTrack(path);
        if (!track)
            continue;
        const int at = rowIndexOf(list, track);
        // New files line up below the row under the pointer: three dropped on row 4 go to 5, 6 and
        // 7. A track from above that row uses a place one lower, because its removal moves the
        // following rows up.
        placeTrack(list, track, at, at >= row ? row + i + 1 : row + i, row + 1 + i);
    }
    if (!added.isEmpty())
        library->readTags(added, false);
    publishDropped(list);
    sortByIndicators(model->sortIndicators(), true);
    refreshRows();
}

void TrackListView::dropTrack(const QDropEvent *event)
{
    common::DragAndDropData dropped;
    if (!common::readDragAndDropData(dropped, event->mimeData()) || !dbase::isSupportedFile(dropped.text))
        return;
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::TrackPtr track = library->getTrack(dropped.text);
    // A path the library does not know puts no empty entry in the list.
    if (!track)
        return;
    const int row = indexAt(event->pos()).row();
    dbase::TrackList list = library->getCurrentTracks(0);
    const int at = rowIndexOf(list, track);
    // The track lands right below the row under the pointer. In A B C D, D dropped on B goes to 2:
    // A B D C. A dropped on C also goes to 2, counted after its removal: B C A D. Dropped on
    // itself, a track stays where it is.
    placeTrack(list, track, at, at > row ? row + 1 : row, row + 1);
    publishDropped(list);
    refreshRows();
}

void TrackListView::publishDropped(const dbase::TrackList &list)
{
    // The selection is noted as records before the new list goes out, because row numbers may mean
    // other tracks afterwards.
    const QSet<const dbase::TrackRecord *> tracks = selectedTracks();
    model->publishEdited(list);
    dbase::VPlaylistDatabase::instance()->updateCurrentPlaylist();
    selectTracks(tracks, true);
}

} // namespace dj::view
