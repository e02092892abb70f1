#include "audio/deck/stretcher_stock.h"

#include <algorithm>

namespace dj::audio {

namespace {
// The lowest combined factor a deck's stretcher takes.
constexpr double kLowestCombinedFactor = 0.1;

// A kit built for a deck that no longer wants it becomes a spare.
struct SpareOnDrop
{
    explicit SpareOnDrop(StretcherStock::Kit made) : kit(std::move(made)) {}
    ~SpareOnDrop() { StretcherStock::instance().give(std::move(kit)); }
    SpareOnDrop(const SpareOnDrop &) = delete;
    SpareOnDrop &operator=(const SpareOnDrop &) = delete;
    StretcherStock::Kit kit;
};
} // namespace

StretcherStock &StretcherStock::instance()
{
    // Never destroyed: a deck or renderer that outlives static destruction still gives its stretcher back.
    static StretcherStock *const stock = new StretcherStock;
    return *stock;
}

StretcherStock::Kit StretcherStock::take(int channels, int sampleRate)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto fits = std::find_if(m_spares.begin(), m_spares.end(),
                                   [&](const Kit &spare) { return spare->fits(channels, sampleRate); });
    if (fits == m_spares.end())
        return nullptr;
    Kit spare = std::move(*fits);
    m_spares.erase(fits);
    return spare;
}

StretcherStock::StretcherStock()
{
    m_spares.reserve(kMaxSpares);
}

void StretcherStock::give(Kit kit)
{
    if (!kit)
        return;
    Kit dropped = std::move(kit);
    if (dropped->stretcher->quality() == platform::TimeStretcher::Quality::Faster) {
        const std::lock_guard<std::mutex> lock(m_lock);
        dropped = keepSpare(std::move(dropped));
    }
    if (dropped)
        discard(std::move(dropped));
}

void StretcherStock::discard(Kit kit)
{
    // Held by a shared pointer, as the errand is copyable. Moved in, not
    // copied: a copy left here could be the last owner once the errand has
    // run, and free the pointer's block on this thread.
    m_builder.order(nullptr, [doomed = std::make_shared<Kit>(std::move(kit))]() -> common::ErrandThread::Answer {
        doomed->reset();
        return nullptr;
    });
}

StretcherStock::Kit StretcherStock::keepSpare(Kit kit)
{
    Kit dropped;
    if (m_spares.size() == kMaxSpares) {
        dropped = std::move(m_spares.front());
        m_spares.erase(m_spares.begin());
    }
    m_spares.push_back(std::move(kit));
    return dropped;
}

void StretcherStock::order(int channels, int sampleRate, QObject *receiver, Delivery deliver)
{
    m_builder.order(receiver, [this, channels, sampleRate, deliver = std::move(deliver)]() -> common::ErrandThread::Answer {
        m_builds.fetch_add(1, std::memory_order_relaxed);
        auto made = std::make_shared<SpareOnDrop>(StretchKit::make(platform::TimeStretcher::create(
            channels, sampleRate, platform::TimeStretcher::Quality::Faster, kLowestCombinedFactor)));
        return [made, deliver] { deliver(std::move(made->kit)); };
    });
}

void StretcherStock::cancel(QObject *receiver)
{
    m_builder.cancel(receiver);
}

} // namespace dj::audio
