// The deck's side of the outputs: its mixer, its split streams towards the
// engine's output mixers and its reports around an output rebuild.

#include "audio/bass_stream.h"

#include "audio/audio_mixer.h"
#include "audio/engine_helpers.h"
#include "platform/audio/bassmix.h"

namespace dj::audio {

namespace {
const QString kSourceFile = QStringLiteral("audio/BassStream");
// Decoding float mixer; it keeps producing (silence) while nothing plays in it.
constexpr DWORD kDeckMixerFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE | BASS_MIXER_NONSTOP;
constexpr int kSamplerSlots = 4;
} // namespace

void BassStream::openDeckMixer(int outputSampleRate)
{
    m_outputSampleRate = outputSampleRate;
    createDeckMixer();
}

bool BassStream::createDeckMixer()
{
    BASS_SetDevice(0);
    if (m_deckMixer)
        closeDeckMixer();
    m_deckMixer = BASS_Mixer_StreamCreate(DWORD(m_outputSampleRate), 2, kDeckMixerFlags);
    if (!m_deckMixer) {
        logBassError(QStringLiteral("dj::audio::BassStream::createDeckMixer"), kSourceFile, __LINE__);
        return false;
    }
    static const std::vector<AudioMixer *> noOutputs;
    // Until the headphones monitor mix exists the headphones hear the deck mixer.
    CreateSplitters(m_deckMixer, m_deckMixer, m_outputMixers ? *m_outputMixers : noOutputs, deckNumber() + 1);
    return true;
}

void BassStream::closeDeckMixer()
{
    RemoveSplitters();
    if (m_deckMixer && !BASS_StreamFree(m_deckMixer))
        logBassError(QStringLiteral("dj::audio::BassStream::closeDeckMixer"), kSourceFile, __LINE__);
    m_deckMixer = 0;
}

void BassStream::applyFade(float fade)
{
    m_fade.store(std::clamp(fade, 0.0f, 1.0f), std::memory_order_relaxed);
    // The crossfader acts on every output but the headphones.
    if (!splitters().empty() && !SetVolumeSplitters(getFade(), false))
        logBassError(QStringLiteral("dj::audio::BassStream::applyFade"), kSourceFile, __LINE__);
}

void BassStream::setHeadphonesMonitorTargets(float volume, float mix)
{
    m_headphoneVolumeTarget.store(volume, std::memory_order_relaxed);
    m_headphoneMixTarget.store(mix, std::memory_order_relaxed);
}

void BassStream::sendDeckSamplersInfo(int slot)
{
    AUDIODeckSamplersInfo info;
    for (int number = 1; number <= kSamplerSlots; ++number) {
        SamplerSlotInfo slotInfo;
        slotInfo.slot = number;
        info.samplerSlots.append(slotInfo);
    }
    info.changedSlot = slot;
    info.pageCount = m_samplerPageCount;
    info.currentPage = m_samplerPage;
    report(AUDIO_DECK_SAMPLERS, QVariant::fromValue(info));
}

} // namespace dj::audio
