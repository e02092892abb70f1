// The sampler family of actions: the decks' sampler slots (channels
// 1000 × deck + cell), their pages and quantization, and the deck mode.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/sampler/bass_sample3.h"

#include <QDebug>

#include <algorithm>

namespace dj::audio {

namespace {
constexpr int kSamplerChannelBase = 1000;

// The sample index a numbered pad of a page stands for, -1 past the page.
int pageMappedIndex(const BassStream &deck, int number)
{
    const int perPage = BassSample3::kCells / std::max(deck.samplerPageCount(), 1);
    return number - 1 >= perPage ? -1 : number + perPage * deck.currentSamplerPage();
}
} // namespace

bool BassControl::runSamplerAction(const ActionCall &call)
{
    BassStream *deck = call.deck;
    const control_value &value = call.value;
    // Slot actions: the slot of a sampler channel, the deck's current one for cell 0.
    const int slotDeck = call.channel / kSamplerChannelBase;
    BassStream *slotOwner = slotDeck >= 1 && slotDeck <= kDeckCount ? m_decks[size_t(slotDeck - 1)] : nullptr;
    int slot = call.channel - kSamplerChannelBase * slotDeck;
    if (slotOwner && slot == 0)
        slot = m_currentSamplerCell[size_t(slotDeck - 1)];

    switch (call.action) {
    case UI_SAMPLE_PLAY:
    case UI_SAMPLE_PLAY_NOW: {
        if (!slotOwner)
            return false;
        if (value.extra.canConvert<velocity_data>() && value.extra.value<velocity_data>().valid) {
            control_value velocity = value;
            velocity.kind = CV_SET;
            velocity.value = value.extra.value<velocity_data>().velocity;
            const double level = ControlParameter::apply(velocity, m_samplerVelocityVolume, -1.0, false);
            m_samplerVelocityVolume.current = level;
            slotOwner->setSamplerSlotVolume(slot, float(level));
        }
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
    case UI_SAMPLE_LOOP:
        if (!slotOwner)
            return false;
        slotOwner->toggleSamplerSlotLoop(slot, int(value.value));
        return true;
    case UI_SAMPLE_LOAD:
    case UI_SAMPLE_LOAD_PLAY: {
        if (!slotOwner)
            return false;
        const int number = value.takeover ? pageMappedIndex(*slotOwner, int(value.value)) : int(value.value);
        if (number <= 0)
            return false;
        if (!value.pressed) {
            slotOwner->prepareSamplerSlotLoad(slot);
            return true;
        }
        if (!slotOwner->isAudible() && slotOwner->isRunning())
            SyncDeck(slotOwner, true);
        const bool playWhenLoaded = call.action == UI_SAMPLE_LOAD_PLAY;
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
        slotOwner->setSamplerSlotVolume(slot, float(percent / 100.0));
        return true;
    }
    case UI_SAMPLE_SELECT: {
        if (!slotOwner)
            return false;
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
    default:
        // Recording into and cutting loops into slots are not built.
        return false;
    }
}

} // namespace dj::audio
