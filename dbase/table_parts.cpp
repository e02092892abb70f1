#include "dbase/table_parts.h"

#include "dbase/sqlite_rows.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dj::dbase {
namespace {

// Rowids per range at the least, and ranges at the most: more threads gain
// little over the loading thread's own work that follows.
constexpr qint64 RowsPerRange = 1024;
constexpr qint64 MostRanges = 4;

} // namespace

std::vector<RowRange> rowRanges(sqlite3 *connection, const char *table)
{
    const QString name = QLatin1String(table);
    // Apart, so that each is looked up at one end of the table rather than by a walk over it.
    SqliteRows ends(connection, QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)").arg(name));
    if (!ends.next() || ends.value(0).isNull())
        return {RowRange()};
    const qint64 lowest = ends.value(0).toLongLong();
    const qint64 highest = ends.value(1).toLongLong();
    const qint64 rows = highest - lowest + 1;
    const qint64 count = std::clamp(rows / RowsPerRange, qint64(1), MostRanges);
    if (count == 1)
        return {RowRange()};
    std::vector<RowRange> ranges;
    for (qint64 i = 0; i < count; ++i)
        ranges.push_back({lowest + rows * i / count, i + 1 == count ? highest : lowest + rows * (i + 1) / count - 1});
    return ranges;
}

void runAlongside(const std::vector<std::function<void()>> &tasks, const std::function<void()> &own,
                  const std::function<void()> &waiting)
{
    std::mutex lock;
    std::condition_variable finished;
    size_t done = 0;
    std::vector<std::thread> threads;
    for (const std::function<void()> &task : tasks) {
        threads.emplace_back([&] {
            task();
            std::lock_guard<std::mutex> guard(lock);
            ++done;
            finished.notify_one();
        });
    }
    own();
    std::unique_lock<std::mutex> guard(lock);
    while (!finished.wait_for(guard, std::chrono::milliseconds(20), [&] { return done == threads.size(); })) {
        guard.unlock();
        waiting();
        guard.lock();
    }
    guard.unlock();
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace dj::dbase
