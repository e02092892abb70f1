/*
 * Converts audio routing between its forms: device identities and elements to and from stored
 * text, element lists between mono and stereo, and device names to display text. The functions
 * keep no state; each works on its arguments and returns a new value. The two list conversions
 * change only elements of the requested direction and copy the others through, so inputs and
 * outputs can be switched separately.
 */
#include "settings/audio/audio_routing.h"

#include "audio/outputs/audio_device.h"

#include <algorithm>

namespace dj::audio {

QString deviceIdentityText(const AudioDevice &device)
{
    return device.name() + QLatin1Char(';') + device.identifier() + QLatin1Char(';')
           + QString::number(device.type());
}

QString cutIdentifier(const QString &id)
{
    const int backslash = id.indexOf(QLatin1Char('\\'));
    return backslash < 0 ? id : id.left(backslash);
}

// Text with fewer than three parts gives a default identity. The identifier comes back cut, so
// this does not exactly reverse deviceIdentityText: "Card;A&B\C;2" gives the name Card, the id A&B
// and the type 2.
DeviceIdentity parseDeviceIdentity(const QString &text)
{
    DeviceIdentity identity;
    const QStringList parts = text.split(QLatin1Char(';'));
    if (text.isEmpty() || parts.size() < 3)
        return identity;
    identity.name = parts.at(0);
    identity.id = cutIdentifier(parts.at(1));
    // A type that does not parse reads as 0, like every stored number.
    identity.type = parts.at(2).toInt();
    return identity;
}

// Compares the first two parts only, so A&B&1 matches A&B&2. An id without an ampersand matches
// nothing, not even itself.
bool sameHardwareId(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('&'));
    const QStringList right = b.split(QLatin1Char('&'));
    return left.size() >= 2 && right.size() >= 2 && left.at(0) == right.at(0) && left.at(1) == right.at(1);
}

// A missing attribute reads as 0, false or empty text, and the element gets a device even when
// none was stored.
AudioElement readAudioElement(const QMap<QString, QString> &attributes)
{
    const auto number = [&](const char *key) { return attributes.value(QLatin1String(key)).toInt(); };
    AudioElement element;
    element.type = number("type");
    element.mono = number("mono") != 0;
    element.monoType = number("mono-type");
    element.channel = number("channel");
    const bool input =
        attributes.value(QStringLiteral("input")).compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    const QString name = attributes.value(QStringLiteral("device-name"));
    element.device.reset(new AudioDevice(name, name, attributes.value(QStringLiteral("device-id")),
                                         number("device-type"), -1, input));
    return element;
}

QMap<QString, QString> audioElementAttributes(const AudioElement &element)
{
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("type"), QString::number(element.type));
    attributes.insert(QStringLiteral("mono"), element.mono ? QStringLiteral("1") : QStringLiteral("0"));
    attributes.insert(QStringLiteral("mono-type"), QString::number(element.monoType));
    attributes.insert(QStringLiteral("channel"), QString::number(element.channel));
    if (element.device) {
        attributes.insert(QStringLiteral("device-name"), element.device->name());
        attributes.insert(QStringLiteral("device-id"), element.device->identifier());
        attributes.insert(QStringLiteral("device-type"), QString::number(element.device->type()));
        // Written for inputs only; readAudioElement takes its absence as an output.
        if (element.device->isInput())
            attributes.insert(QStringLiteral("input"), QStringLiteral("yes"));
    }
    return attributes;
}

namespace {

// An element without a device belongs to neither direction, so both conversions pass it on
// unchanged.
bool inDirection(const AudioElement &element, bool inputs)
{
    return element.device && element.device->isInput() == inputs;
}

// An input element on the device's last input channel has no pair.
bool lastInputChannel(const AudioElement &element)
{
    return element.device && element.device->isInput() && element.channel + 1 >= element.device->inputChannels();
}

} // namespace

// The mono flag is not looked at: each element of the direction counts as a pair, so they should
// still be stereo. Channel 2 becomes mono 2 and 3, but on an input device with three channels only
// 2.
std::vector<AudioElement> makeMonoElements(const std::vector<AudioElement> &elements, bool inputs)
{
    std::vector<AudioElement> result;
    result.reserve(elements.size() * 2);
    for (const AudioElement &element : elements) {
        if (!inDirection(element, inputs)) {
            result.push_back(element);
            continue;
        }
        AudioElement mono = element;
        mono.mono = true;
        mono.monoType = MonoMix;
        result.push_back(mono);
        if (!lastInputChannel(element)) {
            mono.channel = element.channel + 1;
            result.push_back(mono);
        }
    }
    return result;
}

std::vector<AudioElement> makeStereoElements(const std::vector<AudioElement> &elements, bool inputs)
{
    std::vector<AudioElement> rest = elements;
    std::vector<AudioElement> result;
    while (!rest.empty()) {
        AudioElement element = rest.front();
        rest.erase(rest.begin());
        if (!inDirection(element, inputs)) {
            result.push_back(element);
            continue;
        }
        if (lastInputChannel(element)) {
            element.mono = false;
            result.push_back(element);
            continue;
        }
        // Pairs start on even channels: 4 looks for 5, and 5 looks for 4.
        const int neighbour = element.channel % 2 == 0 ? element.channel + 1 : element.channel - 1;
        const auto partner = std::find_if(rest.begin(), rest.end(), [&](const AudioElement &other) {
            // The direction test has to stay ahead of the name test, which dereferences the device
            // pointer.
            return other.type == element.type && inDirection(other, inputs)
                   && other.device->name().compare(element.device->name(), Qt::CaseInsensitive) == 0
                   && other.channel == neighbour;
        });
        // Without a neighbour of the same type and device name the element is left out of the
        // result.
        if (partner == rest.end())
            continue;
        AudioElement stereo = element;
        stereo.mono = false;
        stereo.channel = std::min(element.channel, neighbour);
        result.push_back(stereo);
        // Taken out so that the partner does not come up later as an element of its own.
        rest.erase(partner);
    }
    return result;
}

// Picks the bracketed part at the end of a name: "Speakers (USB Audio)" becomes "USB Audio". A
// name without a closing bracket is returned whole.
QString reportedDeviceName(const QString &name)
{
    QString text = name;
    const int close = text.lastIndexOf(QLatin1Char(')'));
    if (close > 0) {
        text = text.left(close);
        const int open = text.lastIndexOf(QLatin1Char('('));
        if (open > 0)
            text = text.mid(open + 1);
    }
    return text;
}

QString deviceSelectorText(const AudioDevice &device)
{
    switch (device.type()) {
    case DeviceFamilyAsio:
        return device.name() + QStringLiteral(" (JACK)");
    case DeviceFamilyWasapi:
        return device.name() + QStringLiteral(" (ALSA)");
    default:
        return device.name();
    }
}

} // namespace dj::audio
