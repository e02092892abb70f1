/*
 * Sets the starting values of AudioSongPos, reads it as a numbered table, and registers the
 * engine's value types with Qt's meta-type system. Registration by name lets queued signal
 * connections look up an argument type from its text and copy the value between threads, so
 * registerEngineMetaTypes must run before such connections are used.
 */
#include "common/engine_types.h"

#include "common/audio_track_info.h"
#include "common/meta_types.h"

#include <algorithm>
#include <iterator>

namespace dj {

namespace {

constexpr int kFirstDeckEntry = 1;
constexpr int kFirstSamplerEntry = 22;

} // namespace

// The arrays have no initialisers in the class, so each one is filled here; an array added later
// would hold indeterminate values until it gets its own line.
AudioSongPos::AudioSongPos()
{
    std::fill(std::begin(deckPositions), std::end(deckPositions), -1.0);
    std::fill(std::begin(tempoRatios), std::end(tempoRatios), 1.0);
    std::fill(std::begin(deckBarPhases), std::end(deckBarPhases), 0.0);
    std::fill(std::begin(deckOffsets), std::end(deckOffsets), 0.0);
    std::fill(std::begin(samplerProgress), std::end(samplerProgress), -1.0);
    std::fill(std::begin(samplerPositions), std::end(samplerPositions), 0);
    std::fill(std::begin(samplerBeatPhases), std::end(samplerBeatPhases), 0.0);
}

// Subtracting the first entry turns a table number into an array index: entry 3 reads
// deckPositions[2] and entry 25 reads samplerProgress[3]. A result of -1 is ambiguous, since an
// empty deck and an unassigned entry both give it.
double AudioSongPos::entry(int index) const
{
    if (index >= kFirstDeckEntry && index < kFirstDeckEntry + kDecks)
        return deckPositions[index - kFirstDeckEntry];
    if (index >= kFirstSamplerEntry && index < kFirstSamplerEntry + kSamplerSlots)
        return samplerProgress[index - kFirstSamplerEntry];
    return -1.0;
}

void registerEngineMetaTypes()
{
    // A function-local static is initialised once, and threads arriving during that time wait for
    // it, so repeated calls do not register again.
    static const bool registered = [] {
        dj::common::registerCommonMetaTypes();

        // Both names lead to one type id. Qt finds queued arguments by the text of the signature,
        // so the qualified and the short spelling must each be known.
        qRegisterMetaType<AUDIOEnum>("dj::AUDIOEnum");
        qRegisterMetaType<AUDIOEnum>("AUDIOEnum");
        qRegisterMetaType<DJErrorEnum>("dj::DJErrorEnum");
        qRegisterMetaType<DJErrorEnum>("DJErrorEnum");
        qRegisterMetaType<SampleType>("dj::SampleType");
        qRegisterMetaType<LoopTypeEnum>("LoopTypeEnum");
        qRegisterMetaType<PadColors>("PadColors");
        qRegisterMetaType<AUDIOTrackInfo>("AUDIOTrackInfo");
        qRegisterMetaType<AUDIOTrackInfo>("dj::AUDIOTrackInfo");

        // From here on the list gives qualified names only, so queued signal signatures must spell
        // out dj:: for these types. A new type needs a Q_DECLARE_METATYPE in the header as well as
        // a line here.
        qRegisterMetaType<AudioProp>("dj::AudioProp");
        qRegisterMetaType<AudioSongPos>("dj::AudioSongPos");
        qRegisterMetaType<VisualsSource>("dj::VisualsSource");
        qRegisterMetaType<FullPitchInfo>("dj::FullPitchInfo");
        qRegisterMetaType<AUDIOLength>("dj::AUDIOLength");
        qRegisterMetaType<AudioCue>("dj::AudioCue");
        qRegisterMetaType<AUDIOLoop>("dj::AUDIOLoop");
        qRegisterMetaType<BeatRecord>("dj::BeatRecord");
        qRegisterMetaType<AUDIOBPMResults>("dj::AUDIOBPMResults");
        qRegisterMetaType<AUDIOKeyResults>("dj::AUDIOKeyResults");
        qRegisterMetaType<AudioMediaInfo>("dj::AudioMediaInfo");
        qRegisterMetaType<PackSample>("dj::PackSample");
        qRegisterMetaType<AUDIOPackInfo>("dj::AUDIOPackInfo");
        qRegisterMetaType<UIDJError>("dj::UIDJError");
        qRegisterMetaType<AudioAnalyzeData>("dj::AudioAnalyzeData");
        qRegisterMetaType<SamplerSlotInfo>("dj::SamplerSlotInfo");
        qRegisterMetaType<AUDIODeckSamplersInfo>("dj::AUDIODeckSamplersInfo");
        qRegisterMetaType<SamplerPageInfo>("dj::SamplerPageInfo");
        qRegisterMetaType<SampleCellInfo>("dj::SampleCellInfo");
        qRegisterMetaType<AUDIOEffectInfo>("dj::AUDIOEffectInfo");
        qRegisterMetaType<AUDIOEffects>("dj::AUDIOEffects");
        qRegisterMetaType<AUDIODoubleEffects>("dj::AUDIODoubleEffects");
        qRegisterMetaType<AUDIOEffectBankActivationStatus>("dj::AUDIOEffectBankActivationStatus");
        qRegisterMetaType<AUDIOEffectLimitInfo>("dj::AUDIOEffectLimitInfo");
        qRegisterMetaType<AUDIOSlicer>("dj::AUDIOSlicer");
        qRegisterMetaType<AUDIOCircularBufferStatus>("dj::AUDIOCircularBufferStatus");
        qRegisterMetaType<AUDIOWaveformZoomLevel>("dj::AUDIOWaveformZoomLevel");
        qRegisterMetaType<AudioRecord>("dj::AudioRecord");
        qRegisterMetaType<AudioEncodeData>("dj::AudioEncodeData");
        qRegisterMetaType<AutomixData>("dj::AutomixData");
        qRegisterMetaType<velocity_data>("dj::velocity_data");
        qRegisterMetaType<RecordConfirmRequest>("dj::RecordConfirmRequest");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace dj
