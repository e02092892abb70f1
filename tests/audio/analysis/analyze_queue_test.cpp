/*
 * Drives analysis workers against the process-wide request queue and checks which lane a request
 * lands in, how the current and total counters move, and the order in which work is taken. Small
 * helpers copy the lanes and the in-progress list out under the queue's mutex, so the assertions
 * compare plain path lists. The ordering tests enqueue paths that cannot be opened and read the
 * sequence of failure messages from a recorder. Most of them call processQueue directly, which
 * needs no thread; the last one starts a real thread twice. The fixture empties the queue around
 * each test, because its contents outlive the workers.
 */
#include "audio/analysis/analyze_queue.h"
#include "audio/analysis/bass_detect_bpm_thread.h"
#include "tests/audio/analysis/analysis_support.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QThread>

#include <condition_variable>

namespace dj::audio {
namespace {

using test::makeRequest;

// Takes no lock itself: the callers hold the queue's mutex while the lane is walked.
QStringList lanePaths(const QList<AnalyzeRequest> &lane)
{
    QStringList paths;
    for (const AnalyzeRequest &request : lane)
        paths << request.path;
    return paths;
}

// The returned list is a copy made under the lock, so a test can compare it freely. Calling this
// with the mutex already held would deadlock, as std::mutex is not recursive.
QStringList frontLane()
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return lanePaths(queue.front);
}

QStringList backgroundLane()
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return lanePaths(queue.background);
}

// Stands in for another worker's claim on these paths: they enter the in-progress list without a
// request in either lane.
void markInProgress(const QStringList &paths)
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.inProgress << paths;
}

QStringList inProgress()
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return queue.inProgress;
}

// Paths of files that do not exist: their analysis fails at once, which is
// all the queue tests need to see the order of the work.
QString missing(const QString &name)
{
    return QStringLiteral("/nonexistent/quavex-analysis/") + name;
}

// Needs no audio device, unlike AnalysisTest, since these tests decode no track.
class AnalyzeQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { test::clearAnalyzeQueue(); }
    void TearDown() override { test::clearAnalyzeQueue(); }
};

