/*
 * Encodes a channel's samples to an MP3 or FLAC file through FFmpeg's encoder and muxer, reached
 * by a table of function pointers. startFileEncoder parses the option string and gives
 * startEncoder a callback that builds the output for the channel's format. The output must be
 * opened first, then begun, written to any number of times and completed. Samples are converted to
 * float, gathered in one reusable frame, encoded when it is full, and the packets go through the
 * muxer and a small I/O buffer to a file descriptor.
 */
#include "platform/audio/engine/file_encoder.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/encoder_table.h"
#include "platform/audio/engine/ffmpeg_calls.h"
#include "platform/audio/engine/spawn.h"
#include "platform/audio/engine/user_streams.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dj::audiolayer {

namespace {

// Dereferences the table without a check, so it may be called only once ffmpegEncodeCalls() has
// given a non-null pointer; open() tests that before its first use.
const FfmpegEncodeCalls &ff()
{
    return *ffmpegEncodeCalls();
}

// What the muxer holds back is lost when the process dies: a small buffer,
// flushed after every packet.
constexpr int kIoBufferBytes = 4096;
// Frames per encoder call for codecs that take any number.
constexpr int kVariableFrameSamples = 4096;
constexpr float kFlacFullScale = float(1 << (kFlacBits - 1));

// Owns the FFmpeg objects and the file descriptor. m_frame collects input across write() calls,
// with m_filled marking where the next samples go, so callers may pass blocks of any length.
class FileEncoderOutput final : public EncoderOutput
{
public:
    FileEncoderOutput(const EncoderFormat &format, FileCodec codec) : m_format(format), m_codec(codec) { }
    ~FileEncoderOutput() override
    {
        release();
        if (m_fd >= 0)
            close(m_fd);
    }

    // Control path: the codec and the muxer, then the file.
    bool open(const FileCodecSettings &settings, const std::string &path, int *error)
    {
        *error = BASS_ERROR_CODEC;
        // *error is set ahead of each group of steps, so every early return below already carries
        // the code for its group.
        if (!ffmpegEncodeCalls())
            return false;
        const bool mp3 = m_codec == FileCodec::Mp3;
        const AVCodec *codec = ff().avcodec_find_encoder_by_name(mp3 ? "libmp3lame" : "flac");
        if (!codec || ff().avformat_alloc_output_context2(&m_muxer, nullptr, mp3 ? "mp3" : "flac", nullptr) < 0)
            return false;
        m_context = ff().avcodec_alloc_context3(codec);
        m_frame = ff().av_frame_alloc();
        m_packet = ff().av_packet_alloc();
        m_stream = ff().avformat_new_stream(m_muxer, nullptr);
        auto *buffer = static_cast<unsigned char *>(ff().av_malloc(kIoBufferBytes));
        if (buffer)
            m_io = ff().avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &writeBytes, &seekBytes);
        *error = BASS_ERROR_MEM;
        if (!m_context || !m_frame || !m_packet || !m_stream || !m_io) {
            ff().av_freep(&buffer);
            return false;
        }

        // The encoder reads these fields when it is opened, so they must be set before
        // avcodec_open2.
        m_context->sample_rate = int(m_format.freq);
        ff().av_channel_layout_default(&m_context->ch_layout, int(m_format.chans));
        m_context->time_base = AVRational{1, int(m_format.freq)};
        if (mp3) {
            m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
            m_context->bit_rate = int64_t(settings.bitrateKbps) * 1000;
        } else {
            m_context->sample_fmt = AV_SAMPLE_FMT_S32;
            // The samples travel in 32-bit words; this tells the encoder how many of those bits
            // are significant.
            m_context->bits_per_raw_sample = kFlacBits;
            m_context->compression_level = settings.compressionLevel;
        }
        *error = BASS_ERROR_FORMAT;
        if (ff().avcodec_open2(m_context, codec, nullptr) < 0
            || ff().avcodec_parameters_from_context(m_stream->codecpar, m_context) < 0)
            return false;
        m_stream->time_base = m_context->time_base;
        m_muxer->pb = m_io;
        m_muxer->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;

        // The encoder sets frame_size while opening; zero means it takes any number of samples per
        // call.
        m_frameSamples = m_context->frame_size > 0 ? m_context->frame_size : kVariableFrameSamples;
        // av_frame_get_buffer sizes its allocation from the sample count, format and channel
        // layout, so these come first.
        m_frame->nb_samples = m_frameSamples;
        m_frame->format = m_context->sample_fmt;
        m_frame->sample_rate = m_context->sample_rate;
        ff().av_channel_layout_default(&m_frame->ch_layout, int(m_format.chans));
        *error = BASS_ERROR_MEM;
        if (ff().av_frame_get_buffer(m_frame, 0) < 0)
            return false;
        // Room for one whole codec frame. write() never passes fill() more than the free part of
        // m_frame, so the conversion always fits.
        m_floats.resize(size_t(m_frameSamples) * m_format.chans);
        // The file comes last, so a codec or format that cannot be set up fails before anything is
        // created at the path.
        m_fd = createOutputFile(path);
        *error = m_fd < 0 ? BASS_ERROR_FILEOPEN : BASS_OK;
        return m_fd >= 0;
    }

