/*
 * Keeps a deck's routing to the crossfader's two sides in atomic flags and picks the gain that
 * follows from it.
 */
#include "audio/deck/deck.h"

namespace dj::audio {

bool Deck::isRoutedToCrossfaderSide(int side) const
{
    return side == 0 ? m_onLeftSide.load(std::memory_order_relaxed) : m_onRightSide.load(std::memory_order_relaxed);
}

void Deck::setCrossfaderRouting(int side, bool on)
{
    (side == 0 ? m_onLeftSide : m_onRightSide).store(on, std::memory_order_relaxed);
}

float Deck::crossfaderGain(float leftGain, float rightGain) const
{
    const bool left = isRoutedToCrossfaderSide(0);
    const bool right = isRoutedToCrossfaderSide(1);
    // Routed to both sides or to neither, the deck ignores the crossfader.
    if (left == right)
        return 1.0f;
    return left ? leftGain : rightGain;
}

} // namespace dj::audio
