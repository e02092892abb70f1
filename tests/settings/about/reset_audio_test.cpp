// The about page's audio reset over the audio layer's fake devices: without a
// controller's sound card the system's default output is chosen.

#include "settings/about/settings_about.h"

#include "audio/engine/bass_control.h"
#include "audio/outputs/audio_device.h"
#include "common/settings_manager.h"
#include "midi/midi_controller.h"
#include "platform/audio/bass.h"
#include "settings/audio/settings_audio.h"
#include "tests/support/fake_devices.h"
#include "tests/support/temp_home.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace dj {
namespace {

using audiolayer::DeviceDescription;
using audiolayer::DeviceFamily;

TEST(AboutAudioReset, WithoutAControllerCardTheSystemDefaultOutputIsChosen)
{
    // Device 0 is the BASS device without sound, so no sound card is needed. BASS_Init fails when
    // the device is already initialised in this process, and then it only has to be selected.
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    test::TempHome home;
    audiolayer::FakeDeviceBackend &fake = test::installFakeDevices();
    // The default output is listed second, so a reset that simply took the first device would fail
    // the test.
    DeviceDescription chosen = test::alsaDevice("reset-default", 4);
    chosen.isDefault = true;
    fake.setFamilyDevices(DeviceFamily::Alsa, {test::alsaDevice("reset-first", 2), chosen});
    {
        auto *audioPage = new audio::settings_audio;
        // The about page is given no pointer to the audio page; registering the panel here is what
        // lets the reset find it.
        settings_manager::instance()->set_panel(SETTINGS_AUDIO, audioPage);
        QSignalSpy announced(audioPage, &audio::settings_audio::settings_audio_changed);
        settings_about page(nullptr);
        page.resetAudioSettings();

        EXPECT_EQ(announced.count(), 1);
        // Compares the device objects themselves and not their names.
        EXPECT_EQ(audioPage->getSelectedDevice(), audio::settings_audio::systemDefaultDevice);
        ASSERT_TRUE(audio::settings_audio::systemDefaultDevice);
        EXPECT_EQ(audio::settings_audio::systemDefaultDevice->name(), QStringLiteral("Card reset-default"));
        settings_manager *settings = settings_manager::instance();
        EXPECT_EQ(settings->get_value(SETTINGS_AUDIO, QStringLiteral("internal-soundcard-mix-out")),
                  QStringLiteral("no"));
        EXPECT_EQ(settings->get_value(SETTINGS_AUDIO, QStringLiteral("audio-elements-num")), QStringLiteral("2"));
    }
    // The order matters: the about page is already gone, then the engine and the controllers go,
    // then the settings are closed. The device lists are emptied before the fake backend that
    // supplied their devices is released.
    if (audio::BassControl::hasInstance())
        audio::BassControl::deleteInstance();
    midi::MidiController::deleteInstance();
    settings_manager::save_and_close();
    audio::settings_audio::clearDeviceLists();
    test::releaseFakeDevices();
}

} // namespace
} // namespace dj
