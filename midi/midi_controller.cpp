#include "midi/midi_controller.h"

namespace dj::midi {

namespace {

MidiController *s_instance = nullptr;

} // namespace

MidiController *MidiController::instance()
{
    if (!s_instance)
        s_instance = new MidiController;
    return s_instance;
}

void MidiController::deleteInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

void MidiController::start()
{
    m_started = true;
}

bool MidiController::isStarted() const
{
    return m_started;
}

QList<MidiPort> MidiController::detectedDevices() const
{
    return m_detected;
}

void MidiController::received_audio_property_changed(AUDIOEnum, int, QVariant) {}

void MidiController::receive_audio_visuals_changed(AUDIOEnum, int, QVariant) {}

void MidiController::received_audio_position_changed(AUDIOEnum, int, QVariant) {}

} // namespace dj::midi
