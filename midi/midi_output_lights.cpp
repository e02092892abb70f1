#include "midi/midi_output_device.h"

namespace dj::midi {

void MidiOutputDevice::received_audio_property_changed(AUDIOEnum, int, QVariant) {}

void MidiOutputDevice::receive_audio_visuals_changed(AUDIOEnum, int, QVariant) {}

void MidiOutputDevice::received_audio_position_changed(AUDIOEnum, int, QVariant) {}

} // namespace dj::midi
