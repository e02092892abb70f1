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

// Items below which one thread does the work.
constexpr size_t ItemsPerRun = 4096;

} // namespace

std::vector<RowRange> rowRanges(sqlite3 *connection, const char *table)
{
    const QString name = QLatin1String(table);
    // Apart, so that each is looked up at one end of the table rather than by a walk over it.
    SqliteRows ends(connection,
                    QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)").arg(name));
    if (!ends.next() || ends.value(0).isNull())
        return {RowRange()};
    const qint64 lowest = ends.value(0).toLongLong();
    const qint64 highest = ends.value(1).toLongLong();
    // Rowids no library reaches are read in one range, beyond any reckoning's overflow.
    if (lowest < 0 || highest - lowest > (qint64(1) << 40))
        return {RowRange()};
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

void inRuns(size_t count, const std::function<bool(size_t item)> &mayStart,
            const std::function<void(size_t begin, size_t end)> &work)
{
    const size_t runs = std::clamp(count / ItemsPerRun, size_t(1), size_t(MostRanges));
    std::vector<size_t> starts{0};
    for (size_t i = 1; i < runs; ++i) {
        size_t start = std::max(count * i / runs, starts.back() + 1);
        while (start < count && !mayStart(start))
            ++start;
        if (start < count)
            starts.push_back(start);
    }
    starts.push_back(count);
    std::vector<std::function<void()>> tasks;
    for (size_t i = 1; i + 1 < starts.size(); ++i)
        tasks.push_back([&, i] { work(starts[i], starts[i + 1]); });
    runAlongside(tasks, [&] { work(starts[0], starts[1]); }, [] {});
}

} // namespace dj::dbase
