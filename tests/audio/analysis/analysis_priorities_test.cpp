/*
 * Runs analysis workers against the one AnalyzeQueue they share and checks which request goes
 * first, which gives way and which is dropped. Requests enter through a worker's enqueue, with
 * priority 1 for the front lane and 0 for the background one, and are taken either on the test's
 * own thread by processQueue or on worker threads. A WorkerRecorder collects the signals, and its
 * hook runs inside the emitting call, so a test can change the queue in the middle of an analysis.
 * The queue outlives each worker, so tests that loop over cases clear it first.
 */
#include "audio/analysis/analyze_queue.h"
#include "audio/analysis/bass_detect_bpm_thread.h"
#include "tests/audio/analysis/analysis_support.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>

namespace dj::audio {
namespace {

using test::makeRequest;
using test::WorkerSignal;

// Returns a copy made under the queue's lock, so the caller can inspect it while workers go on
// changing the list.
QStringList inProgress()
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return queue.inProgress;
}

void setInProgress(const QStringList &paths)
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.inProgress = paths;
}

// Whether the overview's peak column was written (a sine's upper bound is
// never 0, an unwritten column's is).
bool columnWritten(const AudioAnalyzeData &done, int column)
{
    return test::overviewUpper(done.waveform, column) != 0;
}

// Gives each test a 10 second mono sine as the track that can be analysed; its overview has
// non-zero upper bounds wherever audio was read.
class AnalysisPrioritiesTest : public test::AnalysisTest
{
protected:
    void SetUp() override
    {
        AnalysisTest::SetUp();
        m_track = m_folder.wav("sine.wav", test::makeSine(440.0, 10.0, 44100, 1));
    }

    // Only builds a path and writes no file, so a request for it ends in ANALYZE_FAILED and shows
    // when its turn came.
    QString missing(const QString &name) const { return m_folder.path(name); }

    QString m_track;
};

TEST_F(AnalysisPrioritiesTest, ADeckRequestGivesWayToANewerOneOfTheSameDeckWhenEveryWorkerIsBusy)
{
    const int workers = std::max(1, QThread::idealThreadCount());
    // Holds exactly as many entries as there are workers, m_track first: with 4 workers, m_track,
    // other-1, other-2 and other-3.
    QStringList busy{m_track};
    for (int i = 1; i < workers; ++i)
        busy << QStringLiteral("other-%1").arg(i);
    struct Case
    {
        const char *name;
        int waitingId;
        bool waitingInProgress;
        int inProgressCount; // of the workers
        bool abandoned;
    } cases[] = {
        {"a newer request of the same deck while all are busy", 3, false, workers, true},
        {"the newer request is being analysed already", 3, true, workers, false},
        {"a worker is free", 3, false, workers - 1, false},
        {"the waiting request is another deck's", 4, false, workers, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inProgressCount == 0)
            continue; // one worker: the busy list cannot have a free worker
        // The waiting request of the previous case is still queued at this point and would
        // influence the next one.
        test::clearAnalyzeQueue();
        BassDetectBPMThread worker;
        test::WorkerRecorder recorder(&worker);
        const QString waiting = missing("next.wav");
        worker.enqueue(makeRequest(waiting, {ANALYZE_WAVEFORM}, 1, c.waitingId));
        QStringList progress = busy.mid(0, c.inProgressCount);
        // Replaces an entry instead of adding one, so the count still says all are busy: with 4
        // workers, other-3 becomes next.wav. With one worker it replaces m_track itself.
        if (c.waitingInProgress)
            progress.last() = waiting;
        setInProgress(progress);

        // Runs the analysis on this thread for deck 3, so all signals have been recorded when it
        // returns.
        worker.advancedAnalyze(makeRequest(m_track, {ANALYZE_WAVEFORM}, 1, 3));

        const std::vector<AudioAnalyzeData> messages = recorder.messages();
        ASSERT_FALSE(messages.empty());
        const AudioAnalyzeData last = messages.back();
        EXPECT_EQ(last.state, ANALYZE_DONE);
        EXPECT_EQ(last.path, m_track);
        EXPECT_EQ(last.progress, 100.0f);
        EXPECT_EQ(last.sampleRate, 44100);
        EXPECT_EQ(last.kinds, QSet<int>{ANALYZE_WAVEFORM});
        if (c.abandoned) {
            EXPECT_EQ(messages.size(), 1u); // nothing before it, no progress
            EXPECT_TRUE(recorder.tempoResults().empty());
            EXPECT_TRUE(last.waveform.isEmpty());
            // Giving way also frees the worker's slot: m_track leaves the list and the other
            // workers - 1 entries stay.
            EXPECT_FALSE(inProgress().contains(m_track));
            EXPECT_EQ(inProgress().size(), workers - 1);
        } else {
            EXPECT_EQ(recorder.tempoResults().size(), 1u);
            // At 4 bytes a column, 8192 bytes are the full overview of 2048 columns.
            EXPECT_EQ(last.waveform.size(), 8192);
        }
        // The direct call leaves the waiting request in the queue, whether or not the analysis
        // gave way to it.
        EXPECT_TRUE(worker.isQueued(waiting));
    }
}

