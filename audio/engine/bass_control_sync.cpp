// Deck sync: a deck follows the master tempo and lines its beats up with the
// master's. The engine retimes the deck and arms an alignment; the master
// output's next block jumps the deck by its offset from the master beat.
// Also the automatic master choice, the pitch range of all decks and the
// aligned start of a deck that loads the track its partner plays.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/engine/tempo_clock.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "platform/runtime_assert.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// Neither the track nor the master is synced below this tempo.
constexpr float kLowestSyncTempo = 30.0f;

} // namespace

double beatOffsetFromMaster(double deckPhase, double deckTempo, double clockPhase, double clockTempo,
                            double trackTempo)
{
    if (!(deckTempo > 0.0) || !(clockTempo > 0.0) || !(trackTempo > 0.0))
        return 0.0;
    // A deck without a beat grid, or a clock without a beat, has no phase to line up.
    if (!(deckPhase >= 0.0 && deckPhase <= 1.0) || !(clockPhase >= 0.0 && clockPhase <= 1.0))
        return 0.0;
    double p = deckPhase;
    double m = clockPhase;
    double beatSeconds = 60.0 / trackTempo;
    if (deckTempo > clockTempo) {
        m *= deckTempo / clockTempo;
        if (m > 1.0)
            m -= 1.0;
    } else if (deckTempo < clockTempo) {
        const double ratio = clockTempo / deckTempo;
        p *= ratio;
        if (p > 1.0)
            p -= 1.0;
        beatSeconds /= ratio;
    }
    if (p - m > 0.5)
        m += 1.0;
    else if (m - p > 0.5)
        p += 1.0;
    return (p - m) * beatSeconds;
}

int pitchRangeIndexFor(double percent)
{
    for (size_t index = 0; index < kPitchRanges.size(); ++index) {
        if (-kPitchRanges[index] < percent && percent < kPitchRanges[index])
            return int(index);
    }
    return -1;
}

double BassControl::getBeatOffsetFromMaster(BassStream *deck)
{
    return beatOffsetFromMaster(deck->beatPhase(), deck->currentBPM(), m_clock->audioBeatPhase(), m_clock->audioBPM(),
                                deck->getBPM());
}

void BassControl::SyncDeck(BassStream *deck, bool keep)
{
    if (!QUAVEX_ASSERT(deck))
        return;
    deck->setSyncMaster(keep);
    const bool link = m_clock->isLinkEnabled();
    const auto trackTempo = float(deck->getBPM());
    const auto masterTempo = float(m_clock->currentBPM());
    if (!(trackTempo >= kLowestSyncTempo) || !(masterTempo >= kLowestSyncTempo))
        return;
    // The master deck is the tempo; under Link it follows the session like any other.
    if (m_masterDeckIndex + 1 == deck->deckNumber() && !link)
        return;
    if (!deck->isRunning())
        return;
    if (!retimeToMaster(deck, masterTempo))
        return;
    deck->setPendingSyncStart(true);
    deck->lockSync(link ? -1 : m_masterDeckIndex);
}

bool BassControl::retimeToMaster(BassStream *deck, float masterTempo)
{
    const auto trackTempo = float(deck->getBPM());
    if (!(trackTempo >= kLowestSyncTempo) || !(masterTempo >= kLowestSyncTempo))
        return deck->setBPM(masterTempo) != 0;
    // The deck's range opens before the retime, so that its pitch can reach
    // the master's tempo; a change that fits no range leaves the range. Every
    // deck takes the new range once the retime was taken; a refused retime
    // leaves the range as it was.
    const float percent = (masterTempo / trackTempo - 1.0f) * 100.0f;
    const ControlParameter &pitch = deck->parameter(DeckParameter::Pitch);
    const double rangeBefore = pitch.maximum;
    const int index = percent > pitch.maximum || percent < pitch.minimum ? pitchRangeIndexFor(percent) : -1;
    if (index >= 0)
        deck->setPitchRange(kPitchRanges[size_t(index)]);
    if (deck->setBPM(masterTempo) == 0) {
        if (index >= 0)
            deck->setPitchRange(rangeBefore);
        return false;
    }
    if (index >= 0)
        setPitchRange(index);
    return true;
}

void BassControl::retimeOpenedTrackToMaster(int channel)
{
    if (channel < 1 || channel > kDeckCount)
        return;
    BassStream *deck = m_decks[size_t(channel - 1)];
    const bool link = m_clock->isLinkEnabled();
    // The deck took the master tempo as it opened, held to the pitch range
    // it had then; without a master there is only the idle clock's tempo.
    if (!deck->isRunning() || (!link && (!m_clock->masterSource() || m_masterDeckIndex + 1 == channel)))
        return;
    retimeToMaster(deck, float(m_clock->currentBPM()));
}

