#pragma once

#include <QMetaType>
#include <QSharedPointer>

#include <vector>

namespace dj::audio {

class AudioDevice;

// Element types of the routing. Outputs: master, headphones, deck 1 to 4;
// inputs: the deck whose input mixer they feed, or master for an input played
// into the master and headphones outputs.
enum AudioElementType : int {
    ElementMaster = 0,
    ElementHeadphones = 1,
    ElementDeck1 = 2,
    ElementDeck2 = 3,
    ElementDeck3 = 4,
    ElementDeck4 = 5,
};

// Mono types: one channel of the source, or both at half level.
enum AudioElementMonoType : int {
    MonoLeft = 0,
    MonoRight = 1,
    MonoMix = 2,
};

// One routing element: what goes where, on which device and channels.
// A value type, copied freely; copies share the device object.
struct AudioElement
{
    // Type 0, stereo, channel 0 and a new empty device object.
    AudioElement();

    int type = ElementMaster;
    bool mono = false;
    int monoType = MonoLeft;
    QSharedPointer<AudioDevice> device;
    // First device channel, 0-based; a stereo element also uses channel + 1.
    // -1 in the fallback element of an empty routing.
    int channel = 0;

    // Equal type, mono flags and channel, and the same device: equal names,
    // family and input side, or the same object. The identifier is not compared.
    bool operator==(const AudioElement &other) const;
    bool operator!=(const AudioElement &other) const { return !(*this == other); }
};

// Both devices name the same endpoint (or are the same object, also both empty).
bool sameAudioDevice(const QSharedPointer<AudioDevice> &a, const QSharedPointer<AudioDevice> &b);

// Registers "dj::audio::AudioElement" and "std::vector<dj::audio::AudioElement>".
void registerAudioElementMetaTypes();

} // namespace dj::audio

Q_DECLARE_METATYPE(dj::audio::AudioElement)
Q_DECLARE_METATYPE(std::vector<dj::audio::AudioElement>)
