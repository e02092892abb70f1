/*
 * Passes length-prefixed blocks through a ring buffer from one producer to one consumer without
 * locks. Head and tail are byte positions that keep growing and are masked only when the storage
 * is touched, so their difference is the number of bytes in use. Each side stores its own position
 * with release after copying, and the other side loads it with acquire before relying on those
 * bytes.
 */
#include "audio/engine/realtime_block_queue.h"

#include "platform/runtime_assert.h"

#include <algorithm>
#include <cstring>

namespace dj::audio {

namespace {

using Header = uint32_t;

std::size_t roundUpToPowerOfTwo(std::size_t value)
{
    std::size_t result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

} // namespace

// A power-of-two size lets a mask replace the modulo: 100 becomes 128 with mask 127. The minimum
// of 4 keeps the subtraction in push from going below zero.
RealtimeBlockQueue::RealtimeBlockQueue(std::size_t capacity)
    : m_mask(roundUpToPowerOfTwo(capacity < sizeof(Header) ? sizeof(Header) : capacity) - 1)
    , m_storage(new unsigned char[m_mask + 1])
{
}

bool RealtimeBlockQueue::push(const void *data, std::size_t bytes)
{
    if (bytes == 0 || bytes > capacity() - sizeof(Header))
        return false;
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    const uint64_t used = head - m_tail.load(std::memory_order_acquire);
    if (sizeof(Header) + bytes > capacity() - used)
        return false;
    const Header size = Header(bytes);
    // Header and data are both written before the head moves, so the consumer cannot see a partial
    // block.
    copyIn(head, &size, sizeof(Header));
    copyIn(head + sizeof(Header), data, bytes);
    m_head.store(head + sizeof(Header) + bytes, std::memory_order_release);
    return true;
}

int64_t RealtimeBlockQueue::nextSize() const
{
    const uint64_t tail = m_tail.load(std::memory_order_relaxed);
    if (m_head.load(std::memory_order_acquire) == tail)
        return -1;
    Header size = 0;
    copyOut(tail, &size, sizeof(Header));
    return int64_t(size);
}

void RealtimeBlockQueue::pop(void *dst)
{
    const int64_t size = nextSize();
    // On an empty queue nextSize gives -1, and dst and the tail stay untouched.
    if (!QUAVEX_ASSERT(size > 0))
        return;
    const uint64_t tail = m_tail.load(std::memory_order_relaxed);
    copyOut(tail + sizeof(Header), dst, std::size_t(size));
    m_tail.store(tail + sizeof(Header) + uint64_t(size), std::memory_order_release);
}

void RealtimeBlockQueue::discardUntil(uint64_t mark)
{
    const uint64_t tail = m_tail.load(std::memory_order_relaxed);
    // A mark at or behind the tail is ignored, as moving the tail back would bring popped blocks
    // back.
    if (mark > tail && QUAVEX_ASSERT(mark <= producedBytes()))
        m_tail.store(mark, std::memory_order_release);
}

void RealtimeBlockQueue::copyIn(uint64_t at, const void *src, std::size_t bytes)
{
    const std::size_t start = std::size_t(at) & m_mask;
    // Splits a copy that crosses the end: with 16 bytes of storage, 4 bytes at position 14 go to
    // 14 and 15, then to 0 and 1.
    const std::size_t first = std::min(bytes, capacity() - start);
    std::memcpy(m_storage.get() + start, src, first);
    std::memcpy(m_storage.get(), static_cast<const unsigned char *>(src) + first, bytes - first);
}

void RealtimeBlockQueue::copyOut(uint64_t at, void *dst, std::size_t bytes) const
{
    const std::size_t start = std::size_t(at) & m_mask;
    const std::size_t first = std::min(bytes, capacity() - start);
    std::memcpy(dst, m_storage.get() + start, first);
    std::memcpy(static_cast<unsigned char *>(dst) + first, m_storage.get(), bytes - first);
}

} // namespace dj::audio
