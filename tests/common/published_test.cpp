/*
 * Checks a holder of one shared record under single and parallel use. get() hands out a snapshot
 * that later publications leave alone, set() puts a whole new record in place and update() edits
 * the current one through a function. The threaded tests rest on pairOf(), which ties the three
 * members to one number, so any reader can judge a snapshot by itself.
 */
#include "common/published.h"

#include <gtest/gtest.h>

#include <QString>

#include <thread>
#include <vector>

namespace {

using dj::common::Published;

// Every record a writer publishes has first == second and text naming them,
// so a reader can tell a torn record from a whole one.
struct Pair
{
    qint64 first = 0;
    qint64 second = 0;
    QString text = QStringLiteral("0");
};

Pair pairOf(qint64 n)
{
    return Pair{n, n, QString::number(n)};
}

TEST(Published, StartsWithADefaultOrTheGivenRecord)
{
    const Published<Pair> empty;
    // A holder made without a record has a default one already, so get() can be dereferenced
    // before the first set().
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(empty.get()->first, 0);

    const Published<Pair> given(pairOf(7));
    EXPECT_EQ(given.value().second, 7);
    EXPECT_EQ(given.get()->text, QStringLiteral("7"));
}

TEST(Published, ASnapshotStaysAsItWasAfterANewPublication)
{
    Published<Pair> published(pairOf(1));
    const auto before = published.get();
    published.set(pairOf(2));
    published.update([](Pair &p) { p.text = QStringLiteral("changed"); });

    EXPECT_EQ(before->first, 1);
    EXPECT_EQ(before->text, QStringLiteral("1"));
    EXPECT_EQ(published.get()->first, 2);
    EXPECT_EQ(published.get()->text, QStringLiteral("changed"));
}

TEST(Published, ReadersSeeWholeRecordsInOrderWhileAWriterPublishes)
{
    constexpr int publications = 20000;
    constexpr int readerCount = 4;
    Published<Pair> published;
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    // Each reader counts in its own element only, so plain ints do without a lock; they are read
    // after the join.
    std::vector<int> tornOrBackwards(readerCount, 0);

    std::vector<std::thread> readers;
    for (int r = 0; r < readerCount; ++r) {
        readers.emplace_back([&, r] {
            qint64 last = 0;
            ++started;
            while (!done.load()) {
                const auto snapshot = published.get();
                // An equal number is fine, since a reader can look twice between two publications;
                // only a smaller one means that it went back in time.
                if (snapshot->first != snapshot->second || snapshot->text != QString::number(snapshot->first)
                    || snapshot->first < last)
                    ++tornOrBackwards[r];
                last = snapshot->first;
            }
        });
    }
    // Without this wait the writer could be through its 20000 publications before a reader had
    // taken its first snapshot.
    while (started.load() < readerCount)
        std::this_thread::yield();
    for (int n = 1; n <= publications; ++n)
        published.set(pairOf(n));
    done.store(true);
    for (auto &reader : readers)
        reader.join();

    for (int r = 0; r < readerCount; ++r)
        EXPECT_EQ(tornOrBackwards[r], 0) << "reader " << r;
    EXPECT_EQ(published.get()->first, publications);
}

TEST(Published, ConcurrentUpdatesAreNeverLost)
{
    constexpr int writerCount = 4;
    constexpr int updatesEach = 2000;
    Published<Pair> published;

    std::vector<std::thread> writers;
    for (int w = 0; w < writerCount; ++w) {
        writers.emplace_back([&] {
            // Each update builds on the number it finds, so one that overwrote another's result
            // would leave the total below 4 * 2000 = 8000.
            for (int i = 0; i < updatesEach; ++i)
                published.update([](Pair &p) { p = pairOf(p.first + 1); });
        });
    }
    for (auto &writer : writers)
        writer.join();

    const auto result = published.get();
    EXPECT_EQ(result->first, writerCount * updatesEach);
    EXPECT_EQ(result->second, result->first);
}

} // namespace
