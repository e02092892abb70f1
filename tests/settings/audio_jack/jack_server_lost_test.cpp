// A JACK server that stops while the decks play into it and a recording runs:
// the engine behind the audio page, wired as the program wires them, over
// PortAudio and a JACK dummy server of the test's own.

#include "audio/deck/bass_stream.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/settings/audio/lost_output_rig.h"
#include "common/settings_manager.h"
#include "tests/support/temp_home.h"

#include "tests/support/jack_dummy_server.h"

#include <memory>

namespace dj::audio::test {
namespace {

TEST(JackServerLost, TheEngineGoesOnOnTheNoSoundDeviceTheRecordingIsClosedAndTheEngineEnds)
{
    if (!dj::test::JackDummyServer::installed())
        GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
    dj::test::JackDummyServer server;
    ASSERT_TRUE(server.answers());
    dj::test::TempHome home;
    app_settings::instance().outputSampleRate.store(48000);
    ASSERT_TRUE(BASS_Init(0, 48000, 0, nullptr, nullptr));
    const QString records = home.path(QStringLiteral("records"));
    recordInto(records);

    auto page = std::make_unique<settings_audio>();
    BassControl *sound = BassControl::instance();
    wireEngineToPage(sound, page.get());
    page->load_settings();
    // The server is the first device the page offers.
    dj::test::runInThreadOf(sound, [&] { sound->applyOutputsSettings(page->getAudioElements(false)); });
    ASSERT_EQ(outputFamilies(sound), std::vector<int>{DeviceFamilyAsio});
    GeneratedSource tone(GeneratedSource::Constant, 0.5f, 48000);
    dj::test::runInThreadOf(sound, [&] {
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(sound->getDeck(1)->deckMixer(), tone.stream(), 0));
    });
    recordSome(sound);

    server.kill();
    expectPlayingOnWithoutTheDevice(sound, *page, records);
    // The engine ends without waiting for the server that went.
    dj::test::runInThreadOf(sound, [&] { BASS_ChannelStop(tone.stream()); });
    page.reset();
    BassControl::deleteInstance();
    settings_audio::clearDeviceLists();
    EXPECT_TRUE(BASS_Free());
    app_settings::instance().recordSettings.set(RecordSettings());
    settings_manager::save_and_close();
}

} // namespace
} // namespace dj::audio::test
