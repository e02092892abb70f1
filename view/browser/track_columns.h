#pragma once

#include "common/constant_tables.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableView>

#include <array>
#include <utility>

namespace dj::view {

// The table's columns in their first-start order, each with its width there
// (0: the width of a column nobody sized, 100).
inline constexpr std::array<std::pair<int, int>, common::trackFieldCount> kDefaultColumnOrder{{
    {32, 40}, {34, 40}, {35, 40}, {33, 40}, {31, 30}, {10, 100}, {26, 30}, {30, 45}, {0, 232},
    {1, 90},  {3, 75},  {2, 60},  {5, 45},  {4, 153}, {6, 0},    {25, 177}, {28, 232}, {8, 65},
    {7, 0},   {9, 100}, {11, 0},  {12, 0},  {13, 0},  {14, 0},   {15, 0},   {16, 0},   {17, 0},
    {18, 0},  {19, 0},  {20, 0},  {21, 0},  {22, 0},  {23, 0},   {24, 0},   {27, 0},   {29, 60},
}};

// Puts the table's columns at their first-start places and widths (fixed
// widths where the column format has one) and shows the default ones.
inline void layOutDefaultColumns(QTableView *table)
{
    QHeaderView *header = table->horizontalHeader();
    {
        // The table, not shown yet, need not lay itself out again after every move.
        const QSignalBlocker quiet(header);
        for (int position = 0; position < int(kDefaultColumnOrder.size()); ++position)
            header->moveSection(header->visualIndex(kDefaultColumnOrder[size_t(position)].first), position);
    }
    for (const auto &[column, width] : kDefaultColumnOrder) {
        const common::ColumnWidth &format = common::trackColumnWidths[size_t(column)];
        header->resizeSection(column, !format.resizable ? format.width : width > 0 ? width : 100);
        table->setColumnHidden(column, !common::trackColumnVisibleByDefault[size_t(column)]);
    }
}

} // namespace dj::view
