// Browsing from a controller or the keyboard: the engine hands the browsing
// actions back as properties, and the main panel moves through the category
// list, the tree and the track table, opens and closes tree folders, loads
// or pre-listens the selected track and mixes the best next one. A panel
// serving a deck ignores all but the mixing.

#include "view/browser/browser_view.h"

#include "view/browser/category_list.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/track_list_view.h"
#include "view/buttons/svg_button.h"

#include <QItemSelectionModel>
#include <QtDebug>

#include <algorithm>

namespace dj::view {

// Returns true for the browsing codes even when this panel ignores them, and false only for codes
// not handled here, so true does not mean that anything moved.
bool browser_view::controllerBrowsing(AUDIOEnum code, int channel, const QVariant &value)
{
    switch (code) {
    case AUDIO_BROWSER_MOVE:
        if (deck == 0)
            browseBySteps(value.toInt());
        return true;
    case AUDIO_BROWSER_FOLDER_FILES:
        if (deck != 0)
            return true;
        // 1.0 goes on to the tracks; 0.0 moves to the tree if needed and toggles its current
        // folder in the same command. Other values change nothing.
        if (value.toDouble() == 1.0) {
            switchFromTree();
        } else if (value.toDouble() == 0.0) {
            if (!treeActive) {
                setFocusArea(1);
                trackList->clearSelection();
            }
            toggleTreeItem();
        }
        return true;
    case AUDIO_BROWSER_LOAD_DECK:
        if (deck == 0)
            loadSelectedInto(channel);
        return true;
    case AUDIO_BROWSER_LOAD_DECK_OR_EXPAND:
        if (deck != 0)
            return true;
        if (treeActive)
            toggleTreeItem();
        else
            loadSelectedInto(channel);
        return true;
    case AUDIO_BROWSER_TOGGLE_FOLDER_OR_FILES:
        if (deck != 0 || assistantButton->isChecked())
            return true;
        // The category list can only be left by this command, not entered; after that it swaps
        // between the tree and the tracks.
        if (categoryActive) {
            switchFromCategories();
        } else if (treeActive) {
            switchFromTree();
        } else {
            setFocusArea(1);
            trackList->clearSelection();
        }
        return true;
    case AUDIO_BROWSER_MAIN_FOLDERS:
        if (deck != 0)
            return true;
        if (categoryActive) {
            switchFromCategories();
        } else {
            setFocusArea(0);
            treeView->clearSelection();
            trackList->clearSelection();
        }
        return true;
    case AUDIO_PRELISTEN_RESET:
        if (deck == 0)
            PreListenTrack();
        return true;
    // The table's best next track, mixed in now or loaded for the next mix.
    case AUDIO_MIX_BEST_SONG:
        // The channel picks the track in both cases, but here the mix is given this panel's own
        // deck, while the load below passes the channel on.
        MixSong(trackList->trackIndexToMix(channel, true), deck, true);
        return true;
    case AUDIO_LOAD_BEST_SONG:
        MixSong(trackList->trackIndexToMix(channel, true), channel, false);
        return true;
    default:
        return false;
    }
}

void browser_view::loadSelectedInto(int channel)
{
    const QModelIndexList rows = trackList->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= trackList->tableModel()->rowCount())
        return;
    // LoadFile() is given no deck, so the member stands in for the target during the call. It has
    // to be put back afterwards: deck 0 marks the main panel, and controllerBrowsing() would
    // otherwise ignore later browsing commands.
    const int own = deck;
    deck = channel;
    LoadFile(rows.first());
    deck = own;
}

void browser_view::toggleTreeItem()
{
    const QModelIndex current = treeView->currentIndex();
    treeView->expandItem(current);
    // Asked after expandItem(), so that children which that call may add are counted.
    if (!treeView->browserModel()->hasChildren(current) || treeView->browserModel()->rowCount(current) == 0)
        return;
    if (treeView->isExpanded(current))
        treeView->collapse(current);
    else
        treeView->expand(current);
}

void browser_view::switchFromCategories()
{
    treeView->setCurrentIndex(treeView->rootIndexAtRow(0));
    setFocusArea(1);
}

void browser_view::switchFromTree()
{
    setFocusArea(2);
    const dbase::SearchTableModel *rows = trackList->tableModel();
    // Goes back to the row last browsed to, or to the first row if there is none. The remembered
    // row can lie past the end of a shorter list: row 40 in a table of 12 becomes row 0.
    QModelIndex target = lastTableIndex;
    if (!target.isValid() && rows->rowCount() > 0)
        target = rows->index(0, 0);
    if (!target.isValid())
        return;
    target = rows->index(target.row() < rows->rowCount() ? target.row() : 0, target.column());
    if (trackList->visibleRowIndexes().isEmpty())
        return;
    selectTableRow(target);
    TracklistItemSelected(target);
}

// The areas are 0 for the categories, 1 for the tree and 2 for the tracks, and stepping stops at
// either end. A direction of 0 counts as a step back.
void browser_view::stepFocusArea(int direction)
{
    if (direction > 0) {
        if (categoryActive)
            switchFromCategories();
        else if (treeActive)
            switchFromTree();
    } else if (treeActive) {
        setFocusArea(0);
        treeView->clearSelection();
        trackList->clearSelection();
    } else if (!categoryActive) {
        setFocusArea(1);
        trackList->clearSelection();
    }
}

