/*
 * Builds the track table from its header, model and delegate, keeps its selection when the list
 * changes and writes edited cells back to the library. Edits arrive as signals of the delegate,
 * are set on the track's record and then saved. Most changes of appearance are just noted in
 * fields such as dropRow, dirtyRows and repaintNeeded; onVsyncUpdate() has to be called regularly
 * to compare them with what was last painted and repaint the rows concerned. Selections are
 * carried across list changes as record pointers, since row numbers do not survive them.
 */
#include "view/browser/track_list_view.h"

#include "dbase/vplaylist_database.h"
#include "view/browser/browser_dialogs.h"
#include "view/popups/custom_popup_box.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>

#include <algorithm>

namespace dj::view {

TrackListView::TrackListView(QWidget *parent, int deckChannel, bool plainRows)
    : QTableView(parent)
    , channel(deckChannel)
{
    setWordWrap(false);
    // The mere presence of this property, even as 0, makes the table a drop zone for
    // updateDropZones(), together with setAcceptDrops() below.
    setProperty("dropzone", 0);
    setUpPointerHandling();
    // One delegate for the table's whole life.
    delegate = new dbase::TrackItemDelegate(this);
    delegate->setPlainRows(plainRows);
    // Two ways back from an editor: typed text comes through setTag, the star rating through
    // commitData.
    connect(delegate, &dbase::TrackItemDelegate::setTag, this, &TrackListView::commitTextEdit);
    connect(delegate, &QAbstractItemDelegate::commitData, this, &TrackListView::commitItemDelegateData);
    setItemDelegate(delegate);
    if (plainRows)
        setStripedRows(true);
    setEditTriggers(SelectedClicked);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setShowGrid(false);
    setAcceptDrops(true);
    // With tracking on, moves arrive without a button held too, which is why mouseMoveEvent()
    // checks the buttons before it starts a drag.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setVerticalScrollMode(ScrollPerItem);

    header = new dbase::TrackHeaderView(this);
    header->setSectionsClickable(true);
    header->setMultiSortEnabled(false);
    setHorizontalHeader(header);
    verticalHeader()->setDefaultSectionSize(verticalHeader()->fontMetrics().height() + 4);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &TrackListView::OnClickHeader);

    model = new dbase::SearchTableModel(this, channel);
    setModel(model);
    // Connects the header to Qt's own sorting, so the disconnect has to follow it. It also has to
    // precede the connect below, as it removes whatever links this signal to the table.
    setSortingEnabled(true);
    // A click on a section makes the header's own keys, whatever Qt connected.
    disconnect(header, &QHeaderView::sortIndicatorChanged, this, nullptr);
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column) { sortByColumn(column); });
    connect(model, &dbase::SearchTableModel::updateTable, this, &TrackListView::updateRowsCount);
    verticalHeader()->hide();
    setDragEnabled(true);

    readColumnLayout();
    buildHeaderMenu();
    // Connected after the column layout is read, so sections moved or resized while reading do not
    // reach these handlers.
    connect(header, &QHeaderView::sectionMoved, this, &TrackListView::OnHeaderSectionMoved);
    connect(header, &QHeaderView::sectionResized, this, &TrackListView::OnHeaderSectionResized);

    wheel = new LoadingWheel(this);
    wheel->hide();
    connect(model, &dbase::SearchTableModel::setRRDescriptions, this, &TrackListView::setRRDescriptions);
    connect(model, &dbase::SearchTableModel::showWheel, this, [this] {
        // quietReload holds back the wheel for one load and then resets itself. Otherwise the wish
        // is kept in wheelWanted, so that showEvent() can show the wheel if the table is hidden
        // now.
        if (quietReload) {
            quietReload = false;
        } else {
            wheelWanted = true;
            wheel->setVisible(isVisible());
        }
    });
    connect(model, &dbase::SearchTableModel::hideWheel, this, &TrackListView::hideWheel);
    connect(verticalHeader(), &QHeaderView::sectionResized, this, &TrackListView::rowHeightChanged);
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &TrackListView::sectionCountChanged);
    connect(header, &QHeaderView::sectionResized, this, &TrackListView::rowWidthChanged);
}

