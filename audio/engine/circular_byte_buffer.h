#pragma once

#include <cstdint>
#include <memory>

namespace dj::audio {

// A fixed-capacity byte FIFO through which audio threads hand PCM to each
// other. Writes never refuse data: they overwrite the oldest bytes. It has no
// lock of its own: one writer and one reader, and an owner that serialises
// calls from different threads. Nothing allocates after construction.
class CircularByteBuffer
{
public:
    explicit CircularByteBuffer(uint32_t capacity);
    CircularByteBuffer(const CircularByteBuffer &) = delete;
    CircularByteBuffer &operator=(const CircularByteBuffer &) = delete;

    // Empties the buffer; the storage stays.
    void clear();
    // Empties the buffer and releases the storage; only a destructor's last call.
    void free();
    // Writes every byte of the storage once and empties the buffer: its
    // pages then exist before a real-time thread's first write.
    void touchStorage();

    uint32_t bytesFree() const { return m_freeBytes; }
    uint32_t bytesAvailable() const { return m_capacity - m_freeBytes; }
    uint32_t capacity() const { return m_capacity; }

    // Takes up to len bytes, oldest first; a null dst discards them.
    uint32_t read(void *dst, uint32_t len);
    // Stores the block, dropping the oldest bytes when it does not fit (only
    // the last capacity bytes of a larger block); false only for len 0.
    bool write(const void *src, uint32_t len);

private:
    std::unique_ptr<unsigned char[]> m_storage;
    uint32_t m_readPos = 0;
    uint32_t m_writePos = 0;
    uint32_t m_freeBytes = 0;
    uint32_t m_capacity = 0;
};

} // namespace dj::audio
