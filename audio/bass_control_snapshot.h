#pragma once

#include "audio/engine_types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace dj::audio {

// What the master output's audio thread records once per block for the
// engine's monitor tick.
struct EngineBlockSnapshot
{
    AudioSongPos songPos;                 // deck positions in seconds, -1 without track
    std::array<bool, 4> inSync{};         // deck tempo and phase follow the master
};

// A single-writer, single-reader hand-over of the newest value: the writer
// (an audio thread) never waits and never allocates, the reader always gets a
// whole value written by one publish. Three slots rotate through one atomic
// index word, so neither side ever touches the slot the other one uses.
template <typename T>
class TripleBuffer
{
    static_assert(std::is_trivially_copyable<T>::value, "copied by the audio thread");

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

    void publish(const T &value)
    {
        m_slots[m_back] = value;
        const std::uint8_t previous = m_middle.exchange(std::uint8_t(m_back | kFresh), std::memory_order_acq_rel);
        m_back = previous & kIndexMask;
    }

    // The newest published value (the last one again when nothing new came).
    const T &read()
    {
        if (m_middle.load(std::memory_order_relaxed) & kFresh) {
            const std::uint8_t previous = m_middle.exchange(m_front, std::memory_order_acq_rel);
            m_front = previous & kIndexMask;
        }
        return m_slots[m_front];
    }

private:
    static constexpr std::uint8_t kFresh = 0x4;
    static constexpr std::uint8_t kIndexMask = 0x3;

    std::array<T, 3> m_slots{};
    std::uint8_t m_back = 0;                 // writer only
    std::atomic<std::uint8_t> m_middle{1};   // index, with kFresh when unread
    std::uint8_t m_front = 2;                // reader only
};

} // namespace dj::audio
