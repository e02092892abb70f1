/*
 * Builds and updates the shared lists of sound outputs and inputs. A refresh asks the ASIO and
 * WASAPI families for their endpoints, collects them in temporary lists and merges those into the
 * static ones by identity, so pointers held elsewhere stay valid for devices that remain. The
 * default output is then picked from the merged list. The lists have no lock, so they must be used
 * from one thread.
 */
#include "audio/outputs/audio_device_lists.h"

#include "audio/outputs/audio_device.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassasio.h"
#include "platform/audio/basswasapi.h"

namespace dj::audio {

QVector<QSharedPointer<AudioDevice>> AudioDeviceLists::outputs;
QVector<QSharedPointer<AudioDevice>> AudioDeviceLists::inputs;
QSharedPointer<AudioDevice> AudioDeviceLists::systemDefault;

namespace {

QSharedPointer<AudioDevice> newDevice(const QString &name, const QString &id, int type, bool input)
{
    return QSharedPointer<AudioDevice>(new AudioDevice(name, name, id, type, -1, input));
}

// Devices still present keep their objects and places; new ones go to the end.
void mergeDevices(QVector<QSharedPointer<AudioDevice>> &list, const QVector<QSharedPointer<AudioDevice>> &found)
{
    // With nothing to preserve, the found list is taken over whole, in enumeration order.
    if (list.isEmpty()) {
        list = found;
        return;
    }
    // Walking backwards keeps the indexes still to be visited valid after a removal.
    for (int i = list.size() - 1; i >= 0; --i) {
        if (AudioDeviceLists::indexOfIdentity(found, *list.at(i)) < 0)
            list.remove(i);
    }
    // With A, B, C listed and C, D, A found, B is removed above and D appended here: A, C, D.
    for (const QSharedPointer<AudioDevice> &device : found) {
        if (AudioDeviceLists::indexOfIdentity(list, *device) < 0)
            list.append(device);
    }
}

} // namespace

AudioElement outputElement(const QSharedPointer<AudioDevice> &device, int type)
{
    device->setIsInput(false);
    AudioElement element;
    element.type = type;
    element.mono = device->outputChannels() == 1;
    element.monoType = MonoLeft;
    element.channel = type == ElementMaster ? 0 : 2;
    element.device = device;
    return element;
}

bool sameDeviceIdentity(const AudioDevice &a, const AudioDevice &b)
{
    // The side counts because an ASIO driver with both directions appears in both lists under one
    // name; only isInput tells the two objects apart.
    return a.name() == b.name() && a.identifier() == b.identifier() && a.type() == b.type()
           && a.isInput() == b.isInput();
}

int AudioDeviceLists::indexOfIdentity(const QVector<QSharedPointer<AudioDevice>> &list, const AudioDevice &device)
{
    for (int i = 0; i < list.size(); ++i) {
        if (sameDeviceIdentity(*list.at(i), device))
            return i;
    }
    return -1;
}

void AudioDeviceLists::refresh()
{
    // These locals hide the static members of the same name, which is why the members are written
    // with their class name below.
    QVector<QSharedPointer<AudioDevice>> outputs;
    QVector<QSharedPointer<AudioDevice>> inputs;

    BASS_ASIO_DEVICEINFO asio{};
    for (DWORD i = 0; BASS_ASIO_GetDeviceInfo(i, &asio); ++i) {
        const QString name = AudioDevice::deviceNameText(asio.name, DeviceFamilyAsio);
        if (name.contains(QLatin1String("ASIO"), Qt::CaseInsensitive)
            && name.contains(QLatin1String("Realtek"), Qt::CaseInsensitive))
            continue;
        QSharedPointer<AudioDevice> device = newDevice(name, QString(), DeviceFamilyAsio, false);
        const bool hasOutputs = device->outputChannels() > 0;
        if (hasOutputs)
            outputs.append(device);
        if (device->inputChannels() > 0) {
            // A driver with both directions needs a second object, since one object has a single
            // side. An input-only driver reuses the one already made.
            QSharedPointer<AudioDevice> input = hasOutputs ? newDevice(name, QString(), DeviceFamilyAsio, true) : device;
            input->setIsInput(true);
            inputs.append(input);
        }
    }

    BASS_WASAPI_DEVICEINFO wasapi{};
    for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &wasapi); ++i) {
        if (!(wasapi.flags & BASS_DEVICE_ENABLED) || (wasapi.flags & BASS_DEVICE_UNPLUGGED))
            continue;
        const QString name = AudioDevice::deviceNameText(wasapi.name, DeviceFamilyWasapi);
        // Drops the `\\?\` path prefix, so `\\?\ABC` is kept as `ABC`.
        const QString id = QString::fromUtf8(wasapi.id).remove(QStringLiteral("\\\\?\\"));
        const bool input = wasapi.flags & BASS_DEVICE_INPUT;
        // Loopback endpoints are flagged as inputs too but only replay an output, so they are left
        // out of both lists.
        if (input && !(wasapi.flags & BASS_DEVICE_LOOPBACK))
            inputs.append(newDevice(name, id, DeviceFamilyWasapi, true));
        else if (!input && wasapi.mixchans > 0)
            outputs.append(newDevice(name, id, DeviceFamilyWasapi, false));
    }

    // Without any sound card the core family's no-sound device keeps the
    // program running on its clock.
    BASS_DEVICEINFO none{};
    if (outputs.isEmpty() && BASS_GetDeviceInfo(0, &none))
        outputs.append(
            newDevice(AudioDevice::deviceNameText(none.name, DeviceFamilyBass), QString(), DeviceFamilyBass, false));

    mergeDevices(AudioDeviceLists::outputs, outputs);
    AudioDeviceLists::systemDefault.reset();
    // The search runs over the merged list, not the local one: for a device that stayed, the merge
    // kept the old object and dropped the new. Without a WASAPI default the pointer stays null.
    for (const QSharedPointer<AudioDevice> &device : qAsConst(AudioDeviceLists::outputs)) {
        if (device->type() == DeviceFamilyWasapi && device->isSystemDefault()) {
            AudioDeviceLists::systemDefault = device;
            break;
        }
    }
    mergeDevices(AudioDeviceLists::inputs, inputs);
}

void AudioDeviceLists::clear()
{
    outputs.clear();
    inputs.clear();
    systemDefault.reset();
}

} // namespace dj::audio
