/*
 * Checks how the library database hands files to its analysis workers and how their results get
 * back into cached tracks. Fake workers stand in the slots: they record what they are asked, and a
 * test decides when they send a result or end their run. A request creates and starts the workers
 * and lands on the first one, tempo and key results wait in the library until a done message for
 * the same path, and only then is the track changed. Requests belong to a batch that lasts until
 * the last worker ends, so tests close each batch with finishBatch() before relying on a fresh
 * one. A pass over the whole library runs on top of such a batch and ends with it.
 */
#include "tests/dbase/fake_analysis_thread.h"
#include "tests/dbase/fake_tag_reader.h"
#include "tests/dbase/saving_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"

#include <QSignalSpy>

#include <algorithm>
#include <thread>

namespace dj::dbase {
namespace {

using test::FakeAnalysisThread;

// The number of workers the tests expect the library to make. The lower bound of 1 keeps the
// expectation usable should Qt report no usable thread count.
int slotCount()
{
    return std::max(1, QThread::idealThreadCount());
}

class LibraryAnalysis : public test::SavingTest
{
protected:
    void SetUp() override
    {
        // The metatypes and the fake workers are in place before the base fixture sets up.
        // TearDown runs the other way round, so the base fixture is finished before the fake is
        // uninstalled.
        registerEngineMetaTypes();
        FakeAnalysisThread::install();
        test::SavingTest::SetUp();
    }
    void TearDown() override
    {
        test::SavingTest::TearDown();
        FakeAnalysisThread::uninstall();
    }

