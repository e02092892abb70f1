/*
 * Shares downloaded media and failure reasons between threads, looked up by track locator under
 * one mutex. Each deck's slot is replaced as a whole, and failures go round a small ring that the
 * deck waiting for a track can query after the signal.
 */
#include "online/net/media_streaming_client.h"

#include "platform/runtime_assert.h"

#include <algorithm>

void MediaStreamingClient::setSlotMedia(int slot, const QString &locator, const QByteArray &media)
{
    if (!QUAVEX_ASSERT(slot >= 0 && slot < kDeckSlots))
        return;
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    m_slots[size_t(slot)] = Slot{locator, media};
}

QByteArray MediaStreamingClient::slotMedia(const QString &locator) const
{
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    for (const Slot &slot : m_slots) {
        if (slot.locator == locator && !slot.media.isEmpty())
            return slot.media;
    }
    return {};
}

QByteArray MediaStreamingClient::mediaOfSlot(int slot) const
{
    if (!QUAVEX_ASSERT(slot >= 0 && slot < kDeckSlots))
        return {};
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    return m_slots[size_t(slot)].media;
}

void MediaStreamingClient::reportDownloadFailure(const QString &locator, const QString &reason)
{
    {
        // The lock ends with this block, before the signal: a directly connected receiver may call
        // downloadFailureText, which locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_slotsMutex);
        auto known = std::find_if(m_failures.begin(), m_failures.end(),
                                  [&locator](const auto &failure) { return failure.first == locator; });
        if (known == m_failures.end()) {
            // A track that fails again keeps its entry; a new one takes the next place in the
            // ring, so the fifth track overwrites the first.
            known = m_failures.begin() + long(m_nextFailure);
            m_nextFailure = (m_nextFailure + 1) % m_failures.size();
        }
        *known = {locator, reason};
    }
    emit downloadFailed(locator);
}

QString MediaStreamingClient::downloadFailureText(const QString &locator) const
{
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    for (const auto &failure : m_failures) {
        if (failure.first == locator)
            return failure.second;
    }
    return {};
}
