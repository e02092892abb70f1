// The mix recorder on the no-sound device: a generated signal played into the
// master output mixer, recorded to each format, and the files decoded again.

#include "audio/outputs/audio_mixer.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/recording/bass_record_thread.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/audio/support/master_recorder_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/audio_files.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace dj::audio {
namespace {

using test::GeneratedSource;

constexpr int kRate = 44100;
constexpr int kBlock = 1024;
// The recorder's place on the output mixer, after the limiter.
constexpr int kRecordPriority = -10003;
// A counter's step small enough for the whole test to stay under full scale,
// where the limiter leaves the samples as they are.
constexpr float kCounterStep = 1.0f / 65536;

// Interleaved stereo float samples of a file, read by the audio layer's decoder.
struct Decoded
{
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;

    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

Decoded decodeFile(const QString &path)
{
    Decoded out;
    BASS_SetDevice(0);
    const HSTREAM stream =
        BASS_StreamCreateFile(FALSE, path.utf16(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_UNICODE);
    if (!stream)
        return out;
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(stream, &info);
    out.channels = int(info.chans);
    out.rate = int(info.freq);
    float block[8192];
    for (;;) {
        const DWORD got = BASS_ChannelGetData(stream, block, sizeof block);
        if (got == 0 || got == DWORD(-1))
            break;
        out.samples.insert(out.samples.end(), block, block + got / sizeof(float));
    }
    BASS_StreamFree(stream);
    return out;
}

double rms(const float *samples, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

// The master output mixer with a generated source in it, pulled by the test,
// and the recorder on it. A reference DSP right after the recorder's keeps
// what the output played, after its volume and limiter.
class MixRecording : public test::MasterRecorder
{
protected:
    void SetUp() override
    {
        test::MasterRecorder::SetUp();
        m_folder = m_home.path(QStringLiteral("Mix"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        RecordSettings settings;
        settings.directory = m_folder;
        app_settings::instance().recordSettings.set(settings);
        pullUntilTheLimiterIsIn();
    }

    // The master limiter fades in over its on ramp after the output opens;
    // until it is in, the output mixes the limited and the dry signal, which
    // may differ by a float rounding. From then on, below its ceiling, the
    // output is the mix bit for bit.
    void pullUntilTheLimiterIsIn()
    {
        ASSERT_TRUE(m_master->limiter());
        for (int pulled = 0; m_master->limiter()->level() < 1.0f && pulled < 2 * kRate; pulled += kBlock)
            pullDevice(kBlock);
        ASSERT_EQ(m_master->limiter()->level(), 1.0f);
    }

    void TearDown() override
    {
        if (m_referenceDsp)
            BASS_ChannelRemoveDSP(m_master->stream(), m_referenceDsp);
        test::MasterRecorder::TearDown();
        app_settings::instance().recordSettings.set(RecordSettings());
        settings_manager::save_and_close();
    }

    void play(GeneratedSource &source)
    {
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m_master->stream(), source.stream(), BASS_MIXER_CHAN_NORAMPIN));
    }

    void updateSettings(const std::function<void(RecordSettings &)> &change)
    {
        app_settings::instance().recordSettings.update(change);
    }

    // The MP3 encoder program, as the recording page stores it.
    static void setEncoder(const QString &program)
    {
        settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("record-encoder"), program);
    }

    // Starts recording and keeps a reference of every block recorded from then on.
    bool start()
    {
        m_reference.clear();
        m_reference.reserve(size_t(kRate) * 2 * 30);
        if (!m_recorder.startRecording())
            return false;
        m_referenceDsp = BASS_ChannelSetDSP(m_master->stream(), &MixRecording::referenceDSP, this, kRecordPriority);
        return m_referenceDsp != 0;
    }

    void stop()
    {
        BASS_ChannelRemoveDSP(m_master->stream(), m_referenceDsp);
        m_referenceDsp = 0;
        m_recorder.stopRecording();
    }

    void pullSeconds(double seconds)
    {
        for (int done = 0; done < int(seconds * kRate); done += kBlock)
            pullDevice(kBlock);
    }

    QStringList filesInFolder() const
    {
        return QDir(m_folder).entryList(QDir::Files, QDir::Name);
    }

    static void referenceDSP(HDSP, DWORD, void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<MixRecording *>(user);
        const auto *samples = static_cast<const float *>(buffer);
        self->m_reference.insert(self->m_reference.end(), samples, samples + length / sizeof(float));
    }

    QString m_folder;
    std::vector<float> m_reference;
    HDSP m_referenceDsp = 0;
};

struct FormatCase
{
    int format;
    const char *extension;
};

class MixRecordingFormats : public MixRecording, public ::testing::WithParamInterface<FormatCase>
{
};

// Each format's file holds what the master mixer produced: WAV sample for
// sample, FLAC within its 24-bit resolution, MP3 at the same length and level.
TEST_P(MixRecordingFormats, FileHoldsTheMaster)
{
    const FormatCase c = GetParam();
    updateSettings([&](RecordSettings &s) { s.format = c.format; });
    setEncoder(QStringLiteral("/usr/bin/lame"));
    GeneratedSource source(GeneratedSource::Sine, 0.5f);
    play(source);
    pullSeconds(0.1);
    ASSERT_TRUE(start());
    pullSeconds(2.0);
    stop();

    const QStringList files = m_recorder.recordedFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().endsWith(QLatin1String(c.extension))) << files.first().toStdString();
    const Decoded file = decodeFile(files.first());
    ASSERT_EQ(file.channels, 2);
    EXPECT_EQ(file.rate, kRate);
    const size_t referenceFrames = m_reference.size() / 2;
    ASSERT_GT(referenceFrames, size_t(kRate));
    if (c.format == 0) {
        ASSERT_EQ(file.samples.size(), m_reference.size());
        EXPECT_TRUE(file.samples == m_reference);
    } else if (c.format == 2) {
        ASSERT_EQ(file.samples.size(), m_reference.size());
        float worst = 0;
        for (size_t i = 0; i < file.samples.size(); ++i)
            worst = std::max(worst, std::abs(file.samples[i] - m_reference[i]));
        EXPECT_LE(worst, std::ldexp(1.0f, -24));
    } else {
        EXPECT_NEAR(double(file.frames()), double(referenceFrames), 0.05 * kRate);
        const double level = rms(file.samples.data(), file.samples.size());
        EXPECT_NEAR(20 * std::log10(level / rms(m_reference.data(), m_reference.size())), 0.0, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MixRecordingFormats,
                         ::testing::Values(FormatCase{0, ".wav"}, FormatCase{1, ".mp3"}, FormatCase{2, ".flac"},
                                           FormatCase{7, ".wav"}),
                         [](const auto &info) { return "format" + std::to_string(info.param.format); });

// Named from the start to the stop time; a split continues in "_1", "_2"...
// parts that follow each other sample for sample.
TEST_F(MixRecording, NamesAndSplitParts)
{
    updateSettings([](RecordSettings &s) { s.fileSize = 64; }); // 8192 stereo frames
    GeneratedSource source(GeneratedSource::Counter, kCounterStep);
    play(source);
    const QTime before = QTime::currentTime();
    ASSERT_TRUE(start());
    const QTime after = QTime::currentTime();
    EXPECT_TRUE(m_recorder.currentFile().endsWith(QLatin1String(" to #.wav")));
    m_recorder.eventsLog().deckAudible(0, QStringLiteral("Song"), QStringLiteral("Artist"), QString(), QString(),
                                       QString());
    pullSeconds(0.5);
    stop();
    // The first part's events file, written at the split, follows its file's name.
    EXPECT_TRUE(QFileInfo::exists(RecordEventsLog::eventsFilePath(m_recorder.recordedFiles().value(0))));
    EXPECT_TRUE(QDir(m_folder).entryList({QStringLiteral("*#*")}).isEmpty());

    const QStringList files = m_recorder.recordedFiles();
    ASSERT_GE(files.size(), 3);
    const QRegularExpression pattern(QStringLiteral("^My Mix - (\\d\\dh\\d\\dm\\d\\ds) to \\d\\dh\\d\\dm\\d\\ds(_\\d+)?\\.wav$"));
    const QString startText = QFileInfo(files.first()).fileName().mid(9, 9);
    const QString format = QStringLiteral("HH'h'mm'm'ss's'");
    EXPECT_TRUE(startText == before.toString(format) || startText == after.toString(format)) << startText.toStdString();
    std::vector<float> all;
    for (int i = 0; i < files.size(); ++i) {
        const QString name = QFileInfo(files[i]).fileName();
        const QRegularExpressionMatch match = pattern.match(name);
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        EXPECT_EQ(match.captured(2), i == 0 ? QString() : QLatin1Char('_') + QString::number(i)) << name.toStdString();
        EXPECT_LE(QFileInfo(files[i]).size(), 64 * 1024 + 58);
        const Decoded part = decodeFile(files[i]);
        ASSERT_GT(part.frames(), 0u) << name.toStdString();
        all.insert(all.end(), part.samples.begin(), part.samples.end());
    }
    EXPECT_EQ(m_recorder.currentFile(), files.last());
    ASSERT_EQ(all.size(), m_reference.size());
    EXPECT_TRUE(all == m_reference);
    // The counter runs on without a gap or a repeat across the parts.
    for (size_t i = 2; i < all.size(); i += 2)
        ASSERT_EQ(all[i], all[i - 2] + kCounterStep) << i;
}

// Neither the working name nor a final name replaces an existing file.
TEST_F(MixRecording, ExistingFilesAreKept)
{
    const QTime now = QTime::currentTime();
    QStringList planted;
    for (int s = 0; s < 5; ++s) {
        const QString name = BassRecordThread::workingName(m_folder, now.addSecs(s), 0, 0);
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("planted");
        planted << name;
    }
    GeneratedSource source(GeneratedSource::Constant, 0.25f);
    play(source);
    ASSERT_TRUE(start());
    EXPECT_FALSE(planted.contains(m_recorder.currentFile()));
    pullSeconds(0.2);
    stop();
    for (const QString &name : planted) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("planted"));
    }
    ASSERT_EQ(m_recorder.recordedFiles().size(), 1);
    EXPECT_EQ(decodeFile(m_recorder.currentFile()).frames(), m_reference.size() / 2);
}

TEST(MixRecordingNames, FinalNameAvoidsTakenNames)
{
    const dj::test::TempHome home;
    const QString folder = home.path(QStringLiteral("names"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime end(QDate(2024, 12, 13), QTime(22, 10, 2));
    const QString working = folder + QStringLiteral("/My Mix - 21h05m33s to #_1.wav");
    const QString byTime = folder + QStringLiteral("/My Mix - 21h05m33s to 22h10m02s_1.wav");
    const QString byDate = folder + QStringLiteral("/My Mix - 21h05m33s to 22h10m02s13122024_1.wav");
    struct Case
    {
        QStringList existing;
        QString expected;
    };
    const std::vector<Case> cases = {
        {{}, byTime},
        {{byTime}, byDate},
        {{byTime + QStringLiteral(".xml")}, byDate},
        {{byTime, byDate}, folder + QStringLiteral("/My Mix - 21h05m33s to 22h10m02s13122024_1_2.wav")},
        {{byTime, byDate, folder + QStringLiteral("/My Mix - 21h05m33s to 22h10m02s13122024_1_2.wav")},
         folder + QStringLiteral("/My Mix - 21h05m33s to 22h10m02s13122024_1_3.wav")},
    };
    for (const Case &c : cases) {
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + QLatin1Char('/') + name);
        for (const QString &name : c.existing) {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(BassRecordThread::finalName(working, end), c.expected) << c.expected.toStdString();
    }
    EXPECT_EQ(BassRecordThread::workingName(QStringLiteral("/r"), QTime(21, 5, 33), 0, 1),
              QStringLiteral("/r/My Mix - 21h05m33s to #.mp3"));
    EXPECT_EQ(BassRecordThread::workingName(QStringLiteral("/r"), QTime(21, 48, 10), 1, 2),
              QStringLiteral("/r/My Mix - 21h48m10s to #_1.flac"));
}

// The recording volume scales the file, not what the output plays.
TEST_F(MixRecording, RecordingVolumeScalesOnlyTheFile)
{
    GeneratedSource source(GeneratedSource::Constant, 0.5f);
    play(source);
    pullSeconds(0.1);
    const float played = pullDevice(kBlock).back();
    m_recorder.setRecordingVolume(0.25f);
    ASSERT_TRUE(start());
    std::vector<float> output;
    for (int i = 0; i < 20; ++i) {
        const std::vector<float> block = pullDevice(kBlock);
        output.insert(output.end(), block.begin(), block.end());
    }
    stop();
    for (const float sample : output)
        ASSERT_FLOAT_EQ(sample, played);
    const Decoded file = decodeFile(m_recorder.currentFile());
    ASSERT_EQ(file.frames(), m_reference.size() / 2);
    ASSERT_GE(file.frames(), size_t(19 * kBlock));
    // The first frames ramp to the new gain; then the samples hold it.
    for (size_t i = 2 * 128; i < file.samples.size(); ++i)
        ASSERT_FLOAT_EQ(file.samples[i], 0.125f) << i;
    EXPECT_FLOAT_EQ(m_recorder.recordingVolume(), 0.25f);
}

// A mix over full scale is recorded as the output plays it after the
// limiter, and what the output lets through over full scale (the limiter
// switched off) is clipped: no sample over 0 dBFS.
TEST_F(MixRecording, NoSampleOverFullScale)
{
    GeneratedSource source(GeneratedSource::Constant, 1.5f);
    play(source);
    for (const bool limited : {true, false}) {
        SCOPED_TRACE(limited ? "limited" : "not limited");
        m_master->limiter()->SetChannel(limited ? m_master->stream() : 0);
        ASSERT_TRUE(start());
        pullSeconds(1.0);
        stop();
        ASSERT_TRUE(dj::test::waitFor([&] { return m_recorder.awaitingDecision(); }));
        m_recorder.decisionTaken();
        const Decoded file = decodeFile(m_recorder.currentFile());
        ASSERT_EQ(file.samples.size(), m_reference.size());
        ASSERT_GT(file.frames(), size_t(kRate / 2));
        EXPECT_EQ(*std::max_element(m_reference.begin(), m_reference.end()) > 1.0f, !limited);
        for (size_t i = 0; i < file.samples.size(); ++i) {
            ASSERT_LE(std::fabs(file.samples[i]), 1.0f) << i;
            ASSERT_EQ(file.samples[i], std::clamp(m_reference[i], -1.0f, 1.0f)) << i;
        }
        EXPECT_GT(file.samples.back(), 0.99f);
    }
}

// AUDIO_RECORD with the file, then at the end {"", false} and the save
// question; a record action while it is open asks it again and starts nothing.
TEST_F(MixRecording, MessagesAndTheSaveQuestion)
{
    QSignalSpy messages(&m_recorder, &BassRecordStream::send_audio_property_changed);
    GeneratedSource source(GeneratedSource::Constant, 0.25f);
    play(source);
    ASSERT_TRUE(start());
    EXPECT_TRUE(m_recorder.isRecording());
    EXPECT_FALSE(m_recorder.startRecording());
    ASSERT_TRUE(dj::test::waitForSignals(messages, 1));
    EXPECT_EQ(messages[0][0].value<AUDIOEnum>(), AUDIO_RECORD);
    const AudioRecord started = messages[0][2].value<AudioRecord>();
    EXPECT_EQ(started.file, m_recorder.currentFile());
    EXPECT_NE(started.running, 0);
    pullSeconds(0.2);
    stop();
    EXPECT_FALSE(m_recorder.isRecording());
    ASSERT_TRUE(dj::test::waitForSignals(messages, 3));
    EXPECT_EQ(messages[1][0].value<AUDIOEnum>(), AUDIO_RECORD);
    EXPECT_EQ(messages[1][2].value<AudioRecord>().file, QString());
    EXPECT_EQ(messages[1][2].value<AudioRecord>().running, 0);
    EXPECT_EQ(messages[2][0].value<AUDIOEnum>(), AUDIO_RECORD_CONFIRM);
    const qint32 id = messages[2][2].value<RecordConfirmRequest>().id;
    EXPECT_TRUE(m_recorder.awaitingDecision());

    EXPECT_FALSE(m_recorder.startRecording());
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[3][0].value<AUDIOEnum>(), AUDIO_RECORD_CONFIRM);
    EXPECT_EQ(messages[3][2].value<RecordConfirmRequest>().id, id);
    EXPECT_FALSE(m_recorder.isRecording());

    m_recorder.decisionTaken();
    ASSERT_TRUE(start());
    pullSeconds(0.1);
    stop();
    ASSERT_TRUE(dj::test::waitForSignals(messages, 7));
    EXPECT_NE(messages[6][2].value<RecordConfirmRequest>().id, id);
    // The files of the last recording go with their events files.
    const QStringList files = m_recorder.recordedFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(m_recorder.deleteRecording());
    EXPECT_FALSE(QFileInfo::exists(files.first()));
    EXPECT_EQ(filesInFolder().size(), 1);
}

// Save Compressed and Save And Share: one Ogg file of the recording, refused
// while a recording runs; sharing names the Ogg file once it is done.
TEST_F(MixRecording, ARecordingConvertsToOneOggFile)
{
    QSignalSpy messages(&m_recorder, &BassRecordStream::send_audio_property_changed);
    GeneratedSource source(GeneratedSource::Constant, 0.25f);
    play(source);
    EXPECT_FALSE(m_recorder.startEncoding(false)) << "nothing recorded yet";
    ASSERT_TRUE(start());
    EXPECT_FALSE(m_recorder.startEncoding(false)) << "still recording";
    pullSeconds(0.5);
    stop();
    m_recorder.decisionTaken();

    QSignalSpy finished(&m_recorder, &BassRecordStream::send_audio_property_changed);
    ASSERT_TRUE(m_recorder.startEncoding(true));
    const auto done = [&] {
        for (const QList<QVariant> &message : finished)
            if (message[0].value<AUDIOEnum>() == AUDIO_ENCODE_DONE)
                return true;
        return false;
    };
    ASSERT_TRUE(dj::test::waitFor(done));
    const QString ogg = m_recorder.lastPath();
    EXPECT_TRUE(ogg.endsWith(QStringLiteral(".ogg"))) << ogg.toStdString();
    EXPECT_EQ(QFileInfo(ogg).completeBaseName(), QFileInfo(m_recorder.recordedFiles().first()).completeBaseName());
    const Decoded decoded = decodeFile(ogg);
    ASSERT_GT(decoded.rate, 0);
    EXPECT_NEAR(double(decoded.frames()) / decoded.rate, 0.5, 0.05);
    int progressDone = 0;
    for (const QList<QVariant> &message : finished)
        if (message[0].value<AUDIOEnum>() == AUDIO_ENCODE_PROGRESS && message[2].value<AudioEncodeData>().state == 2)
            ++progressDone;
    EXPECT_EQ(progressDone, 1);
}

TEST_F(MixRecording, RefusedWithoutMaster)
{
    QSignalSpy messages(&m_recorder, &BassRecordStream::send_audio_property_changed);
    m_recorder.setMasterMixer(nullptr);
    EXPECT_FALSE(m_recorder.startRecording());
    EXPECT_FALSE(m_recorder.isRecording());
    EXPECT_TRUE(m_recorder.stopRecording());
    EXPECT_EQ(messages.size(), 0);
}

TEST_F(MixRecording, MissingFolderIsAnError)
{
    QSignalSpy errors(&m_recorder, &BassRecordStream::recorder_property_changed);
    updateSettings([&](RecordSettings &s) { s.directory = m_folder + QStringLiteral("/gone"); });
    EXPECT_FALSE(m_recorder.startRecording());
    ASSERT_EQ(errors.size(), 1);
    const UIDJError error = errors[0][2].value<UIDJError>();
    EXPECT_EQ(errors[0][0].value<DJErrorEnum>(), DJ_ERROR_RECORDING);
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(error.priority, 92);
    EXPECT_EQ(error.text, QStringLiteral("Recording Error: destination folder not valid!"));
    EXPECT_TRUE(filesInFolder().isEmpty());
}

// MP3 is written by the encoder program the store names: none, or one that
// does not exist, is an error and makes no file.
TEST_F(MixRecording, Mp3NeedsAnEncoderProgram)
{
    updateSettings([](RecordSettings &s) { s.format = 1; });
    const struct
    {
        QString program;
        const char *error;
    } cases[] = {
        {QString(), "Recording Error: Encoder plugin not set!"},
        {m_home.path(QStringLiteral("no/lame")), "Recording Error: Encoder plugin is not correctly set!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        setEncoder(c.program);
        QSignalSpy errors(&m_recorder, &BassRecordStream::recorder_property_changed);
        EXPECT_FALSE(m_recorder.startRecording());
        ASSERT_EQ(errors.size(), 1);
        const UIDJError error = errors[0][2].value<UIDJError>();
        EXPECT_EQ(error.code, 7);
        EXPECT_EQ(error.priority, 92);
        EXPECT_EQ(error.text, QLatin1String(c.error));
        EXPECT_TRUE(filesInFolder().isEmpty());
    }
}

// The program gets the bitrate of the store and the file's name as one
// argument each, whatever blanks, quotes or backslashes the folder's name holds.
TEST_F(MixRecording, Mp3EncoderProgramArguments)
{
    const QString folder = m_home.path(QStringLiteral("DJ \"live\" \\ 'set'"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A stand-in encoder that writes its arguments, one a line, into the file it is given.
    const QString program = m_home.path(QStringLiteral("bin/encoder"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$4\"\ncat > /dev/null\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    setEncoder(program);
    settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("record-bitrate"), QStringLiteral("192"));
    updateSettings([&](RecordSettings &s) {
        s.format = 1;
        s.directory = folder;
    });
    GeneratedSource source(GeneratedSource::Sine, 0.5f);
    play(source);
    ASSERT_TRUE(start());
    const QString working = m_recorder.currentFile();
    pullSeconds(0.2);
    stop();
    const QStringList files = m_recorder.recordedFiles();
    ASSERT_EQ(files.size(), 1);
    QFile written(files.first());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              QStringList({QStringLiteral("-b"), QStringLiteral("192"), QStringLiteral("-"), working}).join(QLatin1Char('\n'))
                  + QLatin1Char('\n'));
}

// A disk that fills up ends the recording with an error and leaves a file
// that plays what was written.
TEST_F(MixRecording, FullDiskEndsWithAPlayableFile)
{
    QSignalSpy errors(&m_recorder, &BassRecordStream::recorder_property_changed);
    GeneratedSource source(GeneratedSource::Counter);
    play(source);
    ASSERT_TRUE(start());
    pullSeconds(1.0);
    // Until the pump has handed the second to the file writer.
    ASSERT_TRUE(dj::test::waitFor([&] { return QFileInfo(m_recorder.currentFile()).size() > 8 * kRate; }));
    {
        const dj::test::FileSizeLimit full;
        pullSeconds(1.0);
        ASSERT_TRUE(dj::test::waitFor([&] { return !errors.isEmpty() && !m_recorder.isRecording(); }));
    }
    ASSERT_EQ(errors.size(), 1);
    const UIDJError error = errors[0][2].value<UIDJError>();
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(error.priority, 92);
    EXPECT_EQ(error.text, QStringLiteral("Recording Error: the disk is full or cannot be written! Recording stopped!"));
    // The recorder's end, as the engine's stop on the error would do.
    ASSERT_TRUE(dj::test::waitFor([&] { return m_recorder.awaitingDecision(); }));
    stop();
    const Decoded file = decodeFile(m_recorder.currentFile());
    ASSERT_GE(file.frames(), size_t(kRate));
    ASSERT_LE(file.samples.size(), m_reference.size());
    EXPECT_TRUE(std::equal(file.samples.begin(), file.samples.end(), m_reference.begin()));
}

// The record DSP allocates nothing.
TEST_F(MixRecording, RecordDspAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    GeneratedSource source(GeneratedSource::Sine, 0.5f);
    play(source);
    ASSERT_TRUE(m_recorder.startRecording());
    std::vector<float> block(size_t(kBlock) * 2);
    const DWORD bytes = DWORD(block.size() * sizeof(float));
    for (int i = 0; i < 20; ++i)
        m_device->pullDeviceMixer(block.data(), bytes);
    const dj::test::AllocationCount count;
    {
        const dj::test::CountAllocationsHere counting;
        for (int i = 0; i < 200; ++i)
            m_device->pullDeviceMixer(block.data(), bytes);
    }
    EXPECT_EQ(count.total(), 0);
    m_recorder.stopRecording();
}

TEST(RecordThreadQueue, WriteFromDspAnswers)
{
    BassRecordThread thread;
    float block[BassRecordThread::kMaxBlockBytes / sizeof(float)] = {};
    EXPECT_EQ(thread.writeFromDSP(nullptr, 16), BassRecordThread::kNothingToWrite);
    EXPECT_EQ(thread.writeFromDSP(block, 0), BassRecordThread::kNothingToWrite);
    EXPECT_EQ(thread.writeFromDSP(block, BassRecordThread::kMaxBlockBytes + 4), BassRecordThread::kNoRoom);
    // Nothing drains the queue: it fills up and then refuses.
    int written = 0;
    while (thread.writeFromDSP(block, sizeof block) == BassRecordThread::kWritten)
        ++written;
    EXPECT_GT(written * sizeof block, size_t(10) * 96000 * 2 * sizeof(float));
}

// A recorder killed in the middle of a recording leaves a WAV file that
// plays all but its last seconds; the next start finishes it: its header
// tells every whole frame on disk, it takes its final name with its events
// file beside it, and it is reported as an ended recording, which lists it in
// the library.
TEST_F(MixRecording, KilledRecorderLeavesAPlayableFileThatTheNextStartFinishes)
{
    if (qEnvironmentVariableIsSet("QUAVEX_RECORD_CHILD"))
        GTEST_SKIP() << "the child's own run";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUAVEX_RECORD_CHILD"), m_folder);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MixRecordingChild.RecordsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    // The child reports the seconds it has recorded, once a second.
    int recorded = 0;
    ASSERT_TRUE(dj::test::waitFor([&] {
        while (child.canReadLine()) {
            bool number = false;
            const int seconds = child.readLine().trimmed().toInt(&number);
            if (number)
                recorded = seconds;
        }
        return recorded >= 6 || child.state() != QProcess::Running;
    }));
    ASSERT_EQ(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
    // The file being written, with its events so far beside it.
    const QStringList files = filesInFolder();
    ASSERT_EQ(files.size(), 2);
    const QString path = m_folder + QLatin1Char('/') + files.first();
    EXPECT_TRUE(path.endsWith(QLatin1String(" to #.wav")));
    EXPECT_EQ(files.last(), files.first() + QStringLiteral(".xml"));
    const Decoded file = decodeFile(path);
    EXPECT_GE(file.frames(), size_t(recorded - 3) * kRate);
    EXPECT_NEAR(rms(file.samples.data(), file.samples.size()), 0.5 / std::sqrt(2.0), 0.01);
    const dj::test::AudioBuffer ffmpeg = dj::test::decodeWithFfmpeg(path);
    EXPECT_GE(ffmpeg.frames(), (recorded - 3) * kRate);

    QSignalSpy reports(&m_recorder, &BassRecordStream::send_audio_property_changed);
    const QStringList finished = m_recorder.finishInterruptedRecordings();
    ASSERT_EQ(finished.size(), 1);
    const QString final = finished.first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/My Mix - \\d\\dh\\d\\dm\\d\\ds to \\d\\dh\\d\\dm\\d\\ds\\.wav$"))
                    .match(final)
                    .hasMatch())
        << final.toStdString();
    EXPECT_EQ(filesInFolder(), (QStringList{QFileInfo(final).fileName(), QFileInfo(final).fileName() + ".xml"}));
    QFile finishedFile(final);
    ASSERT_TRUE(finishedFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = finishedFile.readAll();
    const dj::test::WavContent wav = dj::test::parseWav(bytes);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(qint64(wav.dataOffset) + wav.dataSize, bytes.size());
    EXPECT_EQ(wav.dataSize % 8, 0u);
    EXPECT_EQ(size_t(dj::test::decodeWithFfmpeg(final).frames()), size_t(wav.dataSize / 8));
    RecordEventsLog events;
    ASSERT_TRUE(events.readFile(final));
    ASSERT_EQ(events.events().size(), 1);
    EXPECT_EQ(events.events().first().title, QStringLiteral("Song"));
    EXPECT_GE(events.events().first().end, double(recorded - 2));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0][0].value<AUDIOEnum>(), AUDIO_RECORD);
    EXPECT_EQ(reports[0][2].value<AudioRecord>().file, final);
    EXPECT_EQ(reports[0][2].value<AudioRecord>().running, 0);
    EXPECT_TRUE(m_recorder.finishInterruptedRecordings().isEmpty()) << "said once";
}

using MixRecordingChild = MixRecording;

// The recording process of KilledRecorderLeavesAPlayableFileThatTheNextStartFinishes:
// records a heard track in real time and prints the seconds recorded, until
// it is killed.
TEST_F(MixRecordingChild, RecordsUntilKilled)
{
    const QString folder = qEnvironmentVariable("QUAVEX_RECORD_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by KilledRecorderLeavesAPlayableFileThatTheNextStartFinishes";
    updateSettings([&](RecordSettings &s) { s.directory = folder; });
    GeneratedSource source(GeneratedSource::Sine, 0.5f);
    play(source);
    ASSERT_TRUE(m_recorder.startRecording());
    m_recorder.eventsLog().deckAudible(0, QStringLiteral("Song"), QStringLiteral("Artist"), QString(), QString(),
                                       QString());
    for (int seconds = 1;; ++seconds) {
        for (int i = 0; i < kRate / kBlock; ++i) {
            pullDevice(kBlock);
            QThread::msleep(kBlock * 1000 / kRate);
        }
        printf("%d\n", seconds);
        fflush(stdout);
    }
}

} // namespace
} // namespace dj::audio