TEST_F(AnalysisPrioritiesTest, ABackgroundAnalysisLetsDeckRequestsGoFirstAndThenResumes)
{
    BassDetectBPMThread worker;
    const QString front = missing("deck.wav");
    bool enqueued = false;
    // The first message comes from the background analysis, so the deck request arrives while that
    // is under way. The flag is set before enqueue, which keeps the messages that follow from
    // adding the request again.
    test::WorkerRecorder recorder(&worker, [&](const WorkerSignal &s) {
        if (s.kind == WorkerSignal::Message && !std::exchange(enqueued, true))
            worker.enqueue(makeRequest(front, {ANALYZE_BPM}, 1, 9));
    });
    worker.enqueue(makeRequest(m_track, {ANALYZE_WAVEFORM}, 0));
    worker.processQueue(false);

    const std::vector<AudioAnalyzeData> messages = recorder.messages();
    ASSERT_GE(messages.size(), 3u);
    // The order proves the nesting: a message of the track, then the failed deck request, and the
    // track's own end last.
    EXPECT_EQ(messages[0].path, m_track);
    EXPECT_EQ(messages[1].path, front);
    EXPECT_EQ(messages[1].state, ANALYZE_FAILED);
    const AudioAnalyzeData done = messages.back();
    EXPECT_EQ(done.path, m_track);
    ASSERT_EQ(done.state, ANALYZE_DONE);
    // It read on to the end after the interruption.
    EXPECT_TRUE(columnWritten(done, 1000));
    EXPECT_TRUE(inProgress().isEmpty());
}

