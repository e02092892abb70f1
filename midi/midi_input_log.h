#pragma once

#include <QVector>
#include <QtGlobal>

#include <array>
#include <atomic>

namespace dj::midi {

// The last messages received from one controller, kept while the MIDI monitor
// watches it. The controller's input thread records without lock or
// allocation; the GUI thread reads the newest entries whenever it draws.
class MidiInputLog
{
public:
    static constexpr int kKept = 10;

    struct Entry
    {
        quint32 message = 0; // status byte lowest
        qint32 timestamp = 0;
    };

    // Input thread.
    void record(quint32 message, qint32 timestamp) noexcept;
    // The number of messages recorded so far.
    quint64 count() const noexcept;
    // The newest recorded messages after the first `since`, oldest first and
    // at most kKept. `since` becomes the count they reach: a message still
    // being written stops the list there and is read next time.
    QVector<Entry> newest(quint64 &since) const;

private:
    // Room for the kept entries and for those written while they are read.
    static constexpr int kSlots = 32;

    struct Slot
    {
        // Number of the message in the slot + 1; 0 while it is being written.
        std::atomic<quint64> sequence{0};
        std::atomic<quint64> packed{0};
    };

    std::array<Slot, kSlots> m_slots;
    std::atomic<quint64> m_claimed{0};
};

} // namespace dj::midi
