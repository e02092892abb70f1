// The MIDI monitor open on a controller that sends 10,000 messages a second:
// how much of one core the GUI thread spends (its own processor time over the
// run), how late a 16 ms timer of the GUI thread comes at worst, and whether
// the monitor's lines are the last ten messages once the flood stops. One
// second by default; QUAVEX_MONITOR_BENCH_SECONDS sets the length (5 for the
// figures reported).

#include "bench_application.h"

#include "midi/mapping_model.h"
#include "midi/midi_controller.h"
#include "midi/midi_utils.h"
#include "settings/controllers/midi_debug_widget.h"
#include "tests/support/fake_controllers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>


namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessagesPerSecond = 10000;
constexpr int kProbeMilliseconds = 16;

int runSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QUAVEX_MONITOR_BENCH_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 1;
}

quint32 messageNumber(int index)
{
    return dj::test::shortMessage(0xB0 + index % 16, (index / 16) % 128, index % 128);
}

// The monitor's lines for the last ten of `count` messages, message i carrying timestamp i.
QString expectedLines(int count)
{
    QString lines = QStringLiteral("STATUS\tDATA1\tDATA2\tTIMESTAMP\n");
    for (int index = count - 10; index < count; ++index) {
        const quint32 message = messageNumber(index);
        lines += QStringLiteral("%1\t%2\t%3\t%4\n")
                     .arg(message & 0xFFu, 2, 16, QLatin1Char('0'))
                     .arg((message >> 8) & 0xFFu, 2, 16, QLatin1Char('0'))
                     .arg((message >> 16) & 0xFFu, 2, 16, QLatin1Char('0'))
                     .arg(index, 0, 16);
    }
    return lines;
}

bool waitUntil(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A 16 ms timer of the GUI thread that notes how late it comes at worst.
class LatenessProbe
{
public:
    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeMilliseconds);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            m_worstMs = std::max(m_worstMs,
                                 std::chrono::duration<double, std::milli>(now - m_last).count() - kProbeMilliseconds);
            m_last = now;
        });
    }

    void start()
    {
        m_timer.start();
        m_last = Clock::now();
    }

    double worstLateMs() const { return m_worstMs; }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    double m_worstMs = 0;
};

// The probe alone in the event loop for a second: how late the machine itself makes it.
double idleWorstLateMs()
{
    LatenessProbe probe;
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    probe.start();
    loop.exec();
    return probe.worstLateMs();
}

void BM_MidiMonitorOpen_10000MessagesPerSecond(benchmark::State &state)
{
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    // Identity queries that nobody answers wait on a clock that runs only as they sleep.
    std::atomic<double> queryTime{0};
    dj::midi::MidiClock::install([&] { return queryTime.load(); },
                                 [&](int milliseconds) { queryTime.store(queryTime.load() + milliseconds / 1000.0); });

    const QString port = QStringLiteral("Bench Controller");
    dj::test::FakeMidiBackend midi;
    midi.addPort(port);
    dj::console_id device;
    device.names = QStringList{port};
    dj::midi::activeConsoles = {device};
    dj::midi::MidiController *manager = dj::midi::MidiController::instance();
    if (!manager->rescanDevices() || !waitUntil([&] { return midi.openStreams(port) == 2; }, 10000)) {
        state.SkipWithError("the controller did not open");
        return;
    }
    const int count = kMessagesPerSecond * runSeconds();

    const double idleLateMs = idleWorstLateMs();
    for (auto _ : state) {
        dj::midiDebugWidget monitor(device);
        monitor.show();
        auto *log = monitor.findChild<QTextEdit *>(QStringLiteral("_logTextEdit"));

        LatenessProbe probe;
        QEventLoop loop;
        const double cpuStart = dj::bench::threadCpuSeconds();
        const Clock::time_point start = Clock::now();
        probe.start();
        std::thread sender([&] {
            const auto spacing = std::chrono::nanoseconds(1000000000 / kMessagesPerSecond);
            for (int index = 0; index < count; ++index) {
                std::this_thread::sleep_until(start + index * spacing);
                midi.push(port, messageNumber(index), index);
            }
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        sender.join();
        const QString expected = expectedLines(count);
        const bool right = waitUntil([&] { return log->toPlainText() == expected; }, 2000);
        const double cpu = dj::bench::threadCpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["gui_cpu_percent"] = 100.0 * cpu / wall;
        state.counters["timer_worst_late_ms"] = probe.worstLateMs();
        state.counters["last_ten_right"] = right ? 1 : 0;
        state.counters["messages"] = count;
        state.counters["timer_worst_late_idle_ms"] = idleLateMs;
        if (!right)
            state.SkipWithError("the monitor's lines are not the last ten messages");
    }
    dj::midi::MidiController::deleteInstance();
    dj::midi::MidiClock::install({}, {});
    dj::midi::activeConsoles.clear();
}
BENCHMARK(BM_MidiMonitorOpen_10000MessagesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