TEST_F(AnalysisPrioritiesTest, RemovingTheHeadOfTheFrontLaneEndsTheRunningAnalysisEarly)
{
    struct Case
    {
        const char *removed;
        bool endsEarly;
        QStringList failed; // the other requests analysed afterwards
    } cases[] = {
        {"y.wav", true, {"z.wav"}},
        {"z.wav", false, {"y.wav"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.removed);
        test::clearAnalyzeQueue();
        BassDetectBPMThread worker;
        bool removed = false;
        // By the first signal m_track has left the lane, so y.wav is its head and z.wav is second.
        // Only removing the head may cut the running analysis short.
        test::WorkerRecorder recorder(&worker, [&](const WorkerSignal &) {
            if (!std::exchange(removed, true))
                worker.removeFromQueue(missing(c.removed));
        });
        worker.enqueue(makeRequest(m_track, {ANALYZE_WAVEFORM}, 1));
        worker.enqueue(makeRequest(missing("y.wav"), {ANALYZE_BPM}, 1));
        worker.enqueue(makeRequest(missing("z.wav"), {ANALYZE_BPM}, 1));
        worker.processQueue(false);

        QStringList expectedFailed;
        for (const QString &name : c.failed)
            expectedFailed << missing(name);
        EXPECT_EQ(recorder.pathsWithState(ANALYZE_FAILED), expectedFailed);
        const QStringList done = recorder.pathsWithState(ANALYZE_DONE);
        ASSERT_EQ(done, QStringList{m_track});
        AudioAnalyzeData trackDone;
        for (const AudioAnalyzeData &message : recorder.messages()) {
            if (message.state == ANALYZE_DONE)
                trackDone = message;
        }
        // Ended early, it still delivers what it measured of the first block.
        EXPECT_TRUE(columnWritten(trackDone, 0));
        // Column 1000 of 2048 lies near the middle, beyond the first block, so it stays 0 when the
        // analysis ended early.
        EXPECT_EQ(columnWritten(trackDone, 1000), !c.endsEarly);
    }
}

// Removing the head of the front lane between two requests aborts the next
// analysis before it reads: it fails rather than deliver an empty overview
// and loudness as if they were measured.
TEST_F(AnalysisPrioritiesTest, AnAnalysisAbortedBeforeItReadsFails)
{
    BassDetectBPMThread worker;
    test::WorkerRecorder recorder(&worker);
    worker.enqueue(makeRequest(missing("head.wav"), {ANALYZE_BPM}, 1));
    // Nothing is being analysed yet, so the abort takes effect on the advancedAnalyze call below,
    // though that is for another path.
    worker.removeFromQueue(missing("head.wav"));
    worker.advancedAnalyze(makeRequest(m_track, allAnalyzeKinds()));
    EXPECT_TRUE(recorder.pathsWithState(ANALYZE_DONE).isEmpty());
    EXPECT_EQ(recorder.pathsWithState(ANALYZE_FAILED), QStringList{m_track});
    // A failure still sends one tempo result, with a bpm of -1, but no key result.
    ASSERT_EQ(recorder.tempoResults().size(), 1u);
    EXPECT_EQ(recorder.tempoResults().front().bpm, -1.0);
    EXPECT_TRUE(recorder.keyResults().empty());
}

// One path in progress on one worker and queued again: the second worker
// drops it instead of analysing it twice at once.
TEST_F(AnalysisPrioritiesTest, TwoWorkersNeverAnalyseOnePathAtOnce)
{
    BassDetectBPMThread first;
    BassDetectBPMThread second;
    test::FirstSignalHold hold;
    test::WorkerRecorder firstRecorder(&first, hold.hook());
    test::WorkerRecorder secondRecorder(&second);
    first.enqueue(makeRequest(m_track, {ANALYZE_WAVEFORM}, 0));
    first.startThread(QThread::LowestPriority);
    // From here the first worker is blocked inside its own signal, which keeps m_track in progress
    // while the second looks at the queue.
    ASSERT_TRUE(test::waitFor([&] { return hold.held(); }));
    second.enqueue(makeRequest(m_track, {ANALYZE_WAVEFORM}, 1));
    second.startThread(QThread::LowestPriority);
    // The second worker has to finish before the release; otherwise the first could complete and
    // the path would no longer be in progress.
    ASSERT_TRUE(test::waitFor([&] { return second.isFinished(); }));
    hold.release();
    // The hold and the recorders are destroyed before the workers, so both threads must be done
    // before the test returns.
    ASSERT_TRUE(test::waitFor([&] { return first.isFinished(); }));

    EXPECT_TRUE(secondRecorder.all().empty());
    EXPECT_EQ(firstRecorder.pathsWithState(ANALYZE_DONE), QStringList{m_track});
    EXPECT_TRUE(inProgress().isEmpty());
}

TEST_F(AnalysisPrioritiesTest, SeveralWorkersShareTheQueueAndAnalyseEachTrackOnce)
{
    QStringList tracks;
    for (int i = 0; i < 8; ++i)
        tracks << m_folder.wav(QStringLiteral("t%1.wav").arg(i), test::makeSine(200.0 + 50 * i, 2.0, 44100, 2));
    std::vector<std::unique_ptr<BassDetectBPMThread>> workers;
    // Each recorder's connections keep its address, so it lives on the heap and stays in place
    // when the vector grows.
    std::vector<std::unique_ptr<test::WorkerRecorder>> recorders;
    for (int i = 0; i < 3; ++i) {
        workers.push_back(std::make_unique<BassDetectBPMThread>());
        recorders.push_back(std::make_unique<test::WorkerRecorder>(workers.back().get()));
    }
    // Tracks 0, 3 and 6 go to the front lane and the other five to the background. Queueing
    // through one worker is enough, as all three take from the same queue.
    for (int i = 0; i < tracks.size(); ++i)
        workers[0]->enqueue(makeRequest(tracks[i], allAnalyzeKinds(), i % 3 == 0 ? 1 : 0));
    for (auto &worker : workers)
        worker->startThread(QThread::LowestPriority);
    ASSERT_TRUE(test::waitFor([&] {
        return std::all_of(workers.begin(), workers.end(), [](const auto &w) { return w->isFinished(); });
    }));

    QStringList done;
    for (const auto &recorder : recorders)
        done << recorder->pathsWithState(ANALYZE_DONE);
    // Which worker finishes first is open, so the paths are sorted; t0 to t7 have one digit each
    // and sort in the order of tracks. A track analysed twice or left out makes the lists differ.
    done.sort();
    EXPECT_EQ(done, tracks);
    EXPECT_TRUE(inProgress().isEmpty());
}

} // namespace
} // namespace dj::audio
