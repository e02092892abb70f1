#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace dj::audio {

// Blocks of bytes from one real-time producer to one consumer thread, kept
// whole and in order. The storage is allocated once by the constructor: a
// push never allocates, locks or waits; a block that does not fit is refused.
// push() belongs to the producer thread; nextSize(), pop() and discardUntil()
// to the consumer thread; producedBytes() may be read anywhere.
class RealtimeBlockQueue
{
public:
    // Room for `capacity` bytes, rounded up to a power of two; each block
    // also takes a 4-byte length header.
    explicit RealtimeBlockQueue(std::size_t capacity);
    RealtimeBlockQueue(const RealtimeBlockQueue &) = delete;
    RealtimeBlockQueue &operator=(const RealtimeBlockQueue &) = delete;

    // Producer: queues a copy of the block; false when it does not fit (or
    // is empty), in which case nothing is queued.
    bool push(const void *data, std::size_t bytes);

    // Consumer: the size of the oldest block, or -1 when the queue is empty.
    int64_t nextSize() const;
    // Consumer: copies the oldest block (nextSize() bytes) into dst and drops it.
    void pop(void *dst);
    // Consumer: drops every block pushed before producedBytes() returned `mark`.
    void discardUntil(uint64_t mark);

    // The bytes ever queued, headers included: a position between two blocks.
    uint64_t producedBytes() const { return m_head.load(std::memory_order_acquire); }
    std::size_t capacity() const { return m_mask + 1; }

private:
    void copyIn(uint64_t at, const void *src, std::size_t bytes);
    void copyOut(uint64_t at, void *dst, std::size_t bytes) const;

    std::size_t m_mask = 0;
    std::unique_ptr<unsigned char[]> m_storage;
    std::atomic<uint64_t> m_head{0}; // written by the producer
    std::atomic<uint64_t> m_tail{0}; // written by the consumer
};

} // namespace dj::audio
