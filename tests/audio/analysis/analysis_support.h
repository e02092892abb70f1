#pragma once

// What the analysis tests share: a recorder of a worker's signals, the
// shared queue reset between tests, requests and generated track files.

#include "common/analyze_request.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "tests/support/audio_fixtures.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace dj::dbase {
class AnalysisThread;
}

namespace dj::test {

// One signal of a worker, recorded on the thread that emitted it.
struct WorkerSignal
{
    enum Kind { Tempo, Key, Message };
    Kind kind = Message;
    AUDIOEnum code = AUDIO_ANALYZE;
    int id = 0;
    QVariant payload;
    double time = 0.0; // the seconds clock at emission

    AudioAnalyzeData message() const { return payload.value<AudioAnalyzeData>(); }
    AUDIOBPMResults tempo() const { return payload.value<AUDIOBPMResults>(); }
    AUDIOKeyResults key() const { return payload.value<AUDIOKeyResults>(); }
};

// Records the three signals of a worker through direct connections, so that
// the order and the emitting thread's view are kept. The hook, set before the
// worker runs, is called on the emitting thread after each signal is recorded.
class WorkerRecorder
{
public:
    explicit WorkerRecorder(dbase::AnalysisThread *worker,
                            std::function<void(const WorkerSignal &)> hook = {});

    std::vector<WorkerSignal> all() const;
    std::vector<AudioAnalyzeData> messages() const { return payloads<AudioAnalyzeData>(WorkerSignal::Message); }
    std::vector<AUDIOBPMResults> tempoResults() const { return payloads<AUDIOBPMResults>(WorkerSignal::Tempo); }
    std::vector<AUDIOKeyResults> keyResults() const { return payloads<AUDIOKeyResults>(WorkerSignal::Key); }
    // The paths of the analyze messages with the given state, in order.
    QStringList pathsWithState(int state) const;

private:
    void record(WorkerSignal::Kind kind, AUDIOEnum code, int id, const QVariant &payload);
    template<typename T>
    std::vector<T> payloads(WorkerSignal::Kind kind) const
    {
        std::vector<T> out;
        for (const WorkerSignal &signal : all()) {
            if (signal.kind == kind)
                out.push_back(signal.payload.value<T>());
        }
        return out;
    }

    const std::function<void(const WorkerSignal &)> m_hook;
    mutable std::mutex m_mutex;
    std::vector<WorkerSignal> m_signals;
};

// Holds a worker at its first signal until the test releases it (or five
// seconds have passed), so that the test acts while an analysis is under way.
class FirstSignalHold
{
public:
    // The recorder's hook; after the release it lingers `lingerMs` more.
    std::function<void(const WorkerSignal &)> hook(int lingerMs = 0);
    bool held() const { return m_held; }
    void release() { m_released = true; }

private:
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_released{false};
};

// Empties the lanes and the in-progress list of the shared queue.
void clearAnalyzeQueue();
// The audio layer's no-sound device, which decoding streams need.
void initNoSoundDevice();

// A folder for the generated tracks of one test.
class TrackFolder
{
public:
    // Writes the buffer as a 16-bit WAV named `name`; returns its path.
    QString wav(const QString &name, const AudioBuffer &buffer);
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// A test of the analysis on the no-sound device, with the shared queue empty
// before and after it and a folder for its tracks.
class AnalysisTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initNoSoundDevice();
        clearAnalyzeQueue();
    }
    void TearDown() override { clearAnalyzeQueue(); }

    TrackFolder m_folder;
};

AnalyzeRequest makeRequest(const QString &path, const QSet<int> &kinds = allAnalyzeKinds(), int priority = 0,
                           int id = 0);

// The peak column `column` of an overview: the upper and the lower bound.
int overviewUpper(const QByteArray &overview, int column);
int overviewLower(const QByteArray &overview, int column);

} // namespace dj::test
