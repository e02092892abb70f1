/*
 * Turns a sound file, or a stretch of it, into stereo 16-bit frames in memory. The path is
 * screened before BASS opens it as a decoding stream; blocks of floats are then pulled, converted
 * and appended until the span, the data or the length limit ends the loop. The result starts as
 * Unreadable, so an early return sets an outcome only when the sample is too long.
 */
#include "audio/sampler/sample_decoding.h"

#include "audio/tracks/file_in_use_guard.h"
#include "audio/tracks/track_stream.h"
#include "platform/audio/bass.h"

#include <QDebug>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace dj::audio {

namespace {
// BASS_UNICODE must stay paired with path.utf16(), and BASS_SAMPLE_FLOAT with the float block that
// is read into.
constexpr DWORD kDecodeFlags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;
constexpr int kReadFloats = 4096;

bool refusedBySuffix(const QString &path)
{
    static const QStringList refused{QStringLiteral("mpg"), QStringLiteral("mp4"), QStringLiteral("m4v"),
                                     QStringLiteral("asf"), QStringLiteral("wmv"), QStringLiteral("mov"),
                                     QStringLiteral("cda")};
    return refused.contains(QFileInfo(path).suffix().toLower());
}

// Full scale maps to ±32767: 0.5 gives 16384, and 1.5 is clamped to 32767. NaN and infinity become
// silence, since rounding them has no defined result.
qint16 toSample(float value)
{
    if (!std::isfinite(value))
        return 0;
    return qint16(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}
} // namespace

DecodedSample decodeSampleFile(const QString &path, SampleSpan span)
{
    DecodedSample result;
    if (path.isEmpty() || refusedBySuffix(path) || !QFileInfo(path).isFile())
        return result;
    const FileInUseGuard inUse(path);
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.utf16(), 0, 0, kDecodeFlags);
    if (!stream) {
        qDebug() << "dj::audio::BassSample3::open" << "Bass Error " << BASS_ErrorGetCode();
        return result;
    }
    // Zeroed so that info left unfilled reads as no channels and rate 0, which the check below
    // refuses.
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(stream, &info);
    const QWORD bytes = GetChannelLength(stream);
    const double fileSeconds = BASS_ChannelBytes2Seconds(stream, bytes);
    const int channels = int(info.chans);
    const bool spanInFile = span.isWhole() || (span.start >= 0.0 && span.start < fileSeconds);
    if (channels < 1 || info.freq == 0 || !spanInFile
        || (span.start > 0.0
            && !BASS_ChannelSetPosition(stream, BASS_ChannelSeconds2Bytes(stream, span.start), BASS_POS_BYTE))) {
        BASS_StreamFree(stream);
        return result;
    }
    // An end past the file is cut back: 10 to 20 s of a 15 s file gives 5 s, or 220500 frames at
    // 44100 Hz.
    const double seconds = span.isWhole() ? fileSeconds : std::min(span.end, fileSeconds) - span.start;
    // The frames of the span; a whole file reads to its end.
    const qint64 wanted = span.isWhole() ? std::numeric_limits<qint64>::max() : qint64(std::llround(seconds * info.freq));
    // Refused before memory is reserved; the decoded length is tested again below, as it can
    // differ from the reported one.
    if (seconds > kLongestSampleSeconds) {
        BASS_StreamFree(stream);
        result.outcome = DecodedSample::Outcome::TooLong;
        return result;
    }
    auto audio = std::make_unique<SampleAudio>();
    audio->sampleRate = int(info.freq);
    audio->frames.reserve(size_t(std::max(seconds, 0.0) * info.freq + 1.0) * 2);
    std::array<float, kReadFloats> block{};
    // Whole frames only, so no frame is split between reads: 6 channels give 682 frames, 4092 of
    // the 4096 floats.
    const int blockFrames = kReadFloats / channels;
    for (;;) {
        const DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(blockFrames * channels) * sizeof(float));
        if (got == DWORD(-1) || got == 0)
            break;
        // The last block is cut to the frames still wanted.
        const int frames = int(std::min(qint64(got / sizeof(float)) / channels, wanted - audio->frameCount()));
        for (int frame = 0; frame < frames; ++frame) {
            const float *in = block.data() + size_t(frame) * size_t(channels);
            // Mono plays on both sides; of more channels the first two play.
            audio->frames.push_back(toSample(in[0]));
            audio->frames.push_back(toSample(channels > 1 ? in[1] : in[0]));
        }
        if (audio->seconds() > kLongestSampleSeconds || audio->frameCount() >= wanted)
            break;
    }
    BASS_StreamFree(stream);
    if (audio->seconds() > kLongestSampleSeconds) {
        result.outcome = DecodedSample::Outcome::TooLong;
        return result;
    }
    if (audio->frameCount() == 0)
        return result;
    // heldBytes() counts capacity, so spare room would be charged to the slot.
    audio->frames.shrink_to_fit();
    result.outcome = DecodedSample::Outcome::Loaded;
    result.audio = std::move(audio);
    return result;
}

} // namespace dj::audio
