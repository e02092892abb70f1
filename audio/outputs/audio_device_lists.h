#pragma once

#include "audio/outputs/audio_element.h"

#include <QSharedPointer>
#include <QVector>

namespace dj::audio {

class AudioDevice;

// The program's sound device lists: the audio settings page fills them, the
// routing, the engine and the mix-out selector read them (GUI thread).
struct AudioDeviceLists
{
    static QVector<QSharedPointer<AudioDevice>> outputs;
    static QVector<QSharedPointer<AudioDevice>> inputs;
    // The entry of `outputs` that is the system's default output, or null.
    static QSharedPointer<AudioDevice> systemDefault;

    // Re-enumerates the devices of the audio layer's families. Devices still
    // present keep their objects and places; new ones go to the end.
    static void refresh();
    // Empties the lists, releasing the devices nothing else holds.
    static void clear();
    // The index of the entry with the device's identity, or -1.
    static int indexOfIdentity(const QVector<QSharedPointer<AudioDevice>> &list, const AudioDevice &device);
};

// An output element of the type on the device, which it marks as an output:
// mono when the device has one output channel; channel 0 for the master and
// 2 for every other bus.
AudioElement outputElement(const QSharedPointer<AudioDevice> &device, int type);

// The same endpoint: equal names, identifiers, families and sides.
bool sameDeviceIdentity(const AudioDevice &a, const AudioDevice &b);

} // namespace dj::audio