    bool begin() override { return ff().avformat_write_header(m_muxer, nullptr) >= 0 && flushed(); }

    bool write(const unsigned char *samples, size_t bytes) override
    {
        const size_t frameBytes = m_format.frameBytes();
        // Only whole frames are taken; bytes of an incomplete frame at the end of the block are
        // not carried over to the next call.
        const size_t frames = bytes / frameBytes;
        for (size_t done = 0; done < frames;) {
            // The encoder may still hold a reference to the samples of the frame sent before, so a
            // new fill first makes sure the buffer is not shared.
            if (m_filled == 0 && ff().av_frame_make_writable(m_frame) < 0)
                return false;
            // Takes what fits in m_frame or what is left of the block, whichever is less. With
            // 1152 frames per codec frame and 3000 given to an empty m_frame, the passes take
            // 1152, 1152 and 696; the last stays in m_frame for the next call.
            const int n = int(std::min(size_t(m_frameSamples - m_filled), frames - done));
            fill(samples + done * frameBytes, n);
            m_filled += n;
            done += size_t(n);
            if (m_filled == m_frameSamples && !sendFrame(m_frame))
                return false;
        }
        return true;
    }

    bool complete(bool failed) override
    {
        bool ok = !failed;
        // The last frame is usually short, so its sample count is cut to what was filled.
        // sendFrame(nullptr) then drains the encoder, which must happen before the trailer is
        // written.
        if (ok && m_filled > 0) {
            m_frame->nb_samples = m_filled;
            ok = sendFrame(m_frame);
        }
        // The trailer fills in the lengths at the start of the file.
        ok = ok && sendFrame(nullptr) && ff().av_write_trailer(m_muxer) >= 0 && flushed();
        release();
        const bool closed = close(std::exchange(m_fd, -1)) == 0;
        // After a failed run nothing more is encoded and only the result of closing counts;
        // otherwise each step must also have succeeded.
        return (ok || failed) && closed;
    }

private:
    static int writeBytes(void *opaque, uint8_t *data, int size)
    {
        auto *self = static_cast<FileEncoderOutput *>(opaque);
        if (writeFully(self->m_fd, data, size_t(size)))
            return size;
        // AVERROR(0) would be 0 and not read as an error, hence EIO when errno is not set.
        return errno ? AVERROR(errno) : AVERROR(EIO);
    }

