#pragma once

#include "audio/outputs/audio_device_lists.h"
#include "audio/outputs/audio_element.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <vector>

namespace dj::audio {

class AudioDevice;

// The stored form of the routing: device identity texts and the attributes
// of one "audioelement" group.

// "name;id;type" of a device, as stored under "default-output".
QString deviceIdentityText(const AudioDevice &device);

// The chosen device's parts of a "default-output" text; empty parts and
// type -1 (no device's) when the text has fewer than three parts.
struct DeviceIdentity
{
    QString name;
    QString id; // cut before its first "\"
    int type = -1;
};
DeviceIdentity parseDeviceIdentity(const QString &text);

// An identifier cut before its first "\".
QString cutIdentifier(const QString &id);

// Two identifiers agree in their first two "&" parts (the same USB vendor and
// product on another port); both need at least two parts.
bool sameHardwareId(const QString &a, const QString &b);

// One stored element group. The element's device is a new object carrying
// the stored identity, to be matched against the device lists.
AudioElement readAudioElement(const QMap<QString, QString> &attributes);
QMap<QString, QString> audioElementAttributes(const AudioElement &element);

// The mono check box of one direction (inputs or outputs) turned on: each
// stereo element of that direction becomes two mono elements on its two
// channels (one when an input has no second channel). The other direction's
// elements keep their values and order.
std::vector<AudioElement> makeMonoElements(const std::vector<AudioElement> &elements, bool inputs);
// The mono check box turned off: neighbouring mono elements of one bus on one
// device become one stereo element on the lower channel; a mono element
// without a neighbour is dropped, unless it is an input on its last channel.
std::vector<AudioElement> makeStereoElements(const std::vector<AudioElement> &elements, bool inputs);

// The part of a device name reported to the analytics: the text inside its
// last brackets, the whole name without them.
QString reportedDeviceName(const QString &name);
// The text of a device in the page's device selector: its name and family.
QString deviceSelectorText(const AudioDevice &device);

} // namespace dj::audio
