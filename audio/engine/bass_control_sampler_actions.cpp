// The sampler family of actions: the decks' sampler slots (channels
// 1000 × deck + cell), their pages and quantization, and the deck mode.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/sampler/bass_sample3.h"

#include <QDebug>

#include <algorithm>

namespace dj::audio {

namespace {
// Runs the sampler actions, with runSamplerAction as the entry that picks the deck and slot and
// returns false for what it refuses. A channel such as 2003 splits by this base into deck 2 and
// cell 3, and cell 0 means the cell last selected on that deck. Loop extraction branches off to
// dragLoopToSampler and extractLoop, which both ask loopFitsSamples first and then hand a path
// with start and end seconds to the target deck. The selected cells and the velocity volume are
// engine members, so they last from one action to the next.
constexpr int kSamplerChannelBase = 1000;

// The sample index a numbered pad of a page stands for, -1 past the page.
int pageMappedIndex(const BassStream &deck, int number)
{
    // The max keeps a page count of zero from dividing by zero.
    const int perPage = BassSample3::kCells / std::max(deck.samplerPageCount(), 1);
    // Pads count from 1 and pages from 0, and the result counts from 1 again. With two samples to
    // a page, pad 2 on page 1 gives 2 + 2 = 4, while pad 3 gives -1, which the callers drop with
    // their number <= 0 test.
    return number - 1 >= perPage ? -1 : number + perPage * deck.currentSamplerPage();
}

// The longest sample a loop may give, in seconds.
constexpr double kLongestLoopSample = 30.0;

bool hasLoop(BassStream &deck)
{
    return deck.isTrackLoaded() && deck.GetLoopLengthSeconds() > 0.0;
}
} // namespace

// Checks that a loop exists and that each of its equal pieces is short enough, and tells the
// interface why when it refuses. A 100 second loop fails as one piece, but passes in four pieces
// of 25 seconds. Exactly 30 seconds still passes. The source must not be null and pieces must not
// be zero.
bool BassControl::loopFitsSamples(BassStream *source, int channel, int pieces)
{
    const auto refuse = [&](DJErrorEnum code, const QString &text, int priority) {
        emit send_error(code, channel, QVariant::fromValue(UIDJError{code, text, priority, channel}));
        return false;
    };
    if (!hasLoop(*source))
        return refuse(DJ_ERROR_SAMPLE_EXTRACT, tr("Create a loop first in order to generate a sample!"), 91);
    if (source->GetLoopLengthSeconds() / pieces > kLongestLoopSample)
        return refuse(DJ_ERROR_SAMPLE_LOAD, tr("Audio sample too long!"), 80);
    return true;
}

bool BassControl::dragLoopToSampler(const ActionCall &call)
{
    // A missing source or an unloaded track fails quietly here; only loopFitsSamples sends a
    // message.
    BassStream *source = call.deck;
    if (!source || !source->isTrackLoaded() || !loopFitsSamples(source, call.channel, 1))
        return false;
    // The action's number is the target in channel form: 2003 drops the loop on cell 3 of deck 2.
    const int number = int(call.value.value);
    BassStream *target = getDeck(number / kSamplerChannelBase);
    if (!target)
        return false;
    // The extra holds a position on the page shown, counted from 0, and defaults to the first one.
    // The page offset is added in the call below: with two samples to a page, position 1 on page 1
    // becomes index 3.
    const int index = call.value.extra.canConvert<int>() ? call.value.extra.toInt() : 0;
    const int perPage = BassSample3::kCells / std::max(target->samplerPageCount(), 1);
    if (index < 0 || index >= perPage)
        return false;
    return target->extractLoopToSampler(number % kSamplerChannelBase, index + perPage * target->currentSamplerPage(),
                                        source->getTrackPath(), source->GetLoopStartInSeconds(),
                                        source->GetLoopEndInSeconds());
}

bool BassControl::extractLoop(const ActionCall &call)
{
    // Channel 0 repeats the action for every deck with a loop. The nested calls carry channels 1
    // and up, so they cannot come back into this branch, and their results do not affect the
    // return value. If no deck has a loop, the code below ends in false, since channel 0 names no
    // target.
    if (call.channel == 0) {
        bool dispatched = false;
        for (int deck = 1; deck <= kDeckCount; ++deck) {
            if (hasLoop(*m_decks[size_t(deck - 1)])) {
                extractLoop({call.action, deck, m_decks[size_t(deck - 1)], call.value});
                dispatched = true;
            }
        }
        if (dispatched)
            return true;
    }
    // The sampler decks 3 and 4 cut the loops of decks 1 and 2.
    const int channelDeck = call.channel / kSamplerChannelBase;
    // Channel 4001 divides to 4 and so reads the loop of m_decks[1], which is deck 2. A plain deck
    // number divides to 0 and keeps the deck of the call.
    BassStream *source = channelDeck >= 3 && channelDeck <= kDeckCount ? m_decks[size_t(channelDeck - 3)] : call.deck;
    if (!source || !loopFitsSamples(source, call.channel, BassSample3::kCells))
        return false;
    BassStream *target = nullptr;
    int cell = 0;
    int number = int(call.value.value);
    // A plain deck number targets that deck with cell 0 and takes the number as given. The
    // 1000-based form names deck and cell, and its number is a pad on the current page.
    if (call.channel >= 1 && call.channel <= kDeckCount) {
        target = m_decks[size_t(call.channel - 1)];
    } else if (channelDeck >= 1 && channelDeck <= kDeckCount) {
        target = m_decks[size_t(channelDeck - 1)];
        cell = call.channel % kSamplerChannelBase;
        number = pageMappedIndex(*target, number);
        if (number <= 0)
            return false;
    }
    if (!target)
        return false;
    const QString path = source->getTrackPath();
    const double start = source->GetLoopStartInSeconds();
    const double end = source->GetLoopEndInSeconds();
    if (call.action == UI_LOOP_EXTRACT_SINGLE) {
        // The number counts from 1 and the sample index from 0.
        return number >= 1 && number <= BassSample3::kCells
               && target->extractLoopToSampler(cell, number - 1, path, start, end);
    }
    // The loop is cut into equal pieces, one for each cell, all stored at sample index 0. If there
    // were four cells, a loop from 10 to 18 seconds would give pieces of 2 seconds, and the second
    // would run from 12 to 14.
    const double quarter = (end - start) / BassSample3::kCells;
    bool extracted = false;
    for (int k = 1; k <= BassSample3::kCells; ++k) {
        // The last piece takes the loop's exact end, so rounding in the multiplication cannot
        // shift it.
        const double pieceEnd = k == BassSample3::kCells ? end : start + k * quarter;
        // The |= still makes the call after an earlier success, so every piece is tried and one
        // success is enough for true.
        extracted |= target->extractLoopToSampler(k, 0, path, start + (k - 1) * quarter, pieceEnd);
    }
    return extracted;
}

bool BassControl::runSamplerAction(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    // Slot actions: the slot of a sampler channel, the deck's current one for cell 0.
    const int slotDeck = call.channel / kSamplerChannelBase;
    BassStream *slotOwner = slotDeck >= 1 && slotDeck <= kDeckCount ? m_decks[size_t(slotDeck - 1)] : nullptr;
    // Channel 2000 leaves 0 here and takes the selected cell. Below 1000 there is no slot owner,
    // and the slot actions refuse.
    int slot = call.channel - kSamplerChannelBase * slotDeck;
    if (slotOwner && slot == 0)
        slot = m_currentSamplerCell[size_t(slotDeck - 1)];

    switch (call.action) {
    case UI_SAMPLE_PLAY:
    case UI_SAMPLE_PLAY_NOW: {
        if (!slotOwner)
            return false;
        // A pad's velocity is applied as a set value whatever kind the action had, hence the copy.
        // The level is kept in one parameter shared by all slots and then given to this slot
        // before it starts.
        if (value.extra.canConvert<velocity_data>() && value.extra.value<velocity_data>().valid) {
            control_value velocity = value;
            velocity.kind = CV_SET;
            velocity.value = value.extra.value<velocity_data>().velocity;
            const double level = ControlParameter::apply(velocity, m_samplerVelocityVolume, -1.0, false);
            m_samplerVelocityVolume.current = level;
            slotOwner->setSamplerSlotVolume(slot, float(level));
        }
        // Only a slot that is already playing takes the immediate path; a silent one is toggled by
        // both actions.
        if (call.action == UI_SAMPLE_PLAY_NOW && slotOwner->isSamplerSlotPlaying(slot))
            slotOwner->playSamplerSlotNow(slot);
        else
            slotOwner->toggleSamplerSlot(slot);
        return true;
    }
    case UI_SAMPLE_STOP:
        if (!slotOwner)
            return false;
        slotOwner->stopSamplerSlot(slot);
        return true;
    case UI_SAMPLE_RECORD:
        if (!slotOwner)
            return false;
        slotOwner->toggleSamplerRecord(slot);
        return true;
    case UI_SAMPLE_LOOP:
        if (!slotOwner)
            return false;
        slotOwner->toggleSamplerSlotLoop(slot, int(value.value));
        return true;
    case UI_SAMPLE_LOAD:
    case UI_SAMPLE_LOAD_PLAY: {
        if (!slotOwner)
            return false;
        // With takeover the number is a pad on the current page; otherwise it is used directly as
        // a sample number from 1.
        const int number = value.takeover ? pageMappedIndex(*slotOwner, int(value.value)) : int(value.value);
        if (number <= 0)
            return false;
        // The release only prepares the slot and must return before the sync and the load below.
        if (!value.pressed) {
            slotOwner->prepareSamplerSlotLoad(slot);
            return true;
        }
        // A synced deck that is not audible is lined up with the master again before the sample
        // comes in.
        if (!slotOwner->isAudible() && slotOwner->isRunning())
            SyncDeck(slotOwner, true);
        const bool playWhenLoaded = call.action == UI_SAMPLE_LOAD_PLAY;
        // The exact type is tested because a QVariant holding a number would also convert to a
        // string and be taken for a path. Without a path the sample is loaded by its number.
        const QString path = value.extra.type() == QVariant::String ? value.extra.toString() : QString();
        if (!path.isEmpty())
            slotOwner->loadSampleFileIntoSlot(slot, number - 1, path, playWhenLoaded);
        else
            slotOwner->loadSamplerSlot(slot, number - 1, playWhenLoaded);
        return true;
    }
    case UI_SAMPLE_VOLUME: {
        if (!slotOwner)
            return false;
        ControlParameter &volume = slotOwner->samplerVolumeParameter(slot);
        const double percent = ControlParameter::apply(value, volume, -1.0, false);
        // The parameter works in percent and the slot in a factor, so 80 becomes 0.8.
        slotOwner->setSamplerSlotVolume(slot, float(percent / 100.0));
        return true;
    }
    case UI_SAMPLE_SELECT: {
        if (!slotOwner)
            return false;
        // The cell is worked out again because slot has already replaced 0 by the selected cell.
        // Cell 0 keeps the selection and only reports it.
        const int cell = call.channel - kSamplerChannelBase * slotDeck;
        if (cell >= 1)
            m_currentSamplerCell[size_t(slotDeck - 1)] = cell;
        reportDeckSamplers();
        return true;
    }
    case UI_SAMPLE_SAVE:
        if (!slotOwner || !value.extra.canConvert<QString>())
            return false;
        return slotOwner->saveSamplerSlot(slot, value.extra.toString());
    case UI_SAVE_SAMPLE_PACK:
        if (!deck || call.channel < 1 || call.channel > kDeckCount)
            return false;
        // Everything except exactly 0 and 1 is passed on as 2.
        deck->saveSamplePack(value.value == 0.0 ? 0 : value.value == 1.0 ? 1 : 2);
        return true;
    case UI_SAMPLE_CELL_CONFIG:
        if (!slotOwner || !value.pressed || !value.extra.canConvert<SampleCellInfo>())
            return false;
        slotOwner->configureSamplerCell(slot, int(value.value), value.extra.value<SampleCellInfo>());
        return true;
    case UI_SAMPLER_DEFAULT_TYPE:
        if (!deck || call.channel < 1 || call.channel > kDeckCount || !value.extra.canConvert<SampleType>())
            return false;
        deck->setSamplerDefaultType(int(value.extra.value<SampleType>()));
        return true;
    case UI_SAMPLE_RENAMED: {
        const QStringList paths = value.extra.toStringList();
        if (paths.size() < 2)
            return false;
        for (BassStream *each : m_decks)
            each->renameSampleInSlots(paths.at(0), paths.at(1));
        return true;
    }
    case UI_TOGGLE_DECK_SAMPLERS:
        if (!deck)
            return false;
        deck->toggleDeckSamplers();
        return true;
    case UI_SAMPLER_QUANTIZATION_SIZE:
        // Written as a negation so that NaN is refused along with zero and negative sizes.
        if (!deck || !(value.value > 0.0))
            return false;
        deck->setSamplerQuantizationSize(value.value);
        return true;
    case UI_TOGGLE_SAMPLER_QUANTIZATION:
        if (!deck)
            return false;
        deck->setSamplerQuantization(value.value != 0.0);
        return true;
    case UI_SET_DECK_MODE: {
        if (!deck)
            return false;
        const int mode = int(value.value);
        // Mode 1 is the sampler deck and mode 2 the external source. The range is tested after
        // truncation, so 2.9 counts as 2.
        if (mode < 0 || mode > 2) {
            qWarning() << "set_deck_mode refused: no deck mode" << value.value;
            return false;
        }
        deck->setGridEditMode(false);
        deck->setDeckMode(mode);
        // The live inputs routed to the deck play only while it is an external source.
        setDeckInputsActive(deck->deckIndex(), mode == 2);
        return true;
    }
    case UI_SET_NUMBER_OF_SAMPLER_PAGES:
        // Channel 0, or a call without a deck, sets the page count on all decks.
        if (call.channel != 0 && deck) {
            deck->setSamplerPageCount(int(value.value));
        } else {
            for (BassStream *each : m_decks)
                each->setSamplerPageCount(int(value.value));
        }
        reportDeckSamplers();
        return true;
    case UI_SET_CURRENT_SAMPLER_PAGE:
        if (!deck)
            return false;
        deck->setCurrentSamplerPage(value);
        reportDeckSamplers();
        return true;
    case UI_SET_NEXT_SAMPLER_PAGE:
        if (!deck)
            return false;
        deck->nextSamplerPage();
        return true;
    case UI_DRAG2SAMPLE:
        return dragLoopToSampler(call);
    case UI_LOOP_EXTRACT:
    case UI_LOOP_EXTRACT_SINGLE:
        return extractLoop(call);
    default:
        // Recording into a slot is not built.
        return false;
    }
}

} // namespace dj::audio
