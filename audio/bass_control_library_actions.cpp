// The library family of actions: loading, and the decks' view actions
// (waveform zoom, track tab, grid edit) with the deck recording switch.
// Automix, browsing and the track database's notices come with the track
// library; until then their actions are dropped.

#include "audio/bass_control.h"

#include "audio/bass_stream.h"

namespace dj::audio {

bool BassControl::runLibraryAction(const ActionCall &call)
{
    BassStream *deck = call.deck;
    switch (call.action) {
    case UI_LOAD:
        runLoad(call);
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
    default:
        return false;
    }
}

} // namespace dj::audio
