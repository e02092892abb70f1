// The deck's two effect units: its copies of the configuration's chain
// effects, their banks, wetness and parameters, and the copy and mix stages
// of their wet/dry frame on the deck mixer.

#include "audio/bass_stream.h"

namespace dj::audio {

bool BassStream::setEffectEnabled(int, bool, int)
{
    return false;
}

bool BassStream::setEffectParameter(int, int, float, int)
{
    return false;
}

bool BassStream::setEffectParamLimits(int, int, double, double, int)
{
    return false;
}

void BassStream::updateEffectParamText(int, int, int)
{
}

void BassStream::sendEffectsInfo(int unit)
{
    // Units count from zero but channels from one, so unit 0 reports on channel 1.
    emit stream_property_changed(AUDIO_EFFECTS, unit + 1, QVariant::fromValue(AUDIOEffects()));
}

void BassStream::setEffectBankActive(int unit, bool on, bool allDecks)
{
    if (unit < 0 || unit >= kEffectBanks)
        return;
    // The two flags of a unit are independent: index 0 is this deck's own bank, index 1 the
    // all-decks one, and setting either leaves the other alone. Nothing is reported from here.
    m_bankActive[size_t(unit)][allDecks ? 1 : 0] = on;
}

void BassStream::toggleEffectBank(int unit, bool allDecks)
{
    // The range is checked before the current state is read, because isEffectBankActive() goes
    // straight to at() and does not pass quietly over a bad unit.
    if (unit >= 0 && unit < kEffectBanks)
        setEffectBankActive(unit, !isEffectBankActive(unit, allDecks), allDecks);
}

bool BassStream::isEffectBankActive(int unit, bool allDecks) const
{
    return m_bankActive.at(size_t(unit))[allDecks ? 1 : 0];
}

void BassStream::setEffectBankWetness(int unit, float wetness)
{
    if (unit < 0 || unit >= kEffectBanks)
        return;
    // The value is kept twice, as given and without clamping: the atomic serves
    // effectBankWetness(), the plain copy serves the status. Both must be written before the
    // report, since bankStatus() reads the copy.
    m_unitMixes[size_t(unit)].wetness.store(wetness);
    m_reportedWetness[size_t(unit)] = wetness;
    reportBankStatus(AUDIO_EFFECT_BANK_WETNESS);
}

float BassStream::effectBankWetness(int unit) const
{
    return m_unitMixes.at(size_t(unit)).wetness.load();
}

bool BassStream::setWetnessLimit(int, float, float)
{
    return false;
}

void BassStream::setMacroFxSnapshot(bool, int)
{
}

void BassStream::connectEffectConfig(EffectConfig *config)
{
    m_effectConfig = config;
}

void BassStream::allocEffectUnitBuffers()
{
}

void BassStream::installDeckEffects()
{
}

void BassStream::releaseDeckEffects()
{
}

AUDIOEffectBankActivationStatus BassStream::bankStatus() const
{
    // Built afresh from the members at each call, so a report carries the state of all units and
    // not just of the one that changed.
    AUDIOEffectBankActivationStatus status;
    for (int unit = 0; unit < kEffectBanks; ++unit) {
        status.wetness[unit] = m_reportedWetness[size_t(unit)];
        status.deckBank[unit] = m_bankActive[size_t(unit)][0];
        status.allDecksBank[unit] = m_bankActive[size_t(unit)][1];
    }
    return status;
}

void BassStream::reportBankStatus(AUDIOEnum property)
{
    // The property only tells listeners what changed; the payload is the same full status for each
    // of them.
    report(property, QVariant::fromValue(bankStatus()));
}

int BassStream::effectCount(int unit) const
{
    // A unit out of range counts as empty, so a loop over the count simply does not run.
    return unit >= 0 && unit < kEffectBanks ? int(m_effectUnits[size_t(unit)].size()) : 0;
}

const BassStream::DeckEffectSlot *BassStream::effectSlot(int, int) const
{
    return nullptr;
}

ControlParameter *BassStream::effectParameter(int, int, int)
{
    return nullptr;
}

void BassStream::captureDryDSP(HDSP, DWORD, void *, DWORD, void *)
{
}

void BassStream::wetDryMixDSP(HDSP, DWORD, void *, DWORD, void *)
{
}

void BassStream::receiveCustomEffectListElementAdded(IAudioEffect *)
{
}

void BassStream::receiveCustomEffectListElementAboutToBeRemoved(IAudioEffect *)
{
}

void BassStream::receiveCustomEffectListElementEdited(IAudioEffect *)
{
}

} // namespace dj::audio
