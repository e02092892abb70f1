#pragma once

// Synchronisation between the pull path and the control path.
//
// A PullGate marks that a pull is inside an object. Pulls only try to enter
// (one at a time; a pull that finds the gate taken does its work later or
// not at all). The control path publishes a new immutable snapshot and then
// calls synchronize(), which returns once no pull that could have seen the
// old snapshot is still inside, or takes the gate for itself with lock().

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace dj::audiolayer {

// An address that tells the calling thread apart from every other one.
const void *currentThreadTag();

// Control path: one pause of a loop that waits for pulls, `round` counting
// its pauses (start it at 0). Yields at first; a pull may take a while
// (decoding), so longer waits sleep.
void backOff(int &round);

class PullGate
{
public:
    // Real-time path.
    bool tryEnter()
    {
        if (m_waiting.load(std::memory_order_seq_cst) != 0)
            return false;
        uint32_t seq = m_seq.load(std::memory_order_relaxed);
        if ((seq & 1u) || !m_seq.compare_exchange_strong(seq, seq + 1, std::memory_order_seq_cst))
            return false;
        m_owner.store(currentThreadTag(), std::memory_order_relaxed);
        return true;
    }
    void leave()
    {
        m_owner.store(nullptr, std::memory_order_relaxed);
        m_seq.fetch_add(1, std::memory_order_seq_cst);
    }

    // Control path.
    bool heldByThisThread() const
    {
        return (m_seq.load(std::memory_order_seq_cst) & 1u)
               && m_owner.load(std::memory_order_relaxed) == currentThreadTag();
    }
    // Waits until whoever is inside now has left. Returns at once when the
    // calling thread is itself inside (it cannot wait for itself).
    void synchronize() const;
    // Takes the gate for the control path; pulls meanwhile find it taken.
    // False when the calling thread is inside already.
    bool lock();
    void unlock() { leave(); }

private:
    std::atomic<uint32_t> m_seq{0}; // odd while someone is inside
    std::atomic<int> m_waiting{0};  // control-path lockers waiting to get in
    std::atomic<const void *> m_owner{nullptr};
};

class GateLock
{
public:
    explicit GateLock(PullGate &gate) : m_gate(gate), m_locked(gate.lock()) {}
    ~GateLock()
    {
        if (m_locked)
            m_gate.unlock();
    }
    GateLock(const GateLock &) = delete;
    GateLock &operator=(const GateLock &) = delete;
    bool locked() const { return m_locked; }

private:
    PullGate &m_gate;
    bool m_locked;
};

// Control path: old snapshots and removed stages, freed once no pull can still
// use them. Call retire() without holding a lock that a pull might take. When
// the caller runs inside the gate itself (a DSP re-wiring the channel it runs
// on), the garbage is kept until a later call from outside can wait.
class RetireList
{
public:
    void retire(const PullGate &gate, std::vector<std::shared_ptr<void>> garbage);

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<void>> m_deferred;
};

// A mutex whose owner is known: the real-time path only try-locks it, and the
// control path refuses to wait for it when the calling thread already holds it.
class OwnedMutex
{
public:
    bool tryLock()
    {
        if (!m_mutex.try_lock())
            return false;
        m_owner.store(currentThreadTag(), std::memory_order_relaxed);
        return true;
    }
    bool lock()
    {
        if (m_owner.load(std::memory_order_relaxed) == currentThreadTag())
            return false;
        m_mutex.lock();
        m_owner.store(currentThreadTag(), std::memory_order_relaxed);
        return true;
    }
    void unlock()
    {
        m_owner.store(nullptr, std::memory_order_relaxed);
        m_mutex.unlock();
    }

private:
    std::mutex m_mutex;
    std::atomic<const void *> m_owner{nullptr};
};

} // namespace dj::audiolayer
