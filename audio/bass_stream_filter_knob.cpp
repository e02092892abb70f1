// The deck's filter knob, which drives its copies of the double effects, and
// the magic fader, which follows the crossfader.

#include "audio/bass_stream.h"

namespace dj::audio {

DeckEffectConfigList BassStream::setFilterAmount(const control_value &value, float *)
{
    m_lastFilterValue = value;
    return {};
}

void BassStream::selectFilterEffect(control_value, bool)
{
}

void BassStream::enableFilterEffect(int)
{
}

bool BassStream::isFilterEffectOn() const
{
    return false;
}

void BassStream::sendFilterEffectsInfo()
{
}

void BassStream::loadMagicFader()
{
}

void BassStream::setCrossfaderFade(float amount)
{
    m_crossfaderFade.store(amount, std::memory_order_relaxed);
}

void BassStream::toggleMagicFade()
{
}

IAudioEffect *BassStream::filterEffect(int index) const
{
    return index >= 0 && index < filterEffectCount() ? m_filterEffects[size_t(index)].effect : nullptr;
}

int BassStream::filterEffectIndex(int) const
{
    return -1;
}

void BassStream::endFilterEffect(int)
{
}

void BassStream::refreshFilterKnobSlot()
{
}

} // namespace dj::audio
