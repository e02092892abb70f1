#pragma once

// Time-stretchers for the decks' render sets, made away from the engine
// thread: making one (Rubber Band and its warm-up) takes most of a second,
// which would stop every deck's controls and timers. A deck keeps its
// stretcher from track to track while the rate stays; one for another rate
// comes from the spares that decks left behind, or is built on the stock's
// own thread and handed to the asking deck's thread.

#include "common/errand_thread.h"
#include "platform/stretch/time_stretcher.h"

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
    using Stretcher = std::unique_ptr<platform::TimeStretcher>;
    using Delivery = std::function<void(Stretcher)>;

    // The spares kept: a stretcher for each render set of four decks.
    static constexpr size_t kMaxSpares = 8;

    static StretcherStock &instance();
    StretcherStock(const StretcherStock &) = delete;
    StretcherStock &operator=(const StretcherStock &) = delete;

    // Any thread. A spare R2 stretcher of these channels and rate, or null.
    Stretcher take(int channels, int sampleRate);
    // Any thread. Keeps a stretcher for a later take; past kMaxSpares the
    // oldest spare goes.
    void give(Stretcher stretcher);

    // Builds an R2 stretcher on the stock's thread and runs deliver with it
    // (null when it cannot be made) in receiver's thread. Nothing is
    // delivered to a receiver that cancelled or was deleted meanwhile.
    void order(int channels, int sampleRate, QObject *receiver, Delivery deliver);
    // Any thread, before receiver goes: drops its orders; returns once none
    // of them can be delivered any more.
    void cancel(QObject *receiver);
    // Any thread. How many stretchers order() has built so far.
    int builds() const { return m_builds.load(std::memory_order_relaxed); }

private:
    StretcherStock() = default;
    // Under m_lock; returns the spare it pushed out (to be freed outside the lock).
    Stretcher keepSpare(Stretcher stretcher);

    std::mutex m_lock;
    std::vector<Stretcher> m_spares;
    common::ErrandThread m_builder;
    std::atomic<int> m_builds{0};
};

} // namespace dj::audio
