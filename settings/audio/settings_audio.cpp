#include "settings/audio/settings_audio.h"

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_device_lists.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/engine/bass_control.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "settings/audio/audio_routing.h"

#include <QMutexLocker>

#include <memory>

namespace dj::audio {

QVector<QSharedPointer<AudioDevice>> &settings_audio::outputDevices = AudioDeviceLists::outputs;
QVector<QSharedPointer<AudioDevice>> &settings_audio::inputDevices = AudioDeviceLists::inputs;
QSharedPointer<AudioDevice> &settings_audio::systemDefaultDevice = AudioDeviceLists::systemDefault;

namespace {

QString stored(const char *key)
{
    return settings_manager::instance()->get_value(SETTINGS_AUDIO, QLatin1String(key));
}

AudioElement deviceElement(int type, const QSharedPointer<AudioDevice> &device, int channel, bool mono)
{
    AudioElement element;
    element.type = type;
    element.mono = mono;
    element.monoType = MonoLeft;
    element.channel = channel;
    element.device = device;
    return element;
}

} // namespace

settings_audio::settings_audio(QWidget *parent)
    : settings_panel(SETTINGS_AUDIO, parent)
{
    m_elements.reserve(100);
}

void settings_audio::refreshDeviceList()
{
    QMutexLocker lock(&m_mutex);
    refreshDeviceListLocked();
}

void settings_audio::refreshDeviceListLocked()
{
    m_selectedDevice = -1;
    AudioDeviceLists::refresh();
}

void settings_audio::selectDeviceByName(const QString &name)
{
    for (const QSharedPointer<AudioDevice> &device : qAsConst(outputDevices)) {
        if (device->name() == name) {
            m_mixOutDevice = device;
            return;
        }
    }
}

UIDJError settings_audio::buildAudioElements(std::vector<AudioElement> *elements, bool defaultsOnly)
{
    QMutexLocker lock(&m_mutex);
    refreshDeviceListLocked();
    elements->clear();
    if (const QString master = stored("default-master"); !master.isEmpty())
        selectDeviceByName(master);

    m_defaultOutput = stored("default-output");
    const DeviceIdentity wanted = parseDeviceIdentity(m_defaultOutput);
    m_selectedDevice = -1;
    const bool chosen = !m_defaultOutput.isEmpty();
    for (int i = 0; i < outputDevices.size() && m_selectedDevice < 0 && chosen; ++i) {
        if (outputDevices.at(i)->name() == wanted.name && outputDevices.at(i)->type() == wanted.type)
            m_selectedDevice = i;
    }
    // An empty id finds the first device without one.
    for (int i = 0; i < outputDevices.size() && m_selectedDevice < 0 && chosen; ++i) {
        if (cutIdentifier(outputDevices.at(i)->identifier()) == wanted.id)
            m_selectedDevice = i;
    }
    for (int i = 0; i < outputDevices.size() && m_selectedDevice < 0 && !wanted.id.isEmpty(); ++i) {
        if (sameHardwareId(wanted.id, outputDevices.at(i)->identifier()))
            m_selectedDevice = i;
    }
    if (outputDevices.isEmpty())
        return UIDJError{0, QString(), 0, 0};
    if (m_selectedDevice < 0)
        m_selectedDevice = 0;
    const QSharedPointer<AudioDevice> selected = outputDevices.at(m_selectedDevice);

    if (!defaultsOnly) {
        const int count = stored("audio-elements-num").toInt();
        settings_manager *settings = settings_manager::instance();
        for (int n = 1; n <= count; ++n) {
            AudioElement element = readAudioElement(
                settings->get_value_map(SETTINGS_AUDIO, QStringLiteral("audioelement") + QString::number(n)));
            const auto &list = element.device->isInput() ? inputDevices : outputDevices;
            const int found = AudioDeviceLists::indexOfIdentity(list, *element.device);
            if (found < 0)
                continue;
            element.device = list.at(found);
            if (sameDeviceIdentity(*element.device, *selected) || element.device->isInput())
                elements->push_back(element);
        }
    }
    // Inputs stay only when they belong to the output device's hardware.
    elements->erase(std::remove_if(elements->begin(), elements->end(),
                                   [&](const AudioElement &element) {
                                       return element.device->name() != selected->name()
                                              && !sameHardwareId(element.device->identifier(),
                                                                 selected->identifier());
                                   }),
                    elements->end());
    m_defaultOutput = deviceIdentityText(*selected);
    if (elements->empty())
        buildDefaultRouting(elements);
    *elements = uniqueElements(*elements);
    applyOutputSampleRate();
    return UIDJError{9, QString(), 0, 0};
}

void settings_audio::buildDefaultRouting(std::vector<AudioElement> *elements)
{
    const QSharedPointer<AudioDevice> device = outputDevices.at(m_selectedDevice);
    appendOutputRouting(elements, m_selectedDevice);
    const QString id = cutIdentifier(device->identifier());
    for (const QSharedPointer<AudioDevice> &input : qAsConst(inputDevices)) {
        if (input->type() != device->type()
            || (input->name() != device->name() && (id.isEmpty() || cutIdentifier(input->identifier()) != id)))
            continue;
        const int channels = input->inputChannels();
        if (channels >= 1)
            elements->push_back(deviceElement(ElementDeck1, input, 0, channels == 1));
        if (channels >= 3)
            elements->push_back(deviceElement(ElementDeck2, input, 2, false));
        break;
    }
}

void settings_audio::appendOutputRouting(std::vector<AudioElement> *elements, int index)
{
    const int outputs = outputDevices.at(index)->outputChannels();
    if (outputs >= 1)
        appendDeviceElement(elements, index, ElementMaster);
    if (outputs > 2)
        appendDeviceElement(elements, index, ElementHeadphones);
}

void settings_audio::appendDeviceElement(std::vector<AudioElement> *elements, int index, int type)
{
    elements->push_back(outputElement(outputDevices.at(index), type));
}

bool settings_audio::selectAudioDevice(int index, bool mixOut)
{
    if (index < 0 || index >= outputDevices.size())
        return false;
    std::vector<AudioElement> routing;
    appendOutputRouting(&routing, index);
    {
        QMutexLocker lock(&m_mutex);
        m_selectedDevice = index;
    }
    saveAudioElements(routing);
    settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("internal-soundcard-mix-out"),
                                            mixOut ? QStringLiteral("yes") : QStringLiteral("no"));
    emit settings_audio_changed(getAudioElements(false));
    return true;
}

