/*
 * Builds the audio engine afresh for each test and takes it down again. The suite opens BASS
 * device 0, then each test installs its clock, device watch interval and device backend before it
 * first asks for BassControl, so the engine starts on those replacements. A test moves time
 * through m_clock and reaches the cards through m_fake. Teardown puts process-wide state back.
 */
#pragma once

// The engine on the no-sound device over the audio layer's fake cards, with
// fake controllers and the MIDI clock held by the test.

#include "audio/engine/bass_control.h"
#include "audio/engine/master_out_port.h"
#include "audio/outputs/audio_device_lists.h"
#include "common/settings_manager.h"
#include "midi/midi_controller.h"
#include "midi/midi_utils.h"
#include "platform/audio/bass.h"
#include "platform/audio/engine/device_backend.h"
#include "tests/support/fake_controllers.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <atomic>

namespace dj::test {

class FakeCardsEngine : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // BASS_Init fails if an earlier suite in the process already opened the device; selecting
        // it is then enough.
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    void SetUp() override
    {
        // The clock counts seconds and the wait takes milliseconds: waiting 250 adds 0.25 and
        // returns at once.
        midi::MidiClock::install([this] { return m_clock.load(); },
                                 [this](int ms) { m_clock.store(m_clock.load() + ms / 1000.0); });
        audiolayer::setDeviceWatchIntervalForTests(2);
        auto fake = std::make_unique<audiolayer::FakeDeviceBackend>(std::vector<audiolayer::DeviceDescription>{},
                                                                    std::vector<audiolayer::DeviceDescription>{});
        // Borrowed pointer, taken before the move hands ownership to the audio layer; it is dead
        // once teardown replaces the backend.
        m_fake = fake.get();
        audiolayer::setDeviceBackendForTests(std::move(fake));
        audio::BassControl::instance();
    }

    void TearDown() override
    {
        audio::MasterOutPort::instance().stopTestSound();
        midi::MidiController::deleteInstance();
        // The installed callbacks capture this fixture, so they must go before it is destroyed.
        midi::MidiClock::install({}, {});
        if (audio::BassControl::hasInstance())
            audio::BassControl::deleteInstance();
        audio::AudioDeviceLists::clear();
        audiolayer::setDeviceBackendForTests(nullptr);
        audiolayer::setDeviceWatchIntervalForTests(1000);
        settings_manager::save_and_close();
    }

    std::atomic<double> m_clock{0};
    TempHome m_home;
    FakeMidiBackend m_midi;
    audiolayer::FakeDeviceBackend *m_fake = nullptr;
};

} // namespace dj::test