    static std::vector<FakeAnalysisThread *> &workers() { return FakeAnalysisThread::made(); }
    // Needs a request to have been made first: the workers are created on demand, and front() on
    // an empty vector is undefined.
    static FakeAnalysisThread &firstWorker() { return *workers().front(); }
    // The paths the first worker was asked for, with their overwrite flags.
    static QStringList enqueuedPaths()
    {
        QStringList paths;
        for (const AnalyzeRequest &request : firstWorker().enqueued)
            paths.append(request.path + (request.overwrite ? QStringLiteral("+") : QString()));
        return paths;
    }
    // Lets the workers end and waits until the library has seen the last one go.
    void finishBatch(bool emptyQueue = true)
    {
        // The spy is attached before the runs end, so a signal sent straight away is counted too.
        // The wait is needed because the end of a worker may arrive through the event loop. A
        // failed ASSERT here leaves only this helper, not the calling test.
        QSignalSpy shown(db(), &VPlaylistDatabase::show_stop_analyze);
        FakeAnalysisThread::endAllRuns(emptyQueue);
        ASSERT_TRUE(test::waitFor([&] { return !shown.isEmpty(); }));
        EXPECT_FALSE(shown.last().at(0).toBool());
    }
    // A cached track with a tempo, grid and key the analysis results meet.
    TrackPtr analysedTrack(const QString &name)
    {
        const TrackPtr track = musicTrack(name);
        // These values differ from what the tempo test sends (128, beats at 0.25 and 0.72, time
        // signature 4), so each field shows by itself whether a result was taken.
        track->setValue(TrackField::bpm, QStringLiteral("120"));
        track->setBeatGrid({0.5, 1.0});
        track->timeSignature = 3;
        return track;
    }
    // Builds a worker message for one file. A current of 0 marks an analysis that was stopped or
    // abandoned, even when the state says ANALYZE_DONE; the default of 1 makes it a regular one.
    static AudioAnalyzeData message(const QString &path, int state, int current = 1)
    {
        AudioAnalyzeData data;
        data.path = path;
        data.state = state;
        data.current = current;
        data.total = 1;
        data.progress = state == ANALYZE_PROGRESS ? 50.0f : 100.0f;
        data.sampleRate = 48000;
        return data;
    }
    static AudioCue bar(const QString &path, int number, double position)
    {
        AudioCue cue;
        cue.path = path;
        cue.number = number;
        cue.position = position;
        // Bar cues are numbered from 1000 while their names count from 1: number 1000 gives "1"
        // and 1001 gives "2".
        cue.name = QString::number(number - 999);
        return cue;
    }
};

// Asks from a second thread, yet the workers must belong to the library's thread, as their end is
// handled there. The arguments after the path are the tempo hint, the id and the priority, so 7
// must come out as the id and 0 as the priority.
TEST_F(LibraryAnalysis, TheFirstRequestMakesEveryWorkerOnTheLibrarysThreadAndStartsThemAtTheLowestPriority)
{
    const TrackPtr track = musicTrack(QStringLiteral("a.mp3"));
    QSignalSpy shown(db(), &VPlaylistDatabase::show_stop_analyze);
    test::LogCapture log;
    // The library tools ask from their own thread.
    std::thread tools([&] { db()->analyzeTrack(track->absolutePath(), 128.0f, 7, 0, {ANALYZE_KEY, ANALYZE_BARS}); });
    // No events are processed between this join and the checks, so creating, starting and filling
    // the workers must be complete when analyzeTrack() returns.
    tools.join();

    ASSERT_EQ(int(workers().size()), slotCount());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Scan BPM and Key Thread start: ")).size(), slotCount());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].at(0).toBool());
    ASSERT_EQ(firstWorker().enqueued.size(), 1);
    const AnalyzeRequest &request = firstWorker().enqueued[0];
    EXPECT_EQ(request.path, track->absolutePath());
    EXPECT_EQ(request.kinds, (QSet<int>{ANALYZE_KEY, ANALYZE_BARS}));
    EXPECT_EQ(request.priority, 0);
    EXPECT_EQ(request.id, 7);
    EXPECT_TRUE(request.overwrite);
    EXPECT_FLOAT_EQ(request.tempoHint, 128.0f);
    for (FakeAnalysisThread *worker : workers()) {
        EXPECT_EQ(worker->thread(), db()->thread());
        EXPECT_EQ(worker->startPriorities, QVector<QThread::Priority>{QThread::LowestPriority});
        // All workers start, but the request itself goes to the first one; the others must have
        // nothing enqueued.
        if (worker != &firstWorker()) {
            EXPECT_TRUE(worker->enqueued.isEmpty());
        }
    }
    // Their end reaches the library on its thread.
    finishBatch();
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Scan BPM Thread finished normally")));
}

// Priority 0 is the background and 1 a deck. A background request is dropped when its path was
// already asked for in this batch, by either kind, which is why a deck followed by the background
// gives just "a". A deck request goes through each time and does not overwrite, while a background
// one does.
TEST_F(LibraryAnalysis, BackgroundRequestsAreAskedOncePerBatchAndDeckRequestsAlways)
{
    const struct
    {
        const char *name;
        QVector<int> priorities; // of requests for one path, in order
        QStringList enqueued;    // "+" marks overwrite
    } cases[] = {
        {"twice in the background", {0, 0}, {"a+"}},
        {"a deck after the background", {0, 1}, {"a+", "a"}},
        {"the background after a deck", {1, 0}, {"a"}},
        {"two decks", {1, 1}, {"a", "a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int priority : c.priorities)
            db()->analyzeTrack(QStringLiteral("a"), 90.0f, priority, priority, allAnalyzeKinds());
        EXPECT_EQ(enqueuedPaths(), c.enqueued);
        // Ending the batch makes the library forget the path "a". The fake's own list survives a
        // batch, so it is cleared by hand before the next case.
        finishBatch();
        firstWorker().enqueued.clear();
    }
}

TEST_F(LibraryAnalysis, AfterTheLastWorkerEndsTheSameFileCanBeQueuedAgain)
{
    // With a single slot the last worker would also be the first, and ending it would close the
    // batch at once.
    if (slotCount() < 2)
        GTEST_SKIP() << "needs two workers";
    db()->analyzeTrack(QStringLiteral("a"), 90.0f, 0, 0, allAnalyzeKinds());
    QSignalSpy shown(db(), &VPlaylistDatabase::show_stop_analyze);
    // One worker ending while another runs ends nothing.
    workers().back()->endRun();
    // Gives a queued end signal the chance to arrive, so that the empty spy means the library saw
    // the end and kept the batch open. The request that follows is therefore still a duplicate and
    // is dropped.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());
    db()->analyzeTrack(QStringLiteral("a"), 90.0f, 0, 0, allAnalyzeKinds());
    EXPECT_EQ(enqueuedPaths(), QStringList{QStringLiteral("a+")});

    finishBatch();
    db()->analyzeTrack(QStringLiteral("a"), 90.0f, 0, 0, allAnalyzeKinds());
    EXPECT_EQ(enqueuedPaths(), (QStringList{QStringLiteral("a+"), QStringLiteral("a+")}));
    // One start for each of the two batches. The same worker objects are started again, and the
    // dropped duplicate in between did not restart the worker that had already ended.
    for (FakeAnalysisThread *worker : workers())
        EXPECT_EQ(worker->startPriorities.size(), 2);
}

// Covers a request that arrives while the workers are leaving. The library must start them again
// instead of closing the batch, since otherwise the queued file would wait with nobody to take it.
TEST_F(LibraryAnalysis, ARequestStillQueuedWhenTheLastWorkerEndsGetsItsWorkersBack)
{
    db()->analyzeTrack(QStringLiteral("a"), 90.0f, 0, 0, allAnalyzeKinds());
    QSignalSpy shown(db(), &VPlaylistDatabase::show_stop_analyze);
    // The workers left just as the request came.
    FakeAnalysisThread::endAllRuns(false);
    // The second entry in startPriorities is the restart. Waiting for it, and not just for
    // isRunning(), avoids mistaking the first run for it.
    ASSERT_TRUE(test::waitFor([&] { return firstWorker().startPriorities.size() == 2; }));
    EXPECT_TRUE(firstWorker().isRunning());
    EXPECT_TRUE(shown.isEmpty());
    // Still the same batch.
    db()->analyzeTrack(QStringLiteral("a"), 90.0f, 0, 0, allAnalyzeKinds());
    EXPECT_EQ(firstWorker().enqueued.size(), 1);
    finishBatch();
}

TEST_F(LibraryAnalysis, ImportedTracksAreAnalysedInFullOncePerBatchWithTheirTempoAsHint)
{
    const TrackPtr tempo = musicTrack(QStringLiteral("tempo.mp3"));
    tempo->setValue(TrackField::bpm, QStringLiteral("128"));
    const TrackPtr plain = musicTrack(QStringLiteral("plain.mp3"));
    db()->AnalyzeImportedTracks({tempo, plain});
    // The second import names a file already asked for in this batch, so the count below stays at
    // 2.
    db()->AnalyzeImportedTracks({plain});

    ASSERT_EQ(firstWorker().enqueued.size(), 2);
    const struct
    {
        TrackPtr track;
        float hint;
    } expected[] = {{tempo, 128.0f}, {plain, 0.0f}}; // a track without a tempo gives no hint
    for (int i = 0; i < 2; ++i) {
        const AnalyzeRequest &request = firstWorker().enqueued[i];
        EXPECT_EQ(request.path, expected[i].track->absolutePath());
        EXPECT_FLOAT_EQ(request.tempoHint, expected[i].hint);
        EXPECT_EQ(request.kinds, allAnalyzeKinds());
        EXPECT_EQ(request.id, 0);
        EXPECT_TRUE(request.overwrite);
    }
}

// Sends a tempo result, then the final message, and checks what was taken. A positive tempo is
// written even without overwrite, 0 only with it, and a negative one leaves tempo, grid and time
// signature alone but still brings the bar cues. A failed or stopped analysis discards the whole
// result.
TEST_F(LibraryAnalysis, TempoResultsReachTheRecordWhenTheAnalysisIsDone)
{
    const struct
    {
        const char *name;
        double bpm;
        bool overwrite;
        int finalState;  // ANALYZE_DONE or ANALYZE_FAILED
        int current;     // 0: the stopped message
        // The tempo is stored as text with six significant digits: 127.8546 becomes "127.855", and
        // 128.0 becomes "128".
        QString bpmText; // after
        QVector<double> grid;
        int timeSignature;
        QList<int> cues;
    } cases[] = {
        {"a tempo", 128.0, true, ANALYZE_DONE, 1, "128", {0.25, 0.72}, 4, {1000, 1001}},
        {"six digits", 127.8546, false, ANALYZE_DONE, 1, "127.855", {0.25, 0.72}, 4, {1000, 1001}},
        {"0 without overwrite", 0.0, false, ANALYZE_DONE, 1, "120", {0.5, 1.0}, 3, {}},
        {"0 with overwrite", 0.0, true, ANALYZE_DONE, 1, "0", {0.25, 0.72}, 4, {1000, 1001}},
        {"no tempo found keeps the grid but takes the bars", -1.0, true, ANALYZE_DONE, 1, "120", {0.5, 1.0}, 3,
         {1000, 1001}},
        {"a failed analysis", 128.0, true, ANALYZE_FAILED, 1, "120", {0.5, 1.0}, 3, {}},
        {"a stopped analysis", 128.0, true, ANALYZE_DONE, 0, "120", {0.5, 1.0}, 3, {}},
    };
    // This request only serves to bring the workers into being. The results below are for another
    // path, so the library matches them by the path they carry and not by what was requested.
    db()->analyzeTrack(QStringLiteral("x"), 90.0f, 0, 0, {});
    FakeAnalysisThread &worker = firstWorker();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TrackPtr track = analysedTrack(QStringLiteral("t.mp3"));
        const QString path = track->absolutePath();
        QSignalSpy table(db(), SIGNAL(updateTracksTable(QString, bool)));
        AUDIOBPMResults results;
        results.path = path;
        results.bpm = c.bpm;
        results.overwrite = c.overwrite;
        results.timeSignature = 4;
        results.beats = {BeatRecord{0.25, 128.0, 0.0f}, BeatRecord{0.72, 128.0, 0.0f}};
        results.bars = {bar(path, 1000, 0.25), bar(path, 1001, 2.1)};
        worker.sendBpm(results);
        // Nothing is written before the analysis ends.
        EXPECT_EQ(track->value(TrackField::bpm), QStringLiteral("120"));
        EXPECT_TRUE(track->cues().isEmpty());
        worker.sendMessage(message(path, c.finalState, c.current));

        EXPECT_EQ(track->value(TrackField::bpm), c.bpmText);
        EXPECT_EQ(track->beatGrid(), c.grid);
        EXPECT_EQ(track->timeSignature, c.timeSignature);
        EXPECT_EQ(track->cues().keys(), c.cues);
        // In these cases the bar cues are taken exactly when anything is, so they also tell
        // whether the table must be refreshed. It is one refresh per result, however many fields
        // changed.
        const bool taken = !c.cues.isEmpty();
        ASSERT_EQ(table.size(), taken ? 1 : 0);
        if (taken) {
            EXPECT_EQ(table[0].at(0).toString(), path);
            EXPECT_EQ(track->cues().value(1001).name, QStringLiteral("2"));
        }
        // Dropping the track lets the next case start from a new record under the same name,
        // without the cues this case may have added.
        db()->removeFromCache(path);
    }
}

// The track may be gone from the cache by the time its result arrives. The done message must cope
// with that and must not create a record for the path; the table refresh is still sent.
TEST_F(LibraryAnalysis, ATempoResultForATrackTheLibraryDoesNotHoldOnlyRefreshesTheTable)
{
    db()->analyzeTrack(QStringLiteral("x"), 90.0f, 0, 0, {});
    QSignalSpy table(db(), SIGNAL(updateTracksTable(QString, bool)));
    AUDIOBPMResults results;
    results.path = QStringLiteral("/nowhere/gone.mp3");
    results.bpm = 128.0;
    firstWorker().sendBpm(results);
    firstWorker().sendMessage(message(results.path, ANALYZE_DONE));
    ASSERT_EQ(table.size(), 1);
    EXPECT_EQ(table[0].at(0).toString(), results.path);
    EXPECT_FALSE(db()->containsTrack(results.path));
}

// Both an empty text and "-1" count as a missing key, so 14 replaces them without overwrite,
// whereas "5" gives way only when overwrite is set. The table is refreshed only when the key
// really changed.
TEST_F(LibraryAnalysis, AKeyResultReplacesOnlyAMissingKeyUnlessItMayOverwrite)
{
    const struct
    {
        QString before;
        int overwrite;
        int finalState;
        QString after;
    } cases[] = {
        {"", 0, ANALYZE_DONE, "14"},  {"5", 0, ANALYZE_DONE, "5"},     {"5", 1, ANALYZE_DONE, "14"},
        {"-1", 0, ANALYZE_DONE, "14"}, {"", 1, ANALYZE_FAILED, ""},
    };
    db()->analyzeTrack(QStringLiteral("x"), 90.0f, 0, 0, {});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before.toStdString() + " overwrite " + std::to_string(c.overwrite));
        const TrackPtr track = musicTrack(QStringLiteral("k.mp3"));
        track->setValue(TrackField::key, c.before);
        QSignalSpy table(db(), SIGNAL(updateTracksTable(QString, bool)));
        AUDIOKeyResults results;
        results.path = track->absolutePath();
        results.key = 14;
        results.overwrite = c.overwrite;
        firstWorker().sendKey(results);
        EXPECT_EQ(track->value(TrackField::key), c.before);
        firstWorker().sendMessage(message(results.path, c.finalState));
        EXPECT_EQ(track->value(TrackField::key), c.after);
        EXPECT_EQ(table.size(), c.after != c.before ? 1 : 0);
        db()->removeFromCache(results.path);
    }
    // A payload that is no key result is no key.
    QSignalSpy table(db(), SIGNAL(updateTracksTable(QString, bool)));
    // QVariant::value() returns a default-built object for a payload of another type, and its path
    // would be empty. The done message below has an empty path too, so it would bring such a
    // result to light if the library had kept it.
    emit firstWorker().key_results(AUDIO_KEY_RESULTS, 0, QVariant(3));
    firstWorker().sendMessage(message(QString(), ANALYZE_DONE));
    EXPECT_TRUE(table.isEmpty());
}

// Loudness, waveform and danceability are copied only when the message lists their kinds, so
// values that merely sit in the message must not overwrite the track. Sample rate and file date
// follow any completed analysis, whatever kinds it lists. With a current of 0 nothing is touched.
TEST_F(LibraryAnalysis, TheDoneMessageWritesTheMeasurementsItListsAndSavesTheTrack)
{
    const QByteArray waveform(8192, '\x07');
    const struct
    {
        const char *name;
        QSet<int> kinds;
        int current; // 0: an abandoned analysis
        bool measured;
    } cases[] = {
        {"tempo and key", {ANALYZE_BPM, ANALYZE_KEY}, 1, false},
        {"energy, gain and waveform", {ANALYZE_ENERGY, ANALYZE_GAIN, ANALYZE_WAVEFORM}, 1, true},
        {"abandoned", {ANALYZE_ENERGY, ANALYZE_GAIN, ANALYZE_WAVEFORM}, 0, false},
    };
    db()->analyzeTrack(QStringLiteral("x"), 90.0f, 0, 0, {});
    QStringList paths;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TrackPtr track = musicTrack(QString::fromLatin1(c.name) + QStringLiteral(".mp3"));
        track->maxValGain = -3.0f;
        track->setWaveform(QByteArray(8192, '\x01'));
        track->setDanceability(0.2f);
        const QString energy = track->value(TrackField::energy);
        // A date that cannot match the newly made file, so the update from the file's last
        // modification time is visible.
        const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6));
        track->setDate(TrackField::filedate, old);
        AudioAnalyzeData data = message(track->absolutePath(), ANALYZE_DONE, c.current);
        data.kinds = c.kinds;
        data.loudness = -8.5f;
        data.waveform = waveform;
        data.danceability = 1.9f;
        firstWorker().sendMessage(data);

        EXPECT_FLOAT_EQ(track->maxValGain, c.measured ? -8.5f : -3.0f);
        EXPECT_EQ(track->waveform(), c.measured ? waveform : QByteArray(8192, '\x01'));
        EXPECT_FLOAT_EQ(track->danceability(), c.measured ? 1.9f : 0.2f);
        if (!c.measured) {
            EXPECT_EQ(track->value(TrackField::energy), energy);
        }
        const bool done = c.current > 0;
        EXPECT_EQ(track->value(TrackField::samplerate), done ? QStringLiteral("48000") : QString());
        EXPECT_EQ(track->date(TrackField::filedate), done ? QFileInfo(track->absolutePath()).lastModified() : old);
        paths.append(track->absolutePath());
    }
    // The database file is read only after the library has shut down, so that saves still under
    // way have been written. The first track must have its row; the abandoned one must have none,
    // which shows that it was never saved.
    shutdownLibrary();
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT samplerate FROM tracks WHERE absolutepath = ?"),
                               {paths[0]}),
              QStringList{QStringLiteral("48000")});
    EXPECT_TRUE(test::storedRows(mainFile(), QStringLiteral("SELECT samplerate FROM tracks WHERE absolutepath = ?"),
                                 {paths[2]})
                    .isEmpty());
}

