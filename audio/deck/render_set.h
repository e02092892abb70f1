#pragma once

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/render_state.h"
#include "audio/deck/scratcher.h"

namespace dj::audio {

// One render pipeline of a deck: the renderer is the deck's child, so it moves
// to the engine thread with the deck; the ring runs a thread of its own.
struct RenderSet
{
    explicit RenderSet(QObject *deck) : scratcher(state, nullptr, deck) {}
    RenderState state;
    BassCircularBuffer ring;
    Scratcher scratcher;
};

} // namespace dj::audio
