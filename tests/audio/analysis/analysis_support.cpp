/*
 * Records what an analysis worker emits and lets a test step in at that moment. Signals are
 * handled on the thread that emits them, stored under a lock and then passed to an optional hook,
 * which may block the worker, as FirstSignalHold does. The remaining helpers reset the shared
 * queue, build requests and files, and read the overview's bytes.
 */
#include "tests/audio/analysis/analysis_support.h"

#include "audio/analysis/analyze_queue.h"
#include "common/time_profile.h"
#include "dbase/analysis_thread.h"
#include "platform/audio/bass.h"

#include <QtEndian>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace dj::test {

// The worker is the context object, so the connections last as long as it does, not as long as the
// recorder. The recorder therefore has to outlive the last signal.
WorkerRecorder::WorkerRecorder(dbase::AnalysisThread *worker, std::function<void(const WorkerSignal &)> hook)
    : m_hook(std::move(hook))
{
    QObject::connect(
        worker, &dbase::AnalysisThread::bpm_results, worker,
        [this](AUDIOEnum code, int id, QVariant payload) { record(WorkerSignal::Tempo, code, id, payload); },
        Qt::DirectConnection);
    QObject::connect(
        worker, &dbase::AnalysisThread::key_results, worker,
        [this](AUDIOEnum code, int id, QVariant payload) { record(WorkerSignal::Key, code, id, payload); },
        Qt::DirectConnection);
    QObject::connect(
        worker, &dbase::AnalysisThread::analyze_message, worker,
        [this](AUDIOEnum code, int id, QVariant payload) { record(WorkerSignal::Message, code, id, payload); },
        Qt::DirectConnection);
}

void WorkerRecorder::record(WorkerSignal::Kind kind, AUDIOEnum code, int id, const QVariant &payload)
{
    WorkerSignal signal{kind, code, id, payload, common::getTimeSeconds()};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signals.push_back(signal);
    }
    // Called with the lock released, because a hook may block or cause further signals, which come
    // back through record.
    if (m_hook)
        m_hook(signal);
}

std::vector<WorkerSignal> WorkerRecorder::all() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signals;
}

// Keeps repeats, so a path that reached the state twice is listed twice.
QStringList WorkerRecorder::pathsWithState(int state) const
{
    QStringList paths;
    for (const AudioAnalyzeData &message : messages()) {
        if (message.state == state)
            paths << message.path;
    }
    return paths;
}

// The returned function keeps a pointer to this object, which must outlive it. Only the first
// signal blocks; later ones return at once.
std::function<void(const WorkerSignal &)> FirstSignalHold::hook(int lingerMs)
{
    return [this, lingerMs](const WorkerSignal &) {
        if (m_held.exchange(true))
            return;
        // Gives up after 1000 sleeps of 5 ms, about 5 seconds, so a test that fails before
        // releasing does not hang the worker.
        for (int i = 0; i < 1000 && !m_released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
    };
}

void clearAnalyzeQueue()
{
    audio::AnalyzeQueue &queue = audio::AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.front.clear();
    queue.background.clear();
    // A path left here would make a later worker drop its request as already being analysed.
    queue.inProgress.clear();
}

void initNoSoundDevice()
{
    // Device 0 is BASS's "no sound" device. Initialising it again fails, and then it is only
    // selected for the current thread.
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        BASS_SetDevice(0);
}

AnalyzeRequest makeRequest(const QString &path, const QSet<int> &kinds, int priority, int id)
{
    AnalyzeRequest request;
    request.path = path;
    request.kinds = kinds;
    request.priority = priority;
    request.id = id;
    return request;
}

QString TrackFolder::wav(const QString &name, const AudioBuffer &buffer)
{
    const QString file = path(name);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value;
    // the path is returned even if writing failed.
    EXPECT_TRUE(writeWav(file, buffer)) << file.toStdString();
    return file;
}

// A column is two little-endian 16-bit values, upper then lower: column 1000 has its upper bound
// at byte 4000 and its lower at 4002. The column must lie within the overview, as nothing checks
// it here.
int overviewUpper(const QByteArray &overview, int column)
{
    return qFromLittleEndian<quint16>(overview.constData() + 4 * column);
}

int overviewLower(const QByteArray &overview, int column)
{
    return qFromLittleEndian<quint16>(overview.constData() + 4 * column + 2);
}

} // namespace dj::test
