#pragma once

namespace dj::audio {

// What a sampler deck's tempo drives in one of its sampler slots. The deck
// keeps its slots' tempo in step with its own tempo and key lock.
class SamplerSlotTempo
{
public:
    virtual ~SamplerSlotTempo() = default;
    // The slot's samples follow the deck's tempo by time-stretch (true) or by rate.
    virtual void setTempoFollow(bool stretch) = 0;
    // The deck's tempo factor (1 + percent / 100).
    virtual void setPitchFactor(double factor) = 0;
    // The deck's key: 2^(key shift / 12).
    virtual void setKeyFactor(double factor) = 0;
    // Lines the slot's playback up with the deck's tempo again.
    virtual void resyncToDeckTempo() = 0;
};

} // namespace dj::audio