void settings_audio::applyOutputSampleRate()
{
    if (m_selectedDevice < 0 || m_selectedDevice >= outputDevices.size())
        return;
    AudioDevice *device = outputDevices.at(m_selectedDevice).data();
    if (device->type() == DeviceFamilyAsio) {
        bool ok = false;
        int rate = int(stored("outputs-samplerate").toDouble(&ok));
        if (!ok) {
            rate = 44100;
            for (int candidate : {44100, 48000, 88200, 96000}) {
                if (device->isSampleRateSupported(candidate)) {
                    rate = candidate;
                    break;
                }
            }
            settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("outputs-samplerate"),
                                                    QString::number(rate, 'g', 6));
        }
        if (device->getDeviceSampleRate() != rate)
            device->SetSamplingRate(rate);
    }
    app_settings::instance().outputSampleRate.store(device->getDeviceSampleRate());
}

void settings_audio::saveAudioElements(std::vector<AudioElement> elements)
{
    QMutexLocker lock(&m_mutex);
    // Without a chosen device there is no routing to store.
    if (m_selectedDevice < 0 || m_selectedDevice >= outputDevices.size())
        return;
    settings_manager *settings = settings_manager::instance();
    settings->set_value(SETTINGS_AUDIO, QStringLiteral("default-output_set"), QStringLiteral("yes"));
    m_defaultOutput = deviceIdentityText(*outputDevices.at(m_selectedDevice));
    settings->set_value(SETTINGS_AUDIO, QStringLiteral("default-output"), m_defaultOutput);
    if (const QSharedPointer<AudioDevice> mixOut = m_mixOutDevice ? m_mixOutDevice : systemDefaultDevice)
        settings->set_value(SETTINGS_AUDIO, QStringLiteral("default-master"), mixOut->name());
    settings->set_value(SETTINGS_AUDIO, QStringLiteral("audio-elements-num"), QString::number(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
        settings->set_value_map(SETTINGS_AUDIO, QStringLiteral("audioelement") + QString::number(i + 1),
                                audioElementAttributes(elements[i]));
    }
}

QSharedPointer<AudioDevice> settings_audio::getMixOutDevice(bool force)
{
    QMutexLocker lock(&m_mutex);
    if (!force && stored("internal-soundcard-mix-out") != QLatin1String("yes"))
        return {};
    return m_mixOutDevice ? m_mixOutDevice : systemDefaultDevice;
}

QSharedPointer<AudioDevice> settings_audio::getSelectedDevice()
{
    QMutexLocker lock(&m_mutex);
    return m_selectedDevice >= 0 && m_selectedDevice < outputDevices.size() ? outputDevices.at(m_selectedDevice)
                                                                            : QSharedPointer<AudioDevice>();
}

QVector<QSharedPointer<AudioDevice>> settings_audio::getDeviceList()
{
    QMutexLocker lock(&m_mutex);
    return outputDevices;
}

std::vector<AudioElement> settings_audio::getAudioElements(bool fallback)
{
    std::vector<AudioElement> elements;
    const UIDJError status = buildAudioElements(&elements, fallback);
    if (const QSharedPointer<AudioDevice> mixOut = getMixOutDevice(false))
        elements.push_back(outputElement(mixOut, ElementMaster));
    const int rate = app_settings::instance().outputSampleRate.load();
    for (const AudioElement &element : elements) {
        if (std::unique_ptr<AudioMixer>(BassControl::instance()->tryCreateOutputMixer(rate, element)))
            return elements;
        if (element.device && element.device->isInput())
            return elements;
    }
    if (!fallback)
        return getAudioElements(true);
    elements.clear();
    if (status.code == 0) {
        AudioElement none;
        none.channel = -1;
        elements.push_back(none);
    }
    return elements;
}

std::vector<AudioElement> settings_audio::uniqueElements(const std::vector<AudioElement> &elements)
{
    std::vector<AudioElement> unique;
    for (const AudioElement &element : elements) {
        if (std::find(unique.begin(), unique.end(), element) == unique.end())
            unique.push_back(element);
    }
    return unique;
}

bool settings_audio::isControllerAudioDevice(const QString &) const
{
    return false;
}

void settings_audio::clearDeviceLists()
{
    AudioDeviceLists::clear();
}

void settings_audio::applySettingsOverride()
{
    load_settings();
    emit settings_audio_changed(getAudioElements(false));
}

} // namespace dj::audio

// The page's meta-object lives here, so only the program's users of the page
// pull the audio engine into their link.
#include "moc_settings_audio.cpp"
