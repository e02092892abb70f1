#pragma once

// What the light rules of a controller output device share: the light a rule
// asks for and the writes that carry it out.

#include "common/engine_types.h"
#include "midi/midi_output_device.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace dj::midi::lights {

constexpr int kDecks = MidiOutputDevice::kDecks;
constexpr double kScale = 32766.0;
constexpr int kSamplerChannelBase = 1000;
constexpr int kSlicesPerWindow = 8;
constexpr int kPlaying = 0;

// What a rule does with an on/off output: leave it, or switch it.
enum class Light { Keep, Off, On };

// Modes of a colour write.
enum ColorMode : int { ColorOff = 0, ColorOn = 1, ColorMinimum = 2, ColorMaximum = 3, ColorMinimumCached = 4 };

inline Light lightIf(bool on)
{
    return on ? Light::On : Light::Off;
}

inline bool isDeck(int channel)
{
    return channel >= 1 && channel <= kDecks;
}

// The binding value's number.
inline double number(const ControlMapping &mapping)
{
    return mapping.value.value;
}

// Within a "range:" value: above its low bound, up to its high bound.
inline bool inRange(const control_value &value, double x)
{
    return value.rangeMin < x && x <= value.rangeMax;
}

double clamp01(double x);
void write(MidiOutputDevice &device, ControlMapping &mapping, Light light);
void writeInterval(MidiOutputDevice &device, ControlMapping &mapping, double x);
// Colour outputs get the named entry of the colour table; false when the table has none.
bool writeColor(MidiOutputDevice &device, const QHash<QString, MappingColor> &colors, ControlMapping &mapping,
                const QString &name, int mode);
// Colour outputs get their minimum.
void clearColor(MidiOutputDevice &device, ControlMapping &mapping);
// The object as compact JSON on the device's display.
void sendDisplayObject(MidiOutputDevice &device, const QJsonObject &object);

// Slot 1.. of a deck's samplers, null when it does not exist.
const SamplerSlotInfo *samplerSlot(const AUDIODeckSamplersInfo &samplers, int slot);
bool cellHoldsSample(const SamplerSlotInfo &slot, int cell);

} // namespace dj::midi::lights
