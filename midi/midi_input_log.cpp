/*
 * Keeps messages in a ring of slots that a thread fills without a lock while another lists the
 * newest. record() claims a running number that picks the slot, and stores number + 1 there once
 * the data is in; newest() accepts a slot only if it finds that value both before and after
 * reading the data.
 */
#include "midi/midi_input_log.h"

namespace dj::midi {

static_assert(std::atomic<quint64>::is_always_lock_free, "an input thread records without locking");

void MidiInputLog::record(quint32 message, qint32 timestamp) noexcept
{
    // A claim keeps two threads of one controller from writing one slot as the same message.
    const quint64 number = m_claimed.fetch_add(1, std::memory_order_relaxed);
    Slot &slot = m_slots[number % kSlots];
    slot.sequence.store(0, std::memory_order_relaxed);
    // Orders the 0 before the new data: a reader that sees the new packed value also sees the
    // sequence changed.
    std::atomic_thread_fence(std::memory_order_release);
    slot.packed.store((quint64(quint32(timestamp)) << 32) | message, std::memory_order_relaxed);
    slot.sequence.store(number + 1, std::memory_order_release);
}

quint64 MidiInputLog::count() const noexcept
{
    return m_claimed.load(std::memory_order_acquire);
}

QVector<MidiInputLog::Entry> MidiInputLog::newest(quint64 &since) const
{
    const quint64 end = count();
    // With since at 3 and 25 messages claimed, reading starts at 15.
    quint64 number = qMax(since, end > quint64(kKept) ? end - kKept : 0);
    QVector<Entry> entries;
    entries.reserve(kKept);
    for (; number < end; ++number) {
        const Slot &slot = m_slots[number % kSlots];
        const quint64 before = slot.sequence.load(std::memory_order_acquire);
        const quint64 packed = slot.packed.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        const quint64 after = slot.sequence.load(std::memory_order_relaxed);
        if (before != after || before < number + 1)
            break; // not written yet
        if (before > number + 1)
            continue; // overwritten by a newer one while this list was read
        entries.append({quint32(packed), qint32(quint32(packed >> 32))});
    }
    since = number;
    return entries;
}

} // namespace dj::midi
