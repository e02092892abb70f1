#pragma once

// The audio page over the audio layer's fake device backend: cards named by
// the test, the page built on them, and short views of routing elements.

#include "audio/engine/bass_control.h"
#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "platform/audio/engine/device_backend.h"
#include "settings/audio/settings_audio.h"
#include "tests/support/fake_devices.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace dj::audio::test {

// An ALSA card "Card <id>" with its outputs; its inputs, when it has any,
// are a device of their own with the same name.
inline std::vector<audiolayer::DeviceDescription> cardDevices(const std::string &id, int outputs, int inputs = 0)
{
    std::vector<audiolayer::DeviceDescription> devices;
    if (outputs > 0)
        devices.push_back(dj::test::alsaDevice(id, outputs, 0, 48000));
    if (inputs > 0) {
        audiolayer::DeviceDescription capture = dj::test::alsaDevice(id, 0, inputs, 48000);
        capture.driver += "-in";
        devices.push_back(capture);
    }
    return devices;
}

struct ElementView
{
    int type;
    QString device;
    bool input;
    int channel;
    bool mono;
    int monoType = MonoLeft;

    bool operator==(const ElementView &o) const
    {
        return type == o.type && device == o.device && input == o.input && channel == o.channel && mono == o.mono
               && monoType == o.monoType;
    }
};

inline std::ostream &operator<<(std::ostream &out, const ElementView &e)
{
    return out << "{" << e.type << " " << e.device.toStdString() << (e.input ? " in" : "") << " ch" << e.channel
               << (e.mono ? " mono" : "") << " mt" << e.monoType << "}";
}

inline std::vector<ElementView> view(const std::vector<AudioElement> &elements)
{
    std::vector<ElementView> views;
    for (const AudioElement &e : elements)
        views.push_back({e.type, e.device ? e.device->name() : QString(), e.device && e.device->isInput(), e.channel,
                         e.mono, e.monoType});
    return views;
}

class AudioPageRig : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    // The fake cards run at 48 kHz, and so does the engine here: a rate left by
    // an earlier test in the same program would count as an edit.
    void SetUp() override
    {
        m_rateBefore = app_settings::instance().outputSampleRate.load();
        app_settings::instance().outputSampleRate.store(48000);
        audiolayer::setDeviceWatchIntervalForTests(2);
        m_fake = &dj::test::installFakeDevices();
    }

    void TearDown() override
    {
        m_page.reset();
        if (BassControl::hasInstance())
            BassControl::deleteInstance();
        settings_audio::clearDeviceLists();
        dj::test::releaseFakeDevices();
        settings_manager::save_and_close();
        app_settings::instance().outputSampleRate.store(m_rateBefore);
    }

    // Replaces the cards the system has.
    void plug(const std::vector<std::vector<audiolayer::DeviceDescription>> &cards)
    {
        std::vector<audiolayer::DeviceDescription> devices;
        for (const auto &card : cards)
            devices.insert(devices.end(), card.begin(), card.end());
        m_fake->setFamilyDevices(audiolayer::DeviceFamily::Alsa, devices);
    }

    settings_audio &page()
    {
        if (!m_page)
            m_page = std::make_unique<settings_audio>();
        return *m_page;
    }

    // The output device of that name in the page's list.
    static QSharedPointer<AudioDevice> output(const QString &name)
    {
        for (const QSharedPointer<AudioDevice> &device : qAsConst(settings_audio::outputDevices)) {
            if (device->name() == name)
                return device;
        }
        return {};
    }

    static QString stored(const char *key)
    {
        return settings_manager::instance()->get_value(SETTINGS_AUDIO, QLatin1String(key));
    }

    static void store(const char *key, const QString &value)
    {
        settings_manager::instance()->set_value(SETTINGS_AUDIO, QLatin1String(key), value);
    }

    int m_rateBefore = 0;
    dj::test::TempHome m_home;
    audiolayer::FakeDeviceBackend *m_fake = nullptr;
    std::unique_ptr<settings_audio> m_page;
};

} // namespace dj::audio::test
