#pragma once

class QObject;

namespace dj::view {

// The engine object that some views connect to directly, for what the hub does
// not relay: send_audio_position_changed(AUDIOEnum,int,QVariant) on every
// engine tick, send_audio_visuals_changed(AUDIOEnum,int,QVariant) and
// reportDownloadProgress(int,int). It is the audio engine, created on first
// use, unless another object with the same signals was installed.
QObject *engineObject();

// Installs the object views built from now on connect to; nullptr goes back to
// the audio engine. Tests install a fake engine so that views can be built
// without audio.
void setEngineObject(QObject *engine);

// What an installed engine object offers when views read the decks' positions
// straight from it, as the audio engine does.
class DeckPositionSource
{
public:
    virtual ~DeckPositionSource() = default;
    virtual double deckPosition(int deck) const = 0;
    virtual double deckDecodePosition(int deck) const = 0;
};

// A deck's play position in seconds (wrapped into its loop), read from the
// engine object at the moment of the call, without waiting for its reports:
// for views that move with every display tick. 0 for a deck outside 1..4 and
// from an installed object that is no DeckPositionSource.
double deckPosition(int deck);
// The read position of the deck's decoder in seconds: the slip position.
double deckDecodePosition(int deck);

} // namespace dj::view