// The same progress message takes one of two routes: outside a pass it becomes an interface action
// carrying the worker's id, here 4, and during a pass it drives the progress bar. Each half checks
// that the other route stays silent.
TEST_F(LibraryAnalysis, ProgressGoesToTheCheckPanelDuringAPassAndToTheInterfaceOtherwise)
{
    const TrackPtr track = musicTrack(QStringLiteral("p.mp3"));
    const QString path = track->absolutePath();
    QSignalSpy bar(db(), &VPlaylistDatabase::update_analize_progresbar);
    QSignalSpy actions(db(), &VPlaylistDatabase::send_ui_action);
    db()->analyzeTrack(path, 90.0f, 4, 1, {});

    AudioAnalyzeData progress = message(path, ANALYZE_PROGRESS, 3);
    progress.total = 40;
    progress.progress = 45.7f;
    progress.overwrite = 1;
    firstWorker().sendMessage(progress, 4);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0].at(0).value<UIActionEnum>(), UI_DATABASE);
    EXPECT_EQ(actions[0].at(1).toInt(), 4);
    const control_value value = actions[0].at(2).value<control_value>();
    EXPECT_EQ(value.kind, CV_AUTO);
    EXPECT_TRUE(value.temporary);
    EXPECT_TRUE(value.text.isEmpty());
    const AudioAnalyzeData sent = value.extra.value<AudioAnalyzeData>();
    EXPECT_EQ(sent.path, path);
    EXPECT_FLOAT_EQ(sent.progress, 45.7f);
    // The done message names its track in the text.
    firstWorker().sendMessage(message(path, ANALYZE_DONE), 4);
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[1].at(2).value<control_value>().text, path);
    EXPECT_TRUE(bar.isEmpty());
    // Closes the deck's batch, so that the pass below starts with a batch of its own.
    finishBatch();

    db()->queueFullAnalysis();
    ASSERT_TRUE(db()->isAnalysisPassRunning());
    actions.clear();
    firstWorker().sendMessage(progress);
    ASSERT_EQ(bar.size(), 1);
    // The text is made from current and total, 3 and 40. The percentage is cut off, not rounded:
    // 45.7 gives 45.
    EXPECT_EQ(bar[0].at(0).toString(), path + QStringLiteral(" (3/40)"));
    EXPECT_EQ(bar[0].at(1).toInt(), 45);
    EXPECT_TRUE(actions.isEmpty());
    finishBatch();
    EXPECT_FALSE(db()->isAnalysisPassRunning());
}

