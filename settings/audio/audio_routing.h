#pragma once

#include "audio/outputs/audio_device_lists.h"
#include "audio/outputs/audio_element.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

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

} // namespace dj::audio
