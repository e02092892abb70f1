/*
 * Decides which object serves as the engine and reads deck positions from it. An installed object
 * takes precedence over the audio engine, and each position read looks the object up again, so a
 * switch affects the next read. Connections already made to the former object are not moved.
 */
#include "view/skin/engine_access.h"

#include "audio/engine/bass_control.h"

#include <QPointer>

namespace dj::view {

namespace {

QPointer<QObject> &installed()
{
    // A QPointer clears itself when its object is destroyed, so lookups then fall back to the
    // audio engine; it does not own the object.
    static QPointer<QObject> engine;
    return engine;
}

} // namespace

QObject *engineObject()
{
    if (QObject *engine = installed().data())
        return engine;
    return audio::BassControl::instance();
}

void setEngineObject(QObject *engine)
{
    installed() = engine;
}

namespace {

// A position from the audio engine, or from an installed object that offers them.
double positionFromEngine(int deck, double (audio::BassControl::*engineRead)(int) const,
                          double (DeckPositionSource::*sourceRead)(int) const)
{
    QObject *engine = engineObject();
    if (const auto *control = qobject_cast<const audio::BassControl *>(engine))
        return (control->*engineRead)(deck);
    // DeckPositionSource is not a QObject, so this needs a dynamic_cast across to the object's
    // other base.
    const auto *source = dynamic_cast<const DeckPositionSource *>(engine);
    return source ? (source->*sourceRead)(deck) : 0.0;
}

} // namespace

double deckPosition(int deck)
{
    return positionFromEngine(deck, &audio::BassControl::getDeckPosition, &DeckPositionSource::deckPosition);
}

double deckDecodePosition(int deck)
{
    return positionFromEngine(deck, &audio::BassControl::getDeckDecodePosition,
                              &DeckPositionSource::deckDecodePosition);
}

} // namespace dj::view
