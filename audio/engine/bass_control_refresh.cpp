// The interface refresh: everything the window shows of the engine, reported
// once more in one go, as a newly shown window asks for it.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/engine/engine_helpers.h"
#include "audio/engine/tempo_clock.h"
#include "audio/outputs/bass_mic_stream.h"
#include "common/engine_types.h"

namespace dj::audio {

// Sends the window a full set of property reports in four stages: engine-wide values, deck values,
// effect limits and macro state for each bank, then output, clock and mixer settings. Nearly all
// of it is read from the engine's members and decks, and each deck also reports its own properties
// through sendAllProperties. Arrays here count from 0 while the reported deck and bank numbers
// count from 1, with 0 for the engine as a whole. The channel argument reaches the panel flags and
// nothing else.
void BassControl::refreshInterface(int channel)
{
    // The index is -1 without a master deck, so adding one gives 0 for none and the deck number
    // otherwise.
    reportProperty(AUDIO_MASTER_DECK, m_masterDeckIndex + 1, m_masterDeckIndex + 1);
    reportProperty(AUDIO_MASTER_VOLUME, 0, makeAudioPropVariant(m_masterVolume, false, false));
    reportProperty(AUDIO_MIC_VOLUME, 0, makeAudioPropVariant(m_micVolume, false, false));
    reportProperty(AUDIO_AUTO_MASTER, 0, m_autoMaster);
    sendMasterTrackEnergy();
    // The list may be empty and its first entry null, so both are tested before isRunning. Only
    // the first input decides what is shown.
    reportProperty(AUDIO_MIC_ACTIVE, 0, !m_inputs.empty() && m_inputs.front() && m_inputs.front()->isRunning());
    reportProperty(AUDIO_CROSSFADER, 0, makeAudioPropVariant(m_crossfader, false, false));
    reportProperty(AUDIO_HEADPHONE_VOLUME, 0, makeAudioPropVariant(m_headphoneVolume, false, false));
    reportProperty(AUDIO_HEADPHONE_MIX, 0, makeAudioPropVariant(m_headphoneMix, false, false));
    constexpr AUDIOEnum kBandProperties[] = {AUDIO_BASS_FADER, AUDIO_MEDIUM_FADER, AUDIO_HIGH_FADER};
    // The band index picks both the property and the fader, so the array's order has to match what
    // bandFader expects.
    for (int band = 0; band < 3; ++band)
        reportProperty(kBandProperties[band], 0, makeAudioPropVariant(bandFader(band), false, false));
    reportProperty(AUDIO_PITCH_RANGE, 0, m_pitchRangeIndex);

    for (int index = 0; index < kDeckCount; ++index) {
        BassStream *deck = m_decks[size_t(index)];
        const int number = index + 1;
        reportProperty(AUDIO_PFL, number, deck->headphoneCue());
        reportProperty(AUDIO_BPM_RESULTS, number, QVariant::fromValue(deck->trackInfo().beats));
        // The two sides are tested separately, and a side the deck is not routed to sends nothing
        // from this loop.
        if (deck->isRoutedToCrossfaderSide(0))
            reportProperty(AUDIO_XFADER_LEFT, number, true);
        if (deck->isRoutedToCrossfaderSide(1))
            reportProperty(AUDIO_XFADER_RIGHT, number, true);
    }
    for (int index = 0; index < kDeckCount; ++index) {
        m_decks[size_t(index)]->sendAllProperties();
        reportProperty(AUDIO_IN_SYNC, index + 1, m_inSyncShown[size_t(index)]);
        reportProperty(AUDIO_SCRATCH_MODE, index + 1, m_scratchMode[size_t(index)]);
    }
    reportProperty(AUDIO_SCRATCH_MODE, 0, m_scratchMode[0]);
    reportDeckSamplers();
    reportProperty(AUDIO_RECORDING_VOLUME, 0, makeAudioPropVariant(m_recordingVolume, false, false));
    for (int index = 0; index < kDeckCount; ++index)
        reportProperty(AUDIO_LOOP_LENGTH, index + 1, m_decks[size_t(index)]->GetLoopLengthBeats());

    for (int bank = 0; bank < BassStream::kEffectBanks; ++bank) {
        for (int slot = 0; slot < kLimitedEffectSlots; ++slot) {
            // The limits of all banks lie in one flat array, so slot 0 of bank 1 follows directly
            // after the last slot of bank 0. The report takes the bank from 0 but the slot from 1.
            const size_t limit = size_t(kLimitedEffectSlots * bank + slot);
            reportEffectLimit(bank, true, m_effectLowerLimits[limit].current, slot + 1);
            reportEffectLimit(bank, false, m_effectUpperLimits[limit].current, slot + 1);
        }
        reportProperty(AUDIO_MACRO_RANGE, bank + 1, bool(m_macroRangeShown[size_t(bank)]));
        reportProperty(AUDIO_MACRO_PANEL, bank + 1, bool(m_macroPanelEnabled[size_t(bank)]));
    }

    if (m_outputMixers.empty())
        emit send_error(DJ_ERROR_OUTPUT_SETUP, 0,
                        QVariant::fromValue(UIDJError{1, tr("No Sound card detected"), 10, 0}));
    else if (!outputsHeard())
        reportPlayingWithoutSound();
    reportProperty(AUDIO_MASTER_BPM, 0, m_clock ? m_clock->currentBPM() : 0.0);
    reportProperty(AUDIO_SNAP, 0, m_decks[0]->snapSize());
    // Flag n is reported as AUDIO_FX_PANEL + n, so the enum values must stay consecutive and in
    // the order of m_panelFlags.
    for (int panel = 0; panel < int(m_panelFlags.size()); ++panel)
        reportProperty(AUDIOEnum(AUDIO_FX_PANEL + panel), channel, m_panelFlags[size_t(panel)]);
    reportProperty(AUDIO_INPUTS_MASK, 0, m_inputsMask);
    reportProperty(AUDIO_XFADER_MODE, 0, int(m_mixerValues.crossfader_curve));
    reportProperty(AUDIO_XFADER_ENABLED, 0, m_mixerValues.crossfader_enabled);
    reportLinkPeers(-1);
    applyControllerSoundCard();
}

} // namespace dj::audio
