/*
 * Polls the manager's device list from its own thread and emits midiChanged() after a change, then
 * stays disarmed until the manager's portmidiUpdated signal arms it again. The flags are atomic;
 * the mutex serves the interruptible sleep and the shutdown.
 */
#include "midi/midi_monitor_thread.h"

#include "midi/midi_controller.h"

namespace dj::midi {

namespace {

constexpr int watchInterval = 500;

} // namespace

MidiMonitorThread::MidiMonitorThread()
    : m_manager(MidiController::instance())
{
    // The context object is the manager, so the destructor must cut this connection itself. The
    // lambda runs in the emitting thread and only sets an atomic.
    m_rearm = connect(m_manager, &MidiController::portmidiUpdated, m_manager, [this] { arm(); },
                      Qt::DirectConnection);
}

MidiMonitorThread::~MidiMonitorThread()
{
    disconnect(m_rearm);
    {
        // Setting the flag under the lock keeps pause() from missing the wake between its test and
        // its sleep.
        std::lock_guard<std::mutex> locker(m_sleepLock);
        m_stop.store(true);
    }
    m_wake.notify_all();
    wait();
    std::lock_guard<std::mutex> locker(m_sleepLock);
}

void MidiMonitorThread::arm()
{
    m_armed.store(true);
}

bool MidiMonitorThread::isArmed() const
{
    return m_armed.load();
}

void MidiMonitorThread::run()
{
    while (!m_stop.load()) {
        if (m_armed.load() && m_manager->deviceListChanged()) {
            // Disarmed before the pauses, so that a rescan during them can arm the watch again
            // without being overwritten.
            m_armed.store(false);
            pause(watchInterval);
            pause(watchInterval);
            if (!m_stop.load())
                emit midiChanged();
            continue;
        }
        pause(watchInterval);
    }
    // The race checker does not see QThread::wait(); this lock hands the loop's end to the destructor.
    std::lock_guard<std::mutex> locker(m_sleepLock);
}

void MidiMonitorThread::pause(int milliseconds)
{
    std::unique_lock<std::mutex> locker(m_sleepLock);
    m_wake.wait_for(locker, std::chrono::milliseconds(milliseconds), [this] { return m_stop.load(); });
}

} // namespace dj::midi