TrackListView::~TrackListView()
{
    // The view lets go of the model before it is deleted, while this object is still whole and its
    // slots can still be called.
    setModel(nullptr);
    delete model;
}

int TrackListView::sizeHintForRow(int) const
{
    // Follows the font's size in points: 11 gives 13. A font set in pixels reports -1 here, so the
    // table font needs a point size.
    return font().pointSize() + 2;
}

void TrackListView::setTableFont(const QFont &tableFont)
{
    // The delegate gets the font for its cells, the view for sizeHintForRow(); the two have to
    // stay the same.
    delegate->setFont(tableFont);
    setFont(tableFont);
}

void TrackListView::setStripedRows(bool on)
{
    if (on == delegate->isStriped())
        return;
    delegate->setStriped(on);
    repaintNeeded = true;
}

void TrackListView::setEvenRowColor(const QString &colourName)
{
    if (colourName == evenRowColor)
        return;
    evenRowColor = colourName;
    // Nothing is painted yet. onVsyncUpdate() applies the colour, and only while the rows are
    // striped.
    repaintNeeded = true;
}

void TrackListView::setDropRow(int row)
{
    if (row == dropRow)
        return;
    dropRow = row;
    repaintNeeded = true;
}

void TrackListView::resetItemDelegate(const QString &)
{
    delegate->setDropRow(-1);
    delegate->setPaintText(QString());
    // The record of what is painted is cleared together with the delegate. Were it kept,
    // onVsyncUpdate() would find no difference and not put the stripe colour back.
    dropRow = paintedDropRow = -1;
    paintedRowColor.clear();
    repaintNeeded = true;
    viewport()->update();
}

void TrackListView::commitTextEdit(const QModelIndex &index, const QString &text)
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const QString path = index.data(dbase::SearchTableModel::PathRole).toString();
    const dbase::TrackPtr track = library->getTrack(path);
    if (!track)
        return;
    // Columns 2 and 29 have their own handling. For the others the column number is used directly
    // as the TrackField value, so the order of the columns and of that enum must stay in step.
    // Energy text that is no number becomes 0.
    if (index.column() == 2) {
        emit updateBpm(control_value::text_value(track->absolutePath(), 1));
        track->setValue(dbase::TrackField::bpm, text);
    } else if (index.column() == 29) {
        track->setEnergy(text.toInt());
    } else {
        track->setValue(dbase::TrackField(index.column()), text);
    }
    library->saveTrackAsync(track);
    emit finishEdit(track->absolutePath());
}

void TrackListView::commitItemDelegateData(QWidget *editor)
{
    // commitData is emitted for other editors as well. The cast lets through just the star editor,
    // which also knows the index it was opened for.
    auto *stars = qobject_cast<dbase::TrackItemEditor *>(editor);
    if (!stars)
        return;
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::TrackPtr track =
        library->getTrack(stars->editedIndex().data(dbase::SearchTableModel::PathRole).toString());
    if (!track)
        return;
    track->setValue(dbase::TrackField::rating, QString::number(stars->painter.starCount));
    library->saveTrackAsync(track);
}

void TrackListView::setTrackProgress(const QString &path, float percent, int kind)
{
    // Exactly 100 ends the progress and removes the entry; other values, 0 included, are kept for
    // painting.
    if (percent != 100.0f)
        progress.insert(path, {kind, percent});
    else
        progress.remove(path);
    // A negative row, for a track not in the list, becomes 0 and merely repaints the first row.
    // Several reports for one track before the next tick lead to a single repaint.
    dirtyRows.insert(std::max(0, dbase::VPlaylistDatabase::instance()->rowOfTrack(path)));
}

