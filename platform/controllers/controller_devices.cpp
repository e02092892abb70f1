/*
 * Picks the backend a caller gets: the installed pointer when one is set, otherwise the real
 * library's, decided anew on each call.
 */
#include "platform/controllers/controller_devices.h"

#include "platform/controllers/system_backends.h"

#include <atomic>

namespace dj::platform {

namespace {

std::atomic<MidiBackend *> installedMidi{nullptr};
std::atomic<HidBackend *> installedHid{nullptr};

} // namespace

bool isWholeSysEx(const QByteArray &message)
{
    // The first F7 must be the last byte: F0 F7 01 F7 fails, as indexOf gives 1 and not 3.
    return message.size() >= 2 && quint8(message.front()) == 0xf0 && message.indexOf(char(0xf7)) == message.size() - 1;
}

MidiBackend &midiBackend()
{
    MidiBackend *installed = installedMidi;
    return installed ? *installed : portMidiBackend();
}

HidBackend &hidBackend()
{
    HidBackend *installed = installedHid;
    return installed ? *installed : hidapiBackend();
}

void installMidiBackend(MidiBackend *backend)
{
    installedMidi = backend;
}

void installHidBackend(HidBackend *backend)
{
    installedHid = backend;
}

} // namespace dj::platform
