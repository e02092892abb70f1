// Latency of a controller message from the device to the engine: a fake MIDI
// port's message read by the controller's input thread, matched, and its
// action delivered by a queued connection to a receiver in an engine thread,
// while other threads keep the processor busy. 10,000 messages at 10,000 a
// second; reports the median and 99th percentile in milliseconds.

#include "bench_application.h"

#include "common/app_settings.h"
#include "midi/mapping_model.h"
#include "midi/midi_input_thread.h"
#include "tests/support/fake_controllers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessages = 10000;
// 10,000 messages spaced 100 µs apart take one second to send.
constexpr auto kMessageSpacing = std::chrono::microseconds(100);

// Stands in for the engine: records when each action arrives, in its own thread.
class EngineStandIn : public QObject
{
public:
    // Keeps a reference, so the vector must outlive this object and already have its full size;
    // received() never grows it.
    explicit EngineStandIn(std::vector<Clock::time_point> &arrivals)
        : m_arrivals(arrivals)
    {
    }

    // Runs in the engine thread, the sole writer of the count, so a relaxed load is enough. The
    // time is stored before the release store, so a thread that reads the new count through
    // count() also sees that time. Arrivals beyond the vector's size are counted but not stored.
    void received(dj::UIActionEnum, int, const dj::control_value &)
    {
        const int index = m_count.load(std::memory_order_relaxed);
        if (index < int(m_arrivals.size()))
            m_arrivals[size_t(index)] = Clock::now();
        m_count.store(index + 1, std::memory_order_release);
    }

    int count() const { return m_count.load(std::memory_order_acquire); }

private:
    std::vector<Clock::time_point> &m_arrivals;
    std::atomic<int> m_count{0};
};

// Threads that spin on arithmetic until stopped.
class BusyThreads
{
public:
    explicit BusyThreads(int count)
    {
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this] {
                // volatile keeps the compiler from dropping arithmetic whose result is never used.
                volatile double sink = 1.0;
                while (!m_stop.load(std::memory_order_relaxed))
                    sink = sink * 1.0000001 + 1e-9;
            });
        }
    }
    ~BusyThreads()
    {
        // The flag has to be set before joining, or the loops would never end.
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Sorts its own copy, leaving the caller's order alone. For 10,000 latencies and 0.99 the index is
// 9900; the min keeps a fraction of 1 on the last element. The list must not be empty, as size() -
// 1 would wrap.
double percentileMs(std::vector<double> latencies, double fraction)
{
    std::sort(latencies.begin(), latencies.end());
    const size_t index = std::min(latencies.size() - 1, size_t(fraction * double(latencies.size())));
    return latencies[index];
}

void BM_ControllerMessageToEngine_2BusyThreads(benchmark::State &state)
{
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);

    const QString port = QStringLiteral("Bench Controller");
    dj::test::FakeMidiBackend midi;
    midi.addPort(port);
    midi.initialize();
    dj::console_id device;
    device.names = QStringList{port};
    dj::midi::ControlMapping fader;
    fader.action = dj::UI_LEVEL;
    fader.channel = 1;
    fader.control.name = QStringLiteral("fader");
    dj::midi::ControlInput input;
    input.type = dj::midi::CT_INTERVAL;
    // Matches the bytes pushed below: B0, 07, then the fader's value as the third byte.
    input.midi.parse(QStringLiteral("B0 07 {value}"));
    fader.control.inputs.append(input);
    dj::midi::deviceMappings.clear();
    dj::midi::mappingsForDevice(dj::midi::deviceMappings, device).append(fader);

    std::vector<double> latencies;
    for (auto _ : state) {
        std::vector<Clock::time_point> sent(kMessages);
        std::vector<Clock::time_point> arrivals(kMessages);
        QThread engineThread;
        EngineStandIn engine(arrivals);
        // Moved before any message is sent, so the queued connection runs received() in
        // engineThread.
        engine.moveToThread(&engineThread);
        engineThread.start();
        {
            dj::midi::MidiInputThread thread(device);
            QObject::connect(&thread, &dj::midi::MidiInputThread::send_midi_action, &engine,
                             &EngineStandIn::received, Qt::QueuedConnection);
            thread.start();
            // setPriority affects only a running thread, hence after start().
            thread.setPriority(QThread::LowestPriority);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Declared last in this block, so the busy threads stop first, and only after the wait
            // for the last arrivals.
            BusyThreads busy(2);
            const Clock::time_point start = Clock::now();
            for (int index = 0; index < kMessages; ++index) {
                // Counted from the start rather than from the previous message, so a late wake-up
                // doesn't shift the rest: message 250 is due at 25 ms regardless.
                const Clock::time_point due = start + index * kMessageSpacing;
                std::this_thread::sleep_until(due);
                // Taken before the push, so the latency includes handing the message to the port.
                sent[size_t(index)] = Clock::now();
                midi.push(port, dj::test::shortMessage(0xB0, 0x07, index % 128));
            }
            const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
            while (engine.count() < kMessages && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // After wait() returns nothing writes to arrivals any more, and the vector can be read
        // from this thread.
        engineThread.quit();
        engineThread.wait();
        if (engine.count() < kMessages) {
            state.SkipWithError("messages were lost");
            break;
        }
        // Pairs the nth arrival with the nth message, which relies on one action per message,
        // delivered in order.
        for (int index = 0; index < kMessages; ++index)
            latencies.push_back(std::chrono::duration<double, std::milli>(arrivals[size_t(index)] - sent[size_t(index)])
                                    .count());
    }
    // Lost messages leave the list empty, which percentileMs can't take.
    if (latencies.empty())
        return;
    state.counters["p50_ms"] = percentileMs(latencies, 0.5);
    state.counters["p99_ms"] = percentileMs(latencies, 0.99);
    dj::midi::deviceMappings.clear();
}
// One iteration already sends all 10,000 messages. Wall time is used because this thread mostly
// sleeps, which CPU time would not show.
BENCHMARK(BM_ControllerMessageToEngine_2BusyThreads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
