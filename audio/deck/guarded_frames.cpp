#include "audio/deck/guarded_frames.h"

#include "platform/runtime_assert.h"

#include <thread>

namespace dj::audio {

GuardedFrames::GuardedFrames(int capacityFrames)
{
    resize(capacityFrames);
}

void GuardedFrames::withdraw()
{
    // Paired with the reader's count-in then check: either the reader sees
    // the withdrawal, or this sees the reader and waits for its copy.
    m_state.store(kNone, std::memory_order_seq_cst);
    while (m_readers.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void GuardedFrames::resize(int capacityFrames)
{
    withdraw();
    m_capacity = std::max(capacityFrames, 0);
    // Left unset: the filler writes every frame before it publishes it, so the
    // pages are first touched there and never by a reader.
    m_data.reset(m_capacity > 0 ? new float[size_t(m_capacity) * kChannels] : nullptr);
}

void GuardedFrames::replace(qint64 key, int frames, std::unique_ptr<float[]> &scratch)
{
    withdraw();
    m_data.swap(scratch);
    publish(key, frames);
}

void GuardedFrames::publish(qint64 key, int frames)
{
    if (!QUAVEX_ASSERT(key >= 0 && key < (qint64(1) << (63 - kFrameBits)) && frames >= 0
                       && frames <= m_capacity && frames < (1 << kFrameBits)))
        return;
    m_state.store(key << kFrameBits | frames, std::memory_order_release);
}

qint64 GuardedFrames::endIfCovers(qint64 position) const
{
    const qint64 state = m_state.load(std::memory_order_acquire);
    return covers(state, position) ? keyOf(state) + framesOf(state) : -1;
}

} // namespace dj::audio
