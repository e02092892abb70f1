#include "audio/deck/stretcher_stock.h"

#include <algorithm>

namespace dj::audio {

namespace {
// The lowest combined factor a deck's stretcher takes.
constexpr double kLowestCombinedFactor = 0.1;

// A stretcher built for a deck that no longer wants it becomes a spare.
struct SpareOnDrop
{
    explicit SpareOnDrop(StretcherStock::Stretcher made) : stretcher(std::move(made)) {}
    ~SpareOnDrop() { StretcherStock::instance().give(std::move(stretcher)); }
    SpareOnDrop(const SpareOnDrop &) = delete;
    SpareOnDrop &operator=(const SpareOnDrop &) = delete;
    StretcherStock::Stretcher stretcher;
};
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
    m_builder.order(receiver, [this, channels, sampleRate, deliver = std::move(deliver)]() -> common::ErrandThread::Answer {
        m_builds.fetch_add(1, std::memory_order_relaxed);
        auto made = std::make_shared<SpareOnDrop>(platform::TimeStretcher::create(
            channels, sampleRate, platform::TimeStretcher::Quality::Faster, kLowestCombinedFactor));
        return [made, deliver] { deliver(std::move(made->stretcher)); };
    });
}

void StretcherStock::cancel(QObject *receiver)
{
    m_builder.cancel(receiver);
}

} // namespace dj::audio
