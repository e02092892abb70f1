/*
 * Keeps the table's column layout in step with the settings, where each column has a record of
 * visibility flag, position and width. readColumnLayout must run first: it fills the widths and
 * visible lists that the other methods index by column number. Category changes then alter visible
 * and call applyColumnVisibility, while the header menu, moved sections and pointer resizes write
 * records back. The widths list holds the wanted widths, and fitColumnsToView derives the widths
 * on screen from them without changing the list.
 */
#include "view/browser/track_list_view.h"

#include "common/constant_tables.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "view/browser/track_columns.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMap>

#include <algorithm>

namespace dj::view {

namespace {

constexpr int ColumnCount = common::trackFieldCount;

QString columnKey(int column)
{
    return QStringLiteral("SHOWCOL%1").arg(column);
}

int defaultPosition(int column)
{
    // A column absent from the table gets the table's size as its position, one past the last
    // entry.
    const auto at = std::find_if(kDefaultColumnOrder.begin(), kDefaultColumnOrder.end(),
                                 [column](const std::pair<int, int> &entry) { return entry.first == column; });
    return int(at - kDefaultColumnOrder.begin());
}

int defaultWidthAt(int position)
{
    // Takes a position in the default order, not a column number, and gives 0 outside the valid
    // range.
    return position >= 0 && position < ColumnCount ? kDefaultColumnOrder[size_t(position)].second : 0;
}

bool hasFixedWidth(int column)
{
    return !common::trackColumnWidths[size_t(column)].resizable;
}

// Columns the table shows or hides by itself, kept out of the header menu.
bool isMenuColumn(int column)
{
    // Leaves columns 0 to 29 and 31 in the menu. Column 30 follows the playlist state, and 32 and
    // 35 follow the category.
    return column != 30 && column < 32;
}

} // namespace

// ---- Settings ----

QString TrackListView::browserSetting(const QString &key, bool resetWhenEmpty)
{
    settings_manager *settings = settings_manager::instance();
    QString text = settings->get_value(SETTINGS_BROWSER, key);
    // Resetting rewrites the defaults for all columns, so the database has to read its visible
    // columns again.
    if (text.isEmpty() && resetWhenEmpty) {
        writeDefaultBrowserSettings();
        text = settings->get_value(SETTINGS_BROWSER, key);
        dbase::VPlaylistDatabase::instance()->getVisibleColumns();
    }
    return text;
}

void TrackListView::setBrowserSetting(const QString &key, const QString &value)
{
    settings_manager::instance()->set_value(SETTINGS_BROWSER, key, value);
    // The database works from these records, so each write to one is followed by a fresh read.
    // Writing a whole layout triggers that read once per column.
    if (key.contains(QLatin1String("SHOWCOL")))
        dbase::VPlaylistDatabase::instance()->getVisibleColumns();
}

void TrackListView::writeDefaultBrowserSettings()
{
    for (int column = 0; column < ColumnCount; ++column) {
        const int position = defaultPosition(column);
        // A visible column at position 2 with a default width of 60 becomes "1 2 60". A width of 0
        // is stored as it is, and readColumnLayout later turns it into 100.
        const QString place = QStringLiteral("%1 %2").arg(position).arg(defaultWidthAt(position));
        setBrowserSetting(columnKey(column),
                          (common::trackColumnVisibleByDefault[size_t(column)] ? QStringLiteral("1 %1")
                                                                                 : QStringLiteral("0 %1"))
                              .arg(place));
    }
    setBrowserSetting(QStringLiteral("SEARCHBY_TITLE"), QStringLiteral("1"));
    for (const char *field : {"ARTIST", "FILE_NAME", "ALBUM", "GENRE", "YEAR", "BPM", "COMMENT", "ALBUM_ARTIST",
                              "TRACK_NUMBER", "KEY"})
        setBrowserSetting(QStringLiteral("SEARCHBY_") + QLatin1String(field), QStringLiteral("0"));
    setBrowserSetting(QStringLiteral("FADE_LENGTH"), QStringLiteral("16s"));
    setBrowserSetting(QStringLiteral("REPEAT"), QStringLiteral("0"));
}

// ---- Column layout ----

void TrackListView::readColumnLayout()
{
    QList<int> positions;
    QStringList texts;
    QList<QStringList> records;
    // The map yields the lowest position first, and that order matters for the shifting below.
    // With positions 1 and 3 missing and lower-numbered columns stored at 0, 1 and 2, the first
    // pass gives 0, 2, 3 and the second 0, 2, 4.
    QMap<int, int> missing; // default position -> column
    widths.clear();
    visible.clear();
    for (int column = 0; column < ColumnCount; ++column) {
        const QString text = browserSetting(columnKey(column), false);
        const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        texts.append(text);
        records.append(parts);
        if (text.isEmpty()) {
            positions.append(defaultPosition(column));
            missing.insert(defaultPosition(column), column);
        } else {
            // A record with no position falls back to the column's own number.
            positions.append(parts.size() >= 2 ? parts.at(1).toInt() : column);
        }
        // The width counts only in a record of exactly three parts; a missing, unreadable or zero
        // width becomes 100.
        const int width = parts.size() == 3 ? parts.at(2).toInt() : 0;
        widths.append(width != 0 ? width : 100);
        visible.append(text.isEmpty() ? 0 : parts.value(0).toInt());
    }
    // Columns without a record take their default place; stored ones at or
    // after it move one further.
    for (auto it = missing.constBegin(); it != missing.constEnd(); ++it)
        for (int column = 0; column < it.value(); ++column)
            if (!texts.at(column).isEmpty() && positions.at(column) >= it.key())
                ++positions[column];
    // Has to precede the sort at the end, because sortByIndicators leaves the rows alone while the
    // column order is empty.
    dbase::VPlaylistDatabase::instance()->setColumnOrder(positions);
    // One missing record is enough to rewrite them all, since filling the gap may have moved other
    // columns.
    if (!missing.isEmpty()) {
        for (int column = 0; column < ColumnCount; ++column) {
            const QStringList &parts = records.at(column);
            const QString flag = texts.at(column).isEmpty()
                                     ? QLatin1String(common::trackColumnVisibleByDefault[size_t(column)] ? "1" : "0")
                                     : parts.value(0);
            const QString width = parts.size() < 3 ? QString::number(defaultWidthAt(positions.at(column))) : parts.at(2);
            setBrowserSetting(columnKey(column),
                              QStringLiteral("%1 %2 %3").arg(flag).arg(positions.at(column)).arg(width));
        }
    }
    // Each swap puts one column in its final place. As long as the positions are distinct, later
    // swaps do not disturb it: they touch just the target place and the place the moving column
    // leaves.
    for (int column = 0; column < ColumnCount; ++column)
        header->swapSections(header->visualIndex(column), positions.at(column));
    for (int column = 0; column < ColumnCount; ++column)
        header->resizeSection(column, widths.at(column));
    for (int column = 0; column < ColumnCount; ++column) {
        if (!hasFixedWidth(column))
            continue;
        // Fixed mode stops the user from dragging the edge, but resizeSection still works from
        // code.
        setFixedColumnWidth(column, common::trackColumnWidths[size_t(column)].width);
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    }
    applyColumnVisibility();
    sortByIndicators(model->sortIndicators(), false);
}

// The title sets a lower limit: a width of 40 with a title needing 55 gives 55. The others are
// refitted because a fixed column takes its room first.
void TrackListView::setFixedColumnWidth(int column, int width)
{
    header->resizeSection(column, std::max(width, header->titleWidth(column)));
    fitColumnsToView();
}

int TrackListView::currentWidth(int column) const
{
    // A resizable column's record keeps the user's width, however narrow the view shows it.
    return isColumnHidden(column) || !hasFixedWidth(column) ? widths.value(column) : header->sectionSize(column);
}

// Fixed columns keep their size and the resizable ones share the rest in proportion to their
// wanted widths. With room 300 and wanted widths 200, 200 and 100, the shares are 120, 120 and 60.
// If the third needs at least 90 it gets 90, and the others split 210 into 105 each. Columns are
// not stretched when there is room to spare.
void TrackListView::fitColumnsToView()
{
    // Before the table is shown its viewport has no width of its own.
    if (!isVisible())
        return;
    int room = viewport()->width();
    QList<int> narrowed;
    for (int column = 0; column < ColumnCount; ++column) {
        if (isColumnHidden(column))
            continue;
        if (hasFixedWidth(column))
            room -= header->sectionSize(column);
        else
            narrowed.append(column);
    }
    // A column is narrowed no further than its title (or the user's own
    // narrower width); the others share what room that leaves.
    const auto least = [this](int column) { return std::min(widths.value(column), header->titleWidth(column)); };
    QMap<int, int> fitted;
    for (bool settled = false; !settled && !narrowed.isEmpty();) {
        int wanted = 0;
        for (int column : narrowed)
            wanted += widths.value(column);
        settled = true;
        for (int column : narrowed) {
            // Negative room counts as 0, so every remaining column falls back to its least width
            // and the table may be wider than the view. The division rounds down, which can leave
            // a few pixels unused.
            const int width = wanted <= room ? widths.value(column) : widths.value(column) * std::max(room, 0) / wanted;
            if (width < least(column)) {
                fitted.insert(column, least(column));
                room -= least(column);
                // The list changes while it is being walked, so the loop must be left at once. The
                // next round overwrites the shares already entered, and it ends because each
                // unsettled round removes a column.
                narrowed.removeOne(column);
                settled = false;
                break;
            }
            fitted.insert(column, width);
        }
    }
    for (auto it = fitted.constBegin(); it != fitted.constEnd(); ++it)
        if (header->sectionSize(it.key()) != it.value())
            header->resizeSection(it.key(), it.value());
}

void TrackListView::writeColumnRecord(int column, int flag, int width)
{
    // The position comes from the database's column order, so a new order must be stored there
    // before records are written. A column beyond the list uses its own number.
    const int position = dbase::VPlaylistDatabase::instance()->columnOrder().value(column, column);
    setBrowserSetting(columnKey(column), QStringLiteral("%1 %2 %3").arg(flag).arg(position).arg(width));
}

void TrackListView::revealColumn(int column)
{
    setColumnHidden(column, false);
    // A section can come back with no width, in which case the wanted width is used before
    // fitting.
    if (header->sectionSize(column) == 0)
        header->resizeSection(column, widths.value(column));
    fitColumnsToView();
}

void TrackListView::applyColumnVisibility()
{
    // This category keeps the columns it already shows.
    if (isRemixRotationCategory())
        return;
    // Column 30 appears just while the current list is a playlist, whatever its record says. The
    // list must therefore be chosen before this call.
    visible[30] = dbase::VPlaylistDatabase::instance()->currentIsPlaylist() ? 1 : 0;
    for (int column = 0; column < ColumnCount; ++column) {
        if (visible.at(column) == 1 && isColumnHidden(column))
            revealColumn(column);
        else if (visible.at(column) != 1 && !isColumnHidden(column))
            setColumnHidden(column, true);
    }
    clearSpans();
    fitColumnsToView();
}

void TrackListView::showColumnSet(std::initializer_list<int> columns)
{
    // The visible list is left alone, so a later applyColumnVisibility restores the normal layout.
    // The order of the numbers passed in does not move any column.
    for (int column = 0; column < ColumnCount; ++column)
        if (!isColumnHidden(column))
            setColumnHidden(column, true);
    for (int column : columns)
        revealColumn(column);
}

void TrackListView::showCompactColumnSet()
{
    showColumnSet({0, 1, 3, 4, 32, 33, 34, 35});
}

void TrackListView::showQobuzColumnSet()
{
    showColumnSet({10, 0, 1, 6, 3, 8, 2, 5, 4});
}

bool TrackListView::applyDemoColumns(int kind)
{
    // Kinds 85 to 88 turn on columns 32 and 35 together. Nothing is redone when both flags already
    // match.
    const int flag = kind >= 85 && kind <= 88 ? 1 : 0;
    if (visible.at(32) != flag || visible.at(35) != flag) {
        visible[32] = visible[35] = flag;
        applyColumnVisibility();
    }
    return visible.at(32) == 1;
}

bool TrackListView::applyStoresColumn(int kind)
{
    // Kinds 91 to 109 show column 35. Any other kind turns it off, including the demo kinds, which
    // is why reloadCategory applies the demo columns again afterwards.
    const int flag = kind >= 91 && kind <= 109 ? 1 : 0;
    if (visible.at(35) != flag) {
        visible[35] = flag;
        applyColumnVisibility();
    }
    return visible.at(35) == 1;
}

// ---- Header menu ----

void TrackListView::buildHeaderMenu()
{
    renumber = columnMenu.addAction(tr("Renumber track order"));
    renumber->setVisible(false);
    connect(renumber, &QAction::triggered, this, [] { dbase::VPlaylistDatabase::instance()->updateCurrentPlaylist(); });
    columnMenu.addSeparator();
    for (int column = 0; column < ColumnCount; ++column) {
        if (!isMenuColumn(column))
            continue;
        QAction *entry = columnMenu.addAction(
            QCoreApplication::translate("ActionString", common::trackColumnNames[size_t(column)]));
        entry->setCheckable(true);
        // showhidecolumn reads the column number back from here. The tick is taken from visible,
        // so the layout must have been read before the menu is built.
        entry->setData(column);
        entry->setChecked(visible.at(column) != 0);
        connect(entry, &QAction::triggered, this, &TrackListView::showhidecolumn);
    }
}

void TrackListView::OnClickHeader(QPoint)
{
    // Qobuz and remix rotation lists show a column set of their own, which the menu must not
    // change.
    if (qobuzMode || isRemixRotationCategory())
        return;
    renumber->setVisible(dbase::VPlaylistDatabase::instance()->currentIsPlaylist());
    columnMenu.exec(QCursor::pos() - QPoint(10, 100));
}

void TrackListView::showhidecolumn()
{
    auto *entry = qobject_cast<QAction *>(sender());
    if (!entry)
        return;
    const int column = entry->data().toInt();
    if (column < 0 || column >= ColumnCount)
        return;
    // The last visible column cannot be switched off. The click has already cleared the tick, so
    // it is set again. Columns flagged visible outside the menu, such as 30 in a playlist, count
    // as well.
    if (visible.count(1) <= 1 && visible.at(column) == 1) {
        entry->setChecked(true);
        return;
    }
    visible[column] = visible.at(column) == 1 ? 0 : 1;
    if (visible.at(column) == 1) {
        revealColumn(column);
        writeColumnRecord(column, 1, currentWidth(column));
    } else {
        // Written before hiding, because currentWidth reads a fixed column's size from the header
        // while it is still shown.
        writeColumnRecord(column, 0, currentWidth(column));
        setColumnHidden(column, true);
        fitColumnsToView();
    }
    clearSpans();
}

void TrackListView::OnHeaderSectionMoved(int, int, int)
{
    // The list maps column to place. Dragging column 2 to the front of three columns gives 1, 2,
    // 0, so one move can change several places and all records are rewritten.
    QList<int> order;
    for (int column = 0; column < ColumnCount; ++column)
        order.append(header->visualIndex(column));
    // Stored first, since writeColumnRecord takes each position from the database.
    dbase::VPlaylistDatabase::instance()->setColumnOrder(order);
    for (int column = 0; column < ColumnCount; ++column)
        writeColumnRecord(column, visible.at(column), currentWidth(column));
}

void TrackListView::OnHeaderSectionResized(int logicalIndex, int, int newSize)
{
    // Only the user's own width is kept: the table fitting its columns to
    // the view, or hiding one (which resizes it to nothing), keeps none.
    if (logicalIndex < 0 || logicalIndex >= ColumnCount || hasFixedWidth(logicalIndex) || newSize == 0
        || !header->resizingByPointer())
        return;
    // Updating the wanted width lets later fitting start from the user's choice instead of the old
    // width.
    widths[logicalIndex] = newSize;
    writeColumnRecord(logicalIndex, visible.at(logicalIndex), newSize);
}

} // namespace dj::view
