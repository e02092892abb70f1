#pragma once

// A block of interleaved stereo float frames that one thread fills and
// another copies from without ever waiting. The content is published under
// a key (the frame its first frame belongs to) with the number of frames it
// holds. The filler withdraws the content before it rewrites it and waits
// until a copy in progress is done; the reader checks the published key and
// counts itself in while it copies, so it never sees a half-written block.

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <memory>

namespace dj::audio {

class GuardedFrames
{
public:
    static constexpr int kChannels = 2;

    explicit GuardedFrames(int capacityFrames = 0);
    GuardedFrames(const GuardedFrames &) = delete;
    GuardedFrames &operator=(const GuardedFrames &) = delete;

    // Filler side. Only one thread fills at a time.

    // Nothing is published any more; returns once no reader copies.
    void withdraw();
    // Withdraws, then replaces the storage (contents undefined).
    void resize(int capacityFrames);
    // Withdraws, swaps the storage with `scratch` (of the same capacity) and
    // publishes it: the filler decodes a whole block beside and hands it over.
    void replace(qint64 key, int frames, std::unique_ptr<float[]> &scratch);
    // Publishes `frames` frames under `key`. Under the key already published,
    // the count may only grow: the frames past the old count are written
    // while readers copy from the ones before.
    void publish(qint64 key, int frames);
    // The storage: while withdrawn, or past the published frames.
    float *data() { return m_data.get(); }
    int capacity() const { return m_capacity; }
    // What the filler last published: key -1 when nothing.
    qint64 key() const { return keyOf(m_state.load(std::memory_order_relaxed)); }
    int frames() const { return framesOf(m_state.load(std::memory_order_relaxed)); }

    // Reader side, from any one thread at a time; never waits.

    // When the content covers `position`, calls use(source, n) with the frames
    // from there, n = min(count, what it holds), and returns n; else 0.
    template <typename Use>
    int read(qint64 position, int count, Use &&use) const
    {
        if (!covers(m_state.load(std::memory_order_relaxed), position))
            return 0;
        m_readers.fetch_add(1, std::memory_order_seq_cst);
        const qint64 state = m_state.load(std::memory_order_seq_cst);
        int n = 0;
        if (covers(state, position)) {
            const qint64 offset = position - keyOf(state);
            n = int(std::min<qint64>(count, framesOf(state) - offset));
            use(m_data.get() + offset * kChannels, n);
        }
        m_readers.fetch_sub(1, std::memory_order_release);
        return n;
    }
    // The frame after the content when it covers `position`, else -1.
    qint64 endIfCovers(qint64 position) const;

private:
    static constexpr int kFrameBits = 20;
    static constexpr qint64 kNone = -1;

    static qint64 keyOf(qint64 state) { return state < 0 ? -1 : state >> kFrameBits; }
    static int framesOf(qint64 state) { return state < 0 ? 0 : int(state & ((qint64(1) << kFrameBits) - 1)); }
    static bool covers(qint64 state, qint64 position)
    {
        return state >= 0 && position >= keyOf(state) && position < keyOf(state) + framesOf(state);
    }

    std::unique_ptr<float[]> m_data;
    int m_capacity = 0;
    std::atomic<qint64> m_state{kNone}; // key << kFrameBits | frames, or kNone
    mutable std::atomic<int> m_readers{0};
};

} // namespace dj::audio
