// The library family of actions: loading, the interface refresh, and the
// decks' view actions (waveform zoom, track tab, grid edit) with the deck
// recording switch, and the controllers' four shared conditions.
// Automix, browsing and the track database's notices come with the track
// library; until then their actions are dropped.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "midi/controller_conditions.h"

#include <QDebug>

namespace dj::audio {

bool BassControl::runLibraryAction(const ActionCall &call)
{
    BassStream *deck = call.deck;
    switch (call.action) {
    case UI_LOAD:
        runLoad(call);
        return true;
    case UI_REFRESH_UI:
        refreshInterface(call.channel);
        return true;
    case UI_ZOOM:
        // The waveforms zoom together, whatever the channel.
        for (BassStream *each : m_decks)
            each->setWaveformZoom(call.value);
        return true;
    case UI_DECK_RECORD:
        if (!deck)
            return false;
        deck->toggleDeckRecording();
        return true;
    case UI_SHOW_TRACK_TAB:
        if (!deck)
            return false;
        deck->showTrackTab(int(call.value.value), true);
        return true;
    case UI_SHOW_GRID_EDIT:
        if (!deck)
            return false;
        deck->setGridEditMode(!deck->isGridEditMode());
        return true;
    case UI_CONDITION_ONE:
    case UI_CONDITION_TWO:
    case UI_CONDITION_THREE:
    case UI_CONDITION_FOUR: {
        const int slot = call.action - UI_CONDITION_ONE;
        const int state = midi::setConditionFromAction(slot, call.value);
        qDebug().nospace() << "Condition " << slot + 1 << ": " << state;
        return true;
    }
    default:
        return false;
    }
}

} // namespace dj::audio
