// The engine's mix recording on the no-sound device: the record action
// records what the master output plays, in every format, with the track
// events of the decks heard and a master line input; the save question's
// answer (encode_start) deletes, keeps or compresses the recording.

#include "audio/recording/bass_record_stream.h"
#include "audio/recording/record_events_log.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "audio/outputs/bass_mic_stream.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/audio/support/master_capture_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/fake_devices.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::EngineRecorder;
using test::onEngine;

constexpr int kFormatWav = 0;
constexpr int kFormatMp3 = 1;
constexpr int kFormatFlac = 2;

// Every frame of a file as the audio layer decodes it, interleaved stereo floats.
std::vector<float> decodeFile(const QString &path)
{
    const QByteArray name = path.toUtf8();
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0,
                                                 BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN);
    EXPECT_NE(stream, 0u) << path.toStdString() << " error " << BASS_ErrorGetCode();
    std::vector<float> samples;
    if (!stream)
        return samples;
    std::vector<float> block(4096);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * sizeof(float)));
        if (got == DWORD(-1) || got == 0)
            break;
        samples.insert(samples.end(), block.begin(), block.begin() + got / sizeof(float));
    }
    BASS_StreamFree(stream);
    return samples;
}

double rms(const std::vector<float> &samples)
{
    double sum = 0.0;
    for (const float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

float largestDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    float worst = 0.0f;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

class EngineRecording : public test::MasterCaptureEngine
{
protected:
    void SetUp() override
    {
        m_saved = app_settings::instance().recordSettings.value();
        folder = home.path(QStringLiteral("Records/Mix"));
        ASSERT_TRUE(QDir().mkpath(folder));
        useFormat(kFormatWav);
        test::MasterCaptureEngine::SetUp();
        reports = std::make_unique<EngineRecorder>(engine);
    }

    void TearDown() override
    {
        test::MasterCaptureEngine::TearDown();
        app_settings::instance().recordSettings.set(m_saved);
    }

    void useFormat(int format)
    {
        app_settings::instance().recordSettings.update([&](RecordSettings &settings) {
            settings.directory = folder;
            settings.format = format;
            settings.bitrate = 128;
            settings.fileSize = 4194303;
            settings.encodingQuality = 5;
        });
        // MP3 is written by the encoder program the recording page stores.
        settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("record-encoder"),
                                                QStringLiteral("/usr/bin/lame"));
    }

    // Two decks playing two sines (of known titles) at full level, the clock held.
    void playTwoDecks(double seconds, float amplitude = 0.25f)
    {
        const QString low = writeTrack(QStringLiteral("low.wav"),
                                       dj::test::makeSine(220.0, seconds, kRate, 2, amplitude), {},
                                       QStringLiteral("Low Tone"), QStringLiteral("Artist A"));
        const QString high = writeTrack(QStringLiteral("high.wav"),
                                        dj::test::makeSine(660.0, seconds, kRate, 2, amplitude), {},
                                        QStringLiteral("High Tone"), QStringLiteral("Artist B"));
        ASSERT_FALSE(low.isEmpty());
        ASSERT_FALSE(high.isEmpty());
        setLevels(1, 100.0f, 1.0f);
        setLevels(2, 100.0f, 1.0f);
        // The pulls wait for the rest to be decoded.
        ASSERT_TRUE(load(1, low, 2 * kRate));
        ASSERT_TRUE(load(2, high, 2 * kRate));
        holdClock();
        pullUntilTheLimiterIsIn();
        dispatch(engine, UI_PLAY, 1, buttonValue(true));
        dispatch(engine, UI_PLAY, 2, buttonValue(true));
        ASSERT_TRUE(ask(1, [](BassStream &d) { return d.isPlaying(); }));
        ASSERT_TRUE(ask(2, [](BassStream &d) { return d.isPlaying(); }));
    }

    // The master limiter fades in over its on ramp after the output opens,
    // however long the machine took to get here; until it is in, the output
    // mixes the limited and the dry signal and may go over full scale. Pulls
    // silence from the held clock until it is in: from then on the output
    // stays under full scale, and below its ceiling it is the mix bit for bit.
    void pullUntilTheLimiterIsIn()
    {
        const auto level = [&] {
            float value = 0.0f;
            onEngine(engine, [&] { value = engine->outputMixers()->front()->limiter()->level(); });
            return value;
        };
        for (int pulled = 0; level() < 1.0f && pulled < kRate; pulled += kBlockFrames)
            pullMaster(kBlockFrames);
        ASSERT_EQ(level(), 1.0f);
    }

    bool recording()
    {
        bool running = false;
        onEngine(engine, [&] { running = engine->recorder()->isRecording(); });
        return running;
    }

    int questions() const { return reports->of(AUDIO_RECORD_CONFIRM).size(); }

    // Records the master output for this many frames and stops: what the
    // output played, and the recording's files once the save question came.
    std::vector<float> record(int frames)
    {
        const int asked = questions();
        const auto starts = [&] {
            int count = 0;
            for (const test::EngineReport &report : reports->of(AUDIO_RECORD))
                count += report.value.value<AudioRecord>().running != 0 ? 1 : 0;
            return count;
        };
        const int started = starts();
        dispatch(engine, UI_RECORD, 0, buttonValue(true));
        EXPECT_TRUE(dj::test::waitFor([&] { return starts() > started; }));
        EXPECT_TRUE(recording());
        const std::vector<float> played = pullMaster(frames);
        dispatch(engine, UI_RECORD, 0, buttonValue(true));
        EXPECT_TRUE(dj::test::waitFor([&] { return questions() > asked; }));
        EXPECT_FALSE(recording());
        return played;
    }

    QStringList recordedFiles()
    {
        QStringList files;
        onEngine(engine, [&] { files = engine->recorder()->recordedFiles(); });
        return files;
    }

    void answer(int choice)
    {
        control_value value = control_value::auto_value();
        value.extra = choice;
        dispatch(engine, UI_ENCODE_START, 0, value);
    }

    QString folder;
    std::unique_ptr<EngineRecorder> reports;

private:
    RecordSettings m_saved;
};

// Ten seconds of two playing decks, recorded in each format and decoded
// again, against what the master output played.
TEST_F(EngineRecording, EachFormatHoldsWhatTheMasterPlayed)
{
    const struct
    {
        int format;
        const char *suffix;
        float tolerance; // largest sample difference; negative: compared by level and length
    } cases[] = {
        {kFormatWav, ".wav", 0.0f},
        {kFormatFlac, ".flac", 1.0f / float(1 << 23)},
        {kFormatMp3, ".mp3", -1.0f},
    };
    const int frames = 10 * kRate;
    playTwoDecks(32.0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix);
        useFormat(c.format);
        const std::vector<float> played = record(frames);
        const QStringList files = recordedFiles();
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files.first().endsWith(QLatin1String(c.suffix))) << files.first().toStdString();
        const std::vector<float> decoded = decodeFile(files.first());
        if (c.tolerance >= 0.0f) {
            ASSERT_EQ(decoded.size(), played.size());
            EXPECT_LE(largestDifference(decoded, played), c.tolerance);
        } else {
            // The encoder's delay and padding: within a tenth of a second.
            EXPECT_NEAR(double(decoded.size()) / 2.0, double(frames), 0.1 * kRate);
            EXPECT_NEAR(20.0 * std::log10(rms(decoded) / rms(played)), 0.0, 0.5);
        }

        // Both tracks were heard from the start to the end of the file.
        RecordEventsLog log;
        EXPECT_TRUE(log.readFile(files.first()));
        QStringList titles;
        for (const RecordTrackEvent &event : log.events()) {
            titles << event.title;
            EXPECT_GE(event.start, 0.0);
            EXPECT_GE(event.end, event.start);
        }
        titles.sort();
        EXPECT_EQ(titles, (QStringList{QStringLiteral("High Tone"), QStringLiteral("Low Tone")}));
        answer(1);
    }
}

