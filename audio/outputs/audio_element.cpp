/*
 * Compares routing elements and their devices by value, and registers the element types with Qt's
 * meta-type system under their full names.
 */
#include "audio/outputs/audio_element.h"

#include "audio/outputs/audio_device.h"

namespace dj::audio {

AudioElement::AudioElement() : device(new AudioDevice())
{
}

bool sameAudioDevice(const QSharedPointer<AudioDevice> &a, const QSharedPointer<AudioDevice> &b)
{
    // Past this test at most one pointer is null, so the next check is enough before dereferencing
    // both.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->name() == b->name() && a->type() == b->type() && a->isInput() == b->isInput();
}

bool AudioElement::operator==(const AudioElement &other) const
{
    return type == other.type && mono == other.mono && monoType == other.monoType
           && sameAudioDevice(device, other.device) && channel == other.channel;
}

void registerAudioElementMetaTypes()
{
    qRegisterMetaType<AudioElement>("dj::audio::AudioElement");
    qRegisterMetaType<std::vector<AudioElement>>("std::vector<dj::audio::AudioElement>");
}

} // namespace dj::audio