TEST_F(LibraryAnalysis, TheFullAnalysisQueuesEveryTrackUntilAStopIsRequested)
{
    const TrackPtr a = musicTrack(QStringLiteral("a.mp3"));
    const TrackPtr b = musicTrack(QStringLiteral("b.mp3"));
    a->setValue(TrackField::bpm, QStringLiteral("101"));
    QSignalSpy status(db(), &VPlaylistDatabase::update_status);
    // A stop left over from an earlier job does not count.
    db()->requestStop();
    db()->queueFullAnalysis();
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0].at(0).toString(), QStringLiteral("Full BPM Analyze:"));
    EXPECT_TRUE(db()->isBusy());
    QStringList queued = FakeAnalysisThread::queuedPaths();
    // Sorted because the order in which the cached tracks are walked is not part of what is
    // checked.
    queued.sort();
    EXPECT_EQ(queued, (QStringList{a->absolutePath(), b->absolutePath()}));
    for (const AnalyzeRequest &request : firstWorker().enqueued) {
        EXPECT_EQ(request.kinds, allAnalyzeKinds());
        EXPECT_FLOAT_EQ(request.tempoHint, request.path == a->absolutePath() ? 101.0f : 0.0f);
    }
    finishBatch();

    // A stop raised while it queues ends the walk.
    FakeAnalysisThread::afterEnqueue() = [this] { db()->requestStop(); };
    db()->queueFullAnalysis();
    EXPECT_EQ(FakeAnalysisThread::queuedPaths().size(), 1);
    finishBatch();
}

