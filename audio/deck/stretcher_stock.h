#pragma once

// Time-stretchers for the decks' render sets, made away from the engine
// thread: making one (Rubber Band and its warm-up) takes most of a second,
// which would stop every deck's controls and timers. Each comes as a kit
// with its work buffers and FIFO, made there too, so a renderer takes it by
// pointer. A deck keeps its kit from track to track while the rate stays;
// one for another rate comes from the spares that decks left behind, or is
// built on the stock's own thread and handed to the asking deck's thread.

#include "audio/deck/stretch_kit.h"
#include "common/errand_thread.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace dj::audio {

class StretcherStock
{
public:
    using Kit = std::unique_ptr<StretchKit>;
    using Delivery = std::function<void(Kit)>;

    // The spares kept: a stretcher for each render set of four decks.
    static constexpr size_t kMaxSpares = 8;

    static StretcherStock &instance();
    StretcherStock(const StretcherStock &) = delete;
    StretcherStock &operator=(const StretcherStock &) = delete;

    // Any thread. A spare R2 kit of these channels and rate, or null.
    Kit take(int channels, int sampleRate);
    // Any thread. Keeps a kit for a later take; past kMaxSpares the oldest
    // spare goes, as does a kit of another quality. Frees nothing on the
    // calling thread (an engine thread's loads hand kits back): a kit that
    // goes is freed on the stock's thread.
    void give(Kit kit);

    // Builds an R2 kit on the stock's thread and runs deliver with it
    // (null when it cannot be made) in receiver's thread. Nothing is
    // delivered to a receiver that cancelled or was deleted meanwhile.
    void order(int channels, int sampleRate, QObject *receiver, Delivery deliver);
    // Any thread, before receiver goes: drops its orders; returns once none
    // of them can be delivered any more.
    void cancel(QObject *receiver);
    // Any thread. How many kits order() has built so far.
    int builds() const { return m_builds.load(std::memory_order_relaxed); }

private:
    StretcherStock();
    // Under m_lock; returns the spare it pushed out (to be freed outside the lock).
    Kit keepSpare(Kit kit);
    // Frees a kit on the stock's thread: a kit's pages go back to the system there.
    void discard(Kit kit);

    std::mutex m_lock;
    std::vector<Kit> m_spares;
    common::ErrandThread m_builder;
    std::atomic<int> m_builds{0};
};

} // namespace dj::audio
