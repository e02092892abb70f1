#pragma once

// The newest value handed from one writer thread to one reader thread,
// wait-free on both sides. Three slots rotate through one atomic index word,
// so neither side ever touches the slot the other one uses: the reader always
// gets a whole value written by one publish, and never one older than the
// value it took before. Neither side allocates or waits; publish copies the
// value into a slot, so a real-time writer hands over values whose copy
// assignment does not allocate.

#include <array>
#include <atomic>
#include <cstdint>

namespace dj::platform {

template<typename T>
class TripleBuffer
{
public:
    TripleBuffer() = default;
    explicit TripleBuffer(const T &initial) { reset(initial); }

    // Not thread-safe: before the writer and the reader start.
    void reset(const T &initial)
    {
        for (T &slot : m_slots)
            slot = initial;
        m_back = 0;
        m_middle.store(1, std::memory_order_relaxed);
        m_front = 2;
    }

    // Writer.
    void publish(const T &value)
    {
        m_slots[m_back] = value;
        const std::uint8_t previous = m_middle.exchange(std::uint8_t(m_back | kFresh), std::memory_order_acq_rel);
        m_back = previous & kIndexMask;
    }

    // Reader: takes the newest published value when one came since the last
    // take; false when none did.
    bool update()
    {
        if (!(m_middle.load(std::memory_order_relaxed) & kFresh))
            return false;
        const std::uint8_t previous = m_middle.exchange(m_front, std::memory_order_acq_rel);
        m_front = previous & kIndexMask;
        return true;
    }

    // Reader: the value taken last.
    const T &current() const { return m_slots[m_front]; }

    // Reader: the newest published value (the last one again when nothing new came).
    const T &read()
    {
        update();
        return current();
    }

private:
    static constexpr std::uint8_t kFresh = 0x4;
    static constexpr std::uint8_t kIndexMask = 0x3;

    std::array<T, 3> m_slots{};
    std::uint8_t m_back = 0;               // writer only
    std::atomic<std::uint8_t> m_middle{1}; // index, with kFresh while not taken
    std::uint8_t m_front = 2;              // reader only
};

} // namespace dj::platform