// The pass has two stages: it reads the tags of the given paths, then queues the cached tracks for
// analysis. The order matters because the tempo just read from a file serves as the hint for its
// analysis.
TEST_F(LibraryAnalysis, TheLibraryPassReadsEveryFilesTagsThenAsksForAFullAnalysisAtTheFront)
{
    test::FakeTagReader tags;
    QStringList paths;
    for (int i = 0; i < 200; ++i)
        paths.append(musicTrack(QStringLiteral("t%1.mp3").arg(i))->absolutePath());
    AudioMediaInfo info;
    info.artist = QStringLiteral("From the file");
    info.bpm = 126.0f;
    tags.set(paths[0], info);
    const QString uncached = home().path(QStringLiteral("Music/uncached.mp3"));
    // An uncached path in second place shifts the rest by one: paths[2] is t1.mp3, paths[4] is
    // t3.mp3 and paths[6] is t5.mp3. It counts in the total of 201, but it is not analysed, so 200
    // requests remain.
    paths.insert(1, uncached);
    QSignalSpy progress(db(), &VPlaylistDatabase::update_analize_progresbar);
    QSignalSpy status(db(), &VPlaylistDatabase::update_status);
    db()->analyseLibrary(paths);

    const TrackPtr first = db()->getTrack(paths[0]);
    EXPECT_EQ(first->artist(), QStringLiteral("From the file"));
    EXPECT_EQ(first->value(TrackField::bpm), QStringLiteral("126"));
    // An absent tempo is written as it comes: "0".
    EXPECT_EQ(db()->getTrack(paths[2])->value(TrackField::bpm), QStringLiteral("0"));
    EXPECT_EQ(db()->getTrack(paths[2])->title(), QStringLiteral("t1"));
    ASSERT_GE(progress.size(), 2);
    EXPECT_TRUE(progress[0].at(0).toString().endsWith(QStringLiteral("t3.mp3 (4/201)")));
    // The percentage is cut off: 4 * 100 / 201 is 1.99 and gives 1, and 6 * 100 / 201 is 2.98 and
    // gives 2. The first files, still at 0 percent, send no report.
    EXPECT_EQ(progress[0].at(1).toInt(), 1);
    EXPECT_TRUE(progress[1].at(0).toString().endsWith(QStringLiteral("t5.mp3 (6/201)")));
    EXPECT_EQ(progress[1].at(1).toInt(), 2);
    ASSERT_EQ(status.size(), 2);
    EXPECT_EQ(status[0].at(0).toString(), QStringLiteral("Reading Tags..."));
    EXPECT_EQ(status[1].at(0).toString(), QStringLiteral("Full BPM Analyze:"));
    ASSERT_EQ(firstWorker().enqueued.size(), 200);
    EXPECT_EQ(firstWorker().enqueued[0].priority, 1);
    EXPECT_EQ(firstWorker().enqueued[0].kinds, allAnalyzeKinds());
    EXPECT_FLOAT_EQ(firstWorker().enqueued[0].tempoHint, 126.0f);
    EXPECT_TRUE(db()->isAnalysisPassRunning());
    finishBatch();
    EXPECT_FALSE(db()->isAnalysisPassRunning());
}

