#pragma once

#include <atomic>

namespace dj::audio {

// What the engine knows of a deck: its level, its crossfader fade, its
// headphone cue selection and its crossfader side. The deck class implements
// the level and fade; the flags live here. Every value may be read from any
// thread.
class Deck
{
public:
    Deck() = default;
    virtual ~Deck() = default;
    Deck(const Deck &) = delete;
    Deck &operator=(const Deck &) = delete;

    // The deck's level, 0 to 100.
    virtual float getVolume() const = 0;
    // The fade last applied by the crossfader, 0 to 1.
    virtual float getFade() const = 0;
    // Sets the level, clamped to 0 to 100.
    virtual void setVolume(float level) = 0;
    // Stores the fade and applies it, clamped to 0 to 1, to the deck's outputs
    // other than the headphones.
    virtual void applyFade(float fade) = 0;

    // side 0 is the left side, any other value the right side.
    bool isRoutedToCrossfaderSide(int side) const;
    void setCrossfaderRouting(int side, bool on);

    // Selected for the headphones (pre-fader listening); on for a new deck.
    bool headphoneCue() const { return m_headphoneCue.load(std::memory_order_relaxed); }
    void setHeadphoneCue(bool on) { m_headphoneCue.store(on, std::memory_order_relaxed); }

    // 1 to 4 once the engine has created the deck, -1 before.
    int deckNumber() const { return m_deckNumber.load(std::memory_order_relaxed); }
    void setDeckNumber(int number) { m_deckNumber.store(number, std::memory_order_relaxed); }

    // The crossfader gain this deck takes: the gain of its side when it is on
    // one side only, 1.0 when it is on both or on none.
    float crossfaderGain(float leftGain, float rightGain) const;

private:
    std::atomic<bool> m_headphoneCue{true};
    std::atomic<int> m_deckNumber{-1};
    std::atomic<bool> m_onLeftSide{false};
    std::atomic<bool> m_onRightSide{false};
};

} // namespace dj::audio
