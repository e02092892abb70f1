// The sampler family of actions. The decks' sampler slots are not built yet,
// so only the deck mode switch runs; the slot actions are dropped.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"

#include <QDebug>

namespace dj::audio {

bool BassControl::runSamplerAction(const ActionCall &call)
{
    BassStream *deck = call.deck;
    switch (call.action) {
    case UI_SET_DECK_MODE: {
        if (!deck)
            return false;
        const int mode = int(call.value.value);
        if (mode < 0 || mode > 2) {
            qWarning() << "set_deck_mode refused: no deck mode" << call.value.value;
            return false;
        }
        deck->setGridEditMode(false);
        deck->setDeckMode(mode);
        // The live inputs routed to the deck play only while it is an external source.
        setDeckInputsActive(deck->deckIndex(), mode == 2);
        return true;
    }
    default:
        return false;
    }
}

} // namespace dj::audio
