// Slip mode: while the DJ scratches, loops or holds a hot cue, the renderer
// keeps a hidden timeline running at the nominal speed, and the deck returns
// to it when the manoeuvre ends.

#include "audio/deck/bass_stream.h"

namespace dj::audio {

bool BassStream::setSlipMode(bool on)
{
    if (on && !isSlipMode())
        saveSlipPosition();
    // Leaving slip mode, the slicer window catches up with where the deck plays.
    if (!on && isSlipMode())
        advanceSlicerWindow();
    m_slipMode.store(on);
    report(AUDIO_SLIP, on);
    return resizeSlicer(GetLoopLengthBeats());
}

int BassStream::saveSlipPosition()
{
    if (!m_scratcherProxy.isTrackLoaded())
        return 0;
    m_scratcherProxy.markSlipPosition();
    return 1;
}

int BassStream::restoreSlipPosition()
{
    if (!m_scratcherProxy.isTrackLoaded())
        return 0;
    // The renderer returns only while the deck is in slip mode.
    m_scratcherProxy.requestResync(false);
    return 1;
}

int BassStream::forceRestoreSlipPosition()
{
    if (!m_scratcherProxy.isTrackLoaded())
        return 0;
    m_scratcherProxy.requestResync(true);
    return 1;
}

void BassStream::setQuantize(bool on)
{
    m_quantize = on;
    report(AUDIO_QUANTIZE, on);
}

} // namespace dj::audio