// The save question's answers: Cancel deletes the recording with its events
// file, Save keeps both, Save Compressed makes one Ogg file (with its events)
// and then deletes the recording.
TEST_F(EngineRecording, TheAnswerDeletesKeepsOrCompressesTheRecording)
{
    playTwoDecks(8.0);
    for (const int choice : {0, 1, 2}) {
        SCOPED_TRACE(choice);
        reports->clear();
        record(kRate);
        const QString file = recordedFiles().value(0);
        ASSERT_TRUE(QFile::exists(file));
        ASSERT_TRUE(QFile::exists(RecordEventsLog::eventsFilePath(file)));
        answer(choice);
        const QVector<test::EngineReport> states = reports->of(AUDIO_RECORD);
        ASSERT_FALSE(states.isEmpty());
        EXPECT_EQ(states.last().value.value<AudioRecord>().running, 0);
        if (choice == 2) {
            ASSERT_TRUE(dj::test::waitFor([&] {
                for (const test::EngineReport &report : reports->of(AUDIO_ENCODE_PROGRESS)) {
                    if (report.value.value<AudioEncodeData>().state == 2)
                        return true;
                }
                return false;
            }));
            QString ogg;
            ASSERT_TRUE(dj::test::waitFor([&] {
                onEngine(engine, [&] { ogg = engine->recorder()->lastPath(); });
                return !ogg.isEmpty();
            }));
            EXPECT_TRUE(ogg.endsWith(QLatin1String(".ogg")));
            EXPECT_TRUE(QFile::exists(ogg));
            EXPECT_TRUE(QFile::exists(RecordEventsLog::eventsFilePath(ogg)));
        }
        EXPECT_EQ(QFile::exists(file), choice == 1);
        EXPECT_EQ(QFile::exists(RecordEventsLog::eventsFilePath(file)), choice == 1);
    }
}

