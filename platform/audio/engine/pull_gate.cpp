/*
 * Lets control threads wait for a pull, or shut pulls out, by watching one sequence number that is
 * odd while someone is inside, and frees replaced objects only after such a wait.
 */
#include "platform/audio/engine/pull_gate.h"

#include <chrono>
#include <thread>

namespace dj::audiolayer {

void backOff(int &round)
{
    if (++round < 64)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

const void *currentThreadTag()
{
    static thread_local char tag;
    return &tag;
}

void PullGate::synchronize() const
{
    // Any change of the number is enough: if 5 was read here, 6 means that holder has left and 7
    // means a later one entered, which already sees the new snapshot.
    const uint32_t seq = m_seq.load(std::memory_order_seq_cst);
    if (!(seq & 1u) || m_owner.load(std::memory_order_relaxed) == currentThreadTag())
        return;
    int round = 0;
    while (m_seq.load(std::memory_order_seq_cst) == seq)
        backOff(round);
}

bool PullGate::lock()
{
    if (heldByThisThread())
        return false;
    // Raised before the first try, so tryEnter() turns new pulls away and a steady stream of them
    // cannot starve this loop.
    m_waiting.fetch_add(1, std::memory_order_seq_cst);
    int round = 0;
    for (;;) {
        uint32_t seq = m_seq.load(std::memory_order_seq_cst);
        if (!(seq & 1u) && m_seq.compare_exchange_weak(seq, seq + 1, std::memory_order_seq_cst))
            break;
        backOff(round);
    }
    m_owner.store(currentThreadTag(), std::memory_order_relaxed);
    m_waiting.fetch_sub(1, std::memory_order_seq_cst);
    return true;
}

void RetireList::retire(const PullGate &gate, std::vector<std::shared_ptr<void>> garbage)
{
    if (gate.heldByThisThread()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &item : garbage)
            m_deferred.push_back(std::move(item));
        return;
    }
    std::vector<std::shared_ptr<void>> older;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped out so that these are destroyed on return, after the wait and outside m_mutex.
        older.swap(m_deferred);
    }
    // Anything deferred before this point was put there by a pull that is
    // either gone or still inside; synchronize() waits for the latter.
    gate.synchronize();
}

} // namespace dj::audiolayer
