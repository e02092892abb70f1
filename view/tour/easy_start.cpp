#include "view/tour/easy_start.h"

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_device_lists.h"
#include "midi/midi_controller.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassasio.h"

#include <QStringList>

namespace {

using dj::audio::AudioDevice;

// The first device of the family, counting from first, whose name holds one
// of the names (tried in order); empty when none does.
template<typename Info, typename GetInfo>
QString findDeviceName(const QStringList &names, unsigned first, GetInfo getInfo, int family,
                       Qt::CaseSensitivity sensitivity)
{
    for (const QString &name : names) {
        Info info{};
        for (unsigned device = first; getInfo(device, &info); ++device) {
            const QString deviceName = AudioDevice::deviceNameText(info.name, family);
            if (deviceName.contains(name, sensitivity))
                return deviceName;
        }
    }
    return QString();
}

} // namespace

int EasyStart::controllerSoundCardIndex(const std::function<void()> &refreshDeviceList)
{
    QStringList names;
    for (const dj::midi::DetectedPort &port : dj::midi::MidiController::instance()->detectedDevices()) {
        for (QString name : port.identity.names) {
            name.remove(QStringLiteral(" MIDI"), Qt::CaseInsensitive);
            if (!name.isEmpty())
                names.append(name);
        }
    }
    refreshDeviceList();
    if (names.isEmpty())
        return -1;
    QString found = findDeviceName<BASS_DEVICEINFO>(names, 1, BASS_GetDeviceInfo, dj::audio::DeviceFamilyBass,
                                                    Qt::CaseInsensitive);
    if (found.isEmpty())
        found = findDeviceName<BASS_ASIO_DEVICEINFO>(names, 0, BASS_ASIO_GetDeviceInfo,
                                                     dj::audio::DeviceFamilyAsio, Qt::CaseSensitive);
    if (found.isEmpty())
        return -1;
    const auto &outputs = dj::audio::AudioDeviceLists::outputs;
    for (int i = 0; i < outputs.size(); ++i) {
        if (outputs.at(i)->name() == found)
            return i;
    }
    return -1;
}
