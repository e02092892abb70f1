#include "platform/controllers/controller_devices.h"

namespace dj::platform {

namespace {

// Until the device libraries are bound: no ports, no devices.
class NoMidi final : public MidiBackend
{
public:
    int initialize() override { return MidiNoError; }
    int terminate() override { return MidiNoError; }
    QList<MidiDeviceInfo> devices() const override { return {}; }
    std::unique_ptr<MidiStream> openInput(int, int, int *error, bool) override
    {
        *error = MidiInvalidDeviceId;
        return nullptr;
    }
    std::unique_ptr<MidiStream> openOutput(int, int, qint32, int *error) override
    {
        *error = MidiInvalidDeviceId;
        return nullptr;
    }
    bool deviceListChanged() override { return false; }
    qint32 time() const override { return 0; }
    QString errorText(int) const override { return {}; }
};

class NoHid final : public HidBackend
{
public:
    std::unique_ptr<HidDevice> open(quint16, quint16, const QString &) override { return nullptr; }
};

MidiBackend *installedMidi = nullptr;
HidBackend *installedHid = nullptr;

} // namespace

MidiBackend &midiBackend()
{
    static NoMidi none;
    return installedMidi ? *installedMidi : none;
}

HidBackend &hidBackend()
{
    static NoHid none;
    return installedHid ? *installedHid : none;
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