void BassControl::setPitchRange(int index)
{
    if (!QUAVEX_ASSERT(index >= 0 && index < int(kPitchRanges.size())))
        return;
    m_pitchRangeIndex = index;
    settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("pitch-range"), QString::number(index));
    reportProperty(AUDIO_PITCH_RANGE, 0, index);
    for (BassStream *deck : m_decks)
        deck->setPitchRange(kPitchRanges[size_t(index)]);
}

void BassControl::chooseMasterDeck()
{
    if (!m_autoMaster || m_clock->isLinkEnabled())
        return;
    if (m_masterDeckIndex >= 0 && m_decks[size_t(m_masterDeckIndex)]->isAudible())
        return;
    const auto audible = std::find_if(m_decks.begin(), m_decks.end(), [](BassStream *deck) { return deck->isAudible(); });
    const int chosen = audible != m_decks.end() ? int(audible - m_decks.begin()) : -1;
    m_clock->setMasterSource(chosen >= 0 ? m_decks[size_t(chosen)] : nullptr);
    m_masterDeckIndex = chosen;
    reportProperty(AUDIO_MASTER_DECK, chosen + 1, chosen + 1);
    // Sampler decks start their quantized samples on the new master's beat.
    for (BassStream *deck : m_decks) {
        if (deck->getDeckMode() == 1)
            deck->setPendingSyncStart(true);
    }
}

void BassControl::armAlignedStart(BassStream *source, BassStream *target)
{
    if (!QUAVEX_ASSERT(source && target))
        return;
    m_alignedStart.store((source->deckNumber() - 1) * kDeckCount + target->deckNumber() - 1);
}

void BassControl::applyAutoPitchRange(int channel, const QVariant &value)
{
    if (!app_settings::instance().current_deck_settings.get()->use_auto_pitch_range || value.toString().isEmpty()
        || channel > kDeckCount)
        return;
    // Without a master deck or a Link session there is no tempo to match yet:
    // the clock's own tempo is only where it was left.
    if (!m_clock->masterSource() && !m_clock->isLinkEnabled())
        return;
    const double masterTempo = m_clock->currentBPM();
    if (!(masterTempo > 0.0))
        return;
    const int decks = isFourDeckLayout() ? kDeckCount : 2;
    double largest = -1.0;
    for (int index = 0; index < decks; ++index) {
        const BassStream *deck = m_decks[size_t(index)];
        // Only a deck holding a track has a tempo; a track without one has no distance.
        if (deck->getBPM() > 0.0)
            largest = std::max(largest, std::fabs(1.0 - masterTempo / deck->getBPM()));
    }
    if (largest < 0.0)
        return;
    const int index = pitchRangeIndexFor(100.0 * largest);
    if (index >= 0)
        setPitchRange(index);
}

// Audio thread, once per master block ------------------------------------------------

void BassControl::followMasterJumps()
{
    // Under Link the beat is the session's: no deck's jump moves it.
    const int master = m_clock->isLinkEnabled() ? -1 : m_clock->masterDeckIndex();
    bool masterJumped = false;
    for (int index = 0; index < kDeckCount; ++index) {
        const quint32 jumps = m_decks[size_t(index)]->jumpCount();
        masterJumped = masterJumped || (index == master && jumps != m_seenJumps[size_t(index)]);
        m_seenJumps[size_t(index)] = jumps;
    }
    if (!masterJumped)
        return;
    for (int index = 0; index < kDeckCount; ++index) {
        BassStream *deck = m_decks[size_t(index)];
        if (index != master && deck->isRunning())
            deck->setPendingSyncStart(true);
    }
}

void BassControl::performSyncStarts()
{
    followMasterJumps();
    // A jump restarts the deck's stretcher, a few milliseconds of work: one
    // deck jumps per block, so decks synced together line up over
    // consecutive blocks rather than overrunning one.
    for (BassStream *deck : m_decks) {
        if (!deck->hasPendingSyncStart() || deck->isBreakingOrAccelerating() || !deck->takePendingSyncStart())
            continue;
        if (!deck->isPlaying())
            continue;
        const double offset = getBeatOffsetFromMaster(deck);
        const double target = deck->getPlayPosition() - offset;
        // A deck already on the beat keeps its stretcher.
        if (std::fabs(offset) * deck->getStreamSampleRate() < 1.0 || !(target >= 0.0 && target < deck->getTrackLengthSeconds()))
            continue;
        deck->jumpFromAudioThread(-offset);
        return;
    }
}

void BassControl::performAlignedStart()
{
    const int armed = m_alignedStart.exchange(kNoAlignedStart);
    if (armed == kNoAlignedStart)
        return;
    BassStream *source = m_decks[size_t(armed / kDeckCount)];
    BassStream *target = m_decks[size_t(armed % kDeckCount)];
    target->play(true, true);
    // After the start, whose own phase jump this one replaces.
    target->jumpFromAudioThread(source->getPlayPosition() - target->getPlayPosition());
}

} // namespace dj::audio