// Save and Save Compressed name where the recording went in the status line.
TEST_F(EngineRecording, SavingNamesWhereTheRecordingWent)
{
    QStringList notices;
    QObject receiver;
    QObject::connect(engine, &BassControl::send_error, &receiver, [&](DJErrorEnum code, int, QVariant value) {
        if (code == DJ_ERROR_AUTOMIX)
            notices.append(value.value<UIDJError>().text);
    });
    playTwoDecks(4.0);
    record(kRate / 2);
    const QString wav = recordedFiles().value(0);
    answer(1);
    ASSERT_TRUE(dj::test::waitFor([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Recording saved as ") + wav});

    record(kRate / 2);
    answer(2);
    ASSERT_TRUE(dj::test::waitFor([&] { return notices.size() == 2; }));
    QString ogg;
    onEngine(engine, [&] { ogg = engine->recorder()->lastPath(); });
    EXPECT_TRUE(ogg.endsWith(QLatin1String(".ogg")));
    EXPECT_EQ(notices.last(), QStringLiteral("Recording saved as ") + ogg);
}

// At start the engine finishes every recording a killed run left under its
// working name: each goes out as an ended recording (which the library
// lists), in the order made, and the status line says so once.
TEST_F(EngineRecording, InterruptedRecordingsAreFinishedListedAndSaidOnce)
{
    std::mutex listedLock;
    QStringList listed;
    const auto listedNow = [&] {
        const std::lock_guard<std::mutex> lock(listedLock);
        return listed;
    };
    QObject receiver;
    // Connected on the engine's thread, which then calls it directly.
    onEngine(engine, [&] {
        QObject::connect(
            engine, &BassControl::send_audio_property_changed_fps_rate, &receiver,
            [&](AUDIOEnum code, int, QVariant value) {
                const std::lock_guard<std::mutex> lock(listedLock);
                if (code == AUDIO_RECORD && value.value<AudioRecord>().running == 0)
                    listed.append(value.value<AudioRecord>().file);
            },
            Qt::DirectConnection);
    });
    for (const char *name : {"My Mix - 10h00m00s to #.wav", "My Mix - 10h00m00s to #_1.wav"}) {
        ASSERT_TRUE(dj::test::writeWav(folder + QLatin1Char('/') + QLatin1String(name),
                                       dj::test::makeSine(440.0, 0.5, kRate, 2, 0.5f), dj::test::WavFormat::Float32));
    }
    QStringList finished;
    onEngine(engine, [&] {
        engine->finishInterruptedRecordings();
        finished = QDir(folder).entryList(QDir::Files, QDir::Name);
    });
    ASSERT_EQ(finished.size(), 2);
    for (const QString &name : finished)
        EXPECT_FALSE(name.contains(QLatin1Char('#'))) << name.toStdString();
    EXPECT_TRUE(dj::test::waitFor([&] { return listedNow().size() == 2; }));
    EXPECT_EQ(listedNow(), (QStringList{folder + QLatin1Char('/') + finished[0], folder + QLatin1Char('/') + finished[1]}));
    int notices = 0;
    for (const test::EngineError &error : reports->errors())
        notices += error.signalCode == DJ_ERROR_AUTOMIX ? 1 : 0;
    EXPECT_EQ(notices, 1);
    onEngine(engine, [&] { engine->finishInterruptedRecordings(); });
    EXPECT_EQ(reports->errors().size(), notices);
}

// While the save question is open, the record action asks it again and
// starts nothing; once answered, the next record action records anew.
TEST_F(EngineRecording, RecordWhileTheQuestionIsOpenStartsNothing)
{
    playTwoDecks(6.0);
    record(kRate / 2);
    const QString file = recordedFiles().value(0);
    const int asked = questions();
    dispatch(engine, UI_RECORD, 0, buttonValue(true));
    EXPECT_TRUE(dj::test::waitFor([&] { return questions() == asked + 1; }));
    EXPECT_FALSE(recording());
    EXPECT_EQ(recordedFiles().value(0), file);
    EXPECT_TRUE(QFile::exists(file));

    // The window saves the open question; the next recording holds the
    // master, and what the window hears of the recorder follows it.
    std::mutex shownLock;
    std::vector<int> shown;
    QObject receiver;
    // Connected on the engine's thread, which then calls it directly.
    onEngine(engine, [&] {
        QObject::connect(
            engine, &BassControl::send_audio_property_changed_fps_rate, &receiver,
            [&](AUDIOEnum code, int, QVariant value) {
                const std::lock_guard<std::mutex> lock(shownLock);
                if (code == AUDIO_RECORD)
                    shown.push_back(int(value.value<AudioRecord>().running));
            },
            Qt::DirectConnection);
    });
    answer(1);
    const std::vector<float> played = record(kRate / 2);
    EXPECT_NE(recordedFiles().value(0), file);
    EXPECT_TRUE(QFile::exists(file));
    const std::vector<float> decoded = decodeFile(recordedFiles().value(0));
    ASSERT_EQ(decoded.size(), played.size());
    EXPECT_EQ(largestDifference(decoded, played), 0.0f);
    EXPECT_GT(rms(decoded), 0.1);
    // Reports of the first recording may still be on their way at the start.
    EXPECT_TRUE(dj::test::waitFor([&] {
        const std::lock_guard<std::mutex> lock(shownLock);
        return shown.size() >= 2 && shown.end()[-2] == 1 && shown.back() == 0;
    }));
    const std::lock_guard<std::mutex> lock(shownLock);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 1), 1) << "saved, recording, stopped";
}

// Two hot decks sum far over full scale: the recording holds what the
// output played after the master limiter, no sample over 0 dBFS, and the
// master meter shows the peak over full scale that the limiter took away.
TEST_F(EngineRecording, HotDecksAreRecordedAsTheLimiterLetsThemThrough)
{
    playTwoDecks(6.0, 0.9f);
    const std::vector<float> played = record(2 * kRate);
    float left = 0.0f;
    float right = 0.0f;
    onEngine(engine, [&] { engine->outputMixers()->front()->getPeakLevels(&left, &right); });
    EXPECT_GT(left, 1.2f);
    EXPECT_GT(right, 1.2f);
    const QStringList files = recordedFiles();
    ASSERT_EQ(files.size(), 1);
    const std::vector<float> decoded = decodeFile(files.first());
    ASSERT_EQ(decoded.size(), played.size());
    float peak = 0.0f;
    for (const float sample : decoded)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.9f) << "the limited mix, not a quiet one";
    EXPECT_EQ(largestDifference(decoded, played), 0.0f);
    answer(1);
}

