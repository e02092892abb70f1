#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

struct sqlite3;

namespace dj::dbase {

// A share of a table's rows by rowid, both ends included.
struct RowRange
{
    qint64 first = 0;
    qint64 last = -1;
};

// The ranges to read a table of this program's own schema in at once: one
// per thousand rowids or so, four at the most; one range over every row
// (first > last) when the table is small or its ends cannot be read. Only
// names of our own tables reach the statement.
std::vector<RowRange> rowRanges(sqlite3 *connection, const char *table);

// Runs each task on a thread of its own and `own` on this thread, then calls
// `waiting` on this thread every 20 ms until all tasks are done.
void runAlongside(const std::vector<std::function<void()>> &tasks, const std::function<void()> &own,
                  const std::function<void()> &waiting);

// Calls work(begin, end) over the items [0, count): in up to four runs at
// once, each on a thread of its own, when there are many; a run starts only
// at an item where mayStart says it may.
void inRuns(size_t count, const std::function<bool(size_t item)> &mayStart,
            const std::function<void(size_t begin, size_t end)> &work);

} // namespace dj::dbase
