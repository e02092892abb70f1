#include "online/net/media_streaming_client.h"

#include "platform/runtime_assert.h"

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