TEST_F(LibraryAnalysis, AStopDuringTheLibraryPassEndsItBeforeAnyAnalysis)
{
    test::FakeTagReader tags;
    const QString a = musicTrack(QStringLiteral("a.mp3"))->absolutePath();
    const QString b = musicTrack(QStringLiteral("b.mp3"))->absolutePath();
    tags.holdAt(b);
    // The reader is held at the second file while another thread asks for the stop. The request
    // must come before release(), or the pass could open the third file before it sees the flag.
    std::thread stopper([&] {
        EXPECT_TRUE(tags.waitUntilHeld());
        db()->requestStop();
        tags.release();
    });
    db()->requestStop(); // left from an earlier job: does not count
    db()->analyseLibrary({a, b, a});
    stopper.join();
    EXPECT_FALSE(db()->isAnalysisPassRunning());
    // No analysis was queued, so not even the workers were created, and the last entry of the list
    // was never opened.
    EXPECT_TRUE(workers().empty());
    EXPECT_EQ(tags.opened(), (QStringList{a, b}));
}

// With no track to queue, no worker would ever end and close the pass, so the library has to close
// it itself.
TEST_F(LibraryAnalysis, AFullAnalysisOfAnEmptyLibraryEndsAtOnce)
{
    db()->queueFullAnalysis();
    EXPECT_FALSE(db()->isAnalysisPassRunning());
    EXPECT_FALSE(db()->isBusy());
}

