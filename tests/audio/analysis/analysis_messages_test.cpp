/*
 * Checks the signals BassDetectBPMThread sends for a track: their order, their contents, the
 * pacing of progress, and what is left out when an analysis fails or is stopped. A typical test
 * writes a small sound file, attaches a WorkerRecorder to a fresh worker and runs the analysis
 * directly on the test thread; only the stop test starts the worker's own thread. The recorded
 * signals are reduced to a string such as PPPBKD and matched against a pattern, and later checks
 * rely on that order when they pick signals by index.
 */
#include "audio/analysis/analyze_queue.h"
#include "audio/analysis/bass_detect_bpm_thread.h"
#include "audio/tags/tags_management.h"
#include "tests/audio/analysis/analysis_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

namespace dj::audio {
namespace {

using test::makeRequest;
using test::WorkerSignal;

// The kinds of signals in emission order, as one letter each: P progress
// (state 1), D done (2), F failed (3), B tempo result, K key result.
QString shape(const std::vector<WorkerSignal> &signals_)
{
    QString out;
    // Message states index the string "?PDF" after clamping: 2 gives D, a state of 0 or less gives
    // the question mark, and one above 3 reads as F.
    for (const WorkerSignal &s : signals_) {
        if (s.kind == WorkerSignal::Tempo)
            out += 'B';
        else if (s.kind == WorkerSignal::Key)
            out += 'K';
        else
            out += "?PDF"[std::clamp(s.message().state, 0, 3)];
    }
    return out;
}

std::string kindNames(const QSet<int> &kinds)
{
    QStringList names;
    for (int kind : kinds)
        names << QString::number(kind);
    // A QSet has no fixed order, so the numbers are sorted to give the same trace text on every
    // run.
    names.sort();
    return names.join(',').toStdString();
}

class AnalysisMessagesTest : public test::AnalysisTest
{
protected:
    QString clicks(const QString &name, double seconds, int channels = 2)
    {
        return m_folder.wav(name, test::makeClicks(120.0, 0.25, seconds, 44100, channels));
    }
};

TEST_F(AnalysisMessagesTest, AFullAnalysisReportsProgressThenTheResultsThenDone)
{
    const QString path = clicks("clicks.wav", 20.0);
    BassDetectBPMThread worker;
    test::WorkerRecorder recorder(&worker);
    AnalyzeRequest request = makeRequest(path, allAnalyzeKinds(), 0, 7);
    // The flag is expected back as 1 in both the key result and the done message.
    request.overwrite = true;
    worker.enqueue(request);
    worker.processQueue(false);

    const std::vector<WorkerSignal> all = recorder.all();
    // This has to be an ASSERT: the index arithmetic below holds only when exactly three signals
    // follow the progress messages.
    ASSERT_TRUE(QRegExp("P+BKD").exactMatch(shape(all))) << shape(all).toStdString();
    for (const WorkerSignal &s : all)
        EXPECT_EQ(s.id, 7);

    // Starts below any percentage, so the first comparison passes. The file has 20 * 44100 =
    // 882000 frames, so a first block of 4096 reports about 0.46 %.
    float previous = -1.0f;
    // Leaves off the tempo, key and done signals. For PPPBKD, six signals, the count is 3, all[3]
    // is the tempo and all[4] the key.
    const size_t progressCount = all.size() - 3;
    for (size_t i = 0; i < progressCount; ++i) {
        const AudioAnalyzeData progress = all[i].message();
        EXPECT_EQ(all[i].code, AUDIO_ANALYZE);
        EXPECT_EQ(progress.kinds, allAnalyzeKinds());
        EXPECT_EQ(progress.path, path);
        EXPECT_GE(progress.progress, previous);
        EXPECT_LE(progress.progress, 99.0f);
        EXPECT_EQ(progress.current, 1);
        EXPECT_EQ(progress.total, 1);
        EXPECT_EQ(progress.sampleRate, 44100);
        EXPECT_EQ(progress.key, -1);
        EXPECT_TRUE(progress.waveform.isEmpty());
        previous = progress.progress;
    }
    // The first block always reports; the last progress is the 99 % one.
    EXPECT_NEAR(all.front().message().progress, 4096.0 / (20.0 * 44100.0) * 100.0, 1e-3);
    EXPECT_EQ(all[progressCount - 1].message().progress, 99.0f);

    const AUDIOBPMResults tempo = all[progressCount].tempo();
    EXPECT_EQ(all[progressCount].code, AUDIO_BPM_RESULTS);
    EXPECT_EQ(tempo.path, path);
    const AUDIOKeyResults key = all[progressCount + 1].key();
    EXPECT_EQ(all[progressCount + 1].code, AUDIO_KEY_RESULTS);
    EXPECT_EQ(key.path, path);
    EXPECT_EQ(key.overwrite, 1);

    const AudioAnalyzeData done = all.back().message();
    EXPECT_EQ(done.state, ANALYZE_DONE);
    EXPECT_EQ(done.kinds, allAnalyzeKinds());
    EXPECT_EQ(done.path, path);
    EXPECT_EQ(done.overwrite, 1);
    EXPECT_EQ(done.progress, 100.0f);
    // The tempo result is narrowed to float first, because the done message carries its tempo in
    // that type and a wider value could differ in the last digits.
    EXPECT_EQ(done.bpm, float(tempo.bpm));
    EXPECT_EQ(done.key, key.key);
    EXPECT_EQ(done.current, 1);
    EXPECT_EQ(done.total, 1);
    EXPECT_EQ(done.sampleRate, 44100);
    EXPECT_GT(done.danceability, 0.0f);
    ASSERT_EQ(done.waveform.size(), 8192);
    // The size is the same with or without waveform data, so only a byte other than zero shows
    // that something was written.
    EXPECT_NE(done.waveform, QByteArray(8192, '\0'));
    EXPECT_EQ(done.error.code, 0);
    // A finished track has to leave the queue, or it would still count as waiting.
    EXPECT_FALSE(worker.isQueued(path));
}

TEST_F(AnalysisMessagesTest, EveryAnalysisSendsATempoResultAndOnlyWhatItsKindsAskFor)
{
    const QString path = clicks("kinds.wav", 6.0);
    // None of these sets contains ANALYZE_BPM, so the tempo result still arrives but carries -1
    // and no beats.
    const QSet<int> kindSets[] = {{ANALYZE_KEY}, {ANALYZE_WAVEFORM}, {ANALYZE_ENERGY, ANALYZE_GAIN}, {ANALYZE_BARS}};
    for (const QSet<int> &kinds : kindSets) {
        SCOPED_TRACE(testing::Message() << "kinds " << kindNames(kinds));
        BassDetectBPMThread worker;
        test::WorkerRecorder recorder(&worker);
        worker.advancedAnalyze(makeRequest(path, kinds));

        const std::vector<AUDIOBPMResults> tempo = recorder.tempoResults();
        // Must hold before tempo[0] is read in the checks below.
        ASSERT_EQ(tempo.size(), 1u);
        EXPECT_EQ(tempo[0].bpm, -1.0);
        EXPECT_TRUE(tempo[0].beats.isEmpty());
        EXPECT_EQ(tempo[0].path, path);
        EXPECT_EQ(recorder.keyResults().size(), kinds.contains(ANALYZE_KEY) ? 1u : 0u);

        const AudioAnalyzeData done = recorder.messages().back();
        ASSERT_EQ(done.state, ANALYZE_DONE);
        EXPECT_EQ(done.bpm, -1.0f);
        if (!kinds.contains(ANALYZE_KEY)) {
            EXPECT_EQ(done.key, -1);
        }
        // Without the gain kind the done message is expected to carry -10 as its loudness.
        if (!kinds.contains(ANALYZE_GAIN)) {
            EXPECT_EQ(done.loudness, -10.0f);
        }
        // Compares two truth values, so it fails both when energy was asked for and is missing and
        // when it appears unasked.
        EXPECT_EQ(done.danceability > 0.0f, kinds.contains(ANALYZE_ENERGY));
        ASSERT_EQ(done.waveform.size(), 8192);
        EXPECT_EQ(done.waveform != QByteArray(8192, '\0'), kinds.contains(ANALYZE_WAVEFORM));
    }
}

TEST_F(AnalysisMessagesTest, ProgressIsReportedAtMostEveryTenthOfASecond)
{
    const QString path = m_folder.wav("long.wav", test::makeSine(440.0, 60.0, 44100, 1));
    BassDetectBPMThread worker;
    int slowed = 0;
    // Holding up the first progress messages makes the next blocks due.
    test::WorkerRecorder recorder(&worker, [&](const WorkerSignal &s) {
        // The counter comes last in the condition, so only progress messages raise it. The first
        // three each sleep 120 ms, longer than the tenth of a second between reports, which makes
        // the next block due however fast the machine is.
        if (s.kind == WorkerSignal::Message && s.message().state == ANALYZE_PROGRESS && slowed++ < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
    });
    worker.advancedAnalyze(makeRequest(path, {ANALYZE_WAVEFORM}));

    std::vector<double> times;
    for (const WorkerSignal &s : recorder.all()) {
        if (s.kind == WorkerSignal::Message && s.message().state == ANALYZE_PROGRESS)
            times.push_back(s.time);
    }
    times.pop_back(); // the 99 % message is not paced
    // The first message and one more after each of the three pauses make four; fewer would leave
    // too few gaps to judge the pacing.
    ASSERT_GE(times.size(), 4u);
    // Messages are stamped right after their check: a millisecond of slack.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i] - times[i - 1], 0.099) << i;
}

TEST_F(AnalysisMessagesTest, ATrackThatCannotBeAnalysedSendsOnlyTheFailedMessage)
{
    QFile notAudio(m_folder.path("text.wav"));
    ASSERT_TRUE(notAudio.open(QIODevice::WriteOnly));
    // The name ends in .wav but the content is plain text, so the extension alone must not get the
    // file through.
    notAudio.write(QByteArray(20000, 'x'));
    notAudio.close();
    // A tone of zero seconds gives a file that has a format but no frames.
    test::AudioBuffer empty = test::makeSine(440.0, 0.0);
    // Four ways to fail before any block is analysed. The 49 channels are one more than the 48
    // that FortyEightChannelsAreAnalysed expects to pass.
    struct Case
    {
        const char *name;
        QString path;
    } cases[] = {
        {"a missing file", m_folder.path("missing.wav")},
        {"a file that is not audio", notAudio.fileName()},
        {"a stream without frames", m_folder.wav("empty.wav", empty)},
        {"49 channels", m_folder.wav("many.wav", test::makeSine(440.0, 0.3, 44100, 49))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BassDetectBPMThread worker;
        test::WorkerRecorder recorder(&worker);
        // The last argument is the id that has to come back with the signal.
        worker.advancedAnalyze(makeRequest(c.path, {ANALYZE_BPM, ANALYZE_KEY}, 1, 4));
        const std::vector<WorkerSignal> all = recorder.all();
        // A failure at this point sends neither progress nor a tempo result, unlike a file that
        // breaks while it is being read.
        ASSERT_EQ(shape(all), QString("F"));
        const AudioAnalyzeData failed = all[0].message();
        EXPECT_EQ(all[0].id, 4);
        EXPECT_EQ(failed.kinds, (QSet<int>{ANALYZE_BPM, ANALYZE_KEY}));
        EXPECT_EQ(failed.path, c.path);
        EXPECT_EQ(failed.error.code, 4);
        EXPECT_EQ(failed.error.text, QString("Error analyzing %1 ...").arg(c.path));
        EXPECT_EQ(failed.error.priority, 50);
        // The in-use mark must be gone after a failure too, not only after a finished analysis.
        EXPECT_FALSE(TagsManagement::instance()->isFileInUse(c.path));
    }
}

// The accepted side of the channel limit: with 48 channels the full sequence of signals must
// appear, key result included.
TEST_F(AnalysisMessagesTest, FortyEightChannelsAreAnalysed)
{
    const QString path = m_folder.wav("48.wav", test::makeSine(440.0, 0.5, 44100, 48));
    BassDetectBPMThread worker;
    test::WorkerRecorder recorder(&worker);
    worker.advancedAnalyze(makeRequest(path, allAnalyzeKinds()));
    EXPECT_TRUE(QRegExp("P+BKD").exactMatch(shape(recorder.all()))) << shape(recorder.all()).toStdString();
}

// Whether the last read is short, empty or a whole block, the end of the
// stream keeps the results.
TEST_F(AnalysisMessagesTest, TheEndOfTheStreamKeepsTheResultsWhateverTheLastBlocksLength)
{
    // Three whole blocks of 4096 frames leave an empty last read, one frame more leaves a read of
    // a single frame, and with 100 frames the first read is already a short one.
    for (int frames : {3 * 4096, 3 * 4096 + 1, 100}) {
        SCOPED_TRACE(frames);
        test::AudioBuffer tone = test::makeSine(440.0, 1.0, 44100, 2);
        // The tone is stereo, so each frame takes two samples: 100 frames keep 200. One second has
        // 44100 frames, more than the longest case of 12289, so the resize only ever cuts.
        tone.samples.resize(2 * frames);
        const QString path = m_folder.wav(QStringLiteral("%1.wav").arg(frames), tone);
        BassDetectBPMThread worker;
        test::WorkerRecorder recorder(&worker);
        worker.advancedAnalyze(makeRequest(path, {ANALYZE_WAVEFORM, ANALYZE_ENERGY}));
        // No K is expected, since neither of the two kinds asks for the key.
        ASSERT_TRUE(QRegExp("P+BD").exactMatch(shape(recorder.all()))) << shape(recorder.all()).toStdString();
        EXPECT_NE(test::overviewUpper(recorder.messages().back().waveform, 0), 0);
    }
}

TEST_F(AnalysisMessagesTest, AFileThatFailsWhileItIsReadFailsWithoutResults)
{
    const QString path = clicks("shrinking.wav", 30.0);
    BassDetectBPMThread worker;
    bool cut = false;
    test::WorkerRecorder recorder(&worker, [&](const WorkerSignal &) {
        // std::exchange returns the old value, so the file is cut to a third once, at the first
        // signal. By then the analysis is under way, and the missing part shows up only in later
        // reads.
        if (!std::exchange(cut, true))
            QFile::resize(path, QFileInfo(path).size() / 3);
    });
    worker.advancedAnalyze(makeRequest(path, allAnalyzeKinds()));

    // A failure in mid-stream still sends a tempo result before F, but it holds no findings, and
    // the key result is left out.
    ASSERT_TRUE(QRegExp("P+BF").exactMatch(shape(recorder.all()))) << shape(recorder.all()).toStdString();
    const AUDIOBPMResults tempo = recorder.tempoResults().at(0);
    EXPECT_EQ(tempo.path, path);
    EXPECT_EQ(tempo.bpm, -1.0);
    EXPECT_TRUE(tempo.beats.isEmpty());
    EXPECT_TRUE(tempo.bars.isEmpty());
    EXPECT_FALSE(tempo.overwrite);
}

TEST_F(AnalysisMessagesTest, TheFileIsMarkedInUseWhileItIsAnalysed)
{
    const QString path = clicks("in_use.wav", 2.0);
    BassDetectBPMThread worker;
    std::vector<bool> inUse;
    // The hook runs at every signal, the done message among them, so the file has to stay marked
    // until the last signal is out. The check after the call shows that the mark is then removed.
    test::WorkerRecorder recorder(&worker, [&](const WorkerSignal &) {
        inUse.push_back(TagsManagement::instance()->isFileInUse(path));
    });
    worker.advancedAnalyze(makeRequest(path, {ANALYZE_WAVEFORM}));
    // Without a recorded signal the count of false values below would be 0 and prove nothing.
    ASSERT_FALSE(inUse.empty());
    EXPECT_EQ(std::count(inUse.begin(), inUse.end(), false), 0);
    EXPECT_FALSE(TagsManagement::instance()->isFileInUse(path));
}

TEST_F(AnalysisMessagesTest, StopEndsTheAnalysisWithAnEmptyTempoResultAndTheStoppedMessage)
{
    const QString path = clicks("stopped.wav", 60.0);
    BassDetectBPMThread worker;
    // Held until the test thread is inside stop().
    test::FirstSignalHold hold;
    test::WorkerRecorder recorder(&worker, hold.hook(50));
    worker.enqueue(makeRequest(path, allAnalyzeKinds(), 0, 2));
    // This second request only waits behind the first; its file is not created, because stop has
    // to drop it before its turn comes.
    worker.enqueue(makeRequest(m_folder.path("next.wav"), {ANALYZE_BPM}));
    worker.startThread(QThread::LowestPriority);
    // Waits until the worker thread is held in its first signal, so the stop is sure to meet a
    // running analysis and not one that has yet to start.
    while (!hold.held())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hold.release();
    worker.stop();

    // Reading the signals here relies on stop() returning only after the worker has sent its last
    // one.
    const std::vector<WorkerSignal> all = recorder.all();
    ASSERT_TRUE(QRegExp("P+BD").exactMatch(shape(all))) << shape(all).toStdString();
    // Leaves out the last two signals, tempo and done. The sum on the left avoids subtracting from
    // an unsigned size. Every progress value stays below 99, so the analysis did not run to its
    // end.
    for (size_t i = 0; i + 2 < all.size(); ++i)
        EXPECT_LT(all[i].message().progress, 99.0f);
    EXPECT_EQ(all[all.size() - 2].tempo().bpm, -1.0);
    const AudioAnalyzeData stopped = all.back().message();
    // A stopped analysis ends with the same D state as a finished one; the empty set of kinds is
    // what tells the two apart.
    EXPECT_TRUE(stopped.kinds.isEmpty());
    EXPECT_EQ(stopped.path, path);
    EXPECT_EQ(stopped.progress, 100.0f);
    EXPECT_EQ(stopped.sampleRate, 44100);
    EXPECT_EQ(stopped.current, 0);
    EXPECT_TRUE(stopped.waveform.isEmpty());
    // Stopping clears the whole queue, so the total falls to 0 and the waiting request is
    // forgotten.
    EXPECT_EQ(worker.total(), 0);
    EXPECT_FALSE(worker.isQueued(m_folder.path("next.wav")));
}

} // namespace
} // namespace dj::audio
