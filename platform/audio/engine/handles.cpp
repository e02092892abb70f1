/*
 * Keeps the live channels in a table, so callers can pass them around as plain numbers and look
 * them up without a lock. registerChannel() gives the table ownership; a ChannelRef counts itself
 * as a holder of the slot and then checks that the handle is still valid. freeChannel() works from
 * the other side: it takes the handle out first, waits until no holder is left, unlinks and
 * deletes the channel, and gives the slot back last.
 */
#include "platform/audio/engine/handles.h"

#include "platform/audio/engine/channel.h"
#include "platform/audio/engine/mixer.h"
#include "platform/audio/engine/output_device.h"
#include "platform/audio/engine/record.h"
#include "platform/audio/engine/syncs.h"

#include <array>
#include <deque>
#include <vector>

namespace dj::audiolayer {

namespace {

thread_local int t_error = BASS_OK;

// A handle is (generation << 16) | slot index; index 0 is never used, so no
// handle is 0, and a freed slot comes back with a new generation only after
// every other free slot has had its turn.
constexpr DWORD kIndexBits = 16;
constexpr DWORD kIndexMask = (1u << kIndexBits) - 1;
// The upper 8 bits of an index pick one of 256 chunks, the lower 8 a slot in it: index 0x1234 is
// slot 0x34 of chunk 0x12. Chunks are allocated on first use and stay allocated, so a Slot pointer
// remains valid.
constexpr DWORD kChunkBits = 8;
constexpr DWORD kChunkSize = 1u << kChunkBits;
constexpr DWORD kChunks = (kIndexMask + 1) / kChunkSize;

struct Slot
{
    std::atomic<Channel *> channel{nullptr};
    std::atomic<DWORD> handle{0};
    std::atomic<int> holders{0};
    DWORD generation = 0; // table mutex
};

class HandleTable
{
public:
    // Ignores the generation bits, so the slot found may by now serve another channel: a caller
    // with a full handle has to compare it with the slot's.
    Slot *slotOf(DWORD handle) const
    {
        const DWORD index = handle & kIndexMask;
        if (index == 0)
            return nullptr;
        Slot *chunk = m_chunks[index >> kChunkBits].load(std::memory_order_acquire);
        return chunk ? &chunk[index & (kChunkSize - 1)] : nullptr;
    }

    DWORD add(Channel *channel)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        DWORD index;
        // Fresh indices are used up first, then freed ones from the oldest on; with all 65535
        // taken the result is 0.
        if (m_nextFresh <= kIndexMask) {
            index = m_nextFresh++;
            if (!m_chunks[index >> kChunkBits].load(std::memory_order_relaxed))
                m_chunks[index >> kChunkBits].store(new Slot[kChunkSize], std::memory_order_release);
        } else if (!m_free.empty()) {
            index = m_free.front();
            m_free.pop_front();
        } else {
            return 0;
        }
        Slot *slot = slotOf(index);
        // The generation runs from 1 to 0xFFFF and skips 0 when it wraps. The first channel in
        // slot 5 gets the handle 0x00010005, the next one there 0x00020005.
        slot->generation = (slot->generation + 1) & 0xFFFF;
        if (slot->generation == 0)
            slot->generation = 1;
        const DWORD handle = (slot->generation << kIndexBits) | index;
        channel->setHandle(handle);
        slot->channel.store(channel, std::memory_order_release);
        // Stored last, so a lookup that sees the new handle also finds the channel pointer set.
        slot->handle.store(handle, std::memory_order_seq_cst);
        return handle;
    }

    // Takes the handle out of lookups; the slot stays reserved until release().
    Channel *invalidate(DWORD handle, Slot **slotOut)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Slot *slot = slotOf(handle);
        if (!slot || handle == 0 || slot->handle.load(std::memory_order_relaxed) != handle)
            return nullptr;
        slot->handle.store(0, std::memory_order_seq_cst);
        *slotOut = slot;
        return slot->channel.load(std::memory_order_relaxed);
    }

    void release(DWORD handle, Slot *slot)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        slot->channel.store(nullptr, std::memory_order_relaxed);
        m_free.push_back(handle & kIndexMask);
    }

    std::vector<DWORD> liveHandles() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<DWORD> handles;
        for (DWORD index = 1; index < m_nextFresh; ++index) {
            if (const DWORD handle = slotOf(index)->handle.load(std::memory_order_relaxed))
                handles.push_back(handle);
        }
        return handles;
    }

private:
    mutable std::mutex m_mutex;
    std::array<std::atomic<Slot *>, kChunks> m_chunks{};
    DWORD m_nextFresh = 1;
    std::deque<DWORD> m_free;
};

HandleTable &table()
{
    // Never destroyed: at exit the device list, a static made before this one,
    // goes after it, and its devices' threads look handles up until then.
    static HandleTable *instance = new HandleTable;
    return *instance;
}

} // namespace

void setError(int code)
{
    t_error = code;
}

int lastError()
{
    return t_error;
}

std::mutex &graphMutex()
{
    static std::mutex mutex;
    return mutex;
}

HSTREAM registerChannel(std::unique_ptr<Channel> channel)
{
    if (!channel)
        return 0;
    const HSTREAM handle = table().add(channel.get());
    if (handle)
        channel.release();
    else
        channel->detachFromGraph(); // the table is full
    return handle;
}

ChannelRef::ChannelRef(DWORD handle)
{
    Slot *slot = table().slotOf(handle);
    if (!slot)
        return;
    // Counting before checking closes the gap with freeChannel(), which clears the handle and then
    // reads the count: either it sees this holder and waits, or the check below sees the handle
    // gone. Both sides need seq_cst for that.
    slot->holders.fetch_add(1, std::memory_order_seq_cst);
    if (slot->handle.load(std::memory_order_seq_cst) == handle) {
        m_channel = slot->channel.load(std::memory_order_acquire);
        m_holders = &slot->holders;
    } else {
        slot->holders.fetch_sub(1, std::memory_order_release);
    }
}

ChannelRef::~ChannelRef()
{
    if (m_holders)
        m_holders->fetch_sub(1, std::memory_order_release);
}

bool freeChannel(DWORD handle)
{
    // A pull runs with a ChannelRef held, as in OutputDevice::render(), so waiting for the holders
    // from inside one could mean waiting for itself.
    if (insidePull()) {
        setError(BASS_ERROR_NOTAVAIL);
        return false;
    }
    // The temporary ChannelRef ends with the condition; if it lived on, the wait below would count
    // it and not finish.
    if (recordingHeldByCaller(ChannelRef(handle).get())) {
        setError(BASS_ERROR_NOTAVAIL);
        return false;
    }
    Slot *slot = nullptr;
    Channel *channel = table().invalidate(handle, &slot);
    if (!channel) {
        setError(BASS_ERROR_HANDLE);
        return false;
    }
    // Callers that looked the handle up before it went keep the channel
    // alive until they return; none can find it any more.
    int round = 0;
    while (slot->holders.load(std::memory_order_seq_cst) != 0)
        backOff(round);
    {
        std::lock_guard<std::mutex> lock(graphMutex());
        unlinkFromGraph(*channel);
    }
    removeSyncs(handle);
    forgetChannel(handle);
    delete channel;
    table().release(handle, slot);
    setError(BASS_OK);
    return true;
}

void freeAllChannels()
{
    // Works on a snapshot, because freeChannel() takes the table mutex itself.
    for (DWORD handle : table().liveHandles())
        freeChannel(handle);
}

} // namespace dj::audiolayer