void browser_view::selectTableRow(const QModelIndex &index)
{
    trackList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                            | QItemSelectionModel::Rows);
    trackList->scrollTo(index);
}

void browser_view::browseBySteps(int steps)
{
    if (categoryActive)
        browseCategories(steps);
    else if (treeActive)
        browseTree(steps);
    else
        browseTracks(steps);
}

void browser_view::browseCategories(int steps)
{
    const int count = categoryList->count();
    if (count == 0)
        return;
    const int current = categoryList->currentRow();
    qDebug() << "steps: " << steps << " row:" << current;
    // One row per command, whatever the number of steps.
    const int direction = steps < 0 ? -1 : steps > 0 ? 1 : 0;
    if (direction == 0)
        return;
    // Hidden rows are passed over: from row 4 with row 3 hidden, a step up selects row 2. If no
    // shown row is left that way, the current one stays.
    for (int row = current + direction; row >= 0 && row < count; row += direction) {
        if (!categoryList->item(row)->isHidden()) {
            categoryList->setCurrentRow(row);
            return;
        }
    }
}

void browser_view::browseTracks(int steps)
{
    const dbase::SearchTableModel *rows = trackList->tableModel();
    const int count = rows->rowCount();
    if (count == 0)
        return;
    const QModelIndexList selected = trackList->selectedRows();
    // With nothing selected, browsing enters at the edge of the view: down takes the top row on
    // screen, up the bottom one. rowAt() gives -1 when the rows end above the bottom of the view,
    // and then the last row is taken.
    if (selected.isEmpty()) {
        int row = 0;
        if (steps < 0) {
            row = trackList->rowAt(trackList->viewport()->height() - 1);
            if (row < 0)
                row = count - 1;
        } else if (steps > 0) {
            row = std::max(trackList->rowAt(0), 0);
        }
        selectTableRow(rows->index(row, 0));
    } else {
        const QModelIndexList visible = trackList->visibleRowIndexes();
        QModelIndex first = selected.first();
        if (trackList->isRowHidden(first.row()) && !visible.isEmpty())
            first = visible.first();
        // If the selected row is not among the visible ones, this command does not step but only
        // selects first: the selected row itself, or the first visible row when the selected one
        // is hidden.
        const bool shown = visible.contains(selected.first());
        QModelIndex target;
        if (steps < 0 && first.row() >= 1) {
            qDebug() << "steps: " << steps << " row:" << first.row() << " tracklist:" << selected.size();
            // Limited so as not to pass row 0: five steps up from row 3 become -3.
            // adjacentVisibleIndex() then gets row 1, one short of the goal, and true for upwards.
            const int step = std::max(steps, -first.row());
            target = shown ? trackList->adjacentVisibleIndex(first.row() + step + 1, true) : first;
        } else if (steps > 0 && first.row() < count - 1) {
            qDebug() << "steps: " << steps << " row:" << first.row() << " tracklist:" << selected.size()
                     << " tracklist rowcount:" << count;
            // The limit keeps the row passed on within the table, at count - 1 or less.
            const int step = std::min(steps, count - first.row());
            target = shown ? trackList->adjacentVisibleIndex(first.row() + step - 1, false) : first;
        }
        if (target.isValid()) {
            // Remembered for switchFromTree(), which returns to this row.
            lastTableIndex = target;
            selectTableRow(target);
        }
    }
    TracklistItemSelected(trackList->currentIndex());
}

void browser_view::browseTree(int steps)
{
    const QAbstractItemModel *items = treeView->browserModel();
    const QModelIndex current = treeView->currentIndex();
    const QModelIndex sibling = current.sibling(current.row() + steps, 0);
    // Going up onto an open folder lands on its last child: with three children, that is row 2. If
    // the open folder has no children, the current item stays.
    if (steps < 0 && sibling.isValid() && treeView->isExpanded(sibling)) {
        const int children = items->rowCount(sibling);
        if (children > 0)
            treeView->setCurrentIndex(items->index(children - 1, 0, sibling));
        return;
    }
    if (treeView->isExpanded(current) && steps > 0) {
        if (items->rowCount(current) > 0)
            treeView->setCurrentIndex(items->index(0, 0, current));
        return;
    }
    if (sibling.isValid()) {
        treeView->setCurrentIndex(sibling);
        return;
    }
    // Past the first or the last child: out to the parent's level.
    const QModelIndex parent = current.parent();
    if (!parent.isValid() || steps == 0)
        return;
    // Down leads to the parent's sibling, which must exist, and up to the parent itself. If the
    // root-level row that many steps from the parent's row number is hidden, the row found by
    // nextRootRow() is taken instead.
    const int hop = treeView->nextRootRow(parent.row(), steps < 0);
    const bool hidden = treeView->isRowHidden(parent.row() + steps, treeView->rootIndex());
    QModelIndex target;
    if (steps < 0)
        target = hidden ? treeView->rootIndexAtRow(hop) : parent;
    else if (parent.sibling(parent.row() + steps, 0).isValid())
        target = hidden ? treeView->rootIndexAtRow(hop) : parent.sibling(parent.row() + steps, 0);
    // A category root is accepted only when it was reached through hop, so a step up from the
    // first child of such a root otherwise stays on that child.
    if (!target.isValid() || (!hidden && treeView->isCategoryRoot(target)))
        return;
    treeView->setCurrentIndex(target);
}

} // namespace dj::view
