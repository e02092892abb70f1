/*
 * Keeps bytes in a ring described by a read position, a write position and a free count. The count
 * is what tells full from empty, since the positions are equal in both cases. Writing makes room
 * by reading into a null destination, so dropped and consumed bytes update the same state.
 */
#include "audio/engine/circular_byte_buffer.h"

#include <algorithm>
#include <cstring>

namespace dj::audio {

CircularByteBuffer::CircularByteBuffer(uint32_t capacity)
    : m_storage(new unsigned char[capacity]), m_freeBytes(capacity), m_capacity(capacity)
{
}

void CircularByteBuffer::clear()
{
    m_readPos = 0;
    m_writePos = 0;
    m_freeBytes = m_capacity;
}

void CircularByteBuffer::free()
{
    clear();
    m_storage.reset();
}

void CircularByteBuffer::touchStorage()
{
    std::memset(m_storage.get(), 0, m_capacity);
    clear();
}

uint32_t CircularByteBuffer::read(void *dst, uint32_t len)
{
    const uint32_t n = std::min(len, bytesAvailable());
    if (n == 0)
        return 0;
    if (dst) {
        auto *out = static_cast<unsigned char *>(dst);
        // With capacity 8 and read position 6, taking 4 bytes copies 2 from the end and 2 from the
        // start.
        const uint32_t first = std::min(n, m_capacity - m_readPos);
        std::memcpy(out, m_storage.get() + m_readPos, first);
        std::memcpy(out + first, m_storage.get(), n - first);
    }
    m_freeBytes += n;
    // The sum is 64-bit so that it cannot overflow before the modulo.
    m_readPos = uint32_t((uint64_t(m_readPos) + n) % m_capacity);
    return n;
}

bool CircularByteBuffer::write(const void *src, uint32_t len)
{
    if (len == 0)
        return false;
    const auto *in = static_cast<const unsigned char *>(src);
    if (len > m_capacity) {
        read(nullptr, bytesAvailable());
        in += len - m_capacity;
        len = m_capacity;
    }
    if (len > m_freeBytes)
        read(nullptr, len - m_freeBytes);
    const uint32_t first = std::min(len, m_capacity - m_writePos);
    std::memcpy(m_storage.get() + m_writePos, in, first);
    std::memcpy(m_storage.get(), in + first, len - first);
    m_freeBytes -= len;
    m_writePos = uint32_t((uint64_t(m_writePos) + len) % m_capacity);
    return true;
}

} // namespace dj::audio