// Jobs 2 and 5 act only while a pass runs, and 4 and 6 are ignored when their own job is idle.
// Another number, such as 3, stops the workers but leaves the stop request unset.
TEST_F(LibraryAnalysis, StopAnalysisActsOnlyForAJobThatRuns)
{
    const struct
    {
        const char *name;
        int job;
        bool pass;
        bool stopsWorkers;
        bool stopRequested;
    } cases[] = {
        {"library pass without a pass", 2, false, false, false},
        {"full analysis without a pass", 5, false, false, false},
        {"library pass", 2, true, true, true},
        {"full analysis", 5, true, true, true},
        {"relocation that does not run", 4, false, false, false},
        {"loading that does not run", 6, false, false, false},
        {"any other job", 3, false, false, true},
    };
    const QString path = musicTrack(QStringLiteral("a.mp3"))->absolutePath();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Makes sure that running workers exist in each case, so an unchanged stop count means the
        // call was ignored and not that there was nothing to stop.
        db()->analyzeTrack(QStringLiteral("deck"), 90.0f, 1, 1, {});
        if (c.pass)
            db()->queueFullAnalysis();
        // The fake's stop counter keeps growing from case to case, so only the difference is
        // compared.
        const int stopsBefore = firstWorker().stops;
        const bool stopBefore = db()->isStopRequested();
        ASSERT_FALSE(stopBefore);
        db()->stopAnalysis(c.job);
        EXPECT_EQ(firstWorker().stops - stopsBefore, c.stopsWorkers ? 1 : 0);
        EXPECT_EQ(db()->isStopRequested(), c.stopRequested);
        if (c.stopsWorkers) {
            // The requests are forgotten: the pass's file is asked for again.
            const int asked = firstWorker().enqueued.size();
            db()->analyzeTrack(path, 90.0f, 0, 0, {});
            EXPECT_EQ(firstWorker().enqueued.size(), asked + 1);
        }
        finishBatch();
        // A stop request outlives the batch, and starting a full analysis is what resets it. This
        // extra round gives the next case a cleared flag, and its batch must then be ended as
        // well.
        db()->queueFullAnalysis(); // clears the stop request
        finishBatch();
    }
}