void TrackListView::repaintRow(int row)
{
    // Ignores rows outside the model, so callers can pass -1 for "no row" without a test of their
    // own.
    if (row >= 0 && row < model->rowCount())
        model->rowChanged(row);
}

void TrackListView::onVsyncUpdate()
{
    storesPopup->showPopupIfNeeded();
    if (wheel->isVisible())
        wheel->updatePosition();
    delegate->setTableWidth(&progress, header->length());
    for (int row : qAsConst(dirtyRows))
        repaintRow(row);
    dirtyRows.clear();
    // With the left button up no drag is going on, so a mark left by a drag that ended elsewhere
    // is removed here.
    if (dropRow != -1 && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        dropRow = -1;
        delegate->setDropRow(-1);
        repaintRow(paintedDropRow);
        paintedDropRow = -1;
    }
    if (!repaintNeeded)
        return;
    repaintNeeded = false;
    // Both rows have to be repainted: when the mark goes from 3 to 5, row 5 gains it and row 3
    // loses it.
    if (dropRow != paintedDropRow) {
        delegate->setDropRow(dropRow);
        repaintRow(dropRow);
        repaintRow(paintedDropRow);
        paintedDropRow = dropRow;
    }
    // Rows without stripes count as having no colour, so switching the stripes off is noticed as a
    // change too. Only rows 0, 2, 4 and so on are repainted, as the odd ones carry no stripe.
    const QString rowColor = delegate->isStriped() ? evenRowColor : QString();
    if (rowColor != paintedRowColor) {
        delegate->setPaintText(rowColor);
        for (int row = 0; row < model->rowCount(); row += 2)
            model->rowChanged(row);
        paintedRowColor = rowColor;
    }
}

void TrackListView::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    fitColumnsToView();
    // A list asked for before the view showed (the library still loading) is awaited.
    wheel->setVisible(wheelWanted);
}

void TrackListView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitColumnsToView();
}

void TrackListView::hideWheel()
{
    wheelWanted = false;
    wheel->hide();
}

void TrackListView::updateRowsCount()
{
    hideWheel();
    emit updateTotalTime();
}

void TrackListView::QOBUZPlaylistTreeItemsReady(int kind)
{
    emit QOBUZPlaylistsItemsNotification(kind);
}

void TrackListView::rowHeightChanged(int section, int, int newSize)
{
    if (section == 28)
        model->updatePreviewSize(28, 0, newSize);
}

void TrackListView::rowWidthChanged(int column, int, int newSize)
{
    if (column == 28)
        model->updatePreviewSize(28, newSize, 0);
}

void TrackListView::sectionCountChanged(int, int newCount)
{
    // Needed until the first row with a height exists, then it disconnects itself. Rows that still
    // have no height leave the connection in place for the next change of the count.
    if (newCount > 0 && rowHeight(0) > 0)
        disconnect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &TrackListView::sectionCountChanged);
    if (newCount > 0)
        model->updatePreviewSize(28, widths.value(28), rowHeight(0));
}

// ---- Rows ----

QSet<const dbase::TrackRecord *> TrackListView::selectedTracks() const
{
    // The pointers serve as identities and do not keep the records alive, so the set is meant for
    // use right around a change of the list.
    QSet<const dbase::TrackRecord *> tracks;
    for (const QModelIndex &index : selectedRows())
        tracks.insert(index.data(dbase::SearchTableModel::TrackRole).value<dbase::TrackPtr>().data());
    return tracks;
}