    static int64_t seekBytes(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<FileEncoderOutput *>(opaque);
        // With AVSEEK_SIZE FFmpeg asks for the size of the file and the position must not move.
        if (whence & AVSEEK_SIZE) {
            struct stat st = {};
            return fstat(self->m_fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

    // `frames` frames in the channel's format into the frame's free part.
    void fill(const unsigned char *samples, int frames)
    {
        const size_t chans = m_format.chans;
        const size_t count = size_t(frames) * chans;
        toFloat(samples, m_format.sampleBytes, m_floats.data(), count);
        if (m_codec == FileCodec::Mp3) {
            for (size_t c = 0; c < chans; ++c) {
                // MP3 input is planar: each channel has its own array, so the offset is m_filled
                // frames. The FLAC branch below is interleaved and its offset is also multiplied
                // by the channels.
                float *plane = reinterpret_cast<float *>(m_frame->data[c]) + m_filled;
                for (int i = 0; i < frames; ++i)
                    plane[i] = m_floats[size_t(i) * chans + c];
            }
            return;
        }
        // 24-bit samples in the high bits of 32.
        int32_t *out = reinterpret_cast<int32_t *>(m_frame->data[0]) + size_t(m_filled) * chans;
        for (size_t i = 0; i < count; ++i) {
            // Full scale is one step beyond the largest positive sample. With 24 bits, 1.0 becomes
            // 8388608 and is clamped to 8388607; times 256 that is 2147483392, which fits in
            // int32_t, while the unclamped value would overflow.
            const float v = std::clamp(m_floats[i] * kFlacFullScale, -kFlacFullScale, kFlacFullScale - 1.0f);
            out[i] = int32_t(std::lrint(v)) * (1 << (32 - kFlacBits));
        }
    }

    // Encodes a frame (null: what the encoder still holds) and writes the
    // packets that come out.
    bool sendFrame(AVFrame *frame)
    {
        // Time stamps count frames, since the time base is one sample. Clearing m_filled lets
        // write() start the next frame; a null frame leaves both counters alone.
        if (frame) {
            frame->pts = m_pts;
            m_pts += frame->nb_samples;
            m_filled = 0;
        }
        if (ff().avcodec_send_frame(m_context, frame) < 0)
            return false;
        for (;;) {
            const int received = ff().avcodec_receive_packet(m_context, m_packet);
            // Both are normal ends: the encoder wants more input, or it has been drained.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            // Writing the header may change the stream's time base, so packets are converted from
            // the encoder's.
            ff().av_packet_rescale_ts(m_packet, m_context->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            const int written = ff().av_write_frame(m_muxer, m_packet);
            ff().av_packet_unref(m_packet);
            if (written < 0)
                return false;
        }
    }

    // avio_flush returns nothing; a failed write callback shows only in the context's error field.
    bool flushed()
    {
        ff().avio_flush(m_io);
        return m_io->error >= 0;
    }

    // Safe to repeat, as each pointer is null after its release: complete() calls it and the
    // destructor does so again. The I/O buffer is freed through m_io because FFmpeg may have
    // replaced the one allocated in open().
    void release()
    {
        if (m_muxer)
            ff().avformat_free_context(std::exchange(m_muxer, nullptr));
        if (m_io) {
            ff().av_freep(&m_io->buffer);
            ff().avio_context_free(&m_io);
        }
        if (m_context)
            ff().avcodec_free_context(&m_context);
        if (m_frame)
            ff().av_frame_free(&m_frame);
        if (m_packet)
            ff().av_packet_free(&m_packet);
    }

    const EncoderFormat m_format;
    const FileCodec m_codec;
    int m_fd = -1;
    AVCodecContext *m_context = nullptr;
    AVFormatContext *m_muxer = nullptr;
    AVIOContext *m_io = nullptr;
    // Belongs to m_muxer and is freed with it.
    AVStream *m_stream = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int m_frameSamples = 0;
    int m_filled = 0; // frames in m_frame
    int64_t m_pts = 0;
    std::vector<float> m_floats;
};

constexpr int kDefaultBitrate = 128;
constexpr std::array<int, 17> kMp3Bitrates = {8,  16,  24,  32,  40,  48,  56,  64, 80,
                                              96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kDefaultFlacLevel = 5;
constexpr int kMaxFlacLevel = 8;

// "-b N" with one of the MP3 bitrates, or nothing.
bool parseMp3Options(const char *options, int *bitrate)
{
    *bitrate = kDefaultBitrate;
    std::istringstream words(options ? options : "");
    std::string word;
    while (words >> word) {
        // A repeated -b overrides the one before. In "-b 320k" the number stops at 320 and the
        // left-over "k" is refused as an unknown word.
        if (word != "-b" || !(words >> *bitrate))
            return false;
    }
    return std::find(kMp3Bitrates.begin(), kMp3Bitrates.end(), *bitrate) != kMp3Bitrates.end();
}

// "--compression-level-N", or nothing.
bool parseFlacOptions(const char *options, int *level)
{
    *level = kDefaultFlacLevel;
    if (!options || options[std::strspn(options, " \t")] == 0)
        return true;
    char rest = 0;
    // The trailing %c catches anything but white space after the number: "--compression-level-5 x"
    // converts two fields and is refused, while blanks at the end pass.
    return std::sscanf(options, " --compression-level-%d %c", level, &rest) == 1 && *level >= 0
           && *level <= kMaxFlacLevel;
}

} // namespace

// Returns null with *error set for an empty path, for anything but mono or stereo, or when opening
// fails; a partly opened output is cleaned up by its destructor.
std::unique_ptr<EncoderOutput> fileEncoderOutput(const EncoderFormat &format, const FileCodecSettings &settings,
                                                 const std::string &path, int *error)
{
    *error = path.empty() ? BASS_ERROR_ILLPARAM : BASS_ERROR_FORMAT;
    if (path.empty() || format.chans < 1 || format.chans > 2)
        return nullptr;
    auto output = std::make_unique<FileEncoderOutput>(format, settings.codec);
    if (!output->open(settings, path, error))
        return nullptr;
    return output;
}

DWORD startFileEncoder(FileCodec codec, DWORD channel, const char *options, const char *filename, bool unicode,
                       bool queued)
{
    FileCodecSettings settings;
    settings.codec = codec;
    const bool understood = codec == FileCodec::Mp3 ? parseMp3Options(options, &settings.bitrateKbps)
                                                    : parseFlacOptions(options, &settings.compressionLevel);
    // Options that were not understood are reported from inside the callback, as
    // BASS_ERROR_ILLPARAM. It captures the locals by reference, so it is valid only while this
    // call runs.
    return startEncoder(channel, filename, unicode, queued,
                        [&](const EncoderFormat &format, const std::string &path, int *error) {
                            *error = BASS_ERROR_ILLPARAM;
                            return understood ? fileEncoderOutput(format, settings, path, error) : nullptr;
                        });
}

} // namespace dj::audiolayer
