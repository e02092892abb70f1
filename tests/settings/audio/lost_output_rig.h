#pragma once

// The engine behind the audio page as the program wires them, for a sound
// device that goes away while the decks play and a recording runs: the
// routing goes to the engine, the engine's messages and its request to apply
// the routing again go to the page, and a device change that the sound
// devices report reaches the engine.

#include "audio/engine/bass_control.h"
#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_device_notifier.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/recording/bass_record_stream.h"
#include "common/app_settings.h"
#include "settings/audio/settings_audio.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace dj::audio::test {

inline void wireEngineToPage(BassControl *engine, settings_audio *page)
{
    QObject::connect(page, &settings_audio::settings_audio_changed, engine, &BassControl::applyOutputsSettings,
                     Qt::UniqueConnection);
    QObject::connect(engine, &BassControl::send_error, page, &settings_audio::received_error, Qt::UniqueConnection);
    QObject::connect(engine, &BassControl::applyAudioSettingsOverride, page, &settings_audio::applySettingsOverride,
                     Qt::UniqueConnection);
    QObject::connect(AudioDeviceNotifier::instance(), &AudioDeviceNotifier::deviceStateChanged, engine,
                     [engine] { engine->received_WMDeviceChange(); }, Qt::QueuedConnection);
}

// Recordings go to `folder` (created) from now on.
inline void recordInto(const QString &folder)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    RecordSettings settings;
    settings.directory = folder;
    app_settings::instance().recordSettings.set(settings);
}

// Starts a recording and waits until its file holds some sound.
inline void recordSome(BassControl *engine)
{
    bool recording = false;
    dj::test::runInThreadOf(engine, [&] { recording = engine->recorder()->startRecording(); });
    ASSERT_TRUE(recording);
    ASSERT_TRUE(dj::test::waitFor([&] { return QFileInfo(engine->recorder()->currentFile()).size() > 100000; }));
}

// The families of the devices the engine's output mixers play on.
inline std::vector<int> outputFamilies(BassControl *engine)
{
    std::vector<int> families;
    dj::test::runInThreadOf(engine, [&] {
        for (const AudioMixer *mixer : *engine->outputMixers())
            families.push_back(mixer->element().device->isNoSoundDevice() ? -1 : mixer->element().device->type());
    });
    return families;
}

// Whether the one recording in the folder is a WAV file whose header counts
// every sample it holds, and some.
inline ::testing::AssertionResult playableRecording(const QString &folder)
{
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
    if (files.size() != 1)
        return ::testing::AssertionFailure() << "recordings: " << files.join(QLatin1Char(' ')).toStdString();
    QFile file(QDir(folder).filePath(files.front()));
    if (!file.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << "cannot read " << files.front().toStdString();
    const dj::test::WavContent wav = dj::test::parseWav(file.readAll());
    if (!wav.valid || wav.dataSize == 0 || int(wav.dataSize) != wav.data.size())
        return ::testing::AssertionFailure() << files.front().toStdString() << ": header says " << wav.dataSize
                                             << " bytes of " << wav.data.size();
    return ::testing::AssertionSuccess();
}

// After the output device went away: the page says so, the engine plays on
// the no-sound device alone, the recording ended in a file that plays, and
// the page offers the no-sound device in the lost one's place.
inline void expectPlayingOnWithoutTheDevice(BassControl *engine, settings_audio &page, const QString &records)
{
    ASSERT_TRUE(dj::test::waitFor([&] { return page.noSoundText() == kOutputDisconnected; }))
        << page.noSoundText().toStdString();
    ASSERT_TRUE(dj::test::waitFor([&] { return outputFamilies(engine) == std::vector<int>{-1}; }));
    bool recording = true;
    dj::test::runInThreadOf(engine, [&] { recording = engine->recorder()->isRecording(); });
    EXPECT_FALSE(recording);
    EXPECT_TRUE(playableRecording(records));
    ASSERT_EQ(settings_audio::outputDevices.size(), 1);
    EXPECT_EQ(settings_audio::outputDevices.front()->name(), QStringLiteral("No sound"));
}

} // namespace dj::audio::test