void TrackListView::selectTracks(const QSet<const dbase::TrackRecord *> &tracks, bool quietScroll)
{
    // Without tracks to select, the present selection is left alone.
    if (tracks.isEmpty())
        return;
    bool first = true;
    for (const int row : model->rowsOfTracks(tracks)) {
        const QModelIndex index = model->index(row, 0);
        // Blocks the scroll bar's signals for this pass, so making a cell in column 0 current does
        // not shift the table sideways. With nullptr nothing is blocked.
        const QSignalBlocker quiet(quietScroll ? horizontalScrollBar() : nullptr);
        // The first track found replaces the old selection and becomes the current row; the rest
        // are added to it. selectRow() may make another cell of the row current, so column 0 is
        // set again afterwards.
        if (first) {
            setCurrentIndex(index);
            selectRow(row);
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Current
                                                         | QItemSelectionModel::Rows);
            first = false;
        } else {
            selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
}

void TrackListView::setDeckTrack(const QString &path, int deck)
{
    // Noted as records and restored after the model call, in case that call changes the order of
    // the rows.
    const QSet<const dbase::TrackRecord *> tracks = selectedTracks();
    model->setSearchField(path, deck);
    selectTracks(tracks, false);
}

QModelIndexList TrackListView::selectedRows() const
{
    const QItemSelectionModel *selection = selectionModel();
    // There is no selection model until the constructor has called setModel().
    if (!selection)
        return {};
    // Selected rows are whole ranges: read them from the ranges, in their
    // order, rather than asking for every row whether all its cells are
    // selected (which takes milliseconds for thousands of rows). A range
    // of part of a row leaves the question to the selection model.
    const QItemSelection ranges = selection->selection();
    const int lastColumn = model->columnCount() - 1;
    QModelIndexList rows;
    QSet<int> seen;
    for (const QItemSelectionRange &range : ranges) {
        if (range.left() != 0 || range.right() != lastColumn)
            return selection->selectedRows(0);
        // Ranges can overlap, so rows already taken are skipped: 3 to 5 followed by 5 to 6 gives
        // 3, 4, 5, 6. The result follows the order of the ranges, not that of the table.
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (!seen.contains(row)) {
                seen.insert(row);
                rows.append(model->index(row, 0));
            }
    }
    return rows;
}

QModelIndex TrackListView::currentTrackIndex() const
{
    // The current cell wins even when its row is not selected; the selection serves as the
    // fallback.
    if (currentIndex().isValid())
        return currentIndex();
    const QModelIndexList rows = selectedRows();
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

QModelIndexList TrackListView::visibleRowIndexes() const
{
    QModelIndexList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        if (!isRowHidden(row))
            rows.append(model->index(row, 0));
    return rows;
}

QModelIndex TrackListView::adjacentVisibleIndex(int row, bool previous) const
{
    const QModelIndexList rows = visibleRowIndexes();
    const auto at = std::find_if(rows.begin(), rows.end(), [row](const QModelIndex &index) { return index.row() == row; });
    const int position = at == rows.end() ? -1 : int(at - rows.begin());
    // With rows 0, 2 and 3 visible, row 2 has 3 as next and 0 as previous. At either end the row
    // itself is returned. For a row that is not visible, next gives the first visible row and
    // previous the row itself.
    const int wanted = previous ? (position < 0 ? -1 : position - 1) : position + 1;
    return wanted >= 0 && wanted < rows.size() ? rows.at(wanted) : model->index(row, 0);
}

QModelIndex TrackListView::trackIndexToMix(int deck, bool bestMatch)
{
    if (!bestMatch)
        return currentIndex();
    // A negative row means the model found no match. The result can be an invalid index in both
    // modes, so callers have to check it.
    const int row = model->bestNextTrackRow(deck);
    return row < 0 ? QModelIndex() : model->index(row, 0);
}

void TrackListView::removeSelectedTracks()
{
    // The rows are collected first and handed over in one call, because removing them one at a
    // time would shift the numbers of those still to go.
    QList<int> rows;
    for (const QModelIndex &index : selectedRows())
        rows.append(index.row());
    // Every selected row goes, wherever it stands.
    if (!rows.isEmpty())
        model->removeTracks(rows, true);
}

} // namespace dj::view