TEST_F(LibraryAnalysis, StoppingTheWorkersStopsTheRunningOnesAndForgetsTheRequests)
{
    if (slotCount() < 2)
        GTEST_SKIP() << "needs two workers";
    db()->analyzeTrack(QStringLiteral("a"), 90.0f, 0, 0, {});
    // This worker has already ended, so stopAnalysisThreads() must pass it over, while each of the
    // others gets exactly one stop.
    workers().back()->endRun();
    db()->stopAnalysisThreads();
    for (FakeAnalysisThread *worker : workers())
        EXPECT_EQ(worker->stops, worker == workers().back() ? 0 : 1);
    db()->analyzeTrack(QStringLiteral("a"), 90.0f, 0, 0, {});
    EXPECT_EQ(firstWorker().enqueued.size(), 2);
    finishBatch();
}

TEST_F(LibraryAnalysis, AStoppedScanEndsTheBatch)
{
    musicTrack(QStringLiteral("a.mp3"));
    db()->queueFullAnalysis();
    // Spy and log are attached after the pass has started, so they catch only what the stopped
    // scan itself causes.
    QSignalSpy shown(db(), &VPlaylistDatabase::show_stop_analyze);
    test::LogCapture log;
    db()->scan_bpm_thread_stopped();
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Scan BPM Thread stopped")});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_FALSE(shown[0].at(0).toBool());
    EXPECT_FALSE(db()->isAnalysisPassRunning());
    // The path was already enqueued by the pass. That it is accepted again shows that ending the
    // batch also forgot its requests.
    db()->analyzeTrack(firstWorker().enqueued[0].path, 90.0f, 0, 0, {});
    EXPECT_EQ(firstWorker().enqueued.size(), 2);
    finishBatch();
}

TEST_F(LibraryAnalysis, ShutdownStopsTheRunningWorkersAndDeletesThemAll)
{
    db()->analyzeTrack(QStringLiteral("a"), 90.0f, 0, 0, {});
    workers().back()->endRun();
    // Recorded before the shutdown, because the workers no longer exist afterwards. A running
    // worker counts as 1 and an ended one as 0, which is also the number of stops each should have
    // received when it is deleted.
    std::vector<int> running;
    for (FakeAnalysisThread *worker : workers())
        running.push_back(worker->isRunning() ? 1 : 0);
    shutdownLibrary();
    // Each worker's stop count as it was deleted, in slot order.
    EXPECT_EQ(FakeAnalysisThread::destroyedStops(), running);
}

} // namespace
} // namespace dj::dbase