// The recording fixture with a master input on a fake line input playing a
// 1 kHz tone at half level into the master mix.
class EngineLineRecording : public EngineRecording
{
protected:
    static constexpr double kTone = 1000.0;

    void SetUp() override
    {
        const audiolayer::DeviceDescription line = dj::test::lineInput("recording-line", 2);
        dj::test::installFakeDevices({}, {line}).setInputTone(kTone);
        inputs = {test::outputElement(ElementMaster, test::lineInputDevice(line))};
        EngineRecording::SetUp();
    }

    void TearDown() override
    {
        EngineRecording::TearDown();
        dj::test::freeRecordDevices();
        dj::test::releaseFakeDevices();
    }
};

// With no deck playing, two seconds recorded by the record action hold the
// line input's tone, at its pitch and level, as the master output played it.
TEST_F(EngineLineRecording, MasterLineInputIsInTheRecording)
{
    HSTREAM push = 0;
    onEngine(engine, [&] {
        ASSERT_EQ(engine->inputs().size(), 1u);
        push = engine->inputs().front()->pushStream();
    });
    ASSERT_NE(push, 0u);

    // The held clock leaves the input's blocks queued: the whole recording's
    // worth is waited for before it starts.
    holdClock();
    const int frames = 2 * kRate;
    const int skip = 1024; // what the mixers held from before the hold
    ASSERT_TRUE(dj::test::waitFor([&] {
        const DWORD queued = BASS_StreamPutData(push, nullptr, 0);
        return queued != DWORD(-1) && queued >= DWORD(frames + skip) * 2 * sizeof(float);
    }));
    const std::vector<float> played = record(frames);
    const QStringList files = recordedFiles();
    ASSERT_EQ(files.size(), 1);
    const std::vector<float> decoded = decodeFile(files.first());
    ASSERT_EQ(decoded.size(), played.size());
    // The same samples, up to float rounding.
    EXPECT_LE(largestDifference(decoded, played), 1.0f / float(1 << 23));
    EXPECT_NEAR(dj::test::toneFrequency(decoded, 2, kRate, skip), kTone, 2.0);
    EXPECT_NEAR(dj::test::peakAfter(decoded, 2, skip), 0.5f, 0.01f);
    answer(1);
}

