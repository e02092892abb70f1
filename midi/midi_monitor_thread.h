#pragma once

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace dj::midi {

class MidiController;

// Watches the system's MIDI device list at a low priority and reports a
// change once; it tests again only after it was re-armed by the manager's
// rescan.
class MidiMonitorThread : public QThread
{
    Q_OBJECT
public:
    MidiMonitorThread();
    // Stops the watch and waits for it to end.
    ~MidiMonitorThread() override;

    // Makes the watch test the device list again.
    void arm();
    bool isArmed() const;

signals:
    void midiChanged();

protected:
    void run() override;

private:
    // Sleeps, waking early when the watch is being stopped.
    void pause(int milliseconds);

    // The manager outlives its watch: it deletes the watch first.
    MidiController *const m_manager;
    QMetaObject::Connection m_rearm;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{true};
    std::mutex m_sleepLock;
    std::condition_variable m_wake;
};

} // namespace dj::midi
