/*
 * Lets several readers consume one source channel independently, each through its own ring. A
 * reader that runs short pulls a block from the source under the group's mutex and pushes it into
 * the rings of all the group's readers, its own included. Write positions move under that mutex,
 * while each read position is moved by its reader, so discarding frames goes through m_skipTo
 * instead. createSplit() adds a reader, detachFromGraph() removes it, and orphanSplits() cuts the
 * group off from a source that is going away.
 */
#include "platform/audio/engine/split.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <algorithm>

namespace dj::audiolayer {

namespace {

// The largest single pull; the group's scratch buffer holds exactly this many frames.
constexpr int kChunkFrames = 1024;

// mutex.lock() reports whether it took the mutex, and the destructor unlocks only if it did.
class GroupLock
{
public:
    explicit GroupLock(SplitGroup &group) : m_group(group), m_locked(group.mutex.lock()) {}
    ~GroupLock()
    {
        if (m_locked)
            m_group.mutex.unlock();
    }
    bool locked() const { return m_locked; }

private:
    SplitGroup &m_group;
    bool m_locked;
};

} // namespace

SplitGroup::SplitGroup(Channel &source)
    : source(&source), scratch(size_t(kChunkFrames) * source.chans())
{
}

// The base class is initialised first, so it still reads group and map before they are moved into
// the members.
SplitStream::SplitStream(std::shared_ptr<SplitGroup> group, std::vector<int> map, DWORD flags)
    : Channel(group->source->freq(), DWORD(map.size()), flags), m_group(std::move(group)), m_map(std::move(map))
{
    // A second of the source, and never less than a few blocks.
    m_capacity = nextPowerOfTwo(std::max<size_t>(freq(), 4 * kChunkFrames));
    // Only the identity map allows a plain copy: for a stereo source {0, 1} qualifies, {1, 0} and
    // {0} do not.
    m_wholeSource = m_map.size() == m_group->source->chans();
    for (size_t c = 0; c < m_map.size(); ++c)
        m_wholeSource = m_wholeSource && m_map[c] == int(c);
    m_ring.resize(m_capacity * chans());
}

void SplitStream::push(const float *source, int frames, int sourceChans)
{
    const uint64_t write = m_write.load(std::memory_order_relaxed);
    // Positions count frames without wrapping, so their difference is the fill level. With
    // capacity 65536, write 65000 and read 0, a block of 1024 does not fit: it is dropped and
    // m_skipTo becomes 65000, which discards the backlog. Old frames are not overwritten, since
    // the reader may be copying them.
    if (write + frames - m_read.load(std::memory_order_acquire) > m_capacity) {
        // Full: this reader is behind. It skips to what comes next.
        m_skipTo.store(write, std::memory_order_release);
        return;
    }
    const size_t ch = chans();
    kernels::forEachRingRun(write, size_t(frames), m_capacity, [&](size_t offset, size_t done, size_t n) {
        if (m_wholeSource)
            kernels::copySamples(&m_ring[offset * ch], source + done * ch, n * ch);
        else
            kernels::convertChannels(&m_ring[offset * ch], int(ch), source + done * size_t(sourceChans), sourceChans,
                                     int(n), m_map.data());
    });
    // Released after the copy, so a reader that sees the new position also sees its samples.
    m_write.store(write + frames, std::memory_order_release);
}

int SplitStream::readBuffered(float *out, int frames)
{
    // m_skipTo holds an earlier value of m_write, so it is loaded first; the m_write loaded after
    // it is then no smaller.
    const uint64_t skipTo = m_skipTo.load(std::memory_order_acquire);
    const uint64_t write = m_write.load(std::memory_order_acquire);
    uint64_t read = std::max(m_read.load(std::memory_order_relaxed), skipTo);
    if (read > write)
        read = write;
    const size_t n = std::min<size_t>(frames, size_t(write - read));
    const size_t ch = chans();
    kernels::forEachRingRun(read, n, m_capacity, [&](size_t offset, size_t done, size_t count) {
        kernels::copySamples(out + done * ch, &m_ring[offset * ch], count * ch);
    });
    // Gives the space back to push() only once the samples have been copied out.
    m_read.store(read + n, std::memory_order_release);
    return int(n);
}

// Serves buffered frames first, then pulls. For 3000 frames with 500 buffered, full pulls would be
// 1024, 1024 and 452. A short pull ends the loop.
int SplitStream::produce(float *out, int frames)
{
    int taken = readBuffered(out, frames);
    bool sourceOver = false;
    while (taken < frames) {
        if (!m_group->mutex.tryLock())
            break; // another reader is pulling: make do with what is here
        Channel *source = m_group->source;
        int got = 0;
        const int n = std::min(frames - taken, kChunkFrames);
        if (source) {
            got = source->pull(m_group->scratch.data(), n);
            for (SplitStream *reader : m_group->readers)
                reader->push(m_group->scratch.data(), got, int(source->chans()));
        }
        // Read before unlocking, because orphanSplits() may clear the source as soon as the mutex
        // is free.
        sourceOver = !source || source->ended();
        m_group->mutex.unlock();
        taken += readBuffered(out + size_t(taken) * chans(), frames - taken);
        if (got < n)
            break;
    }
    // The stream ends only when the source is over and the ring could not fill the request. If the
    // mutex was busy, sourceOver stays false and a later call reports the end.
    setEnded(sourceOver && taken < frames);
    return taken;
}

// Needs the group's mutex, which keeps m_write still. The reader applies the skip at its next
// read.
void SplitStream::resetLocked()
{
    m_skipTo.store(m_write.load(std::memory_order_relaxed), std::memory_order_release);
}

uint64_t SplitStream::availableFrames() const
{
    const uint64_t write = m_write.load(std::memory_order_acquire);
    const uint64_t read = std::max(m_read.load(std::memory_order_acquire), m_skipTo.load(std::memory_order_acquire));
    // m_write was loaded first, so a concurrent skip or read can be ahead of it; that counts as
    // empty instead of wrapping around.
    return write > read ? write - read : 0;
}

void SplitStream::detachFromGraph()
{
    GroupLock lock(*m_group);
    auto &readers = m_group->readers;
    readers.erase(std::remove(readers.begin(), readers.end(), this), readers.end());
}

// Only a return to 0 is accepted. It discards this reader's backlog and leaves the other readers'
// rings alone.
bool SplitStream::seekFrames(int64_t frame)
{
    if (frame != 0)
        return false;
    GroupLock lock(*m_group);
    resetLocked();
    return Channel::seekFrames(0);
}

std::unique_ptr<SplitStream> createSplit(Channel &source, DWORD flags, const int *chanmap, int *error)
{
    std::vector<int> map;
    if (chanmap) {
        // The map ends at -1: {1, 0, -1} swaps a stereo pair, while {-1} alone is empty and
        // refused below.
        for (int i = 0; chanmap[i] != -1; ++i) {
            if (chanmap[i] < 0 || chanmap[i] >= int(source.chans()) || i >= int(kMaxChannels)) {
                *error = BASS_ERROR_ILLPARAM;
                return nullptr;
            }
            map.push_back(chanmap[i]);
        }
    } else {
        for (int c = 0; c < int(source.chans()); ++c)
            map.push_back(c);
    }
    if (map.empty()) {
        *error = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    if (!source.splitGroup)
        source.splitGroup = std::make_shared<SplitGroup>(source);
    // The sample format follows the source's.
    flags = (flags & ~(BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS)) | (source.flags() & (BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS));
    auto split = std::make_unique<SplitStream>(source.splitGroup, std::move(map), flags);
    GroupLock lock(*source.splitGroup);
    if (!lock.locked()) {
        *error = BASS_ERROR_NOTAVAIL;
        return nullptr;
    }
    // From here on pulls by other readers fill this ring too; blocks pulled earlier are not
    // delivered to it.
    source.splitGroup->readers.push_back(split.get());
    *error = BASS_OK;
    return split;
}

bool resetSplits(Channel &channel)
{
    if (auto *split = dynamic_cast<SplitStream *>(&channel)) {
        GroupLock lock(split->group());
        if (lock.locked())
            split->resetLocked();
        return lock.locked();
    }
    // The copied pointer keeps the group alive if the source drops its own, so the graph mutex is
    // released before the group's is taken.
    std::shared_ptr<SplitGroup> group;
    {
        std::lock_guard<std::mutex> graph(graphMutex());
        group = channel.splitGroup;
    }
    if (!group)
        return false;
    GroupLock lock(*group);
    for (SplitStream *reader : group->readers)
        reader->resetLocked();
    return lock.locked();
}

void orphanSplits(Channel &source)
{
    if (!source.splitGroup)
        return;
    {
        // Waits for a pull in progress, after which readers find no source and end once their
        // rings are empty. The lock's scope closes before the reset below, which may destroy the
        // group and its mutex.
        GroupLock lock(*source.splitGroup);
        source.splitGroup->source = nullptr;
    }
    source.splitGroup.reset();
}

} // namespace dj::audiolayer