// While a line input plays into the master and the mix is recorded, the
// thread that pulls the output (here the test's own) allocates nothing: the
// input's mixer and splits and the recorder's tap.
TEST_F(EngineLineRecording, PullingTheRecordedLineInputAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    HSTREAM push = 0;
    onEngine(engine, [&] { push = engine->inputs().front()->pushStream(); });
    holdClock();
    constexpr int kBlock = 1024;
    constexpr int kWarm = 20;
    constexpr int kCounted = 60;
    ASSERT_TRUE(dj::test::waitFor([&] {
        const DWORD queued = BASS_StreamPutData(push, nullptr, 0);
        return queued != DWORD(-1) && queued >= DWORD((kWarm + kCounted + 1) * kBlock) * 2 * sizeof(float);
    }));
    const int asked = questions();
    dispatch(engine, UI_RECORD, 0, buttonValue(true));
    ASSERT_TRUE(dj::test::waitFor([&] { return recording(); }));

    std::vector<float> block(size_t(kBlock) * 2);
    const DWORD bytes = DWORD(block.size() * sizeof(float));
    const QSharedPointer<AudioDevice> &device = masterDevice();
    for (int i = 0; i < kWarm; ++i)
        ASSERT_EQ(device->pullDeviceMixer(block.data(), bytes), bytes);
    const dj::test::AllocationCount count;
    float peak = 0.0f;
    {
        const dj::test::CountAllocationsHere counting;
        for (int i = 0; i < kCounted; ++i) {
            device->pullDeviceMixer(block.data(), bytes);
            for (const float sample : block)
                peak = std::max(peak, std::fabs(sample));
        }
    }
    EXPECT_EQ(count.total(), 0) << "over " << kCounted << " blocks";
    EXPECT_NEAR(peak, 0.5f, 0.01f) << "the line input was in the pulled mix";

    dispatch(engine, UI_RECORD, 0, buttonValue(true));
    EXPECT_TRUE(dj::test::waitFor([&] { return questions() > asked; }));
    answer(0);
}

// Closing the outputs ends a recording as the record action does.
TEST_F(EngineRecording, ClosingTheOutputsEndsTheRecording)
{
    playTwoDecks(4.0);
    const int asked = questions();
    dispatch(engine, UI_RECORD, 0, buttonValue(true));
    ASSERT_TRUE(dj::test::waitFor([&] { return recording(); }));
    pullMaster(kRate / 4);
    releaseClock();
    onEngine(engine, [&] { engine->CloseMixers(); });
    EXPECT_TRUE(dj::test::waitFor([&] { return questions() > asked; }));
    EXPECT_FALSE(recording());
    const QString file = recordedFiles().value(0);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_GT(decodeFile(file).size(), size_t(0));
}

} // namespace
} // namespace dj::audio