TEST_F(AnalyzeQueueTest, EnqueueKeepsOneRequestPerPathAndMovesDeckRequestsToTheFront)
{
    struct Op
    {
        const char *path;
        int priority;
        int id;
    };
    struct Case
    {
        const char *name;
        std::vector<Op> ops;
        QStringList front;
        QStringList background;
        // Follows the requests accepted, not the paths waiting: in the second case b, a and c make
        // 3, and moving a to the front makes 4, although only three paths are queued.
        int total;
        int frontIdOfA; // id of the front request for "a", -1 when none
    } cases[] = {
        {"the same background path twice keeps one", {{"a", 0, 0}, {"a", 0, 0}}, {}, {"a"}, 1, -1},
        {"a deck request moves a background one to the end of the front lane and counts again",
         {{"b", 1, 7}, {"a", 0, 0}, {"c", 0, 0}, {"a", 1, 3}}, {"b", "a"}, {"c"}, 4, 3},
        {"a second deck request for a front path is ignored, whatever its id",
         {{"a", 1, 1}, {"a", 1, 2}}, {"a"}, {}, 1, 1},
        {"a background request for a front path is ignored", {{"a", 1, 5}, {"a", 0, 0}}, {"a"}, {}, 1, 5},
        {"priorities other than 1 are background work", {{"a", 2, 0}, {"b", -1, 0}}, {}, {"a", "b"}, 2, -1},
        {"lanes keep arrival order", {{"a", 0, 0}, {"b", 1, 0}, {"c", 0, 0}, {"d", 1, 0}}, {"b", "d"}, {"a", "c"}, 4,
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lanes belong to the shared queue and not to the worker, so a new worker alone would
        // still see the previous case's requests.
        test::clearAnalyzeQueue();
        BassDetectBPMThread worker;
        for (const Op &op : c.ops)
            worker.enqueue(makeRequest(op.path, {ANALYZE_BPM}, op.priority, op.id));
        EXPECT_EQ(frontLane(), c.front);
        EXPECT_EQ(backgroundLane(), c.background);
        EXPECT_EQ(worker.total(), c.total);
        if (c.frontIdOfA >= 0) {
            // Held until the end of the block because `front` is a reference into the shared
            // queue, not a copy. The -1 cases skip this, having no front request for "a" to look
            // up.
            std::lock_guard<std::mutex> lock(AnalyzeQueue::instance().mutex);
            const QList<AnalyzeRequest> &front = AnalyzeQueue::instance().front;
            EXPECT_EQ(front.at(AnalyzeQueue::indexOf(front, "a")).id, c.frontIdOfA);
        }
    }
}

TEST_F(AnalyzeQueueTest, IsQueuedLooksAtBothLanesButNotAtTheWorkInProgress)
{
    BassDetectBPMThread worker;
    worker.enqueue(makeRequest("front", {ANALYZE_BPM}, 1));
    worker.enqueue(makeRequest("back", {ANALYZE_BPM}, 0));
    markInProgress({"busy"});
    EXPECT_TRUE(worker.isQueued("front"));
    EXPECT_TRUE(worker.isQueued("back"));
    EXPECT_FALSE(worker.isQueued("busy"));
    EXPECT_FALSE(worker.isQueued("other"));
}

TEST_F(AnalyzeQueueTest, TheConstructorsRequestsGoToTheirLanesAndCount)
{
    QHash<int, AnalyzeRequest> initial;
    initial.insert(1, makeRequest("deck", {ANALYZE_BPM}, 1));
    initial.insert(2, makeRequest("library", {ANALYZE_BPM}, 0));
    BassDetectBPMThread worker(initial);
    EXPECT_EQ(frontLane(), QStringList{"deck"});
    EXPECT_EQ(backgroundLane(), QStringList{"library"});
    EXPECT_EQ(worker.total(), 2);
    // The current counter already stands at 1 before any request has been taken.
    EXPECT_EQ(worker.current(), 1);
}

TEST_F(AnalyzeQueueTest, RemoveFromQueueTakesOnlyFrontRequests)
{
    BassDetectBPMThread worker;
    worker.enqueue(makeRequest("a", {ANALYZE_BPM}, 1));
    worker.enqueue(makeRequest("b", {ANALYZE_BPM}, 1));
    worker.enqueue(makeRequest("c", {ANALYZE_BPM}, 0));
    ASSERT_EQ(worker.total(), 3);

    // A path that sits only in the background lane is treated like an unknown one: neither the
    // lane nor the total changes. Removing "b" from the front lane lowers the total from 3 to 2.
    worker.removeFromQueue("c"); // background requests stay
    EXPECT_EQ(backgroundLane(), QStringList{"c"});
    EXPECT_EQ(worker.total(), 3);
    worker.removeFromQueue("unknown");
    EXPECT_EQ(worker.total(), 3);
    worker.removeFromQueue("b");
    EXPECT_EQ(frontLane(), QStringList{"a"});
    EXPECT_EQ(worker.total(), 2);
}

TEST_F(AnalyzeQueueTest, StopEmptiesTheLanesAndTheWorkInProgress)
{
    BassDetectBPMThread worker;
    worker.enqueue(makeRequest("a", {ANALYZE_BPM}, 1));
    worker.enqueue(makeRequest("b", {ANALYZE_BPM}, 0));
    // An entry that this worker did not claim, which shows that stop clears the whole list and not
    // just the worker's own paths.
    markInProgress({"c"});
    worker.stop();
    EXPECT_TRUE(frontLane().isEmpty());
    EXPECT_TRUE(backgroundLane().isEmpty());
    EXPECT_TRUE(inProgress().isEmpty());
    EXPECT_EQ(worker.total(), 0);
}

TEST_F(AnalyzeQueueTest, TheFrontLaneGoesFirstAndEachLaneInArrivalOrder)
{
    BassDetectBPMThread worker;
    test::WorkerRecorder recorder(&worker);
    // The background requests are queued first on purpose: plain arrival order would give b1, b2,
    // f1, f2, so the expected f1, f2, b1, b2 can only come from the lane priority.
    for (const char *name : {"b1", "b2"})
        worker.enqueue(makeRequest(missing(name), {ANALYZE_BPM}, 0));
    for (const char *name : {"f1", "f2"})
        worker.enqueue(makeRequest(missing(name), {ANALYZE_BPM}, 1));
    worker.processQueue(false);
    EXPECT_EQ(recorder.pathsWithState(ANALYZE_FAILED),
              (QStringList{missing("f1"), missing("f2"), missing("b1"), missing("b2")}));
    // A failed analysis also has to give its path back, or later requests for it would be dropped
    // as in progress.
    EXPECT_TRUE(inProgress().isEmpty());
    // The queue ran empty.
    EXPECT_EQ(worker.current(), 1);
    EXPECT_EQ(worker.total(), 0);
}

TEST_F(AnalyzeQueueTest, CurrentCountsEveryRequestTakenAlsoOneDroppedBecauseItsPathIsInProgress)
{
    BassDetectBPMThread worker;
    std::vector<std::pair<int, int>> counters; // current and total at each failure
    // The hook samples the counters during emission, as they are reset once the queue has run
    // empty. It runs for each signal of any kind, so the two expected pairs also show that a
    // failing path emits exactly one signal.
    test::WorkerRecorder recorder(&worker, [&](const test::WorkerSignal &) {
        counters.emplace_back(worker.current(), worker.total());
    });
    worker.enqueue(makeRequest(missing("a"), {ANALYZE_BPM}, 0));
    worker.enqueue(makeRequest(missing("busy"), {ANALYZE_BPM}, 0));
    worker.enqueue(makeRequest(missing("c"), {ANALYZE_BPM}, 0));
    markInProgress({missing("busy")}); // another worker analyses it
    worker.processQueue(false);

    EXPECT_EQ(recorder.pathsWithState(ANALYZE_FAILED), (QStringList{missing("a"), missing("c")}));
    // Taking a makes current 1, the dropped busy path makes it 2 without a signal, and c makes it
    // 3; the total stays 3 throughout.
    EXPECT_EQ(counters, (std::vector<std::pair<int, int>>{{1, 3}, {3, 3}}));
    // The other worker's entry stays; the queue ran empty.
    EXPECT_EQ(inProgress(), QStringList{missing("busy")});
    EXPECT_EQ(worker.current(), 1);
    EXPECT_EQ(worker.total(), 0);
}

TEST_F(AnalyzeQueueTest, FrontOnlyReturnsWhenTheFrontLaneIsEmptyAndLeavesTheBackgroundWaiting)
{
    BassDetectBPMThread worker;
    test::WorkerRecorder recorder(&worker);
    worker.enqueue(makeRequest(missing("back"), {ANALYZE_BPM}, 0));
    worker.enqueue(makeRequest(missing("front"), {ANALYZE_BPM}, 1));
    worker.processQueue(true);
    EXPECT_EQ(recorder.pathsWithState(ANALYZE_FAILED), QStringList{missing("front")});
    EXPECT_TRUE(worker.isQueued(missing("back")));
    EXPECT_EQ(worker.total(), 2); // not a queue that ran empty

    // The same worker can go on with the waiting request. The recorder keeps its earlier signals,
    // so the front path is still first in the list.
    worker.processQueue(false);
    EXPECT_EQ(recorder.pathsWithState(ANALYZE_FAILED), (QStringList{missing("front"), missing("back")}));
}

TEST_F(AnalyzeQueueTest, WorkersRunUntilTheQueueIsEmptyAndStartAgainForNewWork)
{
    BassDetectBPMThread worker;
    test::WorkerRecorder recorder(&worker);
    worker.enqueue(makeRequest(missing("a"), {ANALYZE_BPM}, 0));
    worker.startThread(QThread::LowestPriority);
    // The first run has to be over before "b" is queued; otherwise that run could pick it up and
    // the restart would go untested.
    ASSERT_TRUE(test::waitFor([&] { return worker.isFinished(); }));
    worker.enqueue(makeRequest(missing("b"), {ANALYZE_BPM}, 1));
    worker.startThread(QThread::LowestPriority);
    ASSERT_TRUE(test::waitFor([&] { return worker.isFinished(); }));
    EXPECT_EQ(recorder.pathsWithState(ANALYZE_FAILED), (QStringList{missing("a"), missing("b")}));
    EXPECT_EQ(worker.total(), 0);
}

} // namespace
} // namespace dj::audio
