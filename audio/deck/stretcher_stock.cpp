#include "audio/deck/stretcher_stock.h"

#include <QMetaObject>

#include <algorithm>

namespace dj::audio {

namespace {
// The lowest combined factor a deck's stretcher takes.
constexpr double kLowestCombinedFactor = 0.1;
} // namespace

StretcherStock &StretcherStock::instance()
{
    // Never destroyed: a deck or renderer that outlives static destruction still gives its stretcher back.
    static StretcherStock *const stock = new StretcherStock;
    return *stock;
}

StretcherStock::Stretcher StretcherStock::take(int channels, int sampleRate)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto fits = std::find_if(m_spares.begin(), m_spares.end(), [&](const Stretcher &spare) {
        return spare->channels() == channels && spare->sampleRate() == sampleRate;
    });
    if (fits == m_spares.end())
        return nullptr;
    Stretcher spare = std::move(*fits);
    m_spares.erase(fits);
    return spare;
}

void StretcherStock::give(Stretcher stretcher)
{
    if (!stretcher || stretcher->quality() != platform::TimeStretcher::Quality::Faster)
        return;
    Stretcher dropped;
    const std::lock_guard<std::mutex> lock(m_lock);
    dropped = keepSpare(std::move(stretcher));
}

StretcherStock::Stretcher StretcherStock::keepSpare(Stretcher stretcher)
{
    Stretcher dropped;
    if (m_spares.size() == kMaxSpares) {
        dropped = std::move(m_spares.front());
        m_spares.erase(m_spares.begin());
    }
    m_spares.push_back(std::move(stretcher));
    return dropped;
}

void StretcherStock::order(int channels, int sampleRate, QObject *receiver, Delivery deliver)
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_orders.push_back(Order{channels, sampleRate, receiver, std::move(deliver)});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void StretcherStock::cancel(QObject *receiver)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_orders.erase(std::remove_if(m_orders.begin(), m_orders.end(),
                                  [receiver](const Order &order) { return order.receiver == receiver; }),
                   m_orders.end());
    // A build for it finishes without delivering.
    if (m_building == receiver)
        m_buildCancelled = true;
    m_wake.wait(lock, [&] { return m_building != receiver; });
}

void StretcherStock::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_orders.empty(); });
        Order order = std::move(m_orders.front());
        m_orders.pop_front();
        m_building = order.receiver;
        lock.unlock();
        auto made = std::make_shared<Stretcher>(platform::TimeStretcher::create(
            order.channels, order.sampleRate, platform::TimeStretcher::Quality::Faster, kLowestCombinedFactor));
        Stretcher dropped;
        lock.lock();
        // Posted under the lock: cancel() waits for it, so the receiver lives until the post is queued;
        // Qt drops the call when the receiver is deleted before it runs.
        if (!m_buildCancelled) {
            QMetaObject::invokeMethod(
                order.receiver, [deliver = std::move(order.deliver), made] { deliver(std::move(*made)); },
                Qt::QueuedConnection);
        } else if (*made) {
            dropped = keepSpare(std::move(*made));
        }
        m_building = nullptr;
        m_buildCancelled = false;
        m_wake.notify_all();
    }
}

} // namespace dj::audio
